/*
 * Edits one group: its name through a data-bound field and its members through the address book
 * object. Both work on data sets shared through the data module, so the dialog follows the current
 * Groups row and reopens the shared member query after each change. Adding and removing write
 * straight away, whereas the name reaches the table only when OK posts the row. Every way of
 * closing other than OK passes through done(), which asks about changes made and drops the pending
 * name.
 */
#include "contacts/ui/group_edit_dlg.h"

#include "contacts/address_book_rows.h"
#include "contacts/doc_address_book.h"
#include "contacts/logging.h"
#include "datastore/doc_dm.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/db_controls.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>

using namespace zv::contacts;

TGroupEditDlg::TGroupEditDlg(TDocDM &dm, TDocAddressBook &book, QWidget *owner)
    : QDialog(owner), FDM(dm), FBook(book)
{
    setupUi(this);
    setObjectName(QStringLiteral("GroupEditDlg"));
    GroupName->Binding().SetDataSource(dm.DataSource(QStringLiteral("dsGroups")));
    GroupName->Binding().SetDataField(QStringLiteral("group_name"));
    // textEdited is emitted for the user's typing only, so the binding can fill in the stored name
    // without the group counting as changed.
    connect(GroupName, &QLineEdit::textEdited, this, [this] {
        if (FShown)
            FModified = true; // GroupNameChange
    });

    // Titled also when the Grupy view, which names the columns, never opened.
    dm.GroupAddresses.DeclareField(kDisplayName).DisplayLabel = QStringLiteral("Nazwa wyświetlana");
    MembersGrid->SetDataSource(dm.DataSource(QStringLiteral("dsGroupAddresses")));
    MembersGrid->SetColumns({kDisplayName});
    MembersGrid->SetReadOnly(true);
    MembersGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MembersGrid->horizontalHeader()->setStretchLastSection(true);

    AddressFind->SetDataSet(&dm.AddressList);
    AddressFind->SetKeyField1(kSearchName);
    AddressFind->SetKeyField2(kDisplayName);
    AddressFind->installEventFilter(this);
    connect(AddressFind, &QLineEdit::textChanged, this, [this] { updateButtons(); });

    connect(AddBtn, &QPushButton::clicked, this, &TGroupEditDlg::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TGroupEditDlg::DelBtnClick);
    connect(DelAllBtn, &QPushButton::clicked, this, &TGroupEditDlg::DelAllBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TGroupEditDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
}

// Read afresh from the current row on each call, so the Groups cursor must not move while the
// dialog is open; otherwise members would be added to or removed from another group.
int TGroupEditDlg::groupId() const { return intOf(FDM.Groups, kGroupId); }

void TGroupEditDlg::reopenMembers()
{
    TZvQuery &members = FDM.GroupAddresses;
    members.Close();
    if (!members.Prepared())
        members.Prepare();
    members.ParamByName(QStringLiteral("GROUP_ID")).SetAsInteger(groupId());
    members.Open();
    updateButtons();
}

void TGroupEditDlg::updateButtons()
{
    const bool members = FDM.GroupAddresses.Active() && !FDM.GroupAddresses.IsEmpty();
    AddBtn->setEnabled(!AddressFind->text().isEmpty());
    DelBtn->setEnabled(members);
    DelAllBtn->setEnabled(members);
}

// The data is loaded on the first showing only. A later show event leaves the member list, its
// cursor and the focus alone.
void TGroupEditDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FShown)
        return;
    reopenMembers();
    if (!FDM.AddressList.Active())
        FDM.AddressList.Open();
    updateButtons();
    FShown = true;
    GroupName->setFocus();
}

bool TGroupEditDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AddressFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!AddressFind->text().isEmpty())
                AddBtnClick();
            // Enter is consumed even when the field is empty. Passed on, it would reach the
            // dialog's default button while the user is still picking people.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TGroupEditDlg::AddBtnClick()
{
    if (AddressFind->text().isEmpty())
        return;
    if (!AddressFind->LocateText(AddressFind->text())) {
        zv::ui::userInterface().showMessage(QStringLiteral("Szukany element nie istnieje."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Error);
        return;
    }
    // LocateText has left the AddressList cursor on the person found, and the id comes from that
    // row. Someone already in the group is not added a second time.
    const int addressId = intOf(FDM.AddressList, kAddressId);
    if (!FBook.IsAddressInGroup(addressId, groupId())) {
        FBook.AddAddressToGroup(addressId, groupId());
        reopenMembers();
    }
    FModified = true;
    AddressFind->clear();
}

void TGroupEditDlg::DelBtnClick()
{
    TZvQuery &members = FDM.GroupAddresses;
    if (!members.Active() || members.IsEmpty())
        return;
    FBook.RemoveAddressFromGroup(intOf(members, kAddressId), groupId());
    reopenMembers();
    FModified = true;
}

void TGroupEditDlg::DelAllBtnClick()
{
    if (!FDM.GroupAddresses.Active() || FDM.GroupAddresses.IsEmpty())
        return;
    FBook.DeleteGroupMembers(groupId());
    reopenMembers();
    FModified = true;
}

void TGroupEditDlg::OKBtnClick()
{
    if (GroupName->text().trimmed().isEmpty()) {
        zv::ui::messageBox(QStringLiteral("Nazwa grupy musi być określona."), zv::ui::Icon::Error);
        GroupName->setFocus();
        return;
    }
    try {
        // The binding is told of the change and made to write the text into the field before Post,
        // so the row is posted with what the edit shows. A failure keeps the dialog open with the
        // typed name, ready to be corrected.
        GroupName->Binding().Changed();
        GroupName->Binding().UpdateRecord();
        FDM.Groups.Post();
    } catch (const std::exception &e) {
        qCInfo(zvLogContacts) << "a group name was refused:" << e.what();
        zv::ui::messageBox(QStringLiteral("Nie można zmienić nazwy grupy lub podana grupa już istnieje."),
                           zv::ui::Icon::Error);
        GroupName->setFocus();
        return;
    }
    QDialog::done(QDialog::Accepted);
}

// Cancel, Escape and the window's close button all arrive here through reject(). An answer other
// than Yes returns without calling the base, which keeps the dialog open; with nothing modified no
// question is asked. The row's edit is cancelled before the dialog closes, so the caller finds
// Groups out of edit state.
void TGroupEditDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    if (FModified && zv::ui::question(QStringLiteral("Czy chcesz anulować zmiany?"),
                                      zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                      zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return;
    if (editing(FDM.Groups))
        FDM.Groups.Cancel();
    QDialog::done(result);
}

bool ExecuteGroupEditor(TDocDM &dm, QWidget *owner)
{
    if (!editing(dm.Groups))
        dm.Groups.Edit();
    TGroupEditDlg dialog(dm, DocAddressBook(dm), owner);
    return dialog.exec() == QDialog::Accepted;
}
