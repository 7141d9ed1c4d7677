/*
 * Checks the INI reader and writer, then the helpers that read single settings from Zarvo.ini in
 * the program folder. The first tests parse text held in memory and make a round trip through a
 * real file. The later ones point the program folder at a temporary directory, write Zarvo.ini
 * there and read switches and strings through the free functions. They set the program folder back
 * to an empty string before that directory is removed.
 */
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The folder must already exist, as it is not created here. WriteOnly empties an existing file
// first, so a second call replaces the text.
void writeIni(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// The rules shown here: names match in any case, blanks around names and values are dropped, a
// pair of quotes around a value is removed, and the first of several equal keys wins.
TEST(IniFile, ReadsWithProfileStringSemantics)
{
    TZvIniFile ini;
    ini.FromText("; comment\n"
                 "[Profile0]\r\n"
                 "  Name = Jan Kowalski \r\n"
                 "Path=\"C:\\Dane\\Jan\"\n"
                 "name=second value is ignored\n"
                 "no equals sign\n"
                 "[PROFILE0]\n"
                 "Extra=from a repeated section\n"
                 "[Other]\n"
                 "Count=12abc\n"
                 "Flag=yes\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("profile0"), QStringLiteral("NAME")),
              QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Profile0"), QStringLiteral("Path")),
              QStringLiteral("C:\\Dane\\Jan"));
    // [PROFILE0] is the same section as [Profile0], and only the first block of a section is
    // searched, so a key found only in the repeat does not exist.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Profile0"), QStringLiteral("Extra")));
    // Reading stops at the first non-digit, so "12abc" gives 12 and not the fallback of -1.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("Count"), -1), 12);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Other"), QStringLiteral("Flag"), false));
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("Profile0"), QStringLiteral("Other")}));
}

TEST(IniFile, WritesAtomicallyAndKeepsValuesOnOneLine)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so Save has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/profiles.ini"));
    TZvIniFile ini(path);
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Default"), QStringLiteral("Żaneta"));
    // Written as it stands, this value would end its line and start a section called Evil. The
    // read-back below shows that no such section appears.
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Bad"), QStringLiteral("a\r\n[Evil]\nx=1"));
    ini.WriteBool(QStringLiteral("General"), QStringLiteral("AutoLogin"), true);
    ASSERT_TRUE(ini.Save());

    TZvIniFile back(path);
    EXPECT_EQ(back.ReadString(QStringLiteral("general"), QStringLiteral("default")),
              QStringLiteral("Żaneta"));
    EXPECT_TRUE(back.ReadBool(QStringLiteral("General"), QStringLiteral("AutoLogin"), false));
    EXPECT_FALSE(back.SectionExists(QStringLiteral("Evil")));
    // Deleting ignores case like reading does, and erasing a section that does not exist changes
    // nothing.
    back.DeleteKey(QStringLiteral("GENERAL"), QStringLiteral("bad"));
    back.EraseSection(QStringLiteral("nothing"));
    EXPECT_EQ(back.Keys(QStringLiteral("General")),
              (QStringList{QStringLiteral("Default"), QStringLiteral("AutoLogin")}));
    // Saving must not leave a temporary file next to the finished one.
    EXPECT_TRUE(
        QDir(dir.path() + QStringLiteral("/sub")).entryList(QStringList{QStringLiteral("*.tmp*")}).isEmpty());
}

struct ProgramIniCase
{
    const char *name;
    QByteArray fileText; // empty: no file
    bool portable;
    const char *home;
};

class ProgramIni : public ::testing::TestWithParam<ProgramIniCase>
{
};

// Apart from the ASSERT inside writeIni, which leaves only that helper, the checks are EXPECTs, so
// the line that resets the program folder is reached even when one fails. An ASSERT in this body
// could skip it and leave later tests with a deleted folder.
TEST_P(ProgramIni, SwitchesAndAddresses)
{
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    if (!GetParam().fileText.isEmpty())
        writeIni(dir.filePath(QStringLiteral("Zarvo.ini")), GetParam().fileText);
    EXPECT_EQ(ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("Portable")),
              GetParam().portable);
    EXPECT_EQ(ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("Home")),
              QString::fromUtf8(GetParam().home));
    // None of the cases writes DebugMail, so this covers an absent key, and in the first case an
    // absent file.
    EXPECT_FALSE(ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugMail")));
    SetProgramFolder(QString());
}

// "Two" also spells the section and key in another case than the reader asks for, and shows that a
// number other than 1 can switch the setting on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramIni,
    ::testing::Values(ProgramIniCase{"NoFile", {}, false, ""},
                      ProgramIniCase{"Yes", "[Internal]\nPortable=yes\n", false, ""},
                      ProgramIniCase{"Two", "[internal]\nPORTABLE=2\n[Service]\nHome=https://x.example/\n",
                                     true, "https://x.example/"},
                      ProgramIniCase{"Zero", "[Internal]\nPortable=0\n", false, ""}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(ProgramIni, EveryReadSeesTheFileAnew)
{
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    writeIni(dir.filePath(QStringLiteral("Zarvo.ini")), "[Internal]\nDebugMail=1\n");
    EXPECT_TRUE(ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugMail")));
    // Same path, new text: a value kept from the first read would still be true here.
    writeIni(dir.filePath(QStringLiteral("Zarvo.ini")), "[Internal]\nDebugMail=0\n");
    EXPECT_FALSE(ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugMail")));
    SetProgramFolder(QString());
}
