#pragma once

#include "contacts/address_views.h"
#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/section_view.h"

#include <QList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSplitter;
class TDocAddressBook;
class TDocDM;
class TKeyList;
class TZarvoDBGrid;
class TZvFindEdit;
class TZvSectionHost;

// The Grupy section: the groups on the left, the current group's members on
// the right. Creating, editing and merging groups each run in one
// transaction of the view; deleting groups and removing a member write at
// once. The view is the address book's TGroupsViewCallbacks while it exists.
class TGroupsForm : public TZvSectionForm, public TSectionView, public TGroupsViewCallbacks
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 38;
    TGroupsForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TGroupsForm() override;

    // ---- TSectionView ----
    TZvDataSource *MainDataSource() override;
    void RefreshView() override;
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

    // ---- TGroupsViewCallbacks ----
    bool Creating() const override { return FCreating; }

    // ---- the view's operations ----
    void GotoGroup(int groupId);
    // True when the group editor closed with OK.
    bool EditGroupRecord(bool isNew);
    void DelGroupExecute();
    void MergeGroupsExecute();
    void MailToGroupExecute();
    void CalendarEntryExecute(bool appointment);
    void FindAddressExecute();
    void DelAddressExecute();
    void SortMembers(bool bySearchName);
    void SelectAllExecute();
    void UnselectAllExecute();
    void UpdateStatusBar();

    // The group editor on the current `Groups` row in edit state; true for
    // OK. Tests replace it.
    std::function<bool()> RunGroupEditor;

    // ---- actions (the view's names) ----
    QAction *NewGroup, *DelGroup, *EditGroup, *MailToGroup, *AssignToTask, *InviteToAppointm, *MergeGroups;
    QAction *SelectAll, *UnselectAll, *AddressAction, *FindAddress, *DelAddress, *SortByDisplayName,
        *SortBySearchName;

    // ---- controls ----
    TZvFindEdit *GroupFind = nullptr;
    TZarvoDBGrid *GroupsGrid = nullptr;
    TZarvoDBGrid *AddressGrid = nullptr;
    QMenu *EditMenu = nullptr, *GroupMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void updateActions();
    bool canStartEdit() const;
    bool hasMember() const;
    void reopenMembers();
    void sizeMemberColumns();
    void fitMemberName();
    void keepMemberWidthsAcrossResets();
    void selectOnly(int groupId);
    void refreshGroups();
    void abandonGroupEdit();

    TDocDM &FDM;
    TZvSectionHost &FHost;
    TDocAddressBook &FBook;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QList<int> FMemberWidths; // of the member list's columns, over a reset
    QSplitter *FSplitter = nullptr;
    bool FCreating = true;
    bool FShown = false;
};

// Registers the Grupy view and the "EditGroup" {groupId} service.
void InstallGroupsView(TZvSectionHost &host);
