/*
 * Runs mail transfers as a queue of tasks, one per account and direction, served by a limited
 * number of worker threads. PrepareRun checks that a run may start and opens the database,
 * QueueTasks fills the two queues and starts the first workers, and a 10 ms timer together with
 * each worker's end starts the rest. When the queues and FRunning are empty, FinishRun closes the
 * database and reports to the host. The queues, FRunning and the password cache are handled
 * without a lock and belong to the dispatcher's thread; FTables is shared with the workers, so its
 * rows are accessed under MailTaskLock().
 */
#include "mail/core/mail_dm.h"

#include "datastore/database_classes.h"
#include "datastore/identity_descriptor.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/logging.h"
#include "mail/core/smtp_thread_dm.h"
#include "services/mime/mail_strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

// A null host is replaced by the built-in one that does nothing, so FHost is never null and its
// calls need no check. The settings are kept by reference and must outlive the dispatcher.
TMailDM::TMailDM(const QString &identityFolder, const TZvSettings &settings, TMailDMHost *host)
    : FIdentityFolder(identityFolder), FSettings(settings), FHost(host ? host : &FNoHost)
{
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TMailDM::TimerTimer);
}

// The flag is set before StopAll, which serves events while it waits: it keeps a worker that ends
// meanwhile from bringing up a login dialog, and keeps FinishRun from notifying.
TMailDM::~TMailDM()
{
    FDestroying = true;
    StopAll();
    CloseDatabase();
}

QList<int> TMailDM::RunningTaskIds() const
{
    QList<int> ids;
    for (const TMailTask &t : FRunning)
        ids << t.TaskId;
    return ids;
}

bool TMailDM::PrepareRun()
{
    // A setting of 8 becomes 3 and 0 becomes 1; with parallel threads switched off the limit is 1
    // whatever the number says.
    FThreadLimit = FSettings.ParallelMailThreads ? std::clamp(FSettings.MaxMailThreads, 1, 3) : 1;
    // Counters and rows are cleared only when nothing is queued or running, so a request made
    // during a run adds to that run's totals.
    if (!Busy()) {
        FReceivedCount = 0;
        FSpamCount = 0;
        FTables.Clear();
    }
    if (!FHost->IsOnline()) {
        FHost->ReportOffline(Interactive);
        return false;
    }
    if (!OpenDatabase()) {
        if (Interactive)
            FHost->ReportDatabaseOpenFailed();
        return false;
    }
    FixAccountPorts();
    if (ReadAccounts().isEmpty()) {
        // Nothing to do; the caller reports the end of the run once.
        CloseDatabase();
        return false;
    }
    return true;
}

// Can be called again while open: existing objects are kept and only the probe query runs. On
// failure both objects are dropped, so the next call starts from the beginning. The error is
// logged here and the caller only sees false.
bool TMailDM::OpenDatabase()
{
    try {
        if (!FSession) {
            FSession = std::make_unique<TZvSession>();
            ApplySessionSettings(*FSession, !FSettings.NoForcedFlush, false);
            TZvDBDescr3 descr;
            descr.FileName = QDir(FIdentityFolder).filePath(QStringLiteral("zarvo_db.dat"));
            descr.OpenMode = omReadOnly;
            descr.Open();
            // The descriptor is opened read-only just to get the database password, which the
            // session must know before it opens.
            const QString password = descr.DBPassword();
            if (!password.isEmpty())
                FSession->AddPassword(password);
            FSession->Open();
        }
        if (!FDatabase) {
            FDatabase = std::make_unique<TZvDatabase>(FSession.get(), QStringLiteral("ConnectionDB"));
            FDatabase->SetDirectory(FIdentityFolder);
        }
        // Reading a table here brings a failure to light inside this try block, rather than in a
        // later query that has no handler around it.
        TZvQuery probe(FDatabase.get(), QStringLiteral("SELECT COUNT(*) FROM accounts"));
        probe.Open();
        return true;
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "the dispatcher cannot open the identity database:" << e.what();
        FDatabase.reset();
        FSession.reset();
        return false;
    }
}

// The database was created with a raw pointer to the session, so it has to go first.
void TMailDM::CloseDatabase()
{
    FDatabase.reset();
    FSession.reset();
}

// Gives accounts with a missing port the standard one, 110 for receiving and 25 for sending. A
// failure is only logged and the run goes on with the ports as they are.
void TMailDM::FixAccountPorts()
{
    try {
        // Asked first: a write, even one that changes nothing, flushes the
        // log at the start of every run.
        const QString unset = QStringLiteral("%1=0 OR %1 IS NULL");
        const std::pair<const char *, int> ports[] = {{"port_in", 110}, {"port_out", 25}};
        for (const auto &[column, port] : ports) {
            // Both places are filled by the one argument, giving for example "port_in=0 OR port_in
            // IS NULL".
            const QString where = unset.arg(QLatin1String(column));
            if (FDatabase
                    ->QueryValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM accounts WHERE %1)").arg(where))
                    .toBool())
                FDatabase->Execute(
                    QStringLiteral("UPDATE accounts SET %1=? WHERE %2").arg(QLatin1String(column), where),
                    {port});
        }
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "fixing the accounts' ports:" << e.what();
    }
}

// Reads the whole table anew on each call, so a login just saved by AskLogin is seen by the next
// reader. In the paired fields index 0 is receiving and 1 is sending, matching the column endings
// "_in" and "_out". Without an open database the list is empty.
QList<TMailDM::TAccount> TMailDM::ReadAccounts()
{
    QList<TAccount> out;
    if (!FDatabase)
        return out;
    TZvQuery q(FDatabase.get(),
               QStringLiteral("SELECT * FROM accounts ORDER BY account_name COLLATE PL, account_id"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)); };
        TAccount a;
        a.Id = f("account_id").AsInteger();
        a.Name = f("account_name").AsString();
        a.FromAddress = f("from_address").AsString();
        a.Skip = f("skip").AsBoolean();
        const char *sides[2] = {"_in", "_out"};
        for (int i = 0; i < 2; ++i) {
            auto g = [&](const char *stem) {
                return q.FieldByName(QString::fromLatin1(stem) + QLatin1String(sides[i]));
            };
            a.Host[i] = g("host").AsString();
            a.Port[i] = g("port").AsInteger();
            a.Timeout[i] = g("timeout").AsInteger();
            a.Ssl[i] = g("ssl").AsBoolean();
            // FindField is used because the table may lack this column. Encryption then stays -1
            // and CreateWorker works the choice out from the TLS flag and the port.
            if (const TZvField *chosen = q.FindField(QStringLiteral("encryption") + QLatin1String(sides[i])))
                a.Encryption[i] = StoredEncryptionIndex(chosen->Value());
            a.Authentication[i] = g("authentication").AsInteger();
            a.Prompt[i] = g("prompt").AsBoolean();
            a.Username[i] = g("username").AsString();
            a.Password[i] = g("password").AsString();
        }
        out << a;
    }
    return out;
}

// Leaves `account` untouched when the id is not found, which happens when the account was deleted
// after its task was queued.
bool TMailDM::FindAccount(int accountId, TAccount &account)
{
    for (const TAccount &a : ReadAccounts())
        if (a.Id == accountId) {
            account = a;
            return true;
        }
    return false;
}

// In SQL a NULL state compared with 'S' gives NULL, not true, so without the IS NULL test messages
// that have no state yet would not be counted.
int TMailDM::OutboxCount(int accountId)
{
    // Messages the server already took are not waiting any more.
    TZvQuery q(FDatabase.get(), QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE account_id=:a AND "
                                               "folder_id=5 AND (state IS NULL OR state<>'S')"));
    q.ParamByName(QStringLiteral("a")).SetAsInteger(accountId);
    q.Open();
    return q.Fields(0).AsInteger();
}

// Called after PrepareRun returned true. It may also be called while a run is under way, since
// QueueTask ignores an account that already has the same kind of task waiting or running.
void TMailDM::QueueTasks()
{
    QCoreApplication::processEvents();
    if (Interactive)
        FHost->ShowDispatcherWindow();
    // The events served above can include the end of an earlier run, which closes the database
    // that PrepareRun opened.
    if (!FDatabase && !OpenDatabase())
        return;
    const QList<TAccount> accounts = ReadAccounts();
    if (AccountId != 0) {
        for (const TAccount &a : accounts) {
            if (a.Id != AccountId)
                continue;
            if ((Mode == 0 || Mode == 1) && OutboxCount(a.Id) > 0)
                QueueTask(a.Id, a.Name, u'S');
            // An account asked for by its id receives even when its Skip flag is set; the flag
            // only counts when all accounts are queued.
            if (Mode == 0 || Mode == 2)
                QueueTask(a.Id, a.Name, u'R');
        }
    } else {
        if (Mode == 0 || Mode == 1)
            for (const TAccount &a : accounts)
                if (OutboxCount(a.Id) > 0)
                    QueueTask(a.Id, a.Name, u'S');
        if (Mode == 0 || Mode == 2)
            for (const TAccount &a : accounts)
                if (!a.Skip)
                    QueueTask(a.Id, a.Name, u'R');
    }
    FHost->TasksChanged();
    // Receiving starts only when no send task is left waiting, though sends may still be running.
    // With a limit of 2, one send and two receives, the send and the first receive start now and
    // the second receive waits for a free place. StartNext takes a task off its queue even when it
    // fails, so both loops come to an end.
    while (!FPendingSend.isEmpty() && FRunning.size() < FThreadLimit)
        StartNext(true);
    while (FPendingSend.isEmpty() && !FPendingReceive.isEmpty() && FRunning.size() < FThreadLimit)
        StartNext(false);
    // Started even when nothing was queued: the first tick then finds no work and ends the run, so
    // the host still gets its report.
    FTimer.start();
}

// Sending and receiving for one account are separate tasks, each with its own row. The row is
// found by account and kind, so a repeated request takes over the earlier row and its task id
// instead of adding a second one.
void TMailDM::QueueTask(int accountId, const QString &accountName, QChar kind)
{
    const bool send = kind == u'S';
    const QList<TMailTask> &pending = send ? FPendingSend : FPendingReceive;
    for (const TMailTask &t : pending)
        if (t.AccountId == accountId)
            return;
    // The comparison holds when the worker runs in the direction asked for: for a send task,
    // IsReceive() must be false.
    for (const TMailTask &t : FRunning)
        if (t.AccountId == accountId && t.Worker && t.Worker->IsReceive() == !send)
            return;
    QMutexLocker lock(&MailTaskLock());
    int taskId = 0;
    if (TTaskStatusRow *row = FTables.FindAccount(accountId, kind)) {
        taskId = row->TaskId;
        // The last pass's error mark survives the reset of the row and stands until WorkerFinished
        // writes the new result.
        const bool error = row->Error;
        *row = TTaskStatusRow{};
        row->TaskId = taskId;
        row->AccountId = accountId;
        row->Kind = kind;
        row->IconIndex = send ? 0 : 4;
        row->Task = accountName;
        row->Error = error;
    } else {
        // Ids come from a counter: a skipped task's removed row never makes
        // two tasks share one.
        taskId = ++FNextTaskId;
        TTaskStatusRow added;
        added.TaskId = taskId;
        added.AccountId = accountId;
        added.Kind = kind;
        added.IconIndex = send ? 0 : 4;
        added.Task = accountName;
        FTables.TaskStatus << added;
    }
    (send ? FPendingSend : FPendingReceive) << TMailTask{taskId, accountId, nullptr};
}

// False means an empty queue or a task for which no worker could be made. Such a task is already
// off the queue and is not tried again in this run.
bool TMailDM::StartNext(bool send)
{
    QList<TMailTask> &pending = send ? FPendingSend : FPendingReceive;
    if (pending.isEmpty())
        return false;
    TMailTask task = pending.takeFirst();
    TMailWorker *worker = CreateWorker(task, send);
    if (!worker)
        return false;
    task.Worker = worker;
    FRunning << task;
    StartWorker(worker);
    return true;
}

void TMailDM::StartWorker(TMailWorker *worker) { worker->start(QThread::LowestPriority); }

// Builds a worker from the account's current row: callbacks, encryption, port, timeouts and login.
// Returns null when the account is gone or AskLogin fails; the unique_ptr then deletes the
// half-made worker.
TMailWorker *TMailDM::CreateWorker(const TMailTask &task, bool send)
{
    TAccount account;
    if (!FindAccount(task.AccountId, account))
        return nullptr;
    const int side = send ? 1 : 0;
    TMailWorkerSetup setup;
    setup.AccountId = task.AccountId;
    setup.TaskId = task.TaskId;
    setup.Tables = &FTables;
    setup.IdentityFolder = FIdentityFolder;
    setup.ExtraCaCertificates = ExtraCaCertificates;
    std::unique_ptr<TMailWorker> worker;
    if (send) {
        auto w = std::make_unique<TSMTPThreadDM>(setup, FSettings);
        w->OnRuleAlarm = [this](const QString &text) { FHost->ShowRuleAlarm(text); };
        w->OnRuleSms = [this](int id) { FHost->StartRuleSms(id); };
        worker = std::move(w);
    } else {
        auto w = std::make_unique<TPOP3ThreadDM>(setup, FSettings);
        w->FAllMessages = AllMessages;
        w->FPreviewHeaders = HeadersOnly;
        // The name is copied because the callback runs long after the local `account` is gone.
        const QString name = account.Name;
        w->OnShowNewMessages = [this, name](TPOP3ThreadDM &, QList<TNewMessageRow> &rows) {
            return FHost->ShowNewMessages(name, rows);
        };
        w->OnRuleAlarm = [this](const QString &text) { FHost->ShowRuleAlarm(text); };
        w->OnRuleSms = [this](int id) { FHost->StartRuleSms(id); };
        w->OnNewMessage = [this](int folder, bool spam, bool read) {
            FHost->NotifyNewMessage(folder, spam, read);
        };
        worker = std::move(w);
    }
    TIdExplicitTLSClient &client = worker->Client();
    client.Host = account.Host[side];
    int encryption = account.Encryption[side];
    // The TLS flag off gives 0. With it on, the port decides: receiving on 995 or sending on 465
    // gives 2, TLS from the first byte, and any other port, such as 110 or 587, gives 1. Those
    // port lists are the defaults and can be changed by the owner.
    if (encryption < 0) // a row from before the stored choice
        encryption = !account.Ssl[side] ? 0
                     : (send ? ImplicitTlsPortsOut : ImplicitTlsPortsIn).contains(quint16(account.Port[side]))
                         ? 2
                         : 1;
    client.SetUseTLS(encryption == 2   ? utUseImplicitTLS
                     : encryption == 1 ? utUseExplicitTLS
                                       : utNoTLSSupport);
    client.Port = quint16(account.Port[side]);
    // The table holds seconds and the client takes milliseconds, so 60 becomes 60000.
    client.ConnectTimeout = client.ReadTimeout = account.Timeout[side] * 1000;

    QString user;
    QString password;
    bool auth = false;
    // The login is looked for in a fixed order: one typed earlier and still cached, then the
    // stored one, then the dialog. With Authentication other than 1 none of them is used and the
    // user name and password stay empty.
    if (FPasswordCache.contains(task.AccountId) && account.Authentication[side] == 1) {
        user = FPasswordCache.value(task.AccountId).Username;
        password = FPasswordCache.value(task.AccountId).Password;
        auth = true;
    } else if (account.Authentication[side] == 1) {
        // The stored login counts only when it is complete and the account is not set to ask each
        // time.
        if (!account.Prompt[side] && !account.Username[side].isEmpty() && !account.Password[side].isEmpty()) {
            user = account.Username[side];
            password = DecryptStoredText(account.Password[side]);
            auth = true;
        } else if (!AskLogin(task.AccountId, client, send)) {
            return nullptr;
        } else {
            auth = true;
            // AskLogin has put the typed values into the worker's own client, so they are read
            // back from there.
            user = send ? static_cast<TSMTPThreadDM *>(worker.get())->SMTP.Username
                        : static_cast<TPOP3ThreadDM *>(worker.get())->POP3.Username;
            password = send ? static_cast<TSMTPThreadDM *>(worker.get())->SMTP.Password
                            : static_cast<TPOP3ThreadDM *>(worker.get())->POP3.Password;
        }
    }
    if (send) {
        auto &smtp = static_cast<TSMTPThreadDM *>(worker.get())->SMTP;
        smtp.Username = user;
        smtp.Password = password;
        // Sending logs in only with both a user name and a password; if either is empty, it goes
        // without authentication.
        smtp.AuthType = auth && !user.isEmpty() && !password.isEmpty() ? satDefault : satNone;
    } else {
        auto &pop = static_cast<TPOP3ThreadDM *>(worker.get())->POP3;
        pop.Username = user;
        pop.Password = password;
    }
    // From here the raw pointer is the only handle. StartNext puts it into FRunning, and
    // WorkerFinished deletes it.
    TMailWorker *raw = worker.release();
    // The queued call runs on the dispatcher's thread, so FRunning is not changed from the
    // worker's thread. It is delivered by the event loop, which is why StopAll has to keep serving
    // events.
    connect(
        raw, &QThread::finished, this, [this, raw] { WorkerThreadEnded(raw); }, Qt::QueuedConnection);
    return raw;
}

// Shows the login dialog and puts the accepted values in three places: the cache for later tasks,
// the account's row, and the given client. CreateWorker calls it for a new worker,
// WorkerThreadEnded for one whose login was refused. False means that the account is gone, the
// dialog was not accepted or saving failed.
bool TMailDM::AskLogin(int accountId, TIdExplicitTLSClient &client, bool outgoing, const QString &refusal)
{
    TAccount account;
    if (!FindAccount(accountId, account))
        return false;
    const int side = outgoing ? 1 : 0;
    TMailLoginRequest request;
    request.AccountId = accountId;
    request.Outgoing = outgoing;
    request.FromAddress = account.FromAddress;
    request.Host = account.Host[side];
    request.Username = account.Username[side];
    request.Password =
        account.Password[side].isEmpty() ? QString() : DecryptStoredText(account.Password[side]);
    request.RememberPassword = !account.Prompt[side];
    request.Refusal = refusal;
    if (!FHost->AskLogin(request))
        return false;
    FPasswordCache.insert(accountId, {request.Username, request.Password});
    const QString suffix = outgoing ? QStringLiteral("_out") : QStringLiteral("_in");
    try {
        // A blank user name for sending means the server wants no login and is stored as 0;
        // receiving is stored as 1 in any case.
        const int authentication = outgoing ? (request.Username.trimmed().isEmpty() ? 0 : 1) : 1;
        // Unticking "remember" also takes the stored password away.
        const QVariant stored =
            request.RememberPassword ? QVariant(EncryptStoredText(request.Password)) : QVariant();
        FDatabase->Execute(QStringLiteral("UPDATE accounts SET authentication%1=?, username%1=?, prompt%1=?, "
                                          "password%1=? WHERE account_id=?")
                               .arg(suffix),
                           {authentication, request.Username, !request.RememberPassword, stored, accountId});
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "saving the typed login of account" << accountId << ":" << e.what();
        return false;
    }
    if (auto *pop = dynamic_cast<TIdPOP3 *>(&client)) {
        pop->Username = request.Username;
        pop->Password = request.Password;
    } else if (auto *smtp = dynamic_cast<TIdSMTP *>(&client)) {
        smtp->Username = request.Username;
        smtp->Password = request.Password;
        smtp->AuthType = request.Username.isEmpty() || request.Password.isEmpty() ? satNone : satDefault;
    }
    return true;
}

// Either starts the same worker again with a new login or closes its task. While the dialog is
// open the task stays in FRunning and keeps its place under the thread limit.
void TMailDM::WorkerThreadEnded(TMailWorker *worker)
{
    // The thread has finished (this is its finished signal): take over what
    // its pass left.
    (void)worker->PassEnded();
    if (Interactive && worker->RetryLogin() && !FDestroying && !worker->Stopping()) {
        // Only one prompt is shown at a time, so this tries again in 10 ms. The worker stays valid
        // until then because only WorkerFinished deletes it, and that has not been called yet.
        if (FHost->PromptOpen()) {
            QTimer::singleShot(10, this, [this, worker] { WorkerThreadEnded(worker); });
            return;
        }
        if (AskLogin(worker->AccountId(), worker->Client(), !worker->IsReceive(), worker->LoginRefusal())) {
            StartWorker(worker);
            return;
        }
    }
    WorkerFinished(worker->TaskId());
    // The next task, or the end of the run, without waiting for the timer.
    if (FTimer.isActive())
        TimerTimer();
}

// Takes the results out of the worker before deleting it, and frees its place in FRunning. An id
// that is not running is ignored.
void TMailDM::WorkerFinished(int taskId)
{
    const auto it = std::find_if(FRunning.begin(), FRunning.end(),
                                 [taskId](const TMailTask &t) { return t.TaskId == taskId; });
    if (it == FRunning.end())
        return;
    bool error = true;
    if (auto *pop = dynamic_cast<TPOP3ThreadDM *>(it->Worker)) {
        error = pop->Failed();
        // With FReceived at 10 and FDeletedCount at 3, the run's count grows by 7.
        FReceivedCount += pop->FReceived - pop->FDeletedCount;
        FSpamCount += pop->FSpamCount;
        // One worker reporting the condition is enough, and a later one without it does not clear
        // the flag.
        FFileLimitReached = FFileLimitReached || pop->DiskFull();
        FStructureDamaged = FStructureDamaged || pop->DatabaseDamaged();
    } else if (it->Worker) {
        error = it->Worker->Failed();
    }
    // The pointer is copied first because erase makes `it` invalid.
    TMailWorker *worker = it->Worker;
    FRunning.erase(it);
    if (worker) {
        // The finished signal is sent from the thread shortly before it has really ended, and a
        // QThread must not be destroyed while it still runs.
        worker->wait();
        worker->deleteLater();
    }
    QMutexLocker lock(&MailTaskLock());
    if (TTaskStatusRow *row = FTables.Find(taskId))
        row->Error = error;
}

// Called by the timer and directly from WorkerThreadEnded. Fills free places from the queues, and
// ends the run once nothing is left. While a prompt is open it neither starts tasks nor ends the
// run.
void TMailDM::TimerTimer()
{
    if (FHost->PromptOpen())
        return;
    if (Busy()) {
        while (!FPendingSend.isEmpty() && FRunning.size() < FThreadLimit)
            StartNext(true);
        while (FPendingSend.isEmpty() && !FPendingReceive.isEmpty() && FRunning.size() < FThreadLimit)
            StartNext(false);
        // Asked again because StartNext can use up the queues without starting a worker, for
        // example when a login dialog is cancelled; the run is then over.
        if (Busy())
            return;
    }
    // Stopped before the report, so that a tick served during one of the host's calls cannot end
    // the run a second time.
    FTimer.stop();
    FinishRun(true);
}

// With `notify` false the host's RunEnded is left out, but MailTransferDone is still called so
// that it learns the run is over.
void TMailDM::FinishRun(bool notify)
{
    // The lock is held only while the rows are read and is released before the host is called, as
    // the host may need the tables itself.
    bool errors = false;
    {
        QMutexLocker lock(&MailTaskLock());
        for (const TTaskStatusRow &r : FTables.TaskStatus)
            errors = errors || r.Error;
    }
    CloseDatabase();
    if (FDestroying)
        notify = false;
    if (notify)
        FHost->RunEnded(errors);
    // With 12 received and 2 of them spam, the host is told of 10 new messages.
    FHost->MailTransferDone(FReceivedCount - FSpamCount, notify, FFileLimitReached, FStructureDamaged);
    FReceivedCount = 0;
}

// A waiting task has no thread yet, so dropping it from the queue is enough. A running one is only
// asked to stop: its row stays, and it leaves FRunning later through WorkerFinished.
void TMailDM::SkipTask(int taskId)
{
    for (QList<TMailTask> *list : {&FPendingReceive, &FPendingSend}) {
        for (qsizetype i = 0; i < list->size(); ++i) {
            if (list->at(i).TaskId != taskId)
                continue;
            list->removeAt(i);
            QMutexLocker lock(&MailTaskLock());
            FTables.TaskStatus.removeIf([taskId](const TTaskStatusRow &r) { return r.TaskId == taskId; });
            FHost->TasksChanged();
            return;
        }
    }
    for (const TMailTask &t : std::as_const(FRunning))
        if (t.TaskId == taskId && t.Worker) {
            t.Worker->Stop();
            return;
        }
}

// Returns only when no worker is left. The queues are emptied first, otherwise the end of each
// worker would start the next waiting task.
void TMailDM::StopAll()
{
    FHost->CancelPrompts();
    FHost->StoppingChanged(true);
    FPendingReceive.clear();
    FPendingSend.clear();
    for (const TMailTask &t : std::as_const(FRunning))
        if (t.Worker)
            t.Worker->Stop();
    // The workers end through the event loop (their finish calls and any
    // call into the user interface they wait on), so keep serving it.
    while (!FRunning.isEmpty()) {
        // WorkerFinished runs inside this call and shortens FRunning, so the list is walked only
        // afterwards.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        for (const TMailTask &t : std::as_const(FRunning))
            if (t.Worker)
                t.Worker->Stop();
    }
    // An active timer means the run has not been reported yet. If the last worker's end already
    // did that through TimerTimer, the timer is off and a second report is avoided.
    if (FTimer.isActive()) {
        FTimer.stop();
        FinishRun(false);
    }
    FHost->StoppingChanged(false);
}
