#pragma once

#include "foundation/settings.h"
#include "platform/net/worker_thread.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <functional>

// One discovery request in a thread of its own. The fields are set before
// start() and read after `finished`. Redirects are followed by hand (at most
// five): https never goes down to http, and a POST body goes along only on a
// 307/308 to an https address; every other redirect asks with a GET.
class TAutoDiscoverRequest : public TNetWorkerThread
{
    Q_OBJECT

public:
    explicit TAutoDiscoverRequest(QObject *parent = nullptr) : TNetWorkerThread(parent) {}

    QUrl Url;
    // Where an address is really fetched (tests); redirects are judged on
    // the addresses themselves. Called on the request's thread.
    std::function<QUrl(const QUrl &)> Map;
    QByteArray PostData;
    TZvProxySettings Proxy;
    int ReadTimeoutMs = 60000;
    qint64 MaxBytes = 256 * 1024;

    bool Failed = false;
    QString Error;
    QByteArray Body;
    QUrl FinalUrl; // the address that answered
    std::atomic<bool> Abandoned{false};

protected:
    void run() override;

private:
    bool Stopped() const { return Abandoned.load() || isInterruptionRequested(); }
};
