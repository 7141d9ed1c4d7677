/*
 * Checks comma-separated text, the text form of a file association, the dispatch of command-line
 * and macro requests to handlers, and the registration of default programs with the desktop. The
 * first tests stay in memory or in a temporary folder. Those built on DesktopRegistration change
 * files in the user's application and configuration folders, run the xdg tools and read the result
 * back through the shell functions. Inside such a test the order of steps matters, because each
 * change of the default handler is the starting point of the next check.
 */
#include "foundation/app_storage.h"
#include "foundation/program_ini.h"
#include "platform/os/user_registry.h"
#include "platform/ui/scripted_user_interface.h"
#include "shell/default_mail_client.h"
#include "shell/file_types.h"
#include "testsupport/qt_wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT here leaves only this helper, so the calling test goes on. The file is flushed
// and closed when f goes out of scope, which lets the caller read it at once.
void writeFile(const QString &path, const QString &text)
{
    // The applications folder may not exist yet, since the fixture removes it before a test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

QString applications() { return UserApplicationsFolder(); }

} // namespace

TEST(CommaText, SplitsAndJoinsAsTheTextFormNeedsIt)
{
    // Outside quotes a blank separates items just as a comma does, so "f g" gives two. Inside
    // quotes blanks stay and a doubled quote stands for one: "d""e" becomes d"e. Two commas in a
    // row give an empty item, and so does the comma at the end.
    EXPECT_EQ(SplitCommaText(QStringLiteral(" a, \"b c\" ,\"d\"\"e\",,f g,")),
              QStringList({"a", "b c", "d\"e", "", "f", "g", ""}));
    const QStringList items{"Name=eml.File", "Desc=Wiadomość pocztowa", "", "x\"y", "a,b"};
    // The items cover what needs quoting: a blank, an empty text, a quote and a comma.
    EXPECT_EQ(SplitCommaText(JoinCommaText(items)), items);
    // A single empty item is written as a pair of quotes, so it leaves a trace in the text.
    EXPECT_EQ(JoinCommaText({QString()}), QStringLiteral("\"\""));
}

TEST(FileAssociation, TextFormRoundTripsWithCommandsInVerbOrder)
{
    TFileAssociation a;
    a.Name = QStringLiteral("eml.File");
    a.Description = QStringLiteral("Wiadomość pocztowa");
    a.Extensions = QStringList{"eml", "msg"};
    a.Owns = false;
    a.IconIndex = 3;
    // Print is set before Open on purpose: the checks below expect "open" at index 0, which shows
    // that commands are ordered by verb and not by the time they were added.
    a.SetPrintCommand(QStringLiteral("\"%1\" /p"));
    a.SetOpenCommand(QString());
    a.SetCommand(QStringLiteral("open"), QStringLiteral("x")); // replaces "Open", spelling included
    ASSERT_EQ(a.Commands().size(), 2);
    EXPECT_EQ(a.Commands()[0].Verb, QStringLiteral("open"));
    // Verbs are looked up without regard to letter case, and a verb that is absent gives -1.
    EXPECT_EQ(a.FindCommand(QStringLiteral("PRINT")), 1);
    EXPECT_EQ(a.FindCommand(QStringLiteral("New")), -1);

    const QString text = a.GetAsText();
    // An item is quoted as a whole, key included, when its value holds a blank or a comma:
    // "Exts=eml,msg" is quoted, Name=eml.File is not. Only the start is compared, as the commands
    // come after the icon.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Name=eml.File,\"Desc=Wiadomość pocztowa\",\"Exts=eml,msg\","
                                               "Owns=False,Icon=3,")))
        << text.toStdString();
    const TFileAssociation b(text);
    // Comparing the text written again covers every part that the text form holds; the checks
    // after it look at single fields.
    EXPECT_EQ(b.GetAsText(), text);
    EXPECT_EQ(b.Extensions, a.Extensions);
    EXPECT_FALSE(b.Owns);
    // This command holds quotes of its own, so it has to survive being quoted inside an item that
    // is quoted again.
    EXPECT_EQ(b.Commands()[1].Command, QStringLiteral("\"%1\" /p"));
}

TEST(FileAssociation, ReadingKeepsTheEarlierOfTwoItems)
{
    // Two items come twice: Name with different values, and a command whose verb differs only in
    // letter case. The first one counts in both cases. Keys and the word TRUE are also read in any
    // letter case, as "owns=TRUE" shows.
    const TFileAssociation a(QStringLiteral("Name=a,\"cmds=\"\"Open\"\",\"\"first\"\"\",Icon=x,"
                                            "\"cmds=\"\"OPEN\"\",\"\"second\"\"\",owns=TRUE,Name=b"));
    ASSERT_EQ(a.Commands().size(), 1);
    EXPECT_EQ(a.Commands()[0].Verb, QStringLiteral("Open"));
    EXPECT_EQ(a.Commands()[0].Command, QStringLiteral("first"));
    EXPECT_EQ(a.Name, QStringLiteral("a"));
    EXPECT_EQ(a.IconIndex, 0); // "x" is no number
    EXPECT_TRUE(a.Owns);
}

struct CommandLineCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *label;
    QStringList args;
    QStringList dispatched; // "verb|file|options" or "switch|text"
};

class ShellCommandLine : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P(ShellCommandLine, Dispatches)
{
    // All handlers write to one list, so the comparison covers the order of calls across handlers
    // as well as their arguments.
    QStringList got;
    TShellCommandInterface sci;
    sci.OnCmdOpenFile = [&](const QString &f, const QString &o) { got << "Open|" + f + "|" + o; };
    sci.OnCmdPrintFile = [&](const QString &f, const QString &o) { got << "Print|" + f + "|" + o; };
    // The verb is written as it was received, while the two handlers above write a fixed word. The
    // "zip" case thus shows that an unknown verb is handed on.
    sci.OnCmdCustom = [&](const QString &v, const QString &f, const QString &o) {
        got << v + "|" + f + "|" + o;
    };
    sci.OnCommandSwitch = [&](const QString &s) { got << "switch|" + s; };
    sci.ProcessCommandLine(GetParam().args);
    EXPECT_EQ(got, GetParam().dispatched);
}

// The verb ends at the first colon, so the one in "C:" stays in the file name. Options start after
// a slash if there is one, else after the first dash: "C:\my-mail.eml" splits into "C:\my" and
// "mail.eml", but "a-b/c-d" into "a-b" and "c-d". Arguments are handled from the last to the
// first, and an empty one reaches the switch handler with an empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellCommandLine,
    ::testing::Values(
        CommandLineCase{"OpenVerb", {"/open:C:\\mail.eml"}, {"Open|C:\\mail.eml|"}},
        CommandLineCase{"DashSeparatesOptions", {"/open:C:\\my-mail.eml"}, {"Open|C:\\my|mail.eml"}},
        CommandLineCase{"SlashBeforeDash", {"-print:a-b/c-d"}, {"Print|a-b|c-d"}},
        CommandLineCase{"CustomVerb", {"/zip:plik"}, {"zip|plik|"}},
        CommandLineCase{"PlainNameIsOpen", {"poczta.eml"}, {"Open|poczta.eml|"}},
        CommandLineCase{"SwitchWithoutColon", {"/tray"}, {"switch|tray"}},
        CommandLineCase{
            "LastArgumentFirst", {"a.eml", "/x", "b.vcf"}, {"Open|b.vcf|", "switch|x", "Open|a.eml|"}},
        CommandLineCase{"EmptyIsASwitchOfNothing", {""}, {"switch|"}}),
    [](const ::testing::TestParamInfo<CommandLineCase> &i) { return i.param.label; });

TEST(ShellCommands, MacroLinesKeepQuotedNamesWhole)
{
    QStringList got, kept;
    TShellCommandInterface sci;
    sci.OnCmdOpenFile = [&](const QString &f, const QString &o) { got << f + "|" + o; };
    sci.OnExecuteMacro = [&](const QStringList &lines) { kept = lines; };
    // The quotes keep "Moje pliki" in one file name, and what follows the closing quote is passed
    // as options. "[open" in small letters reaches the same handler as "[Open".
    sci.ExecuteMacro({QStringLiteral("[Open \"C:\\Moje pliki\\list.eml\"]"),
                      QStringLiteral("[open \"a.vcf\" /x y]"), QStringLiteral("[Print \"b\"]"),
                      QStringLiteral("[]"), QStringLiteral("inne")});
    EXPECT_EQ(got, QStringList({"C:\\Moje pliki\\list.eml|", "a.vcf|/x y"}));
    // No print handler: that line is passed on with the others not handled.
    EXPECT_EQ(kept, QStringList({"[Print \"b\"]", "[]", "inne"}));
}

TEST(ShellCommands, AFileOnTheCommandLineBecomesAnOpenRequest)
{
    QTemporaryDir dir;
    // Quotes in the file name have to be doubled in the macro line, or the name would end early
    // when the line is split.
    const QString file = dir.filePath(QStringLiteral("a \"b\".eml"));
    writeFile(file, QStringLiteral("x"));
    // Only the argument that names an existing file gives a macro: the switch is left out, and so
    // is brak.eml, which was not created.
    EXPECT_EQ(OpenFileMacros({QStringLiteral("/tray"), file, dir.filePath(QStringLiteral("brak.eml"))}),
              QStringList{"[Open \"" + dir.path() + "/a \"\"b\"\".eml\"]"});
}

// The desktop side, in the test's own HOME and XDG folders.
class DesktopRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so the bodies can take both
        // tools for granted.
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            GTEST_SKIP() << "xdg-utils and desktop-file-utils are needed";
        // This deletes the user's whole applications folder, so the tests must run with HOME and
        // the XDG folders pointing at test folders. Together with the removal of mimeapps.list it
        // drops the entries and defaults that an earlier test left.
        QDir(applications()).removeRecursively();
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                          .filePath(QStringLiteral("mimeapps.list")));
        // A stored "Old Value" is not overwritten by a later registration, so one left from an
        // earlier test would spoil the check of what gets saved.
        zv::os::registry::deleteValue(QStringLiteral("Software\\Classes\\.eml"), QStringLiteral("Old Value"));
    }
    static void validate(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("desktop-file-validate"), {path});
        ASSERT_TRUE(p.waitForFinished(60000));
        // The output is read only if this check fails, because the message is built only then. On
        // success it is still there for the next line, which demands silence: a mere warning from
        // the tool fails the test too.
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
    }
    static void setDefault(const QString &id, const QString &mime)
    {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), id, mime});
        // The tool has to end before the test goes on, since the next step reads the default it
        // sets.
        ASSERT_TRUE(p.waitForFinished(60000));
    }
};

TEST_F(DesktopRegistration, RegisteredExtensionOpensWithTheRunningProgram)
{
    EXPECT_FALSE(IsExtensionAssociated(QStringLiteral(".eml")));
    TShellCommandInterface sci;
    RegisterExtension(sci, QStringLiteral(".eml"), QStringLiteral("Wiadomość pocztowa"));

    // The entry's file name carries the association's name, "eml.File", behind the program's
    // prefix.
    const QString entry = QDir(applications()).filePath(QStringLiteral("zarvo-tessarium-eml.File.desktop"));
    validate(entry);
    // The desktop knows types rather than extensions, so registering .eml shows up as the handler
    // of message/rfc822.
    EXPECT_EQ(DesktopDefaultHandler(QStringLiteral("message/rfc822")),
              QStringLiteral("zarvo-tessarium-eml.File.desktop"));
    EXPECT_EQ(DesktopEntryProgram(QStringLiteral("zarvo-tessarium-eml.File.desktop")),
              QCoreApplication::applicationFilePath());
    EXPECT_TRUE(IsExtensionAssociated(QStringLiteral(".eml")));
    // The test executable is not the installed program's name.
    EXPECT_FALSE(IsExtensionRegistered(QStringLiteral(".eml")));
    // Registering one extension must leave others alone.
    EXPECT_FALSE(IsExtensionAssociated(QStringLiteral(".vcf")));
}

TEST_F(DesktopRegistration, AnotherProgramsTypeIsKeptOnceAsOldValue)
{
    // The other program needs a real entry that claims the type before it can be made the default.
    writeFile(QDir(applications()).filePath(QStringLiteral("inny.desktop")),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Inny\nExec=/usr/bin/inny %f\n"
                             "MimeType=message/rfc822;\n"));
    setDefault(QStringLiteral("inny.desktop"), QStringLiteral("message/rfc822"));
    // Keeps access to the scripted interface after its ownership has moved to setUserInterface. It
    // must not be used once another interface is set at the end of the test.
    zv::ui::ScriptedUserInterface *script = nullptr;
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        script = ui.get();
        zv::ui::setUserInterface(std::move(ui));
    }
    TShellCommandInterface sci;
    RegisterExtension(sci, QStringLiteral(".eml"), QStringLiteral("Wiadomość pocztowa"));
    EXPECT_TRUE(script->records().isEmpty()); // forced: no question
    // What is saved is the file name of the desktop entry that was the default before.
    EXPECT_EQ(
        zv::os::registry::readString(QStringLiteral("Software\\Classes\\.eml"), QStringLiteral("Old Value")),
        QStringLiteral("inny.desktop"));

    // A third program takes it, then we again: the first "Old Value" stays.
    setDefault(QStringLiteral("trzeci.desktop"), QStringLiteral("message/rfc822"));
    RegisterExtension(sci, QStringLiteral(".eml"), QStringLiteral("Wiadomość pocztowa"));
    EXPECT_EQ(
        zv::os::registry::readString(QStringLiteral("Software\\Classes\\.eml"), QStringLiteral("Old Value")),
        QStringLiteral("inny.desktop"));

    // Without force the user is asked, and "No" leaves the other program.
    setDefault(QStringLiteral("inny.desktop"), QStringLiteral("message/rfc822"));
    // The answer must be queued before Register, which asks its question during the call.
    script->pushAnswer(zv::ui::Button::No);
    // A copy of the association that RegisterExtension put into sci, so the question is about the
    // same extension.
    TFileAssociation a(sci.FileAssociations.first());
    a.Register(QStringLiteral("ShellCmdInterface"), false);
    // Exactly one record in the whole test: the two forced registrations added none. The ASSERT
    // also guards the index 0 used below.
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("Czy program ma otwierać pliki z rozszerzeniem \"eml\"?"));
    EXPECT_EQ(script->records()[0].caption, QStringLiteral("Skojarzenie plików"));
    EXPECT_EQ(DesktopDefaultHandler(QStringLiteral("message/rfc822")), QStringLiteral("inny.desktop"));
    zv::ui::setUserInterface(nullptr);
}

TEST_F(DesktopRegistration, MailClientIsOurEntryForThisProgramFolder)
{
    EXPECT_FALSE(IsDefaultMailClient());
    ASSERT_TRUE(MakeDefaultMailClient());
    validate(QDir(applications()).filePath(MailClientDesktopFileId()));
    EXPECT_EQ(DesktopDefaultHandler(QStringLiteral("x-scheme-handler/mailto")), MailClientDesktopFileId());
    EXPECT_TRUE(IsDefaultMailClient());

    // The entry's name in other letter case still counts.
    const QString upper = QStringLiteral("ZARVO-TESSARIUM-MAILTO.desktop");
    // On a file system that tells letter case apart this is a second entry for the same program,
    // so only the name differs.
    QFile::copy(QDir(applications()).filePath(MailClientDesktopFileId()),
                QDir(applications()).filePath(upper));
    setDefault(upper, QStringLiteral("x-scheme-handler/mailto"));
    EXPECT_TRUE(IsDefaultMailClient());
    // Removed so that the last part works with the entry under its usual name alone.
    QFile::remove(QDir(applications()).filePath(upper));

    // Another installation's entry (another folder) is not this program.
    writeFile(QDir(applications()).filePath(MailClientDesktopFileId()),
              MailClientDesktopEntryText(QStringLiteral("/opt/inna kopia/zarvo")));
    // The default still names the upper-case entry, so it has to be set back. The name now matches
    // and only the program's path differs, which is enough for the answer to be no.
    setDefault(MailClientDesktopFileId(), QStringLiteral("x-scheme-handler/mailto"));
    // The path holds a blank, so this also checks that it comes back whole from the entry's
    // command.
    EXPECT_EQ(DesktopEntryProgram(MailClientDesktopFileId()), QStringLiteral("/opt/inna kopia/zarvo"));
    EXPECT_FALSE(IsDefaultMailClient());
}

TEST_F(DesktopRegistration, TheBackgroundQueryGivesTheSameAnswerAndNothingToAClosedReceiver)
{
    ASSERT_TRUE(MakeDefaultMailClient());
    const QString type = QStringLiteral("x-scheme-handler/mailto");
    // Lives until the end of the test, so the first two queries can deliver their answers.
    QObject receiver;
    QStringList answers;
    QueryDesktopDefaultHandler(type, &receiver, [&](const QString &handler) { answers << handler; });
    EXPECT_TRUE(answers.isEmpty()); // nothing before the event loop runs
    // The answer arrives through the event loop, so the test has to wait for it instead of
    // comparing at once.
    ZV_TRY_COMPARE(answers.size(), 1);
    EXPECT_EQ(answers.value(0), MailClientDesktopFileId());

    // A type the tool refuses still answers, empty.
    QueryDesktopDefaultHandler(QStringLiteral("-x"), &receiver,
                               [&](const QString &handler) { answers << handler; });
    ZV_TRY_COMPARE(answers.size(), 2);
    EXPECT_TRUE(answers.value(1).isEmpty());

    bool called = false;
    {
        // Destroyed at the end of the block, before the event loop has run, so the query is still
        // open when its receiver goes.
        QObject gone;
        QueryDesktopDefaultHandler(type, &gone, [&](const QString &) { called = true; });
    }
    {
        // A widget deletes its children before its connections go.
        QWidget goneWindow;
        QueryDesktopDefaultHandler(type, &goneWindow, [&](const QString &) { called = true; });
    }
    // Gives the two queries time to finish; without the wait the check would pass simply because
    // nothing had been delivered yet.
    QTest::qWait(300);
    EXPECT_FALSE(called);
}

// The question at start comes once, and only after the delay that keeps the
// desktop's tool off the start; a program that is the mail client is not asked.
TEST_F(DesktopRegistration, TheMailClientQuestionComesOnceAfterTheStart)
{
    QTemporaryDir dir;
    TZvAppStorage storage(dir.filePath(QStringLiteral("zarvo_db.xml")));
    QWidget window;
    window.show();
    QElapsedTimer clock;
    QList<qint64> asked;
    // Looks for the dialog every 10 ms and closes it. A timer also fires while a dialog runs its
    // own event loop, when the test's next line could not be reached.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &window, [&] {
        // Only visible dialogs count, so one that was already closed but still exists is not
        // recorded twice.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible()) {
                asked << clock.elapsed();
                dialog->reject();
            }
    });
    answer.start(10);
    constexpr int delayMs = 300;
    // Started before the offer, so the measured time covers the whole delay.
    clock.start();
    OfferDefaultMailClient(storage, &window, delayMs);
    ZV_TRY_COMPARE(asked.size(), 1);
    EXPECT_GE(asked.value(0), delayMs);
    // Waits longer than one more delay, so a repeated question would have time to appear.
    QTest::qWait(delayMs + 300);
    EXPECT_EQ(asked.size(), 1);

    ASSERT_TRUE(MakeDefaultMailClient());
    // With no delay and a full second to wait, a question would show up here if the program were
    // still taken for a stranger.
    OfferDefaultMailClient(storage, &window, 0);
    QTest::qWait(1000);
    EXPECT_EQ(asked.size(), 1);
}
