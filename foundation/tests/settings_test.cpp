/*
 * Tests how the program's settings are defaulted, saved, loaded and copied, along with the
 * autostart entry kept outside the settings file. The fixture gives each test an XML file in a
 * temporary folder, a storage object attached to it and a scripted user interface that records
 * warnings. Save writes the XML through the storage and creates or deletes the autostart entry;
 * Load reads both back. A table of XML fragments covers missing, malformed and unusual values. The
 * autostart entry and the user interface are shared by the whole process, so they are reset around
 * each test.
 */
#include "foundation/app_storage.h"
#include "foundation/autostart.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "platform/ui/scripted_user_interface.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Makes the missing parent folders first. A failed ASSERT leaves only this helper, and the calling
// test goes on after it.
void writeSettingsFile(const QString &name, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// has to check for existence itself.
QByteArray readSettingsFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Holds what the tests share. The autostart entry lies in the user's configuration folder and not
// in the temporary one, so it has to be removed by hand before and after each test.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<zv::ui::ScriptedUserInterface>();
        // The plain pointer is taken before ownership moves to the global user interface. It is
        // valid until TearDown puts the previous one back.
        FUi = ui.get();
        FPrevious = zv::ui::setUserInterface(std::move(ui));
        QFile::remove(zv::autostart::EntryFileName());
        storage.SetFileName(file());
    }
    void TearDown() override
    {
        // Detaches the storage from its file before the rest is undone.
        storage.SetFileName(QString());
        zv::ui::setUserInterface(std::move(FPrevious));
        QFile::remove(zv::autostart::EntryFileName());
    }
    QString file() const { return dir.filePath(QStringLiteral("zarvo_db.xml")); }
    // Points the storage at a settings file holding these "Settings" children.
    void useFile(const QString &settingsChildren)
    {
        // SetUp has already attached the storage under this same name. Detaching it, writing the
        // file and attaching it again makes it take up the new content.
        storage.SetFileName(QString());
        // The fragment is inserted as it stands, so the caller has to supply well-formed XML with
        // its special characters already escaped.
        writeSettingsFile(file(), "<?xml version=\"1.0\"?><Configuration><Settings>" +
                                      settingsChildren.toUtf8() + "</Settings></Configuration>");
        storage.SetFileName(file());
    }

    // Declared before the storage and so destroyed after it: the folder still exists when the
    // storage goes.
    QTemporaryDir dir;
    TZvAppStorage storage;
    zv::ui::ScriptedUserInterface *FUi = nullptr;

private:
    std::unique_ptr<zv::ui::UserInterface> FPrevious;
};

// clang-format off
const QStringList kKeyOrder = {
    "AutomaticCompact", "AutomaticRepair", "BackupFolder", "BackupOnExit", "BackupType",
    "BackupAfter", "BackupTime", "BackupDays", "CompactOnExit", "DefaultSection", "ProgramFolder",
    "ReportErrors", "AdvancedLogin", "FilterAddress", "Maximized", "RunWizard", "SectionDescr",
    "SkinName", "StatusBar", "ToolBar", "ToolBarCaptions", "DefaultAnnivers", "DefaultCity",
    "DefaultContact", "DefaultCountry", "DefaultProvince", "UseDefaultVal", "ShowSunTime",
    "ExchangeRate", "CalendarSummary", "InfoCenters", "InfoAutoHide", "InfoDescription",
    "InfoDescrSize", "InfoMaxCount", "InfoSummary", "MailSummary", "WeatherLocations",
    "WeatherSummary", "CalBeginWork", "CalEndWork", "CalGranularity", "CalStartOfWeek",
    "CalOffDays", "CategoriesColored", "TasksColored", "AppointmColored", "CalView", "CalLastView",
    "Company", "UserAddress", "UserCellPhone", "UserName", "SMSType", "SMSSender", "PhoneType",
    "PhoneApplication", "PhoneAppParams", "PhoneNumFormat", "PhoneComPortNo",
    "BasicAuthentication", "ProxyPassword", "ProxyPort", "ProxyServer", "ProxyUsername",
    "AlarmSound", "AlarmSoundName", "NewMailSound", "NewMailSoundName", "HourClock",
    "MaxMailThreads", "EmptyTrashOnExit", "RecvHeaders", "MsgSendFormat", "SaveInSentItems",
    "UpdateAddressBook", "ExpandFoldersTree", "SendRecvStatus", "MailLayout", "UseInternalViewer",
    "MsgViewFontName", "MsgViewFontSize", "HTMLAsPlainText", "ColorConversation", "DecQuotedText",
    "OddQuotedTextColor", "EvenQuotedTextColor", "GraphicsViewer", "ShowGraphics",
    "MarkPreviewAsRead", "MarkPreviewAsReadAfter", "DefaultStationery", "PlainTextFontName",
    "PlainTextFontSize", "HTMLFontName", "HTMLFontSize", "AddVCard", "VCardName",
    "ReplaceEmoticons", "SignAllMsg", "NotSignReFwd", "IncludeReplyMsg", "AskBeforeInclude",
    "Quotation", "QuoteChar", "QuoteStyle", "ReplyInOriginFormat", "RequestReceipt",
    "SendReadReceipt", "BlockExtImages", "BlockIFrames", "LoadActiveXCtls", "RunActiveXCtls",
    "RunScripts", "RunJava", "AntiSpamActive", "AntiSpamScore", "DeleteSpam", "DeleteSpamScore",
    "DeleteSpamAfter", "DeleteSpamPeriod", "MoveSpamIfMarked", "AntiSpamAutoLearn",
    "IncludeWhiteList", "AutoUpdateWhiteList", "KnownAsWhiteList", "IncludeBlackList",
    "AutoUpdateBlackList", "UnknownAsBlackList", "BlockedCountries", "BlockedLanguages",
    "BlockHeaders", "BlockedHeaders", "LogDeletedSpam", "LogExpireDays", "MinimizeOnClose",
    "CheckMailOnStart", "CheckNewMail", "CheckMailFreq", "CheckMailFreqUnit", "CheckAlarm",
    "CheckAlarmFreq", "CheckAlarmFreqUnit", "NTPHost", "NTPTimeout", "TimeSync", "TimeSyncFreq",
    "TimeSyncFreqUnit", "DetectClipboardMonitor", "AutoTypeGlobal", "AutoTypeGlobalHK",
    "AutoTypeSelected", "AutoTypeSelectedHK", "AutoTypeUser", "AutoTypeUserHK",
    "AutoTypePassword", "AutoTypePasswordHK", "OpenSafe", "OpenSafeHK", "AddressPrintOptions",
    "PrintHeader", "HeaderText", "HeaderFontName", "HeaderFontSize", "HeaderFontStyle",
    "HeaderFontColor", "BodyFontName", "BodyFontSize", "BodyFontStyle", "BodyFontColor"};
// clang-format on

TEST_F(SettingsTest, DefaultsWithoutAFile)
{
    TZvSettings s;
    s.Storage = &storage;
    s.Load();
    // Loading must not create the file; defaults reach the disk only through Save.
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(s.InfoCenters, TZvSettings::DefaultInfoCenters());
    EXPECT_EQ(s.InfoCenters.size(), 2);
    EXPECT_EQ(s.WeatherLocations, QStringList{QStringLiteral("EPWA=Warszawa")});
    // These entries appear when there is no file at all. A file that exists but lacks the list
    // gives an empty one, as the load cases below show.
    EXPECT_EQ(s.BlockedHeaders,
              (QStringList{QStringLiteral("X-WP-SPAM=YES"), QStringLiteral("X-OnetAntySpam=TAK")}));
    EXPECT_EQ(s.SkinName, QStringLiteral("Crayon"));
    EXPECT_TRUE(s.BackupFolder.endsWith(QStringLiteral("/Kopia zapasowa/")));
    EXPECT_EQ(s.BackupType, btNone);
    EXPECT_EQ(s.BackupTime, QTime(17, 0));
    EXPECT_EQ(s.BackupDays, TBackupDays{bdFriday});
    EXPECT_EQ(s.CalBeginWork, QTime(8, 0));
    EXPECT_EQ(s.CalEndWork, QTime(16, 0));
    EXPECT_EQ(s.CalStartOfWeek, dowMonday);
    EXPECT_EQ(s.CalOffDays, (TZvDaysOfWeek{dowSaturday, dowSunday}));
    EXPECT_EQ(s.AddressPrintOptions.Bits(), 0xFFu);
    EXPECT_EQ(s.HeaderFont,
              (TZvFontSettings{QStringLiteral("Times New Roman CE"), 20, {fsBold, fsItalic}, 0}));
    EXPECT_EQ(s.BodyFont, (TZvFontSettings{QStringLiteral("Arial CE"), 8, {}, 0}));
    // The key code sits in the low byte and the modifier flags above it: 0x4000 + 0x2000 is 24576,
    // and 'A' is 65, giving 24641. In the same way 24659 below is 24576 + 83, the letter 'S'.
    EXPECT_EQ(s.AutoTypeGlobalHK, 0x4000 + 0x2000 + 'A');
    EXPECT_EQ(s.OpenSafeHK, 24659);
    EXPECT_EQ(s.EvenQuotedTextColor, 0x800080);
    EXPECT_EQ(s.QuoteChar, '>');
    EXPECT_EQ(s.MaxMailThreads, 2);
    EXPECT_TRUE(s.CheckMailOnStart);
    EXPECT_FALSE(s.RecvHeaders());
    // This value and the next two have no key in kKeyOrder, so a saved file does not carry them
    // and Load gives their defaults.
    EXPECT_TRUE(s.NoForcedFlush);
    EXPECT_TRUE(s.ParallelMailThreads);
    EXPECT_EQ(s.GraphicExtensions, QStringLiteral("*.bmp,*.gif,*.jpg,*.jpeg,*.png,*.ico"));
    EXPECT_EQ(s.ProgramFolder(), GetProgramFolder());
    EXPECT_EQ(s.AlarmSoundName, GetProgramFolder() + QStringLiteral("Sounds/whistleshort.wav"));
    EXPECT_FALSE(s.UserName.isEmpty());
    EXPECT_FALSE(s.AutoStart);
}

// Checks the round trip in three steps: the saved file's keys and password, then some values read
// into a second object, and last the whole documents both objects write.
TEST_F(SettingsTest, SaveWritesEveryKeyInOrderAndLoadReadsEveryValueBack)
{
    TZvSettings a;
    a.Storage = &storage;
    a.SetDefaults();
    // One or more changed values of every kind.
    a.AutomaticCompact = true;
    a.DefaultSection = sectNotes;
    a.BackupFolder = QStringLiteral("/mnt/kopie zapasowe/");
    a.BackupType = btEveryday;
    a.BackupTime = QTime(6, 45, 10);
    a.BackupDays = TBackupDays{bdMonday, bdSunday};
    // The angle brackets, ampersand and quotes have to be escaped in XML, and the last letter
    // needs a correct text encoding.
    a.SkinName = QStringLiteral("Zielony <&> \"ż\"");
    a.InfoCenters = {QStringLiteral("Jeden=http://a/?x=1&y=2")};
    a.WeatherLocations = {QStringLiteral("EPKK=Kraków"), QStringLiteral("EPGD=Gdańsk")};
    a.CalBeginWork = QTime(7, 30);
    a.CalStartOfWeek = dowSunday;
    a.CalOffDays = TZvDaysOfWeek{};
    a.CalLastView = clvMonth;
    // The empty middle line must survive as an entry of its own, otherwise the third line would
    // move up to second place.
    a.UserAddress = {QStringLiteral("ul. Długa 1"), QString(), QStringLiteral("00-001 Warszawa")};
    a.Proxy = TZvProxySettings{QStringLiteral("proxy.local"), 3128, QStringLiteral("jan"),
                               QStringLiteral("tajne hasło ąę"), true};
    a.SetRecvHeaders(true);
    a.QuoteChar = '|';
    // An XML parser turns a plain CR LF into LF, so the carriage return comes back only if it was
    // written in escaped form.
    a.HeaderText = QStringLiteral("Linia 1\r\nLinia 2");
    a.BlockedCountries = {QStringLiteral("ru"), QStringLiteral("cn")};
    // A list saved as empty has to load as empty and not fall back to the two default headers.
    a.BlockedHeaders.clear();
    // Set to differ from CheckNewMail on purpose. When its key is missing, Load takes
    // CheckNewMail's value, so equal values would hide a key that was never saved.
    a.CheckMailOnStart = false;
    a.CheckNewMail = true;
    a.OpenSafe = true;
    a.OpenSafeHK = 0x8000 + 'S';
    a.AddressPrintOptions = TAddressPrintOptions{apoWork, apoAdditions};
    a.HeaderFont = TZvFontSettings{QStringLiteral("DejaVu Serif"), 14, {fsUnderline, fsStrikeOut}, 0x0000FF};
    a.BodyFont.Style = TFontStyles{fsItalic};
    a.Save();
    // Save brings the file up to date itself, so no change is left pending, and it leaves the
    // storage's current path as it found it.
    ASSERT_FALSE(storage.Modified());
    EXPECT_EQ(storage.Path(), QString());

    // A second storage object reads the file from disk, so the checks do not rest on what the
    // first one holds in memory.
    TZvAppStorage file2(file());
    EXPECT_EQ(file2.ChildNames(QStringLiteral("Settings")), kKeyOrder);
    // The folder is written for completeness of the key list, but Load ignores the stored value;
    // see ProgramFolderIsNeverRead.
    EXPECT_EQ(file2.ReadString(QStringLiteral("Settings\\ProgramFolder")), GetProgramFolder());
    const QString stored = file2.ReadString(QStringLiteral("Settings\\ProxyPassword"));
    // The comparison works because encrypting the same text twice gives the same result. A cipher
    // with a random part would need decryption here instead.
    EXPECT_EQ(stored, EncryptStoredText(QStringLiteral("tajne hasło ąę")));
    EXPECT_FALSE(readSettingsFile(file()).contains("tajne"));

    TZvSettings b;
    b.Storage = &storage;
    b.Load();
    EXPECT_EQ(b.Proxy, a.Proxy);
    EXPECT_EQ(b.HeaderFont, a.HeaderFont);
    EXPECT_TRUE(b.RecvHeaders());
    EXPECT_FALSE(b.CheckMailOnStart);
    EXPECT_EQ(b.UserAddress, a.UserAddress);
    EXPECT_TRUE(b.BlockedHeaders.isEmpty());

    // Everything else: both objects write the same document.
    TZvAppStorage x, y;
    // These storages have no file name and serve only to produce text. Comparing it covers each
    // saved key without naming it, but says nothing about fields that are not saved.
    a.Storage = &x;
    b.Storage = &y;
    a.Save();
    b.Save();
    EXPECT_EQ(x.ToXml(), y.ToXml());
}

// One row of the load table: the XML to load and the check to run on the result.
struct LoadCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char *name;
    // "%SECRET%" is replaced too, by the encrypted form of "sekret".
    const char *settingsXml; // "%DIR%" stands for the test folder
    std::function<void(const TZvSettings &)> check;
};

class SettingsLoadCases : public SettingsTest, public ::testing::WithParamInterface<LoadCase>
{
};

// Fills in the placeholders, loads the fragment and hands the settings to the row's check. The
// sound file is made for each row, though only one of them refers to it.
TEST_P(SettingsLoadCases, Load)
{
    writeSettingsFile(dir.filePath(QStringLiteral("dzwiek.wav")), "RIFF");
    QString xml = QString::fromUtf8(GetParam().settingsXml);
    xml.replace(QStringLiteral("%DIR%"), dir.path());
    // Encrypted while the test runs, so the table needs no fixed cipher text that would go stale
    // if the cipher changed.
    xml.replace(QStringLiteral("%SECRET%"), EncryptStoredText(QStringLiteral("sekret")));
    useFile(xml);
    TZvSettings s;
    s.Storage = &storage;
    // Load has to find its keys whatever the current path is, and must put this path back
    // afterwards. An empty path would not show either.
    storage.SetPath(QStringLiteral("MainForm\\"));
    s.Load();
    EXPECT_EQ(storage.Path(), QStringLiteral("MainForm\\"));
    GetParam().check(s);
}

// Relative to the program folder; the check joins the two, since the default is stored as a full
// path.
const QString kAlarmDefault = QStringLiteral("Sounds/whistleshort.wav");

INSTANTIATE_TEST_SUITE_P(
    SpecialCases, SettingsLoadCases,
    ::testing::Values(
        LoadCase{"EmptyFeedListGetsTheDefaultFeeds", "<InfoCenters><Count>0</Count></InfoCenters>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.InfoCenters, TZvSettings::DefaultInfoCenters()); }},
        LoadCase{"OneFeedIsKeptAlone", "<InfoCenters><Count>1</Count><Item0>A=http://a</Item0></InfoCenters>",
                 [](const TZvSettings &s) {
                     // The defaults replace an empty list only. They are not added to one that has
                     // entries.
                     EXPECT_EQ(s.InfoCenters, QStringList{QStringLiteral("A=http://a")});
                 }},
        LoadCase{"MissingListsEndEmptyButWeatherAndFeedsGetDefaults", "<SkinName>X</SkinName>",
                 [](const TZvSettings &s) {
                     // The file exists here, so a missing list means empty. The weather and feed
                     // lists are the exceptions and are filled with defaults.
                     EXPECT_TRUE(s.BlockedHeaders.isEmpty());
                     EXPECT_TRUE(s.UserAddress.isEmpty());
                     EXPECT_EQ(s.WeatherLocations, QStringList{QStringLiteral("EPWA=Warszawa")});
                     EXPECT_EQ(s.InfoCenters.size(), 2);
                     EXPECT_EQ(s.SkinName, QStringLiteral("X"));
                 }},
        LoadCase{"CheckMailOnStartFollowsCheckNewMailWhenMissing", "<CheckNewMail>FALSE</CheckNewMail>",
                 [](const TZvSettings &s) {
                     EXPECT_FALSE(s.CheckNewMail);
                     // The plain default is true, so false can only have come from CheckNewMail.
                     EXPECT_FALSE(s.CheckMailOnStart);
                 }},
        LoadCase{"CheckMailOnStartReadWhenPresent",
                 "<CheckMailOnStart>TRUE</CheckMailOnStart><CheckNewMail>FALSE</CheckNewMail>",
                 [](const TZvSettings &s) { EXPECT_TRUE(s.CheckMailOnStart); }},
        LoadCase{
            "MissingSoundFileKeepsTheDefault", "<AlarmSoundName>/nie/ma/takiego.wav</AlarmSoundName>",
            [](const TZvSettings &s) { EXPECT_EQ(s.AlarmSoundName, s.ProgramFolder() + kAlarmDefault); }},
        LoadCase{"ExistingSoundFileIsTaken", "<NewMailSoundName>%DIR%/dzwiek.wav</NewMailSoundName>",
                 [](const TZvSettings &s) {
                     // The path is taken because the file was made before loading. The row above
                     // names a file that does not exist and keeps the default.
                     EXPECT_TRUE(s.NewMailSoundName.endsWith(QStringLiteral("/dzwiek.wav")));
                 }},
        LoadCase{"StartOfWeekMinusOneIsMonday", "<CalStartOfWeek>-1</CalStartOfWeek>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.CalStartOfWeek, dowMonday); }},
        LoadCase{"StartOfWeekByName", "<CalStartOfWeek>dowSunday</CalStartOfWeek>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.CalStartOfWeek, dowSunday); }},
        LoadCase{"StartOfWeekByOrdinal", "<CalStartOfWeek>5</CalStartOfWeek>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.CalStartOfWeek, dowFriday); }},
        LoadCase{"StartOfWeekGarbageKeepsMonday", "<CalStartOfWeek>Poniedzialek</CalStartOfWeek>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.CalStartOfWeek, dowMonday); }},
        LoadCase{"QuoteCharIsACharacterCode", "<QuoteChar>124</QuoteChar>",
                 [](const TZvSettings &s) { EXPECT_EQ(QChar(s.QuoteChar), QLatin1Char('|')); }},
        LoadCase{"ProgramFolderIsNeverRead", "<ProgramFolder>/gdzie/indziej/</ProgramFolder>",
                 [](const TZvSettings &s) { EXPECT_EQ(s.ProgramFolder(), GetProgramFolder()); }},
        LoadCase{
            "WrongTypesAndUnknownKeysKeepDefaults",
            "<Nieznany>1</Nieznany><CheckMailFreq>dużo</CheckMailFreq><BackupType>btSometimes</BackupType>"
            "<BackupTime>25:61</BackupTime><CalOffDays>[dowSunday,dowNever]</CalOffDays>"
            "<Maximized>może</Maximized><InfoMaxCount><Count>1</Count></InfoMaxCount>"
            "<HeaderFontStyle>fsBold</HeaderFontStyle>",
            [](const TZvSettings &s) {
                // Text that is not a number leaves the default in place; so do an unknown name, an
                // impossible time and a list where a number belongs.
                EXPECT_EQ(s.CheckMailFreq, 15);
                EXPECT_EQ(s.BackupType, btNone);
                EXPECT_EQ(s.BackupTime, QTime(17, 0));
                // One unknown name rejects the whole set. If only "dowNever" were dropped, Sunday
                // alone would be left and Saturday would be missing.
                EXPECT_EQ(s.CalOffDays, (TZvDaysOfWeek{dowSunday, dowSaturday}));
                EXPECT_TRUE(s.Maximized);
                EXPECT_EQ(s.InfoMaxCount, 5);
                // Unlike the others this value is accepted: a bare name without brackets counts as
                // a set of one. The default is bold and italic, so bold alone shows that it was
                // read.
                EXPECT_EQ(s.HeaderFont.Style, TFontStyles{fsBold});
            }},
        LoadCase{"ProxyPasswordIsDecrypted",
                 "<ProxyPassword>%SECRET%</ProxyPassword><ProxyPort>8080</ProxyPort>",
                 [](const TZvSettings &s) {
                     EXPECT_EQ(s.Proxy.Password, QStringLiteral("sekret"));
                     EXPECT_EQ(s.Proxy.Port, 8080);
                 }},
        LoadCase{"BooleanWordsOfOtherWriters",
                 "<StatusBar>no</StatusBar><HourClock>Y</HourClock><ToolBar>0</ToolBar>",
                 [](const TZvSettings &s) {
                     // "no", "Y" and "0" are understood as well as the TRUE and FALSE used in the
                     // rows above.
                     EXPECT_FALSE(s.StatusBar);
                     EXPECT_TRUE(s.HourClock);
                     EXPECT_FALSE(s.ToolBar);
                 }}),
    [](const ::testing::TestParamInfo<LoadCase> &i) { return std::string(i.param.name); });

// SetDefaults is not a full reset: the proxy values and the stationery stay. The skin name is
// changed as well, to show that the call did reset something.
TEST_F(SettingsTest, SetDefaultsKeepsProxyValuesAndStationery)
{
    TZvSettings s;
    s.Proxy = TZvProxySettings{QStringLiteral("p"), 1, QStringLiteral("u"), QStringLiteral("pw"), true};
    s.DefaultStationery = QStringLiteral("/papeteria.htm");
    s.SkinName = QStringLiteral("Inny");
    s.SetDefaults();
    EXPECT_EQ(s.Proxy,
              (TZvProxySettings{QStringLiteral("p"), 1, QStringLiteral("u"), QStringLiteral("pw"), true}));
    EXPECT_EQ(s.DefaultStationery, QStringLiteral("/papeteria.htm"));
    EXPECT_EQ(s.SkinName, QStringLiteral("Crayon"));
}

TEST_F(SettingsTest, AssignCopiesValuesButNotTheFoldersOrStorage)
{
    TZvSettings main;
    main.Storage = &storage;
    main.SetDefaults();
    main.AttachmentFolder = QStringLiteral("/home/u/Pobrane/");
    main.BlockedCountries = {QStringLiteral("ru")};
    main.HeaderFont.Size = 33;
    main.Proxy.Server = QStringLiteral("proxy");
    main.AutoStart = true;
    // Both flags are true by default, so false in the copy proves that they were copied.
    main.NoForcedFlush = false;
    main.ParallelMailThreads = false;
    main.GraphicExtensions = QStringLiteral("*.png");
    main.SetRecvHeaders(true);

    TZvSettings copy;
    copy.Assign(main);
    // The copy has no storage, so calling Save on it does nothing until one is set.
    EXPECT_EQ(copy.Storage, nullptr);
    EXPECT_TRUE(copy.AttachmentFolder.isEmpty());
    EXPECT_EQ(copy.ProgramFolder(), GetProgramFolder());
    EXPECT_EQ(copy.BlockedCountries, main.BlockedCountries);
    EXPECT_EQ(copy.HeaderFont.Size, 33);
    EXPECT_EQ(copy.Proxy.Server, QStringLiteral("proxy"));
    EXPECT_TRUE(copy.AutoStart);
    EXPECT_FALSE(copy.NoForcedFlush);
    EXPECT_FALSE(copy.ParallelMailThreads);
    EXPECT_EQ(copy.GraphicExtensions, QStringLiteral("*.png"));
    EXPECT_TRUE(copy.RecvHeaders());
    // Later changes of the main object do not reach the copy.
    main.BlockedCountries << QStringLiteral("cn");
    // The two lists may share their data after the assignment, but Qt separates them at the first
    // change.
    EXPECT_EQ(copy.BlockedCountries.size(), 1);
}

TEST_F(SettingsTest, FeedAndWeatherEntriesSplitAtTheFirstEquals)
{
    TZvSettings s;
    // Only the first "=" divides name from address, so the ones in the query stay in the address.
    // The second entry has none and gives an empty name and an empty address.
    s.InfoCenters = {QStringLiteral("Wiadomości=http://x/?a=1&b=2"), QStringLiteral("bez znaku")};
    s.WeatherLocations = {QStringLiteral("EPKK=Kraków")};
    EXPECT_EQ(s.InfoCenterName(0), QStringLiteral("Wiadomości"));
    EXPECT_EQ(s.InfoCenterUrl(0), QStringLiteral("http://x/?a=1&b=2"));
    EXPECT_EQ(s.InfoCenterName(1), QString());
    EXPECT_EQ(s.InfoCenterUrl(1), QString());
    // The list has two entries, so 2 is just past its end. An index out of range, negative ones
    // included, gives an empty text.
    EXPECT_EQ(s.InfoCenterUrl(2), QString());
    EXPECT_EQ(s.InfoCenterName(-1), QString());
    EXPECT_EQ(s.WeatherLocationCode(0), QStringLiteral("EPKK"));
    EXPECT_EQ(s.WeatherLocationName(0), QStringLiteral("Kraków"));
}

TEST_F(SettingsTest, SafeHotKeysEnabledWhenAnyIsOn)
{
    TZvSettings s;
    s.SetDefaults();
    EXPECT_FALSE(s.SafeHotKeysEnabled());
    // Goes through the switches by member pointer and starts from fresh defaults each time, so a
    // single one is on at each check. A new hot key switch has to be added to this list by hand.
    for (bool TZvSettings::*m :
         {&TZvSettings::AutoTypeGlobal, &TZvSettings::AutoTypeSelected, &TZvSettings::AutoTypeUser,
          &TZvSettings::AutoTypePassword, &TZvSettings::OpenSafe}) {
        TZvSettings t;
        t.SetDefaults();
        t.*m = true;
        EXPECT_TRUE(t.SafeHotKeysEnabled());
    }
}

TEST_F(SettingsTest, AutostartEntryRunsTheProgramFromItsFolderInTheTray)
{
    TZvSettings s;
    s.Storage = &storage;
    s.SetDefaults();
    s.AutoStart = true;
    s.Save();
    const QByteArray entry = readSettingsFile(zv::autostart::EntryFileName());
    EXPECT_TRUE(zv::autostart::EntryFileName().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/autostart/")));
    // The program folder already ends in a slash, so the program's name follows it directly. The
    // quotes enclose the path alone and leave the argument outside.
    EXPECT_TRUE(entry.contains("Exec=\"" + GetProgramFolder().toUtf8() + "zarvo\" /tray\n"))
        << entry.constData();
    EXPECT_TRUE(s.IsAutostartEnabled());

    TZvSettings loaded;
    loaded.Storage = &storage;
    loaded.Load();
    // The settings file has no key for this value; it comes from the autostart entry that the
    // other object wrote.
    EXPECT_TRUE(loaded.AutoStart);

    s.AutoStart = false;
    s.Save();
    // Saving with the option off deletes the entry instead of marking it as disabled.
    EXPECT_FALSE(QFile::exists(zv::autostart::EntryFileName()));
    loaded.Load();
    EXPECT_FALSE(loaded.AutoStart);
    EXPECT_TRUE(FUi->messages().isEmpty());
}

TEST(AutostartExecLine, QuotesWhatTheDesktopEntryFormatReserves)
{
    EXPECT_EQ(zv::autostart::ExecLine(QStringLiteral("/opt/Zarvo Tessarium")),
              QStringLiteral("\"/opt/Zarvo Tessarium/zarvo\" /tray"));
    // The quote, dollar sign, backquote and backslash each get a backslash in front, and the
    // percent sign is doubled because a single one starts a field code. The slash at the end is
    // not doubled, while the folder above without one gets it added.
    EXPECT_EQ(zv::autostart::ExecLine(QStringLiteral("/a\"b$c`d\\e%f/")),
              QStringLiteral("\"/a\\\"b\\$c\\`d\\\\e%%f/zarvo\" /tray"));
}

// An entry file that exists is not enough. Hidden, the GNOME switch and an empty command each turn
// it off, and the first two do so although a command is present.
TEST_F(SettingsTest, HiddenOrSwitchedOffEntryCountsAsDisabled)
{
    TZvSettings s;
    writeSettingsFile(zv::autostart::EntryFileName(), "[Desktop Entry]\nExec=zarvo /tray\nHidden=true\n");
    EXPECT_FALSE(s.IsAutostartEnabled());
    writeSettingsFile(zv::autostart::EntryFileName(),
                      "[Desktop Entry]\nExec=zarvo\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(s.IsAutostartEnabled());
    writeSettingsFile(zv::autostart::EntryFileName(), "[Desktop Entry]\nExec=\n");
    EXPECT_FALSE(s.IsAutostartEnabled());
}

TEST_F(SettingsTest, UnreadableAutostartEntryWarnsAndCountsAsOff)
{
    // A folder exists under the entry's name but cannot be read as a file, which brings about the
    // read error without depending on permissions.
    QDir().mkpath(zv::autostart::EntryFileName()); // a folder where the file should be
    TZvSettings s;
    EXPECT_FALSE(s.IsAutostartEnabled());
    const auto records = FUi->records();
    // The failure is reported exactly once, and the answer is then the same as for a missing
    // entry.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].text, QStringLiteral("Błąd odczytu z rejestru systemowego.\n\r"
                                              "Możesz nie mieć wystarczających uprawnień."));
    EXPECT_EQ(records[0].icon, zv::ui::Icon::Warning);
    EXPECT_EQ(records[0].caption, zv::ui::applicationTitle());
    // TearDown removes only files, so this folder would stay behind and disturb the tests that
    // follow.
    QDir().rmdir(zv::autostart::EntryFileName());
}

TEST_F(SettingsTest, UnwritableAutostartEntryWarnsAndTheSettingsAreStillWritten)
{
    const QString autostartDir = QFileInfo(zv::autostart::EntryFileName()).absolutePath();
    QDir(autostartDir).removeRecursively();
    // Here the helper writes to the folder's own path. With a file there the folder cannot be
    // made, and so neither can the entry inside it.
    writeSettingsFile(autostartDir, "a file where the folder should be");
    TZvSettings s;
    s.Storage = &storage;
    s.SetDefaults();
    s.AutoStart = true;
    // Serves as the mark that the settings reached the disk in spite of the failed entry. It is
    // read back below through a new storage object.
    s.SkinName = QStringLiteral("Zapisany");
    s.Save();
    EXPECT_EQ(FUi->messages(), QStringList{QStringLiteral("Błąd zapisu do rejestru systemowego.\n\r"
                                                          "Możesz nie mieć wystarczających uprawnień.")});
    EXPECT_EQ(TZvAppStorage(file()).ReadString(QStringLiteral("Settings\\SkinName")),
              QStringLiteral("Zapisany"));
    // Without this the autostart folder could not be made again, and later tests that write an
    // entry would fail.
    QFile::remove(autostartDir);
}

TEST_F(SettingsTest, WithoutStorageLoadGivesDefaultsAndSaveDoesNothing)
{
    TZvSettings s;
    s.SkinName = QStringLiteral("x");
    s.AutoStart = true;
    // With no storage Save stops before the autostart entry too, although the option is on.
    s.Save();
    EXPECT_FALSE(QFile::exists(zv::autostart::EntryFileName()));
    // Load still replaces the values already in the object, so "x" gives way to the default skin.
    s.Load();
    EXPECT_EQ(s.SkinName, QStringLiteral("Crayon"));
}

} // namespace
