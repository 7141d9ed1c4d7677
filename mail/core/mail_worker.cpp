/*
 * Runs one send or receive pass for a mail account on its own thread. StartPass clears the stop
 * state and starts the thread; RunPass then opens a database session, logs in, does the subclass's
 * work and cleans up after success and failure alike. Progress reaches the tables shared with the
 * dispatcher window through UpdateStatus and Detail, both under MailTaskLock. FFailed gathers the
 * outcome of the pass and decides the final icon and text.
 */
#include "mail/core/mail_worker.h"

#include "datastore/database_classes.h"
#include "datastore/identity_descriptor.h"
#include "foundation/text_utils.h"
#include "mail/core/logging.h"
#include "mail/core/tls_client.h"
#include "mail/core/trusted_certificates.h"
#include "platform/core/clock.h"
#include "platform/net/mail_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>

#include <cmath>

QTime SpanToTime(qint64 msecs)
{
    if (msecs < 0)
        msecs = 0;
    // QTime ends one millisecond before 24 hours and would be invalid beyond that, so longer spans
    // stop there: 25 hours, 90000000 ms, becomes 86399999 ms, or 23:59:59.999.
    msecs = std::min<qint64>(msecs, 24LL * 3600 * 1000 - 1);
    return QTime::fromMSecsSinceStartOfDay(int(msecs));
}

TMailWorker::TMailWorker(const TMailWorkerSetup &setup, const TZvSettings &settings) : FSetup(setup)
{
    FSettings.Assign(settings);
}

// Subclasses stop and wait in their own destructors, while their client lives.
TMailWorker::~TMailWorker() = default;

void TMailWorker::Stop()
{
    // The flag goes up before the cancel, so a thread that wakes from a broken network call
    // already finds it set.
    FStop = true;
    requestInterruption();
    // The connection's cancel is the one call that is safe from any thread.
    Client().Cancel();
}

void TMailWorker::StartPass()
{
    FStop = false;
    // The cancel left by an earlier Stop is lifted before the thread starts. The earlier pass must
    // have ended by then, because QThread::start does nothing on a running thread.
    Client().Connection().ResetCancel();
    start(QThread::LowestPriority);
}

void TMailWorker::RunPass(const TPassIcons &icons)
{
    const char *const kind = IsReceive() ? "receive" : "send";
    FPassEnded.store(false, std::memory_order_relaxed);
    FFailed = false;
    FRetryLogin = false;
    FLoginRefusal.clear();
    try {
        OpenSession();
        UpdateStatus([&icons](TTaskStatusRow &r) { r.IconIndex = icons.Working; });
        ConnectAndLogin();
        DoWork();
    } catch (const EZvEngineError &e) {
        ReportDatabaseError(e);
        FFailed = true;
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << kind << "worker of account" << AccountId() << "failed:" << e.what();
        FFailed = true;
    }
    // Reached after success and failure alike, and placed before CloseSession, so that whatever
    // the work still holds is given up while the session exists.
    ReleaseWork();
    try {
        CloseSession();
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "closing the" << kind << "worker's session:" << e.what();
    }
    if (Client().Connected())
        Disconnect();
    // A stop counts as a failure even if the work returned normally. It is folded in after
    // Disconnect, whose closing line therefore depends only on errors met earlier.
    if (Stopping())
        FFailed = true;
    UpdateStatus([this, &icons](TTaskStatusRow &r) {
        r.IconIndex = FFailed ? icons.Failed : icons.Done;
        r.Action = FFailed ? TextStopped() : TextDone();
    });
    // The release store publishes everything the pass wrote before it: a thread that reads true
    // with acquire order sees the final results. The relaxed store at the start of the pass has
    // nothing to publish.
    FPassEnded.store(true, std::memory_order_release);
}

void TMailWorker::Disconnect()
{
    SetAction(TextDisconnecting());
    try {
        // An error while parting is only logged and leaves FFailed alone, since the work itself is
        // already over.
        Client().Disconnect(!Stopping());
    } catch (const std::exception &e) {
        qCDebug(zvLogMail) << (IsReceive() ? "POP3" : "SMTP") << "disconnect:" << e.what();
    }
    if (!FFailed || SaysClosedAfterFailure())
        Detail(TextClosed().arg(HostName()));
}

void TMailWorker::ConnectFailed(const QString &why)
{
    Detail(ConnectFailedLine());
    Detail(why);
    FFailed = true;
}

void TMailWorker::UpdateStatus(const std::function<void(TTaskStatusRow &)> &change)
{
    // One lock spans both the search and the change, because Find returns a pointer into the
    // shared list. Without tables or a row for this task the change is skipped. Keep the callback
    // short, as the window waits for the same lock.
    QMutexLocker lock(&MailTaskLock());
    if (TTaskStatusRow *row = FSetup.Tables ? FSetup.Tables->Find(FSetup.TaskId) : nullptr)
        change(*row);
}

void TMailWorker::Detail(const QString &line)
{
    QMutexLocker lock(&MailTaskLock());
    if (FSetup.Tables)
        FSetup.Tables->TaskDetails.append({FSetup.TaskId, std::nullopt, line});
}

void TMailWorker::SetAction(const QString &action)
{
    UpdateStatus([&](TTaskStatusRow &r) { r.Action = action; });
}

void TMailWorker::SetUpSession(TZvSession &session) const
{
    ApplySessionSettings(session, !FSettings.NoForcedFlush, false);
    const QString folder = FSetup.IdentityFolder;
    // The folder is captured by value, so the handler does not reach back into the worker.
    session.OnPassword = [folder](TZvSession &sender, bool &Continue) {
        // The database password comes from the identity's descriptor.
        TZvDBDescr3 descr;
        descr.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
        descr.OpenMode = omReadOnly;
        try {
            descr.Open();
            const QString password = descr.DBPassword();
            // An empty password counts as none, and so does a descriptor that cannot be read:
            // Continue becomes false and no exception leaves the handler.
            Continue = !password.isEmpty();
            if (Continue)
                sender.AddPassword(password);
        } catch (const std::exception &e) {
            qCWarning(zvLogMail) << "reading the identity descriptor for a mail worker:" << e.what();
            Continue = false;
        }
    };
    // The handler is called once by hand, so the password is already in the session before
    // OpenSession opens it. The answer in go is not used; a failed read shows up only in the log.
    bool go = false;
    session.OnPassword(session, go);
}

void TMailWorker::OpenSession()
{
    FSession = std::make_unique<TZvSession>();
    SetUpSession(*FSession);
    FSession->Open();
    FDatabase = std::make_unique<TZvDatabase>(FSession.get(), QStringLiteral("MailboxDB"));
    FDatabase->SetDirectory(FSetup.IdentityFolder);
}

void TMailWorker::CloseSession()
{
    // The database was created with a raw pointer to the session, so it has to go first.
    FDatabase.reset();
    FSession.reset();
}

TMailDbErrorKind ClassifyDatabaseError(int engineCode)
{
    switch (engineCode) {
    case ZV_ERR_CORRUPT:
    case ZV_ERR_HEADERCORRUPT:
    case ZV_ERR_FILECORRUPT:
    case ZV_ERR_INDEXCORRUPT:
    // A read error is treated like a corrupt file and leads to the advice to repair the identity.
    case ZV_ERR_READERROR:
        return TMailDbErrorKind::Damaged;
    case ZV_ERR_DISKFULL:
        return TMailDbErrorKind::DiskFull;
    case ZV_ERR_LOCKED:
        return TMailDbErrorKind::Locked;
    default:
        return TMailDbErrorKind::Other;
    }
}

QString DatabaseErrorLine(int engineCode, const QString &engineText)
{
    switch (ClassifyDatabaseError(engineCode)) {
    case TMailDbErrorKind::Damaged:
        return QStringLiteral("Błąd w strukturze bazy danych. Tożsamość wymaga naprawy.");
    case TMailDbErrorKind::DiskFull:
        return QStringLiteral("Błąd zapisu do bazy danych. Brak wolnego miejsca na dysku.");
    case TMailDbErrorKind::Locked:
        return QStringLiteral("Baza danych jest zajęta przez inną operację. Spróbuj ponownie za chwilę.");
    // Only this kind leaves the switch, to be reported with the engine's own text.
    case TMailDbErrorKind::Other:
        break;
    }
    return QStringLiteral("Błąd bazy danych: %1").arg(engineText);
}

void TMailWorker::ReportDatabaseError(const EZvEngineError &error)
{
    qCWarning(zvLogMail) << "mail worker database error" << error.ErrorCode() << error.Message();
    const TMailDbErrorKind kind = ClassifyDatabaseError(error.ErrorCode());
    // These two flags are only ever raised here, and RunPass does not reset them, so they outlast
    // the pass that met the error.
    FDatabaseDamaged = FDatabaseDamaged || kind == TMailDbErrorKind::Damaged;
    FDiskFull = FDiskFull || kind == TMailDbErrorKind::DiskFull;
    Detail(DatabaseErrorLine(error.ErrorCode(), error.Message()));
}

void TMailWorker::RunOnMainThread(const std::function<void()> &call)
{
    // The queued lambda refers to locals of this function, which stay alive because acquire waits
    // until it has run. Never call this on the main thread, which would wait for itself, nor while
    // holding MailTaskLock, which the main thread may need first. The call must not throw, or the
    // semaphore is never released.
    QSemaphore done;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&call, &done] {
            call();
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
}

void TMailWorker::ApplyTrustedCertificates()
{
    TIdExplicitTLSClient &client = Client();
    // The digests are looked up for this account and host, so client.Host must be set beforehand.
    client.TlsOptions().TrustedCertificateDigests =
        zv::mail::TrustedCertificateDigests(FSetup.IdentityFolder, AccountId(), client.Host);
}

QString TMailWorker::HostName() const { return const_cast<TMailWorker *>(this)->Client().Host; }

QString TMailWorker::ConnectFailedLine() const
{
    const bool tls = const_cast<TMailWorker *>(this)->Client().UseTLS() != utNoTLSSupport;
    return (tls ? TextNoSslConnection() : TextNoConnection()).arg(HostName());
}

QString TMailWorker::FailureLine(const std::exception &e) const
{
    // The exception's runtime type picks the text. A rejected certificate can arrive as a network
    // error or as a failed handshake, and both are tested before the general TLS case, which
    // quotes the server's reply. Everything else is reported as a timeout.
    const auto *net = dynamic_cast<const EZvNetError *>(&e);
    const auto *handshake = dynamic_cast<const EIdTLSClientTLSHandShakeFailed *>(&e);
    if ((net && net->Kind() == TZvNetErrorKind::Certificate) ||
        (handshake && handshake->CertificateRejected()))
        return TextCertificate().arg(HostName());
    if (const auto *tls = dynamic_cast<const EIdTLSClientException *>(&e))
        return TextServerReply().arg(tls->text().trimmed());
    return TextTimeout();
}

void TMailWorker::WorkProgress(qint64 count)
{
    // Counts that do not advance, or that would pass the announced total, are dropped, so the
    // display never runs backwards within an item or above 100%.
    if (count <= FWorkPosition || FBytesDone + count > FBytesTotal)
        return;
    FWorkPosition = count;
    const qint64 current = FBytesDone + count;
    const qint64 elapsed = RunMsecs();
    UpdateStatus([&](TTaskStatusRow &r) {
        // With 500 bytes done before, a count of 500 and a total of 2000, current is 1000 and
        // progress 50%. After 4000 ms the estimate is 4000 / 1000 * 1000 = 4000 ms still to go,
        // and the rate is 1000 / 4 = 250 bytes per second.
        r.Progress = FBytesTotal > 0 ? int(std::lround(double(current) / double(FBytesTotal) * 100)) : 0;
        r.Transfer = FormatByteSize(current) + u'/' + FormatByteSize(FBytesTotal);
        if (current > 0) {
            r.ElapsedTime = SpanToTime(elapsed);
            r.EstimatedTime =
                SpanToTime(qint64(double(elapsed) / double(current) * double(FBytesTotal - current)));
            if (elapsed > 0)
                r.CPS = int(std::lround(double(current) / (double(elapsed) / 1000.0)));
        }
    });
}
