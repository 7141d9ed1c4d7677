#include "platform/os/single_instance.h"

#include <QDataStream>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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
    auto first = InstanceLock::acquire(kName);
    ASSERT_TRUE(first.lock) << first.error.toStdString();
    const auto second = InstanceLock::acquire(kName);
    EXPECT_TRUE(second.heldElsewhere());
    EXPECT_TRUE(second.error.isEmpty());
    first.lock.reset();
    EXPECT_TRUE(InstanceLock::acquire(kName).lock);
}

namespace {

// Without XDG_RUNTIME_DIR the folder is made in the temporary folder, which
// the test points at a folder of its own.
class FallbackFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        FSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
        FSavedTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", FSavedRuntime);
        if (FSavedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FSavedTmp);
    }
    QString folder() const
    {
        return FTmp.path() + QStringLiteral("/zarvo-tessarium-") + QString::number(::getuid());
    }
    QByteArray folderPath() const { return QFile::encodeName(folder()); }

    QTemporaryDir FTmp;
    QByteArray FSavedRuntime, FSavedTmp;
};

} // namespace

TEST_F(FallbackFolder, IsMadePrivateEvenUnderAPermissiveMask)
{
    const mode_t old = ::umask(0);
    auto result = InstanceLock::acquire(kName);
    ::umask(old);
    ASSERT_TRUE(result.lock) << result.error.toStdString();
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(folderPath().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
    EXPECT_EQ(instanceFolder(), folder());
}

struct RefusedCase
{
    const char *label;
    std::function<void(const QString &folder)> prepare;
    const char *expected; // part of the error text
};

class RefusedFolder : public FallbackFolder, public ::testing::WithParamInterface<RefusedCase>
{
};

// Nothing in the folder is trusted or repaired, and the failure never passes
// for another copy running.
TEST_P(RefusedFolder, IsAnErrorWithTheReason)
{
    GetParam().prepare(folder());
    const auto result = InstanceLock::acquire(kName);
    EXPECT_FALSE(result.lock);
    EXPECT_FALSE(result.heldElsewhere());
    EXPECT_THAT(result.error.toStdString(), ::testing::HasSubstr(GetParam().expected));
    QString error;
    if (std::string(GetParam().label) != "LockFileIsALink") {
        EXPECT_TRUE(instanceFolder(&error).isEmpty());
        EXPECT_EQ(error, result.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFolder,
    ::testing::Values(
        RefusedCase{"OpenToOthers",
                    [](const QString &f) {
                        ASSERT_EQ(::mkdir(QFile::encodeName(f).constData(), 0700), 0);
                        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
                    },
                    "jest dostępny dla innych użytkowników"},
        RefusedCase{"SymbolicLink",
                    [](const QString &f) {
                        const QByteArray target = QFile::encodeName(f + QStringLiteral("-real"));
                        ASSERT_EQ(::mkdir(target.constData(), 0700), 0);
                        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(f).constData()), 0);
                    },
                    "jest dowiązaniem symbolicznym"},
        RefusedCase{"PlainFile",
                    [](const QString &f) {
                        QFile file(f);
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    },
                    "nie jest folderem"},
        RefusedCase{"CannotBeMade",
                    [](const QString &f) {
                        // The temporary folder is a plain file.
                        QFile file(QFileInfo(f).path() + QStringLiteral("/plain"));
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                        qputenv("TMPDIR", QFile::encodeName(file.fileName()));
                    },
                    "Nie można utworzyć folderu"},
        RefusedCase{"TemporaryFolderMissing",
                    [](const QString &) { qputenv("TMPDIR", "/nonexistent/zv-test"); }, "nie istnieje"},
        RefusedCase{"LockFileIsALink",
                    [](const QString &f) {
                        ASSERT_EQ(::mkdir(QFile::encodeName(f).constData(), 0700), 0);
                        ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(
                                                             f + QStringLiteral("/zarvo-tessarium-test.lock"))
                                                             .constData()),
                                  0);
                    },
                    "Nie można utworzyć pliku blokady"}),
    [](const auto &p) { return std::string(p.param.label); });

TEST_F(FallbackFolder, AnotherUsersFolderIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(::mkdir(folderPath().constData(), 0700), 0);
    ASSERT_EQ(::chown(folderPath().constData(), 65534, 65534), 0);
    const auto result = InstanceLock::acquire(kName);
    EXPECT_FALSE(result.lock);
    EXPECT_FALSE(result.heldElsewhere());
    EXPECT_THAT(result.error.toStdString(), ::testing::HasSubstr("należy do innego użytkownika"));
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
