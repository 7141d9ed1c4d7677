/*
 * Edits a connection between two people from both sides. ExecuteConnectionEdit first puts the
 * current row of dm.Connections into insert or edit state; the dialog then loads its fields from
 * that row on the first show. Each change of the person runs PersonChange, which queries the
 * connection in the opposite direction, and OKBtnClick uses that result to update, add or delete
 * the reverse row. The other person is taken from the current row of dm.AddressList, so that
 * shared position matters throughout.
 */
#include "contacts/ui/connect_edit_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/address_queries.h"
#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/dialog_texts.h"
#include "datastore/doc_dm.h"
#include "foundation/dataset_helpers.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"

using namespace zv::contacts;
using namespace zv::contacts::ui;

namespace {
const QString kAddress1 = QStringLiteral("address1_id");
const QString kAddress2 = QStringLiteral("address2_id");
const QString kConnectId = QStringLiteral("connect_id");
const QString kConnectTypeId = QStringLiteral("connect_type_id");
} // namespace

TConnectEditDlg::TConnectEditDlg(TDocDM &dm, QWidget *owner)
    : QDialog(owner), FDM(dm), FTable(&dm.DocDB, QStringLiteral("connections")), FReverse(&dm.DocDB)
{
    setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FReverse.SetSQL(zv::contacts::ConnectionBetweenSql());
    EnsureOpen(dm.AddressList);
    EnsureOpen(dm.ConnectTypes);
    FTable.Open();
    Person->SetDataSet(&dm.AddressList);
    Person->SetKeyField1(kSearchName);
    Person->SetKeyField2(kDisplayName);
    for (TDBFindEdit *e : {ConnectType, ReverseType}) {
        e->SetDataSet(&dm.ConnectTypes);
        e->SetKeyField1(QStringLiteral("connect_type"));
    }
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
}

TConnectEditDlg::~TConnectEditDlg()
{
    FReverse.Close();
    FTable.Close();
}

void TConnectEditDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    TZvTable &c = FDM.Connections;
    PersonName->setText(FDM.AddressBook.Active() ? FDM.AddressBook.FieldByName(kDisplayName).AsString()
                                                 : QString());
    Person->setText(c.FieldByName(QStringLiteral("Search_name")).AsString());
    ConnectType->setText(c.FieldByName(QStringLiteral("Connect_type")).AsString());
    // Called once by hand before the signal is connected, so setting the text above does not start
    // a query of its own.
    PersonChange();
    connect(Person, &QLineEdit::textChanged, this, [this] { PersonChange(); });
    Person->FocusAndSelect();
}

// Looks up the connection from the other person to the edited one, so the edited person goes in as
// address2_id. With no person typed, id 0 is used. If the query fails to open, it stays closed,
// and OKBtnClick then sees no reverse connection.
void TConnectEditDlg::PersonChange()
{
    try {
        FReverse.Close();
        const int other =
            FDM.AddressList.IsEmpty() || Person->text().isEmpty() ? 0 : intOf(FDM.AddressList, kAddressId);
        FReverse.ParamByName(kAddress1).SetAsInteger(other);
        FReverse.ParamByName(kAddress2).SetAsInteger(intOf(FDM.Connections, kAddress1));
        FReverse.Open();
        ReverseType->setText(
            FReverse.IsEmpty() ? QString() : FReverse.FieldByName(QStringLiteral("connect_type")).AsString());
    } catch (...) {
        qCWarning(zvLogContacts) << "reading the reverse connection failed:" << zv::currentExceptionText();
    }
}

bool TConnectEditDlg::OKBtnClick()
{
    TZvTable &c = FDM.Connections;
    try {
        const QString typed = Person->text();
        if (!typed.isEmpty()) {
            if (!Person->LocateText(typed)) {
                if (zv::ui::question(PersonNotFoundText(typed),
                                     zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                     zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
                    return false;
                AddContactFromName(typed, FDM.AddressList);
            }
            // Found or just added, the person must be the current row of AddressList here.
            c.FieldByName(kAddress2).SetAsInteger(intOf(FDM.AddressList, kAddressId));
        }
        if (!ConnectType->text().isEmpty())
            c.FieldByName(kConnectTypeId).SetAsInteger(FindOrAddConnectType(FDM, ConnectType->text()));
        else
            c.FieldByName(kConnectTypeId).Clear();
        c.Post();

        // If the edited row links 7 to 12, self is 7 and other is 12, and the reverse row written
        // below links 12 to 7.
        const int self = intOf(c, kAddress1);
        const int other = intOf(c, kAddress2);
        const bool hasReverse = FReverse.Active() && !FReverse.IsEmpty();
        const int reverseId = hasReverse ? intOf(FReverse, kConnectId) : 0;
        // A typed reverse type edits the existing reverse row or appends one; an emptied type
        // deletes it. With neither a type nor a row, nothing is done.
        if (!ReverseType->text().isEmpty()) {
            const int typeId = FindOrAddConnectType(FDM, ReverseType->text());
            // FTable has been open since the dialog was built, so it is read again before the
            // search.
            FTable.Refresh();
            if (hasReverse && FTable.Locate(kConnectId, reverseId))
                FTable.Edit();
            else
                FTable.Append();
            FTable.FieldByName(kAddress1).SetAsInteger(other);
            FTable.FieldByName(kAddress2).SetAsInteger(self);
            FTable.FieldByName(kConnectTypeId).SetAsInteger(typeId);
            FTable.Post();
        } else if (hasReverse) {
            FTable.Refresh();
            if (FTable.Locate(kConnectId, reverseId))
                FTable.Delete();
        }
        return true;
    } catch (...) {
        // Drops a half-filled reverse row; the false below keeps the dialog open.
        if (editing(FTable))
            FTable.Cancel();
        ShowCurrentError("storing a connection");
        return false;
    }
}

// Ends the insert or edit that ExecuteConnectionEdit began, before the dialog closes.
void TConnectEditDlg::reject()
{
    if (editing(FDM.Connections))
        FDM.Connections.Cancel();
    QDialog::reject();
}

bool ExecuteConnectionEdit(TDocDM &dm, bool isNew, QWidget *owner)
{
    try {
        EnsureOpen(dm.Connections);
        // The row must be in insert or edit state before the dialog runs, because OKBtnClick only
        // sets fields and posts. An empty table has no row to edit and gives false.
        if (isNew)
            dm.Connections.Insert();
        else if (dm.Connections.IsEmpty())
            return false;
        else
            dm.Connections.Edit();
    } catch (...) {
        ShowCurrentError("opening a connection");
        return false;
    }
    TConnectEditDlg dlg(dm, owner);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (!ok && editing(dm.Connections))
        dm.Connections.Cancel();
    return ok;
}
