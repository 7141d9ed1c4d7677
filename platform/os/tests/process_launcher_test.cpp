#include "platform/os/process_launcher.h"

#include "testsupport/qt_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString tool(const char *name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

TEST(ProcessLauncher, RunAndWaitReportsExitCodes)
{
    int code = -1;
    EXPECT_TRUE(zv::os::runAndWait(tool("true"), {}, 10000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(zv::os::runAndWait(tool("false"), {}, 10000, &code));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(zv::os::runAndWait(QStringLiteral("/no/such/program"), {}, 10000, &code));
    EXPECT_EQ(code, 0);
}

// The processes whose command line holds the argument.
QStringList processesWith(const QByteArray &argument)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid)); f.open(QIODevice::ReadOnly))
            if (f.readAll().split('\0').contains(argument))
                found << pid;
    return found;
}

TEST(ProcessLauncher, TimeOutKillsTheProgram)
{
    // A length of sleep no other program runs with, to find it by.
    const QByteArray seconds = "30.0" + QByteArray::number(QCoreApplication::applicationPid());
    int code = -1;
    EXPECT_FALSE(zv::os::runAndWait(tool("sleep"), {QString::fromLatin1(seconds)}, 200, &code));
    EXPECT_EQ(processesWith(seconds), QStringList());
}

TEST(ProcessLauncher, ArgumentsAreNeverReadByAShell)
{
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("a b; touch pwned $(id)"));
    int code = -1;
    ASSERT_TRUE(zv::os::runAndWait(tool("touch"), {odd}, 10000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFileInfo::exists(odd));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pwned"))));
}

TEST(ProcessLauncher, ShellOpenCodes)
{
    EXPECT_EQ(zv::os::shellOpen(QString()), zv::os::kShellFileNotFound);
    EXPECT_EQ(zv::os::shellOpen(QStringLiteral("/no/such/file.pdf")), zv::os::kShellFileNotFound);

    // An executable file is started with its arguments.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    EXPECT_GT(zv::os::shellOpen(tool("touch"), {marker}), 32);
    EXPECT_TRUE(zv::test::waitFor([&] { return QFileInfo::exists(marker); }));
}

TEST(ProcessLauncher, PrintingNothingFails) { EXPECT_FALSE(zv::os::printLines({})); }

} // namespace
