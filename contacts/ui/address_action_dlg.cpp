/*
 * Offers four actions for the current row of an address dataset: go to the record, phone, send an
 * SMS or write a mail. On first show, three queries are run for that person and fill the combo
 * boxes. From then on each query's cursor follows its combo's selection, and numberOf reads from
 * the cursor rather than from the combo text. OK hands the chosen action to the section host or
 * its mail service.
 */
#include "contacts/ui/address_action_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"
#include "foundation/zv_types.h"
#include "platform/ui/widgets/help.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

using namespace zv::contacts;
using namespace zv::contacts::ui;

TAddressActionDlg::TAddressActionDlg(TDocDM &dm, TZvDataSet &address, TZvSectionHost &host, QWidget *owner)
    : QDialog(owner), FAddress(&address), FDM(dm), FHost(host)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (QRadioButton *r : {FindRadio, PhoneRadio, SmsRadio, MailRadio})
        connect(r, &QRadioButton::toggled, this, [this] { ActionGroupClick(); });
    const std::pair<QComboBox *, TZvQuery *> lists[] = {
        {PhoneList, &dm.Phones}, {CellPhoneList, &dm.CellPhones}, {EMailList, &dm.EMails}};
    // List entry n is record n of the query, so choosing index 2 goes to the first record and
    // moves two on.
    for (const auto &[list, query] : lists)
        connect(list, &QComboBox::activated, this, [query = query](int index) {
            if (query->Active() && !query->IsEmpty()) {
                query->First();
                query->MoveBy(index);
            }
        });
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        try {
            OKBtnClick();
        } catch (...) {
            ShowCurrentError("the address action");
        }
        // The dialog closes even when the action threw; the error has been shown by then.
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpTopic); });
}

void TAddressActionDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; refilling the lists would discard the user's
    // selection.
    if (FShown)
        return;
    FShown = true;
    PersonName->setText(FAddress->FieldByName(kDisplayName).AsString());
    try {
        // Phones and cell phones are matched against the same default contact id, so a list that
        // lacks it falls back to its first entry.
        fillList(FDM.Phones, PhoneList, intOf(*FAddress, kDefaultPhone));
        fillList(FDM.CellPhones, CellPhoneList, intOf(*FAddress, kDefaultPhone));
        fillList(FDM.EMails, EMailList, intOf(*FAddress, kDefaultEMail));
    } catch (...) {
        ShowCurrentError("reading the person's numbers");
    }
    ActionGroupClick();
}

void TAddressActionDlg::fillList(TZvQuery &query, QComboBox *list, int preselected)
{
    // Closing first makes Open run the query again with this person's id.
    query.Close();
    query.ParamByName(kAddressId).SetAsInteger(intOf(*FAddress, kAddressId));
    query.Open();
    list->clear();
    int chosen = -1;
    for (query.First(); !query.Eof(); query.Next()) {
        // The count before adding is the index the row will get: with ids 7, 9, 12 and 9
        // preselected, chosen becomes 1. If no id matches, index 0 is used, and an empty list
        // keeps -1.
        if (intOf(query, kContactId) == preselected && chosen < 0)
            chosen = list->count();
        list->addItem(query.FieldByName(QStringLiteral("contact_calc")).AsString());
    }
    if (chosen < 0 && list->count() > 0)
        chosen = 0;
    list->setCurrentIndex(chosen);
    // The loop left the cursor at the end, and setCurrentIndex does not emit activated, so the
    // cursor is moved to the chosen row here.
    query.First();
    if (chosen > 0)
        query.MoveBy(chosen);
}

void TAddressActionDlg::ActionGroupClick()
{
    PhoneList->setEnabled(PhoneRadio->isChecked());
    CellPhoneList->setEnabled(SmsRadio->isChecked());
    EMailList->setEnabled(MailRadio->isChecked());
}

QString TAddressActionDlg::numberOf(TZvQuery &query, QComboBox *list) const
{
    // An empty string stands for no number, and the phone and SMS requests are still sent with it.
    if (!query.Active() || query.IsEmpty() || list->currentIndex() < 0)
        return QString();
    return query.FieldByName(QStringLiteral("number")).AsString();
}

void TAddressActionDlg::OKBtnClick()
{
    if (FindRadio->isChecked()) {
        FHost.GotoRecord(sectAddress, intOf(*FAddress, kAddressId));
    } else if (PhoneRadio->isChecked()) {
        // Dialling belongs to the phone's windows; the host passes it on.
        FHost.RequestService(zv::service::OpenDialer, {FAddress->FieldByName(kSearchName).AsString(),
                                                       numberOf(FDM.Phones, PhoneList)});
    } else if (SmsRadio->isChecked()) {
        FHost.RequestService(zv::service::NewSMS, {FAddress->FieldByName(kSearchName).AsString(),
                                                   numberOf(FDM.CellPhones, CellPhoneList), QString()});
    } else if (MailRadio->isChecked()) {
        // Without a mail service nothing is sent.
        if (TZvMailService *mail = FHost.MailService())
            mail->NewMessageTo(FAddress->FieldByName(kDisplayName).AsString(),
                               numberOf(FDM.EMails, EMailList), QString(), QString(), QString());
    }
}

void ExecuteAddressAction(TDocDM &dm, TZvDataSet &list, TZvSectionHost &host, QWidget *owner)
{
    // The dialog reads the person from the list's current row, so there must be one.
    if (!list.Active() || list.IsEmpty())
        return;
    TAddressActionDlg dlg(dm, list, host, DialogOwner(owner));
    dlg.exec();
}
