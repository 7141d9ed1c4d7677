/*
 * Runs the dialog for one contact row directly on the shared contacts dataset.
 * TContactEntry::Execute puts the row into insert or edit state, binds the dialog's fields to it
 * and cancels what was not stored. The OK button reaches OKBtnClick through the OnOk callback,
 * which checks the input, posts the row and decides whether the dialog closes. ExecuteContactEntry
 * picks the dataset and caption by kind.
 */
#include "contacts/ui/contact_entry.h"

#include "contacts/address_book_rows.h"
#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "services/mime/mail_strings.h"

using namespace zv::contacts::ui;

TContactEntryDlg::TContactEntryDlg(QWidget *owner) : QDialog(owner)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(Number, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        // A handler that returns without calling accept keeps the dialog open. Exceptions are
        // caught here since Qt does not support them passing out of a slot.
        try {
            if (OnOk)
                OnOk(*this);
            else
                accept();
        } catch (...) {
            ShowCurrentError("storing a contact");
        }
    });
}

void TContactEntryDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A number that is empty from the start gives no textChanged, so the state of OK is also set
    // on show.
    updateOk();
    Number->setFocus();
}

void TContactEntryDlg::updateOk() { OkBtn->setEnabled(!Number->text().isEmpty()); }

// Without Contacts nothing is opened and the result is false. Types may be null, and then the type
// field gets no lookup source.
bool TContactEntry::Execute(bool New)
{
    if (!Contacts)
        return false;
    try {
        EnsureOpen(*Contacts);
        if (Types)
            EnsureOpen(*Types);
        if (New)
            Contacts->Insert();
        else
            Contacts->Edit();
    } catch (...) {
        qCWarning(zvLogContacts) << "a contact row cannot be edited:" << zv::currentExceptionText();
        return false;
    }
    bool stored = false;
    try {
        ContactsSource.SetDataSet(Contacts);
        TypesSource.SetDataSet(Types);
        TContactEntryDlg dlg(Owner);
        dlg.setWindowTitle(DialogCaption);
        dlg.ContactType->SetImages(ContactImages);
        dlg.ContactType->SetDataSource(&ContactsSource);
        dlg.ContactType->SetDataField(QStringLiteral("contact_type_id"));
        dlg.ContactType->SetLookupSource(Types ? &TypesSource : nullptr);
        dlg.ContactType->SetLookupField(QStringLiteral("contact_type_id"));
        dlg.ContactType->SetLookupDisplay(QStringLiteral("contact_type"));
        dlg.ContactType->SetPictureField(QStringLiteral("picture_id"));
        // LoadItems comes after the sources and field names have been set.
        dlg.ContactType->LoadItems();
        dlg.Number->Binding().SetDataSource(&ContactsSource);
        dlg.Number->Binding().SetDataField(QStringLiteral("number"));
        dlg.Description->Binding().SetDataSource(&ContactsSource);
        dlg.Description->Binding().SetDataField(QStringLiteral("description"));
        dlg.OnOk = [this](TContactEntryDlg &d) { OKBtnClick(d); };
        stored = dlg.exec() == QDialog::Accepted;
    } catch (...) {
        qCWarning(zvLogContacts) << "the contact dialog failed:" << zv::currentExceptionText();
    }
    // Covers both a cancelled dialog and one that threw, so the shared dataset is not left in
    // insert or edit state.
    if (!stored && zv::contacts::editing(*Contacts))
        Contacts->Cancel();
    return stored;
}

void TContactEntry::OKBtnClick(TContactEntryDlg &dlg)
{
    if (dlg.ContactType->currentIndex() < 0) {
        zv::ui::messageBox(QStringLiteral("Rodzaj kontaktu nie został wybrany"), zv::ui::Icon::Error);
        dlg.ContactType->setFocus();
        return;
    }
    // An index of 0, a null Types or a name that is not found each give typeId 0.
    const int typeId = Types && dlg.ContactType->currentIndex() > 0 &&
                               Types->Locate(QStringLiteral("contact_type"), dlg.ContactType->currentText())
                           ? Types->FieldByName(QStringLiteral("contact_type_id")).AsInteger()
                           : 0;
    if (typeId == zv::contacts::kTypeEMail && !IsValidEMailAddress(dlg.Number->text())) {
        zv::ui::messageBox(InvalidEMailText(), zv::ui::Icon::Error);
        dlg.Number->setFocus();
        return;
    }
    // The bindings put the typed number and description into the row, so this must come before
    // Post.
    dlg.Number->Binding().UpdateRecord();
    dlg.Description->Binding().UpdateRecord();
    // A row the database refuses stays in the dialog with the reason shown.
    try {
        Contacts->Post();
    } catch (...) {
        ShowCurrentError("storing a contact");
        return;
    }
    dlg.accept();
}

bool ExecuteContactEntry(TDocDM &dm, QChar kind, bool isNew, QWidget *owner)
{
    TContactEntry entry;
    entry.Types = &dm.ContactTypes;
    entry.Owner = owner;
    switch (kind.unicode()) {
    case 'H':
        entry.Contacts = &dm.HomeContacts;
        entry.DialogCaption = QStringLiteral("Kontakt domowy");
        break;
    case 'W':
        entry.Contacts = &dm.WorkContacts;
        entry.DialogCaption = QStringLiteral("Kontakt do pracy");
        break;
    // Any letter other than H and W, P included, means a private contact.
    default:
        entry.Contacts = &dm.PrivContacts;
        entry.DialogCaption = QStringLiteral("Kontakt prywatny");
        break;
    }
    return entry.Execute(isNew);
}
