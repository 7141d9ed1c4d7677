/*
 * Downloads one URL at a time per manager on a worker thread. StartThread copies the settings into
 * a new worker, run() does the transfer there, and the finished signal brings ThreadDone back to
 * the manager's thread, which takes the result, starts another attempt or reports the error. The
 * worker's results may be read only after it has finished.
 */
#include "platform/net/download_mgr.h"

#include "platform/core/clock.h"
#include "platform/net/logging.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

namespace {
std::atomic<int> gLiveWorkers{0};
}

TDownloadThread::TDownloadThread(QObject *parent) : TNetWorkerThread(parent) { ++gLiveWorkers; }

TDownloadThread::~TDownloadThread() { --gLiveWorkers; }

int TDownloadThread::Live() { return gLiveWorkers.load(); }

void TDownloadThread::run()
{
    Failed = false;
    zv::net::THttpTransfer transfer;
    transfer.Url = QUrl(URL);
    transfer.Proxy = Proxy;
    transfer.ReadTimeoutMs = ReadTimeoutMs;
    transfer.Cancelled = [this] { return isInterruptionRequested(); };
    if (ReportProgress)
        transfer.Progress = [this](qint64 received, qint64 total) {
            // `cancel` lives on the worker's stack. The pointer stays good because the blocking
            // connection holds emit until the owner's handler has returned.
            bool cancel = false;
            emit progress(received, total, &cancel);
            return !cancel;
        };
    if (DownloadType == dtMemory) {
        QBuffer buffer(&Memory);
        buffer.open(QIODevice::WriteOnly);
        Failed = !zv::net::RunHttpTransfer(transfer, buffer).Ok;
        return;
    }
    // A half-received file never takes the place of a good one.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(zvLogNet) << "cannot write the download" << FileName << file.errorString();
        Failed = true;
        return;
    }
    Failed = !zv::net::RunHttpTransfer(transfer, file).Ok;
    if (Failed)
        file.cancelWriting();
    // After cancelWriting, commit discards the temporary file and returns false. Testing Failed
    // keeps that from being logged as a second error.
    if (!file.commit() && !Failed) {
        qCWarning(zvLogNet) << "cannot save the download" << FileName << file.errorString();
        Failed = true;
    }
}

TZvDownloadMgr::TZvDownloadMgr(QObject *parent) : QObject(parent) {}

TZvDownloadMgr::~TZvDownloadMgr()
{
    OnDownload = nullptr;
    OnError = nullptr;
    // The worker has no parent, so it outlives the manager. Disconnecting drops only the links to
    // the manager; the worker's own deleteLater link remains and still frees it.
    if (FWorker) {
        // The worker ends on its own and frees itself; nobody hears of it.
        FWorker->disconnect(this);
        FWorker->requestInterruption();
    }
}

bool TZvDownloadMgr::ExistingFileValid() const
{
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !info.exists() || info.size() == 0)
        return false;
    if (FileSize > 0 && info.size() != FileSize)
        return false;
    if (FileDate.isValid()) {
        // Not every file system records a creation time, so the modification time stands in for
        // it.
        const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        if (created < FileDate || created > zv::now())
            return false;
    }
    return true;
}

void TZvDownloadMgr::DownloadFile()
{
    // With a valid file OnDownload runs before this call returns, and no thread is started.
    if (ExistingFileValid()) {
        if (OnDownload)
            OnDownload(*this);
        return;
    }
    if (QFile::exists(FileName) && !QFile::remove(FileName))
        qCDebug(zvLogNet) << "cannot delete the old download" << FileName;
    if (Busy())
        return;
    DownloadType = dtFile;
    FAttempt = 1;
    StartThread();
}

void TZvDownloadMgr::DownloadToMemory()
{
    if (Busy())
        return;
    DownloadType = dtMemory;
    Stream.clear();
    FAttempt = 1;
    StartThread();
}

void TZvDownloadMgr::StartThread()
{
    auto *worker = new TDownloadThread;
    // The worker gets copies, so changing the manager's settings during a transfer affects only
    // the next attempt.
    worker->DownloadType = DownloadType;
    worker->FileName = FileName;
    worker->URL = URL;
    worker->Proxy = Proxy;
    worker->ReadTimeoutMs = ReadTimeoutMs;
    worker->ReportProgress = bool(OnProgress);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Both finished slots are queued to the owning thread, and deleteLater only schedules the
    // deletion, so ThreadDone can still read the worker.
    connect(worker, &QThread::finished, this, [this, worker] { ThreadDone(worker); });
    connect(
        worker, &TDownloadThread::progress, this,
        [this](qint64 pos, qint64 max, bool *cancel) {
            if (OnProgress)
                OnProgress(*this, pos, max, *cancel);
        },
        Qt::BlockingQueuedConnection);
    FWorker = worker;
    worker->start(QThread::LowPriority);
}

void TZvDownloadMgr::ThreadDone(TDownloadThread *worker)
{
    if (worker != FWorker)
        return;
    // Cleared before the callbacks, so Busy() is already false and a handler may start the next
    // download.
    FWorker = nullptr;
    if (worker->Failed) {
        if (DownloadType == dtMemory)
            Stream.clear();
        // FAttempt starts at 1 and counts the attempt that just failed: with RetryCount 3,
        // failures 1 and 2 start another worker and the third calls OnError. A RetryCount of 1 or
        // less means a single attempt.
        if (FAttempt < RetryCount) {
            ++FAttempt;
            StartThread();
        } else if (OnError) {
            OnError(*this);
        }
        return;
    }
    if (DownloadType == dtMemory)
        Stream = worker->Memory;
    if (OnDownload)
        OnDownload(*this);
}
