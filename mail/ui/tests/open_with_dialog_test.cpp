#include "mail/ui/open_with_dialog.h"

#include "mail/core/tests/mail_identity.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(DesktopExecArguments(QString::fromUtf8(GetParam().exec), QStringLiteral("/tmp/a b;$(x).pdf")),
              GetParam().args);
}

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
    QDir().mkpath(folder);
    zv::test::writeFile(folder + u'/' + name, text);
}

TEST(OpenWith, ProgramsThatDeclareTheTypeOrItsParentsAreOffered)
{
    QTemporaryDir user, system;
    const QString userApps = user.path() + QStringLiteral("/applications");
    const QString systemApps = system.path() + QStringLiteral("/applications");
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

    const QList<TDesktopApplication> apps = ApplicationsForFile(source, {user.path(), system.path()});
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps.first().Name, QStringLiteral("Edytor"));
    EXPECT_EQ(apps.first().Id, QStringLiteral("edytor.desktop"));

    // Chosen in the dialog, the program starts with the file as one argument.
    QString started;
    QStringList arguments;
    const auto saved = TOpenWithDialog::StartProgram();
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
    EXPECT_EQ(arguments, QStringList{QFileInfo(source).absoluteFilePath()});

    // "Inny program..." takes any executable and nothing else.
    const auto savedChoose = TOpenWithDialog::ChooseProgramFile();
    TOpenWithDialog::ChooseProgramFile() = [](QWidget *) { return QStringLiteral("/bin/cat"); };
    dlg.findChild<QPushButton *>(QStringLiteral("OtherProgramBtn"))->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Launch());
    EXPECT_EQ(started, QStringLiteral("/bin/cat"));
    TOpenWithDialog::ChooseProgramFile() = savedChoose;
    TOpenWithDialog::StartProgram() = saved;
}

} // namespace
