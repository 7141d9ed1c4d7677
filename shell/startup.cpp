#include "shell/startup.h"

#include "datastore/doc_dm.h"
#include "foundation/format_settings.h"
#include "foundation/identity_list.h"
#include "foundation/private_files.h"
#include "foundation/private_temp_folder.h"
#include "foundation/program_ini.h"
#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "platform/os/desktop_input.h"
#include "platform/os/process_launcher.h"
#include "platform/os/session_end.h"
#include "platform/os/single_instance.h"
#include "platform/os/x11_desktop_input.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/desktop_windows.h"
#include "platform/ui/widgets/file_dialog_locale.h"
#include "platform/ui/widgets/qt_user_interface.h"
#include "platform/ui/widgets/splash_form.h"
#include "platform/ui/widgets/stale_hover.h"
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "platform/ui/widgets/window_placement.h"
#include "platform/ui/widgets/window_title_fit.h"
#include "services/html/browser_engine.h"
#include "services/html/ie_viewer.h"
#include "shell/application.h"
#include "shell/command_dispatcher.h"
#include "shell/default_mail_client.h"
#include "shell/error_reports.h"
#include "shell/file_types.h"
#include "shell/identity_actions.h"
#include "shell/identity_controller.h"
#include "shell/instance_messages.h"
#include "shell/instance_request_handler.h"
#include "shell/instance_requests.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_form_services.h"
#include "shell/main_timers.h"
#include "shell/options/options_dlg.h"
#include "shell/options/show_options.h"
#include "shell/program_link_policy.h"
#include "shell/send_receive_runs.h"
#include "shell/service_installation.h"
#include "shell/tray_agent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QTranslator>

#include <clocale>
#include <cstdio>

#include <memory>

namespace zv::shell {
namespace {

// After the first paint and the start section's work.
constexpr int kEngineStartDelayMs = 300;

// The named mutex lives as long as the process.
std::unique_ptr<zv::os::InstanceLock> &instanceLock()
{
    static std::unique_ptr<zv::os::InstanceLock> lock;
    return lock;
}

void send(const zv::os::InstanceRequest &request)
{
    zv::os::sendInstanceRequest(msg::kInstanceName, request);
}

} // namespace

TCommandLine TCommandLine::fromArguments(const QStringList &argumentsWithProgram)
{
    TCommandLine c;
    c.params = argumentsWithProgram.mid(1);
    c.raw = c.params.join(QLatin1Char(' '));
    return c;
}

namespace {

// Key names as printed on the keys: Qt's Polish catalogue names some of them
// in another sense ("Home" as "Katalog domowy", "Print" as "Wydruk").
class KeyCapNames : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        static const QSet<QByteArray> keyCaps = {
            "Home",      "End",    "PgUp",  "PgDown", "Ins",   "Del",    "Esc",        "Tab",     "Backtab",
            "Backspace", "Return", "Enter", "Print",  "Pause", "SysReq", "ScrollLock", "NumLock", "CapsLock"};
        if (qstrcmp(context, "QShortcut") == 0 && keyCaps.contains(QByteArray(sourceText)))
            return QString::fromLatin1(sourceText);
        return QString();
    }
};

} // namespace

PolishTimeLocaleDuringStart::PolishTimeLocaleDuringStart()
    : FSaved(qgetenv("LC_TIME")), FWasSet(qEnvironmentVariableIsSet("LC_TIME"))
{
    qputenv("LC_TIME", "pl_PL.UTF-8");
}

PolishTimeLocaleDuringStart::~PolishTimeLocaleDuringStart()
{
    if (FWasSet)
        qputenv("LC_TIME", FSaved);
    else
        qunsetenv("LC_TIME");
    // The C library's own locale, which the line above may have failed to
    // set where no Polish locale is installed, comes from the user's again.
    std::setlocale(LC_ALL, "");
}

void NameApplication()
{
    // No display name: Qt would add it to every window's title, and the
    // titles already say what they are.
    QApplication::setApplicationName(zv::ui::applicationTitle());
    QApplication::setOrganizationName(QStringLiteral("Zarvo Software"));
}

int InstallTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int loaded = 0;
    for (const char *catalogue : {"qtbase", "qtwebengine", "qtmultimedia", "qtserialport"}) {
        auto translator = std::make_unique<QTranslator>(app);
        if (!translator->load(QLatin1String(catalogue) + QStringLiteral("_pl"), folder)) {
            qCDebug(zvLogShell) << "no Polish catalogue" << catalogue << "in" << folder;
            continue;
        }
        QCoreApplication::installTranslator(translator.release());
        ++loaded;
    }
    if (loaded == 0)
        qCWarning(zvLogShell) << "Qt's Polish translations are missing from" << folder;
    // Installed last, asked first.
    QCoreApplication::installTranslator(new KeyCapNames(app));
    return loaded;
}

bool CheckSingleInstance()
{
    if (instanceLock())
        return true;
    zv::os::InstanceLockResult result = zv::os::InstanceLock::acquire(msg::kInstanceName);
    if (!result.error.isEmpty())
        throw EZarvoError(QStringLiteral("Nie można sprawdzić, czy program jest już uruchomiony.\n%1\n"
                                         "Program zostanie zamknięty.")
                              .arg(result.error));
    if (result.lock) {
        instanceLock() = std::move(result.lock);
        return true;
    }
    send(zv::os::InstanceRequest::message(msg::kRestore));
    return false;
}

int ReportStartupFailure(const zv::Error &error)
{
    qCWarning(zvLogShell) << "start-up ends:" << error.text();
    zv::ui::messageBox(error.text(), zv::ui::Icon::Error);
    return 1;
}

void ForwardCommandLine(const TCommandLine &commandLine)
{
    if (commandLine.params.isEmpty())
        return;
    const QString first = commandLine.params.first();
    const QString second = commandLine.params.value(1);
    using zv::os::InstanceRequest;
    if (first == QLatin1String("/repair"))
        send(InstanceRequest::message(msg::kRepair));
    else if (first == QLatin1String("/mail"))
        send(InstanceRequest::message(msg::kInbox));
    else if (first == QLatin1String("/calendar"))
        send(InstanceRequest::message(msg::kCalendar));
    else if (first == QLatin1String("/address"))
        send(InstanceRequest::message(msg::kAddress));
    else if (first == QLatin1String("/dial"))
        send(InstanceRequest::copyData(msg::kDial, second));
    else if (first == QLatin1String("/sms"))
        send(InstanceRequest::copyData(msg::kSMS, second));
    else if (first == QLatin1String("/attachment"))
        send(InstanceRequest::copyData(msg::kSendAttachment, second));
    else if (first == QLatin1String("/mailto"))
        send(InstanceRequest::copyData(msg::kMailto, MailtoText(commandLine.raw)));
    else if (const QStringList opens = OpenFileMacros(commandLine.params); !opens.isEmpty())
        send(InstanceRequest::copyData(msg::kShellCommand, opens.join(u'\n')));
}

bool CheckBrowserVersion()
{
    // The HTML engine is the one built into the program (Qt WebEngine), never
    // an older system control, so there is nothing to ask about.
    return true;
}

bool CheckPortableInstall()
{
    if (!ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("Portable")))
        return true;
    // A portable copy keeps its identity list beside the executable, so it
    // cannot run from a folder the user may not write (a system install).
    const QFileInfo folder(GetProgramFolder());
    if (folder.isWritable())
        return true;
    zv::ui::messageBox(QStringLiteral("Wersja na urządzenia przenośne nie może być instalowana na dysku "
                                      "systemowym. Zainstaluj program ponownie."),
                       zv::ui::Icon::Warning);
    return false;
}

namespace {

// With ZV_STARTUP_MARKS set, start-up prints "startup window" when the main
// window first paints and "startup idle" once the events of the start are
// done (the start-up benchmark reads them). Set to "options", the settings
// dialog opens a second later and "options window N" tells the milliseconds
// from the command to its first paint; the dialog closes again.
class OptionsMark : public QObject
{
public:
    explicit OptionsMark(TZvMainForm &form) : QObject(&form), FForm(form) {}
    void Open()
    {
        qApp->installEventFilter(this);
        FClock.start();
        ShowOptions(FForm.OptionsHost(), nullptr, 0);
        qApp->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !FPainted)
            if (auto *dialog = dynamic_cast<TOptionsDlg *>(watched)) {
                FPainted = true;
                std::printf("options window %lld\n", static_cast<long long>(FClock.elapsed()));
                std::fflush(stdout);
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        return QObject::eventFilter(watched, event);
    }

private:
    TZvMainForm &FForm;
    QElapsedTimer FClock;
    bool FPainted = false;
};

constexpr int kOptionsAfterMs = 1000;

class StartupMarks : public QObject
{
public:
    explicit StartupMarks(QWidget *window, OptionsMark *options = nullptr)
        : QObject(window), FOptions(options)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !FPainted) {
            FPainted = true;
            std::fputs("startup window\n", stdout);
            std::fflush(stdout);
            // A zero timer runs once the events queued so far are done.
            QTimer::singleShot(0, this, [this] {
                std::fputs("startup idle\n", stdout);
                std::fflush(stdout);
                // The dialog alone is timed: the start's later work (the rest
                // of the start page) is done by then.
                if (FOptions)
                    QTimer::singleShot(kOptionsAfterMs, FOptions, &OptionsMark::Open);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    OptionsMark *FOptions;
    bool FPainted = false;
};

} // namespace

void ShowMainWindowAtStartup(TZvMainForm &mainForm, const TCommandLine &commandLine)
{
    bool visible = true;
    if (commandLine.params.value(0) == QLatin1String("/tray"))
        visible = false;
    TDocDM *dm = mainForm.Doc();
    if (!dm || !dm->Descriptor().Active())
        visible = false;
    mainForm.SetCommandLine(commandLine.params, commandLine.raw);
    try {
        mainForm.ShowAtStartup(visible);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the first show failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
    }
    if (qEnvironmentVariableIsSet("ZV_STARTUP_MARKS"))
        new StartupMarks(&mainForm, qEnvironmentVariable("ZV_STARTUP_MARKS") == QLatin1String("options")
                                        ? new OptionsMark(mainForm)
                                        : nullptr);
    // Sections make their HTML views when first shown; made for them from the
    // start, the window is not destroyed and made anew under the user's eyes
    // (losing its place and its maximized state on the way).
    TZvIEViewer::PrepareWindow(&mainForm);
    // A maximized window is maximized by the window manager as it shows: a
    // size given to it before would take it out of that state.
    if (visible)
        mainForm.show();
    else if (!mainForm.TrayAgent()->TrayAvailable())
        mainForm.showMinimized(); // without a tray a hidden window could not come back
    mainForm.Timers()->Timer.start();
    mainForm.StartupFinished();
    // Files named on the command line open as a second copy's would.
    const QStringList opens = OpenFileMacros(commandLine.params);
    if (!opens.isEmpty() && mainForm.RequestHandler().Requests())
        mainForm.RequestHandler().Requests()->HandleRequest(
            zv::os::InstanceRequest::copyData(msg::kShellCommand, opens.join(u'\n')));
}

void StartBrowserEngine(TZvMainForm &mainForm, const QString &notice)
{
    if (!notice.isEmpty())
        mainForm.SetStatusText(0, notice);
    zv::browser::StartEngine();
}

int RunProgram(int argc, char **argv, const QList<TSectionInstaller> &sections)
{
    // Whatever the umask, the user's data are for the user alone.
    zv::KeepNewFilesPrivate();
    zv::ui::PreferScreenVisualForOpenGl();
    auto polishTime = std::make_unique<PolishTimeLocaleDuringStart>();
    TZvApplication app(argc, argv);
    polishTime.reset();
    InstallTerminateHandler();
    NameApplication();
    zv::MakePrivate(UserDataFolder()); // made by a run before this rule, or by hand
    zv::ui::UseScreenColormap(app);
    SetProcessFormats();
    InstallTranslations();
    zv::ui::UseProgramIconTheme(GetProgramFolder());
    // First: it must see the width the title's filter gives a window.
    zv::ui::KeepWindowsOnScreen(app);
    zv::ui::KeepWindowTitlesWhole(app);
    zv::ui::KeepFileDialogsInDefaultLocale(app);
    zv::ui::ClearStaleHoverOnUnblock(app);

    const TCommandLine commandLine = TCommandLine::fromArguments(QApplication::arguments());
    bool firstCopy = false;
    try {
        firstCopy = CheckSingleInstance();
    } catch (const EZarvoError &e) {
        // The program's own user interface is not installed yet.
        zv::ui::setUserInterface(std::make_unique<zv::ui::QtUserInterface>());
        const int code = ReportStartupFailure(e);
        zv::ui::setUserInterface(nullptr);
        return code;
    }
    if (!firstCopy) {
        ForwardCommandLine(commandLine);
        return 0;
    }
    // What a run that was killed left in its private temporary folder.
    zv::SweepPrivateTempFolders();

    auto ui = std::make_unique<zv::ui::QtUserInterface>();
    zv::ui::QtUserInterface *qtUi = ui.get();
    zv::ui::setUserInterface(std::move(ui));

    if (!CheckBrowserVersion() || !CheckPortableInstall())
        return 0;

    InstallServices();
    // Hot keys and typing into other windows need the X display; on other
    // desktops the inert default reports that they are not allowed.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        zv::os::installDesktopInput(zv::os::createX11DesktopInput(qgetenv("DISPLAY")));

    // The three objects of start-up, in this order; they go in the same
    // order at the end.
    auto mainForm = std::make_unique<TZvMainForm>();
    // The sections' services to the data module are in place before it is made.
    mainForm->InstallSections(sections);
    auto docDM = std::make_unique<TDocDM>();
    auto splash = std::make_unique<TSplashForm>();
    const auto release = qScopeGuard([&] {
        mainForm.reset();
        docDM.reset();
        splash.reset();
        zv::os::installDesktopInput(nullptr);
        zv::ui::setUserInterface(nullptr);
        zv::RemovePrivateTempFolder();
    });
    ConnectMainForm(*mainForm, *docDM);
    // A logout, shutdown or service stop that only sends a signal ends the
    // program as the File menu's Zakończ does, with the work saved.
    const zv::os::TerminationSignals endSignals([form = mainForm.get()](int) { form->EndSessionBySignal(); });
    splash->SetMainWindow(mainForm.get());
    qtUi->setOwnerProvider(
        [form = mainForm.get()]() -> QWidget * { return form->isVisible() ? form : nullptr; });
    mainForm->RequestHandler().StartServer();

    if (mainForm->IdentityList().Count() == 0 && !mainForm->Identities().RunSettingsWizard(true))
        return 0;
    if (commandLine.params.value(0) == QLatin1String("/repair")) {
        if (!mainForm->Identities().RepairAndOpenIdentity())
            return 0;
    } else {
        bool opened = false;
        try {
            opened = mainForm->Identities().OpenIdentity(QString(), QString(), false);
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "opening the default identity failed:" << e.text();
            zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
        }
        if (!opened) {
            mainForm->ApplySkin(QStringLiteral("Crayon"), false);
            mainForm->BuildIdentitiesMenu();
        }
    }
    // A login cancelled with CloseOnCancel closed the window for good
    // before the message loop: the program ends as the loop would.
    if (mainForm->Terminating())
        return 0;
    ShowMainWindowAtStartup(*mainForm, commandLine);
    if (mainForm->isVisible() && mainForm->DataOpen()) {
        QTimer::singleShot(0, mainForm.get(),
                           [form = mainForm.get()] { OfferDefaultMailClient(form->AppStorage(), form); });
        // The browser engine starts once the window is up, not on the first
        // message the user opens.
        QTimer::singleShot(kEngineStartDelayMs, mainForm.get(), [form = mainForm.get()] {
            StartBrowserEngine(*form, zv::browser::SandboxNotice());
        });
    }
    // A signal met in a window's own event loop during the start ended the
    // program already.
    if (mainForm->Terminating())
        return 0;
    return QApplication::exec();
}

void ConnectMainForm(TZvMainForm &mainForm, TDocDM &docDM)
{
    docDM.Host = &mainForm;
    docDM.Settings = &mainForm.Settings();
    docDM.Identities = &mainForm.IdentityList();
    InstallMainFormServices(mainForm);
    // The program's own links ("zarvo:mail") act as the tray's notice links.
    TZvErrorReports &reports = ErrorReports();
    reports.ReportErrors = [form = QPointer<TZvMainForm>(&mainForm)] {
        return form && form->Settings().ReportErrors;
    };
    reports.RepairIdentity = [form = QPointer<TZvMainForm>(&mainForm)] {
        if (TIdentityActions *actions = form ? TIdentityActions::Of(*form) : nullptr)
            actions->RepairIdentity->trigger();
    };
    reports.CloseIdentity = [form = QPointer<TZvMainForm>(&mainForm)] {
        if (form && form->Doc() && form->Doc()->Descriptor().Active())
            (void)form->Doc()->CloseIdentity(true);
    };
    reports.OpenFolder = [](const QString &folder) { zv::os::shellOpen(folder); };
    InternalLinkHandler() = [form = QPointer<TZvMainForm>(&mainForm)](const QString &url) {
        if (form && form->TrayAgent())
            form->TrayAgent()->TrayPopUpURLClick(url);
    };
    WriteToHandler() = [form = QPointer<TZvMainForm>(&mainForm)](const QString &address) {
        if (form && form->SendReceiveRuns().MailService())
            form->SendReceiveRuns().MailService()->NewMessageTo(QString(), address, QString(), QString(),
                                                                QString());
    };
}

} // namespace zv::shell
