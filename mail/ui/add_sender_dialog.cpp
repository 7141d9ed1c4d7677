/*
 * Adds a mail address to the address book, as a new person or as one more e-mail entry of an
 * existing one. AddToAddressBook parses the text, asks first if the address is already stored, and
 * runs the dialog, which fills its controls when it is first shown. OK leads through OkBtnClick to
 * addAddress, which opens the person record, appends the e-mail entry and only then posts the
 * person. The dialog closes as accepted only when that succeeds. The main window's part is reached
 * through AddSenderHooks(), where an unset hook is passed over.
 */
#include "mail/ui/add_sender_dialog.h"

#include "datastore/doc_contacts_services.h"
#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "foundation/text_utils.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_view_commands.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/msg_view_form.h"
#include "platform/ui/user_interface.h"

#include <QPushButton>
#include <QScopeGuard>

namespace {

const QString kAddressId = QStringLiteral("address_id");

void ensureOpen(TZvDataSet &ds)
{
    if (!ds.Active())
        ds.Open();
}

} // namespace

TAddSenderHooks &AddSenderHooks()
{
    // One shared object returned by reference, so a hook assigned here applies to dialogs that are
    // already open as well.
    static TAddSenderHooks hooks;
    return hooks;
}

TAddSenderDlg::TAddSenderDlg(TDocDM &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!owner)
        setWindowFlag(Qt::Window, true);
    FindEdit->SetKeyField1(QStringLiteral("search_name"));
    FindEdit->SetKeyField2(QStringLiteral("display_name"));
    connect(rbNewAddress, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(rbEditAddress, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(NewAddress, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(FindEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(cbAddToGroup, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    adjustSize();
    // The height comes from the layout and the width is at least 420: a 380 x 300 result becomes
    // 420 x 300.
    setFixedSize(size().expandedTo(QSize(420, 0)));
}

void TAddSenderDlg::SplitName(const QString &name) { FName = SplitSenderName(name, FAddress.Address()); }

void TAddSenderDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events come again whenever the window is shown again; filling the controls twice would
    // overwrite what the user typed. It cannot be done in the constructor, because the address is
    // assigned after it.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TAddSenderDlg::FormShow()
{
    GroupList->clear();
    // When a table fails to open, the dialog still works for a new person; FindEdit may then be
    // left without a data set, which OkBtnClick checks for.
    try {
        ensureOpen(FDM.Groups);
        QStringList groups;
        ReadFieldToStrings(FDM.Groups, QStringLiteral("group_name"), groups);
        GroupList->addItems(groups);
        ensureOpen(FDM.AddressList);
        FindEdit->SetDataSet(&FDM.AddressList);
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "The address lists did not open:" << e.what();
    }
    EMailEdit->setText(FAddress.Address());
    // A person with this display name already exists, so the dialog starts on the edit choice.
    // Both fields get the name, so switching to a new person keeps it.
    if (FDM.ContactsServices->AddressIdByDisplayName(FDM, FAddress.Name()) > 0) {
        rbEditAddress->setChecked(true);
        NewAddress->setText(FAddress.Name());
        FindEdit->setText(FAddress.Name());
    } else {
        rbNewAddress->setChecked(true);
        SplitName(FAddress.Name());
        NewAddress->setText(CapitalizeWords(FName.DisplayName));
    }
    // Called directly because a radio button that was already checked sends no toggled signal.
    UpdateControls();
}

void TAddSenderDlg::UpdateControls()
{
    const bool fresh = rbNewAddress->isChecked();
    NewAddress->setEnabled(fresh);
    cbAddToGroup->setEnabled(fresh);
    FindEdit->setEnabled(!fresh);
    GroupList->setEnabled(fresh && cbAddToGroup->isChecked());
    // OK depends on the field of the chosen option only: with an empty FindEdit it stays off in
    // edit mode even if NewAddress holds a name.
    OkBtn->setEnabled(!(fresh ? NewAddress->text() : FindEdit->text()).isEmpty());
}

void TAddSenderDlg::OkBtnClick()
{
    const bool fresh = rbNewAddress->isChecked();
    int existing = 0;
    if (!fresh) {
        // LocateText also has to make the person current, since the id is read from the current
        // record below.
        if (!FindEdit->DataSet() || !FindEdit->LocateText(FindEdit->text())) {
            zv::ui::userInterface().showMessage(QStringLiteral("Szukany element nie istnieje."),
                                                QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
            FindEdit->setFocus();
            return;
        }
        existing = FindEdit->DataSet()->FieldByName(kAddressId).AsInteger();
    }
    if (AddSenderHooks().ShowAddressSection && !AddSenderHooks().ShowAddressSection())
        return;
    if (addAddress(fresh, existing))
        accept();
}

bool TAddSenderDlg::addAddress(bool fresh, int existingId)
{
    TDocContactsServices &book = *FDM.ContactsServices;
    if (AddSenderHooks().SetAddressEditing)
        AddSenderHooks().SetAddressEditing(true);
    // Clears the editing flag on each way out below, early returns and exceptions included.
    auto editing = qScopeGuard([] {
        if (AddSenderHooks().SetAddressEditing)
            AddSenderHooks().SetAddressEditing(false);
    });
    TZvTable &record = FDM.AddressBook;
    if (fresh) {
        // The name is split again because the user may have changed it since FormShow.
        SplitName(NewAddress->text());
        if (!book.BeginNewAddress(FDM))
            return false;
        const std::pair<const char *, QString> names[] = {{"nickname", FName.Nickname},
                                                          {"first_name", FName.FirstName},
                                                          {"last_name", FName.LastName},
                                                          {"search_name", FName.SearchName},
                                                          {"display_name", FName.DisplayName}};
        for (const auto &[field, value] : names)
            record.FieldByName(QLatin1String(field)).SetAsString(CapitalizeWords(value));
    } else {
        // The person must be current before BeginEditAddress, which is given no id.
        if (AddSenderHooks().GotoAddress) {
            AddSenderHooks().GotoAddress(existingId);
        } else {
            ensureOpen(FDM.SelAddress);
            FDM.SelAddress.Locate(kAddressId, existingId);
        }
        if (!book.BeginEditAddress(FDM))
            return false;
    }
    // Read before the person is posted, so BeginNewAddress must already have given a new record
    // its id.
    const int addressId = record.FieldByName(kAddressId).AsInteger();
    try {
        TZvQuery &contacts = FDM.PrivContacts;
        contacts.Append();
        contacts.FieldByName(kAddressId).SetAsInteger(addressId);
        contacts.FieldByName(QStringLiteral("kind")).SetAsString(QStringLiteral("P"));
        contacts.FieldByName(QStringLiteral("contact_type_id")).SetAsInteger(3);
        contacts.FieldByName(QStringLiteral("number")).SetAsString(EMailEdit->text());
        contacts.Post();
        // The entry's own id is read after its Post, and written while the person record is still
        // being edited.
        if (cbDefault->isChecked())
            record.FieldByName(QStringLiteral("default_e_mail_id"))
                .SetAsInteger(contacts.FieldByName(QStringLiteral("contact_id")).AsInteger());
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "The e-mail entry was not added:" << e.what();
        book.CancelAddress(FDM);
        zv::ui::messageBox(QString::fromUtf8(e.what()), zv::ui::Icon::Error);
        return false;
    }
    if (!book.PostAddress(FDM))
        return false;
    // Done last, when the person is stored. If no group has the chosen name, the person simply
    // stays without one.
    if (fresh && cbAddToGroup->isChecked() &&
        FDM.Groups.Locate(QStringLiteral("group_name"), GroupList->currentText(), loCaseInsensitive))
        book.AddAddressToGroup(FDM, addressId,
                               FDM.Groups.FieldByName(QStringLiteral("group_id")).AsInteger());
    return true;
}

void AddToAddressBook(TDocDM &dm, QWidget *owner, const QString &addressText)
{
    TIdEMailAddressItem item;
    item.SetText(addressText);
    if (dm.ContactsServices->ContactIdWithNumber(dm, item.Address()) > 0 &&
        zv::ui::userInterface().ask(
            QStringLiteral("Adres e-mail znajduje się już w bazie danych.\n\rCzy chcesz "
                           "kontynuować?"),
            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning,
            zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
            zv::ui::Button::Yes) != zv::ui::Button::Yes)
        return;
    TAddSenderDlg dlg(dm, owner);
    // Must precede exec(), because FormShow reads the address on the first show.
    dlg.Address().Assign(item);
    dlg.exec();
}

void InstallAddSenderDialog()
{
    const auto add = [](QWidget *owner, const QString &text) {
        // The data module is asked for at each call, not at installation, so the command follows
        // the identity open at that moment and does nothing without one.
        if (TDocDM *dm = DocDM())
            AddToAddressBook(*dm, owner, text);
    };
    MailViewDialogs().AddToAddressBook = add;
    ComposerHooks().AddToAddressBook = add;
    MsgViewHooks().AddToAddressBook = add;
}
