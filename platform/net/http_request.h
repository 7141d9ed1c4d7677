#pragma once

#include "platform/net/proxy.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkRequest;

// The one way the information centre talks HTTP: the program's user agent,
// the proxy of the settings, HTTPS verified (chain and host name) at TLS 1.2
// or newer, redirects followed only between http and https and never from
// https down to http, and a limit on the time between two reads.
namespace zv::net {

inline constexpr int kReadTimeoutMs = 60000;
extern const char kUserAgent[];

// Whether a URL may be fetched at all (http and https only).
bool IsHttpUrl(const QUrl &url);
// Whether a redirect from `from` to `to` is followed.
bool RedirectAllowed(const QUrl &from, const QUrl &to);

void ApplyProxy(QNetworkAccessManager &manager, const TZvProxySettings &proxy);

struct THttpTransfer
{
    QUrl Url;
    // Empty: GET; otherwise the body of a POST.
    QByteArray PostData;
    QByteArray ContentType = QByteArrayLiteral("application/octet-stream");
    TZvProxySettings Proxy;
    int ReadTimeoutMs = kReadTimeoutMs;
    // Called after every block received with the bytes so far and the total
    // (-1 when unknown); returning false cancels the transfer.
    std::function<bool(qint64 received, qint64 total)> Progress;
    // Polled between reads; true ends the transfer as cancelled.
    std::function<bool()> Cancelled;
};

struct THttpResult
{
    bool Ok = false;
    int Status = 0;
    QByteArray ContentType;
    QString Error;
};

// Runs one request in the calling thread (a local event loop) and writes the
// body into `out` as it arrives. Fails on network errors, HTTP error
// statuses, time-outs, refused redirects and cancellation.
THttpResult RunHttpTransfer(const THttpTransfer &transfer, QIODevice &out);

} // namespace zv::net
