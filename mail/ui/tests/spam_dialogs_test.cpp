/*
 * Drives the spam trainer and the spam filter wizard as real widgets over a test mail identity,
 * then checks both what the widgets show and which rows are left in the database. The trainer
 * tests run the dialog through exec(). The wizard tests show it and click from page to page,
 * waiting in the event loop where a download or scan runs. Answers to confirmation questions are
 * queued on id.script before the dialog can ask. HttpsServer supplies the download, so its body,
 * status and certificate decide which page the wizard ends on.
 */
#include "mail/core/anti_spam_data.h"
#include "mail/core/tests/mail_identity.h"
#include "mail/ui/anti_spam_wizard_dialog.h"
#include "mail/ui/spam_trainer_dialog.h"
#include "platform/ui/widgets/program_images.h"

#include "datastore/zlb_archive.h"
#include "foundation/key_list.h"
#include "platform/core/clock.h"
#include "testsupport/qt_wait.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using zv::ui::Button;

// Shows the window when the environment asks for pictures of the dialogs.
void spamSnapshot(QWidget &w, const char *name)
{
    if (!qEnvironmentVariableIsSet("ZV_SNAPSHOTS"))
        return;
    // Runs the event loop for 50 ms so that the window is laid out and painted before it is
    // grabbed.
    QTest::qWait(50);
    w.grab().save(QStringLiteral("/tmp/%1.png").arg(QLatin1String(name)));
}

class SpamTrainerTest : public ::testing::Test
{
protected:
    // Returns the ids in the order of insertion. The refresh matters when a test calls this twice
    // on one identity, as the stopping test does after deleting the rows.
    std::vector<qint64> addMessages(int n)
    {
        std::vector<qint64> ids;
        for (int i = 0; i < n; ++i) {
            MessageRow m;
            m.subject = QStringLiteral("Oferta %1 kredyt").arg(i);
            ids.push_back(id.addMessage(m));
        }
        id.dm->MailMessages.Open();
        id.dm->MailMessages.Refresh();
        return ids;
    }
    // Counts each message that has a verdict, spam or not; only a NULL mark means untrained.
    int trained() { return int(id.count("mail_messages WHERE spam IS NOT NULL")); }

    MailIdentity id;
};

TEST_F(SpamTrainerTest, TrainsTheSelectionAndClosesByItself)
{
    const std::vector<qint64> ids = addMessages(10);
    id.select(ids);
    TSpamTrainerDlg dlg(*id.dm, 2, true);
    dlg.CancelQuestion = "Czy na pewno chcesz przerwać trening systemu detekcji spamu?";
    EXPECT_EQ(dlg.Status->text(), QString::fromUtf8("Wykonano 0%"));
    EXPECT_EQ(dlg.CancelBtn->text(), "Przerwij");
    // The picture shows invented progress of 3/10. The real run starts only in exec() below, which
    // is why the final status is still expected to read 10/10.
    if (qEnvironmentVariableIsSet("ZV_SNAPSHOTS")) {
        dlg.show();
        dlg.InitProgress("Trening systemu detekcji spamu...", QString::fromUtf8("Liczba wiadomości: 3/10"), 3,
                         10);
        dlg.TimeLeft->setText(QString::fromUtf8("Pozostało: 00:00:07"));
        spamSnapshot(dlg, "spam_trainer");
        dlg.hide();
    }
    // A run that finishes by itself also returns Rejected, so success has to be read from the rows
    // and the status text.
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(trained(), 10);
    EXPECT_EQ(id.count("mail_messages WHERE spam=1 AND \"read\"=1"), 10);
    EXPECT_EQ(dlg.Status->text(), QString::fromUtf8("Liczba wiadomości: 10/10"));
    EXPECT_EQ(dlg.windowTitle(), "Trening systemu detekcji spamu...");
    EXPECT_EQ(id.mail->MailSelection().Count(), 0);
    // Training marked the messages as read, so the identity's two unread figures must still agree
    // afterwards.
    EXPECT_EQ(id.unreadRows(), id.recount());
}

TEST_F(SpamTrainerTest, CurrentParkedMessageIsNotTrainedButCounted)
{
    addMessages(1);
    // The flag is set behind the dataset's back, so the table is refreshed and put on the row to
    // make it the current message.
    id.db().Execute("UPDATE mail_messages SET parked=1");
    id.dm->MailMessages.Refresh();
    id.dm->MailMessages.First();
    TSpamTrainerDlg dlg(*id.dm, 1, true);
    dlg.exec();
    EXPECT_EQ(trained(), 0);
    // A skipped message still moves the progress to 1/1, but no time estimate is shown for it.
    EXPECT_EQ(dlg.Status->text(), QString::fromUtf8("Liczba wiadomości: 1/1"));
    EXPECT_TRUE(dlg.TimeLeft->text().isEmpty());
}

TEST_F(SpamTrainerTest, StoppingAsksAndKeepsWhatWasTrained)
{
    for (Button answer : {Button::No, Button::Yes}) {
        SCOPED_TRACE(int(answer));
        // Each round starts with no messages, so trained() counts only the six added for this
        // answer.
        id.db().Execute("DELETE FROM mail_messages");
        const std::vector<qint64> ids = addMessages(6);
        id.select(ids);
        // The question comes up inside exec(), so the answer has to be waiting before the dialog
        // starts.
        id.script->pushAnswer(answer);
        TSpamTrainerDlg dlg(*id.dm, 2, false);
        dlg.CancelQuestion = "Czy na pewno chcesz przerwać trening systemu detekcji spamu?";
        // "Przerwij" once the first message is done.
        QTimer clicker;
        // An interval of 0 fires whenever the event loop gets a turn, so the dialog's state is
        // looked at between messages and "1/6" is not missed.
        clicker.setInterval(0);
        QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
            if (dlg.Status->text() == QString::fromUtf8("Liczba wiadomości: 1/6")) {
                // Stopped before the click, because the status may still read 1/6 while the
                // question is handled and a second click would ask again.
                clicker.stop();
                dlg.CancelBtn->click();
            }
        });
        clicker.start();
        dlg.exec();
        // Yes ends the run with the one message already trained, while No lets it go on through
        // all 6.
        EXPECT_EQ(trained(), answer == Button::Yes ? 1 : 6);
    }
}

// The estimate is elapsed / done * (total - done): 20 s for 2 of 10 leaves 10 * 8 = 80 s, shown as
// 00:01:20. Exactly a tenth (1 of 10, 100 of 1000) still gives no text, and 0 of 0 gives none
// either.
TEST(SpamTrainerTimeLeft, ShownOnceATenthIsDone)
{
    const QDateTime start(QDate(2026, 5, 1), QTime(10, 0));
    struct Case
    {
        int elapsedSecs, done, total;
        const char *text;
    };
    for (const Case &c :
         {Case{10, 1, 10, ""}, Case{20, 2, 10, "Pozostało: 00:01:20"}, Case{90, 9, 10, "Pozostało: 00:00:10"},
          Case{7200, 100, 1000, ""}, Case{7200, 200, 1000, "Pozostało: 08:00:00"},
          Case{5, 1, 1, "Pozostało: 00:00:00"}, Case{5, 0, 0, ""}})
        EXPECT_EQ(TSpamTrainerDlg::TimeLeftText(start, start.addSecs(c.elapsedSecs), c.done, c.total),
                  QString::fromUtf8(c.text))
            << c.done << "/" << c.total;
}

// ---- the wizard ----

// A one-file HTTPS server on 127.0.0.1 with a certificate of a test CA.
class HttpsServer
{
public:
    HttpsServer()
    {
        const QString d = dir.path();
        // Gives false when openssl cannot be started, runs longer than 30 s or exits with an
        // error; the tests then stop at their check of `ok`.
        auto run = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        // Makes the CA first, then a key and a signing request for the server. The && chain skips
        // the later steps once one has failed.
        ok = run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                  "2", "-subj", "/CN=Zarvo Test CA", "-keyout", d + "/ca.key", "-out", d + "/ca.crt",
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}) &&
             run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                  "/CN=localhost", "-keyout", d + "/server.key", "-out", d + "/server.csr"});
        QFile ext(d + "/ext.cnf");
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage="
                  "serverAuth\n");
        // Closed here so that the text is on disk before openssl reads it.
        ext.close();
        ok = ok &&
             run({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                  "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.crt"});
        if (!ok)
            return;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(d + "/server.crt").value(0));
        QFile key(d + "/server.key");
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        // Concerns the other direction only: the server asks the client for no certificate. The
        // client still checks the server's.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied until
            // it gives null.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in pieces, so they are gathered until the blank line
                    // that ends the headers. The buffer belongs to the server and not to a
                    // connection, so requests have to come one at a time.
                    request += s->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    request.clear();
                    ++requests;
                    s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    // Bytes already written are still sent before the socket closes.
                    s->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and url() reads it back.
        ok = server.listen(QHostAddress::LocalHost);
    }
    QString url() const
    {
        return QStringLiteral("https://127.0.0.1:%1/anti_spam.dat").arg(server.serverPort());
    }
    QList<QSslCertificate> ca() const { return QSslCertificate::fromPath(dir.path() + "/ca.crt"); }

    QTemporaryDir dir;
    QSslServer server;
    bool ok = false;
    // Status and body are read when a request is answered, so a test can change them between
    // downloads.
    QByteArray status = "200 OK";
    QByteArray body;
    QByteArray request;
    int requests = 0;
};

// Starts with four messages, one of them in the "Spam" folder, and one old word, "stare" 7/7.
// Whether that word survives shows if a run replaced the word table or left it alone.
class AntiSpamWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageRow spam;
        spam.folder = id.addFolder("Spam");
        spam.subject = "Kredyt bez zaświadczeń";
        id.addMessage(spam);
        for (int i = 0; i < 3; ++i)
            id.addMessage(MessageRow{});
        id.db().Execute("INSERT INTO spam_body (word, spam, ham) VALUES ('stare', 7, 7)");
        zv::ui::SetProgramFolderForImages(zv::test::programDir());
        dlg = std::make_unique<TAntiSpamWizardDlg>(*id.dm);
        dlg->TargetFile = target.filePath("anti_spam.dat");
        dlg->show();
    }
    void next() { dlg->NextBtn->click(); }
    // Keeps the event loop running while it waits, and gives false if the page has not come up
    // within 20 s.
    bool waitFor(QWidget *page)
    {
        return zv::test::waitFor([&] { return dlg->CurrentPage() == page; }, 20000);
    }
    // Writes the given body words and one fixed subject word to source.dat. A second call
    // overwrites the same file.
    QString archiveWith(const QList<zv::mail::AntiSpamWordCounts> &body)
    {
        const QString file = target.filePath("source.dat");
        zv::mail::WriteAntiSpamData(file, body, {{"kredyt", 9, 1}});
        return file;
    }
    // The column name is put into the text because SQL can bind only values. A word without a row
    // reads as 0.
    qint64 word(const char *w, const char *column)
    {
        return id
            .value(QStringLiteral("SELECT %1 FROM spam_body WHERE word=?").arg(QLatin1String(column)), {w})
            .toLongLong();
    }

    MailIdentity id;
    QTemporaryDir target;
    // Declared last so that it is destroyed first, while the data module it was built on still
    // exists.
    std::unique_ptr<TAntiSpamWizardDlg> dlg;
};

TEST_F(AntiSpamWizardTest, PagesWithoutDownloadOrScan)
{
    EXPECT_EQ(dlg->windowTitle(), "Inicjalizacja filtru spamu");
    EXPECT_FALSE(dlg->BackBtn->isEnabled());
    spamSnapshot(*dlg, "antispam_init");
    next();
    ASSERT_EQ(dlg->CurrentPage(), dlg->Info1Page);
    EXPECT_TRUE(dlg->cbDownload->isChecked());
    EXPECT_TRUE(dlg->cbScan->isChecked());
    spamSnapshot(*dlg, "antispam_info1");
    dlg->cbDownload->setChecked(false);
    dlg->cbScan->setChecked(false);
    next();
    ASSERT_EQ(dlg->CurrentPage(), dlg->Info2Page);
    // From this page on the work is done, so Finish takes the place of Cancel.
    EXPECT_TRUE(dlg->FinishBtn->isVisible());
    EXPECT_FALSE(dlg->CancelBtn->isVisible());
    next();
    EXPECT_EQ(dlg->CurrentPage(), dlg->Info3Page);
    EXPECT_FALSE(dlg->NextBtn->isEnabled());
    EXPECT_EQ(id.count("mail_messages WHERE spam IS NOT NULL"), 0);
    EXPECT_EQ(word("stare", "spam"), 7);
    // Switched off first, so that the last check proves Finish itself switches the filter on.
    id.dm->Settings->AntiSpamActive = false;
    dlg->FinishBtn->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(id.dm->Settings->AntiSpamActive);
}

TEST_F(AntiSpamWizardTest, ScanWithoutDownloadStartsTheTablesAfresh)
{
    next();
    dlg->cbDownload->setChecked(false);
    next();
    ASSERT_TRUE(waitFor(dlg->Info2Page));
    // A scan without a download empties the word tables first, so the old word is gone.
    EXPECT_EQ(id.count("spam_body WHERE word='stare'"), 0);
    EXPECT_EQ(id.count("mail_messages WHERE spam IS NULL"), 0);
    EXPECT_EQ(id.count("mail_messages WHERE spam=1"), 1); // the one in "Spam"
    // Every message learnt once on top of the totals row (1, 1).
    EXPECT_EQ(id.value("SELECT spam FROM spam_body WHERE word=''").toInt(), 2);
    // The totals start at 1 and the three messages outside "Spam" add 3, which makes 4.
    EXPECT_EQ(id.value("SELECT ham FROM spam_body WHERE word=''").toInt(), 4);
    EXPECT_EQ(dlg->ScanStatus->text(), "4/4");
    EXPECT_EQ(id.unreadRows(), id.recount());
}

TEST_F(AntiSpamWizardTest, DownloadsChecksAndInstallsOverHttps)
{
    HttpsServer server;
    ASSERT_TRUE(server.ok);
    QFile src(archiveWith({{"", 100, 200}, {QString::fromUtf8("wiadomości"), 10, 10}, {"spotkanie", 1, 40}}));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    server.body = src.readAll();
    dlg->Url = server.url();
    dlg->ExpectedSha256 = zv::mail::FileSha256(src.fileName());
    // Without the test CA the client would refuse the server's certificate, as one of the error
    // cases below expects.
    dlg->DownloadMgr.ExtraCaCertificates = server.ca();
    // Taken before the run, to show at the end that the install left no extra files in the
    // identity's folder.
    const QStringList identityFiles = QDir(id.folder).entryList(QDir::Files);
    next();
    dlg->cbScan->setChecked(false); // the install goes on to the scan anyway
    next();
    ASSERT_TRUE(waitFor(dlg->Info2Page));
    EXPECT_EQ(server.requests, 1);
    // Installed, then every stored message learnt once (one of them spam).
    EXPECT_EQ(id.value("SELECT spam FROM spam_body WHERE word=?", {QString::fromUtf8("wiadomości")}).toInt(),
              11);
    // 10 from the archive and one for each of the three other messages make 13; the single spam
    // message makes the 11 above.
    EXPECT_EQ(id.value("SELECT ham FROM spam_body WHERE word=?", {QString::fromUtf8("wiadomości")}).toInt(),
              13);
    EXPECT_EQ(word("stare", "spam"), 0);
    EXPECT_EQ(id.count("spam_subject WHERE word='kredyt'"), 1);
    EXPECT_EQ(QDir(id.folder).entryList(QDir::Files), identityFiles);
    spamSnapshot(*dlg, "antispam_info2");
}

TEST_F(AntiSpamWizardTest, BadDownloadsEndOnTheErrorPageAndKeepTheOldWords)
{
    HttpsServer server;
    ASSERT_TRUE(server.ok);
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
    };
    const QString good = archiveWith({{"", 1, 1}, {"nowe", 3, 3}});
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = f.readAll();
    const std::vector<Case> cases = {
        {"checksum differs",
         [&] {
             server.body = goodBytes;
             dlg->ExpectedSha256 = QString(64, u'0');
         }},
        {"no published checksum",
         [&] {
             server.body = goodBytes;
             dlg->ExpectedSha256.clear();
         }},
        {"HTTP error",
         [&] {
             server.status = "404 Not Found";
             server.body = "nie ma";
         }},
        {"untrusted certificate", [&] { dlg->DownloadMgr.ExtraCaCertificates.clear(); }},
        {"plain http", [&] { dlg->Url.replace("https:", "http:"); }},
        {"archive without an index file",
         [&] {
             zv::mail::WriteAntiSpamData(good, {{"", 1, 1}}, {});
             TZLBArc2 arc;
             const QString partial = target.filePath("partial.dat");
             QTemporaryDir tmp;
             QFile d(tmp.filePath("spam_body.dat"));
             d.open(QIODevice::WriteOnly);
             d.write("\t1\t1\n");
             d.close();
             arc.CreateArchive(partial);
             arc.AddFiles({d.fileName()});
             arc.CloseArchive();
             QFile p(partial);
             p.open(QIODevice::ReadOnly);
             server.body = p.readAll();
             // The checksum matches this archive, so the refusal has to come from its contents: it
             // holds only the body words.
             dlg->ExpectedSha256 = zv::mail::FileSha256(partial);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since the one before has ended on the error page.
        dlg = std::make_unique<TAntiSpamWizardDlg>(*id.dm);
        dlg->TargetFile = target.filePath("anti_spam.dat");
        dlg->Url = server.url();
        dlg->ExpectedSha256 = zv::mail::FileSha256(good);
        dlg->DownloadMgr.ExtraCaCertificates = server.ca();
        server.status = "200 OK";
        // Runs after the usual address, checksum, certificate and status have been set, so that
        // the change made by the case is the one that stays.
        c.arrange();
        dlg->show();
        next();
        next();
        ASSERT_TRUE(waitFor(dlg->PageError));
        EXPECT_TRUE(dlg->FinishBtn->isVisible());
        EXPECT_FALSE(dlg->CancelBtn->isVisible());
        EXPECT_EQ(word("stare", "spam"), 7);
        // The old word is still the only row, so nothing of the refused download reached the
        // table.
        EXPECT_EQ(id.count("spam_body"), 1);
    }
    spamSnapshot(*dlg, "antispam_error");
}

TEST_F(AntiSpamWizardTest, CancellingTheScanKeepsWhatWasLearnt)
{
    for (int i = 0; i < 40; ++i)
        id.addMessage(MessageRow{});
    next();
    dlg->cbDownload->setChecked(false);
    id.script->pushAnswer(Button::Yes);
    QTimer clicker; // "Anuluj" once the first message is learnt
    clicker.setInterval(0);
    QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
        // The 4 messages of SetUp and the 40 added here make 44.
        if (dlg->ScanStatus->text() == "1/44") {
            clicker.stop();
            dlg->CancelBtn->click();
        }
    });
    clicker.start();
    next();
    ASSERT_TRUE(zv::test::waitFor([&] { return !dlg->isVisible(); }, 20000));
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    const qint64 learnt = id.count("mail_messages WHERE spam IS NOT NULL");
    EXPECT_GT(learnt, 0);
    // Stopped part of the way: some messages are learnt and keep their verdict, but not all.
    EXPECT_LT(learnt, 44);
    EXPECT_EQ(id.unreadRows(), id.recount());
}

TEST_F(AntiSpamWizardTest, TheInstallCannotBeClosed)
{
    // The page is chosen directly, so no install runs; what is tested is that closing depends on
    // the page in front.
    dlg->Wizard->setCurrentWidget(dlg->InstallPage);
    EXPECT_FALSE(dlg->close());
    EXPECT_TRUE(dlg->isVisible());
    dlg->Wizard->setCurrentWidget(dlg->Info1Page);
    EXPECT_TRUE(dlg->close());
}

} // namespace
