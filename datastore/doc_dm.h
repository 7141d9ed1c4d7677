#pragma once

#include "datastore/database_classes.h"
#include "datastore/dataset_groups.h"
#include "datastore/doc_dm_host.h"
#include "datastore/doc_dm_services.h"
#include "datastore/identity_descriptor.h"
#include "foundation/identity_list.h"
#include "foundation/key_list.h"

#include <QDate>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class TZvSettings;
namespace zv::ui {
class Progress;
}

class TDocDM;

// State that a library above the data store keeps for one data module (the
// mail core's work tables, selection and filters). The data module owns it
// and frees it first, before its datasets and database.
class TDocDMPart
{
public:
    virtual ~TDocDMPart() = default;
};

// The conversion and the compaction of the module (doc_dm_maintenance.cpp).
[[nodiscard]] bool DocDMUpgradeFromVersion2(TDocDM &docDM, const QString &folder);
void DocDMCompactDatabase(TDocDM &docDM, const QString &folder);

// The document data module: the session, the connection to the open
// identity's folder, every dataset of every section, the dataset groups and
// the helpers the sections share. One per process, on the main thread.
class TDocDM
{
public:
    TDocDM();
    ~TDocDM();
    TDocDM(const TDocDM &) = delete;
    TDocDM &operator=(const TDocDM &) = delete;

    // ---- wiring (the main window and the later subsystems set these) ----
    TDocDMHost *Host = nullptr;
    TZvSettings *Settings = nullptr;       // the main window's settings
    TZvIdentityList *Identities = nullptr; // the main window's identity list
    // The services installed at start-up (do-nothing defaults without them).
    TDocMailServices *MailServices = InstalledDocDMServices().Mail;
    TDocCalendarServices *CalendarServices = InstalledDocDMServices().Calendar;
    TDocContactsServices *ContactsServices = InstalledDocDMServices().Contacts;
    TDocSmsServices *SmsServices = InstalledDocDMServices().Sms;

    // ---- components ----
    TZvSession Session{QStringLiteral("Session")};
    TZvDatabase DocDB{&Session, QStringLiteral("DocDB")};
    TDBDoc Doc;
    TDBSection SummarySection, MailSection, CalendarSection, TasksSection, AnniversSection, AddressSection,
        GroupsSection, NotesSection, SafeSection;
    // The groups by section number 0..8.
    TDBSection *SectionGroup(int section);
    QTimer RefreshTimer;
    TZvMemTable Results;       // search results
    TZvMemTable UnreadFolders; // "unread_folders" of the Memory database
    TZvQuery Query;            // ad hoc statements

    // Datasets of Doc (in its order).
    TZvTable RepeatEntry, CalCategories, ContactTypes, AnniversTypes, ConnectTypes, AllContacts, AddressList,
        MailFilters, Accounts, MailSynchronize, MailFolders, MailMessages, Attachments, RelatedParts;
    TZvQuery DayTasks, DayAppointm, DayAnnivers, SelTasks;
    TZvTable Tasks, Workgroups, Appointm, Invitations;
    TZvQuery SelAnnivers;
    TZvTable Annivers, AddressBook;
    TZvQuery SelAddress, PrivContacts, HomeContacts, WorkContacts;
    TZvTable AddressAnnivers, Connections;
    TZvQuery Additions, AddressTasks, AddressAppointm;
    TZvTable Groups;
    TZvQuery GroupAddresses;
    TZvTable Notes;
    TZvQuery SelNotes;
    TZvTable Safe, SMS;
    TZvQuery MailFolderCount, MailFolderSize, MonthTasks, MonthAppointm, MonthAnnivers;
    TZvTable SpamBody, SpamSubject, WhiteList, BlackList, SafeCategories, Signatures;
    // Outside Doc.
    TZvTable SpamLog, AddressMail;
    TZvQuery Phones, CellPhones, EMails;
    // Spare objects of the section operations.
    TZvTable Table1, Table2;
    TZvDataSource SpareSource;

    // The data source of a dataset by its name ("dsTasks" for Tasks); every
    // dataset of the module has one.
    TZvDataSource *DataSource(const QString &name);
    TZvDataSet *DataSetByName(const QString &name) const;
    const std::vector<TZvDataSet *> &AllDataSets() const { return FAll; }

    // Nine selection key lists, one per multi-selection grid.
    enum TSelection {
        selMailMessages,
        selTasks,
        selAppointm,
        selAnnivers,
        selAddress,
        selGroups,
        selNotes,
        selSafe,
        selSMS
    };
    std::array<TKeyList, 9> KeyLists;
    TKeyList &SelectionKeys(TSelection which) { return KeyLists[size_t(which)]; }
    TKeyList &SelTasksKeys() { return SelectionKeys(selTasks); }
    TKeyList &SelAnniversKeys() { return SelectionKeys(selAnnivers); }
    // The day the summary's one-day queries were last opened for.
    QDate DayQueriesDate;

    // ---- core helpers ----
    void SetIdentityName(const QString &name);
    // The folder of the identity being set up: a restore writes into it,
    // and into its settings file, not into those of the identity before.
    void SetIdentityFolder(const QString &folder);
    const QString &IdentityName() const { return FIdentityName; }
    const QString &IdentityFolder() const { return FIdentityFolder; }
    const QString &AttachmentsFolder() const { return FAttachmentsFolder; }
    QString GetIdentityFolderName() const;
    bool CanModifyData() const { return true; }
    bool AllDataSetsOpen() const;
    void SaveSectionPosition(int section);
    void RestoreSectionPosition(int section);
    void ToggleSelectedKey(TZvDataSet &dataSet, const QString &keyField, TKeyList &keys);
    void SelectAllKeys(const QString &table, const QString &keyField, const TZvParams *params,
                       const std::function<void(TZvDataSet &, bool &)> &filter, const QString &condition,
                       TKeyList &keys);
    void BindSectionSources(int section);
    void AddTempFile(const QString &fileName) { FTempFiles << fileName; }

    bool IdentityOpen() const { return FIdentityOpen; }
    bool Closing() const { return FClosing; }
    TZvDBDescr3 &Descriptor() { return FDescr; }
    const TZvIdentity &Identity() const { return FIdentity; }

    // ---- identity database ----
    [[nodiscard]] bool CreateDatabase(const QString &folder);
    void RestoreTableFromTemplate(const QString &folder, const QString &table);
    bool IsFolderLayout(const QString &folder, int version) const;

    // ---- opening and closing ----
    bool OpenIdentity(const QString &name, const QString &folder, bool startUp);
    void OpenDocument();
    bool CheckDatabaseVersion(const QString &folder);
    // The folder's layout and its descriptor's version alone (a folder of the
    // old layout is converted): what a repair needs, since it mends the
    // tables that the full check reads.
    bool CheckDescriptorVersion(const QString &folder);
    bool CheckDatabaseAccess();
    void OpenDescriptor(const QString &folder, bool shared);
    bool CheckIndexes();
    [[nodiscard]] bool CloseDatabase(bool force);
    [[nodiscard]] bool CloseIdentity(bool force);
    // Ends a reminder run with its own connection (the calendar's service);
    // the closing and every maintenance entry run it first.
    void EndReminders();

    // Version-2 upgrade and compaction, called at the points the opening
    // needs them; replaceable so tests and callers can install their own.
    std::function<bool(TDocDM &, const QString &folder)> UpgradeFromVersion2 = DocDMUpgradeFromVersion2;
    std::function<void(TDocDM &, const QString &folder)> CompactDatabase = DocDMCompactDatabase;

    // ---- verification, password, compaction (doc_dm_maintenance.cpp) ----
    // Checks the version (converting a version-2 folder), then the full
    // verification with the descriptor's password; EZarvoError with the
    // unsupported-version text, engine errors propagate.
    void RepairIdentity(const QString &folder);
    void VerifyDatabase(const QString &folder, const QString &password, bool full);
    [[nodiscard]] bool ChangePassword(const QString &newPassword, bool safeOnly);
    // The password change with the descriptor written in step.
    [[nodiscard]] bool ChangeIdentityPassword(const QString &folder, const QString &newPassword,
                                              bool safeOnly);
    bool ConfirmPassword(const QString &password);
    QString ReadFolderPassword(const QString &folder) const;

    // ---- backup ----
    void RunBackup(bool zip, const QString &fileName, int tableList, bool includeAttachments, bool compress);
    void BackupToArchive(const QString &fileName, bool compress, int tableList, bool includeAttachments);
    void BackupToZip(const QString &fileName, bool compress, int tableList, bool includeAttachments);
    void RunAutoBackup();
    QString GetAutoBackupFileName() const;
    void RestoreBackup(const QString &fileName);

    // Texts of the module.
    static QString UnsupportedVersionText(const QString &version);
    static QString CannotOpenText();

    // The session's password event (asks) and the probing one (gives up).
    void SessionPassword(TZvSession &session, bool &retry);
    void SessionNoPassword(TZvSession &session, bool &retry);

    // Splash window of the module (text and range; closed by CloseSplash).
    void ShowSplash(const QString &text, qint64 range);
    void SplashStep();
    void CloseSplash();
    bool SplashVisible() const { return FSplash != nullptr; }

private:
    // What the user typed at the last password question.
    std::optional<QString> FTypedPassword;
    void createDataSets();
    void defineFields();
    void defineGroups();
    void addDoc(TZvDataSet &ds, const char *name, bool autoOpen, bool prepare);
    void name(TZvDataSet &ds, const char *name);
    void stampOnPost(TZvDataSet &ds);
    void memoAsOneLine(TZvDataSet &ds, const QStringList &fields);
    void calcVia(TZvDataSet &ds, int owner);
    void docAfterOpen();
    // Empty hooks for a debugging build (program INI switch "DebugGUI").
    void DebugOpenHook() {}
    void DebugCloseHook() {}
    TZvSettings &settings() const;

    TZvDBDescr3 FDescr;
    TZvIdentity FIdentity;
    QString FIdentityName, FIdentityFolder, FAttachmentsFolder;
    QString FAccessFolder; // folder of the access check under way
    bool FIdentityOpen = false;
    bool FClosing = false;
    // The folder this copy holds shared while its identity is open (other
    // copies of the program may hold it too).
    QString FHeldFolder;
    void holdFolder(const QString &folder);
    void releaseHeldFolder();
    QStringList FTempFiles;
    std::vector<TZvDataSet *> FAll;
    std::map<QString, std::unique_ptr<TZvDataSource>> FSources; // lower-case dataset name
    std::unique_ptr<zv::ui::Progress> FSplash;
    qint64 FSplashPos = 0;
    std::unique_ptr<TZvSettings> FOwnSettings;

public:
    // The mail core's part (mail/core/doc_mail.h makes it on first use).
    // Last member: it goes before everything it refers to.
    std::unique_ptr<TDocDMPart> MailPart;
};

// Brings `spam_log` (created when missing), `sms` and `mail_synchronize` up to date with the
// fields and indexes added since they were made; `password` encrypts a new
// `spam_log` file. Engine errors propagate.
void UpgradeSpamLogTable(TZvTable &table, const QString &password);
void UpgradeSmsTable(TZvTable &table, const QString &password);
void UpgradeMailSynchronizeTable(TZvTable &table, const QString &password);
void UpgradeAccountsTable(TZvTable &table, const QString &password);
// Adds the mail list's own indexes (MailListIndexes) that `mail_messages`
// lacks, e.g. in an identity made before they were introduced.
void AddMailListIndexes(TZvTable &table);

// The empty note (and empty task description) with its charset filled in.
QString EmptyNoteHtml(const QString &charset = QStringLiteral("windows-1250"));
// Light yellow (red 255, green 255, blue 225), red in the low byte.
inline constexpr int kDefaultNoteColor = 14811135;

// The one data module of the process (null when none exists).
TDocDM *DocDM();
