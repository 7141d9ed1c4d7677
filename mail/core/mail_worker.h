#pragma once

#include "foundation/settings.h"
#include "mail/core/mail_task_tables.h"

#include <QElapsedTimer>
#include <QList>
#include <QSemaphore>
#include <QSslCertificate>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class EZvEngineError;
class TIdExplicitTLSClient;
class TZvDatabase;
class TZvSession;
class TMailDM;

// What a worker needs from the run that started it; set before the thread
// starts and not changed while it runs.
struct TMailWorkerSetup
{
    int AccountId = 0;
    int TaskId = 0;
    TMailTaskTables *Tables = nullptr;
    QString IdentityFolder; // with the descriptor and the table files
    QList<QSslCertificate> ExtraCaCertificates;
};

// Base of the send and receive workers: one thread per task with its own
// database session, its own settings copy and its own connection. The main
// thread talks to a running worker only through Stop() (thread-safe) and the
// progress tables; the worker reaches the main thread through queued calls.
class TMailWorker : public QThread
{
    Q_OBJECT
public:
    TMailWorker(const TMailWorkerSetup &setup, const TZvSettings &settings);
    ~TMailWorker() override;

    int AccountId() const { return FSetup.AccountId; }
    int TaskId() const { return FSetup.TaskId; }
    bool Failed() const { return FFailed; }
    bool RetryLogin() const { return FRetryLogin; }
    // Why the server refused the login, as the details say it; empty when it
    // did not.
    const QString &LoginRefusal() const { return FLoginRefusal; }
    virtual bool IsReceive() const = 0;
    virtual TIdExplicitTLSClient &Client() = 0;

    // Ends the work soon: the loops test the flag after every step and the
    // connection's cancel breaks a blocked read or write.
    void Stop();
    bool Stopping() const { return FStop.load(); }
    // Starts (or restarts, after a login prompt) the thread.
    void StartPass();
    // Called by the main thread once the thread has finished, before it reads
    // what the pass left (the outcome, the counters) or starts it again: the
    // pass publishes its results through this flag, which the thread
    // sanitizer sees, unlike Qt's own wait for the thread's end.
    bool PassEnded() const { return FPassEnded.load(std::memory_order_acquire); }

protected:
    // The task's status icons of one kind of worker.
    struct TPassIcons
    {
        int Working, Done, Failed;
    };
    // One pass of the thread: opens the session, connects and logs in, does
    // the work, and then ends the run whatever happened: the work's datasets
    // released, the session closed, the connection closed and the outcome in
    // the task's status.
    void RunPass(const TPassIcons &icons);
    virtual void ConnectAndLogin() = 0;
    // Runs after ConnectAndLogin; it checks what that left itself.
    virtual void DoWork() = 0;
    // Drops what the work holds of the session before the session closes.
    virtual void ReleaseWork() {}
    // Whether the closed connection is reported after a failed pass too.
    virtual bool SaysClosedAfterFailure() const = 0;
    void Disconnect();
    // A connection that did not come up: the connect line, then why.
    void ConnectFailed(const QString &why);

    // Status writes: the worker's TaskStatus row under the run's lock.
    void UpdateStatus(const std::function<void(TTaskStatusRow &)> &change);
    void Detail(const QString &line);
    void SetAction(const QString &action);

    // Settings and the identity's password for a session of this worker's
    // (its own, or one of a helper thread's).
    void SetUpSession(TZvSession &session) const;
    void OpenSession();
    void CloseSession();
    TZvDatabase &Db() { return *FDatabase; }

    // Three classes: damaged structure, disk full, anything else with the
    // engine's own text.
    void ReportDatabaseError(const EZvEngineError &error);

    // Runs `call` on the main thread and waits for it; the waiting thread
    // keeps answering Stop().
    void RunOnMainThread(const std::function<void()> &call);

    QString HostName() const;
    QString ConnectFailedLine() const;
    // The line that says why a connection or login failed with `e`: a
    // certificate that did not verify, what the server said to TLS, or else a
    // server that did not answer.
    QString FailureLine(const std::exception &e) const;
    // The certificates the user trusted for this account and the host about
    // to be reached; read again before every connection.
    void ApplyTrustedCertificates();

    TMailWorkerSetup FSetup;
    TZvSettings FSettings;
    std::unique_ptr<TZvSession> FSession;
    std::unique_ptr<TZvDatabase> FDatabase;
    bool FFailed = true;
    bool FRetryLogin = false;
    QString FLoginRefusal;
    bool FDiskFull = false;
    bool FDatabaseDamaged = false;
    qint64 FBytesDone = 0;
    qint64 FBytesTotal = 0;
    qint64 FWorkPosition = 0;
    // Since the transfer began; monotonic, so that a change of the clock
    // does not distort the rate shown (and reading it costs no time zone).
    QElapsedTimer FRunTime;
    qint64 RunMsecs() const { return FRunTime.isValid() ? FRunTime.elapsed() : 0; }

    void WorkProgress(qint64 count);

    // Texts of the workers.
    static QString TextConnecting() { return QStringLiteral("Łączenie..."); }
    static QString TextDisconnecting() { return QStringLiteral("Rozłączanie..."); }
    static QString TextDone() { return QStringLiteral("Wykonane"); }
    static QString TextStopped() { return QStringLiteral("Przerwane"); }
    static QString TextConnected() { return QStringLiteral("Nawiązano połączenie z hostem %1."); }
    static QString TextNoConnection() { return QStringLiteral("Nie można nawiązać połączenia z hostem %1"); }
    static QString TextNoSslConnection()
    {
        return QStringLiteral("Nie można nawiązać połączenia SSL z hostem %1");
    }
    static QString TextServerReply() { return QStringLiteral("Odpowiedź serwera: %1"); }
    static QString TextTimeout() { return QStringLiteral("Limit czasu na odpowiedź został przekroczony."); }
    static QString TextCertificate()
    {
        return QStringLiteral("Certyfikat serwera %1 nie został pozytywnie zweryfikowany.");
    }
    static QString TextBadLogin() { return QStringLiteral("Niepoprawny identyfikator lub hasło."); }
    static QString TextClosed() { return QStringLiteral("Połączenie z hostem %1 zostało zakończone."); }
    static QString TextBroken() { return QStringLiteral("Połączenie z hostem %1 zostało przerwane."); }

    std::atomic<bool> FStop{false};
    std::atomic<bool> FPassEnded{false};

    friend class TMailDM;
};

// The kinds of database failure a worker reports: a damaged structure
// (repair), a full disk, another operation's lock, and anything else with
// the engine's text.
enum class TMailDbErrorKind { Damaged, DiskFull, Locked, Other };
TMailDbErrorKind ClassifyDatabaseError(int engineCode);
// The details line for a database failure.
QString DatabaseErrorLine(int engineCode, const QString &engineText);

// Formats a time span as the progress table's time column does.
QTime SpanToTime(qint64 msecs);
