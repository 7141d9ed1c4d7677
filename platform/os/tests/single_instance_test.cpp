/*
 * Tests the guard that keeps a program to one running copy: a lock, the private folder it lies in,
 * and a local socket server that takes requests from later copies and sends back a result code.
 * The sending side blocks, so the tests run it in a second thread, or in a forked child, while the
 * test thread keeps the event loop turning for the server. The folder tests share a fixture that
 * redirects the environment to a fresh temporary folder, which must happen before the first
 * acquire. Two tests need root to play another user and are skipped otherwise.
 */
#include "platform/os/single_instance.h"
#include "testsupport/qt_wait.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zv::os;

namespace {

// The LockFileIsALink case spells out the lock file name that belongs to this name, so the two
// must change together.
const QString kName = QStringLiteral("Zarvo Tessarium Test");

// Sends raw bytes and returns the reply code, pumping the server's event loop
// while the client waits in another thread.
std::optional<qint32> sendRaw(const QString &path, const QByteArray &bytes)
{
    // Stays empty when the connection fails or the reply does not arrive in full, which keeps "no
    // reply" apart from a reply code of 0.
    std::optional<qint32> result;
    // The lambda captures locals by reference; that holds only because the thread is joined before
    // the function returns.
    QThread *t = QThread::create([&] {
        QLocalSocket s;
        s.connectToServer(path);
        if (!s.waitForConnected(3000))
            return;
        s.write(bytes);
        s.waitForBytesWritten(3000);
        // The reply is 8 bytes, a 4-byte magic and a 4-byte code, and may arrive in pieces, so the
        // loop waits until both are there.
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
    (void)zv::test::waitFor([&] { return t->isFinished(); }, 10000);
    // Joins the thread whatever waitFor returned, so that result is read only after its writer has
    // ended.
    t->wait();
    delete t;
    return result;
}

// Sends a well-formed request through the real client function, under the name the test servers
// use. The call blocks for its reply, so it gets a thread of its own while this one serves the
// server's events.
std::optional<qint32> sendInThread(const InstanceRequest &r)
{
    std::optional<qint32> result;
    QThread *t = QThread::create([&] { result = sendInstanceRequest(kName, r, 5000); });
    t->start();
    (void)zv::test::waitFor([&] { return t->isFinished(); }, 10000);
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
    // A lock held elsewhere is a normal outcome, not a failure: the flag is set and the error text
    // stays empty.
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
        // Saved before anything is changed, so that TearDown can put the values back for the tests
        // that follow in this process.
        FSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
        FSavedTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        // Qt takes its temporary folder from TMPDIR, so the fallback folder lands inside FTmp.
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", FSavedRuntime);
        // qgetenv gives a null array for a variable that was not set, as opposed to an empty one,
        // so an unset TMPDIR becomes unset again.
        if (FSavedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FSavedTmp);
    }
    // The path the code under test is expected to choose; for user id 1000 it ends in
    // "/zarvo-tessarium-1000".
    QString folder() const
    {
        return FTmp.path() + QStringLiteral("/zarvo-tessarium-") + QString::number(::getuid());
    }
    QByteArray folderPath() const { return QFile::encodeName(folder()); }

    // Each test gets a new fixture object and so an empty folder, removed with its contents
    // afterwards.
    QTemporaryDir FTmp;
    QByteArray FSavedRuntime, FSavedTmp;
};

} // namespace

TEST_F(FallbackFolder, IsMadePrivateEvenUnderAPermissiveMask)
{
    // With no mask, permission bits reach the file system just as they were asked for, so the 0700
    // found below must come from the code itself. The mask belongs to the whole process and is put
    // back before an assertion can leave the test.
    const mode_t old = ::umask(0);
    auto result = InstanceLock::acquire(kName);
    ::umask(old);
    ASSERT_TRUE(result.lock) << result.error.toStdString();
    struct stat st
    {
    };
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(folderPath().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
    EXPECT_EQ(instanceFolder(), folder());
}

// One way to spoil the folder. The label also names the test, so it must be unique and hold only
// letters and digits.
struct RefusedCase
{
    const char *label;
    // Runs after SetUp, with the environment already redirected, and before the first acquire.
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
    // In that case the folder itself is in order and only the lock file is refused, so
    // instanceFolder would succeed. In the others both calls must fail for the same reason, in the
    // same words.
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
                        // Set by chmod because the mode given to mkdir is cut down by the process
                        // mask.
                        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
                    },
                    "jest dostępny dla innych użytkowników"},
        RefusedCase{"SymbolicLink",
                    [](const QString &f) {
                        // The target is a private folder of the right owner, so the link is the
                        // one thing wrong.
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
                        // Nothing can be created beneath a plain file, so making the folder fails
                        // even for root.
                        qputenv("TMPDIR", QFile::encodeName(file.fileName()));
                    },
                    "Nie można utworzyć folderu"},
        RefusedCase{"TemporaryFolderMissing",
                    [](const QString &) { qputenv("TMPDIR", "/nonexistent/zv-test"); }, "nie istnieje"},
        RefusedCase{"LockFileIsALink",
                    [](const QString &f) {
                        ASSERT_EQ(::mkdir(QFile::encodeName(f).constData(), 0700), 0);
                        // The folder passes its checks and the link's target exists, so the
                        // refusal has to come from the lock file being a link.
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
    // The mode is already 0700, which leaves the owner as the only ground for refusal.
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
    // Gives 0 for the first request and 3 for the second, so each reply can be matched to its own
    // call.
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
    // Masks the bits of group and others; the owner's bits are left unchecked.
    EXPECT_EQ(st.st_mode & 077, 0u) << "folder mode " << std::oct << st.st_mode;
    ASSERT_EQ(::stat(QFile::encodeName(server.socketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "socket mode " << std::oct << st.st_mode;
}

TEST(InstanceServer, MalformedRequestsGetAnErrorReplyAndTheServerGoesOn)
{
    InstanceServer server(kName);
    int handled = 0;
    // The comma expression counts the call and then gives 0 as the reply code.
    server.setHandler([&](const InstanceRequest &) { return ++handled, 0; });
    ASSERT_TRUE(server.listen());

    // A frame starts with a 4-byte magic and a 4-byte big-endian length. In the second case the
    // length 00000004 matches "abcd", so only the payload is bad; in the third no payload follows,
    // so the reply must come from the header alone.
    const QByteArray cases[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),             // wrong magic
        QByteArray::fromHex("5a56493100000004") + "abcd", // payload that is no request
        QByteArray::fromHex("5a564931ffffffff"),          // absurd length
    };
    for (const QByteArray &c : cases)
        EXPECT_EQ(sendRaw(server.socketPath(), c), kMalformedRequest) << c.toHex().constData();
    EXPECT_EQ(handled, 0);
    // A valid request after the bad ones shows that the server still accepts connections and
    // reaches the handler.
    EXPECT_EQ(sendInThread(InstanceRequest::message(QStringLiteral("x"))), 0);
    EXPECT_EQ(handled, 1);
}

TEST(InstanceServer, NobodyListeningGivesNoReply)
{
    // A different name from the other tests, so none of their servers can answer.
    EXPECT_FALSE(sendInstanceRequest(QStringLiteral("Nobody Here"),
                                     InstanceRequest::message(QStringLiteral("x")), 500));
}

TEST(InstanceServer, AsyncHandlerAnswersWhenTheRequestHasRun)
{
    InstanceServer server(kName);
    InstanceServer::Reply later;
    // The handler returns without answering and only keeps the reply function, as a slow request
    // would.
    server.setAsyncHandler(
        [&](const InstanceRequest &, const InstanceServer::Reply &reply) { later = reply; });
    ASSERT_TRUE(server.listen());
    std::optional<qint32> result;
    QThread *t = QThread::create(
        [&] { result = sendInstanceRequest(kName, InstanceRequest::message(QStringLiteral("x")), 5000); });
    t->start();
    ASSERT_TRUE(zv::test::waitFor([&] { return bool(later); }, 5000));
    // Runs the event loop a little longer, so that a reply sent too early would reach the sender
    // and show up in the next check.
    QTest::qWait(50);
    EXPECT_FALSE(t->isFinished()); // the sender still waits for its answer
    later(7);
    (void)zv::test::waitFor([&] { return t->isFinished(); }, 5000);
    t->wait();
    delete t;
    EXPECT_EQ(result, 7);
}

TEST(InstanceServer, AnotherUsersConnectionIsTurnedAway)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    InstanceServer server(kName);
    int handled = 0;
    server.setHandler([&](const InstanceRequest &) { return ++handled, 0; });
    ASSERT_TRUE(server.listen());
    const QByteArray path = QFile::encodeName(server.socketPath());
    // Open the way as a careless set-up would; the peer's user id still counts.
    const QString folder = instanceFolder();
    // Gives others passage through each folder below the temporary folder. The walk goes upwards
    // and ends at the temporary folder itself, which no longer matches the prefix with the slash.
    for (QString f = folder; f.startsWith(QDir::tempPath() + '/'); f = QFileInfo(f).path())
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0711), 0) << f.toStdString();
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);

    // The request is encoded by hand, before the fork, so that the child needs nothing but plain
    // system calls.
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        s << QStringLiteral("Zarvo Tessarium Close") << false << QByteArray();
    }
    QByteArray frame;
    {
        QDataStream s(&frame, QIODevice::WriteOnly);
        s << quint32(0x5a564931) << quint32(payload.size());
    }
    frame += payload;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is given up before the user, since a process that is no longer root may not change
    // its group. The child leaves through _exit, which skips the exit handlers and buffers it
    // shares with the test program.
    if (child == 0) {
        // Exit codes: 0 no answer, 1 answered, 2 could not try.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; addr was zeroed, so the path stays
        // terminated.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            ::_exit(2);
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
            ::_exit(0); // closed already
        char reply[8];
        ::_exit(::read(fd, reply, sizeof reply) > 0 ? 1 : 0);
    }
    int status = -1;
    // WNOHANG keeps the wait from blocking: the server lives in this process and can only deal
    // with the child while events are handled.
    ASSERT_TRUE(zv::test::waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 2 fails here as well, so a child that never got to connect does not count as
    // turned away.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's request was answered";
    EXPECT_EQ(handled, 0);
}
