/*
 * Holds the user's settings and moves them between memory and the settings storage. One template
 * method, visit, pairs the stored keys with their fields; Load runs a Loader over it and Save a
 * Saver, so reading and writing share the same keys. Marker types in that list select special
 * handling for secrets, sound files, lists and the like. Load lays down the defaults first and
 * then puts the stored values over them. Storage and StoragePath must be set beforehand: without a
 * storage, Load yields the defaults and Save does nothing.
 */
#include "foundation/settings.h"

#include "foundation/app_storage.h"
#include "foundation/autostart.h"
#include "foundation/program_ini.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/system_folders.h"
#include "platform/ui/user_interface.h"

#include <QFileInfo>

// The unnamed parameter only picks the overload by its type; its value is ignored. The list is
// built on the first call and lives as long as the program, so the returned reference stays valid.
const QStringList &enumNames(TBackupType)
{
    static const QStringList n{QStringLiteral("btNone"), QStringLiteral("btOnExit"),
                               QStringLiteral("btAfterDays"), QStringLiteral("btEveryday"),
                               QStringLiteral("btSelectedDays")};
    return n;
}

// This list starts with Monday, while the one for TZvDayOfWeek starts with Sunday. Position 0 is
// bdMonday here and dowSunday there, so a position in one must not be used in the other.
const QStringList &enumNames(TBackupDay)
{
    static const QStringList n{QStringLiteral("bdMonday"),    QStringLiteral("bdTuesday"),
                               QStringLiteral("bdWednesday"), QStringLiteral("bdThursday"),
                               QStringLiteral("bdFriday"),    QStringLiteral("bdSaturday"),
                               QStringLiteral("bdSunday")};
    return n;
}

const QStringList &enumNames(TCalView)
{
    static const QStringList n{QStringLiteral("cvLastOpened"), QStringLiteral("cvDay"),
                               QStringLiteral("cvWorkweek"), QStringLiteral("cvWeek"),
                               QStringLiteral("cvMonth")};
    return n;
}

// Has no counterpart to cvLastOpened, so positions are one lower than in the TCalView list: the
// day view is 0 here and 1 there.
const QStringList &enumNames(TCalLastView)
{
    static const QStringList n{QStringLiteral("clvDay"), QStringLiteral("clvWorkweek"),
                               QStringLiteral("clvWeek"), QStringLiteral("clvMonth")};
    return n;
}

const QStringList &enumNames(TAddressPrintOption)
{
    static const QStringList n{QStringLiteral("apoPrivContacts"), QStringLiteral("apoHomeAddress"),
                               QStringLiteral("apoHomeContacts"), QStringLiteral("apoWork"),
                               QStringLiteral("apoWorkContacts"), QStringLiteral("apoAnnivers"),
                               QStringLiteral("apoConnections"),  QStringLiteral("apoAdditions")};
    return n;
}

const QStringList &enumNames(TZvDayOfWeek)
{
    static const QStringList n{QStringLiteral("dowSunday"),   QStringLiteral("dowMonday"),
                               QStringLiteral("dowTuesday"),  QStringLiteral("dowWednesday"),
                               QStringLiteral("dowThursday"), QStringLiteral("dowFriday"),
                               QStringLiteral("dowSaturday")};
    return n;
}

const QStringList &enumNames(TFontStyle)
{
    static const QStringList n{QStringLiteral("fsBold"), QStringLiteral("fsItalic"),
                               QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")};
    return n;
}

namespace {

// Ends both autostart messages, the one for a failed read and the one for a failed write.
const QString kRegistryHint = QStringLiteral("Możesz nie mieć wystarczających uprawnień.");

// Gives the part of a "left=right" entry before the first '='. For "EPWA=Warszawa" the sign is at
// 4 and the result is "EPWA". An index outside the list or an entry without '=' gives an empty
// string.
QString splitBefore(const QStringList &list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    const QString &e = list.at(index);
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : e.left(eq);
}

// Counterpart of splitBefore. Because the cut is at the first '=', further ones stay in the
// result, so an address with a query such as "?id=5" comes back whole. An entry without '=' is
// empty on both sides.
QString splitAfter(const QStringList &list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    const QString &e = list.at(index);
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : e.mid(eq + 1);
}

// Markers for the keys that load or save differently from their kind.
struct ProgramFolderKey
{
    // A reference to the settings field, as in the markers below. Markers are made as temporaries
    // inside visit and used up in the same call; keeping one would tie it to the life of the
    // settings object.
    const QString &value;
};
struct SecretKey
{
    QString &value;
};
struct SoundFileKey
{
    QString &value;
};
struct StartOfWeekKey
{
    TZvDayOfWeek &value;
};
struct ListKey
{
    QStringList &value;
};
// Carries no field, since the autostart state has no key in the storage; Loader and Saver reach it
// through their owner.
struct AutostartHere
{
};

// Reads each key with the value the object holds as the default.
class Loader
{
public:
    Loader(const TZvAppStorage &s, TZvSettings &o) : FStorage(s), FOwner(o) {}

    void operator()(const QString &key, bool &v)
    {
        // In visit this key comes before "CheckNewMail", whose loaded value is its fallback. Load
        // therefore settles it once the whole pass is done.
        if (key == u"CheckMailOnStart") {
            // Read after "CheckNewMail", below.
            return;
        }
        v = FStorage.ReadBoolean(key, v);
    }
    void operator()(const QString &key, int &v) { v = FStorage.ReadInteger(key, v); }
    void operator()(const QString &key, QString &v) { v = FStorage.ReadString(key, v); }
    void operator()(const QString &key, QTime &v) { v = FStorage.ReadTime(key, v); }
    // Enum fields arrive here without a marker, because an int reference cannot bind to them. The
    // constraint turns a field of an unsupported type into a compile error.
    template <typename E> void operator()(const QString &key, E &v) requires std::is_enum_v<E>
    {
        v = FStorage.ReadEnumeration(key, v);
    }
    template <typename E> void operator()(const QString &key, TZvSet<E> &v) { v = FStorage.ReadSet(key, v); }
    // The stored folder is ignored on purpose: the one this process found for itself stays, and
    // the next Save writes that one over it.
    void operator()(const QString &, ProgramFolderKey) {}
    // The fallback is an empty list and not the held value, unlike the plain overloads. Load
    // relies on this and refills the two lists that must have an entry.
    void operator()(const QString &key, ListKey l) { l.value = FStorage.ReadStringList(key, {}); }
    void operator()(const QString &key, SecretKey s)
    {
        // Decrypts only what was really stored. Without the key the held value stays and the
        // cipher is not called.
        if (FStorage.ValueStored(key))
            s.value = DecryptStoredText(FStorage.ReadString(key));
    }
    void operator()(const QString &key, SoundFileKey s)
    {
        const QString name = FStorage.ReadString(key, s.value);
        // A stored path counts only while it names an existing file; otherwise the default sound
        // stays. The next Save then writes that default, so the path of a missing file does not
        // come back later.
        if (QFileInfo(name).isFile())
            s.value = name;
    }
    void operator()(const QString &key, StartOfWeekKey d)
    {
        // A stored -1 keeps the held day, which Load has just set to dowMonday. When the key is
        // missing the held day itself is the fallback of both reads, so the outcome is the same.
        if (FStorage.ReadInteger(key, static_cast<int>(d.value)) != -1)
            d.value = FStorage.ReadEnumeration(key, d.value);
    }
    // Asks the system for the real state instead of a stored copy, so a change made outside the
    // program is seen. The query can show a warning box, and so can Load through it.
    void operator()(AutostartHere) { FOwner.AutoStart = FOwner.IsAutostartEnabled(); }

private:
    const TZvAppStorage &FStorage;
    TZvSettings &FOwner;
};

// The writing twin of Loader. Each overload must write a form that Loader's overload for the same
// type or marker can read back, so the two classes are changed together.
class Saver
{
public:
    Saver(TZvAppStorage &s, TZvSettings &o) : FStorage(s), FOwner(o) {}

    void operator()(const QString &key, const bool &v) { FStorage.WriteBoolean(key, v); }
    void operator()(const QString &key, const int &v) { FStorage.WriteInteger(key, v); }
    void operator()(const QString &key, const QString &v) { FStorage.WriteString(key, v); }
    void operator()(const QString &key, const QTime &v) { FStorage.WriteTime(key, v); }
    // A plain enum could also convert to const int &, but this template is the exact match and
    // wins, so enums go through WriteEnumeration as Loader expects.
    template <typename E> void operator()(const QString &key, const E &v) requires std::is_enum_v<E>
    {
        FStorage.WriteEnumeration(key, v);
    }
    template <typename E> void operator()(const QString &key, const TZvSet<E> &v)
    {
        FStorage.WriteSet(key, v);
    }
    void operator()(const QString &key, ProgramFolderKey p) { FStorage.WriteString(key, p.value); }
    void operator()(const QString &key, ListKey l) { FStorage.WriteStringList(key, l.value); }
    void operator()(const QString &key, SecretKey s)
    {
        // Must stay the exact inverse of DecryptStoredText in Loader, or passwords already stored
        // can no longer be read. Only the encrypted text goes to the storage; the field keeps the
        // readable one.
        FStorage.WriteString(key, EncryptStoredText(s.value));
    }
    void operator()(const QString &key, SoundFileKey s) { FStorage.WriteString(key, s.value); }
    void operator()(const QString &key, StartOfWeekKey d) { FStorage.WriteEnumeration(key, d.value); }
    // Runs on each Save, whether or not the switch was changed, and can show a warning box when
    // the write fails.
    void operator()(AutostartHere) { FOwner.SetAutostart(FOwner.AutoStart); }

private:
    TZvAppStorage &FStorage;
    TZvSettings &FOwner;
};

// Restores the storage's path however the caller leaves.
class PathGuard
{
public:
    // FSaved takes the old path in the initialiser list, before the body changes it; the order
    // matters, as afterwards the old path would be gone.
    PathGuard(TZvAppStorage &s, const QString &path) : FStorage(s), FSaved(s.Path())
    {
        FStorage.SetPath(path);
    }
    ~PathGuard() { FStorage.SetPath(FSaved); }
    // A copy would restore the path a second time, possibly after someone else had set a new one.
    PathGuard(const PathGuard &) = delete;
    PathGuard &operator=(const PathGuard &) = delete;

private:
    TZvAppStorage &FStorage;
    QString FSaved;
};

} // namespace

// The keys in the order of the settings file.
template <typename V> void TZvSettings::visit(V &v)
{
    // The key texts are the storage format: after a renaming, Load no longer finds the old value
    // and falls back to the default. A new setting needs its line here and its default in
    // SetDefaults, because Loader takes whatever the field holds as the fallback.
    v(QStringLiteral("AutomaticCompact"), AutomaticCompact);
    v(QStringLiteral("AutomaticRepair"), AutomaticRepair);
    v(QStringLiteral("BackupFolder"), BackupFolder);
    v(QStringLiteral("BackupOnExit"), BackupOnExit);
    v(QStringLiteral("BackupType"), BackupType);
    v(QStringLiteral("BackupAfter"), BackupAfter);
    v(QStringLiteral("BackupTime"), BackupTime);
    v(QStringLiteral("BackupDays"), BackupDays);
    v(QStringLiteral("CompactOnExit"), CompactOnExit);
    v(QStringLiteral("DefaultSection"), DefaultSection);
    // Written by Save but skipped by Load; see the Loader overload for ProgramFolderKey.
    v(QStringLiteral("ProgramFolder"), ProgramFolderKey{FProgramFolder});
    v(QStringLiteral("ReportErrors"), ReportErrors);
    v(QStringLiteral("AdvancedLogin"), AdvancedLogin);
    v(QStringLiteral("FilterAddress"), FilterAddress);
    v(QStringLiteral("Maximized"), Maximized);
    v(QStringLiteral("RunWizard"), RunWizard);
    v(QStringLiteral("SectionDescr"), SectionDescr);
    v(QStringLiteral("SkinName"), SkinName);
    v(QStringLiteral("StatusBar"), StatusBar);
    v(QStringLiteral("ToolBar"), ToolBar);
    v(QStringLiteral("ToolBarCaptions"), ToolBarCaptions);
    v(QStringLiteral("DefaultAnnivers"), DefaultAnnivers);
    v(QStringLiteral("DefaultCity"), DefaultCity);
    v(QStringLiteral("DefaultContact"), DefaultContact);
    v(QStringLiteral("DefaultCountry"), DefaultCountry);
    v(QStringLiteral("DefaultProvince"), DefaultProvince);
    v(QStringLiteral("UseDefaultVal"), UseDefaultVal);
    v(QStringLiteral("ShowSunTime"), ShowSunTime);
    v(QStringLiteral("ExchangeRate"), ExchangeRate);
    v(QStringLiteral("CalendarSummary"), CalendarSummary);
    v(QStringLiteral("InfoCenters"), ListKey{InfoCenters});
    v(QStringLiteral("InfoAutoHide"), InfoAutoHide);
    v(QStringLiteral("InfoDescription"), InfoDescription);
    v(QStringLiteral("InfoDescrSize"), InfoDescrSize);
    v(QStringLiteral("InfoMaxCount"), InfoMaxCount);
    v(QStringLiteral("InfoSummary"), InfoSummary);
    v(QStringLiteral("MailSummary"), MailSummary);
    v(QStringLiteral("WeatherLocations"), ListKey{WeatherLocations});
    v(QStringLiteral("WeatherSummary"), WeatherSummary);
    v(QStringLiteral("CalBeginWork"), CalBeginWork);
    v(QStringLiteral("CalEndWork"), CalEndWork);
    v(QStringLiteral("CalGranularity"), CalGranularity);
    v(QStringLiteral("CalStartOfWeek"), StartOfWeekKey{CalStartOfWeek});
    v(QStringLiteral("CalOffDays"), CalOffDays);
    v(QStringLiteral("CategoriesColored"), CategoriesColored);
    v(QStringLiteral("TasksColored"), TasksColored);
    v(QStringLiteral("AppointmColored"), AppointmColored);
    v(QStringLiteral("CalView"), CalView);
    v(QStringLiteral("CalLastView"), CalLastView);
    v(QStringLiteral("Company"), Company);
    v(QStringLiteral("UserAddress"), ListKey{UserAddress});
    v(QStringLiteral("UserCellPhone"), UserCellPhone);
    v(QStringLiteral("UserName"), UserName);
    v(QStringLiteral("SMSType"), SMSType);
    v(QStringLiteral("SMSSender"), SMSSender);
    v(QStringLiteral("PhoneType"), PhoneType);
    v(QStringLiteral("PhoneApplication"), PhoneApplication);
    v(QStringLiteral("PhoneAppParams"), PhoneAppParams);
    v(QStringLiteral("PhoneNumFormat"), PhoneNumFormat);
    v(QStringLiteral("PhoneComPortNo"), PhoneComPortNo);
    // The members of Proxy are stored flat among the other keys, and only the password goes
    // through the cipher. Without SecretKey it would match the QString overload and be written as
    // readable text.
    v(QStringLiteral("BasicAuthentication"), Proxy.BasicAuthentication);
    v(QStringLiteral("ProxyPassword"), SecretKey{Proxy.Password});
    v(QStringLiteral("ProxyPort"), Proxy.Port);
    v(QStringLiteral("ProxyServer"), Proxy.Server);
    v(QStringLiteral("ProxyUsername"), Proxy.Username);
    v(QStringLiteral("AlarmSound"), AlarmSound);
    v(QStringLiteral("AlarmSoundName"), SoundFileKey{AlarmSoundName});
    v(QStringLiteral("NewMailSound"), NewMailSound);
    v(QStringLiteral("NewMailSoundName"), SoundFileKey{NewMailSoundName});
    v(QStringLiteral("HourClock"), HourClock);
    v(QStringLiteral("MaxMailThreads"), MaxMailThreads);
    v(QStringLiteral("EmptyTrashOnExit"), EmptyTrashOnExit);
    // Bound to the field directly, so loading does not pass through SetRecvHeaders.
    v(QStringLiteral("RecvHeaders"), FRecvHeaders);
    v(QStringLiteral("MsgSendFormat"), MsgSendFormat);
    v(QStringLiteral("SaveInSentItems"), SaveInSentItems);
    v(QStringLiteral("UpdateAddressBook"), UpdateAddressBook);
    v(QStringLiteral("ExpandFoldersTree"), ExpandFoldersTree);
    v(QStringLiteral("SendRecvStatus"), SendRecvStatus);
    v(QStringLiteral("MailLayout"), MailLayout);
    v(QStringLiteral("UseInternalViewer"), UseInternalViewer);
    v(QStringLiteral("MsgViewFontName"), MsgViewFontName);
    v(QStringLiteral("MsgViewFontSize"), MsgViewFontSize);
    v(QStringLiteral("HTMLAsPlainText"), HTMLAsPlainText);
    v(QStringLiteral("ColorConversation"), ColorConversation);
    v(QStringLiteral("DecQuotedText"), DecQuotedText);
    v(QStringLiteral("OddQuotedTextColor"), OddQuotedTextColor);
    v(QStringLiteral("EvenQuotedTextColor"), EvenQuotedTextColor);
    v(QStringLiteral("GraphicsViewer"), GraphicsViewer);
    v(QStringLiteral("ShowGraphics"), ShowGraphics);
    v(QStringLiteral("MarkPreviewAsRead"), MarkPreviewAsRead);
    v(QStringLiteral("MarkPreviewAsReadAfter"), MarkPreviewAsReadAfter);
    v(QStringLiteral("DefaultStationery"), DefaultStationery);
    v(QStringLiteral("PlainTextFontName"), PlainTextFontName);
    v(QStringLiteral("PlainTextFontSize"), PlainTextFontSize);
    v(QStringLiteral("HTMLFontName"), HTMLFontName);
    v(QStringLiteral("HTMLFontSize"), HTMLFontSize);
    v(QStringLiteral("AddVCard"), AddVCard);
    v(QStringLiteral("VCardName"), VCardName);
    v(QStringLiteral("ReplaceEmoticons"), ReplaceEmoticons);
    v(QStringLiteral("SignAllMsg"), SignAllMsg);
    v(QStringLiteral("NotSignReFwd"), NotSignReFwd);
    v(QStringLiteral("IncludeReplyMsg"), IncludeReplyMsg);
    v(QStringLiteral("AskBeforeInclude"), AskBeforeInclude);
    v(QStringLiteral("Quotation"), Quotation);
    v(QStringLiteral("QuoteChar"), QuoteChar);
    v(QStringLiteral("QuoteStyle"), QuoteStyle);
    v(QStringLiteral("ReplyInOriginFormat"), ReplyInOriginFormat);
    v(QStringLiteral("RequestReceipt"), RequestReceipt);
    v(QStringLiteral("SendReadReceipt"), SendReadReceipt);
    v(QStringLiteral("BlockExtImages"), BlockExtImages);
    v(QStringLiteral("BlockIFrames"), BlockIFrames);
    v(QStringLiteral("LoadActiveXCtls"), LoadActiveXCtls);
    v(QStringLiteral("RunActiveXCtls"), RunActiveXCtls);
    v(QStringLiteral("RunScripts"), RunScripts);
    v(QStringLiteral("RunJava"), RunJava);
    v(QStringLiteral("AntiSpamActive"), AntiSpamActive);
    v(QStringLiteral("AntiSpamScore"), AntiSpamScore);
    v(QStringLiteral("DeleteSpam"), DeleteSpam);
    v(QStringLiteral("DeleteSpamScore"), DeleteSpamScore);
    v(QStringLiteral("DeleteSpamAfter"), DeleteSpamAfter);
    v(QStringLiteral("DeleteSpamPeriod"), DeleteSpamPeriod);
    v(QStringLiteral("MoveSpamIfMarked"), MoveSpamIfMarked);
    v(QStringLiteral("AntiSpamAutoLearn"), AntiSpamAutoLearn);
    v(QStringLiteral("IncludeWhiteList"), IncludeWhiteList);
    v(QStringLiteral("AutoUpdateWhiteList"), AutoUpdateWhiteList);
    v(QStringLiteral("KnownAsWhiteList"), KnownAsWhiteList);
    v(QStringLiteral("IncludeBlackList"), IncludeBlackList);
    v(QStringLiteral("AutoUpdateBlackList"), AutoUpdateBlackList);
    v(QStringLiteral("UnknownAsBlackList"), UnknownAsBlackList);
    v(QStringLiteral("BlockedCountries"), ListKey{BlockedCountries});
    v(QStringLiteral("BlockedLanguages"), ListKey{BlockedLanguages});
    v(QStringLiteral("BlockHeaders"), BlockHeaders);
    v(QStringLiteral("BlockedHeaders"), ListKey{BlockedHeaders});
    v(QStringLiteral("LogDeletedSpam"), LogDeletedSpam);
    v(QStringLiteral("LogExpireDays"), LogExpireDays);
    v(QStringLiteral("MinimizeOnClose"), MinimizeOnClose);
    // No key here: on Load this asks the system for the autostart state, on Save it writes the
    // state to the system.
    v(AutostartHere{});
    // Saver writes this like other booleans; Loader passes over it and leaves it to the end of
    // Load.
    v(QStringLiteral("CheckMailOnStart"), CheckMailOnStart);
    v(QStringLiteral("CheckNewMail"), CheckNewMail);
    v(QStringLiteral("CheckMailFreq"), CheckMailFreq);
    v(QStringLiteral("CheckMailFreqUnit"), CheckMailFreqUnit);
    v(QStringLiteral("CheckAlarm"), CheckAlarm);
    v(QStringLiteral("CheckAlarmFreq"), CheckAlarmFreq);
    v(QStringLiteral("CheckAlarmFreqUnit"), CheckAlarmFreqUnit);
    v(QStringLiteral("NTPHost"), NTPHost);
    v(QStringLiteral("NTPTimeout"), NTPTimeout);
    v(QStringLiteral("TimeSync"), TimeSync);
    v(QStringLiteral("TimeSyncFreq"), TimeSyncFreq);
    v(QStringLiteral("TimeSyncFreqUnit"), TimeSyncFreqUnit);
    v(QStringLiteral("DetectClipboardMonitor"), DetectClipboardMonitor);
    v(QStringLiteral("AutoTypeGlobal"), AutoTypeGlobal);
    v(QStringLiteral("AutoTypeGlobalHK"), AutoTypeGlobalHK);
    v(QStringLiteral("AutoTypeSelected"), AutoTypeSelected);
    v(QStringLiteral("AutoTypeSelectedHK"), AutoTypeSelectedHK);
    v(QStringLiteral("AutoTypeUser"), AutoTypeUser);
    v(QStringLiteral("AutoTypeUserHK"), AutoTypeUserHK);
    v(QStringLiteral("AutoTypePassword"), AutoTypePassword);
    v(QStringLiteral("AutoTypePasswordHK"), AutoTypePasswordHK);
    v(QStringLiteral("OpenSafe"), OpenSafe);
    v(QStringLiteral("OpenSafeHK"), OpenSafeHK);
    v(QStringLiteral("AddressPrintOptions"), AddressPrintOptions);
    v(QStringLiteral("PrintHeader"), PrintHeader);
    v(QStringLiteral("HeaderText"), HeaderText);
    // A font is spread over four keys with a common prefix, so one missing part takes its own
    // default without losing the other three.
    v(QStringLiteral("HeaderFontName"), HeaderFont.Name);
    v(QStringLiteral("HeaderFontSize"), HeaderFont.Size);
    v(QStringLiteral("HeaderFontStyle"), HeaderFont.Style);
    v(QStringLiteral("HeaderFontColor"), HeaderFont.Color);
    v(QStringLiteral("BodyFontName"), BodyFont.Name);
    v(QStringLiteral("BodyFontSize"), BodyFont.Size);
    v(QStringLiteral("BodyFontStyle"), BodyFont.Style);
    v(QStringLiteral("BodyFontColor"), BodyFont.Color);
}

// The folder is taken once, at construction. SetProgramFolder has to be called before the object
// is made, as a later call does not reach this copy.
TZvSettings::TZvSettings() : FProgramFolder(GetProgramFolder()) {}

// Entries have the form "name=address" that InfoCenterName and InfoCenterUrl take apart. Used both
// for the defaults and to refill an empty list after loading.
QStringList TZvSettings::DefaultInfoCenters()
{
    return {QStringLiteral("Wiadomości Zarvo Tessarium=https://www.zarvo.pl/rss/aktualnosci.xml"),
            QStringLiteral("TVN24 - najnowsze=https://tvn24.pl/najnowsze.xml")};
}

// Code first, then the name: WeatherLocationCode gives "EPWA" and WeatherLocationName "Warszawa".
QString TZvSettings::DefaultWeatherLocation() { return QStringLiteral("EPWA=Warszawa"); }

QStringList TZvSettings::DefaultBlockedHeaders()
{
    return {QStringLiteral("X-WP-SPAM=YES"), QStringLiteral("X-OnetAntySpam=TAK")};
}

QString TZvSettings::DefaultNTPHost() { return QStringLiteral("pool.ntp.org"); }

// Leaves Storage, StoragePath and FProgramFolder as they are, so it can be called at any time, and
// reads FProgramFolder for the sound paths. Nothing is written; the values reach the storage with
// the next Save.
void TZvSettings::SetDefaults()
{
    AutomaticCompact = false;
    AutomaticRepair = true;
    DefaultSection = 0;
    ReportErrors = true;
    AdvancedLogin = false;
    FilterAddress = false;
    Maximized = true;
    RunWizard = true;
    SectionDescr = true;
    SkinName = QStringLiteral("Crayon");
    StatusBar = true;
    ToolBar = true;
    ToolBarCaptions = true;
    MinimizeOnClose = true;
    HourClock = false;
    DetectClipboardMonitor = true;

    BackupFolder = GetAppDataFolder() + QStringLiteral("/Kopia zapasowa/");
    BackupOnExit = false;
    BackupType = btNone;
    BackupAfter = 7;
    BackupTime = QTime(17, 0);
    BackupDays = TBackupDays{bdFriday};
    CompactOnExit = false;

    DefaultAnnivers.clear();
    DefaultCity.clear();
    DefaultContact.clear();
    DefaultCountry.clear();
    DefaultProvince.clear();
    UseDefaultVal = true;

    ShowSunTime = true;
    ExchangeRate = true;
    CalendarSummary = true;
    InfoCenters = DefaultInfoCenters();
    InfoAutoHide = true;
    InfoDescription = true;
    InfoDescrSize = 1;
    InfoMaxCount = 5;
    InfoSummary = true;
    MailSummary = true;
    WeatherLocations = QStringList{DefaultWeatherLocation()};
    WeatherSummary = true;

    CalBeginWork = QTime(8, 0);
    CalEndWork = QTime(16, 0);
    CalGranularity = 1;
    CalStartOfWeek = dowMonday;
    // Days off and the first day of the week are separate settings: the week starts on Monday
    // although Sunday is in this set.
    CalOffDays = TZvDaysOfWeek{dowSunday, dowSaturday};
    CategoriesColored = false;
    TasksColored = true;
    AppointmColored = true;
    CalView = cvLastOpened;
    CalLastView = clvDay;

    Company.clear();
    UserAddress.clear();
    UserCellPhone.clear();
    UserName = GetWindowsUserName();
    SMSType = smsByGSMService;
    SMSSender.clear();
    PhoneType = 1;
    PhoneApplication.clear();
    PhoneAppParams.clear();
    PhoneNumFormat = 1;
    PhoneComPortNo = 1;

    AlarmSound = true;
    // No '/' is added, because GetProgramFolder returns the folder with one at the end. These
    // paths are also what Load falls back to when a stored sound file is gone.
    AlarmSoundName = FProgramFolder + QStringLiteral("Sounds/whistleshort.wav");
    NewMailSound = true;
    NewMailSoundName = FProgramFolder + QStringLiteral("Sounds/truckhorn.wav");
    // Lasts only when Load finds no settings file. Otherwise the end of Load sets it again, from
    // its own key or from CheckNewMail.
    CheckMailOnStart = true;
    CheckNewMail = true;
    CheckMailFreq = 15;
    CheckMailFreqUnit = 0;
    CheckAlarm = true;
    CheckAlarmFreq = 1;
    CheckAlarmFreqUnit = 0;
    NTPHost = DefaultNTPHost();
    NTPTimeout = 30;
    TimeSync = false;
    TimeSyncFreq = 1;
    TimeSyncFreqUnit = 1;

    AutoTypeGlobal = false;
    AutoTypeGlobalHK = 24641;
    AutoTypeSelected = false;
    AutoTypeSelectedHK = 24652;
    AutoTypeUser = false;
    AutoTypeUserHK = 24649;
    AutoTypePassword = false;
    AutoTypePasswordHK = 24648;
    OpenSafe = false;
    OpenSafeHK = 24659;

    // All eight options are on, the same eight that enumNames lists for this type.
    AddressPrintOptions =
        TAddressPrintOptions{apoPrivContacts, apoHomeAddress, apoHomeContacts, apoWork,
                             apoWorkContacts, apoAnnivers,    apoConnections,  apoAdditions};
    PrintHeader = true;
    HeaderText.clear();
    HeaderFont = TZvFontSettings{QStringLiteral("Times New Roman CE"), 20, TFontStyles{fsBold, fsItalic}, 0};
    BodyFont = TZvFontSettings{QStringLiteral("Arial CE"), 8, TFontStyles{}, 0};

    MaxMailThreads = 2;
    EmptyTrashOnExit = false;
    FRecvHeaders = false;
    MsgSendFormat = 2;
    SaveInSentItems = true;
    UpdateAddressBook = false;
    ExpandFoldersTree = true;
    SendRecvStatus = true;
    MailLayout = 3;

    UseInternalViewer = false;
    MsgViewFontName = QStringLiteral("Arial CE");
    MsgViewFontSize = 2;
    HTMLAsPlainText = false;
    ColorConversation = true;
    DecQuotedText = false;
    OddQuotedTextColor = 128;
    EvenQuotedTextColor = 8388736;
    GraphicsViewer = false;
    ShowGraphics = true;
    MarkPreviewAsRead = true;
    MarkPreviewAsReadAfter = 1;

    PlainTextFontName = QStringLiteral("Arial");
    PlainTextFontSize = 10;
    HTMLFontName = QStringLiteral("Arial");
    HTMLFontSize = 2;
    AddVCard = false;
    VCardName.clear();
    ReplaceEmoticons = false;
    SignAllMsg = false;
    NotSignReFwd = true;
    IncludeReplyMsg = true;
    AskBeforeInclude = true;
    Quotation = true;
    QuoteChar = 62;
    QuoteStyle = 1;
    ReplyInOriginFormat = true;
    RequestReceipt = false;
    SendReadReceipt = 1;

    BlockExtImages = 1;
    BlockIFrames = true;
    LoadActiveXCtls = false;
    RunActiveXCtls = false;
    RunScripts = false;
    RunJava = false;

    AntiSpamActive = false;
    AntiSpamScore = 50;
    DeleteSpam = false;
    DeleteSpamScore = 90;
    DeleteSpamAfter = false;
    DeleteSpamPeriod = 14;
    MoveSpamIfMarked = true;
    AntiSpamAutoLearn = true;
    IncludeWhiteList = true;
    AutoUpdateWhiteList = true;
    KnownAsWhiteList = true;
    IncludeBlackList = true;
    AutoUpdateBlackList = true;
    UnknownAsBlackList = false;
    BlockedCountries.clear();
    BlockedLanguages.clear();
    BlockHeaders = true;
    BlockedHeaders = DefaultBlockedHeaders();
    LogDeletedSpam = true;
    LogExpireDays = 14;

    // Only a starting value: when a settings file is read, the state found in the system replaces
    // it.
    AutoStart = false;
    // This field and the three after it have no line in visit. They are not stored, and each Load
    // puts them back to the values given here.
    NoForcedFlush = true;
    AttachmentFolder = GetPersonalFolder();
    ParallelMailThreads = true;
    GraphicExtensions = QStringLiteral("*.bmp,*.gif,*.jpg,*.jpeg,*.png,*.ico");
}

void TZvSettings::Load()
{
    // Has to come first, since the held values serve as fallbacks for missing keys. It also clears
    // what an earlier Load or an edit left in these fields.
    SetDefaults();
    // With no storage, no file name or no file yet, as on a first start, the defaults are the
    // result and nothing is read.
    if (!Storage || Storage->FileName().isEmpty() || !QFileInfo::exists(Storage->FileName()))
        return;
    // Must live to the end of the function: the reads of "CheckMailOnStart" below need the same
    // path as the pass itself.
    PathGuard path(*Storage, StoragePath);
    Loader loader(*Storage, *this);
    visit(loader);
    // A missing key and a list stored empty look alike here, and both get the default entry. A
    // load therefore never leaves this list or InfoCenters empty.
    if (WeatherLocations.isEmpty())
        WeatherLocations << DefaultWeatherLocation();
    if (InfoCenters.isEmpty())
        InfoCenters = DefaultInfoCenters();
    // An own stored value wins. Without one the switch follows "CheckNewMail": a file that holds
    // only CheckNewMail as false gives false here, although SetDefaults had put true.
    CheckMailOnStart = Storage->ValueStored(QStringLiteral("CheckMailOnStart"))
                           ? Storage->ReadBoolean(QStringLiteral("CheckMailOnStart"), CheckMailOnStart)
                           : CheckNewMail;
}

void TZvSettings::Save()
{
    if (!Storage)
        return;
    {
        // The inner block ends the guard's life before Flush, so the caller's path is already back
        // when the file is written.
        PathGuard path(*Storage, StoragePath);
        Saver saver(*Storage, *this);
        // Besides filling the storage, this pass writes the autostart state to the system.
        visit(saver);
    }
    // A saved setting survives a crash before the file name changes. A failed
    // write is logged by Flush and the settings stay modified for the next one.
    (void)Storage->Flush();
}

void TZvSettings::Assign(const TZvSettings &source)
{
    // Assigning an object to itself changes nothing, so the saving and restoring below is skipped.
    if (&source == this)
        return;
    // These four belong to this object and not to the set of values: where it is stored, its
    // program folder and its attachment folder. They are put aside because the assignment of the
    // whole object overwrites them. A new field tied to the object must be added to both halves;
    // other fields are copied without further work. Nothing is stored until Save.
    TZvAppStorage *const storage = Storage;
    const QString storagePath = StoragePath;
    const QString programFolder = FProgramFolder;
    const QString attachmentFolder = AttachmentFolder;
    *this = source;
    Storage = storage;
    StoragePath = storagePath;
    FProgramFolder = programFolder;
    AttachmentFolder = attachmentFolder;
}

void TZvSettings::SetRecvHeaders(bool value)
{
    if (value != FRecvHeaders)
        FRecvHeaders = value;
}

// This and the three after it accept an index outside the list and answer with an empty string, so
// callers need no range check.
QString TZvSettings::InfoCenterName(int index) const { return splitBefore(InfoCenters, index); }

QString TZvSettings::InfoCenterUrl(int index) const { return splitAfter(InfoCenters, index); }

QString TZvSettings::WeatherLocationCode(int index) const { return splitBefore(WeatherLocations, index); }

QString TZvSettings::WeatherLocationName(int index) const { return splitAfter(WeatherLocations, index); }

bool TZvSettings::SafeHotKeysEnabled() const
{
    // One switch of the five is enough. The key codes themselves are not looked at.
    return AutoTypeGlobal || AutoTypeSelected || AutoTypeUser || AutoTypePassword || OpenSafe;
}

bool TZvSettings::IsAutostartEnabled() const
{
    const auto state = zv::autostart::ReadState();
    // A failed read is told apart from a plain "off": the user gets a warning, and the caller gets
    // false in both cases.
    if (state == zv::autostart::State::Unreadable) {
        zv::ui::messageBox(QStringLiteral("Błąd odczytu z rejestru systemowego.\n\r") + kRegistryHint,
                           zv::ui::Icon::Warning);
        return false;
    }
    return state == zv::autostart::State::Enabled;
}

// Writes the state it is given and leaves the AutoStart field alone, so the two agree only when
// the caller passes that field, as Saver does. A failure is shown to the user and not returned.
void TZvSettings::SetAutostart(bool enabled) const
{
    if (!zv::autostart::Write(enabled, FProgramFolder))
        zv::ui::messageBox(QStringLiteral("Błąd zapisu do rejestru systemowego.\n\r") + kRegistryHint,
                           zv::ui::Icon::Warning);
}
