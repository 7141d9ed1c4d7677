/*
 * Checks the path from a file to a started program: splitting an Exec line into arguments, finding
 * the desktop entries that suit the file, and launching the chosen one from the dialog. Entries
 * are written into temporary folders that the tests pass in as the data folders, so the expected
 * lists can be exact. The program starter, file chooser and terminal command are assigned through
 * static accessors; a replacement lasts until the next assignment, and the fixture saves two of
 * them and puts them back. Its tests run real shell scripts and read back the arguments those
 * recorded.
 */
#include "mail/ui/open_with_dialog.h"

#include "mail/core/tests/mail_identity.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/qt_wait.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One table row: the Exec line and the full list expected from it, program first. The label
// becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct ExecCase
{
    const char *label, *exec;
    QStringList args;
};

class DesktopExec : public ::testing::TestWithParam<ExecCase>
{
};

TEST_P(DesktopExec, FileIsOneArgumentAndFieldCodesGo)
{
    // The path holds a space, a semicolon and "$(x)", which a shell would split or expand.
    // Comparing the whole list shows that it stays a single element.
    EXPECT_EQ(DesktopExecArguments(QString::fromUtf8(GetParam().exec), QStringLiteral("/tmp/a b;$(x).pdf")),
              GetParam().args);
}

// A code inside a word is replaced in place, so "--file=%f" stays one argument, and "100%%"
// becomes "100%". The codes %i, %c and %k vanish without leaving empty arguments, and a line with
// no file code gets the path at its end.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopExec,
    ::testing::Values(
        ExecCase{"FileCode", "evince %f", {"evince", "/tmp/a b;$(x).pdf"}},
        ExecCase{"UrlListCode", "viewer --new %U", {"viewer", "--new", "/tmp/a b;$(x).pdf"}},
        ExecCase{"NoCodeAddsTheFile", "gedit", {"gedit", "/tmp/a b;$(x).pdf"}},
        ExecCase{"IconAndCaptionDropped", "app %i %c %k %f", {"app", "/tmp/a b;$(x).pdf"}},
        ExecCase{"Quoted",
                 "\"/opt/My App/run\" --x=\"a \\\"b\\\"\" %f",
                 {"/opt/My App/run", "--x=a \"b\"", "/tmp/a b;$(x).pdf"}},
        ExecCase{"EmbeddedAndPercent", "app --file=%f 100%%", {"app", "--file=/tmp/a b;$(x).pdf", "100%"}}),
    [](const ::testing::TestParamInfo<ExecCase> &i) { return std::string(i.param.label); });

void writeEntry(const QString &folder, const QString &name, const QByteArray &text)
{
    // An existing folder counts as success for mkpath, so several entries can go into one folder.
    QDir().mkpath(folder);
    zv::test::writeFile(folder + u'/' + name, text);
}

TEST(OpenWith, ProgramsThatDeclareTheTypeOrItsParentsAreOffered)
{
    QTemporaryDir user, system;
    const QString userApps = user.path() + QStringLiteral("/applications");
    const QString systemApps = system.path() + QStringLiteral("/applications");
    // The file tested is C source, while this entry names just text/plain, so it is found through
    // the parent type. The name expected below is the Polish one, not the plain Name.
    writeEntry(systemApps, QStringLiteral("edytor.desktop"),
               "[Desktop Entry]\nType=Application\nName=Editor\nName[pl]=Edytor\nExec=edytor %F\n"
               "MimeType=text/plain;\n");
    writeEntry(
        systemApps, QStringLiteral("kod.desktop"),
        "[Desktop Entry]\nType=Application\nName=Kod\nExec=kod %f\nMimeType=text/x-csrc;text/plain;\n");
    writeEntry(
        systemApps, QStringLiteral("ukryty.desktop"),
        "[Desktop Entry]\nType=Application\nName=Ukryty\nExec=u %f\nNoDisplay=true\nMimeType=text/plain;\n");
    writeEntry(systemApps, QStringLiteral("obrazy.desktop"),
               "[Desktop Entry]\nType=Application\nName=Obrazy\nExec=o %f\nMimeType=image/png;\n");
    // The user's own entry of the same id wins and hides it.
    writeEntry(userApps, QStringLiteral("kod.desktop"),
               "[Desktop Entry]\nType=Application\nName=Kod\nHidden=true\n");
    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("program.c"));
    zv::test::writeFile(source, "int main(void) { return 0; }\n");

    // One entry is left of four: "ukryty" has NoDisplay, "obrazy" handles another type, and "kod",
    // which names the C type itself, is masked by the user's Hidden entry. The user folder stands
    // first in the list.
    const QList<TDesktopApplication> apps = ApplicationsForFile(source, {user.path(), system.path()});
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first().Name, QStringLiteral("Edytor"));
    EXPECT_EQ(apps.first().Id, QStringLiteral("edytor.desktop"));

    // Chosen in the dialog, the program starts with the file as one argument.
    QString started;
    QStringList arguments;
    const auto saved = TOpenWithDialog::StartProgram();
    // Records the call instead of starting anything, and returns true as a successful start would.
    // It captures locals by reference, so it must not be called after they are gone.
    TOpenWithDialog::StartProgram() = [&](const QString &program, const QStringList &args) {
        started = program;
        arguments = args;
        return true;
    };
    TOpenWithDialog dlg(source, false, nullptr, {user.path(), system.path()});
    auto *list = dlg.findChild<QListWidget *>(QStringLiteral("ProgramList"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    EXPECT_TRUE(dlg.Launch());
    EXPECT_EQ(started, QStringLiteral("edytor"));
    // "edytor %F" arrives split: the program name went to `started`, and the file code became one
    // absolute path.
    EXPECT_EQ(arguments, QStringList{QFileInfo(source).absoluteFilePath()});

    // "Inny program..." takes any executable and nothing else.
    const auto savedChoose = TOpenWithDialog::ChooseProgramFile();
    // A fixed answer replaces the file chooser, which would otherwise wait for a user.
    TOpenWithDialog::ChooseProgramFile() = [](QWidget *) { return QStringLiteral("/bin/cat"); };
    dlg.findChild<QPushButton *>(QStringLiteral("OtherProgramBtn"))->click();
    // The click alone accepts the dialog but starts nothing; Launch does that, and now takes the
    // picked file although a list row was selected before.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Launch());
    EXPECT_EQ(started, QStringLiteral("/bin/cat"));
    TOpenWithDialog::ChooseProgramFile() = savedChoose;
    TOpenWithDialog::StartProgram() = saved;
}

// A script that stands in for a program: it writes its arguments, one a line,
// into `record` and ends with `exitCode`.
QString fakeProgram(const QTemporaryDir &dir, const QString &name, const QString &record, int exitCode)
{
    const QString path = dir.filePath(name);
    // Quoting "$@" keeps an argument with spaces on one line, and the single quotes do the same
    // for a record path with spaces. The redirection creates the record even when there are no
    // arguments.
    zv::test::writeFile(path,
                        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\nexit %2\n")
                            .arg(record)
                            .arg(exitCode)
                            .toUtf8());
    // The script is started by its path, so it needs the execute bit; the permissions it already
    // has are kept.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// A missing record gives an empty list, so callers can poll before the script has run. Skipping
// empty parts drops the piece after the last newline, and would also drop an empty argument.
QStringList recordedArguments(const QString &record)
{
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Offers two text/plain programs that differ in their Terminal key, so the terminal command alone
// decides whether Vim is listed.
class OpenWithPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        // The raw pointer is taken before ownership moves away. It is for use in the test body, as
        // TearDown replaces the interface.
        script = ui.get();
        zv::ui::setUserInterface(std::move(ui));
        writeEntry(data.path() + QStringLiteral("/applications"), QStringLiteral("vim.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Vim\nExec=vim %F\nTerminal=true\n"
                   "MimeType=text/plain;\n");
        writeEntry(data.path() + QStringLiteral("/applications"), QStringLiteral("edytor.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Edytor\nExec=edytor %f\nTerminal=false\n"
                   "MimeType=text/plain;\n");
        zv::test::writeFile(document, "tekst\n");
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so the replaced functions do not leak into
        // later tests.
        TOpenWithDialog::TerminalCommandLine() = savedTerminal;
        TOpenWithDialog::ChooseProgramFile() = savedChoose;
        zv::ui::setUserInterface(nullptr);
    }
    QStringList offered(const TOpenWithDialog &dlg)
    {
        QStringList names;
        for (const TDesktopApplication &app : dlg.Applications())
            names << app.Name;
        return names;
    }
    QTemporaryDir data, files;
    // Must stay below `files`, because members are initialised in declaration order and this one
    // uses it.
    const QString document = files.filePath(QStringLiteral("notatka.txt"));
    zv::ui::ScriptedUserInterface *script = nullptr;
    // Read while the fixture is constructed, before a test body can assign a replacement.
    const std::function<QStringList()> savedTerminal = TOpenWithDialog::TerminalCommandLine();
    const std::function<QString(QWidget *)> savedChoose = TOpenWithDialog::ChooseProgramFile();
};

// A terminal program runs in the terminal emulator, the program and the file
// its arguments; without an emulator it is not offered.
TEST_F(OpenWithPrograms, ATerminalProgramRunsInTheTerminalOrIsNotOffered)
{
    // An empty command line means that no emulator was found.
    TOpenWithDialog::TerminalCommandLine() = [] { return QStringList(); };
    EXPECT_EQ(offered(TOpenWithDialog(document, false, nullptr, {data.path()})), QStringList{"Edytor"});

    const QString record = files.filePath(QStringLiteral("terminal-args"));
    const QString terminal = fakeProgram(files, QStringLiteral("terminal"), record, 0);
    TOpenWithDialog::TerminalCommandLine() = [terminal] {
        return QStringList{terminal, QStringLiteral("-e")};
    };
    TOpenWithDialog dlg(document, false, nullptr, {data.path()});
    ASSERT_EQ(offered(dlg), (QStringList{"Edytor", "Vim"}));
    // Row 1 is Vim, as the check just above fixes the order of the list.
    dlg.findChild<QListWidget *>(QStringLiteral("ProgramList"))->setCurrentRow(1);
    EXPECT_TRUE(dlg.Launch());
    // The script is a separate process and may write its record after Launch has returned, hence
    // the wait.
    EXPECT_TRUE(zv::test::waitFor([&] { return !recordedArguments(record).isEmpty(); }));
    // The emulator's own "-e" comes first, then the program from the Exec line, then the file in
    // place of %F.
    EXPECT_EQ(recordedArguments(record), (QStringList{QStringLiteral("-e"), QStringLiteral("vim"),
                                                      QFileInfo(document).absoluteFilePath()}));
    // The fake terminal ends with code 0, so no message is expected.
    EXPECT_TRUE(script->records().isEmpty());
}

// A program that gives up at once is told in Polish, not lost in silence.
TEST_F(OpenWithPrograms, AProgramThatEndsAtOnceWithAnErrorIsReported)
{
    const QString record = files.filePath(QStringLiteral("program-args"));
    const QString failing = fakeProgram(files, QStringLiteral("przeglądarka"), record, 3);
    TOpenWithDialog::ChooseProgramFile() = [failing](QWidget *) { return failing; };
    TOpenWithDialog dlg(document, false, nullptr, {data.path()});
    dlg.findChild<QPushButton *>(QStringLiteral("OtherProgramBtn"))->click();
    // True means only that the program was started; exit code 3 is reported later, which is why
    // the next line waits for a message.
    EXPECT_TRUE(dlg.Launch());
    EXPECT_TRUE(zv::test::waitFor([&] { return !script->records().isEmpty(); }));
    const auto r = script->records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].text, ProgramFailedMessage(failing, 3));
    // The message shows the bare file name, although the chooser returned a full path.
    EXPECT_EQ(r[0].text, QStringLiteral("Program \"przeglądarka\" zakończył działanie z błędem (kod 3) i nie "
                                        "otworzył pliku."));
    EXPECT_EQ(recordedArguments(record), QStringList{QFileInfo(document).absoluteFilePath()});
}

} // namespace
