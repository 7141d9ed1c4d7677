#pragma once

#include "platform/db/database.h"
#include "platform/db/session.h"
#include "services/formats/csv_file.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TDocDM;
class TIdVCard;
class TZvLDIF;
class TZvDataSet;
class TZvTable;

// One target of a CSV import: the CSV column that feeds it and either a
// field of its destination dataset or a handler that takes the value.
struct TFieldLinkItem
{
    QString DisplayLabel;
    QString DstFieldName; // empty for items with a handler
    QString DstDataSet;   // "AddressBookDst", "ContactsDst", "AdditionsDst", "AnniversDst", ...
    bool Linked = false;
    QString SrcFieldName; // the CSV column
    std::function<void(TFieldLinkItem &Sender, const QString &Value)> OnImportField;
    // In its place: the value as the CSV data holds it (UTF-8, valid during
    // the call), so that a huge note is written without a copy as text.
    std::function<void(TFieldLinkItem &Sender, QByteArrayView Utf8)> OnImportUtf8;
};

class TFieldLinks
{
public:
    QList<TFieldLinkItem> Links;
    std::function<void(TFieldLinks &Sender)> BeforeImport, OnImport, AfterImport;
    // The item with this label, or nullptr.
    TFieldLinkItem *Find(const QString &displayLabel);
};

// The data module behind every import and export: a session of its own for
// the source identity ("ImpExp"), the destination on the open identity's
// session, the CSV field maps and the temporary export tables. Created for
// one job on the main thread and freed after it.
class TImpExpDM
{
public:
    // The destination is the identity open in `dstSession` at `identityFolder`.
    TImpExpDM(TZvSession &dstSession, const QString &identityFolder, const QString &attachmentsFolder,
              const QString &identityName = QString());
    explicit TImpExpDM(TDocDM &doc);
    ~TImpExpDM();
    TImpExpDM(const TImpExpDM &) = delete;
    TImpExpDM &operator=(const TImpExpDM &) = delete;

    TZvSession Session;
    TZvDatabase SrcDB;
    TZvDatabase DstDB;
    TZvDatabase ExportDB;
    QString SourceFolder;
    std::unique_ptr<TZvCsvData> CsvData;
    // Source ids of mail folders to their ids in the destination.
    QHash<qint64, qint64> RecordMapping;

    TFieldLinks AddressBookLinks, AppointmLinks, TasksLinks, AnniversLinks, MailMsgLinks, GroupsLinks,
        NotesLinks;

    // Connects the source database to SourceFolder; false when that fails.
    bool OpenSource();
    // The engine asks for the password of an encrypted source table.
    void SessionPassword(TZvSession &sender, bool &Continue);

    // ---- copy of another identity ----
    struct TCopyChoice
    {
        bool Addresses = true, Groups = true, Accounts = true, Messages = true, Rules = true,
             SpamWords = true, WhiteList = true, BlackList = true, Tasks = true, Appointments = true,
             Anniversaries = true, Notes = true, Safe = true, SMS = true;
    };
    struct TCopyCounts
    {
        int Accounts = 0, Messages = 0, Rules = 0, Tasks = 0, Appointments = 0, Anniversaries = 0,
            Addresses = 0, Groups = 0, Notes = 0, Safe = 0, SMS = 0;
    };
    // The whole copy in its order; shows the counts and returns them. The
    // open identity's own folder is refused with OwnIdentityFolderText.
    TCopyCounts CopyIdentity(const QString &folder, const TCopyChoice &choice);
    // True when `folder` is the open identity's folder (also through links).
    bool IsOwnIdentityFolder(const QString &folder) const;
    static QString OwnIdentityFolderText(const QString &folder);
    static QString CopySummaryText(const TCopyCounts &counts);

    int MergeDictionary(const QString &table, const QString &keyField, const QString &caption);
    int CopyAddresses();
    int CopyConnections();
    int CopyGroups();
    int CopyAccounts();
    int CopyMail();
    int CopyMailFilters();
    void CopySpamWords();
    int CopyWhiteList();
    int CopyBlackList();
    int CopyTasks();
    int CopyAppointments();
    int CopyAnniversaries();
    int CopyNotes();
    int CopySafe();
    int CopySMS();

    // ---- CSV ----
    // The address-book rows of CsvData through AddressBookLinks; false when
    // the import stopped on an error (the rows before it stay).
    [[nodiscard]] bool ImportCsvAddresses();
    // The rows of CsvData into a section through its map: 2 appointments, 3
    // tasks, 5 the address book; false for other sections and on an error.
    [[nodiscard]] bool ImportCsvSection(int section);
    // Writes one section (1 mail .. 7 notes) as CSV with a header row; false
    // for other sections, for section 6 without ExportGroupId, and on failure.
    [[nodiscard]] bool ExportCsvFile(const QString &fileName, int section);
    // The group whose members section 6 exports.
    qint64 ExportGroupId = 0;

    // ---- contact imports, contact and calendar exports ----
    // What the last import brought in; an import that stopped names the
    // step (the file's line, entry or card) and why.
    struct TImportReport
    {
        int Added = 0;
        int Skipped = 0;
        QString FailedStep;
        QStringList Refused; // fields left out for their length, in Polish
    };
    TImportReport Report;
    // A text contact list, one person a line; people already in the address
    // book are skipped. False when a line could not be stored.
    [[nodiscard]] bool ImportGaduGaduFile(const QString &fileName);
    [[nodiscard]] bool ImportLdifFile(const QString &fileName);
    // Every card of the file becomes a new person; a card that cannot be
    // stored is skipped. False when the file cannot be read.
    [[nodiscard]] bool ImportVCardFile(const QString &fileName);
    // Reported unavailable on this system.
    [[nodiscard]] bool ImportWabFile(const QString &fileName);
    [[nodiscard]] bool ExportVCard(qint64 addressId, const QString &fileName);
    // The persons' cards one after another in one file.
    [[nodiscard]] bool ExportVCards(const QList<qint64> &addressIds, const QString &fileName);
    [[nodiscard]] bool ExportWabFile(const QString &fileName);
    // The appointments as iCalendar text (section 2 only; another section
    // leaves an empty file and gives false).
    [[nodiscard]] bool ExportICalendarFile(const QString &fileName, int section);
    bool BuildICalendarText(int section, bool shortMode, QString &text);

    // ---- mail (through the open identity's data module) ----
    // One message file into the folder, as received and read; false when it
    // cannot be read or stored (Report.FailedStep says why), nothing kept then.
    [[nodiscard]] bool ImportEmlFile(const QString &fileName, int folderId);
    // The same for many files in one transaction, in order; the first that
    // fails ends the run (the ones before it stay). False on a failure.
    [[nodiscard]] bool ImportEmlFiles(const QStringList &files, int folderId);
    // Every message of the folder as a file numbered after the highest
    // number with the extension already in the directory; the number written.
    int ExportFolderToEml(int folderId, const QString &directory, const QString &extension);
    // The mail folders of the other program's store folder (".dbx" files).
    [[nodiscard]] bool ImportOutlookExpressMail(const QString &storeFolder);
    // The other program's mail accounts of those names that the identity does
    // not have yet, from this system or (with `copiedFolder`) from the other
    // system's registry export in that folder; the number added.
    int ImportOutlookExpressAccounts(const QStringList &names, const QString &copiedFolder = {});

private:
    bool storeMessageFiles(const QStringList &files, int folderId, const std::function<void()> &stepped);
    void setUpLinks();
    void importCsvAddressRow(int row);
    struct TCsvTargets;
    TCsvTargets *FCsvTargets = nullptr;

    TDocDM *FDoc = nullptr;
    TZvSession &FDstSession;
    QString FIdentityFolder, FAttachmentsFolder, FIdentityName;
    int FPasswordRequests = 0;
    // The CSV row being imported and the address it made.
    int FCsvRow = -1;
    qint64 FCsvAddressId = 0;
};
