/*
 * Checks the mail connection's line reading, writing, time limits, cancelling and error kinds over
 * the loopback address. In most tests a scripted server is given its side of the exchange first,
 * and Start() then supplies the port that Connect() uses. Expected errors go through kindOf, which
 * turns a thrown error into a value to compare. Where a test looks at what the server received, it
 * calls Wait() first.
 */
#include "platform/net/mail_connection.h"
#include "testsupport/scripted_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <thread>

using zv::test::ScriptedServer;

namespace {

// Runs f and returns the kind of the EZvNetError it throws. When f returns normally, the failure
// is already recorded, so the Socket returned then is only a filler and cannot make a test pass.
TZvNetErrorKind kindOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EZvNetError &e) {
        return e.Kind();
    }
    ADD_FAILURE() << "no EZvNetError";
    return TZvNetErrorKind::Socket;
}

} // namespace

TEST(MailConnection, ReadsLinesWithCrLfBareLfAndEmptyLines)
{
    ScriptedServer server;
    // "two" ends in a bare LF, so the CRLF after it is a line of its own and reads as empty. The
    // fifth read finds no data before the close.
    server.Send("one\r\ntwo\n\r\nthree\r\n").Close();
    TZvMailConnection c;
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    EXPECT_EQ(c.ReadLine(), "one");
    EXPECT_EQ(c.ReadLine(), "two");
    EXPECT_EQ(c.ReadLine(), "");
    EXPECT_EQ(c.ReadLine(), "three");
    EXPECT_EQ(kindOf([&] { c.ReadLine(); }), TZvNetErrorKind::ClosedByPeer);
}

TEST(MailConnection, ReadsLongLinesUpToTheBoundAndRefusesLonger)
{
    const QByteArray longLine(300000, 'x');
    ScriptedServer server;
    // The first line has exactly 300000 bytes, equal to the bound, so its CRLF must not count
    // towards the length. The second has 300001 and must be refused.
    server.Send(longLine + "\r\n").Send(longLine + "y\r\n").Pause(200).Close();
    TZvMailConnection c;
    c.SetMaxLineLength(longLine.size());
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    EXPECT_EQ(c.ReadLine(), longLine);
    EXPECT_EQ(kindOf([&] { c.ReadLine(); }), TZvNetErrorKind::LineTooLong);
    // An overlong line ends the connection as well as the read.
    EXPECT_FALSE(c.Connected());
}

TEST(MailConnection, WriteLineRefusesLineBreaksAndSendsNothing)
{
    ScriptedServer server;
    server.Expect("NOOP");
    TZvMailConnection c;
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    // The line break sits inside the argument, where it would otherwise smuggle in a second
    // command.
    EXPECT_EQ(kindOf([&] { c.WriteLine("USER a\r\nDELE 1"); }), TZvNetErrorKind::BadLine);
    EXPECT_EQ(kindOf([&] { c.WriteLine("USER a\nDELE 1"); }), TZvNetErrorKind::BadLine);
    c.WriteLine("NOOP");
    c.Disconnect();
    server.Wait();
    // The whole of the received data is compared, so even one byte of a refused line would show up
    // before NOOP.
    EXPECT_EQ(server.Received(), "NOOP\r\n");
    EXPECT_TRUE(server.Failure().isEmpty()) << server.Failure().toStdString();
}

TEST(MailConnection, BufferedWritesGoOutTogether)
{
    ScriptedServer server;
    // The reply comes only after both lines, so the read below gets "ok" only if CloseWriteBuffer
    // has sent what was held.
    server.Expect("A").Expect("B").Line("ok");
    TZvMailConnection c;
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    c.OpenWriteBuffer();
    c.WriteLine("A");
    c.WriteLine("B");
    c.CloseWriteBuffer();
    EXPECT_EQ(c.ReadLine(), "ok");
    c.Disconnect();
    server.Wait();
    EXPECT_EQ(server.Received(), "A\r\nB\r\n");
}

TEST(MailConnection, ReadTimesOutWhenTheServerIsSilent)
{
    ScriptedServer server;
    server.Pause(1500).Close();
    TZvMailConnection c;
    c.SetReadTimeout(300);
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    // The server closes only after 1.5 s: a timeout is what ends the read first.
    EXPECT_EQ(kindOf([&] { c.ReadLine(); }), TZvNetErrorKind::Timeout);
}

TEST(MailConnection, CancelFromAnotherThreadEndsABlockedRead)
{
    ScriptedServer server;
    server.Pause(1200).Close();
    TZvMailConnection c;
    // Far longer than the server's pause, so the read timeout cannot be what ends the read.
    c.SetReadTimeout(20000);
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    std::thread canceller([&] {
        // Gives the main thread time to block in ReadLine before the cancel arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        c.Cancel();
    });
    // The server closes only after 1.2 s: the cancel is what ends the read first.
    EXPECT_EQ(kindOf([&] { c.ReadLine(); }), TZvNetErrorKind::Cancelled);
    // The thread uses c by reference and must end before c is destroyed; destroying an unjoined
    // std::thread would also terminate the program.
    canceller.join();
    EXPECT_FALSE(c.Connected());
}

TEST(MailConnection, RefusedConnectionIsAClearError)
{
    quint16 port;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of the block,
        // leaving a number on which nothing is expected to listen.
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    TZvMailConnection c;
    c.SetConnectTimeout(3000);
    try {
        c.Connect(QStringLiteral("127.0.0.1"), port, false);
        FAIL() << "connected to a closed port";
    } catch (const EZvNetError &e) {
        EXPECT_EQ(e.Kind(), TZvNetErrorKind::ConnectFailed);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.what();
    }
}

TEST(MailConnection, TimeoutsAreNeverUnbounded)
{
    TZvMailConnection c;
    // Zero and negative values both select the default instead of an endless wait.
    c.SetReadTimeout(0);
    c.SetConnectTimeout(-1);
    EXPECT_EQ(c.ReadTimeout(), TZvMailConnection::DefaultTimeoutMs);
    EXPECT_EQ(c.ConnectTimeout(), TZvMailConnection::DefaultTimeoutMs);
}

TEST(MailConnection, ImplicitTlsAgainstAPlainServerFailsWithinTheTimeout)
{
    ScriptedServer server;
    // Plain text arrives where the client expects a TLS handshake.
    server.Line("+OK not TLS").Pause(800).Close();
    TZvMailConnection c;
    c.SetConnectTimeout(3000);
    const TZvNetErrorKind kind =
        kindOf([&] { c.Connect(QStringLiteral("127.0.0.1"), server.Start(), true); });
    EXPECT_TRUE(kind == TZvNetErrorKind::TlsFailed || kind == TZvNetErrorKind::ClosedByPeer) << int(kind);
}

TEST(MailConnection, WritingToAServerThatHungUpIsAnErrorAndNotTheProgramsEnd)
{
    ScriptedServer server;
    server.Close();
    TZvMailConnection c;
    c.Connect(QStringLiteral("127.0.0.1"), server.Start(), false);
    server.Wait();
    // The first writes may still be taken by the system; a later one meets
    // the closed connection (and would raise SIGPIPE if sent carelessly).
    const QByteArray chunk(64 * 1024, 'x');
    // Up to 1000 chunks of 64 KiB, about 65 MB, are offered so that system buffers cannot absorb
    // them all. The first error leaves the loop.
    const TZvNetErrorKind kind = kindOf([&] {
        for (int i = 0; i < 1000; ++i)
            c.Write(chunk);
    });
    EXPECT_TRUE(kind == TZvNetErrorKind::ClosedByPeer || kind == TZvNetErrorKind::Socket) << int(kind);
    EXPECT_FALSE(c.Connected());
}
