#pragma once

#include "platform/net/http_request.h"
#include "platform/net/proxy.h"
#include "platform/net/worker_thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>

enum TDownloadType { dtFile, dtMemory };

class TZvDownloadMgr;
// Progress of a running transfer; setting Break cancels it.
using TZvProgressEvent = std::function<void(TZvDownloadMgr &Sender, qint64 Pos, qint64 Max, bool &Break)>;

// The worker of one download attempt: fetches the URL into a file (written
// under a temporary name and renamed only when complete) or into memory.
class TDownloadThread : public TNetWorkerThread
{
    Q_OBJECT

public:
    explicit TDownloadThread(QObject *parent = nullptr);
    ~TDownloadThread() override;
    // Workers not yet freed (the program waits for them before it ends).
    static int Live();

    TDownloadType DownloadType = dtFile;
    QString FileName;
    QString URL;
    TZvProxySettings Proxy;
    int ReadTimeoutMs = zv::net::kReadTimeoutMs;
    bool ReportProgress = false;
    // Results, read after the thread ended.
    bool Failed = false;
    QByteArray Memory;

signals:
    // Emitted with a blocking queued connection: the worker waits for the
    // owner's answer, as the owner may cancel.
    void progress(qint64 pos, qint64 max, bool *cancel);

protected:
    void run() override;
};

// Downloads one URL in the background into a file or into memory, reuses a
// file that is already present and valid, reports progress with the chance
// to cancel, retries up to RetryCount attempts and tells the result through
// OnDownload or OnError, always on the thread that owns the manager.
class TZvDownloadMgr : public QObject
{
    Q_OBJECT

public:
    explicit TZvDownloadMgr(QObject *parent = nullptr);
    ~TZvDownloadMgr() override;

    TDownloadType DownloadType = dtFile;
    // When valid, an existing file counts only when created between it and now.
    QDateTime FileDate;
    QString FileName;
    // When above 0, an existing file counts only with exactly this size.
    qint64 FileSize = 0;
    int RetryCount = 1;
    QString URL;
    TZvProxySettings Proxy;
    int ReadTimeoutMs = zv::net::kReadTimeoutMs;
    // The content after a dtMemory download.
    QByteArray Stream;

    std::function<void(TZvDownloadMgr &Sender)> OnDownload;
    std::function<void(TZvDownloadMgr &Sender)> OnError;
    TZvProgressEvent OnProgress;

    void DownloadFile();
    void DownloadToMemory();
    bool Busy() const { return !FWorker.isNull(); }
    int Attempt() const { return FAttempt; }
    // Whether the existing FileName may be used as it is.
    bool ExistingFileValid() const;

private:
    void StartThread();
    void ThreadDone(TDownloadThread *worker);

    int FAttempt = 0;
    QPointer<TDownloadThread> FWorker;
};

// The download of one picture of the internal HTML viewer: the viewer that
// asked and the address as the page wrote it (URL holds what is fetched).
class TZvImageMgr : public TZvDownloadMgr
{
    Q_OBJECT

public:
    using TZvDownloadMgr::TZvDownloadMgr;
    QObject *Viewer = nullptr;
    QString Source;
};
