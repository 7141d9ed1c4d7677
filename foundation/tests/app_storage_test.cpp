/*
 * Checks that TZvAppStorage saves settings as XML, reads them back to the same values, and answers
 * with the caller's default when a file or value is missing or damaged. The fixture gives each
 * test its own temporary folder; a test either writes through one storage object and reads with
 * another, or puts raw bytes on disk before the storage is constructed over them. Changes stay in
 * memory until the storage is flushed, destroyed or given another file name, so the inner scopes
 * below mark the moment of saving. Tests that need no disk use a storage without a file name and
 * pass text through ToXml and FromXml.
 */
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so compare the result
// with non-empty text when the file has to exist.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void and leaves only this helper, so the calling test
// goes on after a failure. The QFile closes on return, which puts the bytes on disk before a
// storage opens the file.
void writeFile(const QString &name, const QByteArray &data)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class AppStorageTest : public ::testing::Test
{
protected:
    // Removed with its contents when the fixture is destroyed. That is after the locals of the
    // test body are gone, so a storage that flushes in its destructor still finds the folder.
    QTemporaryDir dir;
    // Only builds the name; no file exists until a test or a storage writes one.
    QString file() const { return dir.filePath(QStringLiteral("zarvo_db.xml")); }
};

// A file as this version writes it. Every later version must read it to the
// same values: this freezes the text forms.
const char kFrozenXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <Settings>
    <Flag>TRUE</Flag>
    <Off>FALSE</Off>
    <Number>-42</Number>
    <Text>  Zażółć &lt;gęślą&gt; &amp; &quot;jaźń&quot;&#13;
druga</Text>
    <Empty/>
    <Kind>btEveryday</Kind>
    <Days>[bdMonday,bdFriday]</Days>
    <NoDays>[]</NoDays>
    <At>17:05:09</At>
    <When>2024-02-29T23:59:58</When>
    <Never/>
    <Feeds>
      <Count>3</Count>
      <Item0>a=http://x/?q=1</Item0>
      <Item1/>
      <Item2>ą</Item2>
    </Feeds>
    <NoFeeds>
      <Count>0</Count>
    </NoFeeds>
  </Settings>
</Configuration>
)";

// The order of the calls is the order of the elements in kFrozenXml. Since the file is compared
// byte for byte, a new value has to be added at the same place in both.
void writeFrozenValues(TZvAppStorage &s)
{
    s.SetPath(QStringLiteral("Settings\\"));
    s.WriteBoolean(QStringLiteral("Flag"), true);
    s.WriteBoolean(QStringLiteral("Off"), false);
    s.WriteInteger(QStringLiteral("Number"), -42);
    // Leading blanks, markup characters and a carriage return are where XML text easily changes.
    // The return is stored as &#13; because an XML parser turns a raw CR LF into a single LF.
    s.WriteString(QStringLiteral("Text"), QStringLiteral("  Zażółć <gęślą> & \"jaźń\"\r\ndruga"));
    s.WriteString(QStringLiteral("Empty"), QString());
    s.WriteEnumeration(QStringLiteral("Kind"), btEveryday);
    // Given Friday first, yet the frozen text is [bdMonday,bdFriday]: the written order does not
    // depend on the order here.
    s.WriteSet(QStringLiteral("Days"), TBackupDays{bdFriday, bdMonday});
    s.WriteSet(QStringLiteral("NoDays"), TBackupDays{});
    s.WriteTime(QStringLiteral("At"), QTime(17, 5, 9));
    // The 400 milliseconds are lost on purpose of the check: the text form ends at whole seconds,
    // so 23:59:58.400 is stored and read back as 23:59:58.
    s.WriteDateTime(QStringLiteral("When"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 400)));
    // An invalid date-time is stored as the empty element <Never/>, which is not the same as
    // storing nothing.
    s.WriteDateTime(QStringLiteral("Never"), QDateTime());
    // The empty string in the middle becomes <Item1/> and still counts in <Count>3</Count>, so the
    // entries after it keep their positions.
    s.WriteStringList(QStringLiteral("Feeds"),
                      {QStringLiteral("a=http://x/?q=1"), QString(), QStringLiteral("ą")});
    s.WriteStringList(QStringLiteral("NoFeeds"), {});
}

// Compares the whole file, so a change in indentation, escaping, element order or the final line
// break fails here even if the values would still read correctly.
TEST_F(AppStorageTest, WritesTheFrozenFormsByteForByte)
{
    {
        TZvAppStorage s(file());
        writeFrozenValues(s);
    } // the destructor flushes
    EXPECT_EQ(readFile(file()).toStdString(), std::string(kFrozenXml));
}

// The defaults passed here differ from the stored values, so a read that quietly fell back to its
// default would be noticed.
TEST_F(AppStorageTest, ReadsTheFrozenFormsBack)
{
    writeFile(file(), kFrozenXml);
    TZvAppStorage s(file());
    // No trailing separator here, while the writer used one; both forms name the same element.
    s.SetPath(QStringLiteral("Settings"));
    EXPECT_TRUE(s.ReadBoolean(QStringLiteral("Flag"), false));
    EXPECT_FALSE(s.ReadBoolean(QStringLiteral("Off"), true));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Number"), 0), -42);
    EXPECT_EQ(s.ReadString(QStringLiteral("Text")), QStringLiteral("  Zażółć <gęślą> & \"jaźń\"\r\ndruga"));
    EXPECT_TRUE(s.ValueStored(QStringLiteral("Empty")));
    EXPECT_EQ(s.ReadString(QStringLiteral("Empty"), QStringLiteral("x")), QString());
    EXPECT_EQ(s.ReadEnumeration(QStringLiteral("Kind"), btNone), btEveryday);
    EXPECT_EQ(s.ReadSet(QStringLiteral("Days"), TBackupDays{}), (TBackupDays{bdMonday, bdFriday}));
    EXPECT_EQ(s.ReadSet(QStringLiteral("NoDays"), TBackupDays{bdSunday}), TBackupDays{});
    EXPECT_EQ(s.ReadTime(QStringLiteral("At"), QTime()), QTime(17, 5, 9));
    EXPECT_EQ(s.ReadDateTime(QStringLiteral("When"), QDateTime()),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    // An element that is present but empty reads as an invalid date-time and not as the default,
    // so a stored "never" survives a non-empty default.
    EXPECT_FALSE(s.ReadDateTime(QStringLiteral("Never"), QDateTime::currentDateTime()).isValid());
    EXPECT_EQ(s.ReadStringList(QStringLiteral("Feeds")),
              (QStringList{QStringLiteral("a=http://x/?q=1"), QString(), QStringLiteral("ą")}));
    // A stored count of 0 is an empty list, not a missing one, so the default "d" must not appear.
    EXPECT_EQ(s.ReadStringList(QStringLiteral("NoFeeds"), {QStringLiteral("d")}), QStringList());
    // Loading and reading leave the storage unmodified.
    EXPECT_FALSE(s.Modified());
}

// The file does not exist at all. The last check also shows that asking for Settings\Nope did not
// create Settings on the way.
TEST_F(AppStorageTest, MissingValuesAndPathsReadAsTheDefault)
{
    TZvAppStorage s(file());
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Settings\\Nope"), 7), 7);
    EXPECT_EQ(s.ReadStringList(QStringLiteral("Nope"), {QStringLiteral("d")}),
              QStringList{QStringLiteral("d")});
    EXPECT_EQ(s.ReadEnumeration(QStringLiteral("Nope"), cvWeek), cvWeek);
    EXPECT_FALSE(s.PathExists(QStringLiteral("Settings")));
}

// One stored text and what each kind of read makes of it: either the converted value or that
// read's default. The text is taken as UTF-8.
struct TextCase
{
    const char *name;
    const char *text;
    // Expected readings with the defaults 7, true, btAfterDays, {bdSunday}, 01:02:03.
    int asInt;
    bool asBool;
    TBackupType asEnum;
    TBackupDays asSet;
    QTime asTime;
};

class StoredTextForms : public ::testing::TestWithParam<TextCase>
{
};

// All five reads use the same stored text, so a read that cannot convert it has to leave it as it
// was for the next one.
TEST_P(StoredTextForms, ReadEachKindOrFallBack)
{
    const TextCase &c = GetParam();
    TZvAppStorage s;
    s.WriteString(QStringLiteral("V"), QString::fromUtf8(c.text));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("V"), 7), c.asInt);
    EXPECT_EQ(s.ReadBoolean(QStringLiteral("V"), true), c.asBool);
    EXPECT_EQ(s.ReadEnumeration(QStringLiteral("V"), btAfterDays), c.asEnum);
    EXPECT_EQ(s.ReadSet(QStringLiteral("V"), TBackupDays{bdSunday}), c.asSet);
    EXPECT_EQ(s.ReadTime(QStringLiteral("V"), QTime(1, 2, 3)), c.asTime);
}

// Equal to the default passed to ReadTime, so a row with kT expects its text to be refused as a
// time.
const QTime kT(1, 2, 3);
// "0" gives btNone, so an enumeration also reads from a number. 99999999999 is above the int
// maximum of 2147483647 and gives the default 7 instead of a wrapped value. In a set, brackets,
// case and blanks do not matter, but one unknown member rejects the whole text, so bdMonday is not
// kept beside bdHoliday. Empty text is an empty set, while the other kinds take their defaults.
// The row names become test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredTextForms,
    ::testing::Values(
        TextCase{"True", "TRUE", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"LowerYes", "yes", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"Y", "Y", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"No", "no", 7, false, btAfterDays, {bdSunday}, kT},
        TextCase{"N", "N", 7, false, btAfterDays, {bdSunday}, kT},
        TextCase{"Zero", "0", 0, false, btNone, {bdSunday}, kT},
        TextCase{"Two", " 2 ", 2, true, btAfterDays, {bdSunday}, kT},
        TextCase{"MinusOne", "-1", -1, true, btAfterDays, {bdSunday}, kT},
        TextCase{"Garbage", "abc", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"TooBigForInt", "99999999999", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"EnumAnyCase", "BTONEXIT", 7, true, btOnExit, {bdSunday}, kT},
        TextCase{"SetLoose", " bdtuesday , BDSUNDAY ", 7, true, btAfterDays, {bdTuesday, bdSunday}, kT},
        TextCase{"SetUnknownMember", "[bdMonday,bdHoliday]", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"ShortTime", "8:30", 7, true, btAfterDays, {bdSunday}, QTime(8, 30)},
        TextCase{"TimeFromDateTime", "2020-01-02T16:00:00", 7, true, btAfterDays, {bdSunday}, QTime(16, 0)},
        TextCase{"BadTime", "25:99", 7, true, btAfterDays, {bdSunday}, kT},
        TextCase{"Empty", "", 7, true, btAfterDays, {}, kT}),
    [](const ::testing::TestParamInfo<TextCase> &i) { return std::string(i.param.name); });

// Each character that is not accepted becomes "_", so "Col:1<x>" is stored as Col_1_x_. A leading
// digit is replaced, not prefixed: "9lives" becomes _lives. Reads map names the same way, which is
// why the original spelling still finds the value.
TEST_F(AppStorageTest, NamesWithBlanksAndOddCharactersBecomeValidElements)
{
    TZvAppStorage s;
    s.WriteInteger(QStringLiteral("GUI\\Grid Layout\\Col:1<x>"), 5);
    s.WriteInteger(QStringLiteral("GUI\\9lives"), 9);
    EXPECT_EQ(s.ChildNames(QStringLiteral("GUI")),
              (QStringList{QStringLiteral("Grid_Layout"), QStringLiteral("_lives")}));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("GUI\\Grid Layout\\Col:1<x>"), 0), 5);
    EXPECT_TRUE(s.ToXml().contains("<Col_1_x_>5</Col_1_x_>"));
    // ".." never climbs above the root.
    s.WriteInteger(QStringLiteral("..\\..\\Top"), 1);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("\\Top"), 0), 1);
}

TEST_F(AppStorageTest, PathsAreRelativeToTheCurrentPathUnlessAbsolute)
{
    TZvAppStorage s;
    s.SetPath(QStringLiteral("Settings\\"));
    s.WriteString(QStringLiteral("SkinName"), QStringLiteral("Crayon"));
    s.WriteBoolean(QStringLiteral("\\GUI\\InfoDialog1"), true);
    // SetPath counts from the root, not from the previous path. Were the path now
    // Settings\MainForm, the ".." below would lead to Settings\Settings\SkinName. Nothing needs to
    // be stored under MainForm for this to work.
    s.SetPath(QStringLiteral("MainForm"));
    EXPECT_EQ(s.ReadString(QStringLiteral("\\Settings\\SkinName")), QStringLiteral("Crayon"));
    EXPECT_EQ(s.ReadString(QStringLiteral("../Settings/SkinName")), QStringLiteral("Crayon"));
    EXPECT_TRUE(s.ReadBoolean(QStringLiteral("/GUI/InfoDialog1"), false));
}

TEST_F(AppStorageTest, DeleteSubTreeRemovesOnlyThatBranch)
{
    TZvAppStorage s;
    s.WriteInteger(QStringLiteral("MailForm\\Layout0\\Left"), 1);
    s.WriteInteger(QStringLiteral("MailForm\\Layout1\\Left"), 2);
    s.WriteStringList(QStringLiteral("MailForm\\Cols"), {QStringLiteral("a")});
    s.DeleteSubTree(QStringLiteral("MailForm\\Layout0"));
    EXPECT_FALSE(s.PathExists(QStringLiteral("MailForm\\Layout0")));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("MailForm\\Layout1\\Left"), 0), 2);
    // A list is an element with Count and Item children; DeleteValue has to take them along, or
    // Cols would still show up among the child names.
    s.DeleteValue(QStringLiteral("MailForm\\Cols"));
    EXPECT_EQ(s.ChildNames(QStringLiteral("MailForm")), QStringList{QStringLiteral("Layout1")});
}

TEST_F(AppStorageTest, ChangingTheFileNameFlushesTheOldFileAndReadsTheNewOne)
{
    const QString other = dir.filePath(QStringLiteral("other.xml"));
    writeFile(other, "<Configuration><Settings><A>2</A></Settings></Configuration>");
    TZvAppStorage s(file());
    s.WriteInteger(QStringLiteral("Settings\\A"), 1);
    // The write is still only in memory; SetFileName below is what brings it to disk.
    EXPECT_FALSE(QFile::exists(file()));
    s.SetFileName(other);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Settings\\A"), 0), 2);
    // A second storage reads the old file afresh, which proves that 1 was saved there and did not
    // leak into the new file.
    EXPECT_EQ(TZvAppStorage(file()).ReadInteger(QStringLiteral("Settings\\A"), 0), 1);
    // An empty name detaches the storage from its file and drops the loaded values.
    s.SetFileName(QString());
    EXPECT_FALSE(s.PathExists(QStringLiteral("Settings")));
}

// XML 1.0 forbids 0x01 and 0x1F even as character references, so they are dropped and "xyz"
// remains. Written as they are, they would make the whole file unreadable, B included.
TEST_F(AppStorageTest, ValueWithCharactersXmlCannotHoldStillSavesAValidFile)
{
    {
        TZvAppStorage s(file());
        s.WriteString(QStringLiteral("A"), QStringLiteral("x\x01y\x1Fz"));
        s.WriteInteger(QStringLiteral("B"), 3);
    }
    TZvAppStorage back(file());
    EXPECT_EQ(back.ReadString(QStringLiteral("A")), QStringLiteral("xyz"));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("B"), 0), 3);
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".damaged")));
}

TEST_F(AppStorageTest, TruncatedFileLoadsWhatPrecedesTheCutAndIsKeptAside)
{
    QByteArray xml(kFrozenXml);
    // "<At>" is 4 characters, so adding 6 keeps "<At>17" and cuts the rest of 17:05:09.
    const QByteArray cut = xml.left(xml.indexOf("<At>") + 6); // inside the time value
    writeFile(file(), cut);
    TZvAppStorage s(file());
    s.SetPath(QStringLiteral("Settings"));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Number"), 0), -42);
    EXPECT_EQ(s.ReadEnumeration(QStringLiteral("Kind"), btNone), btEveryday);
    // The value cut in half is not taken.
    EXPECT_EQ(s.ReadTime(QStringLiteral("At"), QTime(1, 1)), QTime(1, 1));
    EXPECT_FALSE(s.ValueStored(QStringLiteral("At")));
    // The copy has to hold the original bytes, because the next save replaces the main file with
    // only what could be loaded.
    EXPECT_EQ(readFile(file() + QStringLiteral(".damaged")), cut);
}

// Covers an empty file, a lone byte order mark, plain text, a wrong root, two roots, a run of "<"
// and a mismatched end tag. The wrong root does hold Settings\A with the value 1, so reading 5
// there shows that the name of the root is checked.
TEST_F(AppStorageTest, UnreadableFilesLoadEmptyWithoutCrashing)
{
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("not xml at all"),
          QByteArray("<Other><Settings><A>1</A></Settings></Other>"),
          QByteArray("<Configuration><A>1</A></Configuration><Configuration/>"), QByteArray(1000, '<'),
          QByteArray("<Configuration><A>1</B></Configuration>")}) {
        writeFile(file(), bad);
        TZvAppStorage s(file());
        EXPECT_EQ(s.ReadInteger(QStringLiteral("Settings\\A"), 5), 5) << bad.left(40).constData();
    }
}

// L1 has a count that is no number and L3 has no count, so both give the default. L2 claims 5
// entries but holds Item0 and Item3: missing items are skipped, giving "a", "d". L4 is an empty
// element and reads as an empty list. L5 claims 2147483647 entries and holds none; reserving or
// adding that many would exhaust memory.
TEST_F(AppStorageTest, ListWithoutUsableCountReadsAsTheFallback)
{
    writeFile(file(), "<Configuration><L1><Count>x</Count><Item0>a</Item0></L1>"
                      "<L2><Count>5</Count><Item0>a</Item0><Item3>d</Item3></L2>"
                      "<L3>text</L3><L4/><L5><Count>2147483647</Count></L5></Configuration>");
    TZvAppStorage s(file());
    const QStringList d{QStringLiteral("default")};
    EXPECT_EQ(s.ReadStringList(QStringLiteral("L1"), d), d);
    EXPECT_EQ(s.ReadStringList(QStringLiteral("L2"), d),
              (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_EQ(s.ReadStringList(QStringLiteral("L3"), d), d);
    EXPECT_EQ(s.ReadStringList(QStringLiteral("L4"), d), QStringList());
    EXPECT_EQ(s.ReadStringList(QStringLiteral("L5"), d), QStringList());
}

TEST_F(AppStorageTest, FlushReportsAFolderThatCannotBeMade)
{
    // Has to exist before Flush so that the message is caught.
    zv::test::LogCapture log;
    // A plain file takes the name of the folder that the storage needs, so the folder cannot be
    // created, whatever rights the user has.
    writeFile(dir.filePath(QStringLiteral("blocker")), "x");
    TZvAppStorage s(dir.filePath(QStringLiteral("blocker/zarvo_db.xml")));
    s.WriteInteger(QStringLiteral("A"), 1);
    EXPECT_FALSE(s.Flush());
    // A failed save keeps the changes marked as unsaved, so a later Flush can try again.
    EXPECT_TRUE(s.Modified());
    // Callers that cannot stop (saving the settings, closing) leave it to the log.
    EXPECT_TRUE(log.Logged(QStringLiteral("not written"))) << log.Messages().join('\n').toStdString();
    s.SetFileName(QString()); // nothing more to write
}

// Saving writes the whole document, so values this storage merely loaded, such as MainForm\Left,
// have to be written back too. The listing at the end shows that no temporary or backup file stays
// beside the result.
TEST_F(AppStorageTest, RewritingKeepsOtherPathsAndReplacesTheFileWhole)
{
    writeFile(file(), "<Configuration><MainForm><Left>10</Left></MainForm>"
                      "<Settings><SkinName>Old</SkinName></Settings></Configuration>");
    {
        TZvAppStorage s(file());
        s.WriteString(QStringLiteral("Settings\\SkinName"), QStringLiteral("New"));
    }
    TZvAppStorage back(file());
    EXPECT_EQ(back.ReadInteger(QStringLiteral("MainForm\\Left"), 0), 10);
    EXPECT_EQ(back.ReadString(QStringLiteral("Settings\\SkinName")), QStringLiteral("New"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("zarvo_db.xml")});
}

} // namespace

namespace {

// An element of the given depth (the root counts) holding the value "v".
QByteArray nested(int depth, const QByteArray &before = {})
{
    // The root is level 1, so the loops start at 1 and add depth - 1 elements: depth 3 gives the
    // root and two nested <x>. The text in "before" becomes an earlier sibling of that chain.
    QByteArray xml = "<Configuration>" + before;
    for (int i = 1; i < depth; ++i)
        xml += "<x>";
    xml += "v";
    for (int i = 1; i < depth; ++i)
        xml += "</x>";
    return xml + "</Configuration>";
}

// Joins the given number of "x" parts, for example x\x\x for 3. The root is not part of a path, so
// a value at level N is reached with N - 1 parts.
QString deepPath(int parts)
{
    QStringList p;
    for (int i = 0; i < parts; ++i)
        p << QStringLiteral("x");
    return p.join(QLatin1Char('\\'));
}

} // namespace

TEST_F(AppStorageTest, NestingBeyondTheLimitIsDamageAndCostsNoStack)
{
    // 50,000 levels in 350 KB: read whole, this used to overflow the stack.
    const QByteArray xml = nested(50000, "<Settings><A>1</A></Settings>");
    writeFile(file(), xml);
    TZvAppStorage s(file());
    // Settings stands before the deep chain and is kept, although the file as a whole counts as
    // damaged.
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Settings\\A"), 0), 1);
    EXPECT_EQ(readFile(file() + QStringLiteral(".damaged")), xml);
    // The 49,999 nested elements take 7 bytes each, about 350,000 in all, so a result this small
    // shows that the chain was not kept.
    EXPECT_LT(s.ToXml().size(), 4096);
}

TEST_F(AppStorageTest, TheDeepestAllowedNestingRoundTrips)
{
    // One less than the limit, because the root uses up a level.
    const int parts = TZvAppStorage::MaxDepth - 1;
    writeFile(file(), nested(TZvAppStorage::MaxDepth));
    {
        TZvAppStorage s(file());
        EXPECT_EQ(s.ReadString(deepPath(parts)), QStringLiteral("v"));
        EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".damaged")));
        TZvAppStorage copy;
        copy.FromXml(s.ToXml());
        EXPECT_EQ(copy.ToXml(), s.ToXml());
    }
    // Just one level more than the file accepted above, so the two halves of the test fix the
    // exact limit.
    writeFile(file(), nested(TZvAppStorage::MaxDepth + 1));
    TZvAppStorage s(file());
    EXPECT_FALSE(s.PathExists(deepPath(parts + 1)));
    EXPECT_TRUE(QFile::exists(file() + QStringLiteral(".damaged")));
}

// Suppose MaxDepth were 5, so parts is 4. A value with 5 parts would be at level 6 and is refused.
// A list with 4 parts would be at level 5, but its Count and Item children at level 6, so it is
// refused too.
TEST_F(AppStorageTest, PathsTooDeepToReadBackAreNotWritten)
{
    const int parts = TZvAppStorage::MaxDepth - 1;
    TZvAppStorage s;
    s.WriteString(deepPath(parts + 1), QStringLiteral("no"));
    s.WriteStringList(deepPath(parts), {QStringLiteral("no")});
    EXPECT_FALSE(s.Modified());
    // A refused write must not leave the upper elements of its path behind either.
    EXPECT_FALSE(s.PathExists(QStringLiteral("x")));
    s.WriteString(deepPath(parts), QStringLiteral("yes"));
    // The "L" joins the last part, so this is a sibling named xL and not a deeper level. Its items
    // land exactly on the deepest allowed level.
    s.WriteStringList(deepPath(parts - 1) + QStringLiteral("L"), {QStringLiteral("a")});
    TZvAppStorage back;
    back.FromXml(s.ToXml());
    EXPECT_EQ(back.ReadString(deepPath(parts)), QStringLiteral("yes"));
    EXPECT_EQ(back.ReadStringList(deepPath(parts - 1) + QStringLiteral("L")),
              QStringList{QStringLiteral("a")});
}

// Saved fuzz cases: each loads without a crash, and what the storage writes of
// it reads back to the same document.
TEST(AppStorageFuzzCases, ReplayWithoutCrashingAndWriteWhatTheyRead)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("foundation/tests/data/fuzz/app_storage"));
    // Without this, a wrong folder name would let the test pass with no case replayed.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        TZvAppStorage s;
        s.FromXml(data);
        // The results do not matter; this only runs the list reader over every top-level element,
        // whatever its shape.
        for (const QString &child : s.ChildNames(QStringLiteral("\\")))
            (void)s.ReadStringList(child);
        const QByteArray written = s.ToXml();
        TZvAppStorage again;
        again.FromXml(written);
        // Compared with the first output and not with the input, since a damaged input cannot be
        // expected to come back byte for byte.
        EXPECT_EQ(again.ToXml(), written);
    }
}
