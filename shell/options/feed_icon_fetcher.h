#pragma once

#include "platform/net/proxy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class TZvDownloadMgr;

// Brings the site icons that "favicon.ini" names and the feed-icon folder
// lacks, one after another in the background: https addresses only (the
// HTTP layer checks the certificate and the host name and never follows a
// redirect down to http), at most MaxBytes each, and only what reads as a
// site-icon picture is saved, under the key's file name. Dropping the
// fetcher cancels what is running.
class TFeedIconFetcher : public QObject
{
public:
    static constexpr qint64 MaxBytes = 64 * 1024;

    struct TJob
    {
        QString Key;
        QString FileName; // the key's file name in the folder
        QUrl Url;
    };

    explicit TFeedIconFetcher(const QString &iconFolder, QObject *parent = nullptr);
    ~TFeedIconFetcher() override;

    // Queues the jobs whose file is missing and whose address is https.
    void Start(const QList<TJob> &jobs, const TZvProxySettings &proxy);
    bool Busy() const;

    // On the owner's thread, after a picture was saved.
    std::function<void(const QString &key)> OnIconSaved;

private:
    void Next();
    void Downloaded(const QByteArray &body);

    QString FIconFolder;
    TZvProxySettings FProxy;
    QList<TJob> FQueue;
    TJob FCurrent;
    std::unique_ptr<TZvDownloadMgr> FMgr;
};
