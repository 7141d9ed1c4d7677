/*
 * Checks what the program sets up for the whole process when it starts: the single-instance check,
 * the reporting of errors, its formats and language, its name, Qt's translations and the browser
 * engine. The tests call the start-up functions directly and then look at global state such as the
 * format settings, the default locale or the installed user interface. Other tests in the same
 * process share that state, so a test that replaces the user interface, the application's name or
 * the translators puts things back at its end or through a scope guard. Only the browser engine's
 * test runs on the main window fixture.
 */
#include "foundation/format_settings.h"
#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/ui/scripted_user_interface.h"
#include "services/html/browser_engine.h"
#include "shell/application.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zv::shell;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ResultOf;
using ::testing::StartsWith;
using ::testing::Throws;

namespace {

// Points the single-instance folder at a temporary folder of the test (no
// XDG_RUNTIME_DIR) and puts the environment back afterwards.
class FallbackEnvironment
{
public:
    // Both values are read before the body changes them. qgetenv() returns a null array for a
    // variable that is not set, and the destructor relies on that for TMPDIR.
    FallbackEnvironment() : FRuntime(qgetenv("XDG_RUNTIME_DIR")), FTmpDir(qgetenv("TMPDIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
    }
    ~FallbackEnvironment()
    {
        qputenv("XDG_RUNTIME_DIR", FRuntime);
        // Null means the variable was not set, which differs from set but empty; an empty TMPDIR
        // is put back as empty.
        if (FTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FTmpDir);
    }
    QByteArray folder() const
    {
        // Has to match the name the program builds for itself, ending in the user's numeric id.
        // The folder is only named here; the test creates it.
        return QFile::encodeName(FTmp.path() + QStringLiteral("/zarvo-tessarium-") +
                                 QString::number(::getuid()));
    }

private:
    // Declared first and so created before the constructor's body changes TMPDIR: the folder lies
    // in the usual temporary place and is removed with this object.
    QTemporaryDir FTmp;
    QByteArray FRuntime, FTmpDir;
};

} // namespace

TEST(Startup, AnUnusableLockFolderIsAnErrorNotASecondCopy)
{
    FallbackEnvironment env;
    ASSERT_EQ(::mkdir(env.folder().constData(), 0700), 0);
    // A separate chmod, because the umask trims the mode given to mkdir: with a umask of 022, 0777
    // would become 0755 and the folder would not be open to others.
    ASSERT_EQ(::chmod(env.folder().constData(), 0777), 0);
    const auto text = [](const EZarvoError &e) { return e.Message().toStdString(); };
    // The message has two parts: a first line saying what failed and, after the line break, the
    // reason.
    EXPECT_THAT([] { CheckSingleInstance(); },
                Throws<EZarvoError>(ResultOf(
                    text, AllOf(StartsWith("Nie można sprawdzić, czy program jest już uruchomiony.\n"),
                                HasSubstr("jest dostępny dla innych użytkowników")))));
}

TEST(Startup, AFailureIsShownAndGivesANonZeroExitCode)
{
    // The plain pointer is kept for reading the records, while ownership passes to
    // setUserInterface().
    auto *ui = new zv::ui::ScriptedUserInterface;
    auto previous = zv::ui::setUserInterface(std::unique_ptr<zv::ui::UserInterface>(ui));
    const QString text = QStringLiteral("Nie można sprawdzić, czy program jest już uruchomiony.\nPowód.");
    EXPECT_NE(ReportStartupFailure(EZarvoError(text)), 0);
    // A copy, so it does not depend on how long the scripted interface lives.
    const auto records = ui->records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].kind, zv::ui::ScriptedUserInterface::Kind::Message);
    EXPECT_EQ(records[0].text, text);
    EXPECT_EQ(records[0].caption, QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(records[0].icon, zv::ui::Icon::Error);
    // Comes last: the scripted interface is no longer installed after this, and `ui` must not be
    // used any more.
    zv::ui::setUserInterface(std::move(previous));
}

TEST(Startup, AnErrorThatReachesTheEventLoopIsShownAndTheProgramGoesOn)
{
    auto *ui = new zv::ui::ScriptedUserInterface;
    auto previous = zv::ui::setUserInterface(std::unique_ptr<zv::ui::UserInterface>(ui));
    // The parameter is `auto` so that each error is thrown with its own type; a common base type
    // would slice off what marks an engine error.
    const auto report = [](auto error) {
        try {
            throw error;
        } catch (...) {
            // Takes no argument, so it can learn of the error only from the exception being
            // handled and has to be called inside a catch block.
            ReportUnhandledException();
        }
    };
    report(EZarvoError(QStringLiteral("Niepoprawna nazwa katalogu.")));
    // An engine error's text is technical, so a general Polish sentence is put before it; the
    // program's own errors are shown word for word.
    report(EZvEngineError(ZV_ERR_REQUIRED, QStringLiteral("49087 is out of range")));
    const auto records = ui->records();
    // Two records show that reporting the first error did not stop the second from being reported.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].text, QStringLiteral("Niepoprawna nazwa katalogu."));
    EXPECT_EQ(records[1].text, QStringLiteral("Operacja nie powiodła się.\n\n49087 is out of range"));
    EXPECT_EQ(records[1].icon, zv::ui::Icon::Error);
    zv::ui::setUserInterface(std::move(previous));
}

TEST(Startup, ChangedRegionalSettingsGiveWayToTheProgramsFormats)
{
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::Polish, QLocale::Poland)));
    // Guards the test itself: if the Polish formats equalled the program's, the check after the
    // event would prove nothing.
    ASSERT_NE(FormatSettings(), TFormatSettings::Program());
    TZvMainForm form;
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers the event before it returns, so the result can be checked without
    // running an event loop.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_EQ(FormatSettings(), TFormatSettings::Program());
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 5, 17), QTime(9, 5, 7))),
              QStringLiteral("2024-05-17 09:05:07"));
    // A decimal point, where Polish regional settings would give a comma.
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0.5"));
}

TEST(Startup, SetProcessFormatsFixesTheProgramsFormats)
{
    // Starts from German formats, so the test cannot pass merely because the right ones were
    // already in force.
    SetFormatSettings(TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)));
    zv::shell::SetProcessFormats();
    EXPECT_EQ(FormatSettings(), TFormatSettings::Program());
    EXPECT_EQ(DateToStr(QDate(2024, 5, 17)), QStringLiteral("2024-05-17"));
}

// With a system language of "C" the date pickers named December and Monday
// in English: Polish is the default of every widget from the start.
TEST(Startup, WidgetsSpeakPolishWhateverTheSystemsLanguage)
{
    const QLocale before;
    // The default locale belongs to the whole process; the guard restores it even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale::c());
    zv::shell::SetProcessFormats();
    // Created after SetProcessFormats(), because a top-level widget without a locale of its own
    // takes the default one.
    QCalendarWidget picker;
    picker.setSelectedDate(QDate(2026, 12, 16));
    picker.show();
    // The name is Qt's own for the month button inside the calendar, hence the check for null
    // before it is used.
    auto *month = picker.findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QStringLiteral("grudzień"));
    // Qt numbers the days from 1 for Monday.
    EXPECT_EQ(picker.locale().dayName(1, QLocale::ShortFormat),
              QLocale(QLocale::Polish).dayName(1, QLocale::ShortFormat));
    // The program's own dates keep their settings' form.
    EXPECT_EQ(DateToStr(QDate(2024, 5, 17)), QStringLiteral("2024-05-17"));
}

// Qt adds the application's display name to every title it is given; the
// main window's title is the program's own.
TEST(Startup, WindowTitlesAreLeftAsTheProgramGivesThem)
{
    const QString name = QCoreApplication::applicationName();
    const auto restore = qScopeGuard([name] { QCoreApplication::setApplicationName(name); });
    NameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Zarvo Tessarium"));
    // Without a display name of its own the application's name stands in.
    QCoreApplication::setApplicationName(QStringLiteral("inny"));
    // A display name set by NameApplication() would not follow this change of the application's
    // name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("inny"));
}

TEST_F(MainWindowFixture, TheBrowserEngineStartsWithItsSandboxNoticeInTheStatusBar)
{
    const QString notice = zv::browser::SandboxNotice(true, false);
    zv::shell::StartBrowserEngine(*form, notice);
    auto *panel = form->findChild<QLabel *>(QStringLiteral("StatusPanel0"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), notice);
    // Without a notice the engine starts and the status bar keeps its text.
    zv::shell::StartBrowserEngine(*form, QString());
    // The second call passed an empty notice, which must not wipe the text that the first one put
    // there.
    EXPECT_EQ(panel->text(), notice);
    EXPECT_TRUE(zv::browser::WaitForEngine(60000));
}

TEST(Startup, QtsOwnButtonsAndDialogsSpeakPolish)
{
    // Stops here if nothing was installed, since every later text would then be Qt's English.
    ASSERT_GT(InstallTranslations(), 0);
    // Finds the translators as children of the application object and removes them, so that later
    // tests do not run with them.
    const auto removeTranslators = qScopeGuard([] {
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    });
    // Built after the translators are installed, because the buttons get their texts when they are
    // created. The box is never shown.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zarvo Tessarium"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Drops the "&" that marks the shortcut letter, so only the word is compared.
    const auto caption = [&box](QMessageBox::StandardButton b) { return box.button(b)->text().remove(u'&'); };
    EXPECT_EQ(caption(QMessageBox::Yes), QStringLiteral("Tak"));
    EXPECT_EQ(caption(QMessageBox::No), QStringLiteral("Nie"));
    EXPECT_EQ(caption(QMessageBox::Cancel), QStringLiteral("Anuluj"));
    // Qt's own file dialog.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Otwórz"));
    // Keys read as printed on them, not as a word's translation in another sense.
    const auto keys = [](QKeyCombination k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    // NativeText passes key names through the translators, unlike PortableText, so a wrong
    // translation would show here.
    EXPECT_EQ(keys(Qt::CTRL | Qt::Key_Home), QStringLiteral("Ctrl+Home"));
    EXPECT_EQ(keys(Qt::CTRL | Qt::Key_End), QStringLiteral("Ctrl+End"));
    EXPECT_EQ(keys(Qt::Key_PageUp), QStringLiteral("PgUp"));
    EXPECT_EQ(keys(Qt::SHIFT | Qt::Key_Tab), QStringLiteral("Shift+Tab"));
    EXPECT_EQ(keys(Qt::Key_Print), QStringLiteral("Print"));
}
