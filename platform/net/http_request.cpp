/*
 * Runs one blocking HTTP request on top of Qt's asynchronous network classes. RunHttpTransfer sets
 * up a manager, a request and a reply, then spins a local event loop until the reply has finished,
 * while handlers write the body to the caller's device. Redirect checks, write errors, progress
 * and cancellation end a transfer through one shared helper that keeps the first error text and
 * aborts the reply. Status and content type are read after the loop, so a failed transfer can
 * carry them too.
 */
#include "platform/net/http_request.h"

#include "platform/net/logging.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace zv::net {

// The extern declaration in the header gives this constant external linkage, which a
// namespace-scope const lacks by itself.
const char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";

bool IsHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// `to` has to be absolute: a relative target has no scheme and is refused. From https, https
// passes and http does not; from http both pass.
bool RedirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!IsHttpUrl(to))
        return false;
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
             to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

void ApplyProxy(QNetworkAccessManager &manager, const TZvProxySettings &proxy)
{
    if (proxy.Server.trimmed().isEmpty()) {
        // A manager without a proxy of its own would use the application's; NoProxy makes a blank
        // server mean a direct connection.
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.Server.trimmed(), quint16(proxy.Port),
                                   proxy.Username, proxy.Password));
}

THttpResult RunHttpTransfer(const THttpTransfer &transfer, QIODevice &out)
{
    THttpResult result;
    if (!IsHttpUrl(transfer.Url)) {
        result.Error = QStringLiteral("not an http or https address");
        return result;
    }
    QNetworkAccessManager manager;
    ApplyProxy(manager, transfer.Proxy);
    QNetworkRequest request(transfer.Url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    request.setHeader(QNetworkRequest::ContentTypeHeader, transfer.ContentType);
    // The reply stops at a redirect until redirectAllowed is emitted, which the handler below does
    // after its check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(transfer.ReadTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    QEventLoop loop;
    bool failed = false;
    QString error;
    // The reply's own URL already names the target while it asks.
    QUrl current = transfer.Url;
    QTimer poll;
    // The flag is set before abort(), which can emit signals at once, so a handler run from inside
    // it cannot replace the first error.
    auto fail = [&failed, &error](QNetworkReply &reply, const QString &text) {
        if (failed)
            return;
        failed = true;
        error = text;
        reply.abort();
    };
    // Declared after everything its connected functions use, so it goes first.
    const std::unique_ptr<QNetworkReply> reply(
        transfer.PostData.isEmpty() ? manager.get(request) : manager.post(request, transfer.PostData));
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &to) {
        const QUrl target = current.resolved(to);
        if (RedirectAllowed(current, target)) {
            current = target;
            emit reply->redirectAllowed();
        } else
            fail(*reply, QStringLiteral("redirect to %1 refused").arg(target.toDisplayString()));
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray block = reply->readAll();
        if (out.write(block) != block.size())
            fail(*reply, QStringLiteral("cannot write the received data"));
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&](qint64 received, qint64 total) {
                         if (transfer.Progress && !failed && !transfer.Progress(received, total))
                             fail(*reply, QStringLiteral("cancelled"));
                     });
    // Progress runs when bytes arrive; this timer notices a cancellation while the server is
    // silent.
    if (transfer.Cancelled) {
        QObject::connect(&poll, &QTimer::timeout, reply.get(), [&] {
            if (transfer.Cancelled())
                fail(*reply, QStringLiteral("cancelled"));
        });
        poll.start(50);
    }
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit sent before exec() is lost, and the loop would then not end.
    if (!reply->isFinished())
        loop.exec();
    poll.stop();
    if (!failed && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        if (out.write(rest) != rest.size())
            fail(*reply, QStringLiteral("cannot write the received data"));
    }
    result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Qt reports statuses such as 404 as errors, so the result then has Ok false beside Status
    // 404.
    if (!failed && reply->error() != QNetworkReply::NoError)
        fail(*reply, reply->errorString());
    result.Ok = !failed;
    result.Error = error;
    if (!result.Ok)
        qCDebug(zvLogNet) << "HTTP request failed:" << transfer.Url.toDisplayString() << error;
    return result;
}

} // namespace zv::net
