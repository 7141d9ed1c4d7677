/*
 * Replays a list of steps against one TCP client and logs the bytes that client sends. A test
 * chains the script calls, which append to FSteps, then calls Start() for the port, lets the
 * client talk, and calls Wait() before it compares Received() and Failure(). run() works through
 * the steps on FThread with blocking socket calls, so that thread needs no event loop. FMutex
 * guards FReceived and FFailure, which both threads touch; FSteps has no lock, so the script must
 * be complete before Start().
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::test {

// A loopback server that plays one scripted conversation on its own thread,
// for exact-byte protocol tests and for replies real servers never give.
// Everything the client sent is kept for the test to compare.
class ScriptedServer
{
public:
    ScriptedServer() = default;
    ~ScriptedServer() { Wait(); }
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // Sends bytes as they are.
    ScriptedServer &Send(const QByteArray &bytes) { return add({Step::Kind::Send, bytes, 0}); }
    // Sends a line with CR LF.
    ScriptedServer &Line(const QByteArray &line) { return add({Step::Kind::Send, line + "\r\n", 0}); }
    // Reads one line from the client; when it differs from `expected`, the
    // conversation is marked failed (see Failure()).
    ScriptedServer &Expect(const QByteArray &expected) { return add({Step::Kind::Expect, expected, 0}); }
    // Reads one line of any content.
    ScriptedServer &Read() { return add({Step::Kind::Read, {}, 0}); }
    // Reads until the client has sent `terminator` (e.g. "\r\n.\r\n").
    ScriptedServer &ReadUntil(const QByteArray &terminator)
    {
        return add({Step::Kind::ReadUntil, terminator, 0});
    }
    ScriptedServer &Pause(int ms) { return add({Step::Kind::Pause, {}, ms}); }
    // Closes the connection (ends the script).
    ScriptedServer &Close() { return add({Step::Kind::Close, {}, 0}); }

    // Blocks until run() has called listen() and set the port, so the client has a port to connect
    // to when this returns. The thread holds the promise by reference, which is why this function
    // has to wait for the value.
    quint16 Start()
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        FThread = std::thread([this, &port] { run(port); });
        return ready.get();
    }

    // The joinable() test lets the destructor call this again after the test did, or when Start()
    // was never called.
    void Wait()
    {
        if (FThread.joinable())
            FThread.join();
    }

    QByteArray Received()
    {
        std::lock_guard lock(FMutex);
        return FReceived;
    }
    QString Failure()
    {
        std::lock_guard lock(FMutex);
        return FFailure;
    }

private:
    struct Step
    {
        enum class Kind { Send, Expect, Read, ReadUntil, Pause, Close } kind;
        QByteArray data;
        int ms;
    };

    ScriptedServer &add(Step s)
    {
        FSteps.push_back(std::move(s));
        return *this;
    }

    // Keeps the first failure, since a later one may be only its consequence.
    void fail(const QString &text)
    {
        std::lock_guard lock(FMutex);
        if (FFailure.isEmpty())
            FFailure = text;
    }

    // Waits in slices of 100 ms and gives up after about 10 seconds, or once the connection is
    // gone. The last canReadLine() catches a line that arrived together with the disconnect. The
    // line keeps its ending.
    bool readLine(QTcpSocket &s, QByteArray &line)
    {
        QElapsedTimer t;
        t.start();
        while (!s.canReadLine()) {
            if (t.elapsed() > 10000 || (!s.waitForReadyRead(100) &&
                                        s.state() != QAbstractSocket::ConnectedState && !s.canReadLine()))
                return false;
        }
        line = s.readLine();
        std::lock_guard lock(FMutex);
        FReceived += line;
        return true;
    }

    void run(std::promise<quint16> &port)
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        if (!server.waitForNewConnection(10000)) {
            fail(QStringLiteral("no client connected"));
            return;
        }
        // Declared after the server so that it is destroyed first: the server is the socket's
        // parent and would otherwise delete it too.
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        for (const Step &step : FSteps) {
            switch (step.kind) {
            case Step::Kind::Send:
                s->write(step.data);
                // Without an event loop write() only fills a buffer; the wait is what pushes the
                // bytes out.
                while (s->bytesToWrite() > 0 && s->waitForBytesWritten(5000)) {
                }
                break;
            case Step::Kind::Expect:
            case Step::Kind::Read: {
                QByteArray line;
                if (!readLine(*s, line)) {
                    fail(QStringLiteral("client sent no line (expected \"%1\")")
                             .arg(QString::fromLatin1(step.data)));
                    return;
                }
                // A mismatch does not stop the script, so the client still gets its replies.
                // "QUIT" ended by a bare LF fails here too, although the trimmed text in the
                // message looks the same as the expected one.
                if (step.kind == Step::Kind::Expect && line != step.data + "\r\n")
                    fail(QStringLiteral("expected \"%1\", got \"%2\"")
                             .arg(QString::fromLatin1(step.data), QString::fromLatin1(line.trimmed())));
                break;
            }
            case Step::Kind::ReadUntil: {
                QElapsedTimer t;
                t.start();
                QByteArray got;
                // Tests the end of all bytes read in this step, so a terminator split over two
                // chunks still matches, while one followed by more bytes in its chunk does not.
                // The 10 second limit is checked only when a 100 ms wait brought nothing.
                while (!got.endsWith(step.data)) {
                    if (s->bytesAvailable() <= 0 && !s->waitForReadyRead(100) &&
                        (s->state() != QAbstractSocket::ConnectedState || t.elapsed() > 10000)) {
                        fail(QStringLiteral("client data ended early"));
                        return;
                    }
                    const QByteArray chunk = s->readAll();
                    got += chunk;
                    std::lock_guard lock(FMutex);
                    FReceived += chunk;
                }
                break;
            }
            case Step::Kind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Step::Kind::Close:
                s->disconnectFromHost();
                if (s->state() != QAbstractSocket::UnconnectedState)
                    s->waitForDisconnected(1000);
                return;
            }
        }
        // At the end of the script, read what else the client says (QUIT)
        // until it closes, briefly.
        QElapsedTimer t;
        t.start();
        while (s->state() == QAbstractSocket::ConnectedState && t.elapsed() < 2000) {
            if (s->waitForReadyRead(100)) {
                std::lock_guard lock(FMutex);
                FReceived += s->readAll();
            }
        }
    }

    std::vector<Step> FSteps;
    std::thread FThread;
    std::mutex FMutex;
    QByteArray FReceived;
    QString FFailure;
};

} // namespace zv::test
