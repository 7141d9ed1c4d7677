#pragma once

#include "platform/ui/widgets/grid_stores.h"
#include "platform/ui/widgets/zv_controls.h"
#include "services/sections/section_view.h"

#include <QString>

#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class TDocDM;
class TKeyList;
class TZarvoDBGrid;
class TZvDBMemo;
class TZvSectionHost;

// The SMS section: the `sms` rows under a state and delivery filter, the
// current message's text below, and the actions to write, edit, delete and
// send. While it exists it asks the engine every minute to refresh the
// delivery states.
class TSMSForm : public TZvSectionForm, public TSectionView
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 123;
    static constexpr int CheckStatusInterval = 60000;
    struct Filter
    {
        const char *action;
        const char *caption;
        const char *state; // null: no filter
        int status;        // 0: any
    };
    // In tool bar order.
    static const Filter Filters[10];
    static QString FilterText(const Filter &filter);

    TSMSForm(TDocDM &dm, TZvSectionHost &host, QWidget *parent = nullptr);
    ~TSMSForm() override;

    // ---- TSectionView ----
    TZvDataSource *MainDataSource() override;
    void RefreshView() override;
    bool GotoRecord(qint64 id, int kind) override;
    QAction *ToolbarAction(const QString &name) override;
    QList<QMenu *> SectionMenus() override;

    void GotoMessage(qint64 smsId);
    void ApplyFilter(int index);
    void UpdateStatusBar();
    void NewSMSExecute();
    void EditSMSExecute();
    void DelSMSExecute();
    void SelectAllExecute();
    void UnselectAllExecute();
    void CheckStatusTimerTimer();

    QAction *NewSMS, *DelSMS, *EditSMS, *SendQueue, *SelectAll, *UnselectAll;
    QAction *DisplayActions[10] = {};
    TZarvoDBGrid *SMSGrid = nullptr;
    TZvDBMemo *Message = nullptr;
    QToolBar *FilterBar = nullptr;
    QTimer *CheckStatusTimer = nullptr;
    QMenu *EditMenu = nullptr, *SMSMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createControls();
    void setColumnTitles();
    void updateActions();
    bool hasRow() const;

    TDocDM &FDM;
    TZvSectionHost &FHost;
    TKeyList &FKeys;
    std::unique_ptr<zv::ui::KeySet> FKeySet;
    std::unique_ptr<zv::ui::LayoutStore> FLayoutStore;
    QSplitter *FSplitter = nullptr;
    int FAfterScrollKey = 0, FAfterRefreshKey = 0;
    bool FShown = false;
};
