#pragma once

#include "mail/core/mail_task_tables.h"
#include "mail/core/pop3_thread_dm.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>

#include <memory>

class TZvDatabase;
class TZvSession;
class TZvSettings;
class TMailWorker;
class TIdExplicitTLSClient;

// What the login dialog is filled with, and what the user typed.
struct TMailLoginRequest
{
    int AccountId = 0;
    bool Outgoing = false;
    QString FromAddress;
    QString Host;
    QString Username;
    QString Password;
    bool RememberPassword = true;
    // Set when the server refused the last login: its reason.
    QString Refusal;
};

// The dispatcher's way to the main window, the dispatcher window and the
// dialogs (all on the main thread). The defaults do nothing, so a run can go
// without any window (the benchmark, the tests).
class TMailDMHost
{
public:
    virtual ~TMailDMHost() = default;
    virtual bool IsOnline() { return true; }
    // "Brak połączenia." as a message box or a tray balloon.
    virtual void ReportOffline(bool /*interactive*/) {}
    virtual void ReportDatabaseOpenFailed() {}
    virtual void MailTransferDone(int /*newCount*/, bool /*notify*/, bool /*fileLimitReached*/,
                                  bool /*structureDamaged*/)
    {}
    // The login dialog; true for OK with the typed values in `request`.
    virtual bool AskLogin(TMailLoginRequest & /*request*/) { return false; }
    // The header preview; true for OK with the user's flags in `rows`.
    virtual bool ShowNewMessages(const QString & /*accountName*/, QList<TNewMessageRow> & /*rows*/)
    {
        return true;
    }
    virtual bool PromptOpen() const { return false; }
    virtual void CancelPrompts() {}
    virtual void ShowRuleAlarm(const QString & /*text*/) {}
    virtual void StartRuleSms(int /*smsId*/) {}
    virtual void NotifyNewMessage(int /*folderId*/, bool /*spam*/, bool /*read*/) {}
    // The dispatcher window.
    virtual void ShowDispatcherWindow() {}
    virtual void TasksChanged() {}
    virtual void RunEnded(bool /*errors*/) {}
    virtual void StoppingChanged(bool /*stopping*/) {}
    virtual void HangUpDialUp() {}
};

// The send-and-receive dispatcher: queues one send task per account with
// Outbox messages and one receive task per account taking part, runs at most
// ThreadLimit workers at once (sending first), keeps the progress tables and
// the password cache, and reports the end of the run to the host.
class TMailDM : public QObject
{
    Q_OBJECT
public:
    TMailDM(const QString &identityFolder, const TZvSettings &settings, TMailDMHost *host);
    ~TMailDM() override;

    // Run parameters, set before each request.
    int AccountId = 0;
    int Mode = 0; // 0 send and receive, 1 send only, 2 receive only
    bool AllMessages = false;
    bool HeadersOnly = false;
    bool Interactive = true;
    // Extra trusted roots for the workers' TLS (a private CA).
    QList<QSslCertificate> ExtraCaCertificates;
    // Ports on which an account with TLS speaks it from the first byte; on
    // any other port TLS starts with the protocol's command.
    QList<quint16> ImplicitTlsPortsIn{995};
    QList<quint16> ImplicitTlsPortsOut{465};

    // Call with MailTaskLock() held; false when no run may start.
    [[nodiscard]] bool PrepareRun();
    void QueueTasks();
    void StopAll();
    // Drops a queued task with its row, or stops a running one.
    void SkipTask(int taskId);
    void ForgetPasswords() { FPasswordCache.clear(); }

    bool Busy() const { return !FPendingSend.isEmpty() || !FPendingReceive.isEmpty() || !FRunning.isEmpty(); }
    int ThreadLimit() const { return FThreadLimit; }
    TMailTaskTables &Tables() { return FTables; }
    int ReceivedCount() const { return FReceivedCount; }
    int SpamCount() const { return FSpamCount; }
    bool FileLimitReached() const { return FFileLimitReached; }
    bool StructureDamaged() const { return FStructureDamaged; }
    // Task ids of the running workers, in start order (for tests).
    QList<int> RunningTaskIds() const;

private:
    struct TMailTask
    {
        int TaskId = 0;
        int AccountId = 0;
        TMailWorker *Worker = nullptr;
    };
    struct TAccount
    {
        int Id = 0;
        QString Name;
        QString FromAddress;
        bool Skip = false;
        QString Host[2];
        int Port[2] = {0, 0};
        int Timeout[2] = {0, 0};
        bool Ssl[2] = {false, false};
        // The user's choice (0 none, 1 STARTTLS, 2 TLS at once); -1: none stored.
        int Encryption[2] = {-1, -1};
        int Authentication[2] = {0, 0};
        bool Prompt[2] = {false, false};
        QString Username[2];
        QString Password[2];
    };
    struct TCachedLogin
    {
        QString Username;
        QString Password;
    };

    [[nodiscard]] bool OpenDatabase();
    void CloseDatabase();
    void FixAccountPorts();
    QList<TAccount> ReadAccounts();
    bool FindAccount(int accountId, TAccount &account);
    int OutboxCount(int accountId);
    void QueueTask(int accountId, const QString &accountName, QChar kind);
    bool StartNext(bool send);
    TMailWorker *CreateWorker(const TMailTask &task, bool send);
    bool AskLogin(int accountId, TIdExplicitTLSClient &client, bool outgoing,
                  const QString &refusal = QString());
    void WorkerThreadEnded(TMailWorker *worker);
    void WorkerFinished(int taskId);
    void TimerTimer();
    void FinishRun(bool notify);
    void StartWorker(TMailWorker *worker);

    QString FIdentityFolder;
    const TZvSettings &FSettings;
    TMailDMHost *FHost;
    TMailDMHost FNoHost;
    std::unique_ptr<TZvSession> FSession;
    std::unique_ptr<TZvDatabase> FDatabase;
    TMailTaskTables FTables;
    QHash<int, TCachedLogin> FPasswordCache;
    QList<TMailTask> FPendingSend;
    QList<TMailTask> FPendingReceive;
    QList<TMailTask> FRunning;
    QTimer FTimer;
    int FThreadLimit = 1;
    int FNextTaskId = 0;
    int FReceivedCount = 0;
    int FSpamCount = 0;
    bool FFileLimitReached = false;
    bool FStructureDamaged = false;
    bool FDestroying = false;
};
