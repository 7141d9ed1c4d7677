/*
 * Runs one HTTP request on a worker thread and keeps the reply as raw bytes and as text. The
 * caller's fields are read in run() and the results are written there, so they may be touched from
 * outside only before the start and after `finished`.
 */
#include "infocentre/http_thread.h"

#include "foundation/charset.h"

#include <QBuffer>
#include <QRegularExpression>

THTTPThread::THTTPThread(QObject *parent) : TNetWorkerThread(parent)
{
    // With `this` as context the slot runs in the thread that owns the object. deleteLater waits
    // for that thread's event loop, so the owner's `finished` handler can still read the results.
    connect(this, &QThread::finished, this, [this] {
        if (FreeOnTerminate)
            deleteLater();
    });
}

void THTTPThread::run()
{
    zv::net::THttpTransfer transfer;
    transfer.Url = QUrl(URL);
    transfer.PostData = PostData.toUtf8();
    transfer.ContentType = QByteArrayLiteral("application/x-www-form-urlencoded");
    transfer.Proxy = Proxy;
    transfer.ReadTimeoutMs = ReadTimeoutMs;
    transfer.Cancelled = [this] { return isInterruptionRequested(); };
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    const zv::net::THttpResult result = zv::net::RunHttpTransfer(transfer, buffer);
    if (!result.Ok) {
        Failed = true;
        return;
    }
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9_.:-]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRe.match(QString::fromLatin1(result.ContentType));
    const QString charset = m.hasMatch() ? m.captured(1) : QString();
    // A charset name the decoder does not know is treated like a missing one.
    ResultText = zv::isKnownCharset(charset) ? zv::decodeCharset(charset, body) : QString::fromUtf8(body);
    ResultBytes = body;
    Failed = false;
}
