/*
 * Runs TZvDownloadMgr against a local HTTP server with prepared routes, and checks results on disk
 * and in memory, retries, progress, cancelling, proxy use and TLS verification. A test sets the
 * manager's public fields, starts a download and then waits on an Outcome, which has hooked the
 * manager's success and error events. The server answers on the test's own thread, so a request is
 * served only while the test waits and lets events run.
 */
#include "platform/core/clock.h"
#include "platform/net/download_mgr.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::HttpTestServer;
using Reply = HttpTestServer::Reply;

// Counts the manager's events and waits for the end of its work.
struct Outcome
{
    int downloads = 0, errors = 0;
    // The callbacks point at this object, so it must live as long as the manager can report. A
    // second Outcome on the same manager takes the events over from the first.
    explicit Outcome(TZvDownloadMgr &m)
    {
        m.OnDownload = [this](TZvDownloadMgr &) { ++downloads; };
        m.OnError = [this](TZvDownloadMgr &) { ++errors; };
    }
    // The counts are not reset, so after an earlier event this returns as soon as the manager is
    // idle; a test that reuses a manager needs a new Outcome for each wait.
    bool wait(TZvDownloadMgr &m)
    {
        return zv::test::waitFor([&] { return !m.Busy() && downloads + errors > 0; }, 20000);
    }
};

class Downloads : public testing::Test
{
protected:
    void SetUp() override
    {
        FServer.Route("/file.bin", Reply{200, "application/octet-stream", QByteArray(5000, 'z')});
        FServer.Route("/big.bin",
                      Reply{200, "application/octet-stream", QByteArray(64 * 1024, 'b'), {}, 0, -1, true});
        FServer.Route("/moved", Reply{302, "text/plain", "", {{"Location", "/file.bin"}}});
        FServer.Route("/slow", Reply{200, "text/plain", "late", {}, 3000});
        FServer.Route("/truncated", Reply{200, "text/plain", QByteArray(100, 't'), {}, 0, 50});
        FServer.Route("/gone", Reply{500, "text/plain", "no"});
    }
    QString file(const char *name) const { return FDir.filePath(QString::fromUtf8(name)); }

    HttpTestServer FServer;
    QTemporaryDir FDir;
};

TEST_F(Downloads, ToFileFollowsRedirectAndRenamesOnSuccess)
{
    TZvDownloadMgr m;
    Outcome o(m);
    m.URL = FServer.Url(QStringLiteral("/moved"));
    m.FileName = file("a.bin");
    m.DownloadFile();
    ASSERT_TRUE(o.wait(m));
    EXPECT_EQ(o.downloads, 1);
    QFile f(m.FileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(5000, 'z'));
    // Listing the whole folder shows that no temporary file is left beside the result.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")});
    EXPECT_EQ(FServer.Count("/file.bin"), 1);
    // The last request is the one made after the redirect, so the header must be sent there too.
    EXPECT_THAT(FServer.Requests().constLast().toStdString(),
                testing::HasSubstr("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0)"));
}

TEST_F(Downloads, FailuresLeaveNoFileBehind)
{
    // A body cut short, an error status and a read time-out: the 500 ms limit set below runs out
    // before /slow answers.
    for (const char *path : {"/truncated", "/gone", "/slow"}) {
        SCOPED_TRACE(path);
        TZvDownloadMgr m;
        Outcome o(m);
        m.ReadTimeoutMs = 500;
        m.URL = FServer.Url(QString::fromUtf8(path));
        m.FileName = file("t.txt");
        m.DownloadFile();
        ASSERT_TRUE(o.wait(m));
        EXPECT_EQ(o.errors, 1);
        EXPECT_EQ(o.downloads, 0);
        EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(Downloads, ValidExistingFileIsReusedAtOnce)
{
    const QString name = file("have.bin");
    auto write = [&](int size) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'h'));
    };
    write(1234);
    TZvDownloadMgr m;
    Outcome o(m);
    m.URL = FServer.Url(QStringLiteral("/file.bin"));
    m.FileName = name;
    m.DownloadFile();
    // No wait comes before this check, so the event must have been raised inside DownloadFile.
    EXPECT_EQ(o.downloads, 1); // before returning
    EXPECT_FALSE(m.Busy());
    m.FileSize = 1234;
    m.DownloadFile();
    EXPECT_EQ(o.downloads, 2);
    EXPECT_EQ(FServer.Total(), 0);

    // Wrong size, or a file older than FileDate, or one dated in the future:
    // fetched again.
    struct Case
    {
        qint64 size;
        qint64 dateOffsetSecs; // FileDate relative to the file's date; 0: none
        qint64 clockOffsetSecs;
    } cases[] = {{1233, 0, 0}, {0, 60, 0}, {0, -60, -3600}};
    // Case one expects 1233 bytes where the file has 1234. Case two asks for a date 60 seconds
    // after the file's. In case three the file is newer than FileDate, but the clock is set back
    // an hour, which puts the file's date in the future.
    for (const Case &c : cases) {
        // The pass before left the 5000 fetched bytes here, so the old file has to be written
        // anew.
        write(1234);
        const QDateTime fileTime = QFileInfo(name).lastModified();
        zv::FixedClock clock(QDateTime::currentDateTime().addSecs(c.clockOffsetSecs));
        zv::ScopedClock scoped(clock);
        Outcome again(m);
        m.FileSize = c.size;
        m.FileDate = c.dateOffsetSecs ? fileTime.addSecs(c.dateOffsetSecs) : QDateTime();
        m.DownloadFile();
        // Checked before events can run: zero means the file on disk was not accepted at once, as
        // it was above.
        EXPECT_EQ(again.downloads, 0);
        ASSERT_TRUE(again.wait(m));
        EXPECT_EQ(QFileInfo(name).size(), 5000);
    }
    EXPECT_EQ(FServer.Count("/file.bin"), 3);
}

TEST_F(Downloads, RetriesThenOneError)
{
    TZvDownloadMgr m;
    Outcome o(m);
    m.RetryCount = 3;
    m.URL = FServer.Url(QStringLiteral("/gone"));
    m.DownloadToMemory();
    // RetryCount is the number of requests in all, not of repeats after the first: 3 gives three
    // requests and a single error. The extra 200 ms below give a second error time to show up.
    ASSERT_TRUE(zv::test::waitFor([&] { return o.errors == 1; }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(o.errors, 1);
    EXPECT_EQ(FServer.Count("/gone"), 3);
    EXPECT_TRUE(m.Stream.isEmpty());
}

TEST_F(Downloads, SecondStartWhileRunningIsIgnored)
{
    TZvDownloadMgr m;
    Outcome o(m);
    m.URL = FServer.Url(QStringLiteral("/big.bin"));
    m.DownloadToMemory();
    // The running transfer keeps the URL it was started with: the stream ends up with the 65536
    // bytes of /big.bin, and /file.bin is not requested at all.
    m.URL = FServer.Url(QStringLiteral("/file.bin"));
    m.DownloadToMemory();
    ASSERT_TRUE(o.wait(m));
    EXPECT_EQ(m.Stream.size(), 64 * 1024);
    EXPECT_EQ(FServer.Count("/file.bin"), 0);
}

TEST_F(Downloads, ProgressRunsOnTheOwnerAndBreakCancels)
{
    TZvDownloadMgr m;
    Outcome o(m);
    int reports = 0;
    bool onOwner = true;
    // The handler changes plain locals without a lock, which is sound only because it runs on the
    // manager's thread; onOwner checks just that.
    m.OnProgress = [&](TZvDownloadMgr &, qint64 pos, qint64 max, bool &brk) {
        onOwner = onOwner && QThread::currentThread() == m.thread();
        ++reports;
        EXPECT_EQ(max, 64 * 1024);
        // Asks for the stop once 2048 of the 65536 bytes are in. The break is reported as an
        // error, and the part already received is not left in Stream.
        brk = pos >= 2048;
    };
    m.URL = FServer.Url(QStringLiteral("/big.bin"));
    m.DownloadToMemory();
    ASSERT_TRUE(o.wait(m));
    EXPECT_EQ(o.errors, 1);
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(onOwner);
    EXPECT_TRUE(m.Stream.isEmpty());
}

TEST_F(Downloads, ManagerDestroyedWhileRunningHearsNothing)
{
    // Declared outside the inner block because the callbacks refer to it and the check comes after
    // the manager is gone.
    int events = 0;
    {
        TZvDownloadMgr m;
        m.OnDownload = m.OnError = [&](TZvDownloadMgr &) { ++events; };
        m.URL = FServer.Url(QStringLiteral("/big.bin"));
        m.DownloadToMemory();
        // Leaving the block before the request has arrived would not test a manager destroyed in
        // the middle of a transfer.
        ASSERT_TRUE(zv::test::waitFor([&] { return FServer.Count("/big.bin") == 1; }, 20000));
    }
    // The worker ends on its own (the transfer is cancelled) and frees itself.
    ASSERT_TRUE(zv::test::waitFor([] { return TDownloadThread::Live() == 0; }, 20000));
    EXPECT_EQ(events, 0);
}

// What the application's end does with transfers still running: the server
// answers on this thread, which waits, so only the stop request ends them.
TEST_F(Downloads, RunningWorkersStopWhenAsked)
{
    TZvDownloadMgr m;
    Outcome o(m);
    m.URL = FServer.Url(QStringLiteral("/slow"));
    m.DownloadToMemory();
    // Once the request has reached the server the worker is surely running, so the stop below
    // meets a live transfer.
    ASSERT_TRUE(zv::test::waitFor([&] { return FServer.Count("/slow") == 1; }, 20000));
    EXPECT_TRUE(TNetWorkerThread::StopRunning(10000));
    // Unlike a destroyed manager, one that still exists is told: the stopped transfer ends as one
    // error.
    ASSERT_TRUE(o.wait(m));
    EXPECT_EQ(o.errors, 1);
}

TEST_F(Downloads, RequestsGoThroughTheProxyOfTheSettings)
{
    // A proxy is sent the full URL in the request line, so the route is named by it. Names under
    // .invalid do not resolve, so the body can only have come through the proxy.
    FServer.Route("http://far.invalid/p.txt", Reply(200, "text/plain", "via proxy"));
    TZvDownloadMgr m;
    Outcome o(m);
    m.Proxy.Server = QStringLiteral("127.0.0.1");
    m.Proxy.Port = FServer.Port();
    m.URL = QStringLiteral("http://far.invalid/p.txt");
    m.DownloadToMemory();
    ASSERT_TRUE(o.wait(m));
    EXPECT_EQ(m.Stream, QByteArray("via proxy"));
    EXPECT_EQ(FServer.Count("http://far.invalid/p.txt"), 1);
}

// HTTPS: the chain and the host name are checked; a redirect never leaves
// https for http, nor http(s) for another scheme.
class SecureDownloads : public testing::Test
{
protected:
    // The certificates are made once and shared by the tests of this suite, which need the CA
    // trusted before their first fetch.
    static void SetUpTestSuite()
    {
        FCerts = new zv::test::TestCertificates;
        ASSERT_TRUE(FCerts->Ok());
        FCerts->TrustCa();
    }
    static void TearDownTestSuite() { delete FCerts; }

    // False covers an error as well as a wait that ran out. The body is filled in whenever the
    // wait ended in time, even after an error, so judge it only together with the result.
    static bool fetch(const QString &url, QByteArray *body = nullptr)
    {
        TZvDownloadMgr m;
        Outcome o(m);
        m.URL = url;
        m.DownloadToMemory();
        if (!o.wait(m))
            return false;
        if (body)
            *body = m.Stream;
        return o.downloads == 1;
    }
    static zv::test::TestCertificates *FCerts;
};
zv::test::TestCertificates *SecureDownloads::FCerts = nullptr;

TEST_F(SecureDownloads, ChainAndHostAreVerified)
{
    const QSslConfiguration good = FCerts->Server(QStringLiteral("server"));
    const QSslConfiguration other = FCerts->Server(QStringLiteral("other"));
    HttpTestServer server(&good), wrongHost(&other);
    server.Route("/p", Reply{200, "text/plain", "secret"});
    wrongHost.Route("/p", Reply{200, "text/plain", "secret"});
    QByteArray body;
    EXPECT_TRUE(fetch(server.Url(QStringLiteral("/p")), &body));
    EXPECT_EQ(body, QByteArray("secret"));
    // The same server under a second name: its certificate has to fit both.
    EXPECT_TRUE(fetch(server.Url(QStringLiteral("/p"), QStringLiteral("localhost"))));
    EXPECT_FALSE(fetch(wrongHost.Url(QStringLiteral("/p"))));
    // The route exists and would have answered, so a count of zero shows that the connection was
    // given up before any request was sent.
    EXPECT_EQ(wrongHost.Total(), 0);
}

TEST_F(SecureDownloads, RedirectsStayOnHttpOrHttps)
{
    const QSslConfiguration good = FCerts->Server(QStringLiteral("server"));
    HttpTestServer secure(&good);
    HttpTestServer plain;
    plain.Route("/p", Reply{200, "text/plain", "plain"});
    secure.Route("/p", Reply{200, "text/plain", "secure"});
    secure.Route("/down",
                 Reply{301, "text/plain", "", {{"Location", plain.Url(QStringLiteral("/p")).toLatin1()}}});
    secure.Route("/file", Reply{301, "text/plain", "", {{"Location", "file:///etc/passwd"}}});
    plain.Route("/up",
                Reply{302, "text/plain", "", {{"Location", secure.Url(QStringLiteral("/p")).toLatin1()}}});
    EXPECT_FALSE(fetch(secure.Url(QStringLiteral("/down"))));
    // The plain server does serve /p, so zero requests show that the redirect was refused rather
    // than followed and failed.
    EXPECT_EQ(plain.Count("/p"), 0);
    EXPECT_FALSE(fetch(secure.Url(QStringLiteral("/file"))));
    QByteArray body;
    // Going up from http to https is allowed, and the body proves that the secure server gave the
    // answer.
    EXPECT_TRUE(fetch(plain.Url(QStringLiteral("/up")), &body));
    EXPECT_EQ(body, QByteArray("secure"));
    // The limit on schemes holds for the starting URL too, not just for redirects.
    EXPECT_FALSE(fetch(QStringLiteral("ftp://127.0.0.1/x")));
}

} // namespace
