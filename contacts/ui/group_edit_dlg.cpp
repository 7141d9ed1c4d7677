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

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace zv::contacts;

namespace {
const QString kGroupId = QStringLiteral("group_id");
} // namespace

TGroupEditDlg::TGroupEditDlg(TDocDM &dm, TDocAddressBook &book, QWidget *owner)
    : QDialog(owner), FDM(dm), FBook(book)
{
    setObjectName(QStringLiteral("GroupEditDlg"));
    setWindowTitle(QStringLiteral("Grupa"));
    resize(420, 380);

    auto *nameLabel = new QLabel(QStringLiteral("&Nazwa grupy :"), this);
    GroupName = new TZvDBEdit(this);
    GroupName->setObjectName(QStringLiteral("GroupName"));
    GroupName->setMaxLength(25);
    GroupName->Binding().SetDataSource(dm.DataSource(QStringLiteral("dsGroups")));
    GroupName->Binding().SetDataField(QStringLiteral("group_name"));
    nameLabel->setBuddy(GroupName);
    connect(GroupName, &QLineEdit::textEdited, this, [this] {
        if (FShown)
            FModified = true; // GroupNameChange
    });

    MembersGrid = new TZarvoDBGrid(this);
    MembersGrid->setObjectName(QStringLiteral("MembersGrid"));
    MembersGrid->SetDataSource(dm.DataSource(QStringLiteral("dsGroupAddresses")));
    MembersGrid->SetColumns({kDisplayName});
    MembersGrid->SetReadOnly(true);
    MembersGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MembersGrid->horizontalHeader()->setStretchLastSection(true);

    AddressFind = new TDBFindEdit(this);
    AddressFind->setObjectName(QStringLiteral("AddressFind"));
    AddressFind->SetDataSet(&dm.AddressList);
    AddressFind->SetKeyField1(kSearchName);
    AddressFind->SetKeyField2(kDisplayName);
    AddressFind->installEventFilter(this);
    connect(AddressFind, &QLineEdit::textChanged, this, [this] { updateButtons(); });

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    AddBtn = button("AddBtn", QStringLiteral("Dodaj"));
    DelBtn = button("DelBtn", QStringLiteral("Usuń"));
    DelAllBtn = button("DelAllBtn", QStringLiteral("Usuń wszystkie"));
    OKBtn = button("OKBtn", QStringLiteral("OK"));
    CancelBtn = button("CancelBtn", QStringLiteral("Anuluj"));
    HelpBtn = button("HelpBtn", QStringLiteral("Pomoc"));
    connect(AddBtn, &QPushButton::clicked, this, &TGroupEditDlg::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TGroupEditDlg::DelBtnClick);
    connect(DelAllBtn, &QPushButton::clicked, this, &TGroupEditDlg::DelAllBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TGroupEditDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(GroupName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Członkowie grupy :"), this), 1, 0, 1, 2);
    grid->addWidget(MembersGrid, 2, 0, 1, 2);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(AddressFind, 1);
    findRow->addWidget(AddBtn);
    grid->addLayout(findRow, 3, 0, 1, 2);
    auto *side = new QVBoxLayout;
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn})
        side->addWidget(b);
    side->addSpacing(16);
    side->addWidget(DelBtn);
    side->addWidget(DelAllBtn);
    side->addStretch(1);
    grid->addLayout(side, 0, 2, 4, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    updateButtons();
}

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
