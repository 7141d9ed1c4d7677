#pragma once

#include "datastore/doc_dm_host.h"
#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/settings.h"
#include "foundation/zv_types.h"
#include "platform/ui/widgets/skin_manager.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "shell/command_dispatcher.h"
#include "shell/identity_window.h"
#include "shell/instance_requests.h"
#include "shell/main_timers.h"
#include "shell/options/options_host.h"
#include "shell/section_frame.h"
#include "shell/tool_actions_host.h"
#include "shell/tray_agent.h"

#include <QMainWindow>
#include <QMutex>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QMenu;
class QSessionManager;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TDocDM;
class TFormList;
class TLoginIdentityDlg;
class TSectionList;
class TZvDataSource;
class TZvInfoDialog;
class TZvSectionBar;
class TCommandDispatcher;
class TInstanceRequests;
class TZvInstanceRequestHandler;
class TZvSendReceiveRuns;
class TZvSectionSwitcher;
class TZvIdentityController;
class TMainTimers;
class TTrayAgent;

namespace zv::ui {
class BooleanStore;
}

// The program's main window: owner of the settings, the identity list, the
// section list and the open editor windows; one section view in front at a
// time; the data module's host.
class TZvMainForm : public QMainWindow, public TDocDMHost, private TSectionFrame, private TIdentityWindow
{
    Q_OBJECT
public:
    explicit TZvMainForm(QWidget *parent = nullptr);
    ~TZvMainForm() override;

    static constexpr int SectionCount = int(sectSMS) + 1;

    // ---- what the window owns ----
    TZvSettings &Settings() { return FSettings; }
    const TZvSettings &Settings() const { return FSettings; }
    TZvIdentityList &IdentityList() { return FIdentities; }
    TZvAppStorage &AppStorage() { return FAppStorage; }
    // The editor and viewer windows open at the moment.
    TFormList &OpenForms() const { return *FOpenForms; }
    // True until start-up has finished; requests of other processes wait
    // meanwhile.
    bool Starting() const { return FStarting; }
    void MarkStarting() { FStarting = true; }
    // Set once the user chose to end the program.
    bool ExitRequested() const { return FExitRequested; }
    // The command line start-up hands over; its first switch runs once the
    // window is shown.
    void SetCommandLine(const QStringList &params, const QString &raw);
    // What the window reads from the settings, read again (the section menu
    // and bar, the agent's tasks, the tray icon, the views).
    void SettingsChanged();

    // The skin's pictures of one kind.
    const TZvImageList &Images(TZvSkinMgr::ListId list) const { return ImageLists[size_t(list)]; }
    // The window's own notices with a "don't show again" box, by name
    // ("ClosePromptDlg", "ClipboardMonitorDlg", "ConfigureHotKeysDlg").
    TZvInfoDialog *InfoDialog(const QString &name) const;
    // Whether a toolbar button is shown (its place on the bar).
    bool ToolButtonShown(QToolButton *button) const;

    // ---- creation and teardown ----
    void CloseAppExecute();
    void HelpExecute();
    // Session end: log out without questions; false refuses the end.
    bool QueryEndSession();
    // The whole end of the session: the open windows save their work, then
    // the identity is logged out and the program closes; false refuses it.
    bool EndSession();
    void CommitDataRequest(QSessionManager &manager);
    // A termination signal: the session's end, then the program ends even
    // where something could not be saved.
    void EndSessionBySignal();

    // ---- the data module ----
    TDocDM *Doc() const;
    // True when an identity's data are open.
    bool DataOpen() const;

    // ---- identities ----
    // Logging in and out, the identities menu and the settings wizard's host.
    TZvIdentityController &Identities() const { return *FIdentityController; }
    void ApplySkin(const QString &Name, bool Force);
    // Pictures of the actions, tool bar and section bar from the image lists.
    void ApplySkinImages();
    // The action's picture from the skin, by its "toolImage" or "menuImage".
    void ApplyActionImage(QAction *Action) const override;
    void ShowAtStartup(bool Load);
    QString GetSettingsFileName() const;
    // True while LoadIdentitySettings runs (the identity is being opened).
    bool LoadingIdentitySettings() const override { return FLoadingSettings; }

    // The dialogs the window opens through hooks, installed by start-up.
    struct TDialogHooks
    {
        // The settings wizard (a new identity, or the open one's settings).
        // True for OK, with the identity prepared and named in the data
        // module.
        std::function<bool(bool NewIdentity)> SettingsWizard;
        // Moves an identity's folder elsewhere (the wizard's folder choice);
        // updates Folder and answers true when moved.
        std::function<bool(const QString &Name, QString &Folder)> MoveIdentityFolder;
        // The restore file dialog, opening in a folder; returns the chosen
        // file or an empty text.
        std::function<QString(const QString &folder)> ChooseBackupFile;
    };
    void SetDialogHooks(TDialogHooks hooks) { FDialogHooks = std::move(hooks); }
    const TDialogHooks &DialogHooks() const { return FDialogHooks; }

    // ---- sections ----
    // The section list (order, captions, which are shown).
    TSectionList &SectionList() const { return *FSectionList; }
    // The sections: the one in front, their views, the switch between them.
    TZvSectionSwitcher &Sections() const { return *FSwitcher; }
    // Any value but a section number returns false and changes nothing.
    bool ShowSection(int Section) override;
    void CloseAllSections() override;

    // ---- menus and toolbar ----
    void BuildSendReceiveMenu() override;
    void BuildIdentitiesMenu() override;
    void BuildEncodingMenu(QMenu *Menu, QAction *Action, const std::function<void(QAction *)> &OnClick);
    // The enabling rule of the actions that need the identity's data.
    void UpdateActionStates();
    void ToolBarCaptionsExecute();
    // Executes a toggle of the View menu: flips it, stores and applies it.
    void ShowStatusBarExecute();
    void ShowToolBarExecute();
    void SectionDescrExecute();

    // ---- what the data module asks of the window ----
    void SetCaption(const QString &caption) override;
    void LoadIdentitySettings() override;
    void SaveIdentitySettings() override;
    bool CanLeaveSection() override;
    bool MailTransferBusy() override;
    bool ConfirmCloseDispatcher() override;
    void FreeWorkerModules() override;
    void SetStatusText(int panel, const QString &text) override;
    // A picture of the menu images beside a status panel's text (the
    // connection state of panel 1).
    void SetStatusPicture(int panel, int imageIndex);
    void Repaint() override;
    void ResetNewMailCount() override;
    void SetBusy(bool busy) override;
    bool MainWindowVisible() override { return isVisible(); }
    void SetMainWindowVisible(bool visible) override;

    void StartIPWatch() override;
    void StopIPWatch() override;
    void StartAgentTasks(bool startUp) override;
    void StopAgentTasks() override;
    void UpdateTrayIcon() override;

    // ---- send/receive runs ----
    // The actions and menus that start runs, and the mail section's
    // services once it is installed.
    TZvSendReceiveRuns &SendReceiveRuns() const { return *FRuns; }

    // ---- global hot keys and auto-type (main_form_hot_keys.cpp) ----
    enum THotKey { AutoTypeGlobalHK, AutoTypeSelectedHK, AutoTypeUserHK, AutoTypePasswordHK, OpenSafeHK };
    static constexpr int HotKeyCount = 5;
    // Registers with the desktop each hot key whose setting is on.
    void ActivateHotKeys();
    void DeactivateHotKeys();
    bool HotKeyActive(THotKey Key) const { return FHotKeyActive[size_t(Key)]; }
    void HotKeyPressed(int Key);
    void AutoType(bool TypeUser, bool TypePassword, bool UseSelected);
    bool OpenSafeForAutoType();
    void AutoTypeGlobalHKHotKeyRegisterFailed(const QStringList &Combinations);

    // ---- services ----
    // The window as its services see it (commands, timers, the tray agent).
    TCommandHost &CommandHost() const;
    TMainTimersHost &TimersHost() const;
    TTrayAgentHost &AgentHost() const;
    TToolActionsHost &ToolHost() const;
    TOptionsHost &OptionsHost() const;
    // What the sections' install entries register with and call on.
    TZvSectionHost &SectionHost() const;
    // Runs each section's install entry with this window as the host.
    void InstallSections(const QList<TSectionInstaller> &installers);
    TMainTimers *Timers() const { return FTimers; }
    TTrayAgent *TrayAgent() const { return FTrayAgent; }
    // The single-instance server and the requests of other processes.
    TZvInstanceRequestHandler &RequestHandler() const { return *FRequestHandler; }
    // The program is ending for good.
    bool Terminating() const { return FClosingForGood; }
    // Runs the service a section registered under `name` and announces it
    // (serviceRequested); one nobody registered is only logged.
    void RequestService(const QString &name, const QStringList &arguments = {});
    void RegisterService(const QString &name, TZvSectionHost::TServiceHandler handler);
    // The category dictionaries on one of them; the open views show the
    // changes afterwards.
    void EditCategories(int dictionary);
    // The options dialog on one of its pages.
    void ShowOptions(int page) override;
    // End of start-up: requests of other processes kept meanwhile run, and
    // the timers start.
    void StartupFinished();

    // ---- messages of other processes ----
    // Tray "open", alarms and the "Restore" request: logs in and opens the
    // data when needed, then brings the window to the front. Nothing while
    // busy.
    void RestoreMainWindow();
    // Runs one command-line switch with its argument.
    void RunCommand(const QString &switchName, const QString &argument, const QString &rawCommandLine);
    // Result of a "MAPISendMail" request (simple-MAPI codes).
    int HandleMAPISendMail(const QByteArray &data);
    // The system reported changed regional settings: the program's own
    // formats are put back.
    void ApplicationEventsSettingChange();
    // The program became active: the splash and a password prompt on screen
    // come to the front.
    void ApplicationEventsActivate();
    // The long part of a hint ("short|long") goes to the first status panel;
    // an empty hint gives the panel its message back.
    void ApplicationEventsHint(const QString &Hint);
    // Key combinations the whole program swallows (Ctrl+Shift+Tab).
    static bool ApplicationEventsShortCut(const QKeyEvent &Key);

    // ---- focus and foreground ----
    // Brings the program to the front from the background; true when it
    // came and the identity's data are open.
    bool ForceForeground() override;
    // The window that should get the focus back after a reload: a visible
    // update wizard or alarm window first, else the active editor or viewer
    // window of the open-form list; none otherwise.
    QWidget *FindFocusedWindow() const;
    // Gives the focus back to a window FindFocusedWindow named, while the
    // program is active and the window still exists (an editor closed since
    // is left alone).
    void RestoreFocus(QWidget *Window);
    // True when a secret may go to the clipboard or be typed: no clipboard
    // monitor runs, the check is off, or the user said to go on.
    bool CheckClipboardMonitor();
    // The clipboard monitor of the desktop (its program's path, empty when
    // unknown), or nothing; replaced in tests.
    void SetClipboardMonitorFinder(std::function<std::optional<QString>()> finder)
    {
        FindClipboardMonitor = std::move(finder);
    }
    // Object names of the windows FindFocusedWindow looks for first, in order.
    static const QStringList &FocusKeepingWindowNames();

signals:
    // Every request another process sent, after it was handled.
    void instanceRequestHandled(const QString &name, const QString &text, int result);
    void commandRequested(const QString &switchName, const QString &argument);
    void serviceRequested(const QString &name, const QStringList &arguments);
    // A section came to the front.
    void sectionShown(int section);
    // A send/receive run for one account (mode, headers only, all messages,
    // interactive, account id).
    void mailTransferRequested(int mode, bool headersOnly, bool allMessages, bool interactive, int accountId);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void LoadIdentityList();
    void InstallSkinImageSource();
    bool FormCloseQuery();
    void RestoreWindowPlacement();
    void StoreWindowPlacement();
    void SyncToggle(QAction *action, bool setting);
    void CreateServices();
    // The window's own actions into its menus (once).
    void InstallActions();

    // ---- the frame the section switcher works on ----
    QMainWindow *FrameWindow() override { return this; }
    QStackedWidget *FrameStack() override { return SectionFrame; }
    TZvSectionBar *FrameSectionBar() override { return OutlookBar; }
    QMenu *FrameSectionMenu() override { return miSection; }
    QToolBar *FrameToolBar() override { return ToolBar; }
    QAction *FrameToolSlot(QToolButton *button) override { return FToolSlots.at(button); }
    TSectionToolButtons FrameToolButtons() override;
    QAction *FrameSectionAction(int section) override { return ShowSectionActions.at(size_t(section)); }
    std::array<QAction *, 4> FrameNavigation() override
    {
        return {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast};
    }
    const TZvImageList &FrameImages(TZvSkinMgr::ListId list) const override
    {
        return ImageLists[size_t(list)];
    }
    QTimer *FrameClock() override;
    TZvInfoDialog *FrameSafeHotKeysQuestion() override { return ConfigureHotKeysDlg.get(); }
    TFormList &FrameOpenForms() override { return *FOpenForms; }
    const TSectionList &FrameSections() const override { return *FSectionList; }

    // ---- what the identity controller asks of the window ----
    QWidget *IdentityOwner() override { return this; }
    TIdentityMenus IdentityMenus() override
    {
        return {miIdentities, miAgentIdentities, NewIdentity, DeleteIdentity, DefaultIdentity};
    }
    bool IdentityWindowBusy() const override { return FBusy; }
    void EmptySectionChoice() override;
    void CloseForExit() override;
    bool RunSettingsWizardHook(bool newIdentity) override;
    bool MoveIdentityFolderHook(const QString &name, QString &folder) override;
    QString ChooseBackupFileHook(const QString &folder) override;

    // ---- program-wide state ----
    bool FExitRequested = false;
    bool FFirstShow = true;
    quint16 FStrikesLeft = 0;
    bool FLargeFileQuestionShown = false;
    bool FRepairQuestionShown = false;
    bool FMailLayoutPending = false;
    bool FShowUnreadPending = false;
    TZvSettings FSettings;
    bool FBusy = false;
    QString FStartDir;
    QString FDiskCache; // the internal viewer's cache folder
    TFormList *FOpenForms = nullptr;
    TZvIdentityList FIdentities;
    bool FShowingUnread = false;
    // Set while start-up runs; copy-data requests are ignored meanwhile.
    bool FStarting = true;
    // Cleared while a copy-data request waits for the foreground hand-shake.
    bool FHandshakeDone = true;
    TSectionList *FSectionList = nullptr;
    QString FSkinFolder;

    // ---- components ----
    TZvAppStorage FAppStorage;
    TZvSkinMgr *SkinMgr = nullptr;
    std::array<TZvImageList, TZvSkinMgr::ListCount> ImageLists;
    QToolBar *ToolBar = nullptr;
    TZvSectionBar *OutlookBar = nullptr;
    QStackedWidget *SectionFrame = nullptr;
    std::array<QLabel *, 7> StatusPanels{};
    QLabel *ConnectionPicture = nullptr;
    std::unique_ptr<TZvInfoDialog> ClosePromptDlg;
    std::unique_ptr<TZvInfoDialog> ClipboardMonitorDlg;
    std::unique_ptr<TZvInfoDialog> ConfigureHotKeysDlg;

    // Menus built from data.
    QMenu *miIdentities = nullptr;
    QMenu *miAgentIdentities = nullptr;
    QMenu *miSendRecv = nullptr;
    QMenu *pmMailDispatcher = nullptr;
    QMenu *miSection = nullptr;
    QToolButton *SendRecvBtn = nullptr;

    // Actions of this window; each one's object name is its member's name.
    QAction *CloseApp = nullptr, *Help = nullptr, *About = nullptr;
    QAction *ToolBarCaptions = nullptr, *SectionDescr = nullptr, *ShowToolBar = nullptr,
            *ShowStatusBar = nullptr;
    QAction *NewIdentity = nullptr, *DeleteIdentity = nullptr, *DefaultIdentity = nullptr;
    QAction *SendRecvAllMsg = nullptr, *SendAllMsg = nullptr, *RecvAllMsg = nullptr, *CheckAccount = nullptr;
    QAction *DataSetFirst = nullptr, *DataSetPrior = nullptr, *DataSetNext = nullptr, *DataSetLast = nullptr;
    QAction *Dial = nullptr, *SMS = nullptr, *Mail = nullptr;
    std::array<QAction *, SectionCount> ShowSectionActions{};
    QActionGroup *SectionActionGroup = nullptr;
    // Toolbar buttons that change with the section.
    QToolButton *SpamSwitchBtn = nullptr, *DayViewBtn = nullptr, *WorkWeekBtn = nullptr,
                *WeekViewBtn = nullptr, *MonthViewBtn = nullptr, *SMSQueueBtn = nullptr;
    QToolButton *DialDefaultBtn = nullptr, *SMSDefaultBtn = nullptr, *MailDefaultBtn = nullptr;
    // The section's own commands (new, reply, ..., delete), hidden where the
    // view has none.
    std::array<QToolButton *, 6> SectionBtns{};

    TDialogHooks FDialogHooks;
    std::function<std::optional<QString>()> FindClipboardMonitor;
    // The safe's side, registered by its section.
    TZvSectionHost::TAutoTypeHandler SafeAutoType;
    // The command line start-up hands over.
    QStringList FCommandLineParams;
    QString FRawCommandLine;

    class THosts;
    class TSectionHostImpl;
    std::unique_ptr<THosts> FHosts;
    std::unique_ptr<TCommandDispatcher> FCommands;
    TZvInstanceRequestHandler *FRequestHandler = nullptr;
    TMainTimers *FTimers = nullptr;
    TTrayAgent *FTrayAgent = nullptr;
    std::unique_ptr<zv::ui::BooleanStore> FQuestionStore;
    bool FClosingForGood = false;
    bool FLoadingSettings = false;
    // Each tool-bar button's place on the bar.
    std::map<QToolButton *, QAction *> FToolSlots;
    TZvSectionSwitcher *FSwitcher = nullptr;
    TZvIdentityController *FIdentityController = nullptr;
    std::unique_ptr<TSectionHostImpl> FSectionHost;
    std::map<QString, TZvSectionHost::TServiceHandler> FServices;
    TZvOptionsExtensions FOptionsExtensions;
    std::unique_ptr<TZvSendReceiveRuns> FRuns;
    std::array<bool, HotKeyCount> FHotKeyActive{};
    // The first status panel's message, shown again when a hint ends.
    QString FStatusMessage;
    bool FHintShown = false;
};

// The window as its services see it: the command dispatcher, other
// processes' requests, the timers and the tray agent. One adapter, so that
// the window's own members keep the names and result types other code knows.
class TZvMainForm::THosts : public TCommandHost,
                            public TInstanceRequestHost,
                            public TMainTimersHost,
                            public TTrayAgentHost,
                            public TToolActionsHost,
                            public TOptionsHost
{
public:
    explicit THosts(TZvMainForm &form) : F(form) {}

    // Shared by several services.
    bool IdentityOpen() const override;
    bool DataOpen() const override;
    bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) override;
    TZarvoSection CurrentSection() const override;
    void ShowSectionByRequest(TZarvoSection section) override;
    void RestoreMainWindow() override;
    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                           int accountId) override;
    void StartAlarms() override;

    // Commands.
    bool Busy() const override;
    void OpenDialer(const QString &name, const QString &number) override;
    void NewSMS(const QString &name, const QString &number, const QString &text) override;
    void NewMessageTo(const QString &name, const QString &text, const QString &subject, const QString &body,
                      const QStringList &attachments) override;
    void NewMessageFromLink(const QString &text) override;
    void NewMessageWithFiles(const QStringList &files) override;
    bool DocumentModuleReady() const override;
    bool Terminating() const override;
    void ViewMessageFile(const QString &fileName) override;
    void OpenAttachmentFile(const QString &fileName) override;

    // Other processes' requests.
    void RepairAndOpenIdentity() override;
    void CloseAppByRequest() override;
    void NewMessageFromMAPI(const QByteArray &data) override;

    // Timers.
    const TZvSettings &TimerSettings() const override;
    void SetStatusPanel(int panel, const QString &text, int imageIndex) override;
    bool AutoBackupFileExists() const override;
    QDate LastBackupDate() const override;
    bool CloseIdentityForBackup() override;
    void RunAutoBackup() override;
    void ReopenIdentityAfterBackup() override;
    void PlayClockSound(const QString &fileName) override;
    void StopClockSound() override;
    void RefreshSummary() override;
    void SyncCalendarDay(const QDate &today) override;
    void ShowUnreadMail() override;
    void StopTrayAnimation() override;
    void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) override;
    void StartUpdateCheck() override;

    // Tray agent.
    bool MailTransferBusy() override;
    int NewMailCount() const override;
    QString SkinFolder() const override;
    void FillIdentitiesMenu(QMenu *menu) override;
    QAction *MainAction(const QString &name) override;
    void ActivateHotKeys() override;
    void DeactivateHotKeys() override;
    const TZvSettings &AgentSettings() const override;
    bool Online() const override;
    void ShowOptions(int page) override;
    bool CloseIdentityByAgent() override;
    void CloseMainWindow() override;

    // Tool and identity actions.
    QWidget *Window() override;
    TDocDM *Doc() const override;
    TZvSettings &Settings() override;
    TZvAppStorage &AppStorage() override;
    TZvIdentityList &IdentityList() override;
    void BuildIdentitiesMenu() override;
    bool RunSettingsWizard(bool forNewIdentity) override;
    QString ChooseBackupFile(const QString &folder) override;
    void ApplySkin(const QString &name, bool force) override;
    bool SectionOpen(TZarvoSection section) const override;
    QWidget *SectionView(TZarvoSection section) const override;
    bool CanLeaveSection(bool closeEditors) override;
    void FindInSections(int criterion, const QString &text) override;
    void EditCategories(int dictionary) override;
    void RequestService(const QString &name, const QStringList &arguments = {}) override;
    void RegisterService(const QString &name, TZvSectionHost::TServiceHandler handler) override;
    TZvMailService *MailService() const override;
    void UpdateTrayIcon() override;

    // The settings dialog.
    TSectionList &SectionList() override;
    const TZvOptionsExtensions &OptionsExtensions() const override;
    TZvIdentityController &Identities() override;
    void SaveIdentitySettings() override;
    void ApplySettings() override;

private:
    TZvMainForm &F;
    QString FBackupName, FBackupFolder; // the identity a daily backup logged out
};

// The window as the sections' install entries see it.
class TZvMainForm::TSectionHostImpl : public TZvSectionHost
{
public:
    explicit TSectionHostImpl(TZvMainForm &form) : F(form) {}

    void RegisterSectionView(TZarvoSection section, TSectionViewFactory factory) override;
    void RegisterMailService(std::unique_ptr<TZvMailService> service) override;
    TZvMailService *MailService() override;
    void RegisterAlarmCheck(std::function<void()> check) override;
    void RegisterSmsSender(std::function<bool(int mode, qint64 smsId)> sender) override;
    void RegisterTimeSync(TTimeSyncStarter starter) override;
    void RegisterService(const QString &name, TServiceHandler handler) override;
    void RegisterOptionsPages(TZvOptionsPagesEntry entry) override;
    void RegisterOptionsDialog(const QString &name, std::function<void(QWidget *owner)> dialog) override;

    QWidget *MainWindow() override;
    QAction *MainAction(const QString &name) override;
    QWidget *SectionView(TZarvoSection section) const override;
    TZarvoSection CurrentSection() const override;
    void SetStatusText(int panel, const QString &text) override;
    void BuildSendReceiveMenu() override;
    void UpdateSectionToolbar() override;
    void RegisterWindow(QWidget *window) override;
    void UnregisterWindow(QWidget *window) override;
    TZvTrayNotices *Tray() override;

    const TZvSettings &Settings() const override;
    TZvAppStorage &AppStorage() override;
    bool DataOpen() const override;
    bool Online() const override;

    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                           int accountId) override;
    void StopMailTimer() override;
    void StartMailTimer() override;
    void StartNotifyTimer() override;
    void ShowOptions(int page) override;
    bool GotoRecord(TZarvoSection section, qint64 id, int kind = rkMain) override;
    bool ShowSection(TZarvoSection section) override;
    TZvSettings *WritableSettings() override;
    bool StartSMSThread(int mode, qint64 smsId) override;
    void FindInSections(int criterion, const QString &text) override;
    void RunRepairCycle() override;
    void RequestService(const QString &name, const QStringList &arguments = {}) override;
    void EditCategories(int dictionary) override;
    bool CheckClipboardMonitor() override;
    QWidget *FindFocusedWindow() override;
    void RestoreFocus(QWidget *window) override;
    void ForceForeground() override;
    void RegisterAutoType(TAutoTypeHandler handler) override;

    // The alarm timer's tick: the calendar's registered check.
    void CheckAlarms();

private:
    TZvMainForm &F;
    std::function<void()> FAlarmCheck;
    std::function<bool(int, qint64)> FSmsSender;
};
