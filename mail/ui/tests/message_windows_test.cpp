/*
 * Tests how an attachment file is opened: which window its extension leads to, which questions
 * come first, and what happens when the desktop finds no program. The routing function is checked
 * alone with a table. For the rest, a fixture replaces the global window hooks with lambdas that
 * append to a log, so a test compares the whole sequence of questions and openings. The last test
 * installs the program's own hooks and puts a slow opener script on PATH, to watch the busy cursor
 * and status text while it runs.
 */
#include "mail/ui/message_windows.h"

#include "mail/ui/attachment_commands.h"
#include "platform/os/process_launcher.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of the routing table. The label becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct RouteCase
{
    const char *label;
    const char *file;
    bool graphicsViewer;
    TAttachmentRoute route;
};

class AttachmentRouting : public ::testing::TestWithParam<RouteCase>
{
};

// Records where each opened file went.
class OpenedFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the hooks in force, then empties the set, so that a hook not assigned below stays
        // unset. The lambdas read the answers from the fixture at call time, which lets a test
        // change them between two files.
        saved = MessageWindowHooks();
        TMessageWindowHooks &h = MessageWindowHooks();
        h = {};
        h.ConfirmAttachment = [this] {
            log << QStringLiteral("attachment question");
            return attachmentAnswer;
        };
        h.ConfirmRisky = [this](const QString &) {
            log << QStringLiteral("risky question");
            return riskyAnswer;
        };
        h.ViewMessageFile = [this](const QString &f) { log << "viewer " + QFileInfo(f).fileName(); };
        h.ShowPicture = [this](const QString &f) { log << "picture " + QFileInfo(f).fileName(); };
        h.OpenWithDesktop = [this](const QString &f, const std::function<void(int)> &failedLater) {
            log << "desktop " + QFileInfo(f).fileName();
            // Keeps the callback, so a test can play the opener that reports its failure after the
            // call has returned.
            lateAnswer = failedLater;
            return desktopResult;
        };
        h.ChooseProgram = [this](const QString &f) { log << "open with " + QFileInfo(f).fileName(); };
    }
    void TearDown() override { MessageWindowHooks() = saved; }
    // Writes a small file and returns its full path. The owner's execute bit is added on request,
    // to check that opening removes it.
    QString file(const QString &name, bool executable = false, const QByteArray &content = "dane\n")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return path;
    }
    TMessageWindowHooks saved;
    QTemporaryDir dir;
    QStringList log;
    bool attachmentAnswer = true;
    bool riskyAnswer = true;
    // With this result the hand-over counts as done and nothing follows it in the log. A test sets
    // 31 to get the choice of a program.
    int desktopResult = 42;
    std::function<void(int)> lateAnswer;
};

} // namespace

TEST_P(AttachmentRouting, ByExtension)
{
    // Compared as int, so a failure prints plain numbers.
    EXPECT_EQ(int(RouteAttachment(QString::fromUtf8(GetParam().file), GetParam().graphicsViewer)),
              int(GetParam().route));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttachmentRouting,
    ::testing::Values(RouteCase{"Eml", "/t/list.EML", false, TAttachmentRoute::MessageFile},
                      RouteCase{"Msg", "/t/list.msg", true, TAttachmentRoute::MessageFile},
                      RouteCase{"VCard", "/t/jan.Vcf", false, TAttachmentRoute::VCard},
                      RouteCase{"PngWithViewer", "/t/obraz.PNG", true, TAttachmentRoute::Picture},
                      RouteCase{"PngWithoutViewer", "/t/obraz.PNG", false, TAttachmentRoute::Desktop},
                      RouteCase{"PsdWithViewer", "/t/warstwy.psd", true, TAttachmentRoute::Picture},
                      RouteCase{"SvgIsNotOnTheList", "/t/rysunek.svg", true, TAttachmentRoute::Desktop},
                      RouteCase{"NoExtension", "/t/README", true, TAttachmentRoute::Desktop}),
    [](const ::testing::TestParamInfo<RouteCase> &i) { return i.param.label; });

TEST_F(OpenedFiles, EachKindReachesItsWindowAfterTheQuestion)
{
    OpenAttachmentFile(file("a.eml"), true);
    OpenAttachmentFile(file("b.png"), true);
    OpenAttachmentFile(file("c.pdf"), true);
    // From here the log shows two entries for one file: the attempt with the desktop and then the
    // choice of a program.
    desktopResult = 31; // no program for the type: the user picks one
    OpenAttachmentFile(file("d.xyz"), true);
    // A refusal ends the matter: the last file leaves its question in the log and nothing after
    // it.
    attachmentAnswer = false;
    OpenAttachmentFile(file("e.pdf"), true);
    EXPECT_EQ(log, QStringList({"attachment question", "viewer a.eml", "attachment question", "picture b.png",
                                "attachment question", "desktop c.pdf", "attachment question",
                                "desktop d.xyz", "open with d.xyz", "attachment question"}));
}

// The opener is never waited for: its "no program" comes after the hand-over,
// and only a failure offers the choice.
TEST_F(OpenedFiles, AnOpenerThatFailsLaterOffersTheProgramsThen)
{
    OpenAttachmentFile(file("f.pdf"), true);
    EXPECT_EQ(log, QStringList({"attachment question", "desktop f.pdf"}));
    // The first call has returned with no choice offered; the failure arrives through the kept
    // callback.
    ASSERT_TRUE(lateAnswer);
    lateAnswer(zv::os::kShellNoAssociation);
    EXPECT_EQ(log, QStringList({"attachment question", "desktop f.pdf", "open with f.pdf"}));
    log.clear();
    OpenAttachmentFile(file("g.pdf"), true);
    lateAnswer(zv::os::kShellFileNotFound); // the file went: nothing to choose for
    EXPECT_EQ(log, QStringList({"attachment question", "desktop g.pdf"}));
}

TEST_F(OpenedFiles, FilesThatMayRunAreAskedAboutEveryTimeAndNeverKeepTheExecBit)
{
    // Without this hook the general question is skipped. The question about files that may run is
    // separate and still comes up.
    MessageWindowHooks().ConfirmAttachment = nullptr; // "do not ask again" was ticked
    const QString script = file("instalator.sh", true, "#!/bin/sh\necho x\n");
    // This file has no execute bit, yet it is asked about: its extension is enough to count it
    // among those that may run.
    const QString entry = file("gra.desktop");
    const QString plain = file("dane.dat", true);
    // The two refused files leave a question each and are not opened. The third call asks about
    // the second file again, although it was refused before, and opens it. The data file is opened
    // without a question.
    riskyAnswer = false;
    OpenAttachmentFile(script, false);
    OpenAttachmentFile(entry, false);
    riskyAnswer = true;
    OpenAttachmentFile(entry, false);
    OpenAttachmentFile(plain, false); // its exec bit went: plain data now
    EXPECT_EQ(log, QStringList({"risky question", "risky question", "risky question", "desktop gra.desktop",
                                "desktop dane.dat"}));
    // The script was refused and has still lost its execute bit, so the bit is removed whatever
    // the answer.
    for (const QString &f : {script, entry, plain})
        EXPECT_FALSE(QFileInfo(f).isExecutable()) << f.toStdString();
    // The mail windows ask before they hand a file over: not twice.
    log.clear();
    // The third argument says that the user has already been asked.
    OpenAttachmentFile(entry, false, true);
    EXPECT_EQ(log, QStringList({"desktop gra.desktop"}));
}

namespace {

// A desktop opener on PATH that holds on until the test lets it go, then
// says it has no program for the file.
class SlowOpener
{
public:
    // Writes an xdg-open script into a temporary folder and puts that folder at the front of PATH,
    // so it is found before a real one. The old PATH stays behind it, because the script needs
    // sleep. The script looks for the "go" file every 0.05 seconds and exits with 3 once it
    // exists.
    SlowOpener() : savedPath(qgetenv("PATH"))
    {
        QDir(dir.path()).mkdir(QStringLiteral("bin"));
        QFile script(dir.filePath(QStringLiteral("bin/xdg-open")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexit 3\n")
                         .arg(go())
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", dir.filePath(QStringLiteral("bin")).toUtf8() + ':' + savedPath);
    }
    // PATH belongs to the whole process, so it is put back for later tests.
    ~SlowOpener() { qputenv("PATH", savedPath); }
    QString go() const { return dir.filePath(QStringLiteral("go")); }
    // Opening for writing creates the empty file that the script waits for.
    void letGo() const { QFile(go()).open(QIODevice::WriteOnly); }

private:
    QTemporaryDir dir;
    QByteArray savedPath;
};

} // namespace

// While the desktop's opener decides about an attachment the busy cursor and
// a status text in the window show that work goes on; both are gone when it
// says it has no program and the choice of one comes up.
TEST_F(OpenedFiles, TheWindowIsBusyWithAStatusWhileTheDesktopsOpenerDecides)
{
    zv::test::ScriptedUi ui;
    // This dialog is not among the hooks that TearDown restores. The guard copies it before the
    // installation below and puts it back even if an assertion ends the test early.
    const auto restoreOpenFile =
        qScopeGuard([saved = AttachmentDialogs().OpenFile] { AttachmentDialogs().OpenFile = saved; });
    // Replaces the fixture's recording hooks with the program's own. The question and the choice
    // are overridden afterwards, or installation would undo them.
    InstallMessageWindows();
    TMessageWindowHooks &h = MessageWindowHooks();
    h.ConfirmAttachment = [] { return true; };
    // Stays -1 until the choice comes up, which is what the wait below looks for. The values are
    // taken at that moment, to show that the busy state ended before the choice appeared and not
    // after it.
    int busyAtChoice = -1;
    QString statusAtChoice;
    QMainWindow window;
    window.statusBar()->showMessage(QString());
    h.ChooseProgram = [&](const QString &) {
        busyAtChoice = ui->busyDepth();
        statusAtChoice = window.statusBar()->currentMessage();
    };
    window.show();
    window.activateWindow();
    // The status text is expected in this window, so it has to be the active one before the file
    // is opened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const SlowOpener opener;

    OpenAttachmentFile(file(QStringLiteral("umowa.xyz")), false, true);
    // No race here: the script cannot finish before letGo(), so the busy state must still be on.
    EXPECT_EQ(ui->busyDepth(), 1);
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("Otwieranie pliku umowa.xyz..."));
    opener.letGo();
    ASSERT_TRUE(zv::test::waitFor([&] { return busyAtChoice >= 0; }));
    EXPECT_EQ(busyAtChoice, 0);
    EXPECT_EQ(statusAtChoice, QString());
    EXPECT_EQ(ui->busyDepth(), 0);
}
