#pragma once

#include "mail/core/mail_worker.h"
#include "mail/core/pop3_client.h"
#include "platform/db/savepoint.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTemporaryFile;
namespace zv::db {
class TZvBackgroundCheckpoint;
}
class TIdDBMessage;
class TZvAntiSpam;
class TZvTable;
class TZvQuery;

// One message of the server that the run considers (the worker's
// new-messages list; the header preview shows and edits it).
struct TNewMessageRow
{
    int MsgNumber = 0;
    QString UID;
    bool Read = true;
    bool Receive = true;
    bool Delete = false;
    QString Priority = QStringLiteral("N");
    QString MessageId;
    QString From = QStringLiteral("<Nieznany adres>");
    QString Subject = QStringLiteral("Nieznany");
    qint64 Size = 0;
    QDateTime SentDate;
    QString CharSet;
};

// The receive worker: downloads one account's new messages into the
// identity, scores them, stores them with their parts and applies the
// incoming rules. A message and its synchronisation row are stored in one
// transaction, so a run cut off at any point never stores a message twice.
class TPOP3ThreadDM : public TMailWorker
{
    Q_OBJECT
public:
    TPOP3ThreadDM(const TMailWorkerSetup &setup, const TZvSettings &settings);
    ~TPOP3ThreadDM() override;

    bool IsReceive() const override { return true; }
    TIdExplicitTLSClient &Client() override { return POP3; }

    TIdPOP3 POP3;
    bool FAllMessages = false;
    bool FPreviewHeaders = false;

    // Counters read by the dispatcher when the worker is done.
    int FMessageCount = 0;
    int FNewCount = 0;
    int FReceived = 0;
    int FSpamCount = 0;
    // Not new: dropped as spam or put in the trash by a rule.
    int FDeletedCount = 0;
    // Dropped as spam without being stored.
    int FDroppedCount = 0;
    bool DiskFull() const { return FDiskFull; }
    bool DatabaseDamaged() const { return FDatabaseDamaged; }

    // Called on the main thread; the worker waits for them.
    std::function<bool(TPOP3ThreadDM &worker, QList<TNewMessageRow> &rows)> OnShowNewMessages;
    std::function<void(const QString &text)> OnRuleAlarm;
    std::function<void(int smsId)> OnRuleSms;
    // Called on the main thread without waiting.
    std::function<void(int folderId, bool spam, bool read)> OnNewMessage;

    // Programs and text messages that rules may start in one run.
    static constexpr int MaxRuleLaunches = 5;

    // The bare uid of a UIDL line: no message number, no ",S=" suffix, at
    // most 70 characters.
    static QString NormalizeUid(const QString &line);
    // Score 0..100 after the white- and block-list rules.
    static bool IsBlockedCountry(const QString &address, const QStringList &countries);

    const QList<TNewMessageRow> &NewMessages() const { return FNewMessages; }

protected:
    void run() override;

    void ConnectAndLogin() override;
    void DoWork() override;
    void ReleaseWork() override;
    bool SaysClosedAfterFailure() const override { return true; }

private:
    void PrepareMessageList();
    [[nodiscard]] bool SyncWithServer();
    void FetchSizesAndHeaders();
    bool AskPreview();
    void ReceiveMessages();
    // The steps of ReceiveMessages.
    void OpenReceiveTables();
    void StartReceiveCounters();
    void ShowReceiveCounter(TTaskStatusRow &r);
    void DownloadAndStore();
    void ShowReceiveTotals();
    // A downloaded message is parsed on a helper thread while the worker
    // stores the one before it and downloads the next.
    struct ParsedMessage;
    struct ParseSetup;
    struct PendingParse;
    // The message downloaded and its parse started; null when it could not
    // be downloaded.
    std::shared_ptr<PendingParse> DownloadMessage(qsizetype index);
    // The message's text is `bytes`, or the file `fileName` when it was too
    // large to keep in memory.
    static std::unique_ptr<ParsedMessage> ParseMessage(const QByteArray &bytes, const QString &fileName,
                                                       const TNewMessageRow &row, const ParseSetup &setup);
    // Stores a downloaded message once it is parsed (on the storer thread).
    bool StoreDownloaded(PendingParse &pending);
    [[nodiscard]] bool StoreMessage(ParsedMessage &parsed, const PendingParse &source, TNewMessageRow &row);
    // Hands the stored message to the helpers to be freed; `all` sends
    // what is gathered even when it is fewer than a job's worth.
    void FreeStoredMessage(bool all = false);
    std::vector<std::unique_ptr<TIdDBMessage>> FGarbage;
    static constexpr std::size_t kCleanupBatch = 4;
    void StoreSyncRow(const TNewMessageRow &row);
    // The savepoint of what a message's rules write; opened by the first
    // rule that acts, released or rolled back by StoreMessage.
    void OpenRuleSavepoint();
    // New messages of the open batch, announced by NotifyCommitted once it
    // is committed.
    struct NewMessageNote
    {
        int Folder = 0;
        bool Spam = false;
        bool Read = false;
    };
    std::vector<NewMessageNote> FNewMessageNotes;
    void NotifyCommitted();
    std::optional<zv::db::TZvSavepoint> FRuleSavepoint;
    // Takes back the rows of a message whose storing failed.
    void UnstoreMessage(const std::optional<qint64> &messageId);
    void LogDroppedSpam(int score, const TNewMessageRow &row);
    // The sender as the rules and the spam log show it.
    QString SenderDisplay();
    double ComputeSpamScore();
    bool IsWhiteListed(const QString &address);
    bool IsBlackListed(const QString &address);
    bool InTable(const QString &table, const QString &field, const QString &value);
    // Whether the address is some contact's in the address book.
    bool IsContactAddress(const QString &address);
    int SpamFolderId();
    bool ApplyIncomingRules(int messageId, const TNewMessageRow &row, bool &deleted);
    bool ApplyRule(int messageId, const TNewMessageRow &row, const QString &expression, const QString &action,
                   bool &deleted);
    bool FolderExists(int folderId);
    [[nodiscard]] bool MoveTo(int messageId, int folderId);
    [[nodiscard]] bool CopyTo(int messageId, int folderId);
    void MarkAsSpam(int messageId);
    QString RuleNotificationText(const QString &actionText);
    int QueueRuleSms(const QString &text);
    void SetMessageCounter();
    // Commits the batch and sends DELE for what it allows (the worker).
    void CommitBatch(bool more);
    // Commits the open batch when it is full or old enough (the storer);
    // what it allows to delete waits for the worker.
    void CommitWhenDue();
    // The commit itself: the messages whose deletion it allows.
    QList<int> CommitStored(bool more);
    QList<int> TakeCommittedDeletes();
    void DeleteCommitted(const QList<int> &messageNumbers);
    void RetrieveAhead(qsizetype current);
    void PrepareStatements();

    struct SyncRow
    {
        qint64 Id = 0;
        bool Read = false;
        bool Deleted = false;
        QDateTime ReceivedDate;
    };
    QHash<QString, SyncRow> FSync; // by lower-cased uid
    bool FHasReceivedDate = false;
    // What the list needs of the identity: the account's keeping rules and
    // its synchronisation rows. Read on a helper while the connection and
    // the login wait for the server.
    struct LocalSync
    {
        bool AccountFound = false;
        bool LeaveOnServer = true;
        bool RemoveExpired = false;
        int ExpireDays = 0;
        bool HasReceivedDate = false;
        QList<QPair<QString, SyncRow>> Rows; // uid lower-cased
    };
    LocalSync ReadLocalSync();
    std::future<LocalSync> FLocalSync;
    QList<TNewMessageRow> FNewMessages;
    // FNewMessages' rows during the download, shared with the storer.
    TNewMessageRow *FRows = nullptr;
    // Set by the storer: the count shown, and a message that failed.
    std::atomic<int> FReceivedShown{0};
    std::atomic<bool> FStoreFailed{false};
    std::mutex FCommittedMutex;
    QList<int> FCommittedDeletes;
    std::unique_ptr<TIdDBMessage> FMessage;
    std::unique_ptr<TZvAntiSpam> FAntiSpam;
    std::unique_ptr<TZvTable> FInbox;
    std::unique_ptr<TZvTable> FParts;
    std::unique_ptr<TZvTable> FSpamBody;
    std::unique_ptr<TZvTable> FSpamSubject;
    std::unique_ptr<TZvQuery> FFilterQuery;
    QStringList FOwnAddresses;
    struct Rule
    {
        QString Expression;
        QString Action;
    };
    QList<Rule> FRules;
    bool FLeaveOnServer = true;
    bool FRemoveExpired = false;
    int FExpireDays = 0;
    int FRuleLaunches = 0;
    bool FDebugMail = false;
    QString FAttachmentFolder;
    QList<int> FPendingDeletes;
    int FBatchSize = 0;
    bool FBatchSpoiled = false;
    QElapsedTimer FBatchTimer;
    static constexpr int kBatchMessages = 100;
    static constexpr int kBatchMsecs = 1000;
    // The page cache of the messages' file during a download (KiB): about a
    // batch of small messages' new pages. A larger batch spills pages to
    // the log before its commit, which costs little.
    static constexpr int kMessageCacheKib = 3 * 1024;
    // Messages asked for ahead of the one being stored (servers with
    // PIPELINING), and the first row not asked for yet.
    static constexpr qsizetype kRetrieveAhead = 8;
    qsizetype FNextAhead = 0;
    // A downloaded message is kept in memory up to this size; a larger one
    // goes on into a file of its own and is parsed by the storer when it
    // stores it.
    static constexpr qint64 kParseAheadBytes = 1024 * 1024;
    // Messages being parsed at once on the helper threads.
    static constexpr qsizetype kParseDepth = 4;
    // The parse and clean-up threads, kept for the run: a thread started
    // for every message costs more than the work it does.
    QThreadPool FHelpers;
    // Stored messages being freed; waited for only when they fall behind.
    std::deque<std::future<void>> FCleanups;
    static constexpr qsizetype kCleanupBacklog = 4;
    struct Statements;
    std::unique_ptr<Statements> FSql;
    // Copies each committed batch into the table files while the next one
    // is received, so that the end of the run copies only the last.
    std::unique_ptr<zv::db::TZvBackgroundCheckpoint> FCheckpoint;
};
