#include "mail/core/pop3_thread_dm.h"
#include "platform/db/background_checkpoint.h"

#include "datastore/address_book_reads.h"
#include "datastore/database_classes.h"
#include "foundation/program_ini.h"
#include "foundation/system_folders.h"
#include "foundation/text_utils.h"
#include "mail/core/anti_spam.h"
#include "mail/core/db_message.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace {

constexpr int kInboxFolder = 3;

// Keeps the lines of a downloaded message in memory up to a bound; past it
// the message goes on into a temporary file, in large blocks, so memory
// holds one block at a time whatever the message's size. A failed write is
// remembered and reported by Finish().
class TSpillSink : public TIdMessageSink
{
public:
    TSpillSink(QByteArray &bytes, qint64 bound, qint64 expected) : FBytes(bytes), FBound(bound)
    {
        FBytes.resize(0);
        FBytes.reserve(qsizetype(std::clamp<qint64>(expected + expected / 16 + 64, 1024, bound + 4096)));
    }
    void AddLine(QByteArrayView line) override
    {
        FBytes.append(line);
        FBytes.append("\r\n", 2);
        if (FBytes.size() >= (FFile ? kBlock : FBound))
            spill();
    }
    void EndMessage() override { FBytes.append(".\r\n", 3); }
    bool Finish()
    {
        if (FFile) {
            spill();
            FOk = FOk && FFile->flush();
        }
        return FOk;
    }
    // The file the message went on into; null while it fits in memory.
    std::unique_ptr<QTemporaryFile> TakeFile() { return std::move(FFile); }

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    void spill()
    {
        if (!FFile) {
            FFile = std::make_unique<QTemporaryFile>(GetTempFolder() + QStringLiteral("zv-mail-XXXXXX.eml"));
            FOk = FOk && FFile->open();
        }
        if (FOk && !FBytes.isEmpty() && FFile->write(FBytes) != FBytes.size())
            FOk = false;
        FBytes.resize(0);
    }
    QByteArray &FBytes;
    const qint64 FBound;
    std::unique_ptr<QTemporaryFile> FFile;
    bool FOk = true;
};

} // namespace

// What the helper thread needs to parse a downloaded message.
struct TPOP3ThreadDM::ParseSetup
{
    QString AttachmentFolder;
    bool PreviewHeaders = false;
    bool Spam = false;
    int ColorPercent = 5;
    QChar FontMinSize = u'3';
};

// A parsed message and the words its spam score is made of.
struct TPOP3ThreadDM::ParsedMessage
{
    std::unique_ptr<TIdDBMessage> Message;
    bool SpamWordsReady = false;
    QString SpamError;
    QStringList SubjectWords;
    QStringList BodyDistinct;
    QList<int> BodyIds;
    QStringList AttachmentNames;
    int HtmlPoints = 0;
    int HtmlFindings = 0;
};

// A downloaded message on its way through a helper thread. The parse there
// works on its own copy of the text, so the message may be dropped (a stop)
// without waiting for it; a large message's parse waits for the storer to
// ask for it.
struct TPOP3ThreadDM::PendingParse
{
    qsizetype Index = 0;
    // The message's text, or the file holding a large one.
    QByteArray Bytes;
    std::unique_ptr<QTemporaryFile> File;
    std::future<std::unique_ptr<ParsedMessage>> Job;
};

namespace {

// Runs tasks in order on a thread of its own. Post waits while a few are
// queued, or while the queued tasks hold a few megabytes: the downloads run
// only that far ahead of the storing, far enough to go on while a batch is
// committed, and hold only so much in memory. After a task's error the rest
// are dropped; Finish returns the error.
class TStorer
{
public:
    using ErrorHandler = std::function<std::exception_ptr(std::exception_ptr)>;
    // `onIdle` runs on the storer's thread whenever it has waited a while
    // for the next task.
    TStorer(ErrorHandler onError, std::function<void()> onIdle)
        : FOnError(std::move(onError)), FOnIdle(std::move(onIdle)), FThread([this] { run(); })
    {}
    ~TStorer() { Finish(); }
    TStorer(const TStorer &) = delete;
    TStorer &operator=(const TStorer &) = delete;

    // `bytes`: the memory the task holds until it runs.
    void Post(std::function<void()> task, qint64 bytes = 0)
    {
        std::unique_lock lock(FMutex);
        FSpace.wait(lock, [this] {
            return FTasks.empty() || (FTasks.size() < kQueued && FQueuedBytes < kQueuedBytes) || FError;
        });
        if (FError)
            return;
        FTasks.push_back({std::move(task), bytes});
        FQueuedBytes += bytes;
        FReady.notify_one();
    }
    std::exception_ptr Finish()
    {
        {
            const std::lock_guard lock(FMutex);
            FClosing = true;
            FReady.notify_one();
        }
        if (FThread.joinable())
            FThread.join();
        return FError;
    }

private:
    static constexpr std::size_t kQueued = 24;
    static constexpr qint64 kQueuedBytes = 6 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kIdleCheck{20};
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(FMutex);
                if (!FReady.wait_for(lock, kIdleCheck, [this] { return !FTasks.empty() || FClosing; })) {
                    if (FError)
                        continue;
                    task = FOnIdle;
                } else if (FTasks.empty()) {
                    return;
                } else {
                    task = std::move(FTasks.front().Run);
                    const qint64 before = FQueuedBytes;
                    FQueuedBytes -= FTasks.front().Bytes;
                    FTasks.pop_front();
                    // The poster is woken when half the queue is free, not for
                    // every task: each wake-up costs more than a small task.
                    if (FTasks.size() == kQueued / 2 || FTasks.empty() ||
                        (before > kQueuedBytes / 2 && FQueuedBytes <= kQueuedBytes / 2))
                        FSpace.notify_one();
                }
            }
            if (!task)
                continue;
            try {
                task();
            } catch (...) {
                const std::exception_ptr error = FOnError(std::current_exception());
                const std::lock_guard lock(FMutex);
                FError = error;
                FTasks.clear();
                FQueuedBytes = 0;
                FSpace.notify_all();
            }
        }
    }

    ErrorHandler FOnError;
    std::function<void()> FOnIdle;
    std::mutex FMutex;
    std::condition_variable FReady;
    std::condition_variable FSpace;
    struct Task
    {
        std::function<void()> Run;
        qint64 Bytes = 0;
    };
    std::deque<Task> FTasks;
    qint64 FQueuedBytes = 0;
    bool FClosing = false;
    std::exception_ptr FError;
    std::thread FThread; // last: started when the rest is ready
};

// A task's way into a pooled thread. The pool queues what it is given behind
// a lock inside Qt, which the thread sanitizer cannot see: it would take the
// pooled thread's first look at the task for a race with its making. The
// pointer crosses as an atomic, stored with release here and loaded with
// acquire there, an order both the processor and the sanitizer keep.
template <class Task> class THandOver
{
public:
    explicit THandOver(Task *task) { FTask.store(task, std::memory_order_release); }
    THandOver(const THandOver &other)
    {
        FTask.store(other.FTask.load(std::memory_order_acquire), std::memory_order_release);
    }
    THandOver &operator=(const THandOver &) = delete;
    Task *Take() const { return FTask.load(std::memory_order_acquire); }

private:
    std::atomic<Task *> FTask;
};

// Runs `job` on one of `pool`'s threads. The pool runs whatever it was given
// before it is destroyed, and the run deletes the task.
template <class Job> auto runOn(QThreadPool &pool, Job job)
{
    using Task = std::packaged_task<std::invoke_result_t<Job &>()>;
    auto task = std::make_unique<Task>(std::move(job));
    auto done = task->get_future();
    pool.start([handOver = THandOver<Task>(task.release())] {
        const std::unique_ptr<Task> run(handOver.Take());
        (*run)();
    });
    return done;
}

} // namespace

// The statements run for every message, prepared once per download.
struct TPOP3ThreadDM::Statements
{
    zv::db::Statement InsertSync;    // account, uid, read, deleted, received date when the column is there
    zv::db::Statement UpdateSync;    // read, deleted, id
    zv::db::Statement SyncReceived;  // received date, id
    zv::db::Statement FolderAndRead; // message id -> folder, read
    std::map<QString, zv::db::Statement> Lookups; // "table.field" -> is the value there
    std::unique_ptr<TContactNumberMatch> ContactNumbers;
};

TPOP3ThreadDM::TPOP3ThreadDM(const TMailWorkerSetup &setup, const TZvSettings &settings)
    : TMailWorker(setup, settings)
{
    POP3.AutoLogin = false;
    POP3.OnWorkBegin = [this](TWorkMode, qint64) { FWorkPosition = 0; };
    POP3.OnWork = [this](TWorkMode, qint64 count) { WorkProgress(count); };
    POP3.OnWorkEnd = [this](TWorkMode) { FBytesDone += FWorkPosition; };
    if (!setup.ExtraCaCertificates.isEmpty())
        POP3.TlsOptions().ExtraCaCertificates = setup.ExtraCaCertificates;
    FAttachmentFolder = QDir(setup.IdentityFolder).filePath(QStringLiteral("Attachments")) + u'/';
    // Threads parse the next messages while another frees the last one.
    FHelpers.setMaxThreadCount(int(kParseDepth) + 1);
}

TPOP3ThreadDM::~TPOP3ThreadDM()
{
    Stop();
    wait();
}

QString TPOP3ThreadDM::NormalizeUid(const QString &line)
{
    QString uid = line;
    const qsizetype blank = uid.indexOf(u' ');
    if (blank >= 0)
        uid = uid.mid(blank + 1);
    const qsizetype s = uid.indexOf(QLatin1String(",S="));
    if (s >= 0)
        uid.truncate(s);
    return uid.left(70);
}

bool TPOP3ThreadDM::IsBlockedCountry(const QString &address, const QStringList &countries)
{
    const QString last = address.section(u'.', -1);
    return !last.isEmpty() && countries.contains(last, Qt::CaseInsensitive);
}

void TPOP3ThreadDM::run() { RunPass({5, 6, 7}); }

void TPOP3ThreadDM::DoWork()
{
    if (!POP3.Connected() || FFailed || Stopping()) {
        FFailed = true;
        return;
    }
    PrepareMessageList();
    if (FFailed || Stopping())
        FFailed = true;
    else if (POP3.Connected() && !FNewMessages.isEmpty() && (!FPreviewHeaders || AskPreview()))
        ReceiveMessages();
}

void TPOP3ThreadDM::ReleaseWork()
{
    FreeStoredMessage(true);
    FCleanups.clear();
    FHelpers.waitForDone();
    FCheckpoint.reset();
    FAntiSpam.reset();
    FInbox.reset();
    FParts.reset();
    FSpamBody.reset();
    FSpamSubject.reset();
    FFilterQuery.reset();
    FSql.reset();
}

void TPOP3ThreadDM::ConnectAndLogin()
{
    SetAction(TextConnecting());
    // The database is the helper's until the list takes the result (the
    // pass waits for the helpers before it closes the session).
    FLocalSync = runOn(FHelpers, [this] { return ReadLocalSync(); });
    ApplyTrustedCertificates();
    try {
        POP3.Connect();
    } catch (const EIdReplyPOP3Error &e) {
        ConnectFailed(TextServerReply().arg(e.text().trimmed()));
        return;
    } catch (const EIdTLSClientException &e) {
        ConnectFailed(FailureLine(e));
        return;
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 connect failed:" << e.what();
        ConnectFailed(FailureLine(e));
        return;
    }
    if (Stopping())
        return;
    Detail(TextConnected().arg(HostName()));
    try {
        POP3.Login();
    } catch (const EIdReplyPOP3Error &e) {
        Detail(TextBadLogin());
        Detail(TextServerReply().arg(e.text().trimmed()));
        FLoginRefusal = TextBadLogin() + u'\n' + TextServerReply().arg(e.text().trimmed());
        if (!POP3.Connected())
            Detail(TextClosed().arg(HostName()));
        else if (!Stopping())
            FRetryLogin = true;
        FFailed = true;
    } catch (const EIdTLSClientException &e) {
        // STARTTLS asked for and not possible: never a clear-text login.
        ConnectFailed(FailureLine(e));
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 login failed:" << e.what();
        ConnectFailed(FailureLine(e));
    }
}

void TPOP3ThreadDM::SetMessageCounter()
{
    UpdateStatus([this](TTaskStatusRow &r) { r.Message = QStringLiteral("0/%1").arg(FNewMessages.size()); });
}

void TPOP3ThreadDM::PrepareMessageList()
{
    FNewMessages.clear();
    SetAction(QStringLiteral("Pobieranie liczby wiadomości..."));
    const QString countLine = QStringLiteral("Liczba wiadomości na serwerze: %1 (Nowych: %2).");
    try {
        FMessageCount = POP3.MessageCount();
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 STAT failed:" << e.what();
        Detail(TextBroken().arg(HostName()));
        FFailed = true;
        return;
    }
    if (FMessageCount <= 0) {
        FNewCount = 0;
        UpdateStatus([](TTaskStatusRow &r) {
            r.Action.clear();
            r.Message = QStringLiteral("0/0");
        });
        Detail(countLine.arg(FMessageCount).arg(FNewCount));
        return;
    }
    SetAction(QStringLiteral("Pobieranie nagłówków wiadomości..."));
    if (!SyncWithServer()) {
        if (Stopping())
            return;
        Detail(TextBroken().arg(HostName()));
        FFailed = true;
        SetMessageCounter();
        Detail(countLine.arg(FMessageCount).arg(FNewCount));
        return;
    }
    if (Stopping())
        return;
    FNewCount = int(std::count_if(FNewMessages.cbegin(), FNewMessages.cend(),
                                  [](const TNewMessageRow &r) { return r.Receive; }));
    FetchSizesAndHeaders();
    SetMessageCounter();
    Detail(countLine.arg(FMessageCount).arg(FNewCount));
}

TPOP3ThreadDM::LocalSync TPOP3ThreadDM::ReadLocalSync()
{
    LocalSync local;
    {
        TZvQuery a(&Db(), QStringLiteral("SELECT leave_on_server, remove_expired, expire_days FROM accounts "
                                         "WHERE account_id=:id"));
        a.ParamByName(QStringLiteral("id")).SetAsInteger(AccountId());
        a.Open();
        if (!a.IsEmpty()) {
            local.AccountFound = true;
            local.LeaveOnServer = a.Fields(0).AsBoolean();
            local.RemoveExpired = a.Fields(1).AsBoolean();
            local.ExpireDays = a.Fields(2).AsInteger();
        }
    }
    TZvQuery q(&Db(), QStringLiteral("SELECT * FROM mail_synchronize WHERE account_id=:id"));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(AccountId());
    q.Open();
    local.HasReceivedDate = q.FindField(QStringLiteral("received_date")) != nullptr;
    for (q.First(); !q.Eof(); q.Next()) {
        SyncRow row;
        row.Id = q.FieldByName(QStringLiteral("id")).AsLargeInt();
        row.Read = q.FieldByName(QStringLiteral("read")).AsBoolean();
        row.Deleted = q.FieldByName(QStringLiteral("deleted")).AsBoolean();
        if (local.HasReceivedDate)
            row.ReceivedDate = q.FieldByName(QStringLiteral("received_date")).AsDateTime();
        local.Rows.append({q.FieldByName(QStringLiteral("uid")).AsString().toLower(), row});
    }
    return local;
}

bool TPOP3ThreadDM::SyncWithServer()
{
    QStringList list;
    try {
        if (!POP3.UniqueIds(list))
            return false;
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 UIDL failed:" << e.what();
        return false;
    }
    for (QString &line : list)
        line = NormalizeUid(line);
    if (Stopping())
        return false;

    LocalSync local = FLocalSync.valid() ? FLocalSync.get() : ReadLocalSync();
    if (local.AccountFound) {
        FLeaveOnServer = local.LeaveOnServer;
        FRemoveExpired = local.RemoveExpired;
        FExpireDays = local.ExpireDays;
    }
    FHasReceivedDate = local.HasReceivedDate;
    // The account's rows, looked up by uid.
    FSync.clear();
    QSet<QString> onServer;
    for (const QString &uid : std::as_const(list))
        onServer.insert(uid.toLower());
    QList<qint64> gone;
    for (const auto &[uid, row] : std::as_const(local.Rows)) {
        if (!onServer.contains(uid) || FSync.contains(uid))
            gone << row.Id;
        else
            FSync.insert(uid, row);
    }
    for (qint64 id : std::as_const(gone))
        Db().Execute(QStringLiteral("DELETE FROM mail_synchronize WHERE id=?"), {id});

    const QDateTime now = zv::now();
    for (int i = 0; i < list.size(); ++i) {
        if (Stopping())
            return false;
        const QString &uid = list.at(i);
        TNewMessageRow row;
        row.MsgNumber = i + 1;
        row.UID = uid;
        row.SentDate = now;
        const auto found = FSync.constFind(uid.toLower());
        if (found == FSync.cend()) {
            row.Delete = !FLeaveOnServer;
            FNewMessages << row;
            continue;
        }
        const SyncRow &s = *found;
        const bool expired = FLeaveOnServer && FRemoveExpired && s.ReceivedDate.isValid() &&
                             s.ReceivedDate.msecsTo(now) >= qint64(FExpireDays) * 86400000LL;
        if (s.Read && FAllMessages) {
            row.Receive = false;
            row.Delete = s.Deleted || !FLeaveOnServer || expired;
            FNewMessages << row;
        } else if (s.Read) {
            if (s.Deleted || !FLeaveOnServer || expired) {
                try {
                    if (POP3.DeleteMessage(row.MsgNumber))
                        Db().Execute(QStringLiteral("DELETE FROM mail_synchronize WHERE id=?"), {s.Id});
                } catch (const std::exception &e) {
                    qCDebug(zvLogMail) << "POP3 DELE failed:" << e.what();
                    return false;
                }
            }
        } else {
            row.Delete = s.Deleted;
            FNewMessages << row;
        }
    }
    return true;
}

void TPOP3ThreadDM::FetchSizesAndHeaders()
{
    SetMessageCounter();
    // Every size in one exchange where the server takes pipelined commands.
    QList<int> numbers;
    numbers.reserve(FNewMessages.size());
    for (const TNewMessageRow &row : std::as_const(FNewMessages))
        numbers << row.MsgNumber;
    QList<qint64> sizes;
    try {
        sizes = POP3.MessageSizes(numbers);
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 LIST failed:" << e.what();
        FFailed = true;
    }
    TIdMessage headers;
    for (int i = 0; i < FNewMessages.size(); ++i) {
        TNewMessageRow &row = FNewMessages[i];
        row.Size = i < sizes.size() ? sizes.at(i) : 0;
        bool haveHeaders = false;
        if (FPreviewHeaders && !FFailed) {
            try {
                haveHeaders = POP3.RetrieveHeader(row.MsgNumber, headers);
            } catch (const std::exception &e) {
                qCDebug(zvLogMail) << "POP3 TOP failed:" << e.what();
            }
        }
        if (!POP3.Connected() || FFailed) {
            Detail(TextBroken().arg(HostName()));
            FFailed = true;
            return;
        }
        if (Stopping())
            return;
        if (haveHeaders) {
            const TIdMessagePriority p = headers.Priority();
            row.Priority = p == mpHighest || p == mpHigh ? QStringLiteral("H")
                           : p == mpLow || p == mpLowest ? QStringLiteral("L")
                                                         : QStringLiteral("N");
            row.MessageId = headers.MessageId().trimmed();
            if (headers.FromList().Count() > 0)
                row.From = headers.From().Text();
            row.Subject = headers.Subject();
            if (headers.Date().isValid())
                row.SentDate = headers.Date();
            row.CharSet = headers.CharSet();
        }
        UpdateStatus([&](TTaskStatusRow &r) {
            r.Message = QStringLiteral("%1/%2").arg(i + 1).arg(FNewMessages.size());
        });
    }
}

bool TPOP3ThreadDM::AskPreview()
{
    if (!OnShowNewMessages)
        return true;
    // The connection stays open while the user chooses: the worker waits
    // here and keeps it alive with NOOP once a second.
    std::atomic<int> answer{-1};
    QList<TNewMessageRow> rows = FNewMessages;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &answer, &rows] { answer = OnShowNewMessages(*this, rows) ? 1 : 0; }, Qt::QueuedConnection);
    QElapsedTimer alive;
    alive.start();
    while (answer.load() < 0) {
        QThread::msleep(20);
        if (alive.elapsed() >= 1000 && !Stopping()) {
            alive.restart();
            try {
                POP3.KeepAlive();
            } catch (const std::exception &e) {
                qCDebug(zvLogMail) << "POP3 NOOP failed:" << e.what();
            }
        }
    }
    if (answer.load() != 1 || Stopping())
        return false;
    FNewMessages = rows;
    FNewCount = int(std::count_if(FNewMessages.cbegin(), FNewMessages.cend(),
                                  [](const TNewMessageRow &r) { return r.Receive; }));
    return true;
}

void TPOP3ThreadDM::ReceiveMessages()
{
    OpenReceiveTables();
    StartReceiveCounters();
    DownloadAndStore();
    ShowReceiveTotals();
}

// The tables a message is stored in, the incoming rules, the account's own
// addresses, and the spam tables when the filter is on.
void TPOP3ThreadDM::OpenReceiveTables()
{
    FInbox = std::make_unique<TZvTable>(&Db(), QStringLiteral("mail_messages"));
    FInbox->Open();
    FParts = std::make_unique<TZvTable>(&Db(), QStringLiteral("message_parts"));
    FParts->Open();
    FFilterQuery = std::make_unique<TZvQuery>(&Db());
    {
        TZvQuery r(&Db(),
                   QStringLiteral("SELECT expression, action FROM mail_filters WHERE active=1 AND (kind=1 "
                                  "OR kind=3) ORDER BY \"order\", filter_id"));
        r.Open();
        for (r.First(); !r.Eof(); r.Next())
            FRules << Rule{r.Fields(0).AsString(), r.Fields(1).AsString()};
    }
    {
        TZvQuery own(&Db(), QStringLiteral("SELECT from_address FROM accounts"));
        own.Open();
        for (own.First(); !own.Eof(); own.Next())
            FOwnAddresses << own.Fields(0).AsString().trimmed().toLower();
    }
    if (FSettings.AntiSpamActive || FSettings.DeleteSpam) {
        FSpamBody = std::make_unique<TZvTable>(&Db(), QStringLiteral("spam_body"));
        FSpamBody->SetIndexName(QStringLiteral("WordIndex"));
        FSpamBody->Open();
        FSpamSubject = std::make_unique<TZvTable>(&Db(), QStringLiteral("spam_subject"));
        FSpamSubject->SetIndexName(QStringLiteral("WordIndex"));
        FSpamSubject->Open();
        FAntiSpam = std::make_unique<TZvAntiSpam>();
        FAntiSpam->SpamBody = FSpamBody.get();
        FAntiSpam->SpamSub = FSpamSubject.get();
        FAntiSpam->AutoLearn = false;
        // Reset in run() before the session closes.
        FAntiSpam->KeepStatements = true;
        FAntiSpam->ColorPercent = 5;
        FAntiSpam->FontMinSize = u'3';
    }
}

void TPOP3ThreadDM::StartReceiveCounters()
{
    FDebugMail = ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugMail"));
    FRunTime.start();
    FMessageCount = FNewCount;
    FReceived = FSpamCount = FDeletedCount = FDroppedCount = 0;
    FBytesTotal = 0;
    for (const TNewMessageRow &r : std::as_const(FNewMessages))
        if (r.Receive)
            FBytesTotal += r.Size;
    FBytesDone = 0;
    UpdateStatus([&](TTaskStatusRow &r) {
        r.Action = QStringLiteral("Pobieranie wiadomości...");
        r.Progress = 0;
        ShowReceiveCounter(r);
    });
}

void TPOP3ThreadDM::ShowReceiveCounter(TTaskStatusRow &r)
{
    r.Message = QStringLiteral("%1/%2").arg(FReceivedShown.load()).arg(FMessageCount);
    r.Transfer = FormatByteSize(FBytesDone) + u'/' + FormatByteSize(FBytesTotal);
}

// Downloads the chosen messages one after another and stores them on a
// thread of their own, committing in batches; the rows not downloaded keep
// their synchronisation rows.
void TPOP3ThreadDM::DownloadAndStore()
{
    PrepareStatements();
    // A batch's new pages fit; the cache's memory is reused batch after batch.
    Db().SetCacheSize(QStringLiteral("mail_messages"), kMessageCacheKib);
    FNextAhead = 0;
    FBatchTimer.start();
    Db().SetDeferredFlush(true);
    Db().StartTransaction();
    // The rows are reached by index from both threads: the list must not
    // reallocate meanwhile.
    FRows = FNewMessages.data();
    FReceivedShown = 0;
    FStoreFailed = false;
    std::exception_ptr storeError;
    {
        // The messages are stored on a thread of their own, in order, while
        // this one downloads the next; the database is the storer's until it
        // has finished.
        // A download that takes its time does not keep the stored ones
        // uncommitted, nor a writer of the user's waiting.
        TStorer storer(
            [this](std::exception_ptr e) {
                qCWarning(zvLogMail) << "storing the downloaded messages stopped on an error";
                Stop();
                return e;
            },
            [this] {
                if (Db().InTransaction() &&
                    (FBatchSize > 0 || !FPendingDeletes.isEmpty() || Db().WritersWaiting()))
                    CommitWhenDue();
            });
        for (qsizetype i = 0; i < FNewMessages.size(); ++i) {
            const TNewMessageRow &row = FRows[i];
            if (row.Receive) {
                try {
                    RetrieveAhead(i);
                } catch (const std::exception &e) {
                    // The download below meets the same broken connection.
                    qCDebug(zvLogMail) << "POP3 RETR ahead failed:" << e.what();
                }
                std::shared_ptr<PendingParse> pending = DownloadMessage(i);
                if (pending) {
                    const qint64 held = pending->Bytes.size();
                    storer.Post(
                        [this, pending] {
                            if (!StoreDownloaded(*pending) && !Stopping())
                                FStoreFailed = true;
                            CommitWhenDue();
                        },
                        held);
                } else if (!Stopping()) {
                    FFailed = true;
                }
            } else {
                storer.Post([this, i] {
                    if (Stopping())
                        return;
                    const TNewMessageRow &kept = FRows[i];
                    try {
                        zv::db::TZvSavepoint sp(Db());
                        StoreSyncRow(kept);
                        sp.Release();
                    } catch (const std::exception &e) {
                        qCWarning(zvLogMail) << "storing a synchronisation row:" << e.what();
                    }
                    if (kept.Delete)
                        FPendingDeletes << kept.MsgNumber;
                    CommitWhenDue();
                });
            }
            DeleteCommitted(TakeCommittedDeletes());
            UpdateStatus([this](TTaskStatusRow &r) { ShowReceiveCounter(r); });
            if (Stopping())
                break;
            if (!POP3.Connected()) {
                Detail(TextBroken().arg(HostName()));
                FFailed = true;
                break;
            }
        }
        storeError = storer.Finish();
    }
    if (storeError)
        std::rethrow_exception(storeError);
    if (FStoreFailed)
        FFailed = true;
    CommitBatch(false);
}

// The run's final counts in the status and the details.
void TPOP3ThreadDM::ShowReceiveTotals()
{
    const qint64 elapsed = RunMsecs();
    UpdateStatus([&](TTaskStatusRow &r) {
        // The last messages are stored after the loop: the count shown
        // there is short.
        r.Message = QStringLiteral("%1/%2").arg(FReceived).arg(FMessageCount);
        const bool partial = FReceived < FMessageCount;
        const qint64 done = partial ? FBytesDone : FBytesTotal;
        r.Progress =
            partial ? (FBytesTotal > 0 ? int(std::lround(double(FBytesDone) / double(FBytesTotal) * 100)) : 0)
                    : 100;
        r.Transfer = FormatByteSize(done) + u'/' + FormatByteSize(FBytesTotal);
        r.EstimatedTime = QTime(0, 0);
        r.ElapsedTime = SpanToTime(elapsed);
        if (elapsed > 0)
            r.CPS = int(std::lround(double(done) / (double(elapsed) / 1000.0)));
    });
    // What happened: every message downloaded and kept counts as fetched,
    // also one a rule put in the trash; deleted are those dropped as spam or
    // deleted by a rule (not what the server removed as the account keeps it).
    if (POP3.Connected() && !Stopping()) {
        try {
            POP3.ReadPendingReplies();
        } catch (const std::exception &e) {
            qCDebug(zvLogMail) << "POP3 replies after the last message:" << e.what();
        }
    }
    Detail(QStringLiteral("Liczba pobranych wiadomości: %1").arg(FReceived - FDroppedCount));
    if (FDeletedCount > 0)
        Detail(QStringLiteral("Liczba usuniętych wiadomości: %1").arg(FDeletedCount));
}

void TPOP3ThreadDM::PrepareStatements()
{
    FSql = std::make_unique<Statements>();
    FSql->InsertSync =
        Db().Prepare(FHasReceivedDate ? QStringLiteral("INSERT INTO mail_synchronize (account_id, uid, read, "
                                                       "deleted, received_date) VALUES (?,?,?,?,?)")
                                      : QStringLiteral("INSERT INTO mail_synchronize (account_id, uid, read, "
                                                       "deleted) VALUES (?,?,?,?)"));
    FSql->UpdateSync =
        Db().Prepare(QStringLiteral("UPDATE mail_synchronize SET read=?, deleted=? WHERE id=?"));
    if (FHasReceivedDate)
        FSql->SyncReceived =
            Db().Prepare(QStringLiteral("UPDATE mail_synchronize SET received_date=? WHERE id=?"));
    FSql->FolderAndRead =
        Db().Prepare(QStringLiteral("SELECT folder_id, read FROM mail_messages WHERE mail_msg_id=?"));
    FSql->ContactNumbers = std::make_unique<TContactNumberMatch>(Db());
}

void TPOP3ThreadDM::RetrieveAhead(qsizetype current)
{
    // The commands for this message and those after it go out before it is
    // stored, so the server sends while we store; they are topped up in
    // groups, one write each. Without PIPELINING nothing goes ahead and
    // each RETR waits for its turn.
    FNextAhead = std::max(FNextAhead, current);
    if (FNextAhead > current + kRetrieveAhead / 2)
        return;
    TZvMailConnection &connection = POP3.Connection();
    connection.OpenWriteBuffer();
    try {
        while (FNextAhead < FNewMessages.size() && FNextAhead <= current + kRetrieveAhead) {
            const TNewMessageRow &next = FNewMessages.at(FNextAhead);
            if (next.Receive && !POP3.RetrieveAhead(next.MsgNumber)) {
                FNextAhead = FNewMessages.size();
                break;
            }
            ++FNextAhead;
        }
        connection.CloseWriteBuffer();
    } catch (...) {
        connection.ClearWriteBuffer();
        throw;
    }
}

void TPOP3ThreadDM::CommitWhenDue()
{
    // A writer waiting for the lock (a draft being saved) gets it at the end
    // of the message being stored, not of the batch.
    if (FPendingDeletes.size() + FBatchSize >= kBatchMessages || FBatchTimer.elapsed() >= kBatchMsecs ||
        Db().WritersWaiting()) {
        const QList<int> deletes = CommitStored(true);
        const std::lock_guard lock(FCommittedMutex);
        FCommittedDeletes << deletes;
    }
}

QList<int> TPOP3ThreadDM::TakeCommittedDeletes()
{
    const std::lock_guard lock(FCommittedMutex);
    return std::exchange(FCommittedDeletes, {});
}

void TPOP3ThreadDM::CommitBatch(bool more)
{
    QList<int> deletes = TakeCommittedDeletes();
    deletes << CommitStored(more);
    DeleteCommitted(deletes);
}

QList<int> TPOP3ThreadDM::CommitStored(bool more)
{
    // Messages are committed a batch at a time; a message is deleted on the
    // server only after its stored copy and its synchronisation row are
    // committed, so a run cut off anywhere loses nothing and stores nothing
    // twice.
    if (FBatchSpoiled) {
        // A message could not be taken back: nothing of the batch is kept,
        // and nothing of it is deleted on the server.
        Db().Rollback();
        FPendingDeletes.clear();
        FNewMessageNotes.clear();
        FBatchSpoiled = false;
    }
    // Batches are written but not flushed one by one: a crash may lose
    // them, and with them their synchronisation rows, so they come again
    // from the server. Before anything is deleted there, and at the end,
    // the commit is flushed.
    if (Db().InTransaction())
        Db().Commit();
    NotifyCommitted();
    // Before a deletion the logs are flushed, which is enough to keep the
    // commits. Their pages are copied into the files in the background while
    // the next batch comes in; at the end the rest is copied and flushed.
    if (!more || Stopping()) {
        if (FCheckpoint)
            FCheckpoint->Wait();
        Db().SetDeferredFlush(false);
    } else {
        if (!FPendingDeletes.isEmpty() && !Db().FlushLogs())
            FPendingDeletes.clear(); // they stay on the server for the next run
        if (!FCheckpoint)
            FCheckpoint = std::make_unique<zv::db::TZvBackgroundCheckpoint>(
                FSetup.IdentityFolder, QStringList{QStringLiteral("mail_messages")},
                [this](TZvSession &session) { SetUpSession(session); });
        FCheckpoint->Request();
    }
    QList<int> deletes = std::exchange(FPendingDeletes, {});
    FBatchSize = 0;
    FBatchTimer.restart();
    if (more && !Stopping()) {
        Db().SetDeferredFlush(true);
        Db().StartTransaction();
    }
    return deletes;
}

void TPOP3ThreadDM::DeleteCommitted(const QList<int> &messageNumbers)
{
    if (messageNumbers.isEmpty() || !POP3.Connected())
        return;
    try {
        POP3.DeleteMessages(messageNumbers);
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "POP3 DELE failed:" << e.what();
    }
}

std::shared_ptr<TPOP3ThreadDM::PendingParse> TPOP3ThreadDM::DownloadMessage(qsizetype index)
{
    const TNewMessageRow &row = FRows[index];
    auto pending = std::make_shared<PendingParse>();
    pending->Index = index;
    try {
        TSpillSink sink(pending->Bytes, kParseAheadBytes, row.Size);
        if (!POP3.RetrieveRaw(row.MsgNumber, sink) || Stopping())
            return nullptr;
        if (!sink.Finish())
            return nullptr;
        pending->File = sink.TakeFile();
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "downloading message" << row.MsgNumber << "failed:" << e.what();
        return nullptr;
    }
    ParseSetup setup;
    setup.AttachmentFolder = FAttachmentFolder;
    setup.PreviewHeaders = FPreviewHeaders;
    setup.Spam = FAntiSpam != nullptr;
    if (FAntiSpam) {
        setup.ColorPercent = FAntiSpam->ColorPercent;
        setup.FontMinSize = FAntiSpam->FontMinSize;
    }
    // A large message is parsed by the storer when it stores it: a stop
    // never waits for a long parse of a message it will not store.
    if (pending->File) {
        pending->Job = std::async(std::launch::deferred, &TPOP3ThreadDM::ParseMessage, QByteArray(),
                                  pending->File->fileName(), row, setup);
    } else {
        pending->Job = runOn(FHelpers, [bytes = pending->Bytes, row, setup] {
            return ParseMessage(bytes, QString(), row, setup);
        });
    }
    return pending;
}

void TPOP3ThreadDM::FreeStoredMessage(bool all)
{
    // A message of many lines costs about as much to free as to store: it
    // is taken apart on a helper thread, a few messages a job (each job
    // wakes a thread, which costs more than freeing a small message).
    if (FMessage)
        FGarbage.push_back(std::move(FMessage));
    if (FGarbage.empty() || (!all && FGarbage.size() < kCleanupBatch))
        return;
    while (FCleanups.size() >= kCleanupBacklog) {
        FCleanups.front().wait();
        FCleanups.pop_front();
    }
    // The job's own copy is emptied by moving it out: clear() would keep
    // the storage, freed later with the job on this thread.
    FCleanups.push_back(runOn(FHelpers, [garbage = std::exchange(FGarbage, {})]() mutable {
        [[maybe_unused]] const std::vector<std::unique_ptr<TIdDBMessage>> freed = std::move(garbage);
    }));
}

bool TPOP3ThreadDM::StoreDownloaded(PendingParse &pending)
{
    if (Stopping())
        return false;
    TNewMessageRow &row = FRows[pending.Index];
    try {
        std::unique_ptr<ParsedMessage> parsed = pending.Job.get();
        if (Stopping())
            return false;
        FreeStoredMessage();
        const bool stored = StoreMessage(*parsed, pending, row);
        FReceivedShown = FReceived;
        return stored;
    } catch (const EZvEngineError &e) {
        ReportDatabaseError(e);
        Stop();
        return false;
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "storing message" << row.MsgNumber << "failed:" << e.what();
        return false;
    }
}

std::unique_ptr<TPOP3ThreadDM::ParsedMessage> TPOP3ThreadDM::ParseMessage(const QByteArray &bytes,
                                                                          const QString &fileName,
                                                                          const TNewMessageRow &row,
                                                                          const ParseSetup &setup)
{
    // Runs on a helper thread: it reads its copies of the text and the row
    // and touches nothing of the worker's.
    const auto load = [&bytes, &fileName](TIdMessage &message, bool headersOnly) {
        if (!fileName.isEmpty()) {
            message.LoadFromFile(fileName, headersOnly);
            return;
        }
        QBuffer text;
        text.setData(bytes);
        text.open(QIODevice::ReadOnly);
        message.ReadFromStream(text, headersOnly);
    };
    auto parsed = std::make_unique<ParsedMessage>();
    parsed->Message = std::make_unique<TIdDBMessage>();
    std::unique_ptr<TIdDBMessage> &message = parsed->Message;
    message->AttachmentFolder = setup.AttachmentFolder;
    message->SetCharsetIso88592();
    try {
        load(*message, false);
        message->AnalyzeContent();
        message->ContentAnalyzed = true;
    } catch (const std::exception &e) {
        // Stored unrecognised, with its raw text as the body.
        qCDebug(zvLogMail) << "message" << row.MsgNumber << "cannot be parsed:" << e.what();
        message = std::make_unique<TIdDBMessage>();
        message->AttachmentFolder = setup.AttachmentFolder;
        try {
            load(*message, true);
        } catch (const std::exception &e2) {
            qCDebug(zvLogMail) << "its headers cannot be read either:" << e2.what();
            message->SetContentType(QStringLiteral("unknown"));
        }
        if (setup.PreviewHeaders) {
            message->SetSubject(row.Subject);
            message->SetDate(row.SentDate);
        }
        if (!row.MessageId.isEmpty())
            message->SetMessageId(row.MessageId);
        if (fileName.isEmpty()) {
            message->Body().SetText(QString::fromLatin1(bytes));
        } else {
            QFile raw(fileName);
            if (raw.open(QIODevice::ReadOnly))
                message->Body().SetText(QString::fromLatin1(raw.readAll()));
        }
    }
    message->SetServerUid(row.UID);
    message->MsgSize = row.Size;
    if (setup.Spam) {
        // The words for the spam score; the score itself needs the database.
        try {
            TZvAntiSpam words;
            words.ColorPercent = setup.ColorPercent;
            words.FontMinSize = setup.FontMinSize;
            words.HeaderLines = message->RawHeaders().Lines();
            words.SubjectLine = message->Subject();
            words.BodyLines = message->BodyLines();
            words.BodyIsHtml = message->BodyFormat != 0;
            QStringList names = message->PartFileNames;
            names.removeAll(QString());
            words.AttachmentNames = names;
            words.PrepareMessage();
            parsed->SubjectWords = std::move(words.SubjectWords);
            parsed->BodyDistinct = std::move(words.BodyDistinct);
            parsed->BodyIds = std::move(words.BodyIds);
            parsed->AttachmentNames = std::move(words.AttachmentNames);
            parsed->HtmlPoints = words.HtmlPoints;
            parsed->HtmlFindings = words.HtmlFindings;
            parsed->SpamWordsReady = true;
        } catch (const std::exception &e) {
            parsed->SpamError = QString::fromUtf8(e.what());
        }
    }
    return parsed;
}

bool TPOP3ThreadDM::StoreMessage(ParsedMessage &parsed, const PendingParse &source, TNewMessageRow &row)
{
    FMessage = std::move(parsed.Message);

    bool spam = false;
    if (FAntiSpam) {
        try {
            if (!parsed.SpamWordsReady)
                throw EZarvoError(parsed.SpamError);
            FAntiSpam->SubjectWords = std::move(parsed.SubjectWords);
            FAntiSpam->BodyDistinct = std::move(parsed.BodyDistinct);
            FAntiSpam->BodyIds = std::move(parsed.BodyIds);
            FAntiSpam->AttachmentNames = std::move(parsed.AttachmentNames);
            FAntiSpam->HtmlPoints = parsed.HtmlPoints;
            FAntiSpam->HtmlFindings = parsed.HtmlFindings;
            const double score = ComputeSpamScore();
            if (FSettings.AntiSpamActive) {
                spam = score > FSettings.AntiSpamScore;
                if (FSettings.AntiSpamAutoLearn)
                    spam ? FAntiSpam->LearnSpam() : FAntiSpam->LearnHam();
            }
            if (FSettings.DeleteSpam && score > FSettings.DeleteSpamScore) {
                zv::db::TZvSavepoint sp(Db());
                if (FSettings.LogDeletedSpam)
                    LogDroppedSpam(int(std::lround(score)), row);
                StoreSyncRow(row);
                sp.Release();
                ++FReceived;
                ++FDeletedCount;
                ++FDroppedCount;
                ++FBatchSize;
                if (row.Delete)
                    FPendingDeletes << row.MsgNumber;
                return true;
            }
        } catch (const EZvEngineError &) {
            throw;
        } catch (const std::exception &e) {
            qCDebug(zvLogMail) << "spam decision failed; the message is kept as not spam:" << e.what();
            spam = false;
        }
    }

    int messageId = 0;
    bool deleted = false;
    {
        FMessage->AccountId = AccountId();
        FMessage->FolderId = spam && FSettings.MoveSpamIfMarked ? SpamFolderId() : kInboxFolder;
        FMessage->Messages = FInbox.get();
        FMessage->Attachments = FParts.get();
        FMessage->RelatedParts = FParts.get();
        FMessage->MsgType = mmtNew;
        // The new row is written once, with the received state and the
        // spam decision among its columns.
        FInbox->BeforePost = [this, spam](TZvDataSet &ds) {
            if (ds.State() != dsInsert)
                return;
            ds.FieldByName(QStringLiteral("state")).SetAsString(QStringLiteral("R"));
            ds.FieldByName(QStringLiteral("spam")).SetValue(FAntiSpam ? QVariant(spam) : QVariant());
            if (spam && FSettings.MoveSpamIfMarked)
                ds.FieldByName(QStringLiteral("delete_folder")).SetAsInteger(kInboxFolder);
        };
        TZvBookmark posted;
        FInbox->AfterPost = [&posted](TZvDataSet &ds) { posted = ds.CurrentRowId(); };
        // The new rows are taken back by hand if storing fails: a savepoint
        // around them would copy every page they touch (each index among
        // them) once more per message.
        try {
            {
                const auto unhook = qScopeGuard([this] {
                    FInbox->BeforePost = nullptr;
                    FInbox->AfterPost = nullptr;
                });
                FMessage->SaveToDatabase();
            }
            messageId =
                posted ? int(*posted) : FInbox->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
            // What a rule changes may touch other rows, and an existing
            // synchronisation row takes two statements: those have a
            // savepoint, opened only when needed, since a savepoint copies
            // every page written under it once more. A new message's
            // synchronisation row is one statement, undone with the message.
            if (FSync.contains(row.UID.toLower()))
                OpenRuleSavepoint();
            if (!spam)
                ApplyIncomingRules(messageId, row, deleted);
            StoreSyncRow(row);
            if (FRuleSavepoint) {
                FRuleSavepoint->Release();
                FRuleSavepoint.reset();
            }
        } catch (...) {
            FRuleSavepoint.reset();
            UnstoreMessage(posted);
            throw;
        }
    }
    if (FDebugMail) {
        // Debug copies hold private mail: the user's own data folder, owner only.
        const QString dir =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Debug");
        QDir().mkpath(dir);
        const QString target = dir + QStringLiteral("/%1.eml").arg(messageId, 7, 10, QLatin1Char('0'));
        QFile::remove(target);
        bool copied = false;
        if (source.File) {
            copied = QFile::copy(source.File->fileName(), target);
        } else {
            QFile copy(target);
            copied = copy.open(QIODevice::WriteOnly) &&
                     copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                     copy.write(source.Bytes) == source.Bytes.size() && copy.flush();
        }
        if (copied)
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (deleted)
        ++FDeletedCount;
    else if (spam)
        ++FSpamCount;
    ++FReceived;
    ++FBatchSize;
    if (row.Delete)
        FPendingDeletes << row.MsgNumber;
    if (OnNewMessage) {
        zv::db::Statement &q = FSql->FolderAndRead;
        const auto reset = qScopeGuard([&q] { q.Reset(); });
        q.Bind(1, messageId);
        const bool found = q.Step();
        const int folder = found ? int(q.ColumnInt64(0)) : 0;
        const bool read = found && q.ColumnInt64(1) != 0;
        FNewMessageNotes.push_back({folder, spam, read});
    }
    return true;
}

void TPOP3ThreadDM::NotifyCommitted()
{
    // One call to the main thread for the whole batch, and only for
    // messages that are committed: a batch taken back announces nothing.
    if (FNewMessageNotes.empty() || !OnNewMessage)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [notify = OnNewMessage, notes = std::move(FNewMessageNotes)] {
            for (const NewMessageNote &n : notes)
                notify(n.Folder, n.Spam, n.Read);
        },
        Qt::QueuedConnection);
    FNewMessageNotes.clear();
}

void TPOP3ThreadDM::UnstoreMessage(const TZvBookmark &messageId)
{
    try {
        if (FInbox->State() == dsInsert)
            FInbox->Cancel();
        if (messageId) {
            Db().Execute(QStringLiteral("DELETE FROM message_parts WHERE mail_msg_id=?"), {*messageId});
            Db().Execute(QStringLiteral("DELETE FROM mail_messages WHERE mail_msg_id=?"), {*messageId});
        }
        FMessage->FinishPartFiles(false);
    } catch (const std::exception &e) {
        // What stays of the message must not be committed: the whole batch
        // goes, and its messages stay on the server for the next run.
        qCWarning(zvLogMail) << "a message that failed to store cannot be taken back:" << e.what();
        FBatchSpoiled = true;
        Stop();
    }
}

void TPOP3ThreadDM::OpenRuleSavepoint()
{
    if (!FRuleSavepoint)
        FRuleSavepoint.emplace(Db());
}

void TPOP3ThreadDM::StoreSyncRow(const TNewMessageRow &row)
{
    const auto found = FSync.find(row.UID.toLower());
    const QDateTime now = zv::now();
    if (found != FSync.end()) {
        FSql->UpdateSync.Bind(1, row.Read);
        FSql->UpdateSync.Bind(2, row.Delete);
        FSql->UpdateSync.BindInt64(3, found->Id);
        FSql->UpdateSync.Execute();
        if (FHasReceivedDate && row.Receive && !found->ReceivedDate.isValid()) {
            FSql->SyncReceived.Bind(1, now);
            FSql->SyncReceived.BindInt64(2, found->Id);
            FSql->SyncReceived.Execute();
            found->ReceivedDate = now;
        }
        found->Read = row.Read;
        found->Deleted = row.Delete;
        return;
    }
    SyncRow s;
    s.Read = row.Read;
    s.Deleted = row.Delete;
    zv::db::Statement &insert = FSql->InsertSync;
    insert.Bind(1, AccountId());
    insert.Bind(2, row.UID);
    insert.Bind(3, row.Read);
    insert.Bind(4, row.Delete);
    if (FHasReceivedDate) {
        if (row.Receive)
            s.ReceivedDate = now;
        insert.Bind(5, row.Receive ? QVariant(now) : QVariant());
    }
    insert.Execute();
    Db().NoteInsert();
    s.Id = Db().LastIdentity();
    FSync.insert(row.UID.toLower(), s);
}

QString TPOP3ThreadDM::SenderDisplay()
{
    if (FMessage->FromList().Count() == 0)
        return QString();
    TIdEMailAddressItem &f = FMessage->From();
    return f.Name().isEmpty() ? f.Address() : f.Text();
}

void TPOP3ThreadDM::LogDroppedSpam(int score, const TNewMessageRow &row)
{
    try {
        QString fromAddress;
        if (FMessage->FromList().Count() > 0)
            fromAddress = FMessage->From().Address();
        Db().Execute(
            QStringLiteral("INSERT INTO spam_log (log_action, log_date, spam_score, msg_headers, msg_from, "
                           "msg_recipients, msg_subject, msg_size, account_id, uid, from_address) "
                           "VALUES (1,?,?,?,?,?,?,?,?,?,?)"),
            {zv::now(), score, FMessage->RawHeaders().Lines().join(QStringLiteral("\r\n")), SenderDisplay(),
             FMessage->Recipients().EMailAddresses(), FMessage->Subject(), row.Size, AccountId(), row.UID,
             fromAddress});
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << "logging a dropped spam message:" << e.what();
    }
}

bool TPOP3ThreadDM::IsContactAddress(const QString &address)
{
    return FSql->ContactNumbers->Contains(address);
}

bool TPOP3ThreadDM::InTable(const QString &table, const QString &field, const QString &value)
{
    // Asked for every message: each table's statement is prepared once.
    const QString key = table + u'.' + field;
    auto it = FSql->Lookups.find(key);
    if (it == FSql->Lookups.end())
        it =
            FSql->Lookups
                .emplace(key, Db().Prepare(QStringLiteral("SELECT 1 FROM %1 WHERE LOWER(%2)=LOWER(?) LIMIT 1")
                                               .arg(table, field)))
                .first;
    zv::db::Statement &q = it->second;
    const auto reset = qScopeGuard([&q] { q.Reset(); });
    q.Bind(1, value.trimmed());
    return q.Step();
}
