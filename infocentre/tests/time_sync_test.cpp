/*
 * Tests the SNTP packet arithmetic, then the synchronisation thread against a scripted UDP
 * responder on loopback. The program's clock is frozen and the clock setter is a fake that records
 * offsets, so the expected values are exact and the machine's clock is not moved. The responder
 * lives on the test thread, so each wait has to keep events flowing while the worker runs. Results
 * are read after the worker has finished.
 */
#include "infocentre/time_sync.h"
#include "platform/core/clock.h"
#include "platform/net/sntp.h"
#include "testsupport/qt_wait.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <gmock/gmock.h>

namespace {

using namespace zv::net;

TEST(Sntp, TimestampsAndArithmetic)
{
    // The Unix epoch is 2208988800 s after the NTP epoch; half a second is 2^31.
    EXPECT_EQ(NtpTimestamp(500).toHex(), QByteArray("83aa7e8080000000"));
    // An NTP fraction counts 2^-32 s, so 1 ms is 4294967.296 units and cannot be stored exactly.
    // Truncating in both directions would bring 1 ms back as 0; the round trip must return the
    // same number.
    for (qint64 ms : {qint64(1), qint64(999), qint64(1718971200123)})
        EXPECT_EQ(NtpTimestampToMSecs(NtpTimestamp(ms)), ms);
    // An all-zero timestamp gives 0, not the negative number that the year 1900 would be on the
    // Unix scale.
    EXPECT_EQ(NtpTimestampToMSecs(QByteArray(8, '\0')), 0);

    struct Case
    {
        qint64 t1, t2, t3, t4, offset, delay;
    };
    // The offset is ((t2 - t1) + (t3 - t4)) / 2 and the delay (t4 - t1) - (t3 - t2). In the third
    // row that is (4060 + 3940) / 2 = 4000 and 130 - 10 = 120; the server's own 10 ms do not count
    // as delay.
    const Case cases[] = {
        {1000, 1000, 1000, 1000, 0, 0},
        {1000, 1060, 1070, 1130, 0, 120},     // symmetric path, clocks agree
        {1000, 5060, 5070, 1130, 4000, 120},  // we are 4 s behind
        {9000, 5060, 5070, 9130, -4000, 120}, // we are 4 s ahead
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SntpOffset(c.t1, c.t2, c.t3, c.t4), c.offset);
        EXPECT_EQ(SntpDelay(c.t1, c.t2, c.t3, c.t4), c.delay);
    }
    const QByteArray request = SntpRequest(1234);
    ASSERT_EQ(request.size(), kSntpPacketSize);
    EXPECT_EQ(static_cast<quint8>(request[0]), 0x23); // LI 0, version 4, client
    // Bytes 40 to 47 hold the transmit time, which a server echoes so that the client can
    // recognise its reply.
    EXPECT_EQ(NtpTimestampToMSecs(request.mid(40, 8)), 1234);
}

// Records the adjustment instead of touching the clock.
class FakeClockSetter : public TSystemClockSetter
{
public:
    // The list is held by reference and must outlive the thread that owns this setter.
    explicit FakeClockSetter(QList<qint64> &calls, bool allowed) : FCalls(calls), FAllowed(allowed) {}
    bool AdjustBy(qint64 offsetMs, QString &error) override
    {
        // Recorded before the permission check, so a refused attempt is visible to the test as
        // well.
        FCalls << offsetMs;
        if (!FAllowed)
            error = NoClockRightsText();
        return FAllowed;
    }

private:
    QList<qint64> &FCalls;
    bool FAllowed;
};

// A time server on loopback that answers each request as the test says.
class SntpResponder
{
public:
    SntpResponder()
    {
        // Port 0 lets the system pick a free port, which Port() then reports to the client.
        FSocket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&FSocket, &QUdpSocket::readyRead, &FSocket, [this] {
            while (FSocket.hasPendingDatagrams()) {
                const QNetworkDatagram d = FSocket.receiveDatagram();
                ++Requests;
                // Without a script the request is counted but gets no answer, which is how a
                // silent server is played.
                if (Script)
                    for (const QByteArray &reply : Script(d.data()))
                        FSocket.writeDatagram(reply, d.senderAddress(), static_cast<quint16>(d.senderPort()));
            }
        });
    }
    quint16 Port() const { return FSocket.localPort(); }

    std::function<QByteArrayList(const QByteArray &request)> Script;
    int Requests = 0;

private:
    QUdpSocket FSocket;
};

// A server reply to `request`: receive and transmit times, first byte
// (leap, version, mode) and stratum as given.
QByteArray reply(const QByteArray &request, qint64 t2, qint64 t3, quint8 first = 0x24, quint8 stratum = 2)
{
    QByteArray r(kSntpPacketSize, '\0');
    r[0] = static_cast<char>(first);
    r[1] = static_cast<char>(stratum);
    // The origin field at byte 24 must repeat the client's transmit time from byte 40; otherwise
    // the reply counts as one to another request.
    r.replace(24, 8, request.mid(40, 8));
    r.replace(32, 8, NtpTimestamp(t2));
    r.replace(40, 8, NtpTimestamp(t3));
    return r;
}

class TimeSync : public testing::Test
{
protected:
    // Runs one synchronisation against the responder; the program's clock
    // stands still, so the offset is exact.
    TTimeSyncThread &run(bool allowed = true, int timeout = 5)
    {
        // Replacing the pointer destroys the previous thread, so a reference returned by an
        // earlier call must not be used after this.
        FThread = std::make_unique<TTimeSyncThread>();
        FThread->Host = QStringLiteral("127.0.0.1");
        FThread->Port = FServer.Port();
        FThread->Timeout = timeout;
        FThread->ClockSetter = std::make_unique<FakeClockSetter>(FAdjustments, allowed);
        FThread->start();
        // QThread::wait would block this thread, and the responder, which needs its event loop,
        // could not answer.
        EXPECT_TRUE(zv::test::waitFor([&] { return FThread->isFinished(); }, 20000));
        return *FThread;
    }

    const QDateTime FNow{QDate(2024, 6, 21), QTime(12, 0), Qt::UTC};
    zv::FixedClock FClock{FNow};
    zv::ScopedClock FScoped{FClock};
    const qint64 T1 = FNow.toMSecsSinceEpoch();
    SntpResponder FServer;
    QList<qint64> FAdjustments;
    // Declared last and so destroyed first, while the list its clock setter refers to still
    // exists.
    std::unique_ptr<TTimeSyncThread> FThread;
};

TEST_F(TimeSync, SetsTheClockByTheMeasuredOffset)
{
    // With the clock frozen t1 and t4 both equal T1, so the offset is the mean of 3600005 and
    // 3600015, which is 3600010.
    FServer.Script = [this](const QByteArray &req) {
        return QByteArrayList{reply(req, T1 + 3600005, T1 + 3600015)};
    };
    TTimeSyncThread &t = run();
    EXPECT_TRUE(t.Result) << t.Error.toStdString();
    EXPECT_EQ(t.OffsetMs, 3600010);
    EXPECT_EQ(FAdjustments, QList<qint64>{3600010});
}

TEST_F(TimeSync, RepliesToOtherRequestsAreIgnored)
{
    FServer.Script = [this](const QByteArray &req) {
        QByteArray other = req;
        // The altered transmit time is echoed as the origin of the first reply, so that reply does
        // not match the request. Had it been accepted, the recorded offset would be 777777 instead
        // of -2000.
        other.replace(40, 8, NtpTimestamp(T1 - 99999));
        return QByteArrayList{reply(other, T1 + 777777, T1 + 777777), reply(req, T1 - 2000, T1 - 2000)};
    };
    TTimeSyncThread &t = run();
    EXPECT_TRUE(t.Result) << t.Error.toStdString();
    EXPECT_EQ(FAdjustments, QList<qint64>{-2000});
}

TEST_F(TimeSync, UnsoundRepliesLeaveTheClockAlone)
{
    struct Case
    {
        const char *name;
        quint8 first, stratum;
    };
    // The first byte packs leap (2 bits), version (3) and mode (3). 0x24 is leap 0, version 4,
    // mode 4 (server); 0xE4 changes the leap to 3, and 0x23 changes the mode to 3 (client).
    const Case cases[] = {
        {"kiss-o'-death", 0x24, 0},
        {"unsynchronised server", 0xE4, 2},
        {"client mode", 0x23, 2},
        {"stratum 16", 0x24, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FServer.Script = [&](const QByteArray &req) {
            return QByteArrayList{reply(req, T1 + 5000, T1 + 5000, c.first, c.stratum)};
        };
        TTimeSyncThread &t = run();
        EXPECT_FALSE(t.Result);
        EXPECT_FALSE(t.Error.isEmpty());
        EXPECT_TRUE(FAdjustments.isEmpty());
    }
}

TEST_F(TimeSync, FailsWithoutAnswerServerOrRights)
{
    TTimeSyncThread &silent = run(true, 1);
    EXPECT_FALSE(silent.Result);
    // A timeout does not lead to a second request.
    EXPECT_EQ(FServer.Requests, 1);

    FServer.Script = [this](const QByteArray &req) {
        return QByteArrayList{reply(req, T1 + 5000, T1 + 5000)};
    };
    TTimeSyncThread &refused = run(false);
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.Error, NoClockRightsText());
    // The exchange itself succeeded, so the offset reached the setter; the failure comes from the
    // refusal alone.
    EXPECT_EQ(FAdjustments, QList<qint64>{5000});

    FAdjustments.clear();
    // Host stays unset, so the exchange fails before a request is sent and even a permitting
    // setter is not called.
    FThread = std::make_unique<TTimeSyncThread>();
    FThread->ClockSetter = std::make_unique<FakeClockSetter>(FAdjustments, true);
    FThread->start();
    ASSERT_TRUE(zv::test::waitFor([&] { return FThread->isFinished(); }, 20000));
    EXPECT_FALSE(FThread->Result);
    EXPECT_TRUE(FAdjustments.isEmpty());
}

TEST(TimeSyncStarter, AnEmptyHostReportsFailureOnTheCallingThread)
{
    std::optional<bool> outcome;
    QThread *reportedOn = nullptr;
    // The thread object frees itself, so the outcome has to be taken from the callback. The
    // callback comes through this thread's event loop, which the wait below must keep running.
    StartTimeSyncThread(QString(), 30, [&](bool ok) {
        outcome = ok;
        reportedOn = QThread::currentThread();
    });
    ASSERT_TRUE(zv::test::waitFor([&] { return outcome.has_value(); }, 20000));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(reportedOn, QThread::currentThread());
}

} // namespace
