/*
 * Checks that files the program makes are closed to other users and that an older folder tree can
 * be narrowed afterwards. One test makes entries under the umask that KeepNewFilesPrivate sets,
 * then builds a tree under 022 and passes it to MakeFolderPrivate. The umask belongs to the whole
 * process, so the test saves the old one and puts it back before narrowing.
 */
#include "foundation/private_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the set-id
// and sticky bits too, so a stray one fails the comparison.
mode_t privateModeOf(const QString &path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

void makeEmptyFile(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Under the usual umask 022 the program's files and folders are still its
// user's alone, and a folder made before is narrowed whole.
TEST(PrivateFiles, NewFilesAndNarrowedFoldersAreTheUsersAlone)
{
    QTemporaryDir dir;
    const mode_t old = ::umask(022);
    zv::KeepNewFilesPrivate();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("nowy")));
    makeEmptyFile(dir.filePath(QStringLiteral("nowy/plik")));
    // The umask can only be read by setting it, so this call returns the 077 under test and also
    // brings back 022 for the tree below. Under 077 a folder asked for with 0777 gets 0700 and a
    // file with 0666 gets 0600.
    const mode_t now = ::umask(022);
    EXPECT_EQ(now, mode_t(077));
    EXPECT_EQ(privateModeOf(dir.filePath(QStringLiteral("nowy"))), mode_t(0700));
    EXPECT_EQ(privateModeOf(dir.filePath(QStringLiteral("nowy/plik"))), mode_t(0600));

    // made under 022: a tree, a file outside it and a link to that file
    const QString tree = dir.filePath(QStringLiteral("stary"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/Attachments/sub")));
    makeEmptyFile(tree + QStringLiteral("/tables.db"));
    makeEmptyFile(tree + QStringLiteral("/.ukryty"));
    makeEmptyFile(tree + QStringLiteral("/Attachments/sub/1.dat"));
    makeEmptyFile(dir.filePath(QStringLiteral("obcy")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("obcy")), tree + QStringLiteral("/link")));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/tables.db")).constData(), 0664);
    ::umask(old);

    EXPECT_TRUE(zv::MakeFolderPrivate(tree));
    EXPECT_EQ(privateModeOf(tree), mode_t(0700));
    EXPECT_EQ(privateModeOf(tree + QStringLiteral("/Attachments")), mode_t(0700));
    EXPECT_EQ(privateModeOf(tree + QStringLiteral("/Attachments/sub")), mode_t(0700));
    EXPECT_EQ(privateModeOf(tree + QStringLiteral("/Attachments/sub/1.dat")), mode_t(0600));
    EXPECT_EQ(privateModeOf(tree + QStringLiteral("/tables.db")), mode_t(0600));
    EXPECT_EQ(privateModeOf(tree + QStringLiteral("/.ukryty")), mode_t(0600));
    EXPECT_EQ(privateModeOf(dir.filePath(QStringLiteral("obcy"))), mode_t(0644)); // not followed
    EXPECT_FALSE(zv::MakePrivate(dir.filePath(QStringLiteral("brak"))));
}

} // namespace
