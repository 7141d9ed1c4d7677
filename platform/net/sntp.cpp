/*
 * Builds SNTP client requests, checks a server's reply and works out clock offset and delay.
 * Nothing here touches a socket or keeps state, so the caller must hold on to the packet from
 * SntpRequest and pass it to ParseSntpReply, which matches the reply to it by the transmit
 * timestamp at bytes 40 to 47. The T2 and T3 read there then go, with the caller's own send and
 * arrival times, into SntpOffset and SntpDelay.
 */
#include "platform/net/sntp.h"

#include <QtEndian>

namespace zv::net {

namespace {
// Seconds from 1900-01-01 to 1970-01-01.
constexpr qint64 kNtpEpochOffset = 2208988800LL;
} // namespace

QByteArray NtpTimestamp(qint64 msecs)
{
    // Times before 1970 are sent as 1970-01-01, which also keeps ms % 1000 from going negative.
    const qint64 ms = msecs < 0 ? 0 : msecs;
    const quint64 seconds = static_cast<quint64>(ms / 1000 + kNtpEpochOffset);
    // Units of 2^-32 second, rounded down: 500 ms gives 2147483648.
    const quint64 fraction = (static_cast<quint64>(ms % 1000) << 32) / 1000;
    QByteArray out(8, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(seconds), out.data());
    qToBigEndian<quint32>(static_cast<quint32>(fraction), out.data() + 4);
    return out;
}

qint64 NtpTimestampToMSecs(const QByteArray &b)
{
    if (b.size() < 8)
        return 0;
    const quint32 seconds = qFromBigEndian<quint32>(b.constData());
    const quint32 fraction = qFromBigEndian<quint32>(b.constData() + 4);
    if (seconds == 0 && fraction == 0)
        return 0;
    // Rounded to the nearest millisecond, so NtpTimestamp round-trips.
    const qint64 ms = static_cast<qint64>((static_cast<quint64>(fraction) * 1000 + (1ULL << 31)) >> 32);
    // A fraction just below a full second rounds to 1000 ms, and the sum carries it into the next
    // second.
    return (static_cast<qint64>(seconds) - kNtpEpochOffset) * 1000 + ms;
}

QByteArray SntpRequest(qint64 t1)
{
    QByteArray packet(kSntpPacketSize, '\0');
    packet[0] = static_cast<char>((0 << 6) | (4 << 3) | 3); // LI 0, VN 4, mode 3 (client)
    packet.replace(40, 8, NtpTimestamp(t1));
    return packet;
}

TSntpReply ParseSntpReply(const QByteArray &reply, const QByteArray &request)
{
    TSntpReply r;
    if (reply.size() < kSntpPacketSize) {
        r.Error = QStringLiteral("short reply");
        return r;
    }
    const auto first = static_cast<quint8>(reply[0]);
    const int leap = first >> 6;
    const int version = (first >> 3) & 7;
    const int mode = first & 7;
    const auto stratum = static_cast<quint8>(reply[1]);
    // The first failed check names the error. The originate comparison comes last, so OtherRequest
    // is set only when the header fields passed.
    if (mode != 4)
        r.Error = QStringLiteral("not a server reply (mode %1)").arg(mode);
    else if (version < 1 || version > 4)
        r.Error = QStringLiteral("unknown version %1").arg(version);
    else if (leap == 3)
        r.Error = QStringLiteral("server clock not synchronised");
    else if (stratum == 0)
        r.Error = QStringLiteral("kiss-o'-death %1").arg(QString::fromLatin1(reply.mid(12, 4)));
    else if (stratum > 15)
        r.Error = QStringLiteral("stratum %1").arg(stratum);
    else if (reply.mid(24, 8) != request.mid(40, 8)) {
        r.Error = QStringLiteral("reply to another request");
        r.OtherRequest = true;
    }
    if (!r.Error.isEmpty())
        return r;
    r.Receive = NtpTimestampToMSecs(reply.mid(32, 8));
    r.Transmit = NtpTimestampToMSecs(reply.mid(40, 8));
    if (r.Transmit == 0 || r.Receive == 0) {
        r.Error = QStringLiteral("timestamps not set");
        return r;
    }
    r.Ok = true;
    return r;
}

// With T1 1000, T2 1600, T3 1610 and T4 1050 this gives (600 + 560) / 2 = 580, the server being
// ahead; SntpDelay gives 50 - 10 = 40.
qint64 SntpOffset(qint64 t1, qint64 t2, qint64 t3, qint64 t4) { return ((t2 - t1) + (t3 - t4)) / 2; }

qint64 SntpDelay(qint64 t1, qint64 t2, qint64 t3, qint64 t4) { return (t4 - t1) - (t3 - t2); }

} // namespace zv::net
