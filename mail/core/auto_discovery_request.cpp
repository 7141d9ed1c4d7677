/*
 * Fetches one address on the worker's own thread, with a local event loop for each hop, and leaves
 * either Body and FinalUrl or Failed and Error. Two addresses are carried along: the logical one,
 * on which redirects are judged, and the actual one that Map makes of it and that is fetched.
 */
#include "mail/core/auto_discovery_request.h"

#include "mail/core/logging.h"
#include "platform/net/http_request.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace {

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

void TAutoDiscoverRequest::run()
{
    // Created inside run() so that it belongs to this thread, as do the replies it makes.
    QNetworkAccessManager manager;
    zv::net::ApplyProxy(manager, Proxy);
    QUrl logical = Url;
    QUrl actual = Map ? Map(logical) : logical;
    QByteArray post = isHttps(actual) ? PostData : QByteArray();
    // Hop 0 is the first request, so up to five redirects are followed; a sixth leaves the loop
    // and fails below.
    for (int hop = 0; hop <= 5 && !Stopped(); ++hop) {
        QNetworkRequest request(actual);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(zv::net::kUserAgent));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(ReadTimeoutMs);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
        QByteArray body;
        bool tooLarge = false;
        QEventLoop loop;
        QTimer poll;
        // Declared after everything its connected functions use, so it goes first.
        std::unique_ptr<QNetworkReply> reply;
        if (post.isEmpty())
            reply.reset(manager.get(request));
        else {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/x-www-form-urlencoded"));
            reply.reset(manager.post(request, post));
        }
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            body += reply->readAll();
            // Checked as data arrives, so an oversized reply is cut off early instead of being
            // held in memory whole.
            if (body.size() > MaxBytes) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&poll, &QTimer::timeout, reply.get(), [&] {
            if (Stopped())
                reply->abort();
        });
        // Setting Abandoned wakes nobody, so the flag is polled; a stop takes effect within about
        // 100 ms.
        poll.start(100);
        // If the reply were already finished, its quit would have come before exec() and the loop
        // would wait for nothing.
        if (!reply->isFinished())
            loop.exec();
        if (!tooLarge)
            body += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        reply.reset();
        if (tooLarge || body.size() > MaxBytes) {
            Failed = true;
            Error = QStringLiteral("reply larger than %1 bytes").arg(MaxBytes);
            return;
        }
        if (status >= 300 && status < 400 && location.isValid()) {
            const QUrl nextLogical = logical.resolved(location);
            if (!zv::net::IsHttpUrl(nextLogical) || (isHttps(logical) && !isHttps(nextLogical))) {
                Failed = true;
                Error = QStringLiteral("redirect to %1 refused").arg(nextLogical.toDisplayString());
                return;
            }
            const bool keepPost = (status == 307 || status == 308) && isHttps(nextLogical);
            // Once dropped, the body stays dropped for the remaining hops, even if a later one
            // answers 307.
            if (!keepPost)
                post.clear();
            logical = nextLogical;
            actual = Map ? Map(logical) : logical;
            continue;
        }
        if (error != QNetworkReply::NoError || status < 200 || status >= 300) {
            Failed = true;
            Error = errorText;
            return;
        }
        Body = body;
        FinalUrl = logical;
        return;
    }
    Failed = true;
    Error = QStringLiteral("too many redirects");
}
