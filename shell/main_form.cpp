// Creation and teardown of the main window, its frame (menus, tool bar,
// section bar, status bar) and the services the data module asks of it.
#include "shell/main_form.h"

#include "datastore/doc_dm.h"
#include "foundation/file_utils.h"
#include "foundation/program_ini.h"
#include "foundation/program_launch.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/os/session_end.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/boolean_store.h"
#include "platform/ui/widgets/desktop_windows.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/info_dialogs.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/progress_dialogs.h"
#include "platform/ui/widgets/skin_images.h"
#include "services/sections/service_names.h"
#include "shell/about_box.h"
#include "shell/help_window.h"
#include "shell/identity_controller.h"
#include "shell/instance_request_handler.h"
#include "shell/logging.h"
#include "shell/process_formats.h"
#include "shell/section_bar.h"
#include "shell/section_list.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>

using namespace zv::shell;

namespace {

// Widths of status panels 1 to 6; panel 0 takes the rest.
constexpr std::array<int, 7> kPanelWidths = {0, 90, 90, 120, 84, 54, 0};

} // namespace

// All set-up is in FormCreate, which runs inside this constructor, so the window is complete but
// not yet shown when the constructor returns.
TZvMainForm::TZvMainForm(QWidget *parent) : QMainWindow(parent) { FormCreate(); }

// The order of the steps carries the set-up: settings storage and section list exist before the
// identity controller that takes references to them, actions before the menus and tool bar that
// insert them, and the frame's widgets before CreateServices. The identity list is loaded last,
// when the window can already answer calls.
void TZvMainForm::FormCreate()
{
    setObjectName(QStringLiteral("TZvMainForm"));
    setWindowTitle(zv::ui::applicationTitle());
    setMinimumSize(640, 480);
    // The starting size may be larger than the screen; resizeEvent then cuts it down to the
    // available area.
    setGeometry(0, 0, 1366, 768);
    zv::ui::SetProgramFolderForImages(GetProgramFolder());
    // Help belongs to the window it was asked from (a dialog's help stays in
    // front of the dialog).
    zv::ui::SetHelpHandler([this](int topic) {
        QWidget *owner = zv::ui::ActiveOwner(this);
        ShowHelp(topic, owner ? owner : this);
    });
    zv::ui::InstallHelpKey();
    FRuns = std::make_unique<TZvSendReceiveRuns>(FSettings);
    // CreateToolBar ends with a call to the switcher, and the section and navigation actions run
    // through it, so it is made before them.
    FSwitcher = new TZvSectionSwitcher(*this, FSettings, this);
    connect(FSwitcher, &TZvSectionSwitcher::sectionShown, this, &TZvMainForm::sectionShown);

    FSettings.SetDefaults();
    // The settings keep a plain pointer to a member of this window. The destructor takes it away
    // again before either member is destroyed.
    FSettings.Storage = &FAppStorage;
    FSettings.StoragePath = QStringLiteral("Settings\\");
    FStartDir = QDir::currentPath();
    FDiskCache = UserDataFolder() + QStringLiteral("Cache/");
    FOpenForms = new TFormList(this);
    FSectionList = new TSectionList(this);
    FSectionList->SetAppStorage(&FAppStorage);
    FSectionList->SetAppStoragePath(QStringLiteral("Sections\\"));
    CreateDefaultSections(*FSectionList, this);
    // The controller works on this window's own identity list, settings, storage and section list
    // by reference, so it must not outlive them in use.
    FIdentityController =
        new TZvIdentityController(*this, FIdentities, FSettings, FAppStorage, *FSectionList, this);
    connect(FIdentityController, &TZvIdentityController::identityOpened, this,
            &TZvMainForm::UpdateActionStates);
    // The tray agent is made later, in CreateServices, and deleted by hand in the destructor,
    // hence the test. The action states are refreshed with or without an agent.
    connect(FIdentityController, &TZvIdentityController::identitiesMenuBuilt, this, [this] {
        if (FTrayAgent)
            FTrayAgent->RebuildIdentitiesMenu();
        UpdateActionStates();
    });

    // The store is made before the three dialogs because they receive its raw pointer. It keeps
    // their answers in FAppStorage and must stay alive as long as they do.
    FQuestionStore = std::make_unique<zv::ui::BooleanStoreOf<TZvAppStorage>>(FAppStorage);
    ClosePromptDlg = CreateInfoDialog(QStringLiteral("ClosePromptDlg"), FQuestionStore.get(), this);
    ClipboardMonitorDlg = CreateInfoDialog(QStringLiteral("ClipboardMonitorDlg"), FQuestionStore.get(), this);
    ConfigureHotKeysDlg = CreateInfoDialog(QStringLiteral("ConfigureHotKeysDlg"), FQuestionStore.get(), this);
    FindClipboardMonitor = [] { return zv::ui::FindClipboardMonitor(); };

    SkinMgr = new TZvSkinMgr(this);
    // List id i is tied to slot i of ImageLists, so a skin loaded by the manager lands directly in
    // the window's own lists. InstallSkinImageSource looks pictures up by the same pairing.
    for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
        SkinMgr->List(TZvSkinMgr::ListId(i)) = &ImageLists[size_t(i)];
    InstallSkinImageSource();

    // Actions come first, since the menus and the tool bar take the pointers made here. The menus
    // come before the tool bar because the send/receive button uses pmMailDispatcher, which
    // CreateMenus makes.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    // Only possible now: the four actions come from CreateActions and the two menus from
    // CreateMenus.
    FRuns->ConnectActions(
        {SendRecvAllMsg, SendAllMsg, RecvAllMsg, CheckAccount, miSendRecv, pmMailDispatcher});

    auto *centre = new QWidget(this);
    auto *layout = new QHBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    OutlookBar = new TZvSectionBar(centre);
    SectionFrame = new QStackedWidget(centre);
    SectionFrame->setObjectName(QStringLiteral("SectionFrame"));
    auto *empty = new QWidget(SectionFrame);
    empty->setObjectName(QStringLiteral("EmptyFrame"));
    // QStackedWidget makes the first page added the current one, so the empty frame is what shows
    // until a section's view takes its place.
    SectionFrame->addWidget(empty);
    layout->addWidget(OutlookBar);
    // The stretch of 1 gives the spare width to the section's view; the section bar keeps the
    // width it asks for.
    layout->addWidget(SectionFrame, 1);
    setCentralWidget(centre);
    CreateServices();
    // The search's busy window, shared by every search; shown by it.
    new TSearchProgressDlg(this);
    TProgressDlg::ProgressOwnerWindow() = this;
    // The window's own actions come into the menus before the sections'.
    InstallActions();
    FSwitcher->BuildSectionMenu();
    // Built after CreateServices, so that the handler of identitiesMenuBuilt finds the tray agent
    // and can bring its copy of the menu up to date as well.
    BuildIdentitiesMenu();
    BuildSendReceiveMenu();

    // A filter on the application object sees the events of the other windows and dialogs too,
    // which is how eventFilter gets keys pressed outside this window. The destructor removes it.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The handler has to run during the signal, while the session manager still waits for the
        // answer; a delayed call would come too late to cancel.
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &manager) { CommitDataRequest(manager); });
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                ApplicationEventsActivate();
        });
    }

    // No identity is open at this point, so this greys out the sections and the mail, dial and SMS
    // actions from the start.
    UpdateActionStates();
    // AutoLogin below is read from FIdentities, so the list has to be loaded first. With automatic
    // login set, no skin is applied here.
    LoadIdentityList();
    if (!FIdentities.AutoLogin)
        ApplySkin(QStringLiteral("Crayon"), false);
}

// Teardown cuts what points at this window before its members go: the run's workers, the data
// module's host, the global callbacks and the event filter. The host is cleared only while it is
// still this window, so a host set by someone else stays.
TZvMainForm::~TZvMainForm()
{
    // The run's workers report to this window: they end before it goes.
    FRuns->ReleaseMailService();
    // FormDestroy: the data module loses its host before the window goes.
    if (TDocDM *dm = Doc(); dm && dm->Host == this)
        dm->Host = nullptr;
    // The image source and the help handler are global functions that capture this window; left in
    // place, a later request would call into a destroyed object.
    zv::ui::setSkinImageSource(nullptr);
    zv::ui::SetHelpHandler(nullptr);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // The views are deleted here, while the services and settings of the window still exist, and
    // not with the other child objects after the members are gone.
    FSwitcher->DeleteViews();
    // The agent was built on a reference to *FHosts. As a child object it would be deleted only by
    // the base class, after the member FHosts is gone, so it is deleted by hand.
    delete FTrayAgent;
    FTrayAgent = nullptr;
    // With the pointer cleared, the order in which the settings and the storage are destroyed no
    // longer matters.
    FSettings.Storage = nullptr;
}

// Answers picture requests by list name and index. The lists are read at each request, so after a
// change of skin the next request gets the new picture.
void TZvMainForm::InstallSkinImageSource()
{
    zv::ui::setSkinImageSource([this](const QString &list, int index) {
        for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
            if (TZvSkinMgr::SectionName(TZvSkinMgr::ListId(i)) == list)
                return QPixmap::fromImage(ImageLists[size_t(i)].Image(index));
        // A list name that no skin list carries gives a null pixmap, not an error.
        return QPixmap();
    });
}

// An existing list file always wins. Without one, a portable installation starts with an empty
// list and leaves the registry alone, while an installed program imports its identities from the
// registry, drops those without a folder and writes the file, so that the next start reads the
// file.
void TZvMainForm::LoadIdentityList()
{
    FIdentities.Portable = IsPortableInstallation();
    // The file name depends on the portable flag, so the flag is settled first.
    FIdentities.FileName = IdentityListFileName(FIdentities.Portable);
    if (QFileInfo::exists(FIdentities.FileName)) {
        FIdentities.LoadFromFile(FIdentities.FileName);
        return;
    }
    if (FIdentities.Portable)
        return;
    FIdentities.RegistryKey = QStringLiteral("Software\\Zarvo Software\\Zarvo Tessarium 2\\Identities\\");
    FIdentities.ImportFromRegistry();
    // Runs from the end because a deletion moves the later entries down. With three entries and
    // the folder of entry 1 missing, entry 2 is checked, 1 is deleted, and 0 comes next with its
    // index unchanged; counting upwards would skip the entry that moved into place 1.
    for (int i = FIdentities.Count() - 1; i >= 0; --i)
        if (!QFileInfo(FIdentities.GetItem(i)->Folder).isDir())
            FIdentities.Delete(i);
    // A failed write is only logged. The imported list stays usable in memory, and as the file is
    // still absent, the next start imports again.
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
}

// ---- frame ----

void TZvMainForm::CreateActions()
{
    // The window owns each action made here, and the object name is what a search by name goes by,
    // so renaming one breaks such callers without a compile error. A picture index of -1 means the
    // action gets no menuImage property at all.
    const auto make = [this](const char *name, const QString &caption, int menuImage = -1) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (menuImage >= 0)
            a->setProperty("menuImage", menuImage);
        return a;
    };
    CloseApp = make("CloseApp", QStringLiteral("&Zakończ"), 61);
    connect(CloseApp, &QAction::triggered, this, [this] { CloseAppExecute(); });
    // F1 opens the help of the window or section it is pressed in.
    Help = make("Help", QStringLiteral("&Spis treści"), 60);
    connect(Help, &QAction::triggered, this, [this] { HelpExecute(); });
    About = make("About", QStringLiteral("&Informacja..."), 64);
    connect(About, &QAction::triggered, this, [this] {
        TAboutBox box(zv::ui::VisibleOwner(this));
        box.exec();
    });

    ToolBarCaptions = make("ToolBarCaptions", QStringLiteral("Etykiety na paskach narzędzi"));
    SectionDescr = make("SectionDescr", QStringLiteral("Opisy sekcji"));
    ShowToolBar = make("ShowToolBar", QStringLiteral("Pasek narzędzi"));
    ShowStatusBar = make("ShowStatusBar", QStringLiteral("Pasek stanu"));
    for (QAction *a : {ToolBarCaptions, SectionDescr, ShowToolBar, ShowStatusBar})
        a->setCheckable(true);
    // These starting states run no handler: setChecked does not emit triggered, the signal
    // connected below. SectionDescr starts unchecked.
    ToolBarCaptions->setChecked(true);
    ShowToolBar->setChecked(true);
    ShowStatusBar->setChecked(true);
    // The toggles flip themselves: the handlers run on trigger, after Qt
    // flipped the check mark, so they only store and apply.
    connect(ToolBarCaptions, &QAction::triggered, this, [this] { ToolBarCaptionsExecute(); });
    connect(SectionDescr, &QAction::triggered, this, [this] { SectionDescrExecute(); });
    connect(ShowToolBar, &QAction::triggered, this, [this] { ShowToolBarExecute(); });
    connect(ShowStatusBar, &QAction::triggered, this, [this] { ShowStatusBarExecute(); });

    NewIdentity = make("NewIdentity", QStringLiteral("&Nowa tożsamość..."));
    DeleteIdentity = make("DeleteIdentity", QStringLiteral("&Usuń tożsamość..."));
    DefaultIdentity = make("DefaultIdentity", QStringLiteral("Domyślna tożsamość..."));
    connect(DeleteIdentity, &QAction::triggered, this,
            [this] { FIdentityController->DeleteIdentityExecute(); });
    connect(DefaultIdentity, &QAction::triggered, this,
            [this] { FIdentityController->DefaultIdentityExecute(); });
    // After a successful wizard the name and folder are read from the data module, so it must
    // describe the new identity by then. The identity is opened even while the window is hidden;
    // only opening the document waits for a visible window, as the last part of the condition.
    connect(NewIdentity, &QAction::triggered, this, [this] {
        if (FIdentityController->RunSettingsWizard(true)) {
            BuildIdentitiesMenu();
            TDocDM *dm = Doc();
            if (dm && FIdentityController->OpenIdentity(dm->IdentityName(), dm->IdentityFolder(), false) &&
                isVisible())
                dm->OpenDocument();
        }
    });

    // These four get no handler here; FormCreate hands them to the send/receive runs through
    // ConnectActions.
    SendRecvAllMsg = make("SendRecvAllMsg", QStringLiteral("Wyślij/Odbierz"), 30);
    SendAllMsg = make("SendAllMsg", QStringLiteral("Wyślij wszystkie"));
    RecvAllMsg = make("RecvAllMsg", QStringLiteral("Odbierz wszystkie"));
    CheckAccount = make("CheckAccount", QStringLiteral("Dyspozytor poczty..."));
    // toolImage counts in the tool bar's picture list and menuImage in the menu's, so one action
    // can carry two different numbers: here 1 and 30.
    SendRecvAllMsg->setProperty("toolImage", 1);

    DataSetFirst = make("DataSetFirst", QStringLiteral("Pierwszy"));
    DataSetPrior = make("DataSetPrior", QStringLiteral("Poprzedni"), 99);
    DataSetNext = make("DataSetNext", QStringLiteral("Następny"), 107);
    DataSetLast = make("DataSetLast", QStringLiteral("Ostatni"));
    DataSetFirst->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    DataSetPrior->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    DataSetNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    DataSetLast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));
    // One handler serves all four: it passes the triggered action on, and the switcher tells the
    // direction from it. The pointer is captured by value because the loop variable changes.
    for (QAction *a : {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast})
        connect(a, &QAction::triggered, this, [this, a] { FSwitcher->Navigate(a); });

    Mail = make("Mail", QStringLiteral("&Wiadomość..."), 4);
    Dial = make("Dial", QStringLiteral("Tele&fonuj..."));
    SMS = make("SMS", QStringLiteral("&SMS..."), 22);
    // The mail section answers "Mail" itself; these go to whichever section
    // offers the dialler and the SMS editor.
    connect(Dial, &QAction::triggered, this, [this] {
        RequestService(zv::service::OpenDialer, {QString(), QString()});
    });
    connect(SMS, &QAction::triggered, this, [this] {
        RequestService(zv::service::NewSMS, {QString(), QString(), QString()});
    });
    // Pictures of the tool bar list for the actions the tool bar carries.
    for (auto [action, picture] :
         {std::pair{Mail, 0}, std::pair{DataSetPrior, 15}, std::pair{DataSetNext, 16}, std::pair{Dial, 21},
          std::pair{SMS, 22}, std::pair{DataSetFirst, 23}, std::pair{DataSetLast, 24}})
        action->setProperty("toolImage", picture);

    // The names stand in the order of TZarvoSection: the same index picks the name, the default
    // caption, the picture, the shortcut and the slot in ShowSectionActions. A section inserted in
    // the enumeration needs its name at the same place here.
    static const std::array<const char *, SectionCount> names = {
        "ShowSummary", "ShowMail",   "ShowCalendar", "ShowTasks", "ShowAnnivers",
        "ShowAddress", "ShowGroups", "ShowNotes",    "ShowSafe",  "ShowSMS"};
    SectionActionGroup = new QActionGroup(this);
    // Exclusive, so checking one section's action unchecks the one before it.
    SectionActionGroup->setExclusive(true);
    for (int i = 0; i < SectionCount; ++i) {
        const auto section = TZarvoSection(i);
        // The pictures follow each other in section order: section 0 gets 121 and section 9 gets
        // 130.
        QAction *a = make(names[size_t(i)], DefaultSectionCaption(section), 121 + i);
        a->setCheckable(true);
        // Digits follow the keyboard's row: section 0 gives (0 + 1) % 10 = 1, so Ctrl+Shift+1;
        // section 8 gives 9; section 9 gives 10 % 10 = 0, so the tenth section lies on
        // Ctrl+Shift+0.
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(int(Qt::Key_0) + (i + 1) % 10)));
        SectionActionGroup->addAction(a);
        // Bound to triggered and not to toggled, so code that merely checks the action of the
        // current section does not start another switch.
        connect(a, &QAction::triggered, this, [this, section] { FSwitcher->ShowSectionExecute(section); });
        ShowSectionActions[size_t(i)] = a;
    }
}

// Brings the actions in line with the data module. It has to run after each change of the open
// state; the signals for an opened identity and for rebuilt menus lead here, and so does hiding to
// the tray. Without a data module everything handled here is disabled.
void TZvMainForm::UpdateActionStates()
{
    const bool open = DataOpen();
    const TDocDM *dm = Doc();
    // Deleting an identity depends on an active descriptor, not on open data, so it can differ
    // from the actions below. The cast is there because Descriptor() cannot be called on a const
    // module.
    DeleteIdentity->setEnabled(dm && const_cast<TDocDM *>(dm)->Descriptor().Active());
    for (QAction *a : ShowSectionActions)
        a->setEnabled(open);
    for (QAction *a : {SendRecvAllMsg, SendAllMsg, RecvAllMsg, CheckAccount, Mail, Dial, SMS})
        a->setEnabled(open);
    // The four navigation actions are not in the lists above; with no data open they are dealt
    // with by taking away what the navigator is bound to.
    if (!open)
        FSwitcher->BindNavigator(nullptr);
}

// Builds the fixed part of the menus. The identities, section and send/receive menus are created
// empty and filled later by the Build calls in FormCreate; the object names let other code find a
// menu to add to.
void TZvMainForm::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    QMenu *file = bar->addMenu(QStringLiteral("&Plik"));
    file->setObjectName(QStringLiteral("miFile"));
    miIdentities = file->addMenu(QStringLiteral("Tożsamości"));
    miIdentities->setObjectName(QStringLiteral("miIdentities"));
    file->addSeparator();
    file->addAction(CloseApp);

    QMenu *view = bar->addMenu(QStringLiteral("&Widok"));
    view->setObjectName(QStringLiteral("miView"));
    view->addAction(ShowToolBar);
    view->addAction(ShowStatusBar);
    view->addAction(SectionDescr);
    view->addAction(ToolBarCaptions);
    view->addSeparator();
    for (QAction *a : {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast})
        view->addAction(a);

    miSection = bar->addMenu(QStringLiteral("Se&kcja"));
    miSection->setObjectName(QStringLiteral("miSection"));

    QMenu *tools = bar->addMenu(QStringLiteral("&Narzędzia"));
    tools->setObjectName(QStringLiteral("miTools"));
    miSendRecv = tools->addMenu(QStringLiteral("Wyślij/&Odbierz"));
    miSendRecv->setObjectName(QStringLiteral("miSendRecv"));
    tools->addSeparator();
    for (QAction *a : {Mail, Dial, SMS})
        tools->addAction(a);

    QMenu *help = bar->addMenu(QStringLiteral("Pomo&c"));
    help->setObjectName(QStringLiteral("miHelp"));
    help->addAction(Help);
    help->addSeparator();
    help->addAction(About);

    // The tray menu's copy of the identities; the tray agent shows it.
    miAgentIdentities = new QMenu(QStringLiteral("Tożsamości"), this);
    miAgentIdentities->setObjectName(QStringLiteral("miAgentIdentities"));
    // Shared by two users: CreateToolBar hangs it on the send/receive button, and FormCreate
    // passes it to the send/receive runs.
    pmMailDispatcher = new QMenu(this);
    pmMailDispatcher->setObjectName(QStringLiteral("pmMailDispatcher"));
}

// Creates every button the frame can show, including those that belong to one section. Buttons
// without an action of their own stay blank until the switcher assigns one.
void TZvMainForm::CreateToolBar()
{
    ToolBar = addToolBar(QStringLiteral("Pasek narzedzi"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    SendRecvBtn = new QToolButton(ToolBar);
    SendRecvBtn->setObjectName(QStringLiteral("SendRecvBtn"));
    // A button takes text, picture and enabled state from its default action, so
    // UpdateActionStates only has to touch the action.
    SendRecvBtn->setDefaultAction(SendRecvAllMsg);
    SendRecvBtn->setMenu(pmMailDispatcher);
    // The button never stays pressed while its menu is open.
    SendRecvBtn->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar->addWidget(SendRecvBtn);
    ToolBar->addSeparator();

    const auto button = [this](const char *name, QAction *action) {
        auto *b = new QToolButton(ToolBar);
        b->setObjectName(QLatin1String(name));
        if (action)
            b->setDefaultAction(action);
        // A widget in a QToolBar is shown and hidden through the action that addWidget returns,
        // not through its own setVisible. The map keeps that action for each button made by this
        // helper.
        FToolSlots[b] = ToolBar->addWidget(b);
        return b;
    };
    static const std::array<const char *, 6> sectionButtons = {"Action1Btn", "Action2Btn", "Action3Btn",
                                                               "Action4Btn", "Action5Btn", "DelBtn"};
    // Fills SectionBtns by position: slots 0 to 4 are Action1Btn to Action5Btn and slot 5 is
    // DelBtn.
    for (size_t i = 0; i < sectionButtons.size(); ++i)
        SectionBtns[i] = button(sectionButtons[i], nullptr);
    ToolBar->addSeparator();
    MailDefaultBtn = button("MailDefaultBtn", Mail);
    DialDefaultBtn = button("DialDefaultBtn", Dial);
    SMSDefaultBtn = button("SMSDefaultBtn", SMS);
    // Buttons that carry the actions of one section's view.
    SpamSwitchBtn = button("SpamSwitchBtn", nullptr);
    DayViewBtn = button("DayViewBtn", nullptr);
    WorkWeekBtn = button("WorkWeekBtn", nullptr);
    WeekViewBtn = button("WeekViewBtn", nullptr);
    MonthViewBtn = button("MonthViewBtn", nullptr);
    SMSQueueBtn = button("SMSQueueBtn", nullptr);
    ToolBar->addSeparator();
    for (QAction *a : {DataSetFirst, DataSetPrior, DataSetNext, DataSetLast})
        ToolBar->addAction(a);
    // Comes last because the switcher works on the buttons created above.
    FSwitcher->UpdateSectionToolbar();
}

// Panel 0 lies on the left and stretches; the others are permanent widgets on the right with fixed
// widths from kPanelWidths. The panel numbers are those SetStatusText takes, so they must not be
// reordered.
void TZvMainForm::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    for (int i = 0; i < 7; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        // Panel 0 is left out because its entry in the table is 0, and a fixed width of 0 would
        // make it vanish instead of stretch.
        if (i > 0)
            panel->setFixedWidth(kPanelWidths[size_t(i)]);
        if (i == 6)
            panel->hide();
        StatusPanels[size_t(i)] = panel;
        if (i == 0) {
            bar->addWidget(panel, 1);
        } else {
            if (i == 1) {
                // The connection state's picture, left of its text.
                ConnectionPicture = new QLabel(bar);
                ConnectionPicture->setObjectName(QStringLiteral("ConnectionPicture"));
                ConnectionPicture->hide();
                // Permanent widgets line up in the order they are added, so the picture has to go
                // in before panel 1 to stand on its left.
                bar->addPermanentWidget(ConnectionPicture);
            }
            bar->addPermanentWidget(panel);
        }
    }
    StatusPanels[3]->setText(QStringLiteral("Zaznaczonych: 0"));
    StatusPanels[4]->setText(zv::today().toString(QStringLiteral("yyyy-MM-dd")));
    StatusPanels[5]->setText(zv::now().time().toString(QStringLiteral("HH:mm")));
}

// ---- closing ----

void TZvMainForm::CloseAppExecute()
{
    // Disabled for the whole closing, which may stop at questions to the user: a second trigger
    // then does nothing, and QueryEndSession can tell from the disabled action that closing is
    // already under way.
    CloseApp->setEnabled(false);
    const auto enable = qScopeGuard([this] { CloseApp->setEnabled(true); });
    // Makes FormCloseQuery log out and end the program even when the settings say to minimize on
    // close. The guard clears it also when closing was refused, so the window's close button gets
    // its usual meaning back.
    FExitRequested = true;
    const auto clear = qScopeGuard([this] { FExitRequested = false; });
    close();
}

// Decides what closing means. True lets closeEvent end the program; false keeps it running, either
// because something refused or because the window went to the tray instead.
bool TZvMainForm::FormCloseQuery()
{
    TDocDM *dm = Doc();
    if (FExitRequested || !FSettings.MinimizeOnClose) {
        // A refused logout cancels the whole exit. FClosingForGood is set only after the identity
        // is closed, so a cancelled exit leaves it unset.
        if (dm && !dm->CloseIdentity(false))
            return false;
        FClosingForGood = true;
        return true;
    }
    // Stays true when the prompt is not due, because no data are open or the user switched the
    // prompt off; the window is then minimized without a question.
    bool ask = true;
    if (DataOpen() && ClosePromptDlg && ClosePromptDlg->GetShowNextTime()) {
        // The advice to log out is added only for an identity with a database password, where
        // logging out really locks something.
        const bool encrypted = dm && !dm->Descriptor().DBPassword().isEmpty();
        QString info = QStringLiteral(
            "Program zostanie zminimalizowany do ikony w pasku zadań obok zegara systemowego.");
        if (encrypted)
            info += QStringLiteral(" Aby zabezpieczyć dostęp do tożsamości wybierz polecenie Wyloguj z menu "
                                   "dostępnego po kliknięciu na tę ikonę prawym przyciskiem myszy.");
        ClosePromptDlg->SetInfo(info);
        ClosePromptDlg->SetParentHandle(this);
        ask = ClosePromptDlg->Execute();
    }
    // Minimizing closes the database but does not log the identity out as the exit branch does. If
    // the user cancels the prompt or the database refuses to close, the window simply stays on
    // screen.
    if (ask && (!dm || dm->CloseDatabase(false))) {
        FTrayAgent->HideMainWindow(this);
        // The program runs on in the tray, so the settings are written now and not left for the
        // exit.
        FSettings.Save();
        UpdateActionStates();
    }
    // False after hiding as well: closeEvent ends the program on true.
    return false;
}

void TZvMainForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose; closing the main window ends the program.
    event->accept();
    // The end is asked for directly, so it does not depend on whether other windows are still
    // open.
    QCoreApplication::quit();
}

// Logs the identity out for the end of the session and returns false if that failed, so the caller
// can object. Without a data module, or when it is closing already, there is nothing to do and the
// answer is true.
bool TZvMainForm::QueryEndSession()
{
    TDocDM *dm = Doc();
    if (dm && !dm->Closing()) {
        bool closed = false;
        try {
            // An error thrown here leaves closed at false, so it counts as a refusal and does not
            // escape into the session handling.
            closed = dm->CloseIdentity(true);
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "logging out at the end of the session failed:" << e.text();
        }
        if (!closed)
            return false;
        // A disabled CloseApp means CloseAppExecute is already running further up. Otherwise the
        // trigger takes the normal exit, which asks the data module to close once more, now with
        // the identity already closed.
        if (CloseApp->isEnabled())
            CloseApp->trigger();
    }
    return true;
}

bool TZvMainForm::EndSession()
{
    // The windows first: logging out closes them.
    return zv::os::SessionEnd::instance().SaveAll() && QueryEndSession();
}

void TZvMainForm::CommitDataRequest(QSessionManager &manager)
{
    // The session manager is asked for interaction only after a failed save, and the shutdown is
    // cancelled only if it agrees. Without its permission the session goes on ending.
    if (!EndSession() && manager.allowsInteraction())
        manager.cancel();
}

// The end that cannot be refused: what fails to save is logged, open modal dialogs are rejected,
// and the program quits in any case. CommitDataRequest, in contrast, may cancel.
void TZvMainForm::EndSessionBySignal()
{
    zv::os::SessionEnd::instance().Begin();
    // Set before any saving starts, since here no answer can turn the end back.
    FClosingForGood = true;
    // A receive writes its batches while it runs: stopped first, it keeps what
    // it stored and leaves the database to the windows' saving.
    if (FRuns->MailTransferBusy()) {
        qCInfo(zvLogShell) << "the mail run stops for the end of the session";
        FRuns->FreeWorkerModules();
    }
    if (!EndSession())
        qCWarning(zvLogShell) << "the session ended with work that could not be saved";
    // A dialog open under the end (the settings wizard, a login, a question)
    // ends as its Cancel ends it; the start-up that waits on it then ends.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    // Needed even after EndSession, which reaches the normal exit only when saving and logging out
    // succeed.
    QCoreApplication::quit();
}

void TZvMainForm::HelpExecute() { zv::ui::ShowHelpTopic(1); }

void TZvMainForm::resizeEvent(QResizeEvent *event)
{
    // A maximized window is sized by the window manager; a resize would take
    // it out of that state.
    if (QScreen *s = screen(); s && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // On an available area of 1280 by 720 the starting size of 1366 by 768 becomes 1280 by
        // 720. The inner resize brings a new resize event, which finds both sides within the area
        // and stops there.
        const QRect area = s->availableGeometry();
        if (width() > area.width() || height() > area.height())
            resize(qMin(width(), area.width()), qMin(height(), area.height()));
    }
    QMainWindow::resizeEvent(event);
}

void TZvMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The clock is the desktop's business here, as on the newer systems.
    if (FTrayAgent && FTrayAgent->AgentSyncTime)
        FTrayAgent->AgentSyncTime->setVisible(false);
    if (FFirstShow && DataOpen())
        FFirstShow = false; // the default-mail-client offer belongs to the shell integration
}

// ---- the data module's services ----

TDocDM *TZvMainForm::Doc() const { return DocDM(); }

// A missing data module counts as closed data, so callers need no null test of their own.
bool TZvMainForm::DataOpen() const
{
    const TDocDM *dm = Doc();
    return dm && dm->IdentityOpen();
}

// An empty caption brings back the plain application title.
void TZvMainForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption.isEmpty() ? zv::ui::applicationTitle() : caption);
}

void TZvMainForm::SetStatusText(int panel, const QString &text)
{
    // Panel 0 is shared by messages and menu hints. The message is stored before the test, so one
    // that arrives during a hint is not lost.
    if (panel == 0) {
        // A hint on screen keeps its place; the message follows when it ends.
        FStatusMessage = text;
        if (FHintShown)
            return;
    }
    // A number outside the panels, or a panel not created yet, is ignored, so callers may report
    // early.
    if (panel >= 0 && panel < int(StatusPanels.size()) && StatusPanels[size_t(panel)]) {
        StatusPanels[size_t(panel)]->setText(text);
        // Painted now: a text shown while work runs on this thread ("Wczytywanie
        // wiadomości...") is on the screen during that work, not after it.
        StatusPanels[size_t(panel)]->repaint();
    }
}

void TZvMainForm::SetStatusPicture(int panel, int imageIndex)
{
    // Only panel 1 has a picture beside it; requests for other panels are dropped.
    if (panel != 1 || !ConnectionPicture)
        return;
    const QImage picture = ImageLists[TZvSkinMgr::Menu].Image(imageIndex);
    ConnectionPicture->setPixmap(QPixmap::fromImage(picture));
    // An index without an image gives a null picture, which hides the label instead of leaving an
    // empty gap.
    ConnectionPicture->setVisible(!picture.isNull());
}

void TZvMainForm::Repaint()
{
    // repaint() paints before it returns, so the window is fresh even while work keeps the event
    // loop waiting. A hidden window is left alone.
    if (isVisible())
        repaint();
}

void TZvMainForm::SetBusy(bool busy)
{
    // Works only once CreateServices has made the tray agent, which is used without a test.
    FBusy = busy;
    FTrayAgent->SetBusy(busy);
}

void TZvMainForm::SetMainWindowVisible(bool visible)
{
    // Only the window: the caller (a backup) logs in again itself.
    if (visible)
        zv::ui::BringToForeground(this);
    else
        hide();
}

// ---- messages of other processes ----

bool TZvMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the events of all objects, and widgets get LocaleChange too; the test for
    // the application object keeps the formats from being set again for each of them.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        ApplicationEventsSettingChange();
    // Swallowed before any widget or shortcut sees it; an accepted override
    // keeps the shortcut map away from the key too.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        ApplicationEventsShortCut(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TZvMainForm::event(QEvent *event)
{
    // Menus and tool buttons report their action's hint here.
    if (event->type() == QEvent::StatusTip) {
        // Handled here and not passed on, because QMainWindow would show the tip as a temporary
        // status bar message over panel 0, past the bookkeeping of FStatusMessage and FHintShown.
        ApplicationEventsHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TZvMainForm::ApplicationEventsSettingChange() { zv::shell::SetProcessFormats(); }

void TZvMainForm::StartupFinished()
{
    // Cleared before the handler is told, so whatever it runs in answer already sees the start as
    // finished.
    FStarting = false;
    FRequestHandler->StartupFinished();
}

// The timer is a member of FTimers, which keeps it; callers may connect to it but must not delete
// it.
QTimer *TZvMainForm::FrameClock() { return &FTimers->Timer; }

// Service arguments travel as text, so page 3 is sent as "3" and the receiver has to turn it back.
void TZvMainForm::ShowOptions(int page) { RequestService(zv::service::ShowOptions, {QString::number(page)}); }

TSectionToolButtons TZvMainForm::FrameToolButtons()
{
    // Filled by position, so the order must match the fields of TSectionToolButtons. Most entries
    // have the same type, and two swapped buttons would compile without a word.
    return {SpamSwitchBtn, DayViewBtn,     WorkWeekBtn,   WeekViewBtn,    MonthViewBtn,
            SMSQueueBtn,   DialDefaultBtn, SMSDefaultBtn, MailDefaultBtn, Dial,
            SMS,           Mail,           SectionBtns};
}

void TZvMainForm::RequestService(const QString &name, const QStringList &arguments)
{
    // find is used because the index operator would add an empty handler for an unknown name, and
    // the next request would then call it.
    const auto service = FServices.find(name);
    if (service != FServices.end()) {
        // A copy: the handler may register services itself.
        const TZvSectionHost::TServiceHandler handler = service->second;
        handler(arguments);
    } else {
        // Every name the program asks for has its owner; reaching here is a
        // fault of the program, not of the user.
        qCWarning(zvLogShell) << "no section offers the service" << name;
    }
    // Emitted after the handler has returned, and also when no handler was found, so a listener
    // sees every request.
    emit serviceRequested(name, arguments);
}

void TZvMainForm::RegisterService(const QString &name, TZvSectionHost::TServiceHandler handler)
{
    // One handler per name: registering a name again replaces the earlier handler.
    FServices[name] = std::move(handler);
}

void TZvMainForm::RunCommand(const QString &switchName, const QString &argument,
                             const QString &rawCommandLine)
{
    // Listeners hear of the command before the dispatcher carries it out.
    emit commandRequested(switchName, argument);
    FCommands->RunCommand(switchName, argument, rawCommandLine);
}

int TZvMainForm::HandleMAPISendMail(const QByteArray &request)
{
    return FRequestHandler->HandleMAPISendMail(request);
}

void TZvMainForm::CreateServices()
{
    // The hosts object comes first because the dispatcher, the request handler, the timers and the
    // tray agent are all built on references to it. The tray agent also takes the timers, so those
    // are made before it.
    FHosts = std::make_unique<THosts>(*this);
    FCommands = std::make_unique<TCommandDispatcher>(*FHosts);
    FRequestHandler = new TZvInstanceRequestHandler(*FHosts, *FCommands, this);
    connect(FRequestHandler, &TZvInstanceRequestHandler::requestHandled, this,
            &TZvMainForm::instanceRequestHandled);
    FTimers = new TMainTimers(*FHosts, this);
    FTrayAgent = new TTrayAgent(*FHosts, *FTimers, this);
    FSectionHost = std::make_unique<TSectionHostImpl>(*this);
    // Every start of a run (actions, account items, timer, tray, composer)
    // arrives at the runs through mailTransferRequested.
    connect(FRuns.get(), &TZvSendReceiveRuns::transferRequested, this, &TZvMainForm::mailTransferRequested);
    // The runs' own request goes out through the window's signal and comes back to them here.
    // Emitting mailTransferRequested is therefore enough to start a run, and an observer of that
    // one signal sees all the starts that pass through it.
    connect(this, &TZvMainForm::mailTransferRequested, FRuns.get(), &TZvSendReceiveRuns::StartMailTransfer);
    connect(FRuns.get(), &TZvSendReceiveRuns::menuBuilt, this, &TZvMainForm::UpdateActionStates);
    connect(FRuns.get(), &TZvSendReceiveRuns::onlineChanged, FTimers, &TMainTimers::IPWatchStatusChanged);
}

void TZvMainForm::StartIPWatch() { FRuns->StartIPWatch(); }

void TZvMainForm::StopIPWatch()
{
    // The watch is stopped before the panel is cleared, so that no old connection state stays
    // beside a watch that no longer runs.
    FRuns->StopIPWatch();
    SetStatusText(1, QString());
    if (ConnectionPicture)
        ConnectionPicture->hide();
}

void TZvMainForm::StartAgentTasks(bool startUp) { FTrayAgent->StartAgentTasks(startUp); }

void TZvMainForm::StopAgentTasks() { FTrayAgent->StopAgentTasks(); }

void TZvMainForm::UpdateTrayIcon() { FTrayAgent->UpdateTrayIcon(); }

TZvSectionHost &TZvMainForm::SectionHost() const { return *FSectionHost; }

TZvInfoDialog *TZvMainForm::InfoDialog(const QString &name) const
{
    // The loop goes over addresses because the dialogs are held by owning pointers that should not
    // be copied. The caller gets a plain pointer and the window keeps ownership; an unknown name
    // gives null.
    for (const auto *dlg : {&ClosePromptDlg, &ClipboardMonitorDlg, &ConfigureHotKeysDlg})
        if (*dlg && (*dlg)->objectName() == name)
            return dlg->get();
    return nullptr;
}

// One hosts object stands behind this and the four accessors below, each showing it through a
// narrower interface. They are valid only after CreateServices.
TCommandHost &TZvMainForm::CommandHost() const { return *FHosts; }

TMainTimersHost &TZvMainForm::TimersHost() const { return *FHosts; }

TTrayAgentHost &TZvMainForm::AgentHost() const { return *FHosts; }

TToolActionsHost &TZvMainForm::ToolHost() const { return *FHosts; }

TOptionsHost &TZvMainForm::OptionsHost() const { return *FHosts; }

void TZvMainForm::InstallSections(const QList<TSectionInstaller> &installers)
{
    // Installers run in list order, so where two register the same service name, the later one
    // takes effect.
    for (TSectionInstaller install : installers)
        install(*FSectionHost);
}

// ---- send/receive runs ----

bool TZvMainForm::MailTransferBusy() { return FRuns->MailTransferBusy(); }

bool TZvMainForm::ConfirmCloseDispatcher() { return FRuns->ConfirmCloseDispatcher(); }

void TZvMainForm::ResetNewMailCount() { FRuns->ResetNewMailCount(); }

void TZvMainForm::FreeWorkerModules() { FRuns->FreeWorkerModules(); }

void TZvMainForm::BuildSendReceiveMenu() { FRuns->BuildSendReceiveMenu(); }

// ---- sections ----

bool TZvMainForm::ShowSection(int Section) { return FSwitcher->ShowSection(Section); }

bool TZvMainForm::CanLeaveSection() { return FSwitcher->CanLeaveSection(true); }

void TZvMainForm::CloseAllSections() { FSwitcher->CloseAllSections(); }

// ---- identities ----

void TZvMainForm::EmptySectionChoice() { FSwitcher->EmptySectionChoice(); }

void TZvMainForm::CloseForExit()
{
    // The same switch as in CloseAppExecute, for callers in code. close() asks FormCloseQuery
    // before it returns, so the flag covers the whole decision, and a refused logout leaves the
    // program running with the flag cleared.
    FExitRequested = true;
    close();
    FExitRequested = false;
}

bool TZvMainForm::RunSettingsWizardHook(bool newIdentity)
{
    // A wizard that is not installed gives the same answer as one that did not succeed, with a
    // warning in the log to tell the two apart.
    if (!FDialogHooks.SettingsWizard) {
        qCWarning(zvLogShell) << "no settings wizard is installed";
        return false;
    }
    return FDialogHooks.SettingsWizard(newIdentity);
}

bool TZvMainForm::MoveIdentityFolderHook(const QString &name, QString &folder)
{
    // The folder is passed by reference, so the hook can hand back a changed path. With no hook
    // installed the answer is false and the folder stays as it was.
    return FDialogHooks.MoveIdentityFolder && FDialogHooks.MoveIdentityFolder(name, folder);
}

QString TZvMainForm::ChooseBackupFileHook(const QString &folder)
{
    // With no hook installed the answer is an empty file name.
    return FDialogHooks.ChooseBackupFile ? FDialogHooks.ChooseBackupFile(folder) : QString();
}

void TZvMainForm::BuildIdentitiesMenu() { FIdentityController->BuildIdentitiesMenu(); }
