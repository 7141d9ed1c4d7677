#pragma once

#include <QByteArray>
#include <QString>

// SNTP (RFC 4330) messages and arithmetic. Times are milliseconds since the
// Unix epoch; on the wire they are 64-bit NTP timestamps (seconds since 1900
// and a binary fraction).
namespace zv::net {

inline constexpr int kSntpPacketSize = 48;

QByteArray NtpTimestamp(qint64 msecsSinceEpoch);
// 0 for the all-zero timestamp, which means "not set".
qint64 NtpTimestampToMSecs(const QByteArray &eightBytes);

// A client request (version 4, mode 3) whose transmit timestamp is T1; the
// server echoes it as the originate timestamp of its reply.
QByteArray SntpRequest(qint64 t1);

struct TSntpReply
{
    bool Ok = false;
    QString Error;
    // The reply answers another request (a late or forged one): not an
    // error of the server, so the caller keeps waiting.
    bool OtherRequest = false;
    qint64 Receive = 0;  // T2, the server's receive time
    qint64 Transmit = 0; // T3, the server's transmit time
};

// Checks a reply against the request it answers (RFC 4330 section 5: mode
// 4, leap indicator not "alarm", stratum 1..15 — 0 is a kiss-o'-death —,
// originate equal to our transmit, non-zero transmit) and reads T2 and T3.
TSntpReply ParseSntpReply(const QByteArray &reply, const QByteArray &request);

// RFC 4330 section 5: offset = ((T2 - T1) + (T3 - T4)) / 2 and
// round-trip delay = (T4 - T1) - (T3 - T2).
qint64 SntpOffset(qint64 t1, qint64 t2, qint64 t3, qint64 t4);
qint64 SntpDelay(qint64 t1, qint64 t2, qint64 t3, qint64 t4);

} // namespace zv::net
