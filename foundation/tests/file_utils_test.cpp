/*
 * Checks the file and folder helpers on real files in a temporary folder that each test gets for
 * itself. The fixture builds small trees by relative path, and the tests then compare contents,
 * sizes, names and return values after copying, clearing, listing or numbering. Tests that take
 * permissions away depend on the user not being root, and they give the permissions back before
 * ending so the folder can be removed.
 */
#include "foundation/file_utils.h"

#include "foundation/system_folders.h"
#include "foundation/zv_types.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Turns relative names into paths in the test's own folder and creates missing parent folders on
// writing, so a test can describe a tree by its files alone.
class FileUtils : public testing::Test
{
protected:
    QString path(const QString &rel) const { return dir.path() + QLatin1Char('/') + rel; }
    void write(const QString &rel, const QByteArray &data)
    {
        // QFile doesn't create folders, so the parents are made first.
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray read(const QString &p)
    {
        QFile f(p);
        // The marker differs from empty content, so a missing file can't pass for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Permission bits don't stop root, so checks that need a refused access are skipped for it.
    static bool root() { return geteuid() == 0; }

    QTemporaryDir dir;
};

TEST_F(FileUtils, CopyFolderWithSubfoldersAndProgress)
{
    write(QStringLiteral("src/a.txt"), QByteArray(300, 'a'));
    write(QStringLiteral("src/b.txt"), QByteArray(100, 'b'));
    write(QStringLiteral("src/sub/c.txt"), "c");
    write(QStringLiteral("src/.hidden"), "h");
    QStringList texts;
    // Both start at -1, a value that a successful copy must replace.
    int lastPercent = -1;
    qint64 copied = -1;
    // The source path ends with a slash and the parents of the destination don't exist yet; both
    // must be accepted.
    ASSERT_TRUE(CopyFolder(
        path(QStringLiteral("src/")), path(QStringLiteral("out/deep/dest")), true,
        [&](const QString &t, int p) {
            texts << t;
            lastPercent = p;
        },
        copied));
    EXPECT_EQ(read(path(QStringLiteral("out/deep/dest/a.txt"))), QByteArray(300, 'a'));
    EXPECT_EQ(read(path(QStringLiteral("out/deep/dest/sub/c.txt"))), QByteArray("c"));
    EXPECT_EQ(read(path(QStringLiteral("out/deep/dest/.hidden"))), QByteArray("h"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kopiowanie a.txt")));
    // 300 + 100 + 1 + 1 bytes, with the subfolder and the hidden file included.
    EXPECT_EQ(copied, 402);
    EXPECT_GE(lastPercent, 0);

    // Without subfolders the subfolder is skipped.
    ASSERT_TRUE(CopyFolder(path(QStringLiteral("src")), path(QStringLiteral("flat")), false, {}, copied));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("flat/sub"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("flat/b.txt"))));
}

// An existing destination file is kept, and the result is false even though nothing else went
// wrong.
TEST_F(FileUtils, CopyFolderNeverOverwritesAndReportsIt)
{
    write(QStringLiteral("src/a.txt"), "new");
    write(QStringLiteral("dst/a.txt"), "old");
    qint64 copied = 0;
    EXPECT_FALSE(CopyFolder(path(QStringLiteral("src")), path(QStringLiteral("dst")), true, {}, copied));
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("old"));
}

TEST_F(FileUtils, CopyFolderOfUnlistableSourceFails)
{
    qint64 copied = 0;
    EXPECT_FALSE(CopyFolder(path(QStringLiteral("missing")), path(QStringLiteral("dst")), true, {}, copied));
    write(QStringLiteral("file"), "x");
    EXPECT_FALSE(CopyFolder(path(QStringLiteral("src")), path(QStringLiteral("file/dst")), true, {}, copied));
    if (!root()) {
        write(QStringLiteral("locked/a"), "x");
        // Without read and execute permission the folder can't be listed, which must count as a
        // failure and not as an empty source.
        QFile::setPermissions(path(QStringLiteral("locked")), QFileDevice::WriteOwner);
        EXPECT_FALSE(
            CopyFolder(path(QStringLiteral("locked")), path(QStringLiteral("dst2")), true, {}, copied));
        // Restored so that the temporary folder can be deleted at the end.
        QFile::setPermissions(path(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(FileUtils, ClearFolder)
{
    write(QStringLiteral("f/a"), "1");
    write(QStringLiteral("f/sub/b"), "2");
    // Without the subfolder flag only the files directly in the folder are removed.
    EXPECT_TRUE(ClearFolder(path(QStringLiteral("f")), false));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("f/a"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("f/sub/b"))));
    EXPECT_TRUE(ClearFolder(path(QStringLiteral("f/")), true));
    EXPECT_TRUE(IsFolderEmpty(path(QStringLiteral("f"))));
    // The folder itself stays; only its content goes.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("f"))).isDir());
    // A folder that doesn't exist counts as cleared.
    EXPECT_TRUE(ClearFolder(path(QStringLiteral("never")), true));
    // Something that exists but cannot be listed is not a cleared folder.
    write(QStringLiteral("plain"), "x");
    EXPECT_FALSE(ClearFolder(path(QStringLiteral("plain")), true));
}

TEST_F(FileUtils, ClearFolderDoesNotFollowLinksOut)
{
    write(QStringLiteral("keep/precious"), "x");
    QDir().mkpath(path(QStringLiteral("f")));
    // The link points to a folder outside the one being cleared. The link has to be removed as an
    // entry, without deleting what it leads to.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("keep")), path(QStringLiteral("f/link"))));
    EXPECT_TRUE(ClearFolder(path(QStringLiteral("f")), true));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("keep/precious"))));
    EXPECT_TRUE(IsFolderEmpty(path(QStringLiteral("f"))));
}

TEST_F(FileUtils, ClearFolderReportsFailures)
{
    if (root())
        GTEST_SKIP() << "permissions do not bind root";
    write(QStringLiteral("ro/a"), "1");
    // Removing an entry needs write permission on its folder, so the file inside can't be deleted.
    QFile::setPermissions(path(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(ClearFolder(path(QStringLiteral("ro")), true));
    EXPECT_FALSE(IsFolderWritable(path(QStringLiteral("ro"))));
    // The writability check must leave no zarvo.tmp behind, neither here nor in a writable folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ro/zarvo.tmp"))));
    QFile::setPermissions(path(QStringLiteral("ro")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FileUtils, WritableSizesAndListing)
{
    EXPECT_TRUE(IsFolderWritable(dir.path()));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("zarvo.tmp"))));
    EXPECT_FALSE(IsFolderWritable(path(QStringLiteral("missing"))));
    write(QStringLiteral("s/a"), QByteArray(10, 'a'));
    write(QStringLiteral("s/b"), QByteArray(20, 'b'));
    write(QStringLiteral("s/t/c"), QByteArray(5, 'c'));
    // 10 + 20 bytes directly in the folder, and 5 more in its subfolder.
    EXPECT_EQ(GetFolderSize(path(QStringLiteral("s")), false), 30);
    EXPECT_EQ(GetFolderSize(path(QStringLiteral("s")), true), 35);
    EXPECT_EQ(GetFileSizeByName(path(QStringLiteral("s/b"))), 20);
    // A missing file raises an error, so its size can't be mistaken for 0.
    EXPECT_THROW(GetFileSizeByName(path(QStringLiteral("s/none"))), EZarvoError);
    QStringList names;
    ListFolder(path(QStringLiteral("s")), names, false);
    // Sorted because the test doesn't depend on the order of listing. Subfolders are listed along
    // with files, hence "t".
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t")}));
    QStringList full;
    ListFolder(path(QStringLiteral("s/t")), full, true);
    EXPECT_EQ(full, QStringList{path(QStringLiteral("s/t/c"))});
    EXPECT_TRUE(GetFileCreationTime(path(QStringLiteral("s/a"))).isValid());
    EXPECT_EQ(GetFileCreationTime(path(QStringLiteral("s/a"))).timeSpec(), Qt::UTC);
}

TEST_F(FileUtils, SizeBeyondFourGigabytes)
{
    QFile f(path(QStringLiteral("sparse")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The size is above 4294967296, so a size cut to 32 bits would come out wrong.
    ASSERT_TRUE(f.resize(5000000000LL)); // sparse: takes no disk space
    f.close();
    EXPECT_EQ(GetFileSizeByName(f.fileName()), 5000000000LL);
}

TEST_F(FileUtils, EmptyFolderAndHiddenFiles)
{
    QDir().mkpath(path(QStringLiteral("e")));
    EXPECT_TRUE(IsFolderEmpty(path(QStringLiteral("e"))));
    // A hidden file makes the folder non-empty, even with no content. A missing folder, below,
    // counts as empty.
    write(QStringLiteral("e/.x"), "");
    EXPECT_FALSE(IsFolderEmpty(path(QStringLiteral("e"))));
    EXPECT_TRUE(IsFolderEmpty(path(QStringLiteral("none"))));
}

TEST_F(FileUtils, DeleteFilesByMask)
{
    write(QStringLiteral("m/a.tmp"), "");
    write(QStringLiteral("m/B.TMP"), "");
    write(QStringLiteral("m/keep.txt"), "");
    write(QStringLiteral("m/noext"), "");
    // The mask ignores case, so B.TMP goes as well.
    DeleteFilesByMask(path(QStringLiteral("m")), QStringLiteral("*.tmp"));
    QStringList left;
    ListFolder(path(QStringLiteral("m")), left, false);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("keep.txt"), QStringLiteral("noext")}));
    // "*.*" also matches names without a dot, so "noext" is deleted too.
    DeleteFilesByMask(path(QStringLiteral("m/")), QStringLiteral("*.*"));
    EXPECT_TRUE(IsFolderEmpty(path(QStringLiteral("m"))));
}

// The number is written with eight digits between the base and the extension. The search begins
// after the given number and skips names in use: with files 1 and 3 present, starting from 2 gives
// 4 and starting from 0 gives 2.
TEST_F(FileUtils, NumberedFiles)
{
    const QString base = path(QStringLiteral("msg"));
    EXPECT_EQ(FirstFreeNumberedFile(base, QStringLiteral(".eml")), 1);
    write(QStringLiteral("msg00000001.eml"), "");
    EXPECT_EQ(FirstFreeNumberedFile(base, QStringLiteral(".eml")), 2);
    write(QStringLiteral("msg00000003.eml"), "");
    EXPECT_EQ(NextNumberedFileName(base, QStringLiteral(".eml"), 2), path(QStringLiteral("msg00000004.eml")));
    EXPECT_EQ(NextNumberedFileName(base, QStringLiteral(".eml"), 0), path(QStringLiteral("msg00000002.eml")));
}

TEST_F(FileUtils, TemporaryNames)
{
    // The system's temporary folder is not where they go.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString temp = GetTempFolder();
    EXPECT_FALSE(temp.startsWith(dir.path()));
    EXPECT_EQ(CreateTempFolder(QStringLiteral("imp")), temp + QStringLiteral("imp0/"));
    // The first call created imp0, so the same prefix now gets the next number. Files work the
    // same way.
    EXPECT_EQ(CreateTempFolder(QStringLiteral("imp")), temp + QStringLiteral("imp1/"));
    EXPECT_EQ(CreateTempFile(QStringLiteral("att"), QStringLiteral("txt")),
              temp + QStringLiteral("att0.txt"));
    EXPECT_EQ(CreateTempFile(QStringLiteral("att"), QStringLiteral("txt")),
              temp + QStringLiteral("att1.txt"));
    const QString t = MakeTempFileName();
    EXPECT_TRUE(QFileInfo(t).fileName().startsWith(QLatin1String("tmp")));
    EXPECT_EQ(QFileInfo(t).absolutePath() + u'/', temp);
    EXPECT_EQ(QFileInfo(t).size(), 0);
    // Nothing was created in the folder that TMPDIR names.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // The environment belongs to the whole process, so later tests must not inherit this value.
    qunsetenv("TMPDIR");
}

} // namespace
