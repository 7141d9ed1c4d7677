#pragma once

#include "testsupport/qt_wait.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace zv::test {

// Passes one connection through to a server, but holds the server's bytes
// back once `holdAfter` have gone through, until the client closes: a
// download then ends by the client's stop alone. A client that never closes
// gets the rest after a long wait, so a stop that waits for the download
// fails the test instead of hanging it.
class HoldingRelay
{
public:
    HoldingRelay(quint16 target, qint64 holdAfter) : FTarget(target), FHoldAfter(holdAfter) {}
    ~HoldingRelay()
    {
        FEnd = true;
        if (FThread.joinable())
            FThread.join();
    }
    HoldingRelay(const HoldingRelay &) = delete;
    HoldingRelay &operator=(const HoldingRelay &) = delete;

    quint16 Start()
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        FThread = std::thread([this, &port] { run(port); });
        return ready.get();
    }
    bool Holding() const { return FHolding; }
    // Lets the rest through now.
    void Release() { FReleaseNow = true; }
    // The client closed the connection while the rest was still held back.
    bool ClosedWhileHolding() const { return FClosedWhileHolding; }

private:
    void run(std::promise<quint16> &port)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!FEnd && !server.waitForNewConnection(10)) {
        }
        if (FEnd)
            return;
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        QTcpSocket upstream;
        upstream.connectToHost(QHostAddress::LocalHost, FTarget);
        if (!upstream.waitForConnected(zv::test::patience(zv::test::kWaitMs)))
            return;
        qint64 passed = 0;
        bool released = false;
        QDeadlineTimer release;
        while (!FEnd) {
            client->flush();
            if (client->waitForReadyRead(5) || client->bytesAvailable() > 0) {
                upstream.write(client->readAll());
                upstream.flush();
            }
            if (client->state() != QAbstractSocket::ConnectedState) {
                FClosedWhileHolding = FHolding && !released;
                return;
            }
            if (FHolding && !released) {
                released = release.hasExpired() || FReleaseNow;
                continue;
            }
            upstream.waitForReadyRead(5);
            const qint64 n = FHolding ? upstream.bytesAvailable()
                                      : std::min(upstream.bytesAvailable(), FHoldAfter - passed);
            if (n > 0) {
                client->write(upstream.read(n));
                passed += n;
            }
            if (!FHolding && passed >= FHoldAfter) {
                release.setRemainingTime(zv::test::patience(zv::test::kWaitMs));
                FHolding = true;
            }
            if (upstream.state() != QAbstractSocket::ConnectedState && upstream.bytesAvailable() == 0)
                return;
        }
    }

    quint16 FTarget;
    qint64 FHoldAfter;
    std::thread FThread;
    std::atomic<bool> FEnd = false;
    std::atomic<bool> FHolding = false;
    std::atomic<bool> FReleaseNow = false;
    std::atomic<bool> FClosedWhileHolding = false;
};

} // namespace zv::test
