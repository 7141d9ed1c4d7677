/*
 * Walks the update wizard through its pages against a local HTTPS server that serves update.inf
 * and the release archive. A test publishes the update information, clicks buttons found by object
 * name and waits for the page it expects: start, checking, information, downloading, then finish
 * or error. The server counts requests, which lets a test show that something was never fetched.
 * Message boxes, opened links and opened folders are captured, so nothing outside the test is
 * started. The update information must be published before the check is begun.
 */
#include "shell/update_wizard.h"

#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::HttpTestServer;
using Reply = HttpTestServer::Reply;

// 300 * 1024 bytes, so the finished download reads "300KB/300KB".
const QByteArray kRelease(300 * 1024, 'r');

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A loopback HTTPS update service signed by the test CA, and a wizard
// pointed at it with its own folders.
class UpdateWizard : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made once for the suite and shared by its tests; the server configurations are derived
        // from it in SetUp().
        FCerts = new zv::test::TestCertificates;
        FCerts->TrustCa();
    }
    static void TearDownTestSuite()
    {
        delete FCerts;
        FCerts = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(FCerts->Ok());
        // Filled before the server is built, which is given a pointer to it. FTls is declared
        // ahead of FServer, so it is also destroyed after it.
        FTls = FCerts->Server(QStringLiteral("server"));
        FServer = std::make_unique<HttpTestServer>(&FTls);
        // Still in pieces, but not 300 of them 20 ms apart.
        Reply release{200, "application/gzip", kRelease, {}, 0, -1, true};
        // 300 KB in pieces of 32 KB is nine full ones and a rest of 12 KB, ten in all. At 20 ms
        // apart that takes about 0.2 s, where 300 pieces would take about 6 s.
        release.ChunkBytes = 32 * 1024;
        FServer->Route("/rel/zarvo-3.100.0.tar.gz", release);
        // The same body, but with 1000 where the complete reply has -1. The "cut short" case
        // fetches this one and expects the error page.
        FServer->Route("/rel/broken.tar.gz", Reply{200, "application/gzip", kRelease, {}, 0, 1000});
        QDir(FDir.path()).mkpath(QStringLiteral("downloads"));
        newWizard();
    }
    // The wizard may have deleted itself after Finish or a confirmed Cancel. The QPointer is then
    // null, and deleting null does nothing.
    void TearDown() override { delete FWizard.data(); }
    // Starts again from the first page, with the server's address and the folders of this test.
    // Settings made on the previous wizard are lost, so a case must change UpdateURL after calling
    // this. The lists of opened links and folders are kept.
    void newWizard()
    {
        delete FWizard.data();
        FWizard = new TUpdateWizardDlg;
        FWizard->UpdateURL = FServer->Url(QStringLiteral("/update.inf"));
        FWizard->InfoFileName = FDir.filePath(QStringLiteral("update.inf"));
        FWizard->DownloadFolder = FDir.filePath(QStringLiteral("downloads"));
        FWizard->OpenURL = [this](const QString &url) { FOpenedUrls << url; };
        FWizard->OpenFolder = [this](const QString &folder) { FOpenedFolders << folder; };
        FWizard->show();
    }

    // Replaces the /update.inf answer, so it can be called again for the next case. The defaults
    // describe a valid release: the hash belongs to kRelease, and an empty setupUrl means this
    // server's own /rel/ folder. An empty version or hash still writes its line, with nothing
    // after the equals sign.
    void publish(const QByteArray &version, const QByteArray &file = "zarvo-3.100.0.tar.gz",
                 const QByteArray &hash = sha256(kRelease), const QByteArray &setupUrl = {})
    {
        const QByteArray folder =
            setupUrl.isEmpty() ? FServer->Url(QStringLiteral("/rel/")).toLatin1() : setupUrl;
        FServer->Route("/update.inf", Reply{200, "text/plain",
                                            "[Zarvo Tessarium]\nNewVersion=" + version +
                                                "\nSetupURL=" + folder + "\nFileName=" + file +
                                                "\nInfoURL=https://zarvo.example/news\n"
                                                "SHA256=" +
                                                hash + "\n"});
    }
    QPushButton *button(const char *name) const
    {
        // The name must be the widget's object name in the dialog. An unknown one gives null, and
        // callers use the result without a check, as text() does with its label.
        return FWizard->findChild<QPushButton *>(QLatin1String(name));
    }
    QString text(const char *name) const { return FWizard->findChild<QLabel *>(QLatin1String(name))->text(); }
    // Runs the check; true when it settled on the page.
    bool check(TUpdateWizardDlg::TPage page)
    {
        // The wizard must be on its start page. Landing on a different page isn't noticed early:
        // the wait runs its full 20 seconds and then gives false. FWizard is tested each time
        // because the dialog can delete itself while events are handled.
        button("btnNext")->click();
        return zv::test::waitFor([&] { return FWizard && FWizard->Page() == page; }, 20000);
    }
    bool download(TUpdateWizardDlg::TPage page)
    {
        // Next has a different effect on each page, so the second click is made only once the
        // information page is reached.
        if (!check(TUpdateWizardDlg::pgInformation))
            return false;
        button("btnNext")->click();
        return zv::test::waitFor([&] { return FWizard && FWizard->Page() == page; }, 20000);
    }
    QString downloaded(const char *name) const { return FDir.filePath(QStringLiteral("downloads/")) + name; }

    static zv::test::TestCertificates *FCerts;
    QSslConfiguration FTls;
    std::unique_ptr<HttpTestServer> FServer;
    // Holds update.inf and the downloads, and is removed with the fixture. TearDown() deletes the
    // wizard before that, while folder and server still exist.
    QTemporaryDir FDir;
    QPointer<TUpdateWizardDlg> FWizard;
    QStringList FOpenedUrls, FOpenedFolders;
    zv::test::ScriptedUi FUi;
};
zv::test::TestCertificates *UpdateWizard::FCerts = nullptr;

TEST_F(UpdateWizard, NewerReleaseIsDownloadedVerifiedAndItsFolderShown)
{
    publish("3.100.0");
    // A leftover of an earlier attempt is replaced, not reused.
    QFile old(downloaded("zarvo-3.100.0.tar.gz"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale");
    old.close();

    ASSERT_TRUE(check(TUpdateWizardDlg::pgInformation));
    EXPECT_EQ(text("InfoText"),
              QStringLiteral("Dostępna jest nowa wersja programu Zarvo Tessarium (3.100.0). Czy "
                             "chcesz ją teraz pobrać?"));
    EXPECT_FALSE(FWizard->findChild<QLabel *>(QStringLiteral("MoreInfo"))->isHidden());
    // The link's own target is just "#". The address that gets opened is the InfoURL value from
    // update.inf.
    emit FWizard->findChild<QLabel *>(QStringLiteral("MoreInfo"))->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(FOpenedUrls, QStringList{QStringLiteral("https://zarvo.example/news")});
    EXPECT_TRUE(button("btnFinish")->isHidden());

    button("btnNext")->click();
    ASSERT_TRUE(zv::test::waitFor([&] { return FWizard->Page() == TUpdateWizardDlg::pgFinish; }, 20000));
    EXPECT_EQ(text("StatusText"), QStringLiteral("300KB/300KB"));
    QFile release(downloaded("zarvo-3.100.0.tar.gz"));
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    // Equality with the whole release also shows that the five bytes of "stale" are gone and
    // weren't added to.
    EXPECT_EQ(release.readAll(), kRelease);
    EXPECT_EQ(FServer->Count("/rel/zarvo-3.100.0.tar.gz"), 1);

    // Nothing is run: the user is shown the folder that holds the release.
    bool backedUp = false;
    // Sets the flag and returns true in one expression. It refers to a local variable, which is
    // still alive when Finish makes the call.
    FWizard->BackupIdentity = [&] { return backedUp = true; };
    button("btnFinish")->click();
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(FOpenedFolders, QStringList{FDir.filePath(QStringLiteral("downloads"))});
    // The dialog may go away only after the click has returned, so its end is waited for.
    EXPECT_TRUE(zv::test::waitFor([&] { return FWizard.isNull(); }, 5000));
    EXPECT_TRUE(FUi->records().isEmpty());
}

TEST_F(UpdateWizard, SameOrOlderReleaseOffersOnlyFinish)
{
    // Versions must be compared as numbers. As text 3.3.0 would rank above 3.100.0, so it couldn't
    // be refused here while 3.100.0 is offered elsewhere. The empty string stands for information
    // that names no version.
    for (const char *version : {"3.20.0", "3.3.0", ""}) {
        SCOPED_TRACE(version);
        publish(version);
        ASSERT_TRUE(check(TUpdateWizardDlg::pgInformation));
        EXPECT_EQ(text("InfoText"), QStringLiteral("Nowa wersja nie jest jeszcze dostępna."));
        EXPECT_TRUE(FWizard->findChild<QLabel *>(QStringLiteral("MoreInfo"))->isHidden());
        EXPECT_TRUE(button("btnNext")->isHidden());
        EXPECT_FALSE(button("btnFinish")->isHidden());
        // Back leads to the start page, so the same wizard can check again with the next version
        // published.
        button("btnBack")->click();
        ASSERT_EQ(FWizard->Page(), TUpdateWizardDlg::pgStart);
    }
    // The loop ended on the start page, so the information page is opened once more to try Finish
    // from there.
    button("btnNext")->click();
    ASSERT_TRUE(zv::test::waitFor([&] { return FWizard->Page() == TUpdateWizardDlg::pgInformation; }, 20000));
    button("btnFinish")->click();
    EXPECT_TRUE(zv::test::waitFor([&] { return FWizard.isNull(); }, 5000));
    EXPECT_EQ(FServer->Count("/rel/zarvo-3.100.0.tar.gz"), 0);
    EXPECT_TRUE(FOpenedFolders.isEmpty());
}

TEST_F(UpdateWizard, BrokenOrMismatchedDownloadEndsOnTheErrorPage)
{
    struct Case
    {
        const char *name;
        QByteArray file, hash;
    };
    // One thing is wrong in each case: the first has the right hash for a body that doesn't arrive
    // whole, the second a whole body with the hash of other data.
    const Case cases[] = {
        {"cut short", "broken.tar.gz", sha256(kRelease)},
        {"wrong hash", "zarvo-3.100.0.tar.gz", sha256("something else")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newWizard();
        publish("3.100.0", c.file, c.hash);
        ASSERT_TRUE(download(TUpdateWizardDlg::pgError));
        // A failed download must not leave a file behind that could be taken for a good release.
        EXPECT_FALSE(QFile::exists(downloaded(c.file.constData())));
        EXPECT_FALSE(button("btnFinish")->isHidden());
    }
    button("btnFinish")->click();
    // Finish on the error page closes without showing the folder, unlike Finish after a good
    // download.
    EXPECT_TRUE(FOpenedFolders.isEmpty());
}

TEST_F(UpdateWizard, InformationThatCannotBeTrustedIsRefused)
{
    HttpTestServer plain;
    const QSslConfiguration otherTls = FCerts->Server(QStringLiteral("other"));
    HttpTestServer otherHost(&otherTls);
    otherHost.Route("/update.inf", Reply{200, "text/plain", "[Zarvo Tessarium]\nNewVersion=3.100.0\n"});
    // These routes would answer if asked, so an error page comes from the wizard's refusal and not
    // from a page that wasn't found.
    plain.Route("/rel/zarvo-3.100.0.tar.gz", Reply{200, "application/gzip", kRelease});
    plain.Route("/update.inf", Reply{200, "text/plain", "[Zarvo Tessarium]\nNewVersion=3.100.0\n"});
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
    };
    // The first three cases alter the published information, the last two the address it is
    // fetched from. All of them must fail at the check, before a download is offered.
    const Case cases[] = {
        {"release over http",
         [&] {
             publish("3.100.0", "zarvo-3.100.0.tar.gz", sha256(kRelease), plain.Url("/rel/").toLatin1());
         }},
        {"no checksum", [&] { publish("3.100.0", "zarvo-3.100.0.tar.gz", ""); }},
        {"file name leaving the folder", [&] { publish("3.100.0", "../zarvo-3.100.0.tar.gz"); }},
        {"information over http", [&] { FWizard->UpdateURL = plain.Url(QStringLiteral("/update.inf")); }},
        {"certificate for another host",
         [&] { FWizard->UpdateURL = otherHost.Url(QStringLiteral("/update.inf")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newWizard();
        // Comes after newWizard(), which would otherwise put the normal UpdateURL back.
        c.prepare();
        EXPECT_TRUE(check(TUpdateWizardDlg::pgError));
    }
    // No request reached either server: a plain address is refused before it is asked, and a wrong
    // certificate ends the connection before the request is sent.
    EXPECT_EQ(plain.Total(), 0);
    EXPECT_EQ(otherHost.Total(), 0);
    EXPECT_EQ(FServer->Count("/rel/zarvo-3.100.0.tar.gz"), 0);
}

TEST_F(UpdateWizard, CancelAsksFirst)
{
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    FUi->pushAnswer(zv::ui::Button::No);
    button("btnCancel")->click();
    ASSERT_FALSE(FWizard.isNull());
    EXPECT_TRUE(FWizard->isVisible());
    EXPECT_EQ(FUi->records().size(), 1);
    EXPECT_EQ(FUi->records().first().text,
              QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"));
    FUi->pushAnswer(zv::ui::Button::Yes);
    button("btnCancel")->click();
    EXPECT_TRUE(zv::test::waitFor([&] { return FWizard.isNull(); }, 5000));
}

// Every page once, saved where ZV_SCREENSHOTS points, to be looked at.
TEST_F(UpdateWizard, Screenshots)
{
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the pages";
    const QString shots = qEnvironmentVariable("ZV_SCREENSHOTS");
    auto shoot = [&](const char *name) {
        // Gives the page time to be laid out and painted before it is grabbed.
        QTest::qWait(200);
        FWizard->grab().save(shots + QStringLiteral("/update-%1.png").arg(QLatin1String(name)));
    };
    ASSERT_TRUE(zv::test::waitForWindowExposed(FWizard.data()));
    shoot("1-start");

    // Slow answers hold the checking and downloading pages long enough to see.
    FServer->Route("/rel/zarvo-3.100.0.tar.gz", Reply{200, "application/gzip", kRelease, {}, 0, -1, true});
    // The 1500 delays the answer well past the 200 ms that shoot() waits, so the checking page is
    // still up when it is grabbed.
    FServer->Route("/update.inf", Reply{200,
                                        "text/plain",
                                        "[Zarvo Tessarium]\nNewVersion=3.100.0\nSetupURL=" +
                                            FServer->Url(QStringLiteral("/rel/")).toLatin1() +
                                            "\nFileName=zarvo-3.100.0.tar.gz\n"
                                            "InfoURL=https://zarvo.example/news\nSHA256=" +
                                            sha256(kRelease) + "\n",
                                        {},
                                        1500});
    button("btnNext")->click();
    // Checked without waiting, so the click itself has to switch the page.
    ASSERT_EQ(FWizard->Page(), TUpdateWizardDlg::pgChecking);
    shoot("2-checking");
    ASSERT_TRUE(zv::test::waitFor([&] { return FWizard->Page() == TUpdateWizardDlg::pgInformation; }, 20000));
    shoot("3-information");
    button("btnNext")->click();
    ASSERT_TRUE(zv::test::waitFor([&] { return FWizard->Page() == TUpdateWizardDlg::pgDownloading; }, 20000));
    QTest::qWait(1500);
    shoot("4-downloading");
    ASSERT_TRUE(zv::test::waitFor([&] { return FWizard->Page() == TUpdateWizardDlg::pgFinish; }, 30000));
    shoot("5-finish");

    newWizard();
    // Also replaces the slow /update.inf answer set above, so the remaining pages come up quickly.
    publish("3.100.0", "broken.tar.gz");
    ASSERT_TRUE(download(TUpdateWizardDlg::pgError));
    shoot("6-error");
    newWizard();
    publish("3.20.0");
    ASSERT_TRUE(check(TUpdateWizardDlg::pgInformation));
    shoot("7-no-new-version");
}

} // namespace
