/*
 * Checks a list of identities that is kept in an INI file: how it loads, saves, deletes and names
 * its entries, and how their folders are stored and resolved. The fixture points the program
 * folder, a setting that outlives a single test, at a temporary directory and puts the old value
 * back afterwards. Most list tests write or save profiles.ini there, then read it back twice, as
 * raw keys through TZvIniFile and as objects through a second list. Other tests turn identity
 * names into folder names and settings paths, and check that different names stay apart.
 */
#include "foundation/identity_list.h"
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, so the
// calling test goes on with the failure recorded. The bytes are complete on disk at return, since
// the QFile destructor closes the file.
void writeListFile(const QString &name, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class IdentityListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old folder must be read before SetProgramFolder replaces it, or TearDown would have
        // nothing to restore.
        FSavedProgramFolder = GetProgramFolder();
        // Ends in a slash because the tests build expected paths by plain appending, such as
        // programFolder + "Dane/".
        programFolder = dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        QDir().mkpath(programFolder);
        SetProgramFolder(programFolder);
    }
    // Runs even after a failed ASSERT in the test body, and before the members are destroyed, so
    // the program folder stops pointing into dir before dir is deleted.
    void TearDown() override { SetProgramFolder(FSavedProgramFolder); }
    // Lies beside the program folder, not in it. A relative folder resolved against the list
    // file's own place would therefore give a different path from one resolved against the program
    // folder.
    QString listFile() const { return dir.filePath(QStringLiteral("profiles.ini")); }
    TZvIdentity *add(TZvIdentityList &l, const QString &name, const QString &folder, bool shared = false)
    {
        TZvIdentity *i = l.Add();
        i->Name = name;
        i->Folder = folder;
        i->SharedDatabase = shared;
        return i;
    }

    QTemporaryDir dir;
    QString programFolder;

private:
    QString FSavedProgramFolder;
};

TEST_F(IdentityListTest, MissingFileGivesTheDefaults)
{
    TZvIdentityList l;
    // Starts from the opposite of the expected value, so the test shows that loading a missing
    // file sets AutoLogin to true and does not just leave it alone.
    l.AutoLogin = false;
    l.LoadFromFile(listFile());
    EXPECT_TRUE(l.AutoLogin);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_TRUE(l.DefaultIdentity.isEmpty());
}

TEST_F(IdentityListTest, SaveAndLoadRoundTrip)
{
    const QString home = dir.filePath(QStringLiteral("Dane Tożsamości")) + QLatin1Char('/');
    {
        // The inner block destroys this list before reading starts, so the checks below can rest
        // only on what reached the disk.
        TZvIdentityList l;
        add(l, QStringLiteral("Tożsamość1"), home);
        add(l, QStringLiteral("Firma"), QStringLiteral("/srv/wspólne/firma/"), true);
        l.DefaultIdentity = QStringLiteral("Firma");
        l.AutoLogin = false;
        ASSERT_TRUE(l.SaveToFile(listFile()));
    }
    const TZvIniFile ini(listFile());
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("AutoLogin")), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("ShareDatabase"), QStringLiteral("Firma")), QStringLiteral("1"));
    // Keys come back in the order the identities were added, which is also the order of the
    // indexes after loading.
    EXPECT_EQ(ini.Keys(QStringLiteral("Identities")),
              (QStringList{QStringLiteral("Tożsamość1"), QStringLiteral("Firma")}));

    TZvIdentityList back;
    back.LoadFromFile(listFile());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_FALSE(back.AutoLogin);
    EXPECT_EQ(back.DefaultIdentity, QStringLiteral("Firma"));
    EXPECT_EQ(back.GetItem(0)->Name, QStringLiteral("Tożsamość1"));
    EXPECT_EQ(back.GetItem(0)->Folder, home);
    EXPECT_FALSE(back.GetItem(0)->SharedDatabase);
    EXPECT_EQ(back.GetItem(1)->Folder, QStringLiteral("/srv/wspólne/firma/"));
    EXPECT_TRUE(back.GetItem(1)->SharedDatabase);
    // An index equal to Count gives a null pointer, not an exception.
    EXPECT_EQ(back.GetItem(2), nullptr);

    // Loading appends.
    back.LoadFromFile(listFile());
    // Two identities were already there and two more are read, with no merging by name. Code that
    // wants to reload a list has to call Clear first.
    EXPECT_EQ(back.Count(), 4);
}

TEST_F(IdentityListTest, SavingAfterADeleteRemovesOnlyThatIdentitysKeys)
{
    // Besides three identities, the text holds a key (Wersja) and a section (Inne) that do not
    // belong to the list. They show whether saving updates the existing file or replaces it.
    writeListFile(listFile(), "; mój komentarz\n[General]\nAutoLogin=1\nDefault=Druga\nWersja=7\n\n"
                              "[Identities]\nPierwsza=/a/\nDruga=/b/\nTrzecia=/c/\n\n"
                              "[ShareDatabase]\nPierwsza=0\nDruga=1\nTrzecia=0\n\n[Inne]\nklucz=wartość\n");
    TZvIdentityList l;
    l.LoadFromFile(listFile());
    ASSERT_EQ(l.Count(), 3);
    l.Delete(l.IndexOfName(QStringLiteral("Druga")));
    // Druga was the default, so deleting it also clears DefaultIdentity; otherwise the saved file
    // would name an identity that is gone.
    EXPECT_TRUE(l.DefaultIdentity.isEmpty());
    ASSERT_TRUE(l.SaveToFile(listFile()));

    const TZvIniFile ini(listFile());
    EXPECT_EQ(ini.Keys(QStringLiteral("Identities")),
              (QStringList{QStringLiteral("Pierwsza"), QStringLiteral("Trzecia")}));
    // An identity has a key in two sections, Identities and ShareDatabase, and both have to go.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("ShareDatabase"), QStringLiteral("Druga")));
    // The fallback "x" tells an absent key from an empty one: getting an empty string means
    // Default is still in the file, with no value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Default"), QStringLiteral("x")),
              QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Wersja")), QStringLiteral("7"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Inne"), QStringLiteral("klucz")), QStringLiteral("wartość"));
}

TEST_F(IdentityListTest, IndexOfNameAndNewIdentityNameCompareExactly)
{
    TZvIdentityList l;
    EXPECT_EQ(l.NewIdentityName(), QStringLiteral("Tożsamość1"));
    add(l, QStringLiteral("Tożsamość1"), {});
    add(l, QStringLiteral("Tożsamość3"), {});
    add(l, QStringLiteral("tożsamość2"), {});
    // Numbers 1 and 3 are taken. The lower-case "tożsamość2" does not count, because the
    // comparison is case-sensitive, so 2 is the first free number.
    EXPECT_EQ(l.NewIdentityName(), QStringLiteral("Tożsamość2"));
    EXPECT_EQ(l.IndexOfName(QStringLiteral("Tożsamość3")), 1);
    // Lookup is by exact case, unlike IdentityNameProblem, which treats names differing only in
    // case as the same.
    EXPECT_EQ(l.IndexOfName(QStringLiteral("TOŻSAMOŚĆ3")), -1);
    l.Delete(7); // out of range: nothing
    EXPECT_EQ(l.Count(), 3);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST_F(IdentityListTest, RelativeFoldersAreTakenFromTheProgramFolder)
{
    writeListFile(listFile(), "[Identities]\nDane=Dane\\\nGóra=..\\inne\\\nBezwzględna=/var/zarvo/\n");
    TZvIdentityList l;
    l.LoadFromFile(listFile());
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.GetItem(0)->Folder, programFolder + QStringLiteral("Dane/"));
    // The step up is resolved too: program/../inne/ becomes inne/ beside the program folder, with
    // forward slashes and the final slash kept.
    EXPECT_EQ(l.GetItem(1)->Folder, dir.filePath(QStringLiteral("inne")) + QLatin1Char('/'));
    EXPECT_EQ(l.GetItem(2)->Folder, QStringLiteral("/var/zarvo/"));
}

TEST_F(IdentityListTest, PortableModeStoresFoldersRelativeToTheProgram)
{
    TZvIdentityList l;
    // Must be set before SaveToFile, which then writes folders relative to the program folder. The
    // three entries cover a folder inside it, one beside it and the program folder itself, which
    // is stored as "./" and not as an empty value.
    l.Portable = true;
    add(l, QStringLiteral("W środku"), programFolder + QStringLiteral("Dane/"));
    add(l, QStringLiteral("Obok"), dir.filePath(QStringLiteral("obok")) + QLatin1Char('/'));
    add(l, QStringLiteral("Sam program"), programFolder);
    ASSERT_TRUE(l.SaveToFile(listFile()));
    const TZvIniFile ini(listFile());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Identities"), QStringLiteral("W środku")),
              QStringLiteral("Dane/"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Identities"), QStringLiteral("Obok")),
              QStringLiteral("../obok/"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Identities"), QStringLiteral("Sam program")),
              QStringLiteral("./"));

    // Portable is not set on this list, yet the relative folders still turn back into the absolute
    // ones.
    TZvIdentityList back;
    back.LoadFromFile(listFile());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.GetItem(i)->Folder, l.GetItem(i)->Folder);
}

TEST_F(IdentityListTest, PortableModeKeepsFoldersOnAnotherFileSystemAbsolute)
{
    // /dev/shm and /proc are file systems of their own on Linux.
    QString other;
    // Takes the first candidate whose mount point differs from that of the program folder. If the
    // temporary directory itself lies on /dev/shm, the loop goes on to /proc.
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/proc")})
        if (QStorageInfo(candidate).rootPath() != QStorageInfo(programFolder).rootPath()) {
            other = candidate + QStringLiteral("/zarvo-dane/");
            break;
        }
    if (other.isEmpty())
        GTEST_SKIP() << "no second file system here";
    // The path is returned unchanged. The folder is not created here, so the result must not
    // depend on its existence.
    EXPECT_EQ(FolderRelativeToProgram(other, programFolder), other);
}

// The label becomes the end of the test's name, where GoogleTest accepts only letters, digits and
// underscores, and must be unique. The name itself is UTF-8 and may hold anything but a NUL.
struct UnsafeName
{
    const char *label;
    const char *name;
};

class IdentityFolderNames : public ::testing::TestWithParam<UnsafeName>
{
};

// With true as the second argument, the settings path is built from the identity's name below
// UserDataFolder(). Whatever the name holds, it has to become exactly one folder level.
TEST_P(IdentityFolderNames, StayInsideTheSettingsFolder)
{
    TZvIdentity identity;
    identity.Name = QString::fromUtf8(GetParam().name);
    const QString file = IdentitySettingsFileName(identity, true);
    const QString base = UserDataFolder() + QStringLiteral("Settings/");
    // The path is cleaned before the comparison, because an uncleaned base + "../../x" would also
    // start with base.
    EXPECT_TRUE(QDir::cleanPath(file).startsWith(base)) << file.toStdString();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("zarvo_db.xml"));
    // Exactly one folder between the base and the file.
    const QString folder = QFileInfo(QDir::cleanPath(file)).absolutePath();
    // This also covers the empty name: with no folder of its own the file would lie directly in
    // Settings, and the parent compared here would be one level too high.
    EXPECT_EQ(QFileInfo(folder).absolutePath() + QLatin1Char('/'), base) << file.toStdString();
    EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral(".."));
    EXPECT_NE(QFileInfo(folder).fileName(), QStringLiteral("."));
}

INSTANTIATE_TEST_SUITE_P(
    Names, IdentityFolderNames,
    ::testing::Values(UnsafeName{"Plain", "Tożsamość1"}, UnsafeName{"DotDot", ".."}, UnsafeName{"Dot", "."},
                      UnsafeName{"ClimbOut", "../../../etc"}, UnsafeName{"Slashes", "a/b/c"},
                      UnsafeName{"Backslashes", "..\\..\\x"}, UnsafeName{"Absolute", "/etc/passwd"},
                      UnsafeName{"Empty", ""}, UnsafeName{"ControlChars", "a\nb\tc"},
                      UnsafeName{"Percent", "100%"}),
    [](const ::testing::TestParamInfo<UnsafeName> &i) { return std::string(i.param.label); });

// Names are encoded so that no two of these collide. If the slash became %2F but the percent sign
// were left as it is, "a/b" and a name spelled "a%2Fb" would share a folder; ".x" and "%2Ex" are
// the same trap for the dot.
TEST(IdentityFolderName, DifferentNamesGiveDifferentFolders)
{
    const QStringList names{QStringLiteral("a/b"), QStringLiteral("a%2Fb"), QStringLiteral("a_b"),
                            QStringLiteral(".x"),  QStringLiteral("%2Ex"),  QStringLiteral("x.")};
    QStringList folders;
    for (const QString &n : names)
        folders << IdentityFolderName(n);
    folders.removeDuplicates();
    // removeDuplicates shortens the list on any collision, so equal sizes mean six distinct
    // folders.
    EXPECT_EQ(folders.size(), names.size());
    EXPECT_EQ(IdentityFolderName(QStringLiteral("Tożsamość 2")), QStringLiteral("Tożsamość 2"));
}

// With false as the second argument the name plays no part, so "../x" leaves no trace in the path.
// The folder has no final slash here, and one is still put before the file name.
TEST_F(IdentityListTest, SettingsFileOfAnUnsharedIdentityIsInItsFolder)
{
    TZvIdentity identity;
    identity.Name = QStringLiteral("../x");
    identity.Folder = QStringLiteral("/home/u/Dane");
    EXPECT_EQ(IdentitySettingsFileName(identity, false), QStringLiteral("/home/u/Dane/zarvo_db.xml"));
}

TEST_F(IdentityListTest, ListFileLocation)
{
    EXPECT_EQ(IdentityListFileName(true), programFolder + QStringLiteral("profiles.ini"));
    const QString userList = IdentityListFileName(false);
    EXPECT_EQ(userList, UserDataFolder() + QStringLiteral("profiles.ini"));
    EXPECT_TRUE(userList.contains(QStringLiteral("/Zarvo Tessarium/")));
    EXPECT_TRUE(QFileInfo(UserDataFolder()).isDir());

    EXPECT_FALSE(IsPortableInstallation());
    // The switch is read as a number: 2 counts as on, while "yes" in the next step does not.
    // Rewriting the file between the calls also shows that the answer is not remembered.
    writeListFile(programFolder + QStringLiteral("Zarvo.ini"), "[Internal]\nPortable=2\n");
    EXPECT_TRUE(IsPortableInstallation());
    writeListFile(programFolder + QStringLiteral("Zarvo.ini"), "[Internal]\nPortable=yes\n");
    EXPECT_FALSE(IsPortableInstallation());
}

TEST_F(IdentityListTest, ImportFromRegistryFindsNothingOnLinux)
{
    TZvIdentityList l;
    // The values set here differ from what loading a missing file would give, so the checks show
    // that an import finding nothing leaves AutoLogin alone.
    l.AutoLogin = false;
    l.DefaultIdentity = QStringLiteral("x");
    l.ImportFromRegistry();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_FALSE(l.AutoLogin);
}

// Compares these three fields by name, so a field added to TZvIdentity needs its own line here to
// be covered.
TEST_F(IdentityListTest, CopyFromCopiesEveryField)
{
    TZvIdentity a;
    a.Name = QStringLiteral("A");
    a.Folder = QStringLiteral("/a/");
    a.SharedDatabase = true;
    TZvIdentity b;
    b.CopyFrom(a);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Folder, a.Folder);
    EXPECT_TRUE(b.SharedDatabase);
}

TEST_F(IdentityListTest, GarbageFileLoadsWhatItCan)
{
    // The length 2 is given explicitly because the first byte is a NUL, which would otherwise end
    // the string at once. The header without its closing bracket still opens the section, the
    // lines with no name or no equals sign are skipped, and "tak", not being a number, leaves
    // AutoLogin at true.
    writeListFile(listFile(), QByteArray("\x00\x01", 2) + "\n[Identities\nA=/a/\n=bez nazwy\nbez znaku\n"
                                                          "[General]\nAutoLogin=tak\n");
    TZvIdentityList l;
    l.LoadFromFile(listFile());
    EXPECT_TRUE(l.AutoLogin);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.GetItem(0)->Name, QStringLiteral("A"));
    EXPECT_EQ(l.GetItem(0)->Folder, QStringLiteral("/a/"));
}

} // namespace
