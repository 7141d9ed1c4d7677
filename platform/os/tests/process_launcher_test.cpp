#include "platform/os/process_launcher.h"

#include "testsupport/qt_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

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

// A desktop opener on PATH that holds on until the test lets it go, then
// answers with `exitCode`.
class FakeOpener
{
public:
    explicit FakeOpener(int exitCode) : savedPath(qgetenv("PATH"))
    {
        QDir(dir.path()).mkdir(QStringLiteral("bin"));
        QFile script(path());
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\ntouch '%2'\nexit %3\n")
                .arg(go(), ended())
                .arg(exitCode)
                .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", dir.filePath(QStringLiteral("bin")).toUtf8() + ':' + savedPath);
    }
    ~FakeOpener() { qputenv("PATH", savedPath); }
    QString path() const { return dir.filePath(QStringLiteral("bin/xdg-open")); }
    QString go() const { return dir.filePath(QStringLiteral("go")); }
    QString ended() const { return dir.filePath(QStringLiteral("ended")); }
    QString document() const
    {
        QFile f(dir.filePath(QStringLiteral("lista.pdf")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }
    void letGo() const { QFile(go()).open(QIODevice::WriteOnly); }

private:
    QTemporaryDir dir;
    QByteArray savedPath;
};

// The window that asked never waits for the desktop: the opener's "no
// program" comes later, from the event loop, and a "yes" says nothing.
TEST(ProcessLauncher, ShellOpenWaitsForNoOpenerAndHearsItsAnswerLater)
{
    for (const auto &[exitCode, expected] :
         {std::pair{3, QList<int>{zv::os::kShellNoAssociation}}, std::pair{0, QList<int>{}}}) {
        SCOPED_TRACE(exitCode);
        const FakeOpener opener(exitCode);
        QList<int> failures;
        // Let go only by the event loop: an opener waited for never ends.
        // The timer goes with this round, as the opener does.
        const QObject round;
        QTimer::singleShot(0, &round, [&opener] { opener.letGo(); });
        EXPECT_EQ(zv::os::shellOpen(opener.document(), {}, [&](int result) { failures << result; }),
                  zv::os::kShellOk);
        EXPECT_FALSE(QFileInfo::exists(opener.ended()));
        EXPECT_TRUE(zv::test::waitFor([&] { return QFileInfo::exists(opener.ended()); }));
        // Its end is read once it has gone.
        EXPECT_TRUE(zv::test::waitFor([&] { return processesWith(opener.path().toUtf8()).isEmpty(); }));
        QCoreApplication::processEvents();
        // Captured by name, as clang 14 cannot capture a structured binding.
        EXPECT_TRUE(zv::test::waitFor([&, &expected = expected] { return failures == expected; }));
    }
}

TEST(ProcessLauncher, PrintingNothingFails) { EXPECT_FALSE(zv::os::printLines({})); }

} // namespace
