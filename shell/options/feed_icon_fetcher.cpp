/*
 * Works through a queue of icon downloads one at a time: Start filters and queues jobs, Next moves
 * the head of the queue into FCurrent and gives it a fresh download manager, and either outcome
 * schedules Next again through the event loop. Downloaded reads the file name and key from
 * FCurrent, so only Next replaces it. Addresses that fail or bring no picture go into a set shared
 * by all fetchers, and Start skips them from then on.
 */
#include "shell/options/feed_icon_fetcher.h"

#include "platform/net/download_mgr.h"
#include "shell/logging.h"
#include "shell/options/feed_icons.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Addresses that failed in this run of the program are not asked again each
// time the page opens.
QSet<QString> &FailedAddresses()
{
    static QSet<QString> failed;
    return failed;
}

} // namespace

TFeedIconFetcher::TFeedIconFetcher(const QString &iconFolder, QObject *parent)
    : QObject(parent), FIconFolder(iconFolder)
{}

// Defined here because the header only forward-declares TZvDownloadMgr, and unique_ptr needs the
// complete type to delete it.
TFeedIconFetcher::~TFeedIconFetcher() = default;

bool TFeedIconFetcher::Busy() const { return (FMgr && FMgr->Busy()) || !FQueue.isEmpty(); }

void TFeedIconFetcher::Start(const QList<TJob> &jobs, const TZvProxySettings &proxy)
{
    FProxy = proxy;
    for (const TJob &job : jobs) {
        const QString address = job.Url.toString(QUrl::FullyEncoded);
        if (job.FileName.isEmpty() || QFileInfo::exists(FIconFolder + job.FileName) ||
            job.Url.scheme() != QLatin1String("https") || job.Url.host().isEmpty() ||
            FailedAddresses().contains(address))
            continue;
        const bool queued = std::any_of(FQueue.cbegin(), FQueue.cend(),
                                        [&job](const TJob &other) { return other.FileName == job.FileName; });
        if (!queued && job.FileName != FCurrent.FileName)
            FQueue << job;
    }
    Next();
}

void TFeedIconFetcher::Next()
{
    // Start may already have begun another download before the scheduled call arrives; that late
    // call then ends here.
    if (FMgr && FMgr->Busy())
        return;
    FMgr.reset();
    FCurrent = {};
    if (FQueue.isEmpty())
        return;
    FCurrent = FQueue.takeFirst();
    FMgr = std::make_unique<TZvDownloadMgr>();
    FMgr->URL = FCurrent.Url.toString(QUrl::FullyEncoded);
    FMgr->Proxy = FProxy;
    FMgr->OnProgress = [](TZvDownloadMgr &, qint64 pos, qint64 max, bool &cancel) {
        // The announced size stops a large file early; the received count covers a missing or
        // wrong announcement.
        cancel = pos > MaxBytes || max > MaxBytes;
    };
    // The manager is freed only after its callback has returned.
    FMgr->OnDownload = [this](TZvDownloadMgr &mgr) {
        Downloaded(mgr.Stream);
        QTimer::singleShot(0, this, &TFeedIconFetcher::Next);
    };
    FMgr->OnError = [this](TZvDownloadMgr &mgr) {
        qCInfo(zvLogShell) << "no feed icon from" << mgr.URL;
        FailedAddresses().insert(mgr.URL);
        QTimer::singleShot(0, this, &TFeedIconFetcher::Next);
    };
    FMgr->DownloadToMemory();
}

void TFeedIconFetcher::Downloaded(const QByteArray &body)
{
    const QString address = FCurrent.Url.toString(QUrl::FullyEncoded);
    if (body.size() > MaxBytes || TFeedIcons::ReadIconData(body).isNull()) {
        qCInfo(zvLogShell) << "the feed icon of" << address << "is no usable picture";
        FailedAddresses().insert(address);
        return;
    }
    QDir().mkpath(FIconFolder);
    // QSaveFile puts the file in place only on commit, so a partial write never passes Start's
    // test for an existing icon.
    QSaveFile file(FIconFolder + FCurrent.FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        qCWarning(zvLogShell) << "the feed icon cannot be saved as" << file.fileName() << file.errorString();
        return;
    }
    if (OnIconSaved)
        OnIconSaved(FCurrent.Key);
}
