/*
 * Tests the life of a run's private temporary folder: made on first request, kept for the run,
 * removed at its end, or swept by a later start when the run was killed. The kill is real: one
 * test starts this same test program as a child process, waits until it reports its folder, then
 * kills it and sweeps. Parent and child share a runtime folder passed in an environment variable
 * and talk through the child's standard output. The last test builds the sweep's edge cases by
 * hand.
 */
#include "foundation/private_temp_folder.h"

#include "foundation/file_utils.h"
#include "testsupport/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>

namespace {

// Follows links and keeps only the permission bits. A path that cannot be examined gives -1, which
// no real mode equals, so a missing folder fails the comparison.
int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(PrivateTempFolder, IsTheUsersOwnAndGoesAtTheEnd)
{
    const QString folder = zv::PrivateTempFolder();
    EXPECT_TRUE(folder.startsWith(zv::test::homeDir() + QStringLiteral("/run/zarvo-tmp/")))
        << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(u'/'));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(zv::PrivateTempRoot()), 0700);
    EXPECT_EQ(zv::PrivateTempFolder(), folder);

    // An attachment's work folder lies inside it.
    const QString work = CreateTempFolder(QStringLiteral("TMP"));
    EXPECT_TRUE(work.startsWith(folder)) << work.toStdString();

    // A sweep by the living process leaves its own folder alone.
    zv::SweepPrivateTempFolders();
    EXPECT_TRUE(QFileInfo::exists(work));

    zv::RemovePrivateTempFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // After removal the next request makes a new folder under another name instead of handing out
    // the remembered path.
    const QString next = zv::PrivateTempFolder();
    EXPECT_NE(next, folder);
    EXPECT_EQ(modeOf(next), 0700);
}

// Run by AKilledRunsFolderIsSweptAtTheNextStart: makes its folder, writes a
// receive's part file there and waits to be killed.
TEST(PrivateTempFolderChild, HoldsItsFolder)
{
    // In an ordinary run of all tests the variable is not set and the test skips itself; otherwise
    // it would sleep for a minute.
    const QByteArray runtime = qgetenv("ZV_PRIVATE_TEMP_CHILD_RUNTIME");
    if (runtime.isEmpty())
        GTEST_SKIP() << "run by AKilledRunsFolderIsSweptAtTheNextStart";
    // Must come before PrivateTempFolder is called, so that the folder is made under the root the
    // parent watches.
    qputenv("XDG_RUNTIME_DIR", runtime);
    const QString folder = zv::PrivateTempFolder();
    QFile part(folder + QStringLiteral("Indy0000ABCD.tmp"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    std::printf("FOLDER=%s\n", QFile::encodeName(folder).constData());
    // Output to a pipe is buffered in full, so without the flush the line would stay here during
    // the sleep and the parent would give up waiting.
    std::fflush(stdout);
    QThread::sleep(60);
}

TEST(PrivateTempFolder, AKilledRunsFolderIsSweptAtTheNextStart)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString root = runtime.path() + QStringLiteral("/zarvo-tmp");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_PRIVATE_TEMP_CHILD_RUNTIME"), runtime.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrivateTempFolderChild.HoldsItsFolder")});
    QString folder;
    QByteArray out;
    // The test framework prints its own lines to the same pipe, so the output is gathered until
    // the marked line turns up. The loop also ends when 20 seconds pass without output or the
    // child exits, and the folder is then still empty.
    while (folder.isEmpty() && child.waitForReadyRead(20000)) {
        out += child.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("FOLDER="))
                folder = QFile::decodeName(line.mid(7));
    }
    ASSERT_FALSE(folder.isEmpty()) << out.constData();
    EXPECT_TRUE(folder.startsWith(root + u'/'));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Indy0000ABCD.tmp")));

    // While the run goes on, a start beside it leaves its folder alone.
    EXPECT_TRUE(zv::SweepPrivateTempFolders(root).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder));

    ::kill(pid_t(child.processId()), SIGKILL);
    // Waits until the killed child is gone, so that the sweep meets a folder whose owner no longer
    // runs. The sweep returns the bare names of the folders it removed.
    child.waitForFinished();
    EXPECT_EQ(zv::SweepPrivateTempFolders(root), QStringList{QDir(folder).dirName()});
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A folder without its lock file is left while it may be one being made; a
// root that others can enter is not ours, and nothing in it is touched.
TEST(PrivateTempFolder, SweepLeavesWhatMayNotBeAStaleRunsFolder)
{
    QTemporaryDir base;
    const QString root = base.path() + QStringLiteral("/zarvo-tmp");
    ASSERT_TRUE(QDir().mkdir(root));
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("starting")));
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("killed")));
    QFile lock(root + QStringLiteral("/killed/.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    // The mode becomes 0705. The folder "killed" is ready to be swept, yet the result must be
    // empty because of the root's mode alone; the same call under 0700 then removes it.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_TRUE(zv::SweepPrivateTempFolders(root).isEmpty());
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(zv::SweepPrivateTempFolders(root), QStringList{QStringLiteral("killed")});
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/starting")));
}

} // namespace
