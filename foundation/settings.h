#pragma once

#include "platform/net/proxy.h"

#include "foundation/stored_forms.h"
#include "foundation/zv_types.h"

#include <QString>
#include <QStringList>
#include <QTime>

class TZvAppStorage;

// Enumerations and sets of the settings. They are stored by member name, so
// names and order are part of the settings file and must never change.
enum TBackupType { btNone, btOnExit, btAfterDays, btEveryday, btSelectedDays };
enum TBackupDay { bdMonday, bdTuesday, bdWednesday, bdThursday, bdFriday, bdSaturday, bdSunday };
using TBackupDays = TZvSet<TBackupDay>;
enum TCalView { cvLastOpened, cvDay, cvWorkweek, cvWeek, cvMonth };
enum TCalLastView { clvDay, clvWorkweek, clvWeek, clvMonth };
enum TAddressPrintOption {
    apoPrivContacts,
    apoHomeAddress,
    apoHomeContacts,
    apoWork,
    apoWorkContacts,
    apoAnnivers,
    apoConnections,
    apoAdditions
};
using TAddressPrintOptions = TZvSet<TAddressPrintOption>;
// The calendar views' day of the week, Sunday first.
enum TZvDayOfWeek { dowSunday, dowMonday, dowTuesday, dowWednesday, dowThursday, dowFriday, dowSaturday };
using TZvDaysOfWeek = TZvSet<TZvDayOfWeek>;
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TZvSet<TFontStyle>;

// Member names, found by zv::stored's readers and writers.
const QStringList &enumNames(TBackupType);
const QStringList &enumNames(TBackupDay);
const QStringList &enumNames(TCalView);
const QStringList &enumNames(TCalLastView);
const QStringList &enumNames(TAddressPrintOption);
const QStringList &enumNames(TZvDayOfWeek);
const QStringList &enumNames(TFontStyle);

// A print font; the colour is 0x00BBGGRR.
struct TZvFontSettings
{
    QString Name;
    int Size = 0;
    TFontStyles Style;
    int Color = 0;
    friend bool operator==(const TZvFontSettings &, const TZvFontSettings &) = default;
};

// Every per-identity preference, with fixed defaults, kept under "Settings\"
// of the identity's settings file. The main window owns one and loads it on
// every identity open; workers use private copies made with Assign.
class TZvSettings
{
public:
    TZvSettings();
    TZvSettings(const TZvSettings &) = delete;

    // Not owned; without a storage the object only holds defaults.
    TZvAppStorage *Storage = nullptr;
    QString StoragePath = QStringLiteral("Settings\\");

    void SetDefaults();
    void Load();
    void Save();
    // Copies the stored values, lists, proxy, fonts and AutoStart,
    // NoForcedFlush, ParallelMailThreads, GraphicExtensions; the copy keeps
    // its own ProgramFolder and AttachmentFolder, storage and path.
    void Assign(const TZvSettings &source);

    bool RecvHeaders() const { return FRecvHeaders; }
    void SetRecvHeaders(bool value);

    // Feed and weather entries split at the first '='; both parts empty when
    // the entry has none or the index is out of range.
    QString InfoCenterName(int index) const;
    QString InfoCenterUrl(int index) const;
    QString WeatherLocationCode(int index) const;
    QString WeatherLocationName(int index) const;
    bool SafeHotKeysEnabled() const;

    bool IsAutostartEnabled() const;
    void SetAutostart(bool enabled) const;

    const QString &ProgramFolder() const { return FProgramFolder; }

    static QStringList DefaultInfoCenters();
    static QString DefaultWeatherLocation();
    static QStringList DefaultBlockedHeaders();
    static QString DefaultNTPHost();

    // General behaviour, start-up and maintenance
    bool AutomaticCompact = false;
    bool AutomaticRepair = false;
    int DefaultSection = 0;
    bool ReportErrors = false;
    bool AdvancedLogin = false;
    bool FilterAddress = false;
    bool Maximized = false;
    bool RunWizard = false;
    bool SectionDescr = false;
    QString SkinName;
    bool StatusBar = false;
    bool ToolBar = false;
    bool ToolBarCaptions = false;
    bool MinimizeOnClose = false;
    bool HourClock = false;
    bool DetectClipboardMonitor = false;

    // Backup
    QString BackupFolder;
    bool BackupOnExit = false;
    TBackupType BackupType = btNone;
    int BackupAfter = 0;
    QTime BackupTime;
    TBackupDays BackupDays;
    bool CompactOnExit = false;

    // Defaults of new address-book and anniversary records
    QString DefaultAnnivers;
    QString DefaultCity;
    QString DefaultContact;
    QString DefaultCountry;
    QString DefaultProvince;
    bool UseDefaultVal = false;

    // Summary page and information centre
    bool ShowSunTime = false;
    bool ExchangeRate = false;
    bool CalendarSummary = false;
    QStringList InfoCenters;
    bool InfoAutoHide = false;
    bool InfoDescription = false;
    int InfoDescrSize = 0;
    int InfoMaxCount = 0;
    bool InfoSummary = false;
    bool MailSummary = false;
    QStringList WeatherLocations;
    bool WeatherSummary = false;

    // Calendar
    QTime CalBeginWork;
    QTime CalEndWork;
    int CalGranularity = 0;
    TZvDayOfWeek CalStartOfWeek = dowSunday;
    TZvDaysOfWeek CalOffDays;
    bool CategoriesColored = false;
    bool TasksColored = false;
    bool AppointmColored = false;
    TCalView CalView = cvLastOpened;
    TCalLastView CalLastView = clvDay;

    // User, SMS, phone, proxy
    QString Company;
    QStringList UserAddress;
    QString UserCellPhone;
    QString UserName;
    TSMSType SMSType = smsByGSMService;
    QString SMSSender;
    int PhoneType = 0;
    QString PhoneApplication;
    QString PhoneAppParams;
    int PhoneNumFormat = 0;
    int PhoneComPortNo = 0;
    TZvProxySettings Proxy;

    // Sounds, agent checks, clock synchronisation
    bool AlarmSound = false;
    QString AlarmSoundName;
    bool NewMailSound = false;
    QString NewMailSoundName;
    bool CheckMailOnStart = false;
    bool CheckNewMail = false;
    int CheckMailFreq = 0;
    int CheckMailFreqUnit = 0;
    bool CheckAlarm = false;
    int CheckAlarmFreq = 0;
    int CheckAlarmFreqUnit = 0;
    QString NTPHost;
    int NTPTimeout = 0;
    bool TimeSync = false;
    int TimeSyncFreq = 0;
    int TimeSyncFreqUnit = 0;

    // Password-safe hot keys (shortcut codes: key + 0x2000 Shift, 0x4000
    // Ctrl, 0x8000 Alt)
    bool AutoTypeGlobal = false;
    int AutoTypeGlobalHK = 0;
    bool AutoTypeSelected = false;
    int AutoTypeSelectedHK = 0;
    bool AutoTypeUser = false;
    int AutoTypeUserHK = 0;
    bool AutoTypePassword = false;
    int AutoTypePasswordHK = 0;
    bool OpenSafe = false;
    int OpenSafeHK = 0;

    // Printing
    TAddressPrintOptions AddressPrintOptions;
    bool PrintHeader = false;
    QString HeaderText;
    TZvFontSettings HeaderFont;
    TZvFontSettings BodyFont;

    // Mail: general handling
    int MaxMailThreads = 0;
    bool EmptyTrashOnExit = false;
    int MsgSendFormat = 0;
    bool SaveInSentItems = false;
    bool UpdateAddressBook = false;
    bool ExpandFoldersTree = false;
    bool SendRecvStatus = false;
    int MailLayout = 0;

    // Mail: display
    bool UseInternalViewer = false;
    QString MsgViewFontName;
    int MsgViewFontSize = 0;
    bool HTMLAsPlainText = false;
    bool ColorConversation = false;
    bool DecQuotedText = false;
    int OddQuotedTextColor = 0;
    int EvenQuotedTextColor = 0;
    bool GraphicsViewer = false;
    bool ShowGraphics = false;
    bool MarkPreviewAsRead = false;
    int MarkPreviewAsReadAfter = 0;

    // Mail: composition and replies
    QString DefaultStationery;
    QString PlainTextFontName;
    int PlainTextFontSize = 0;
    QString HTMLFontName;
    int HTMLFontSize = 0;
    bool AddVCard = false;
    QString VCardName;
    bool ReplaceEmoticons = false;
    bool SignAllMsg = false;
    bool NotSignReFwd = false;
    bool IncludeReplyMsg = false;
    bool AskBeforeInclude = false;
    bool Quotation = false;
    int QuoteChar = 0;
    int QuoteStyle = 0;
    bool ReplyInOriginFormat = false;
    bool RequestReceipt = false;
    int SendReadReceipt = 0;

    // Mail: safety of HTML display
    int BlockExtImages = 0;
    bool BlockIFrames = false;
    bool LoadActiveXCtls = false;
    bool RunActiveXCtls = false;
    bool RunScripts = false;
    bool RunJava = false;

    // Mail: spam filter. The three lists are compared without regard to case.
    bool AntiSpamActive = false;
    int AntiSpamScore = 0;
    bool DeleteSpam = false;
    int DeleteSpamScore = 0;
    bool DeleteSpamAfter = false;
    int DeleteSpamPeriod = 0;
    bool MoveSpamIfMarked = false;
    bool AntiSpamAutoLearn = false;
    bool IncludeWhiteList = false;
    bool AutoUpdateWhiteList = false;
    bool KnownAsWhiteList = false;
    bool IncludeBlackList = false;
    bool AutoUpdateBlackList = false;
    bool UnknownAsBlackList = false;
    QStringList BlockedCountries;
    QStringList BlockedLanguages;
    bool BlockHeaders = false;
    QStringList BlockedHeaders;
    bool LogDeletedSpam = false;
    int LogExpireDays = 0;

    // Held besides the stored keys
    bool AutoStart = false;
    bool NoForcedFlush = false;
    QString AttachmentFolder;
    bool ParallelMailThreads = false;
    QString GraphicExtensions;

private:
    // Whole copies only through Assign.
    TZvSettings &operator=(const TZvSettings &) = default;

    template <typename V> void visit(V &v);

    QString FProgramFolder;
    bool FRecvHeaders = false;
};
