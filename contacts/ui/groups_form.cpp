/*
 * Shows the Grupy section: a list of groups on the left and the members of the current group on
 * the right, with actions to create, edit, delete, merge, mail and schedule. The Groups cursor
 * decides whose members are listed, while the key list FKeys holds the marked groups that deleting
 * and merging work on. Editing and merging run inside a transaction that is committed after OK and
 * rolled back otherwise. After a change the member query is reopened and RefreshView brings the
 * grids, status bar and enabled actions up to date.
 */
#include "contacts/ui/groups_form.h"

#include "contacts/address_book_rows.h"
#include "contacts/address_queries.h"
#include "contacts/doc_address_book.h"
#include "contacts/logging.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/group_edit_dlg.h"
#include "datastore/doc_dm.h"
#include "foundation/app_storage.h"
#include "foundation/key_list.h"
#include "foundation/settings.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using namespace zv::contacts;

namespace {

const QString kStoragePath = QStringLiteral("GroupsForm\\");

// Yes is the default button; an answer other than Yes, whatever closed the box, counts as a
// refusal.
bool yes(const QString &text)
{
    return zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                            zv::ui::Button::Yes, zv::ui::Icon::Warning) == zv::ui::Button::Yes;
}

} // namespace

// The order matters: the grids take raw pointers to the key set and the layout store and add the
// actions to their context menus, so all of these are made before createControls. Layouts are
// loaded once the grids exist. FCreating keeps RefreshView idle until the form is complete.
TGroupsForm::TGroupsForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent)
    : TZvSectionForm(parent), FDM(dm), FHost(host), FBook(DocAddressBook(dm)),
      FKeys(dm.SelectionKeys(TDocDM::selGroups))
{
    zv::ui::SetHelpTopic(this, HelpContext);
    setObjectName(QStringLiteral("GroupsForm"));
    setWindowTitle(QStringLiteral("Grupy"));
    FKeySet = std::make_unique<zv::ui::KeySetOf<TKeyList>>(FKeys);
    FLayoutStore = std::make_unique<zv::ui::LayoutStoreOf<TZvAppStorage>>(host.AppStorage());
    createActions();
    createControls();
    // Held as a function object, so that EditGroupRecord and MergeGroupsExecute run whatever
    // editor is set here; it must return true for OK.
    RunGroupEditor = [this] { return ExecuteGroupEditor(FDM, this); };
    FBook.GroupsView = this;

    // FormCreate
    GroupsGrid->LoadLayout();
    AddressGrid->LoadLayout();
    const TZvAppStorage &storage = host.AppStorage();
    // The lower bound equals the panel's minimum width: a stored 90 becomes 150, and without a
    // stored value the panel gets 200.
    const int width = storage.ReadInteger(kStoragePath + QStringLiteral("Panel.Width"), 200);
    FSplitter->setSizes({std::max(150, width), 600});
    (storage.ReadBoolean(kStoragePath + QStringLiteral("SortBySearchName"), false) ? SortBySearchName
                                                                                   : SortByDisplayName)
        ->setChecked(true);
    // Checking a sort action above emits toggled, not triggered, so no sorting has run yet. The
    // first showEvent reads the check mark and calls SortMembers.
    FCreating = false;
}

TGroupsForm::~TGroupsForm()
{
    // FormClose
    GroupsGrid->SaveLayout();
    AddressGrid->SaveLayout();
    TZvAppStorage &storage = FHost.AppStorage();
    storage.WriteInteger(kStoragePath + QStringLiteral("Panel.Width"), FSplitter->sizes().value(0));
    storage.WriteBoolean(kStoragePath + QStringLiteral("SortBySearchName"), SortBySearchName->isChecked());
    // Another form may have put itself there since; its registration must survive the end of this
    // one.
    if (FBook.GroupsView == this)
        FBook.GroupsView = nullptr;
}

void TGroupsForm::createActions()
{
    auto make = [this](QAction *&a, const char *name, const char *text, const QKeySequence &key = {}) {
        a = zv::ui::NewViewAction(this, name, QString::fromUtf8(text), QString(), key);
        addAction(a);
    };
    make(NewGroup, "NewGroup", "&Nowa grupa...", QKeySequence(Qt::CTRL | Qt::Key_N));
    make(DelGroup, "DelGroup", "&Usuń grupę", QKeySequence(Qt::CTRL | Qt::Key_D));
    make(EditGroup, "EditGroup", "&Edytuj grupę...", QKeySequence(Qt::CTRL | Qt::Key_E));
    make(MailToGroup, "MailToGroup", "&Wyślij wiadomość...");
    make(AssignToTask, "AssignToTask", "Przydziel &zadanie...");
    make(InviteToAppointm, "InviteToAppointm", "Zaproś na &spotkanie...");
    make(MergeGroups, "MergeGroups", "Scal grupy...");
    make(SelectAll, "SelectAll", "Zaznacz wszystko", QKeySequence(Qt::CTRL | Qt::Key_A));
    make(UnselectAll, "UnselectAll", "Odznacz wszystko", QKeySequence(Qt::CTRL | Qt::Key_U));
    make(AddressAction, "AddressAction", "Akcja");
    make(FindAddress, "FindAddress", "&Znajdź adres");
    make(DelAddress, "DelAddress", "Usuń...");
    make(SortByDisplayName, "SortByDisplayName", "Nazwa wyświetlana");
    make(SortBySearchName, "SortBySearchName", "Nazwa wyszukiwana");
    // The action group is exclusive by default: checking one order unchecks the other, so reading
    // SortBySearchName alone tells which is in force.
    auto *sortGroup = new QActionGroup(this);
    for (QAction *a : {SortByDisplayName, SortBySearchName}) {
        a->setCheckable(true);
        sortGroup->addAction(a);
    }

    // Wraps an action's work so that an exception ends in a message here and does not travel
    // through Qt's signal delivery. The enabled states are recomputed after success and failure
    // alike, which lets the work functions simply rethrow once they have undone their changes.
    const auto guarded = [this](std::function<void()> work) {
        return [this, work = std::move(work)] {
            try {
                work();
            } catch (const std::exception &e) {
                qCWarning(zvLogContacts) << "a group action failed:" << e.what();
                zv::ui::messageBox(QString::fromUtf8(e.what()), zv::ui::Icon::Error);
            }
            updateActions();
        };
    };
    connect(NewGroup, &QAction::triggered, this, guarded([this] { EditGroupRecord(true); }));
    connect(EditGroup, &QAction::triggered, this, guarded([this] { EditGroupRecord(false); }));
    connect(DelGroup, &QAction::triggered, this, guarded([this] { DelGroupExecute(); }));
    connect(MergeGroups, &QAction::triggered, this, guarded([this] { MergeGroupsExecute(); }));
    connect(MailToGroup, &QAction::triggered, this, guarded([this] { MailToGroupExecute(); }));
    connect(AssignToTask, &QAction::triggered, this, guarded([this] { CalendarEntryExecute(false); }));
    connect(InviteToAppointm, &QAction::triggered, this, guarded([this] { CalendarEntryExecute(true); }));
    connect(SelectAll, &QAction::triggered, this, guarded([this] { SelectAllExecute(); }));
    connect(UnselectAll, &QAction::triggered, this, guarded([this] { UnselectAllExecute(); }));
    connect(AddressAction, &QAction::triggered, this, guarded([this] {
                if (hasMember())
                    ExecuteAddressAction(FDM, FDM.GroupAddresses, FHost, this);
            }));
    connect(FindAddress, &QAction::triggered, this, guarded([this] { FindAddressExecute(); }));
    connect(DelAddress, &QAction::triggered, this, guarded([this] { DelAddressExecute(); }));
    connect(SortByDisplayName, &QAction::triggered, this, guarded([this] { SortMembers(false); }));
    connect(SortBySearchName, &QAction::triggered, this, guarded([this] { SortMembers(true); }));

    EditMenu = new QMenu(QStringLiteral("&Edycja"), this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    EditMenu->addActions({SelectAll, UnselectAll});
    GroupMenu = new QMenu(QStringLiteral("&Grupa"), this);
    GroupMenu->setObjectName(QStringLiteral("GroupMenu"));
    GroupMenu->addActions({NewGroup, DelGroup, EditGroup});
    GroupMenu->addSeparator();
    GroupMenu->addActions({MailToGroup, AssignToTask, InviteToAppointm});
    GroupMenu->addSeparator();
    GroupMenu->addAction(MergeGroups);
}

void TGroupsForm::createControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    layout->addWidget(FSplitter);

    auto *left = new QWidget(FSplitter);
    left->setObjectName(QStringLiteral("GroupsPanel"));
    left->setMinimumWidth(150);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    leftLayout->setSpacing(2);
    GroupFind = new TZvFindEdit(left);
    GroupFind->setObjectName(QStringLiteral("GroupFind"));
    GroupFind->SetDataSet(&FDM.Groups);
    GroupFind->SetKeyFields({QStringLiteral("group_name")});
    // Every change of the text makes the group found the only selected one.
    connect(GroupFind, &QLineEdit::textChanged, this, [this] {
        if (FDM.Groups.Active() && !FDM.Groups.IsEmpty())
            selectOnly(intOf(FDM.Groups, kGroupId));
    });
    GroupsGrid = new TZarvoDBGrid(left);
    GroupsGrid->setObjectName(QStringLiteral("GroupsGrid"));
    GroupsGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsGroups")));
    GroupsGrid->SetColumns({QStringLiteral("group_name")});
    // The key field and the key list tie the grid's marks to FKeys. The grid and the form share
    // one list, so a mark set in either place is what DelGroupExecute and MergeGroupsExecute read.
    GroupsGrid->KeyField = kGroupId;
    GroupsGrid->KeyList = FKeySet.get();
    GroupsGrid->SetReadOnly(true);
    GroupsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    GroupsGrid->horizontalHeader()->setStretchLastSection(true);
    GroupsGrid->AppStorage = FLayoutStore.get();
    GroupsGrid->AppStoragePath = kStoragePath + QStringLiteral("Groups\\");
    // Keys are delivered to the grid itself but mouse events to its viewport, so eventFilter has
    // to watch both.
    GroupsGrid->installEventFilter(this);
    GroupsGrid->viewport()->installEventFilter(this);
    GroupsGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto separator = [this] {
        auto *s = new QAction(this);
        s->setSeparator(true);
        return s;
    };
    GroupsGrid->addActions({MailToGroup, AssignToTask, InviteToAppointm, MergeGroups, separator(), NewGroup,
                            DelGroup, EditGroup, separator(), SelectAll, UnselectAll});
    leftLayout->addWidget(GroupFind);
    leftLayout->addWidget(GroupsGrid, 1);

    AddressGrid = new TZarvoDBGrid(FSplitter);
    AddressGrid->setObjectName(QStringLiteral("AddressGrid"));
    AddressGrid->SetDataSource(FDM.DataSource(QStringLiteral("dsGroupAddresses")));
    AddressGrid->SetReadOnly(true);
    AddressGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AddressGrid->AppStorage = FLayoutStore.get();
    AddressGrid->AppStoragePath = kStoragePath + QStringLiteral("Address\\");
    AddressGrid->viewport()->installEventFilter(this);
    keepMemberWidthsAcrossResets();
    AddressGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *sortMenu = new QMenu(QStringLiteral("Sortuj wg."), this);
    sortMenu->addActions({SortByDisplayName, SortBySearchName});
    AddressGrid->addActions({AddressAction, FindAddress, DelAddress, separator(), sortMenu->menuAction()});
    // The groups panel must be at index 0 and the member grid at 1: the stored width is read from
    // sizes().value(0), and the stretch factor lets the member grid take the extra room.
    FSplitter->addWidget(left);
    FSplitter->addWidget(AddressGrid);
    FSplitter->setStretchFactor(1, 1);
}

TZvDataSource *TGroupsForm::MainDataSource() { return FDM.DataSource(QStringLiteral("dsGroups")); }

// Maps the tool bar's button names to this view's actions; a name not listed gives null.
QAction *TGroupsForm::ToolbarAction(const QString &name)
{
    if (name == QLatin1String("Action1"))
        return NewGroup;
    if (name == QLatin1String("Del"))
        return DelGroup;
    if (name == QLatin1String("Edit"))
        return EditGroup;
    // The tool bar's mail button writes to the group in front.
    if (name == QLatin1String("MailDefault"))
        return MailToGroup;
    return nullptr;
}

QList<QMenu *> TGroupsForm::SectionMenus() { return {EditMenu, GroupMenu}; }

// The status bar is written on every showing, the data only on the first. Groups is refreshed
// before SortMembers, because the latter opens the member query for the row that is then current.
void TGroupsForm::showEvent(QShowEvent *event)
{
    TZvSectionForm::showEvent(event);
    UpdateStatusBar(); // the panels held another section's counts
    if (FShown)
        return;
    FShown = true;
    // Rows written elsewhere since the data module opened the table.
    if (FDM.Groups.Active())
        FDM.Groups.Refresh();
    // FormShow: the marked sort order.
    SortMembers(SortBySearchName->isChecked());
    RefreshView();
}

void TGroupsForm::RefreshView()
{
    if (FCreating)
        return;
    for (TZarvoDBGrid *grid : {GroupsGrid, AddressGrid})
        grid->viewport()->update();
    UpdateStatusBar();
    updateActions();
}

// Only the main record kind is handled. The result tells whether the cursor really stands on the
// group, and the comparison uses the full 64-bit id, so one too large for an int reports false.
bool TGroupsForm::GotoRecord(qint64 id, int kind)
{
    if (kind != rkMain)
        return false;
    GotoGroup(int(id));
    return FDM.Groups.Active() && !FDM.Groups.IsEmpty() && intOf(FDM.Groups, kGroupId) == id;
}

// The marks are cleared even when the group is not found, so a failed jump leaves nothing marked;
// a successful one leaves exactly the target marked.
void TGroupsForm::GotoGroup(int groupId)
{
    FKeys.Clear();
    if (gotoId(FDM.Groups, kGroupId, groupId))
        FKeys.AddKey(groupId);
    RefreshView();
}

// Panel 2 shows the number of groups and panel 3 the number marked; both are blanked while the
// table is closed.
void TGroupsForm::UpdateStatusBar()
{
    // The panels belong to the section in front; a refresh reaches hidden views too.
    if (!isVisible())
        return;
    const bool open = FDM.Groups.Active();
    FHost.SetStatusText(2, open ? QString::number(FDM.Groups.RecordCount()) : QString());
    FHost.SetStatusText(3,
                        open ? QStringLiteral("Zaznaczonych: ") + QString::number(FKeys.Count()) : QString());
}

// An edit opens a transaction of its own, so a new one may begin only while none is running on the
// database.
bool TGroupsForm::canStartEdit() const { return FDM.CanModifyData() && !FDM.DocDB.InTransaction(); }

bool TGroupsForm::hasMember() const { return FDM.GroupAddresses.Active() && !FDM.GroupAddresses.IsEmpty(); }

// Deleting needs at least one marked group and merging at least two, while editing needs only a
// current row, marked or not. The marks do not report their own changes, so code that alters FKeys
// has to call this afterwards.
void TGroupsForm::updateActions()
{
    const bool groups = FDM.Groups.Active() && !FDM.Groups.IsEmpty();
    NewGroup->setEnabled(canStartEdit());
    DelGroup->setEnabled(FDM.CanModifyData() && FKeys.Count() > 0);
    EditGroup->setEnabled(FDM.CanModifyData() && groups);
    MergeGroups->setEnabled(FDM.CanModifyData() && FKeys.Count() > 1);
    for (QAction *a : {AddressAction, FindAddress, DelAddress})
        a->setEnabled(hasMember());
}

// Loads the members of the current group. With no group to show, the query still opens, with 0 as
// the group id, so the member grid keeps its columns.
void TGroupsForm::reopenMembers()
{
    TZvQuery &members = FDM.GroupAddresses;
    members.Close();
    if (!members.Prepared())
        members.Prepare();
    members.ParamByName(QStringLiteral("GROUP_ID"))
        .SetAsInteger(FDM.Groups.Active() && !FDM.Groups.IsEmpty() ? intOf(FDM.Groups, kGroupId) : 0);
    members.Open();
}

void TGroupsForm::selectOnly(int groupId)
{
    FKeys.Clear();
    FKeys.AddKey(groupId);
    GroupsGrid->viewport()->update();
    UpdateStatusBar();
    updateActions();
}

void TGroupsForm::refreshGroups()
{
    FDM.Groups.Refresh();
    reopenMembers();
    RefreshView();
}

// Each step checks the state first, since the editor's done() has usually cancelled the row's edit
// already and the transaction may be over. The edit is dropped before the rollback, so that no
// pending row outlives the transaction it began in.
void TGroupsForm::abandonGroupEdit()
{
    // The group's row, the transaction around the editor, and every list
    // that showed what the transaction held.
    if (editing(FDM.Groups))
        FDM.Groups.Cancel();
    if (FDM.DocDB.InTransaction())
        FDM.DocDB.Rollback();
    FDM.Doc.RefreshAll();
}

// A new group is appended and posted before the editor opens, because members are stored against
// its id and the row must exist by then. If the editor is cancelled, the rollback takes away the
// row together with the members added meanwhile. The result is true only when the editor ended
// with OK.
bool TGroupsForm::EditGroupRecord(bool isNew)
{
    TZvDatabase &db = FDM.DocDB;
    TZvTable &groups = FDM.Groups;
    if (!groups.Active())
        groups.Open();
    // Started outside the try block: if the start itself fails, there is nothing of this edit to
    // abandon.
    db.StartTransaction();
    bool ok = false;
    try {
        if (isNew) {
            groups.Append();
            groups.Post();
        }
        reopenMembers();
        if (!editing(groups))
            groups.Edit();
        ok = RunGroupEditor();
    } catch (...) {
        abandonGroupEdit();
        throw;
    }
    if (ok) {
        // The id is taken while the cursor is surely on the edited row; after the commit and
        // refresh it is used to find the row again. Only a new group replaces the marks, whereas
        // editing an existing one keeps them.
        const int id = intOf(groups, kGroupId);
        if (db.InTransaction())
            db.Commit(true);
        if (isNew) {
            FKeys.Clear();
            FKeys.AddKey(id);
        }
        groups.Refresh();
        gotoId(groups, kGroupId, id);
    } else {
        abandonGroupEdit();
    }
    reopenMembers();
    RefreshView();
    return ok;
}

void TGroupsForm::DelGroupExecute()
{
    if (!FDM.CanModifyData() || FKeys.Count() == 0)
        return;
    if (!yes(QStringLiteral("Czy chcesz trwale usunąć zaznaczone grupy?")))
        return;
    // Counted beforehand, as the deletion may change FKeys. With 3 marked and 2 deleted the
    // warning appears and the marks are not touched here; with all 3 gone, the row now current
    // becomes the only marked one.
    const int selected = FKeys.Count();
    int deleted = 0;
    {
        // The block ends the busy cursor's life before a message box can appear.
        zv::ui::BusyCursor busy;
        deleted = FBook.DeleteSelectedGroups();
    }
    if (deleted < selected) {
        zv::ui::userInterface().showMessage(QStringLiteral("Grupy nie można usunąć."),
                                            QStringLiteral("Zarvo Tessarium"), zv::ui::Icon::Warning);
    } else if (FDM.Groups.Active() && !FDM.Groups.IsEmpty()) {
        FKeys.Clear();
        FKeys.AddKey(intOf(FDM.Groups, kGroupId));
        FDM.Groups.Refresh();
    }
    reopenMembers();
    RefreshView();
}

// Merges the marked groups into a new one and opens the editor to name it. If group 4 has members
// 10 and 11 and group 7 has 11 and 12, the new group gets 10, 11 and 12, since 11 is found to be
// there on the second pass. The old groups go in the same transaction, so cancelling the editor
// brings them back.
void TGroupsForm::MergeGroupsExecute()
{
    if (!FDM.CanModifyData() || FKeys.Count() < 2)
        return;
    TZvDatabase &db = FDM.DocDB;
    TZvTable &groups = FDM.Groups;
    // The ids are copied first, so the loop below does not depend on FKeys staying unchanged while
    // rows are appended and deleted.
    QList<int> merging;
    for (int i = 0; i < FKeys.Count(); ++i)
        merging << FKeys.GetKey(i);
    db.StartTransaction();
    bool ok = false;
    try {
        AddressGrid->setUpdatesEnabled(false);
        // The guard turns painting on again when the try block is left, by exception too, and so
        // before abandonGroupEdit refreshes the lists. Until then the member grid stays still,
        // also while the editor is open.
        const auto redraw = qScopeGuard([this] { AddressGrid->setUpdatesEnabled(true); });
        groups.Append();
        groups.Post();
        const int merged = intOf(groups, kGroupId);
        for (int groupId : merging) {
            // A marked group that is no longer in the table is skipped. For the others the cursor
            // has to be on the group's row, because Delete below removes the current one.
            if (!gotoId(groups, kGroupId, groupId))
                continue;
            for (int addressId : GroupMemberIds(db, groupId))
                if (!FBook.IsAddressInGroup(addressId, merged))
                    FBook.AddAddressToGroup(addressId, merged);
            FBook.DeleteGroupMembers(groupId);
            groups.Delete();
        }
        // The deletions have moved the cursor, so the merged group is found again before its
        // members are loaded and its row is edited.
        gotoId(groups, kGroupId, merged);
        reopenMembers();
        groups.Edit();
        ok = RunGroupEditor();
    } catch (...) {
        abandonGroupEdit();
        throw;
    }
    if (ok) {
        if (db.InTransaction())
            db.Commit(true);
        // The marked ids belong to groups that no longer exist. After a cancel the marks stay, as
        // the rollback restores those groups.
        FKeys.Clear();
    } else {
        abandonGroupEdit();
    }
    groups.Refresh();
    reopenMembers();
    RefreshView();
}

void TGroupsForm::MailToGroupExecute()
{
    QStringList recipients;
    if (FDM.Groups.Active() && !FDM.Groups.IsEmpty()) {
        // Members whose default e-mail is an existing contact, in list order.
        for (TNamedNumber member :
             GroupEMailRecipients(FDM.DocDB, intOf(FDM.Groups, kGroupId), SortBySearchName->isChecked())) {
            // Double quotes would end the quoted name too early, so they become single ones: Jan
            // "Jaś" Nowak is written as "Jan 'Jaś' Nowak", followed by the address in angle
            // brackets. A member without a name is given by the bare address.
            member.Name.replace(QLatin1Char('"'), QLatin1Char('\''));
            recipients << (member.Name.isEmpty()
                               ? member.Number
                               : QStringLiteral("\"%1\" <%2>").arg(member.Name, member.Number));
        }
    }
    const QString to = recipients.join(QStringLiteral(", "));
    // Without a mail service object the request goes to the host by service name, with the
    // recipients as the second argument. The message is opened even when the list is empty.
    if (TZvMailService *mail = FHost.MailService())
        mail->NewMessageTo(QString(), to, QString(), QString(), QString());
    else
        FHost.RequestService(zv::service::NewMessageTo, {QString(), to});
}

// Sends a list whose first item is the kind of entry and whose remaining items are address ids,
// for example "appointment", "12", "15". Without a current group only the kind is sent.
void TGroupsForm::CalendarEntryExecute(bool appointment)
{
    // The calendar's editor takes the members as its assignees or invitees.
    QStringList arguments{appointment ? QStringLiteral("appointment") : QStringLiteral("task")};
    if (FDM.Groups.Active() && !FDM.Groups.IsEmpty())
        for (int id : GroupMemberIds(FDM.DocDB, intOf(FDM.Groups, kGroupId)))
            arguments << QString::number(id);
    FHost.RequestService(zv::service::NewCalendarEntryFor, arguments);
}

void TGroupsForm::FindAddressExecute()
{
    if (!hasMember())
        return;
    FHost.GotoRecord(sectAddress, intOf(FDM.GroupAddresses, kAddressId));
}

void TGroupsForm::DelAddressExecute()
{
    // The member is checked first, so the question is not asked when there is no row to remove.
    // This takes the person out of the current group only, by the pair of address and group id.
    if (!hasMember() || !yes(QStringLiteral("Czy chcesz usunąć z grupy wybrany adres?")))
        return;
    FBook.RemoveAddressFromGroup(intOf(FDM.GroupAddresses, kAddressId), intOf(FDM.Groups, kGroupId));
    reopenMembers();
    updateActions();
}

// The order is part of the SQL text, so the query is closed and unprepared before the new text is
// set, then reopened for the current group. Captions are set on the open query's fields ahead of
// SetColumns. The column count must stay at four, in the order of kUsualMember, because the width
// code compares the header with that array.
void TGroupsForm::SortMembers(bool bySearchName)
{
    TZvQuery &members = FDM.GroupAddresses;
    members.Close();
    if (members.Prepared())
        members.UnPrepare();
    members.SetSQL(GroupMembersSql(bySearchName));
    members.Prepare();
    reopenMembers();
    if (members.Active()) {
        members.FieldByName(kDisplayName).DisplayLabel = QStringLiteral("Nazwa wyświetlana");
        members.FieldByName(kSearchName).DisplayLabel = QStringLiteral("Nazwa wyszukiwana");
        members.FieldByName(QStringLiteral("firm")).DisplayLabel = QStringLiteral("Firma");
        members.FieldByName(QStringLiteral("DEFAULT_PHONE")).DisplayLabel = QStringLiteral("Telefon");
        members.FieldByName(QStringLiteral("DEFAULT_EMAIL")).DisplayLabel = QStringLiteral("E-mail");
    }
    if (FDM.Groups.Active())
        FDM.Groups.FieldByName(QStringLiteral("group_name")).DisplayLabel = QStringLiteral("Grupa");
    AddressGrid->SetColumns({bySearchName ? kSearchName : kDisplayName, QStringLiteral("firm"),
                             QStringLiteral("DEFAULT_PHONE"), QStringLiteral("DEFAULT_EMAIL")});
    GroupsGrid->SetColumns({QStringLiteral("group_name")});
    sizeMemberColumns();
    (bySearchName ? SortBySearchName : SortByDisplayName)->setChecked(true);
    RefreshView();
}

namespace {

// A usual text of each member column: the name, the firm, the telephone
// and the e-mail address.
const char *const kUsualMember[] = {"Aleksandra Wiśniewska-Kowalczyk", "Przedsiębiorstwo Handlowe Sp. z o.o.",
                                    "+48 22 628 10 00", "aleksandra.wisniewska@example.pl"};

// The column indexes kUsualMember directly, so it must be from 0 to 3; callers check the header's
// count against the array first.
int usualWidth(const TZarvoDBGrid &grid, int column)
{
    return grid.UsualColumnWidth(column, QString::fromUtf8(kUsualMember[column]));
}

} // namespace

void TGroupsForm::sizeMemberColumns()
{
    // The firm, the telephone and the e-mail address are as wide as their
    // caption and a usual text of theirs, or as the user left them (the
    // stored layout was loaded before the list had these columns); the name,
    // the longest text, takes the rest. Later the widths of the moment stay.
    QHeaderView *header = AddressGrid->horizontalHeader();
    if (header->count() != int(std::size(kUsualMember)))
        return;
    // Starting widths are worked out once, while nothing has been remembered yet. A stored width
    // wins over the usual one. Column 0 is left out of the first loop because fitMemberName sets
    // it below.
    if (FMemberWidths.isEmpty()) {
        const QStringList fields = AddressGrid->ColumnFields();
        for (int i = 1; i < header->count(); ++i)
            AddressGrid->setColumnWidth(
                i, AddressGrid->StoredColumnWidth(fields.at(i)).value_or(usualWidth(*AddressGrid, i)));
        for (int i = 0; i < header->count(); ++i)
            FMemberWidths << header->sectionSize(i);
    }
    fitMemberName();
}

void TGroupsForm::fitMemberName()
{
    // The name takes what the other columns leave, but never less than its
    // caption and a usual name: a narrow window scrolls instead.
    QHeaderView *header = AddressGrid->horizontalHeader();
    // With the last section stretching, the e-mail column would absorb the free room that is meant
    // for the name.
    header->setStretchLastSection(false);
    if (header->count() != int(std::size(kUsualMember)))
        return;
    int others = 0;
    for (int i = 1; i < header->count(); ++i)
        if (!header->isSectionHidden(i))
            others += header->sectionSize(i);
    // In a viewport of 900 with the others at 150, 120 and 200, the name gets 900 - 470 = 430. At
    // 500 only 30 would be left, so the usual width is used and the grid scrolls.
    header->resizeSection(0, std::max(usualWidth(*AddressGrid, 0), header->viewport()->width() - others));
}

void TGroupsForm::keepMemberWidthsAcrossResets()
{
    // Each new group resets the member list, and a reset gives every column
    // the default width: the widths the columns had come back. A reopening
    // passes through a list without columns, which has no widths to keep.
    QAbstractItemModel *model = AddressGrid->model();
    // Widths are taken only from a complete header. When a reopening goes from four columns to
    // none and back, the second reset finds no columns here and the widths saved by the first
    // remain.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QHeaderView *header = AddressGrid->horizontalHeader();
        if (header->count() != int(std::size(kUsualMember)))
            return;
        FMemberWidths.clear();
        for (int i = 0; i < header->count(); ++i)
            FMemberWidths << header->sectionSize(i);
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        QHeaderView *header = AddressGrid->horizontalHeader();
        // On the way to an empty list the counts differ and sizeMemberColumns returns at once;
        // when the four columns are back the counts agree and the saved widths are applied. The
        // very first time nothing has been saved, so the starting widths are worked out. Column 0
        // is fitted last, from what the others leave.
        if (header->count() != FMemberWidths.size()) {
            sizeMemberColumns();
            return;
        }
        for (int i = 1; i < header->count(); ++i)
            header->resizeSection(i, FMemberWidths.at(i));
        fitMemberName();
    });
}

void TGroupsForm::SelectAllExecute()
{
    // The data module fills FKeys with the ids of the groups; the refresh and RefreshView then
    // make the new marks and their count visible.
    FDM.SelectAllKeys(QStringLiteral("Groups"), kGroupId, nullptr, nullptr, QString(), FKeys);
    FDM.Groups.Refresh();
    RefreshView();
}

void TGroupsForm::UnselectAllExecute()
{
    FKeys.Clear();
    FDM.Groups.Refresh();
    RefreshView();
}

bool TGroupsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The null test is needed because GroupsGrid gets this filter while AddressGrid has not been
    // created yet.
    if (AddressGrid && watched == AddressGrid->viewport() && event->type() == QEvent::Resize)
        fitMemberName();
    // Handled on release, when the grid has already dealt with the press, so a mark switched with
    // the space bar is included in the count. Delete without modifiers is consumed even while the
    // action is disabled; the space bar is passed on.
    if (watched == GroupsGrid && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            if (DelGroup->isEnabled())
                DelGroup->trigger();
            return true;
        }
        if (key->key() == Qt::Key_Space) {
            UpdateStatusBar();
            updateActions();
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == GroupsGrid->viewport()) {
            // A double click edits the current group, or starts a new one when the list is empty.
            // It is consumed in either grid, even when no action may run, so the grid's own
            // handling does not follow.
            if (canStartEdit())
                (FDM.Groups.Active() && !FDM.Groups.IsEmpty() ? EditGroup : NewGroup)->trigger();
            return true;
        }
        if (watched == AddressGrid->viewport()) {
            if (AddressAction->isEnabled())
                AddressAction->trigger();
            return true;
        }
    }
    // A click may have changed the marks or the current group, so the count and the actions are
    // brought up to date; the event itself goes on to the grid.
    if (event->type() == QEvent::MouseButtonRelease && watched == GroupsGrid->viewport()) {
        UpdateStatusBar();
        updateActions();
    }
    return TZvSectionForm::eventFilter(watched, event);
}

// Both registrations keep a reference to the host, which therefore has to outlive them. The data
// module is looked up when a view is made or the service is called, not here, so it need not exist
// yet at registration, but it must exist before the first view is created.
void InstallGroupsView(TZvSectionHost &host)
{
    host.RegisterSectionView(sectGroups, [&host](QWidget *parent) -> QWidget * {
        return new TGroupsForm(*DocDM(), host, parent);
    });
    // The address book's editor for a group it made: the group is put into
    // edit state and kept or dropped with the caller's transaction.
    host.RegisterService(zv::service::EditGroup, [&host](const QStringList &arguments) {
        TDocDM *dm = DocDM();
        // A missing or non-numeric argument becomes 0, and a group that is not found ends the
        // request without opening the editor.
        const int groupId = arguments.value(0).toInt();
        if (!dm || !gotoId(dm->Groups, kGroupId, groupId))
            return;
        // Only the row's edit is dropped here, if the editor has not done so already. Member
        // changes written meanwhile are left to the transaction of the caller.
        if (!ExecuteGroupEditor(*dm, host.MainWindow()) && editing(dm->Groups))
            dm->Groups.Cancel();
    });
}
