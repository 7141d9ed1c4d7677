/*
 * Exercises moving and deleting an identity's folder on real files, then the comparison of program
 * versions and the reading of an update file. A folder test builds an identity under a relative
 * name in its own temporary directory, calls the function under test and then looks at the disk,
 * so the returned result is not taken on its word. The sizes written into the files serve as
 * marks: a copied or untouched file is recognised by its length. The version tests use no fixture,
 * as they need no identity.
 */
#include "shell/identity_actions.h"

#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Googletest makes a new fixture object for each test, so no test sees the folders of another.
class IdentityFolders : public testing::Test
{
protected:
    // The name must be relative: QTemporaryDir::filePath() returns an empty string for an absolute
    // one.
    QString path(const QString &relative) const { return dir.filePath(relative); }
    // Makes the parent folders first, because QFile creates a file but not the folders above it.
    // An existing file is truncated, so the last size written counts.
    void write(const QString &relative, qint64 size)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // A program folder whose lists name the table files.
    QString programFolder()
    {
        // The empty file is written for its folder's sake; the text goes in through a second open,
        // since write() can only repeat one letter.
        write(QStringLiteral("program/Zarvo3.lst"), 0);
        QFile list(path(QStringLiteral("program/Zarvo3.lst")));
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        // The last name leads out of the identity's folder. Taken from Documents it points at
        // outside.db beside it, a file the delete test plants and expects to survive.
        list.write("zarvo_db.dat\ntables.db\nsafe.db\n../outside.db\n");
        return path(QStringLiteral("program/"));
    }
    // Besides the listed tables this lays down a -wal companion, an xml file and attachments on
    // two levels. The list in programFolder() does not name these, yet the delete tests expect
    // them to go too.
    void identity(const QString &folder)
    {
        write(folder + QStringLiteral("/zarvo_db.dat"), 134);
        write(folder + QStringLiteral("/tables.db"), 4096);
        write(folder + QStringLiteral("/tables.db-wal"), 100);
        write(folder + QStringLiteral("/safe.db"), 2048);
        write(folder + QStringLiteral("/zarvo_db.xml"), 10);
        write(folder + QStringLiteral("/Attachments/1.dat"), 500);
        write(folder + QStringLiteral("/Attachments/old/2.dat"), 70000);
    }

    // Deletes itself with its content at the end of the test, so a test that takes permissions
    // away has to give them back first.
    QTemporaryDir dir;
};

TEST_F(IdentityFolders, MoveCopiesVerifiesAndRemovesTheOldFolder)
{
    identity(QStringLiteral("old"));
    ASSERT_EQ(MoveIdentityFolderChecked(path(QStringLiteral("old")), path(QStringLiteral("new"))),
              TFolderMoveResult::Moved);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("old"))));
    // Two levels down, so the copy must descend into subfolders. QFileInfo gives size 0 for a
    // missing file, so the comparison proves that the file exists as well.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("new/Attachments/old/2.dat"))).size(), 70000);
    EXPECT_EQ(QFileInfo(path(QStringLiteral("new/tables.db"))).size(), 4096);
}

TEST_F(IdentityFolders, MoveRefusesNestedAndSameFolders)
{
    identity(QStringLiteral("id"));
    // The folder has to exist, because the file system resolves "elsewhere/.." only through a real
    // folder.
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    // The link makes "link/x" lie inside "id" although the two paths have no text in common, so
    // comparing the names as written would miss it.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("id"))).constData(),
                        QFile::encodeName(path(QStringLiteral("link"))).constData()),
              0);
    const struct
    {
        const char *source, *destination;
    } cases[] = {
        {"id", "id/sub"},         // inside the source
        {"id/Attachments", "id"}, // the source inside the destination
        {"id", "id/"},            // the same folder
        {"id", "link/x"},         // inside, through a link
        {"id", "elsewhere/../id/y"},
    };
    // The cases share one identity, so each refusal must leave it whole for the next one; the
    // checks after the loop confirm that.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        EXPECT_EQ(
            MoveIdentityFolderChecked(path(QLatin1String(c.source)), path(QLatin1String(c.destination))),
            TFolderMoveResult::SameOrNested);
    }
    EXPECT_EQ(QFileInfo(path(QStringLiteral("id/Attachments/old/2.dat"))).size(), 70000);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("id/sub"))));
    // "id2" begins with the letters of "id" but is its neighbour. A bare comparison of prefixes
    // would call them overlapping.
    EXPECT_FALSE(FoldersOverlap(path(QStringLiteral("id")), path(QStringLiteral("id2"))));
}

TEST_F(IdentityFolders, MoveKeepsTheSourceWhenASubfolderCannotBeListed)
{
    // Root reads folders whatever their permission bits say, so the listing would succeed and the
    // test would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    identity(QStringLiteral("old"));
    const QString locked = path(QStringLiteral("old/Attachments/old"));
    // Write permission alone allows neither reading the names nor entering the folder.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // Runs however the test ends, and before the fixture's temporary directory is destroyed, which
    // could not empty a locked folder.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    // A move that passed over the unreadable folder would lose 2.dat on removing the source, so it
    // must stop here.
    EXPECT_EQ(MoveIdentityFolderChecked(path(QStringLiteral("old")), path(QStringLiteral("new"))),
              TFolderMoveResult::ListingFailed);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("old/tables.db"))));
}

TEST_F(IdentityFolders, CopyIntoAFolderWithTheSameNamesFailsAndKeepsTheSource)
{
    identity(QStringLiteral("old"));
    write(QStringLiteral("new/tables.db"), 1); // never overwritten
    EXPECT_EQ(MoveIdentityFolderChecked(path(QStringLiteral("old")), path(QStringLiteral("new"))),
              TFolderMoveResult::CopyFailed);
    // The full 4096 bytes show that the source was neither removed nor replaced by the one-byte
    // file of the same name.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("old/tables.db"))).size(), 4096);
}

TEST_F(IdentityFolders, DeleteRemovesOnlyTheIdentitysOwnFiles)
{
    const QString program = programFolder();
    identity(QStringLiteral("Documents"));
    write(QStringLiteral("Documents/thesis.odt"), 300);
    write(QStringLiteral("Documents/photos/cat.jpg"), 300);
    write(QStringLiteral("outside.db"), 5);
    // The result is true although the folder stays: files that are not the identity's are no
    // failure.
    EXPECT_TRUE(DeleteIdentityData(path(QStringLiteral("Documents")), program));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Documents/thesis.odt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Documents/photos/cat.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("outside.db"))));
    for (const char *gone :
         {"zarvo_db.dat", "tables.db", "tables.db-wal", "safe.db", "zarvo_db.xml", "Attachments"})
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Documents/") + QLatin1String(gone)))) << gone;
}

TEST_F(IdentityFolders, DeleteRemovesTheFolderWhenNothingElseIsLeft)
{
    const QString program = programFolder();
    identity(QStringLiteral("Jan"));
    EXPECT_TRUE(DeleteIdentityData(path(QStringLiteral("Jan")), program));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Jan"))));
    // The lists are only read to learn the names; the program's folder is not part of what is
    // deleted.
    EXPECT_TRUE(QFileInfo::exists(program + QStringLiteral("Zarvo3.lst")));
}

// The parts are compared as numbers from the left. 3.100.0 is above 3.20.0 because 100 > 20,
// though as text "1" sorts before "2". A missing part counts as 0, so 3.20 equals 3.20.0, and so
// does a part that is no number, so 3.x.0 equals 3.0.0. Blanks around the version are ignored, and
// an empty one is below 3.20.0.
TEST(ProgramVersions, CompareNumberByNumber)
{
    const struct
    {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"3.100.0", "3.20.0", 1}, {"3.3.0", "3.20.0", -1}, {"3.20.0", "3.20.0", 0},
        {"3.20", "3.20.0", 0},    {"3.20.1", "3.20.0", 1}, {"4", "3.99.99", 1},
        {"", "3.20.0", -1},       {"3.x.0", "3.0.0", 0},   {" 3.21.0 ", "3.20.0", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareVersions(QLatin1String(c.a), QLatin1String(c.b)), c.expected);
        // Swapping the arguments must turn the sign around, which also holds the result to exactly
        // -1, 0 or 1.
        EXPECT_EQ(CompareVersions(QLatin1String(c.b), QLatin1String(c.a)), -c.expected);
    }
}

TEST(ProgramVersions, ReadsTheUpdateFile)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("update.inf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Zarvo Tessarium]\nNewVersion=3.100.0\nSetupURL=https://example.org/rel\nFileName=z.tar.gz\n"
               "InfoURL=https://example.org/news\nSHA256=abc\n");
    // Closing writes out what QFile still buffers; the reader opens the file anew by its name.
    file.close();
    const TUpdateInfo info = ReadUpdateInfo(file.fileName());
    EXPECT_EQ(info.NewVersion, QStringLiteral("3.100.0"));
    EXPECT_EQ(info.SetupURL, QStringLiteral("https://example.org/rel"));
    EXPECT_EQ(info.FileName, QStringLiteral("z.tar.gz"));
    EXPECT_EQ(info.InfoURL, QStringLiteral("https://example.org/news"));
    EXPECT_EQ(info.SHA256, QStringLiteral("abc"));
    EXPECT_EQ(
        NewVersionQuestion(QStringLiteral("Zarvo Tessarium"), info.NewVersion),
        QStringLiteral("Dostępna jest nowa wersja programu Zarvo Tessarium (3.100.0). Czy chcesz ją teraz "
                       "pobrać?"));
}

} // namespace
