#include "platform/os/single_instance.h"

#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zv::os;

namespace {

const QString kName = QStringLiteral("Zarvo Tessarium Test");

// Sends raw bytes and returns the reply code, pumping the server's event loop
// while the client waits in another thread.
std::optional<qint32> sendRaw(const QString &path, const QByteArray &bytes)
{
    std::optional<qint32> result;
    QThread *t = QThread::create([&] {
        QLocalSocket s;
        s.connectToServer(path);
        if (!s.waitForConnected(3000))
            return;
        s.write(bytes);
        s.waitForBytesWritten(3000);
        while (s.bytesAvailable() < 8)
            if (!s.waitForReadyRead(5000))
                return;
        QDataStream in(s.read(8));
        quint32 magic = 0;
        qint32 code = 0;
        in >> magic >> code;
        result = code;
    });
    t->start();
    (void)QTest::qWaitFor([&] { return t->isFinished(); }, 10000);
    t->wait();
    delete t;
    return result;
}

std::optional<qint32> sendInThread(const InstanceRequest &r)
{
    std::optional<qint32> result;
    QThread *t = QThread::create([&] { result = sendInstanceRequest(kName, r, 5000); });
    t->start();
    (void)QTest::qWaitFor([&] { return t->isFinished(); }, 10000);
    t->wait();
    delete t;
    return result;
}

} // namespace

TEST(InstanceLock, SecondAcquireFailsUntilReleased)
{
    auto first = InstanceLock::tryAcquire(kName);
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceLock::tryAcquire(kName));
    first.reset();
    EXPECT_TRUE(InstanceLock::tryAcquire(kName));
}

TEST(InstanceServer, DeliversRequestsAndReturnsTheHandlersCode)
{
    InstanceServer server(kName);
    QList<InstanceRequest> got;
    server.setHandler([&](const InstanceRequest &r) {
        got << r;
        return got.size() == 1 ? 0 : 3;
    });
    ASSERT_TRUE(server.listen());

    EXPECT_EQ(sendInThread(InstanceRequest::message(QStringLiteral("Zarvo Tessarium Restore"))), 0);
    EXPECT_EQ(sendInThread(InstanceRequest::copyData(QStringLiteral("Zarvo Tessarium Dial"), QString())), 3);
    ASSERT_EQ(got.size(), 2);
    EXPECT_FALSE(got[0].hasData);
    EXPECT_TRUE(got[1].hasData);
    // An empty text travels as its terminating zero alone.
    EXPECT_EQ(got[1].data, QByteArray(1, '\0'));
    EXPECT_EQ(got[1].text(), QString());
}

TEST(InstanceServer, SocketAndFolderArePrivateToTheUser)
{
    InstanceServer server(kName);
    ASSERT_TRUE(server.listen());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(instanceFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "folder mode " << std::oct << st.st_mode;
    ASSERT_EQ(::stat(QFile::encodeName(server.socketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "socket mode " << std::oct << st.st_mode;
}

TEST(InstanceServer, MalformedRequestsGetAnErrorReplyAndTheServerGoesOn)
{
    InstanceServer server(kName);
    int handled = 0;
    server.setHandler([&](const InstanceRequest &) { return ++handled, 0; });
    ASSERT_TRUE(server.listen());

    const QByteArray cases[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),             // wrong magic
        QByteArray::fromHex("5a56493100000004") + "abcd", // payload that is no request
        QByteArray::fromHex("5a564931ffffffff"),          // absurd length
    };
    for (const QByteArray &c : cases)
        EXPECT_EQ(sendRaw(server.socketPath(), c), kMalformedRequest) << c.toHex().constData();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(sendInThread(InstanceRequest::message(QStringLiteral("x"))), 0);
    EXPECT_EQ(handled, 1);
}

TEST(InstanceServer, NobodyListeningGivesNoReply)
{
    EXPECT_FALSE(sendInstanceRequest(QStringLiteral("Nobody Here"),
                                     InstanceRequest::message(QStringLiteral("x")), 500));
}
