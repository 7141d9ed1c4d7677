/*
 * Collects a new address entry over several pages and writes it to the database when the user
 * finishes. Typing in the name fields passes through namesChanged into the search and display name
 * combos, while moving to the details page builds the lists of default phone and e-mail from the
 * other pages. Finishing runs the checks and questions first, then InsertAddress inside a
 * transaction, with undoWrite cleaning up after an exception. The write uses the shared datasets
 * of TDocDM, so it moves their current rows, and several steps read the row an earlier step left
 * current.
 */
#include "contacts/ui/address_wizard_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/doc_address_book.h"
#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "foundation/text_utils.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/database.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/help.h"
#include "services/mime/mail_strings.h"

#include <QLocale>

using namespace zv::contacts;
using namespace zv::contacts::ui;

namespace {

// The value of a masked field, with or without the mask's dashes: nothing
// typed gives an empty text.
QString maskedValue(const QLineEdit *edit, bool keepDashes)
{
    const QString text = edit->text().trimmed();
    QString digits = text;
    // A dash can be a hyphen or an en dash, and an untouched mask still shows its dashes, so the
    // test for empty looks only at what is left without them. "00-950" gives "00-950" with
    // keepDashes and "00950" without; a lone "-" gives an empty text.
    digits.remove(QLatin1Char('-')).remove(QChar(0x2013)).remove(QLatin1Char(' '));
    if (digits.isEmpty())
        return QString();
    return keepDashes ? text : digits;
}

// Drops empty parts before joining, so a missing name leaves no stray separator: "Kowalski" and an
// empty first name give "Kowalski", not "Kowalski,".
QString joined(std::initializer_list<QString> parts, const QString &separator)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator).trimmed();
}

} // namespace

TAddressWizardDlg::TAddressWizardDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The lists offer titles and suffixes; a new person has none until chosen.
    Prefix->setCurrentIndex(-1);
    Suffix->setCurrentIndex(-1);
    AnniversDate->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    AnniversDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    AnniversDate->setDate(zv::today());
    AnniversCheck->setChecked(false);
    EnsureOpen(dm.AnniversTypes);
    EnsureOpen(dm.AddressList);
    EnsureOpen(dm.ConnectTypes);
    FAnniversTypes.SetDataSet(&dm.AnniversTypes);
    AnniversType->SetLookupSource(&FAnniversTypes);
    AnniversType->SetLookupField(QStringLiteral("annivers_type_id"));
    AnniversType->SetLookupDisplay(QStringLiteral("annivers_type"));
    AnniversType->SetPictureField(QStringLiteral("picture_id"));
    AnniversType->SetImages(&FAnniversImages);
    AnniversType->LoadItems();
    Connection->SetDataSet(&dm.AddressList);
    Connection->SetKeyField1(kSearchName);
    Connection->SetKeyField2(kDisplayName);
    ConnectType->SetDataSet(&dm.ConnectTypes);
    ConnectType->SetKeyField1(QStringLiteral("connect_type"));

    connect(FirstLastName, &QLineEdit::textChanged, this, [this] { FirstLastNameChange(); });
    connect(Nickname, &QLineEdit::textChanged, this, [this] { namesChanged(); });
    connect(Firm, &QLineEdit::textChanged, this, [this] { namesChanged(); });
    // The page list as wide as its longest name ("Kontakty prywatne").
    RouteMap->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RouteMap->setFixedWidth(RouteMap->sizeHintForColumn(0) + 2 * RouteMap->frameWidth() + 8);
    connect(RouteMap, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SetPage(row);
    });
    connect(BackBtn, &QPushButton::clicked, this, [this] { SetPage(Pages->currentIndex() - 1); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { SetPage(Pages->currentIndex() + 1); });
    connect(FinishBtn, &QPushButton::clicked, this, [this] {
        if (WizardFinishButtonClick())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
    SetPage(pgGeneral);
}

void TAddressWizardDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The group list is read on the first show only; a later show must not rebuild it, because
    // FillGroupList would clear the ticks the user has set.
    if (FShown)
        return;
    FShown = true;
    FillGroupList();
    Nickname->setFocus();
}

// Buttons, the route list and failed checks come here, so the shown page, the selected row and the
// Back and Next states stay in step. Out-of-range numbers are clamped: -1 becomes 0.
void TAddressWizardDlg::SetPage(int page)
{
    page = qBound(0, page, Pages->count() - 1);
    // The default lists are rebuilt on entering the details page from another one. A call while it
    // is already shown leaves the user's choice alone.
    if (page == pgDetails && Pages->currentIndex() != pgDetails) {
        FillDefaultPhones();
        FillDefaultEmails();
    }
    Pages->setCurrentIndex(page);
    {
        // Without the block, a changed row would emit currentRowChanged and enter SetPage a second
        // time.
        const QSignalBlocker block(RouteMap);
        RouteMap->setCurrentRow(page);
    }
    BackBtn->setEnabled(page > 0);
    NextBtn->setEnabled(page < Pages->count() - 1);
}

// With both first and last name known, the list gets "Jan Kowalski" and "Kowalski, Jan"; otherwise
// the text is offered as typed. Nickname and firm are added when filled.
void TAddressWizardDlg::FillNameChoices(QStringList &list) const
{
    list.clear();
    if (!Nickname->text().isEmpty())
        list << Nickname->text();
    if (!FFirstName.isEmpty() && !FLastName.isEmpty())
        list << FFirstName + QLatin1Char(' ') + FLastName << FLastName + QStringLiteral(", ") + FFirstName;
    else
        list << FirstLastName->text();
    if (!Firm->text().isEmpty())
        list << Firm->text();
}

// Takes the first source that gives text: first and last name, then nickname, then firm. The
// second name is left out, so "Jan Maria Kowalski" is shown as "Jan Kowalski".
void TAddressWizardDlg::UpdateDisplayName()
{
    QString name = joined({FFirstName, FLastName}, QStringLiteral(" "));
    if (name.isEmpty())
        name = Nickname->text().trimmed();
    if (name.isEmpty())
        name = Firm->text().trimmed();
    DisplayName->setEditText(name);
}

// Tries the same sources as UpdateDisplayName, but puts the last name first: "Kowalski, Jan".
void TAddressWizardDlg::UpdateSearchName()
{
    QString name = joined({FLastName, FFirstName}, QStringLiteral(", "));
    if (name.isEmpty())
        name = Nickname->text().trimmed();
    if (name.isEmpty())
        name = Firm->text().trimmed();
    SearchName->setEditText(name);
}

// Two words are first and last name; with three, the middle one becomes the second name; a single
// word is a first name and leaves the last name empty. InsertAddress stores these parts, not the
// typed text.
void TAddressWizardDlg::FirstLastNameChange()
{
    QStringList words;
    SplitText(FirstLastName->text(), QStringLiteral(" "), words);
    // Empty words, as from doubled spaces, would shift the positions read below.
    words.removeAll(QString());
    FFirstName = words.value(0);
    FSecondName = words.size() >= 3 ? words.at(1) : QString();
    FLastName = words.size() >= 3 ? words.at(2) : words.value(1);
    namesChanged();
}

// Refills both combos on each change of a name field. Clearing them drops their text, so the two
// updates must follow the filling and put the suggested names back.
void TAddressWizardDlg::namesChanged()
{
    QStringList choices;
    FillNameChoices(choices);
    for (QComboBox *combo : {SearchName, DisplayName}) {
        combo->clear();
        combo->addItems(choices);
    }
    UpdateSearchName();
    UpdateDisplayName();
}

// Offers the filled phone fields, SkypeId among them, and preselects the first one. With nothing
// typed the index is -1, and InsertAddress then sets no default phone.
void TAddressWizardDlg::FillDefaultPhones()
{
    DefaultPhone->clear();
    for (const QLineEdit *e : {PrivCellPhone, SkypeId, HomePhone, WorkPhone})
        if (!e->text().isEmpty())
            DefaultPhone->addItem(e->text());
    DefaultPhone->setCurrentIndex(DefaultPhone->count() > 0 ? 0 : -1);
}

void TAddressWizardDlg::FillDefaultEmails()
{
    DefaultEmail->clear();
    for (const QLineEdit *e : {PrivEmail, HomeEmail, WorkEmail})
        if (!e->text().isEmpty())
            DefaultEmail->addItem(e->text());
    DefaultEmail->setCurrentIndex(DefaultEmail->count() > 0 ? 0 : -1);
}

void TAddressWizardDlg::FillGroupList()
{
    GroupList->clear();
    TZvTable &groups = FDM.Groups;
    EnsureOpen(groups);
    for (groups.First(); !groups.Eof(); groups.Next()) {
        auto *item =
            new QListWidgetItem(groups.FieldByName(QStringLiteral("group_name")).AsString(), GroupList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    groups.First();
}

// Puts the address into the ticked groups. Items carry only the group's name, so the id is looked
// up again by name, ignoring case; a name no longer in the table is skipped. The table must still
// be open from FillGroupList.
void TAddressWizardDlg::SaveGroups(int addressId)
{
    TZvTable &groups = FDM.Groups;
    TDocAddressBook &book = DocAddressBook(FDM);
    for (int i = 0; i < GroupList->count(); ++i) {
        const QListWidgetItem *item = GroupList->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        if (!groups.Locate(QStringLiteral("group_name"), item->text(), loCaseInsensitive))
            continue;
        const int groupId = intOf(groups, QStringLiteral("group_id"));
        if (!book.IsAddressInGroup(addressId, groupId))
            book.AddAddressToGroup(addressId, groupId);
    }
    groups.First();
}

// Returns false each time, so a check can show its message and end the finish in one statement.
bool TAddressWizardDlg::failCheck(const QString &text, int page, QWidget *focus)
{
    zv::ui::messageBox(text, zv::ui::Icon::Error);
    SetPage(page);
    focus->setFocus();
    return false;
}

// True means go on: the name is new, or the user accepts a second entry with it. The caller passes
// one of the two names and leaves the other empty.
bool TAddressWizardDlg::askNameExists(const QString &searchName, const QString &displayName)
{
    if (!DocAddressBook(FDM).AddressNameExists(0, searchName, displayName))
        return true;
    if (zv::ui::question(PersonExistsText(searchName.isEmpty() ? displayName : searchName),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Question) == zv::ui::Button::Yes)
        return true;
    SetPage(pgGeneral);
    return false;
}

bool TAddressWizardDlg::WizardFinishButtonClick()
{
    // One of nickname, full name or firm is enough. The checks that only read fields come before
    // the questions, and the write comes last.
    if (Nickname->text().isEmpty() && FirstLastName->text().isEmpty() && Firm->text().isEmpty())
        return failCheck(NoIdentifyingInfoText(), pgGeneral, Nickname);
    if (SearchName->currentText().isEmpty())
        return failCheck(SearchNameMissingText(), pgGeneral, SearchName);
    if (DisplayName->currentText().isEmpty())
        return failCheck(DisplayNameMissingText(), pgGeneral, DisplayName);
    const std::pair<QLineEdit *, int> mails[] = {
        {PrivEmail, pgPrivate}, {HomeEmail, pgHome}, {WorkEmail, pgWork}};
    for (const auto &[edit, page] : mails)
        if (!edit->text().isEmpty() && !IsValidEMailAddress(edit->text()))
            return failCheck(InvalidEMailText(), page, edit);
    // A user who never opened the details page has empty lists here. Filling them makes the first
    // phone and the first e-mail the defaults.
    if (DefaultPhone->count() == 0)
        FillDefaultPhones();
    if (DefaultEmail->count() == 0)
        FillDefaultEmails();
    if (!askNameExists(SearchName->currentText(), QString()) ||
        !askNameExists(QString(), DisplayName->currentText()))
        return false;

    zv::ui::BusyCursor busy;
    try {
        FDM.DocDB.StartTransaction();
        InsertAddress();
        FDM.DocDB.Commit(true);
    } catch (...) {
        // Nothing of the entry stays, and the user keeps what was typed.
        const QString error = zv::currentExceptionText();
        qCWarning(zvLogContacts) << "writing the new address failed:" << error;
        undoWrite();
        // InsertAddress may already have set the id of a row that the rollback removes.
        NewAddressId = 0;
        zv::ui::messageBox(error, zv::ui::Icon::Error);
        return false;
    }
    for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&FDM.AddressList, &FDM.AllContacts})
        if (ds->Active())
            ds->Refresh();
    return true;
}

// Brings the shared datasets back in line after a failed InsertAddress. Open edits are cancelled
// first, then the transaction is rolled back, and only then are the open datasets read again, or
// they could still show rows that are gone.
void TAddressWizardDlg::undoWrite()
{
    TZvDataSet *touched[] = {&FDM.AddressBook,  &FDM.AddressList,     &FDM.AllContacts,
                             &FDM.ConnectTypes, &FDM.AddressAnnivers, &FDM.Groups};
    for (TZvDataSet *ds : touched)
        if (editing(*ds))
            ds->Cancel();
    try {
        if (FDM.DocDB.InTransaction())
            FDM.DocDB.Rollback();
        for (TZvDataSet *ds : touched)
            if (ds->Active())
                ds->Refresh();
    } catch (...) {
        qCWarning(zvLogContacts) << "undoing the new address failed:" << zv::currentExceptionText();
    }
}

// The address row is posted first because contacts, groups, the connection, the anniversary and
// the note need its id. The default phone and e-mail are ids of contact rows, so they are filled
// in by a second edit at the end. No exception is caught here; the caller rolls back.
void TAddressWizardDlg::InsertAddress()
{
    TZvTable &book = FDM.AddressBook;
    EnsureOpen(book);
    book.Append();
    const std::pair<const char *, QString> values[] = {
        {"nickname", Nickname->text()},
        {"prefix", Prefix->currentText()},
        {"first_name", FFirstName},
        {"second_name", FSecondName},
        {"last_name", FLastName},
        {"suffix", Suffix->currentText()},
        {"firm", Firm->text()},
        {"search_name", SearchName->currentText()},
        {"display_name", DisplayName->currentText()},
        {"home_street", HomeStreet->text()},
        {"home_post_code", maskedValue(HomePostCode, true)},
        {"home_city", HomeCity->text()},
        {"job_title", JobTitle->text()},
        {"department", Department->text()},
        {"office_location", OfficeLocation->text()},
        {"work_street", WorkStreet->text()},
        {"work_post_code", maskedValue(WorkPostCode, true)},
        {"work_city", WorkCity->text()},
        {"nip", maskedValue(NIP, true)},
        {"pesel", maskedValue(PESEL, false)},
        {"bank_account", BankAccount->text()},
        {"profession", Profession->text()},
        {"language", Language->text()},
    };
    for (const auto &[field, value] : values)
        book.FieldByName(QLatin1String(field)).SetAsString(value);
    book.Post();
    const int addressId = intOf(book, kAddressId);
    NewAddressId = addressId;

    // Tells which default a contact may become: phones and SkypeId are compared with DefaultPhone,
    // e-mails with DefaultEmail, and fax and web address with neither.
    enum TCandidate { cNone, cPhone, cEMail };
    struct TContactField
    {
        const QLineEdit *edit;
        char kind;
        int type;
        TCandidate candidate;
    };
    const TContactField contacts[] = {
        {PrivCellPhone, 'P', 1, cPhone}, {PrivEmail, 'P', 3, cEMail}, {PrivWebAddr, 'P', 4, cNone},
        {SkypeId, 'P', 5, cPhone},       {HomePhone, 'H', 5, cPhone}, {HomeFax, 'H', 6, cNone},
        {HomeEmail, 'H', 3, cEMail},     {WorkPhone, 'W', 5, cPhone}, {WorkFax, 'W', 6, cNone},
        {WorkEmail, 'W', 3, cEMail},
    };
    int defaultPhone = 0, defaultEMail = 0;
    TZvTable &all = FDM.AllContacts;
    EnsureOpen(all);
    for (const TContactField &c : contacts) {
        if (c.edit->text().isEmpty())
            continue;
        all.Append();
        all.FieldByName(kAddressId).SetAsInteger(addressId);
        all.FieldByName(QStringLiteral("kind")).SetAsString(QString(QLatin1Char(c.kind)));
        all.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(c.type);
        all.FieldByName(QStringLiteral("number")).SetAsString(c.edit->text());
        all.Post();
        const int contactId = intOf(all, kContactId);
        // The lists hold texts, so the default is found by comparing texts. If home and work phone
        // are the same number and it is chosen, the later row, work, becomes the default.
        if (c.candidate == cPhone && c.edit->text() == DefaultPhone->currentText())
            defaultPhone = contactId;
        else if (c.candidate == cEMail && c.edit->text() == DefaultEmail->currentText())
            defaultEMail = contactId;
    }

    SaveGroups(addressId);

    const QString person = Connection->text();
    if (!person.isEmpty()) {
        // Both ways of finding the person must leave AddressList on that person's row, since
        // address2_id is read from it below. A No to the question skips the connection, and the
        // rest is still written.
        bool found = Connection->LocateText(person);
        if (!found && zv::ui::question(PersonNotFoundText(person),
                                       zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                       zv::ui::Button::Yes, zv::ui::Icon::Warning) == zv::ui::Button::Yes) {
            AddContactFromName(person, FDM.AddressList);
            found = true;
        }
        if (found) {
            // Without a type typed the connection has none.
            const int typeId =
                ConnectType->text().trimmed().isEmpty() ? 0 : FindOrAddConnectType(FDM, ConnectType->text());
            TZvTable connections(&FDM.DocDB, QStringLiteral("connections"));
            connections.Open();
            connections.Append();
            connections.FieldByName(QStringLiteral("address1_id")).SetAsInteger(addressId);
            connections.FieldByName(QStringLiteral("address2_id"))
                .SetAsInteger(intOf(FDM.AddressList, kAddressId));
            if (typeId)
                connections.FieldByName(QStringLiteral("connect_type_id")).SetAsInteger(typeId);
            connections.Post();
        }
    }

    if (AnniversCheck->isChecked()) {
        TZvTable &annivers = FDM.AddressAnnivers;
        EnsureOpen(annivers);
        // Index 0 and -1 count as no type. Above that, Locate also moves AnniversTypes to the row
        // whose id is read below.
        const bool typed =
            AnniversType->currentIndex() > 0 &&
            FDM.AnniversTypes.Locate(QStringLiteral("annivers_type"), AnniversType->currentText());
        annivers.Insert();
        annivers.FieldByName(kAddressId).SetAsInteger(addressId);
        if (typed)
            annivers.FieldByName(QStringLiteral("annivers_type_id"))
                .SetAsInteger(intOf(FDM.AnniversTypes, QStringLiteral("annivers_type_id")));
        annivers.FieldByName(QStringLiteral("annivers_date")).SetAsDate(AnniversDate->date());
        annivers.Post();
    }

    if (!Note->toPlainText().isEmpty()) {
        TZvTable additions(&FDM.DocDB, QStringLiteral("additions"));
        additions.Open();
        additions.Append();
        additions.FieldByName(kAddressId).SetAsInteger(addressId);
        additions.FieldByName(QStringLiteral("addition_name")).SetAsString(QStringLiteral("Uwagi"));
        additions.FieldByName(QStringLiteral("addition_entry")).SetAsString(Note->toPlainText());
        additions.Post();
    }

    if (defaultPhone || defaultEMail) {
        // The table is put back on the new address in case a step above has moved it; Edit would
        // otherwise change another entry.
        gotoId(book, kAddressId, addressId);
        book.Edit();
        if (defaultPhone)
            book.FieldByName(kDefaultPhone).SetAsInteger(defaultPhone);
        if (defaultEMail)
            book.FieldByName(kDefaultEMail).SetAsInteger(defaultEMail);
        book.Post();
    }
}

// Cancel, Escape and closing the window come through here, so each asks first. A successful finish
// goes through accept and does not.
void TAddressWizardDlg::reject()
{
    if (zv::ui::question(QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                         zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::Yes,
                         zv::ui::Icon::Warning) == zv::ui::Button::Yes)
        QDialog::reject();
}

// newAddressId may be null; it gets 0 when the wizard is cancelled.
bool ExecuteAddressWizard(TDocDM &dm, QWidget *owner, qint64 *newAddressId)
{
    TAddressWizardDlg dlg(dm, DialogOwner(owner));
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (newAddressId)
        *newAddressId = ok ? dlg.NewAddressId : 0;
    return ok;
}
