/*
 * Performs one SNTP exchange on a worker thread and moves the system clock by the measured offset.
 * run() calls Exchange, which resolves the host, sends one request and waits for a matching reply;
 * the clock setter is called only after that succeeds. StartTimeSyncThread wraps this for callers
 * that just want a callback. Host, Port, Timeout and ClockSetter must be set before start(),
 * because the worker reads them without locking.
 */
#include "infocentre/time_sync.h"

#include "infocentre/logging.h"
#include "platform/core/clock.h"
#include "platform/net/sntp.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

using namespace zv::net;

TTimeSyncThread::TTimeSyncThread(QObject *parent) : QThread(parent), ClockSetter(MakeSystemClockSetter()) {}

void TTimeSyncThread::run()
{
    Result = false;
    QString error;
    if (!Exchange(error)) {
        Error = error;
        qCWarning(zvLogInfocentre) << "clock synchronisation with" << Host << "failed:" << error;
        return;
    }
    if (!ClockSetter || !ClockSetter->AdjustBy(OffsetMs, error)) {
        Error = error;
        qCWarning(zvLogInfocentre) << "clock not set:" << error;
        return;
    }
    Result = true;
}

bool TTimeSyncThread::Exchange(QString &error)
{
    if (Host.trimmed().isEmpty()) {
        error = QStringLiteral("no time server");
        return false;
    }
    // A numeric address needs no lookup; other text leaves the address null and goes to the
    // blocking name lookup, which the deadline below does not cover.
    QHostAddress address(Host.trimmed());
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(Host.trimmed());
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            error = QStringLiteral("host not found: ") + info.errorString();
            return false;
        }
        address = info.addresses().constFirst();
    }
    QUdpSocket socket;
    const QDeadlineTimer deadline(qBound(1, Timeout > 0 ? Timeout : 30, 300) * 1000LL);
    // This time is both written into the request and used as t1 below, so the two cannot differ.
    const qint64 t1 = zv::currentMSecsSinceEpoch();
    const QByteArray request = SntpRequest(t1);
    if (socket.writeDatagram(request, address, Port) != request.size()) {
        error = socket.errorString();
        return false;
    }
    // Datagrams from elsewhere or answering another request are ignored
    // until the deadline.
    while (!deadline.hasExpired()) {
        if (isInterruptionRequested()) {
            error = QStringLiteral("cancelled");
            return false;
        }
        // Waiting in slices of at most 500 ms lets an interruption request be noticed long before
        // the deadline.
        if (!socket.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 500))))
            continue;
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            // Taken right after reading the datagram, because time spent before this point would
            // count as network delay and shift the offset.
            const qint64 t4 = zv::currentMSecsSinceEpoch();
            // A dual-stack socket may report an IPv4 sender as ::ffff:a.b.c.d, so mapped addresses
            // are converted before comparing.
            if (!datagram.senderAddress().isEqual(address, QHostAddress::ConvertV4MappedToIPv4) ||
                datagram.senderPort() != Port)
                continue;
            const TSntpReply reply = ParseSntpReply(datagram.data(), request);
            if (!reply.Ok) {
                // For a reply to another request this text is provisional: a later good reply
                // makes it irrelevant, and the deadline replaces it with "no answer".
                error = reply.Error;
                // A kiss-o'-death or an unsynchronised server ends the attempt.
                if (!reply.OtherRequest)
                    return false;
                continue;
            }
            OffsetMs = SntpOffset(t1, reply.Receive, reply.Transmit, t4);
            DelayMs = SntpDelay(t1, reply.Receive, reply.Transmit, t4);
            return true;
        }
    }
    error = QStringLiteral("no answer");
    return false;
}

void StartTimeSyncThread(const QString &host, int timeout, std::function<void(bool ok)> done)
{
    auto *thread = new TTimeSyncThread;
    thread->Host = host;
    thread->Timeout = timeout;
    // The thread object is also the context object and belongs to the caller's thread, so the
    // lambda is queued there and needs a running event loop. Result is read before deleteLater,
    // which ends the object's life.
    QObject::connect(thread, &QThread::finished, thread, [thread, done = std::move(done)] {
        if (done)
            done(thread->Result);
        thread->deleteLater();
    });
    thread->start();
}
