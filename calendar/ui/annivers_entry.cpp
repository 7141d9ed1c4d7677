/*
 * Edits one anniversary in a modal dialog, either inserting a row or changing the current one.
 * Execute opens the datasets, starts the transaction and puts the row into insert or edit state
 * before the dialog is built. The dialog then calls back into LoadDialog on its first show and
 * into SaveDialog on OK. SaveDialog posts the row, and Execute commits once the dialog has been
 * accepted. A cancel or a failed commit goes through undo, which takes back the row together with
 * a contact added on the way. The two free functions set the editor up on the data module's
 * datasets.
 */
#include "calendar/ui/annivers_entry.h"

#include "calendar/annivers_reminder.h"
#include "calendar/logging.h"
#include "calendar/ui/annivers_entry_dlg.h"
#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/skin_images.h"

#include <optional>

namespace {

const QString kAddressId = QStringLiteral("address_id");
const QString kSearchName = QStringLiteral("search_name");

// Accepts null because AddressBook and Types may be left unset; a dataset that is already open
// keeps its position.
void ensureOpen(TZvDataSet *ds)
{
    if (ds && !ds->Active())
        ds->Open();
}

QString personNotFoundText(const QString &typed)
{
    return QStringLiteral(
               "Osoba %1 nie została znaleziona.\n\rCzy chesz dodać nowy wpis do książki adresowej?")
        .arg(typed);
}

} // namespace

TAnniversEntry::TAnniversEntry() = default;

bool TAnniversEntry::Execute(bool New)
{
    if (!Annivers)
        return false;
    // Held in an optional so that the wait cursor can be ended before a dialog or message box
    // waits for the user, and started again with emplace().
    std::optional<zv::ui::BusyCursor> busy(std::in_place);
    // Becomes true only after StartTransaction() has returned, so undo does not roll back a
    // transaction that was never begun here.
    bool started = false;
    try {
        ensureOpen(Annivers);
        ensureOpen(AddressBook);
        ensureOpen(Types);
        // Editing without a row would append one unasked.
        if (!New && Annivers->IsEmpty())
            return false;
        AnniversSource.SetDataSet(Annivers);
        PersonsSource.SetDataSet(AddressBook);
        TypesSource.SetDataSet(Types);
        // The transaction has to begin before the row is touched: a contact added in storePerson
        // and the anniversary itself are then kept or dropped together.
        if (Database) {
            Database->StartTransaction();
            started = true;
        }
        if (New)
            Annivers->Insert();
        else
            Annivers->Edit();
    } catch (...) {
        qCWarning(zvLogCalendar) << "the anniversary cannot be edited:" << zv::currentExceptionText();
        undo(started);
        busy.reset();
        // A failure of any step above ends here, not just a locked row; the log line holds the
        // actual error.
        zv::ui::messageBox(QStringLiteral("Rekord jest zablokowany."), zv::ui::Icon::Warning);
        return false;
    }

    // Cleared for this run, since the same editor object may be executed again.
    FPersonAdded = false;
    bool result = false;
    {
        TAnniversEntryDlg dlg(Owner);
        dlg.OnLoad = [this](TAnniversEntryDlg &d) { LoadDialog(d); };
        // The dialog leaves closing to this handler: accept() is called only once the row is
        // posted, so a refused save returns the user to the typed values.
        dlg.OnSave = [this](TAnniversEntryDlg &d) {
            if (SaveDialog(d))
                d.accept();
        };
        busy.reset();
        const bool accepted = dlg.exec() == QDialog::Accepted;
        busy.emplace();
        if (accepted) {
            // SaveDialog has posted the row.
            try {
                // Without a Database there is nothing to commit, and the posted row already counts
                // as the result.
                if (started)
                    Database->Commit(true);
                result = true;
            } catch (...) {
                const QString error = zv::currentExceptionText();
                qCWarning(zvLogCalendar) << "committing the anniversary failed:" << error;
                undo(started);
                busy.reset();
                zv::ui::messageBox(error, zv::ui::Icon::Error);
            }
        } else {
            undo(started);
        }
    }
    return result;
}

// Cancels the row and rolls the transaction back; the datasets drop rows a
// rollback took away.
void TAnniversEntry::undo(bool started)
{
    // The row is cancelled before the rollback, while its edit state still exists. The Active()
    // test covers a run that failed while opening the dataset.
    try {
        if (Annivers->Active())
            Annivers->Cancel();
        // `started` is tested first because Database may be null. InTransaction() covers a commit
        // that failed after the transaction had already ended.
        if (started && Database->InTransaction()) {
            Database->Rollback();
            if (Annivers->Active())
                Annivers->Refresh();
            // The address list needs rereading only if this run added a contact, which the
            // rollback has just removed.
            if (FPersonAdded && AddressBook && AddressBook->Active())
                AddressBook->Refresh();
        }
    } catch (...) {
        // Logged and not passed on: undo runs inside catch blocks whose message box must still
        // appear.
        qCWarning(zvLogCalendar) << "undoing the anniversary edit failed:" << zv::currentExceptionText();
    }
    FPersonAdded = false;
}

void TAnniversEntry::LoadDialog(TAnniversEntryDlg &dlg)
{
    const TZvField &addressId = Annivers->FieldByName(kAddressId);
    QString person;
    // Locate moves the address book to the row's person. A row without a person, or one whose
    // person is not found, shows an empty name.
    if (AddressBook && !addressId.IsNull() && AddressBook->Locate(kAddressId, addressId.Value()))
        person = AddressBook->FieldByName(kSearchName).AsString();
    dlg.Person->setText(person);
    dlg.Person->setEnabled(EnablePerson);
    dlg.Person->SetDataSet(AddressBook);
    dlg.Person->SetKeyField1(kSearchName);
    dlg.Person->SetKeyField2(QStringLiteral("display_name"));

    // The type combo, the count box and the alarm box are bound to the row through AnniversSource;
    // the person, date, days before and description are copied by hand here and written back in
    // SaveDialog.
    dlg.AnniversType->SetDataSource(&AnniversSource);
    dlg.AnniversType->SetDataField(QStringLiteral("annivers_type_id"));
    dlg.AnniversType->SetLookupSource(Types ? &TypesSource : nullptr);
    dlg.AnniversType->SetLookupField(QStringLiteral("annivers_type_id"));
    dlg.AnniversType->SetLookupDisplay(QStringLiteral("annivers_type"));
    dlg.AnniversType->SetPictureField(QStringLiteral("picture_id"));
    dlg.AnniversType->SetImages(&AnniversImages);
    dlg.AnniversType->LoadItems();

    const QDate date = Annivers->FieldByName(QStringLiteral("annivers_date")).AsDate();
    // A row with no valid date yet, such as a fresh one without a default, starts at today.
    dlg.AnniversDate->setDate(date.isValid() ? date : zv::today());
    dlg.CountAnnivers->Binding().SetDataSource(&AnniversSource);
    dlg.CountAnnivers->Binding().SetDataField(QStringLiteral("count_annivers"));
    dlg.Alarm->Binding().SetDataSource(&AnniversSource);
    dlg.Alarm->Binding().SetDataField(QStringLiteral("alarm"));

    // The stored first day of reminding back as days before; one in December
    // before a January anniversary counts across the new year.
    dlg.AlarmBefore->setValue(AnniversAlarmBefore(
        dlg.AnniversDate->date(), Annivers->FieldByName(QStringLiteral("alarm_month")).AsInteger(),
        Annivers->FieldByName(QStringLiteral("alarm_day")).AsInteger()));
    dlg.Description->setPlainText(Annivers->FieldByName(QStringLiteral("description")).AsString());

    dlg.BindChangeHandlers();
    if (EnablePerson)
        dlg.Person->FocusAndSelect();
    else
        dlg.AnniversType->setFocus();
}

// The person typed becomes the row's person, added to the address book when
// the user wants it; false keeps the dialog open.
bool TAnniversEntry::storePerson(TAnniversEntryDlg &dlg)
{
    // The field is written at the end, after the address book has been moved to the chosen person.
    TZvField &addressId = Annivers->FieldByName(kAddressId);
    const QString typed = dlg.Person->text();
    // Blanks alone would find the first person of the list.
    if (typed.trimmed().isEmpty() || !AddressBook) {
        // An empty name is a valid answer: the anniversary is then stored without a person.
        addressId.Clear();
        return true;
    }
    if (!dlg.Person->LocateText(typed)) {
        if (zv::ui::question(personNotFoundText(typed),
                             zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                             zv::ui::Icon::Warning) != zv::ui::Button::Yes) {
            // A "No" sends the user back to the name; SaveDialog passes the false on, so nothing
            // is posted.
            dlg.Person->setFocus();
            return false;
        }
        AddContactFromName(typed, *AddressBook);
        FPersonAdded = true;
    }
    // Reads the address book's current row, so both the search and the adding of a contact must
    // leave the address book on the person meant.
    addressId.SetValue(AddressBook->FieldByName(kAddressId).Value());
    return true;
}

bool TAnniversEntry::SaveDialog(TAnniversEntryDlg &dlg)
{
    // With the person fixed, storePerson is skipped and address_id keeps the value the row already
    // has.
    if (EnablePerson && !storePerson(dlg))
        return false;
    dlg.AnniversType->StoreValue();
    const QDate date = dlg.AnniversDate->date();
    Annivers->FieldByName(QStringLiteral("annivers_date")).SetAsDate(date);
    // The reminder is worked out afresh from the date and the days before, so changing either one
    // moves it; its year, month and day are stored as three separate fields.
    const TAnniversReminder reminder =
        AnniversReminderFor(date, dlg.AlarmBefore->value(), zv::today().year());
    Annivers->FieldByName(QStringLiteral("alarm_year")).SetAsInteger(reminder.AlarmYear);
    Annivers->FieldByName(QStringLiteral("alarm_month")).SetAsInteger(reminder.AlarmMonth);
    Annivers->FieldByName(QStringLiteral("alarm_day")).SetAsInteger(reminder.AlarmDay);
    Annivers->FieldByName(QStringLiteral("description")).SetAsString(dlg.Description->toPlainText());
    // Written here so that a refused row keeps the dialog open; the check
    // boxes write their fields before the post.
    try {
        Annivers->Post();
    } catch (...) {
        qCWarning(zvLogCalendar) << "posting the anniversary failed:" << zv::currentExceptionText();
        zv::ui::messageBox(zv::currentExceptionText(), zv::ui::Icon::Error);
        // The row is left unposted and the transaction open, so the user can correct the values
        // and press OK again, or cancel and have everything undone.
        return false;
    }
    return true;
}

bool ExecuteAnniversaryEntry(TDocDM &dm, bool isNew, QWidget *owner)
{
    // Passes personFixed as false, which gives a selectable person and a transaction on dm.DocDB.
    return ExecuteAnniversaryEntry(dm, dm.Annivers, isNew, false, owner);
}

bool ExecuteAnniversaryEntry(TDocDM &dm, TZvDataSet &annivers, bool isNew, bool personFixed, QWidget *owner)
{
    // A local object is enough because Execute runs the dialog modally and returns after it has
    // closed; the handlers capturing the editor do not outlive it.
    TAnniversEntry entry;
    entry.EnablePerson = !personFixed;
    entry.Database = personFixed ? nullptr : &dm.DocDB;
    entry.Annivers = &annivers;
    entry.AddressBook = &dm.AddressList;
    entry.Types = &dm.AnniversTypes;
    entry.Owner = owner;
    zv::ui::copySkinImages(entry.AnniversImages, QStringLiteral("Anniversaries"));
    return entry.Execute(isNew);
}
