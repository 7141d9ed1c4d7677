// Send/receive runs end to end: the dispatcher, the receive and send workers
// and a real identity, against the Dovecot POP3 and SMTP test servers.
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/mail_dm.h"
#include "mail/core/outgoing_message.h"
#include "mail/core/smtp_thread_dm.h"
#include "mail/core/tests/holding_relay.h"
#include "mail/core/tests/mail_run_fixture.h"
#include "mail/core/tests/test_servers.h"
#include "mail/core/trusted_certificates.h"
#include "platform/core/clock.h"
#include "testsupport/qt_wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

using zv::test::MailIdentitySql;
using zv::test::MailTestServers;

namespace {

// The identity is created with this password and opened with it again in sql(), so both have to
// use the same constant.
const QString kPassword = QStringLiteral("tajne-haslo");

// Started on first use and kept until the process ends, so the tests share one mailbox and one
// list of received mail. SetUp empties both for that reason. A failed start is not reported here
// but through Started() and Error().
MailTestServers &transferServers()
{
    static std::unique_ptr<MailTestServers> s;
    if (!s)
        s = std::make_unique<MailTestServers>(QStringList{QStringLiteral("pop3"), QStringLiteral("smtp")});
    return *s;
}

// The number makes the Message-ID unique and, when no subject is given, the subject too: 2 gives
// "Test 2". Lines end in CRLF, and the blank line after Date separates the header from the body,
// which callers must end themselves.
QByteArray transferMessage(int n, const QByteArray &subject = QByteArray(),
                           const QByteArray &from = "jan@example.org",
                           const QByteArray &body = "Dzien dobry.\r\n")
{
    return "From: Jan <" + from + ">\r\nTo: tester@example.org\r\nSubject: " +
           (subject.isEmpty() ? "Test " + QByteArray::number(n) : subject) + "\r\nMessage-ID: <" +
           QByteArray::number(n) + ".transfer@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n\r\n" +
           body;
}

// Looks at the server's mail folder on disk, so the result does not depend on the POP3 code being
// tested. In a Maildir a message sits in "new" until the server has noticed it and in "cur"
// afterwards, so both are listed.
QStringList maildirFiles()
{
    QStringList out;
    const QString maildir = transferServers().Value(QStringLiteral("MAILDIR"));
    for (const char *sub : {"cur", "new"})
        out << QDir(maildir + u'/' + QLatin1String(sub)).entryList(QDir::Files);
    return out;
}

// Messages left by an earlier test would be offered to the next account as new and spoil its
// counts.
void emptyMaildir()
{
    const QString maildir = transferServers().Value(QStringLiteral("MAILDIR"));
    for (const char *sub : {"cur", "new"}) {
        QDir d(maildir + u'/' + QLatin1String(sub));
        for (const QString &f : d.entryList(QDir::Files))
            d.remove(f);
    }
}

// Records what the dispatcher reports and answers the dialogs from a script.
class RecordingHost : public TMailDMHost
{
public:
    bool Done = false;
    // -1 tells a run that has not reported apart from one that reported no new messages.
    int NewCount = -1;
    bool Notify = false;
    QList<TMailLoginRequest> Logins;
    // Left empty, the login dialog is answered with false, as if the user had cancelled it; an
    // empty Preview below accepts the rows unchanged.
    std::function<bool(TMailLoginRequest &)> Login;
    std::function<bool(QList<TNewMessageRow> &)> Preview;
    QStringList Alarms;

    // Setting Done is what ends the wait in run(). The last two flags are not recorded because no
    // test looks at them.
    void MailTransferDone(int newCount, bool notify, bool, bool) override
    {
        Done = true;
        NewCount = newCount;
        Notify = notify;
    }
    bool AskLogin(TMailLoginRequest &request) override
    {
        // Recorded before the script fills in the answer, so Logins keeps what the dispatcher
        // asked, with the user name and the reason it gave.
        Logins << request;
        return Login ? Login(request) : false;
    }
    bool ShowNewMessages(const QString &, QList<TNewMessageRow> &rows) override
    {
        return Preview ? Preview(rows) : true;
    }
    void ShowRuleAlarm(const QString &text) override { Alarms << text; }
};

// Each test has its own identity folder, settings and host, while the servers are shared. The
// usual path is to deliver messages, add an account through sql(), run a dispatcher, and then
// compare its status and log with the rows stored and the files left on the server. Dispatchers
// hold a pointer to host, so they are locals of the test body and are gone before the fixture.
class MailTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so servers that did not
        // start give this one message and no run of timeouts.
        ASSERT_TRUE(transferServers().Started()) << transferServers().Error().toStdString();
        emptyMaildir();
        transferServers().ClearReceived();
        folder = tmp.filePath(QStringLiteral("Identity"));
        zv::test::MakeMailIdentity(folder, kPassword);
        settings.SetDefaults();
        // Off unless a test turns it on, so that no message is sorted away as spam where a test
        // expects it in the inbox.
        settings.AntiSpamActive = false;
    }

    // Each call opens its own connection beside the dispatcher's, closed when the pointer goes.
    // Used as a temporary it lasts until the end of the statement.
    std::unique_ptr<MailIdentitySql> sql() { return std::make_unique<MailIdentitySql>(folder, kPassword); }

    // Adds an account that receives from the test server and returns its id. "implicit" takes the
    // POP3S port; "none" and "starttls" share the plain port and differ only in ssl_in. The
    // password goes through EncryptStoredText, the form in which the accounts table holds it.
    int addPop3Account(const QString &tls = QStringLiteral("none"), const QVariantMap &more = {})
    {
        QVariantMap v{{QStringLiteral("port_in"), transferServers().Port(tls == QLatin1String("implicit")
                                                                             ? QStringLiteral("POP3S_PORT")
                                                                             : QStringLiteral("POP3_PORT"))},
                      {QStringLiteral("ssl_in"), tls != QLatin1String("none")},
                      {QStringLiteral("username_in"), transferServers().User()},
                      {QStringLiteral("password_in"), EncryptStoredText(transferServers().Password())}};
        // insert replaces the value of a key already present, so a caller can override a default,
        // such as port_in with the port of a relay.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return sql()->AddAccount(v);
    }

    // An account that sends through the plain SMTP server with a login.
    static QVariantMap smtpAccount()
    {
        return {{QStringLiteral("port_out"), transferServers().Port(QStringLiteral("SMTP_NOTLS_PORT"))},
                {QStringLiteral("authentication_out"), 1},
                {QStringLiteral("username_out"), transferServers().User()},
                {QStringLiteral("password_out"), EncryptStoredText(transferServers().Password())}};
    }

    // As the tests use it, mode 0 sends and receives, 1 only sends and 2 only receives. Account 0
    // takes in all accounts. Without interactive a refused password ends the task and no dialog is
    // asked for.
    std::unique_ptr<TMailDM> dispatcher(int mode = 2, int accountId = 0, bool interactive = false)
    {
        auto dm = std::make_unique<TMailDM>(folder, settings, &host);
        // Makes the test servers' certificate verify. Tests about untrusted certificates clear
        // this list again before running.
        dm->ExtraCaCertificates = transferServers().Ca();
        // The test ports are not ones the dispatcher would know to speak TLS from the first byte,
        // so they are named here. On the plain port an account with ssl_in begins unencrypted and
        // upgrades.
        dm->ImplicitTlsPortsIn << transferServers().Port(QStringLiteral("POP3S_PORT"));
        dm->ImplicitTlsPortsOut << transferServers().Port(QStringLiteral("SMTP_IMPLICIT_PORT"));
        dm->Mode = mode;
        dm->AccountId = accountId;
        dm->Interactive = interactive;
        return dm;
    }

    // One whole run, as the main window starts it; false when it did not end.
    bool run(TMailDM &dm, int timeoutMs = 30000)
    {
        // The same host serves several runs in some tests; a Done left from the run before would
        // end the wait at once.
        host.Done = false;
        {
            // PrepareRun is called with the task lock held. The inner block releases it before
            // QueueTasks, the order used wherever these tests start a run.
            QMutexLocker lock(&MailTaskLock());
            // A run that was not prepared counts as ended only if the host has already been told
            // so.
            if (!dm.PrepareRun())
                return host.Done;
        }
        dm.QueueTasks();
        // Sleeps between turns of the event loop: a spinning main thread
        // would take the core the worker and the servers need.
        return zv::test::waitFor([this] { return host.Done; }, timeoutMs);
    }

    // Copies the log lines under the lock, since a worker may still be adding to them. Task ids
    // begin at 1 again with a new run, so 1 also finds the task when a dispatcher is run twice.
    QStringList details(TMailDM &dm, int taskId = 1)
    {
        QMutexLocker lock(&MailTaskLock());
        return dm.Tables().DetailsOf(taskId);
    }
    // Returns a copy, because the pointer from Find may be used only while the lock is held. An
    // unknown id gives a default row and no null pointer.
    TTaskStatusRow status(TMailDM &dm, int taskId = 1)
    {
        QMutexLocker lock(&MailTaskLock());
        const TTaskStatusRow *r = dm.Tables().Find(taskId);
        return r ? *r : TTaskStatusRow{};
    }
    // Covers every folder and sorts by subject, not by arrival. A copy in another folder therefore
    // shows as a second entry with the same subject.
    QStringList storedSubjects()
    {
        QStringList out;
        for (const QVariantList &r :
             sql()->Rows(QStringLiteral("SELECT subject FROM mail_messages ORDER BY subject")))
            out << r.at(0).toString();
        return out;
    }
    // One receive run of "Test 1" to "Test 3" where a trigger refuses a
    // write of "Test 2": the run fails, only the message before is kept.
    void receiveRefusingTheSecond(TMailDM &dm, MailIdentitySql &s)
    {
        // run() is true for a receive that failed too; it says only that the run ended, and the
        // failure is read from the status. A failing ASSERT here returns from this helper, not
        // from the test that called it.
        ASSERT_TRUE(run(dm));
        EXPECT_TRUE(status(dm).Error);
        EXPECT_EQ(storedSubjects(), QStringList{QStringLiteral("Test 1")});
        // One row, for "Test 1". The other two have none, so the next run takes them as new and
        // fetches them again.
        EXPECT_EQ(s.Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize")).toInt(), 1);
    }

    QTemporaryDir tmp;
    QString folder;
    TZvSettings settings;
    RecordingHost host;
};

TEST(NormalizeUid, DropsNumberSizeSuffixAndExcess)
{
    // A UIDL line is a message number, a space and the uid. From the second line "12 " is dropped
    // and everything from the comma on is cut. In the third, 80 characters become 70, the longest
    // unique id POP3 allows.
    const struct
    {
        QString line;
        QString uid;
    } cases[] = {
        {QStringLiteral("1 000000017abc"), QStringLiteral("000000017abc")},
        {QStringLiteral("12 1700000001.M1.host,S=2048:2,"), QStringLiteral("1700000001.M1.host")},
        {QStringLiteral("3 ") + QString(80, u'x'), QString(70, u'x')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TPOP3ThreadDM::NormalizeUid(c.line), c.uid) << c.line.toStdString();
}

TEST(DatabaseErrorLine, EachKindNamesItsCauseNeverAllDiskFull)
{
    // The same text is passed with every code, and it says "locked" in Polish. Since only the SQL
    // error repeats it, the other lines must have been chosen by the code and not by the text.
    const struct
    {
        int code;
        TMailDbErrorKind kind;
        QString line;
    } cases[] = {
        {ZV_ERR_CORRUPT, TMailDbErrorKind::Damaged,
         QStringLiteral("Błąd w strukturze bazy danych. Tożsamość wymaga naprawy.")},
        {ZV_ERR_READERROR, TMailDbErrorKind::Damaged,
         QStringLiteral("Błąd w strukturze bazy danych. Tożsamość wymaga naprawy.")},
        {ZV_ERR_DISKFULL, TMailDbErrorKind::DiskFull,
         QStringLiteral("Błąd zapisu do bazy danych. Brak wolnego miejsca na dysku.")},
        {ZV_ERR_LOCKED, TMailDbErrorKind::Locked,
         QStringLiteral("Baza danych jest zajęta przez inną operację. Spróbuj ponownie za chwilę.")},
        {ZV_ERR_SQL, TMailDbErrorKind::Other, QStringLiteral("Błąd bazy danych: zablokowane")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClassifyDatabaseError(c.code), c.kind) << c.code;
        EXPECT_EQ(DatabaseErrorLine(c.code, QStringLiteral("zablokowane")), c.line) << c.code;
    }
}

// Joins the fixture with a string parameter, which the test hands to addPop3Account as the
// connection kind. The same expectations then hold for plain, upgraded and implicit TLS
// connections.
class ReceiveOverEachConnection : public MailTransferTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ReceiveOverEachConnection, StoresEveryMessageWithItsSyncRow)
{
    for (int i = 1; i <= 3; ++i)
        transferServers().Deliver(transferMessage(i), i);
    const int account = addPop3Account(QString::fromLatin1(GetParam()));
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(host.NewCount, 3);
    EXPECT_TRUE(host.Notify);
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 2", "Test 3"}));
    auto s = sql();
    EXPECT_EQ(
        s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=3 AND state='R' AND "
                                "account_id=%1")
                     .arg(account))
            .toInt(),
        3);
    // One row for each message, marked read. These rows are what let the second run below
    // recognise the messages that stay on the server.
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize WHERE read=1 AND account_id=%1")
                           .arg(account))
                  .toInt(),
              3);
    const TTaskStatusRow st = status(*dm);
    // "Wykonane" means done. The log lines checked further down give, in turn, the connection to
    // the host, the number of messages on the server with the new ones among them, and the number
    // fetched.
    EXPECT_EQ(st.Action, QStringLiteral("Wykonane"));
    EXPECT_EQ(st.IconIndex, 6);
    EXPECT_FALSE(st.Error);
    // Every message counted, the last one too.
    EXPECT_EQ(st.Message, QStringLiteral("3/3"));
    EXPECT_EQ(st.Progress, 100);
    const QStringList lines = details(*dm);
    EXPECT_TRUE(lines.contains(QStringLiteral("Nawiązano połączenie z hostem 127.0.0.1.")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Liczba wiadomości na serwerze: 3 (Nowych: 3).")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Liczba pobranych wiadomości: 3")));
    // Left on the server, and not offered again.
    EXPECT_EQ(maildirFiles().size(), 3);
    // The second run finds the same three files on the server but must report 0 new messages and
    // store no duplicate.
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(host.NewCount, 0);
    EXPECT_EQ(storedSubjects().size(), 3);
}

// These are the names addPop3Account compares with. Any other string would be taken as an upgrade
// on the plain port.
INSTANTIATE_TEST_SUITE_P(Kinds, ReceiveOverEachConnection, ::testing::Values("none", "starttls", "implicit"));

// Small messages are parsed in memory while the ones before them are stored;
// one too large for memory goes into a file on the way. Each arrives whole
// and in the server's order.
TEST_F(MailTransferTest, SmallAndLargeMessagesArriveWholeAndInOrder)
{
    // 998 characters are the most a mail line may have without its CRLF, so the large body is
    // still valid mail. Each line adds 1000 bytes.
    const QByteArray line(998, 'x');
    QByteArray big;
    // The limit is 1,572,864 bytes, so the loop ends after 1573 lines with a body of 1,573,000
    // bytes.
    while (big.size() < 3 * 1024 * 1024 / 2)
        big += line + "\r\n";
    // The large body is the second one, so small messages come both before and after the one that
    // goes through a file.
    const QList<QByteArray> bodies{"Pierwsza.\r\n", big, "Trzecia.\r\n", "Czwarta.\r\n", "Piata.\r\n"};
    for (int i = 0; i < bodies.size(); ++i)
        transferServers().Deliver(transferMessage(i + 1, QByteArray(), "jan@example.org", bodies.at(i)),
                                  i + 1);
    addPop3Account();
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 2", "Test 3", "Test 4", "Test 5"}));
    auto s = sql();
    // The stored length need not match byte for byte, for instance when line ends take up a
    // different number of characters. Nine tenths, 1,415,700, still shows up a body that was cut
    // short.
    EXPECT_GE(
        s->Value(QStringLiteral("SELECT LENGTH(body) FROM mail_messages WHERE subject='Test 2'")).toInt(),
        big.size() * 9 / 10);
    EXPECT_EQ(s->Value(QStringLiteral("SELECT body FROM mail_messages WHERE subject='Test 4'"))
                  .toString()
                  .trimmed(),
              QStringLiteral("Czwarta."));
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize")).toInt(), 5);
    EXPECT_EQ(status(*dm).Message, QStringLiteral("5/5"));
    EXPECT_FALSE(status(*dm).Error);
}

// The encryption the user chose holds on any port: TLS from the first byte
// on ports the dispatcher does not know as such, both ways.
TEST_F(MailTransferTest, ChosenTlsFromTheFirstByteHoldsOnAnyPort)
{
    transferServers().Deliver(transferMessage(1), 1);
    auto s = sql();
    // One account for both directions, each on the port that speaks TLS from the first byte. The
    // short timeouts matter if the choice is ignored: the client would wait for a plain greeting
    // while the server waits for a TLS handshake, and neither would go on.
    const int account = addPop3Account(
        QStringLiteral("implicit"),
        {{QStringLiteral("encryption_in"), 2},
         {QStringLiteral("timeout_in"), 5},
         {QStringLiteral("port_out"), transferServers().Port(QStringLiteral("SMTP_IMPLICIT_PORT"))},
         {QStringLiteral("ssl_out"), true},
         {QStringLiteral("encryption_out"), 2},
         {QStringLiteral("timeout_out"), 5},
         {QStringLiteral("authentication_out"), 1},
         {QStringLiteral("username_out"), transferServers().User()},
         {QStringLiteral("password_out"), EncryptStoredText(transferServers().Password())}});
    // Folder 5 with state 'N' is a message waiting in the outbox, so mode 0 has something to send
    // as well as to receive.
    s->Exec(QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                           "recipients, body, body_format, content_type, char_set, size) VALUES (?, 5, 'N', "
                           "'wyjscie', 'Tester <tester@example.org>', 'ala@example.org', 'Tekst', 'P', "
                           "'text/plain', 'utf-8', 10)"),
            {account});
    const qsizetype sentBefore = transferServers().Received().size();
    auto dm = dispatcher(0);
    // Takes away the ports that dispatcher() filled in. Only the account's own encryption setting
    // can now tell the worker how to begin.
    dm->ImplicitTlsPortsIn.clear();
    dm->ImplicitTlsPortsOut.clear();
    ASSERT_TRUE(run(*dm));
    // Mode 0 makes two tasks for the one account, sending and receiving, with ids 1 and 2. Both
    // directions have to succeed.
    for (int task = 1; task <= 2; ++task)
        EXPECT_FALSE(status(*dm, task).Error) << details(*dm, task).join(u'|').toStdString();
    EXPECT_EQ(transferServers().Received().size(), sentBefore + 1);
    EXPECT_EQ(host.NewCount, 1);
    EXPECT_TRUE(storedSubjects().contains(QStringLiteral("Test 1")));
}

TEST_F(MailTransferTest, LeaveOnServerAndExpiry)
{
    for (int i = 1; i <= 3; ++i)
        transferServers().Deliver(transferMessage(i), i);
    // Expiry takes effect after 30 days. The account otherwise leaves its mail on the server, so
    // the first run removes nothing.
    const int keep = addPop3Account(QStringLiteral("none"), {{QStringLiteral("remove_expired"), true},
                                                             {QStringLiteral("expire_days"), 30}});
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(maildirFiles().size(), 3);
    auto s = sql();
    // Sorted by uid so that the three roles below, expired, kept and deleted, fall on known rows.
    // Which message has which role does not matter.
    const auto uids = s->Rows(QStringLiteral("SELECT uid FROM mail_synchronize ORDER BY uid"));
    ASSERT_EQ(uids.size(), 3);
    // Taken before the next run, so by then the first row is at least 30 days old, while the
    // second is 29 days and a few moments.
    const QDateTime now = zv::now();
    // Received 30 days ago: expired; 29 days ago: kept.
    s->Exec(QStringLiteral("UPDATE mail_synchronize SET received_date=? WHERE uid=?"),
            {now.addDays(-30), uids[0][0]});
    s->Exec(QStringLiteral("UPDATE mail_synchronize SET received_date=? WHERE uid=?"),
            {now.addDays(-29), uids[1][0]});
    // A message the store deleted goes from the server at the next run.
    s->Exec(QStringLiteral("UPDATE mail_synchronize SET deleted=1 WHERE uid=?"), {uids[2][0]});
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(maildirFiles().size(), 1);
    // The rows of uids gone from the server go at the next synchronisation.
    ASSERT_TRUE(run(*dm));
    // The run that removed messages from the server still had them in its list. Only the following
    // run gets a list without their uids and can drop the rows, leaving the 29-day-old one.
    EXPECT_EQ(s->Rows(QStringLiteral("SELECT uid FROM mail_synchronize WHERE account_id=%1").arg(keep)),
              (QList<QVariantList>{{uids[1][0]}}));

    // Without leave-on-server, the stored messages leave the server.
    s->Exec(QStringLiteral("UPDATE accounts SET leave_on_server=0"));
    // Two messages are now on the server, the kept one and this new one. The run must remove both,
    // also the one stored by an earlier run.
    transferServers().Deliver(transferMessage(4), 4);
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(maildirFiles().size(), 0);
    // Removal from the server does not touch the local store, so all four are still there,
    // including the one whose synchronisation row was marked deleted.
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 2", "Test 3", "Test 4"}));
}

// The log counts what happened: a message a rule deletes was fetched all
// the same and counts as deleted; what the server removes as the account
// keeps its mail is no deletion of the log.
TEST_F(MailTransferTest, TheLogCountsFetchedAndRuleDeletedMessages)
{
    for (int i = 1; i <= 2; ++i)
        transferServers().Deliver(transferMessage(i, i == 1 ? "do kosza" : QByteArray()), i);
    auto s = sql();
    // Kind 1 is a rule for incoming mail. The expression has one entry to a line: first how the
    // conditions combine, then the condition itself.
    s->Exec(QStringLiteral("INSERT INTO mail_filters (name, kind, \"order\", active, expression, action) "
                           "VALUES ('r', 1, 1, 1, ?, 'DELETE')"),
            {QStringLiteral("ALL\r\nSUBJECT CONTAINS \"kosza\"\r\n")});
    addPop3Account();
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    QStringList lines = details(*dm);
    EXPECT_TRUE(lines.contains(QStringLiteral("Liczba pobranych wiadomości: 2")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Liczba usuniętych wiadomości: 1")))
        << lines.join(u'|').toStdString();
    EXPECT_EQ(status(*dm).Message, QStringLiteral("2/2"));
    EXPECT_EQ(host.NewCount, 1); // the trashed one is not new
    // The rule's deletion is local. The account leaves its mail on the server, so both files
    // remain.
    EXPECT_EQ(maildirFiles().size(), 2);

    // Without leave-on-server all three go from the server; none was
    // deleted by a rule or as spam.
    s->Exec(QStringLiteral("UPDATE accounts SET leave_on_server=0"));
    transferServers().Deliver(transferMessage(3), 3);
    // A new dispatcher begins with an empty log, so the check for the word "deleted" cannot meet a
    // line from the first run.
    auto again = dispatcher();
    ASSERT_TRUE(run(*again));
    lines = details(*again);
    EXPECT_TRUE(lines.contains(QStringLiteral("Liczba pobranych wiadomości: 1")))
        << lines.join(u'|').toStdString();
    EXPECT_FALSE(lines.join(u'|').contains(QLatin1String("usuniętych"))) << lines.join(u'|').toStdString();
    EXPECT_EQ(maildirFiles().size(), 0);
}

TEST_F(MailTransferTest, WrongPasswordFailsAndTheInteractiveRetryLogsIn)
{
    transferServers().Deliver(transferMessage(1), 1);
    // The later map replaces the right password with a wrong one; everything else about the
    // account stays valid, so the login is the only thing that can fail.
    const int account = addPop3Account(
        QStringLiteral("none"), {{QStringLiteral("password_in"), EncryptStoredText(QStringLiteral("zle"))}});
    {
        auto dm = dispatcher();
        ASSERT_TRUE(run(*dm));
        EXPECT_TRUE(status(*dm).Error);
        // "Przerwane" means interrupted. The run itself ends normally, which is why run() is true
        // above.
        EXPECT_EQ(status(*dm).Action, QStringLiteral("Przerwane"));
        EXPECT_TRUE(details(*dm).contains(QStringLiteral("Niepoprawny identyfikator lub hasło.")));
        EXPECT_TRUE(storedSubjects().isEmpty());
        EXPECT_TRUE(host.Logins.isEmpty()); // a timer run never asks
    }
    // Interactive: the login dialog comes up; unticking "remember" takes
    // the stored password away.
    host.Login = [](TMailLoginRequest &r) {
        r.Password = transferServers().Password();
        r.RememberPassword = false;
        return true;
    };
    // The same account again, still with the wrong password stored, but now the run may ask.
    auto dm = dispatcher(2, 0, true);
    ASSERT_TRUE(run(*dm));
    // Exactly one question: the answer was accepted, and the login went on with it in the same
    // run.
    ASSERT_EQ(host.Logins.size(), 1);
    EXPECT_EQ(host.Logins.first().Username, transferServers().User());
    // The prompt says why it came: the server refused the password.
    const QStringList refusal = host.Logins.first().Refusal.split(u'\n');
    // The refusal has the program's own explanation on the first line and the server's words on
    // the second. The size is asserted first because at() needs both lines to exist.
    ASSERT_EQ(refusal.size(), 2) << host.Logins.first().Refusal.toStdString();
    EXPECT_EQ(refusal.at(0), QStringLiteral("Niepoprawny identyfikator lub hasło."));
    EXPECT_EQ(refusal.at(1), QStringLiteral("Odpowiedź serwera: Authentication failed."));
    EXPECT_FALSE(status(*dm).Error);
    EXPECT_EQ(storedSubjects(), QStringList{"Test 1"});
    auto s = sql();
    EXPECT_TRUE(s->Value(QStringLiteral("SELECT password_in FROM accounts WHERE account_id=%1").arg(account))
                    .isNull());
    // With the stored password gone, prompt_in makes the account ask for one at the next login.
    // Without it the account would have neither a password nor a question.
    EXPECT_TRUE(
        s->Value(QStringLiteral("SELECT prompt_in FROM accounts WHERE account_id=%1").arg(account)).toBool());
}

// With implicit TLS the handshake fails before the server has said anything in POP3, which from
// outside looks like a server that does not answer. The log must name the certificate and not a
// timeout.
TEST_F(MailTransferTest, AnUntrustedCertificateFromTheFirstByteIsNamedAsTheReason)
{
    transferServers().Deliver(transferMessage(1), 1);
    addPop3Account(QStringLiteral("implicit"));
    auto dm = dispatcher();
    dm->ExtraCaCertificates.clear();
    ASSERT_TRUE(run(*dm));
    EXPECT_TRUE(status(*dm).Error);
    // The certificate, not a server that did not answer.
    EXPECT_TRUE(details(*dm).contains(
        QStringLiteral("Certyfikat serwera 127.0.0.1 nie został pozytywnie zweryfikowany.")))
        << details(*dm).join(u'|').toStdString();
    EXPECT_FALSE(details(*dm).contains(QStringLiteral("Limit czasu na odpowiedź został przekroczony.")));
}

// Here the connection begins in plain text and the certificate is met at the upgrade. Trust is
// recorded by identity folder, account, host and SHA-256 digest, and the runs below change one
// thing at a time to show that the account counts.
TEST_F(MailTransferTest, UntrustedCertificateStopsTheLoginUntilTheUserTrustsIt)
{
    transferServers().Deliver(transferMessage(1), 1);
    // Without the test CA the server's certificate does not verify.
    const int account = addPop3Account(QStringLiteral("starttls"));
    auto dm = dispatcher();
    dm->ExtraCaCertificates.clear();
    ASSERT_TRUE(run(*dm));
    EXPECT_TRUE(status(*dm).Error) << details(*dm).join(u'|').toStdString();
    // Nothing is fetched over the connection: once the upgrade fails, the run must not carry on
    // unencrypted.
    EXPECT_TRUE(storedSubjects().isEmpty());
    EXPECT_TRUE(details(*dm).contains(QStringLiteral("Nie można nawiązać połączenia SSL z hostem 127.0.0.1")))
        << details(*dm).join(u'|').toStdString();
    EXPECT_TRUE(details(*dm).contains(
        QStringLiteral("Certyfikat serwera 127.0.0.1 nie został pozytywnie zweryfikowany.")));

    // Trusted for another account: still refused. Trusted for this one: the
    // worker's connection takes it.
    const QList<QSslCertificate> server = QSslCertificate::fromPath(
        QFileInfo(transferServers().Value(QStringLiteral("CA"))).path() + "/server.crt");
    ASSERT_EQ(server.size(), 1);
    // The digest of the certificate the server really presents, read from the file beside the test
    // CA.
    const QByteArray digest = server.first().digest(QCryptographicHash::Sha256);
    // Another account number with the right host and digest. If the lookup left the account out,
    // the next run would wrongly succeed.
    zv::mail::TrustCertificate(folder, account + 1, QStringLiteral("127.0.0.1"), digest);
    auto other = dispatcher();
    other->ExtraCaCertificates.clear();
    ASSERT_TRUE(run(*other));
    EXPECT_TRUE(status(*other).Error);
    EXPECT_TRUE(storedSubjects().isEmpty());
    zv::mail::TrustCertificate(folder, account, QStringLiteral("127.0.0.1"), digest);
    // Each attempt has a new dispatcher with the CA list cleared again, so the recorded trust is
    // the only reason this one can succeed.
    auto trusted = dispatcher();
    trusted->ExtraCaCertificates.clear();
    ASSERT_TRUE(run(*trusted));
    EXPECT_FALSE(status(*trusted).Error) << details(*trusted).join(u'|').toStdString();
    EXPECT_EQ(storedSubjects(), QStringList{QStringLiteral("Test 1")});
}

// Rules and spam overrides: which folder, flag and spam mark a message ends with.
TEST_F(MailTransferTest, RulesAndSpamOverrides)
{
    settings.AntiSpamActive = true;
    settings.AntiSpamScore = 90;
    // With learning on, the verdict on one message could change the score of those after it; off,
    // the seven cases stay independent.
    settings.AntiSpamAutoLearn = false;
    settings.IncludeWhiteList = true;
    settings.IncludeBlackList = true;
    settings.MoveSpamIfMarked = true;
    settings.BlockedCountries = {QStringLiteral("xx")};
    auto s = sql();
    s->Exec(QStringLiteral("INSERT INTO black_list (email) VALUES ('zly@example.org')"));
    // The account's own address is on both lists. As its message must end as spam, the case shows
    // that the white entry does not rescue it while the black entry still counts.
    s->Exec(QStringLiteral("INSERT INTO black_list (email) VALUES ('tester@example.org')"));
    s->Exec(QStringLiteral("INSERT INTO white_list (email) VALUES ('tester@example.org')"));
    // Adds a rule at a given place in the order in which rules are tried. Active and kind have
    // defaults, since only one rule here is switched off and all of them are for incoming mail.
    auto rule = [&](int order, const QString &expression, const QString &action, int active = 1,
                    int kind = 1) {
        s->Exec(QStringLiteral("INSERT INTO mail_filters (name, kind, \"order\", active, expression, action) "
                               "VALUES ('r', ?, ?, ?, ?, ?)"),
                {kind, order, active, expression, action});
    };
    rule(1, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"gone\"\r\n"), QStringLiteral("MOVE-TO 999"));
    rule(2, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"gone\"\r\n"), QStringLiteral("SET-FLAG"));
    rule(3, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"trash\"\r\n"), QStringLiteral("DELETE"));
    rule(4, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"trash\"\r\n"), QStringLiteral("SET-FLAG"));
    rule(5, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"off\"\r\n"), QStringLiteral("SET-FLAG"), 0);
    rule(6, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"alarm\"\r\n"), QStringLiteral("DISPLAY-ALARM"));

    const struct
    {
        QByteArray subject;
        QByteArray from;
        int folder; // 0: the spam folder
        bool flagged;
        bool spam;
    } cases[] = {
        {"gone folder", "jan@example.org", 3, true, false}, // first rule's folder is missing: the next acts
        {"to trash", "jan@example.org", 7, false, false},   // only the first matching rule acts
        {"off rule", "jan@example.org", 3, false, false},   // an inactive rule never acts
        {"blocked", "zly@example.org", 0, false, true},     // black list
        {"country", "jan@example.xx", 0, false, true},      // blocked country
        {"own", "tester@example.org", 0, false, true},      // an own address is never white-listed
        {"alarm", "jan@example.org", 3, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        ++n;
        transferServers().Deliver(transferMessage(n, c.subject, c.from), n);
    }
    addPop3Account();
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    // The spam folder has no fixed id and is looked up by name. An id above 7 is outside the
    // standard folders, and the check also catches a 0 from a lookup that found nothing.
    const int spamFolder =
        s->Value(QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_name='Spam'")).toInt();
    ASSERT_GT(spamFolder, 7);
    for (const auto &c : cases) {
        const auto rows =
            s->Rows(QStringLiteral("SELECT folder_id, flagged, spam, delete_folder FROM mail_messages "
                                   "WHERE subject='%1'")
                        .arg(QString::fromLatin1(c.subject)));
        ASSERT_EQ(rows.size(), 1) << c.subject.constData();
        // A 0 in the table stands for the id just looked up, which was not known when the table
        // was written.
        EXPECT_EQ(rows[0][0].toInt(), c.folder ? c.folder : spamFolder) << c.subject.constData();
        EXPECT_EQ(rows[0][1].toBool(), c.flagged) << c.subject.constData();
        EXPECT_EQ(rows[0][2].toBool(), c.spam) << c.subject.constData();
        if (c.folder == 7) {
            EXPECT_EQ(rows[0][3].toInt(), 3) << "a trashed message remembers its folder";
        }
    }
    // The alarm text is "Message: subject from sender" and uses the sender's display name, not the
    // address.
    EXPECT_EQ(host.Alarms, QStringList{QStringLiteral("Wiadomość: alarm od Jan")});
    // Spam and rule-deleted messages are not new.
    EXPECT_EQ(host.NewCount, 3);
}

// The address book as white and black list: a sender some contact has (in
// any case) passes, any other is spam.
TEST_F(MailTransferTest, TheAddressBookVouchesForItsSendersAndAgainstTheRest)
{
    settings.AntiSpamActive = true;
    settings.AntiSpamScore = 90;
    settings.AntiSpamAutoLearn = false;
    settings.IncludeWhiteList = true;
    settings.KnownAsWhiteList = true;
    settings.IncludeBlackList = true;
    settings.UnknownAsBlackList = true;
    settings.MoveSpamIfMarked = true;
    auto s = sql();
    // The contact is stored in mixed case while the message below comes from the lower-case form,
    // so a case-sensitive comparison would make the known sender spam.
    s->Exec(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                           "VALUES (1, 'P', 3, 'Znajomy@Example.org')"));
    transferServers().Deliver(transferMessage(1, "known", "znajomy@example.org"), 1);
    transferServers().Deliver(transferMessage(2, "unknown", "obcy@example.org"), 2);
    addPop3Account();
    auto dm = dispatcher();
    ASSERT_TRUE(run(*dm));
    // EXPECT does not stop the test, so the lambda checks for an empty result itself before it
    // reads the first row.
    const auto spam = [&](const char *subject) {
        const auto rows = s->Rows(
            QStringLiteral("SELECT spam FROM mail_messages WHERE subject='%1'").arg(QLatin1String(subject)));
        EXPECT_EQ(rows.size(), 1) << subject;
        return !rows.isEmpty() && rows[0][0].toBool();
    };
    EXPECT_FALSE(spam("known"));
    EXPECT_TRUE(spam("unknown"));
}

// A message whose parts cannot be stored leaves no row behind (no message
// without its attachment is committed), the messages before it are kept and
// it stays on the server for the next run.
TEST_F(MailTransferTest, AMessageThatFailsToStoreLeavesNothingOfItBehind)
{
    // This starts in the middle of a header: the From to Date lines are put in front at delivery.
    // The mail has a text part and one attachment, so storing it needs a row in message_parts.
    const QByteArray attached = "Subject: Test 2\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                "--b\r\nContent-Type: text/plain\r\n\r\nW zalaczniku.\r\n"
                                "--b\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Disposition: attachment; filename=\"dane.bin\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--b--\r\n";
    transferServers().Deliver(transferMessage(1), 1);
    transferServers().Deliver(
        "From: Jan <jan@example.org>\r\nTo: tester@example.org\r\n"
        "Message-ID: <2.transfer@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n" +
            attached,
        2);
    transferServers().Deliver(transferMessage(3), 3);
    addPop3Account();
    auto s = sql();
    // The condition reads the subject through the new part's message id, so the message row has to
    // be written before the refusal can come. RAISE(ABORT) undoes only the failing insert and
    // leaves the transaction open; taking back the message row is up to the receive.
    s->Exec(
        QStringLiteral("CREATE TRIGGER tbl.refuse_part BEFORE INSERT ON message_parts WHEN "
                       "(SELECT subject FROM mail_messages WHERE mail_msg_id = NEW.mail_msg_id) = 'Test 2' "
                       "BEGIN SELECT RAISE(ABORT, 'no room'); END"));
    auto dm = dispatcher();
    receiveRefusingTheSecond(*dm, *s);
    // Plain messages like "Test 1" have no part rows, so anything found here would be left over
    // from "Test 2".
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM message_parts")).toInt(), 0);

    s->Exec(QStringLiteral("DROP TRIGGER tbl.refuse_part"));
    // The same dispatcher runs again with the obstacle removed. "Test 2" and "Test 3" are still on
    // the server and are now stored.
    ASSERT_TRUE(run(*dm));
    EXPECT_FALSE(status(*dm).Error);
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 2", "Test 3"}));
    // The text part goes into the message's body, so only the attachment counts. A part left by
    // the failed attempt or stored twice would show here.
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM message_parts p JOIN mail_messages m "
                                      "ON m.mail_msg_id = p.mail_msg_id WHERE m.subject = 'Test 2'"))
                  .toInt(),
              1);
}

// A rule's work is undone with its message when the message's
// synchronisation row cannot be written: no copy a rule made stays behind,
// and the next run stores the message and its copy.
TEST_F(MailTransferTest, ARuleCopyIsUndoneWithAMessageThatFailsToStore)
{
    for (int n = 1; n <= 3; ++n)
        transferServers().Deliver(transferMessage(n), n);
    addPop3Account();
    auto s = sql();
    // Copies "Test 2" into folder 7 while the message itself stays in the inbox, so one delivery
    // leads to two rows that have to be undone together.
    s->Exec(QStringLiteral("INSERT INTO mail_filters (name, kind, \"order\", active, expression, action) "
                           "VALUES ('r', 1, 1, 1, ?, 'COPY-TO 7')"),
            {QStringLiteral("ALL\r\nSUBJECT CONTAINS \"Test 2\"\r\n")});
    // Refuses a synchronisation row as soon as a "Test 2" is stored. The row for "Test 1" gets
    // through because it is written before the next message goes in; the row for "Test 2" comes
    // after the message and its copy and fails.
    s->Exec(QStringLiteral("CREATE TRIGGER tbl.refuse_sync BEFORE INSERT ON mail_synchronize WHEN "
                           "(SELECT COUNT(*) FROM mail_messages WHERE subject = 'Test 2') > 0 "
                           "BEGIN SELECT RAISE(ABORT, 'no room'); END"));
    auto dm = dispatcher();
    receiveRefusingTheSecond(*dm, *s);

    s->Exec(QStringLiteral("DROP TRIGGER tbl.refuse_sync"));
    ASSERT_TRUE(run(*dm));
    EXPECT_FALSE(status(*dm).Error);
    // "Test 2" appears twice, in the inbox and as the copy. Three would mean that the first
    // attempt had left something behind.
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 2", "Test 2", "Test 3"}));
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE subject = 'Test 2' AND "
                                      "folder_id = 7"))
                  .toInt(),
              1);
}

TEST_F(MailTransferTest, OutboxWithTheSecondMessageRefused)
{
    settings.SaveInSentItems = true;
    auto s = sql();
    // skip takes the account out of receiving. Only the outgoing side is filled in, since mode 0
    // below must not make a receive task for it.
    const int account = s->AddAccount(
        {{QStringLiteral("port_out"), transferServers().Port(QStringLiteral("SMTP_NOTLS_PORT"))},
         {QStringLiteral("authentication_out"), 1},
         {QStringLiteral("username_out"), transferServers().User()},
         {QStringLiteral("password_out"), EncryptStoredText(transferServers().Password())},
         {QStringLiteral("skip"), true}});
    // The middle recipient is one the test server rejects, so there is a message before the
    // failure and one after it.
    for (const char *to : {"ala@example.org", "refused@example.org", "ola@example.org"})
        s->Exec(QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                               "recipients, body, body_format, char_set, size) VALUES (?, 5, 'N', ?, "
                               "'Tester <tester@example.org>', ?, 'Tekst', 'P', 'utf-8', 100)"),
                {account, QStringLiteral("do %1").arg(QLatin1String(to)), QString::fromLatin1(to)});
    auto dm = dispatcher(0);
    ASSERT_TRUE(run(*dm));
    // Skipped for receiving, sent all the same; the first failure ends the pass.
    ASSERT_EQ(dm->Tables().TaskStatus.size(), 1);
    EXPECT_TRUE(status(*dm).Error) << details(*dm).join(u'|').toStdString();
    EXPECT_EQ(transferServers().Received().size(), 1);
    // Ordered by id, which is the order of insertion, so the rows match the three recipients
    // above.
    const auto rows =
        s->Rows(QStringLiteral("SELECT subject, folder_id, state FROM mail_messages ORDER BY mail_msg_id"));
    ASSERT_EQ(rows.size(), 3);
    // Folder 6 with state 'S' is a sent message. The refused one and the one not reached stay in
    // folder 5 and can be sent later.
    EXPECT_EQ(rows[0][1].toInt(), 6);
    EXPECT_EQ(rows[0][2].toString(), QStringLiteral("S"));
    EXPECT_EQ(rows[1][1].toInt(), 5);
    EXPECT_EQ(rows[2][1].toInt(), 5);
    const QStringList lines = details(*dm);
    // The server's own reply must be in the log. Its place among the lines is not fixed and its
    // wording is the server's, so only the beginning of some line is compared.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("Odpowiedź serwera: "));
    })) << lines.join(u'|').toStdString();
    // "Sent 1/3 messages" is the closing line of a failed pass too. What follows the bracket is
    // left out of the comparison.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Wysłano 1/3 wiadomości. (")))
        << lines.join(u'|').toStdString();
}

TEST_F(MailTransferTest, SentMessagesAndOutgoingRules)
{
    settings.SaveInSentItems = false;
    auto s = sql();
    const int account = s->AddAccount(smtpAccount());
    // Kind 2 makes these rules for outgoing mail. The subject is placed in the expression by the
    // lambda, so callers give only the word to look for.
    auto rule = [&](int order, const QString &subject, const QString &action, int active = 1) {
        s->Exec(QStringLiteral("INSERT INTO mail_filters (name, kind, \"order\", active, expression, action) "
                               "VALUES ('r', 2, ?, ?, ?, ?)"),
                {order, active, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"%1\"\r\n").arg(subject), action});
    };
    rule(1, QStringLiteral("znika"), QStringLiteral("MOVE-TO 999")); // the folder is gone: does not act
    rule(2, QStringLiteral("kosz"), QStringLiteral("DELETE"));
    rule(3, QStringLiteral("zwykla"), QStringLiteral("MOVE-TO 4"), 0); // inactive
    for (const char *subject : {"zwykla", "kosz", "znika"})
        s->Exec(
            QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                           "recipients, body, body_format, char_set, size) VALUES (?, 5, 'N', ?, "
                           "'Tester <tester@example.org>', 'ala@example.org', 'Tekst', 'P', 'utf-8', 10)"),
            {account, QString::fromLatin1(subject)});
    auto dm = dispatcher(1);
    ASSERT_TRUE(run(*dm));
    EXPECT_FALSE(status(*dm).Error) << details(*dm).join(u'|').toStdString();
    // All three went out: rules act on the sent message and do not keep it from being sent, not
    // even the one that deletes. The other two messages had no rule that could act and, with Sent
    // items off, left no row.
    EXPECT_EQ(transferServers().Received().size(), 3);
    // Without Sent items the sent message is gone; the rule's trash keeps
    // where it came from.
    EXPECT_EQ(s->Rows(QStringLiteral("SELECT subject, folder_id, delete_folder, state FROM mail_messages")),
              (QList<QVariantList>{{QStringLiteral("kosz"), 7, 5, QStringLiteral("S")}}));
    // The closing log line says that the connection to the host has ended, so the worker logged
    // out after the last message.
    EXPECT_EQ(details(*dm).last(), QStringLiteral("Połączenie z hostem 127.0.0.1 zostało zakończone."));
}

// Whatever made it (a read receipt is stored without a Message-ID), a sent
// message carries Message-ID, Date, MIME-Version and a transfer encoding
// that fits its body; the stored row keeps the id it went out with.
TEST_F(MailTransferTest, EverySentMessageCarriesItsIdDateAndEncoding)
{
    // The rows have to survive the sending, because the id each message went out with is read back
    // from them at the end.
    settings.SaveInSentItems = true;
    auto s = sql();
    const int account = s->AddAccount(smtpAccount());
    // Pure ASCII text has one right answer. The text with Polish letters may go as 8-bit or as
    // quoted-printable, so both are accepted.
    const struct
    {
        const char *subject;
        QString body;
        QByteArrayList encodings;
    } cases[] = {{"ascii", QStringLiteral("Tekst"), {"7bit"}},
                 {"polski", QStringLiteral("Wiadomość została wyświetlona"), {"8bit", "quoted-printable"}}};
    for (const auto &c : cases)
        s->Exec(QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                               "recipients, body, body_format, content_type, char_set, size) VALUES (?, 5, "
                               "'N', ?, 'Tester <tester@example.org>', 'ala@example.org', ?, 'P', "
                               "'text/plain', 'iso-8859-2', 100)"),
                {account, QString::fromLatin1(c.subject), c.body});
    auto dm = dispatcher(1);
    ASSERT_TRUE(run(*dm));
    EXPECT_FALSE(status(*dm).Error) << details(*dm).join(u'|').toStdString();
    const QList<QByteArray> received = transferServers().Received();
    ASSERT_EQ(received.size(), 2);
    // The messages are sent in the order of insertion, so index i pairs a received message with
    // its case.
    for (int i = 0; i < 2; ++i) {
        // The header up to the blank line. Adding 2 keeps the CRLF of the last header line, so a
        // search for "name: value" with its line end also works there.
        const QByteArray head = received.at(i).left(received.at(i).indexOf("\r\n\r\n") + 2);
        SCOPED_TRACE(head.constData());
        const QRegularExpression id(QStringLiteral("\r\nMessage-ID: (<[^@>\\s]+@example\\.org>)\r\n"),
                                    QRegularExpression::CaseInsensitiveOption);
        // The pattern requires a line break before the field name. The added one lets the field be
        // found on the very first line too, while a name inside another line still does not match.
        const QRegularExpressionMatch m = id.match(QString::fromLatin1("\r\n" + head));
        ASSERT_TRUE(m.hasMatch());
        EXPECT_TRUE(head.contains("\r\nDate: ") || head.startsWith("Date: "));
        EXPECT_TRUE(head.contains("MIME-Version: 1.0\r\n"));
        EXPECT_TRUE(
            std::any_of(cases[i].encodings.cbegin(), cases[i].encodings.cend(), [&](const QByteArray &e) {
                return head.contains("Content-Transfer-Encoding: " + e + "\r\n");
            }));
        // The stored id is compared together with its angle brackets, as group 1 captured it.
        EXPECT_EQ(s->Value(QStringLiteral("SELECT message_id FROM mail_messages WHERE subject='%1'")
                               .arg(QLatin1String(cases[i].subject)))
                      .toString(),
                  m.captured(1));
    }
}

TEST_F(MailTransferTest, StopDuringALongDownloadEndsIt)
{
    const QByteArray line(998, 'x');
    QByteArray big;
    // 8 MiB are 8,388,608 bytes, so the loop ends at 8,389,000. The relay passes on 1 MiB, which
    // leaves the first message well short of complete.
    while (big.size() < 8 * 1024 * 1024)
        big += line + "\r\n";
    transferServers().Deliver(transferMessage(1, "duza", "jan@example.org", big), 1);
    transferServers().Deliver(transferMessage(2, "druga", "jan@example.org", big), 2);
    // The relay holds the rest of the first message back and the read waits
    // an hour: only the stop can end the download, however slow the machine.
    zv::test::HoldingRelay relay(quint16(transferServers().Port(QStringLiteral("POP3_PORT"))), 1024 * 1024);
    // The relay's port replaces the server's, so all of the account's traffic goes through it.
    addPop3Account(QStringLiteral("none"),
                   {{QStringLiteral("port_in"), int(relay.Start())}, {QStringLiteral("timeout_in"), 3600}});
    auto dm = dispatcher();
    {
        // Started by hand and not with run(), which would wait for an end that does not come while
        // the relay is holding.
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(dm->PrepareRun());
    }
    dm->QueueTasks();
    ASSERT_TRUE(zv::test::waitFor([&] { return relay.Holding(); }));
    // Nothing waits between this call and the checks below, so StopAll must not return before the
    // worker has ended and its connection is closed.
    dm->StopAll();
    EXPECT_TRUE(relay.ClosedWhileHolding());
    EXPECT_FALSE(dm->Busy());
    EXPECT_EQ(status(*dm).Action, QStringLiteral("Przerwane"));
    // The unfinished message has left neither a row nor a synchronisation entry, so the next
    // receive would begin with it again.
    EXPECT_TRUE(storedSubjects().isEmpty());
    EXPECT_EQ(sql()->Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize")).toInt(), 0);
}

// A draft saved while a receive stores its messages waits for the message
// in hand, never for the end of the batch or of the receive. The relay holds
// a download back, as a slow server does, while the batch is open.
TEST_F(MailTransferTest, ADraftSavedDuringAReceiveNeverFailsForTheLock)
{
    const QByteArray line(998, 'x');
    QByteArray big;
    while (big.size() < 2 * 1024 * 1024)
        big += line + "\r\n";
    // Many small messages with the large one in second place: the first can be stored before the
    // download is held, and plenty remain to be written after the release.
    const int count = 150;
    for (int i = 1; i <= count; ++i)
        transferServers().Deliver(
            i == 2 ? transferMessage(i, "duza", "jan@example.org", big) : transferMessage(i), i);
    zv::test::HoldingRelay relay(quint16(transferServers().Port(QStringLiteral("POP3_PORT"))), 256 * 1024);
    addPop3Account(QStringLiteral("none"), {{QStringLiteral("port_in"), int(relay.Start())}});
    auto dm = dispatcher();
    host.Done = false;
    {
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(dm->PrepareRun());
    }
    dm->QueueTasks();
    ASSERT_TRUE(zv::test::waitFor([&] { return relay.Holding(); }));

    // The composer's save, with the program's own lock wait.
    auto s = sql();
    // Both tables are on a connection of their own, so each save competes with the receive worker
    // for the database lock, as a composer's would.
    TZvTable messages(&s->db, QStringLiteral("mail_messages"));
    TZvTable parts(&s->db, QStringLiteral("message_parts"));
    messages.Open();
    parts.Open();
    int saved = 0;
    QStringList failures;
    // Saves one draft in folder 4 and counts it only once the store has returned. An engine error,
    // a locked database among them, is collected with its code so that the test can go on and show
    // all of them at the end.
    auto saveDraft = [&] {
        TIdDBMessage m;
        m.Messages = &messages;
        m.Attachments = m.RelatedParts = &parts;
        m.AttachmentFolder = QDir(folder).filePath(QStringLiteral("Attachments"));
        m.FolderId = 4;
        TOutgoingMessage o;
        o.Account = {1, QStringLiteral("Jan <jan@example.org>"), QStringLiteral("jan@example.org"),
                     QString()};
        o.Recipients = {{1, QString(), QStringLiteral("anna@example.com")}};
        o.Subject = QStringLiteral("Szkic %1").arg(saved);
        o.Body = {QStringLiteral("Dzień dobry.")};
        o.Build(m);
        try {
            StoreOutgoingMessage(s->db, m, mmtNew, 0);
            ++saved;
        } catch (const EZvEngineError &e) {
            failures << QStringLiteral("%1: %2").arg(e.ErrorCode()).arg(e.Message());
        }
    };
    // While the download is held the batch stays open.
    for (int i = 0; i < 5; ++i)
        saveDraft();
    // The five saves before this ran while the download could not move. Had they needed the end of
    // the batch, nothing would have let them through before their lock wait ran out.
    relay.Release();
    // Then while the rest comes in and is stored batch after batch.
    ASSERT_TRUE(zv::test::waitFor([&] {
        // Every look at the condition first saves another draft, so saving goes on until the run
        // reports its end.
        saveDraft();
        return host.Done;
    }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
    // More than the five from the first stage, so at least one draft was also saved after the
    // release.
    EXPECT_GT(saved, 5);
    EXPECT_FALSE(status(*dm).Error);
    // arg() replaces every %1 with the same value, which gives "150/150".
    EXPECT_EQ(status(*dm).Message, QStringLiteral("%1/%1").arg(count));
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=3")).toInt(),
              count);
    // State 'E' marks the drafts. Their number must equal the saves that returned, so none was
    // lost and none stored twice.
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE state='E'")).toInt(), saved);
}

TEST_F(MailTransferTest, QueuedTaskIdsAndSkip)
{
    // With a single thread A runs while B and C wait in the queue, which is what makes skipping B
    // possible.
    settings.ParallelMailThreads = false;
    const int a =
        addPop3Account(QStringLiteral("none"), {{QStringLiteral("account_name"), QStringLiteral("A")}});
    const int b =
        addPop3Account(QStringLiteral("none"), {{QStringLiteral("account_name"), QStringLiteral("B")}});
    const int c =
        addPop3Account(QStringLiteral("none"), {{QStringLiteral("account_name"), QStringLiteral("C")}});
    auto dm = dispatcher(2, a);
    {
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(dm->PrepareRun());
    }
    dm->QueueTasks();
    // QueueTasks is called again while the run is under way, each time for another account, and
    // adds to the tasks already there.
    dm->AccountId = b;
    dm->QueueTasks();
    dm->AccountId = c;
    dm->QueueTasks();
    dm->AccountId = c; // a second request for the same account adds nothing
    dm->QueueTasks();
    ASSERT_EQ(dm->Tables().TaskStatus.size(), 3);
    // B is queued behind A (one thread): skipping it drops its row, and the
    // next task still gets a fresh id.
    dm->SkipTask(2);
    ASSERT_EQ(dm->Tables().TaskStatus.size(), 2);
    dm->AccountId = b;
    dm->QueueTasks();
    QList<int> ids;
    for (const TTaskStatusRow &r : dm->Tables().TaskStatus)
        ids << r.TaskId;
    // A has 1 and C has 3. B had 2 until it was skipped, and its second request gets 4: an id is
    // not used again, so a late reference to task 2 cannot hit a different task.
    EXPECT_EQ(ids, (QList<int>{1, 3, 4}));
    // Waits until the workers have finished, so that the dispatcher is not destroyed while they
    // are running.
    EXPECT_TRUE(zv::test::waitFor([&] { return !dm->Busy(); }, 20000));
}

TEST_F(MailTransferTest, HeaderPreviewChoosesWhatIsDownloaded)
{
    for (int i = 1; i <= 3; ++i)
        transferServers().Deliver(transferMessage(i), i);
    addPop3Account();
    QStringList shown;
    // Plays the user in the preview: notes what each row shows, unticks the second and confirms.
    // shown is captured by reference and is read after the run.
    host.Preview = [&shown](QList<TNewMessageRow> &rows) {
        for (const TNewMessageRow &r : rows)
            shown << r.Subject + u'/' + r.From;
        rows[1].Receive = false; // read, never downloaded
        return true;
    };
    auto dm = dispatcher();
    dm->HeadersOnly = true;
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(shown, (QStringList{"Test 1/Jan <jan@example.org>", "Test 2/Jan <jan@example.org>",
                                  "Test 3/Jan <jan@example.org>"}));
    // Leaving out the middle one shows that the choice is matched to the right message and does
    // not merely shorten the list.
    EXPECT_EQ(storedSubjects(), (QStringList{"Test 1", "Test 3"}));
    // The skipped one counts as dealt with: not offered again.
    host.Preview = [](QList<TNewMessageRow> &rows) { return rows.isEmpty(); };
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(storedSubjects().size(), 2);
    // Cancel keeps everything on the server and stores nothing.
    transferServers().Deliver(transferMessage(4), 4);
    host.Preview = [](QList<TNewMessageRow> &) { return false; };
    ASSERT_TRUE(run(*dm));
    EXPECT_EQ(storedSubjects().size(), 2);
}

TEST_F(MailTransferTest, SendTasksStartFirstWithinTheThreadLimit)
{
    settings.ParallelMailThreads = true;
    // Two threads for three accounts, so at least one send task has to wait and the order of
    // starting can be seen.
    settings.MaxMailThreads = 2;
    auto s = sql();
    QList<int> accounts;
    for (const char *name : {"A", "B", "C"}) {
        const int id = addPop3Account(
            QStringLiteral("none"),
            {{QStringLiteral("account_name"), QString::fromLatin1(name)},
             {QStringLiteral("port_out"), transferServers().Port(QStringLiteral("SMTP_NOTLS_PORT"))},
             {QStringLiteral("authentication_out"), 1},
             {QStringLiteral("username_out"), transferServers().User()},
             {QStringLiteral("password_out"), EncryptStoredText(transferServers().Password())}});
        // One waiting message for each account, so each has something to send as well as to
        // receive.
        s->Exec(
            QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                           "recipients, body, body_format, char_set, size) VALUES (?, 5, 'N', 'x', "
                           "'Tester <tester@example.org>', 'ala@example.org', 'Tekst', 'P', 'utf-8', 10)"),
            {id});
        accounts << id;
    }
    auto dm = dispatcher(0);
    {
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(dm->PrepareRun());
    }
    dm->QueueTasks();
    EXPECT_EQ(dm->ThreadLimit(), 2);
    // The first two tasks run at once, and by the kinds checked below both are sends. The third
    // send still comes before any receive.
    EXPECT_EQ(dm->RunningTaskIds(), (QList<int>{1, 2}));
    QList<QChar> kinds;
    for (const TTaskStatusRow &r : dm->Tables().TaskStatus)
        kinds << r.Kind;
    EXPECT_EQ(kinds, (QList<QChar>{u'S', u'S', u'S', u'R', u'R', u'R'}));
    ASSERT_TRUE(zv::test::waitFor([&] { return host.Done; }, 30000));
    EXPECT_EQ(transferServers().Received().size(), 3);
    // No message is left in the outbox, so the send task that had to wait was carried out too.
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=5")).toInt(), 0);
}

// The child half of the kill test: one receive run into the given identity.
TEST(MailTransferChild, Receive)
{
    // This test is part of the same program and is met in an ordinary pass as well. Without the
    // variable it has no identity to work on and skips.
    const QString identity = qEnvironmentVariable("ZV_TRANSFER_CHILD_IDENTITY");
    if (identity.isEmpty())
        GTEST_SKIP() << "run by KilledReceiveStoresEveryMessageOnce";
    TZvSettings settings;
    settings.SetDefaults();
    RecordingHost host;
    // No test CA is set here because the parent's account uses the plain port.
    TMailDM dm(identity, settings, &host);
    dm.Mode = 2;
    dm.Interactive = false;
    {
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(dm.PrepareRun());
    }
    dm.QueueTasks();
    ASSERT_TRUE(zv::test::waitFor([&] { return host.Done; }, 120000));
}

TEST_F(MailTransferTest, KilledReceiveStoresEveryMessageOnce)
{
    // Enough messages that the kill can come while many are still to be stored; too few might all
    // be in before the parent looks.
    const int count = 300;
    for (int i = 1; i <= count; ++i)
        transferServers().Deliver(
            transferMessage(i, QByteArray(), "jan@example.org", QByteArray(4000, 'a') + "\r\n"), i);
    addPop3Account();
    // Starts this same program again, limited to the child test, with the identity folder passed
    // in the environment. A separate process is needed because SIGKILL gives it no chance to tidy
    // up. Merged channels let readAll() show all its output on failure.
    auto child = [&] {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_TRANSFER_CHILD_IDENTITY"), folder);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=MailTransferChild.Receive")});
        return p;
    };
    auto first = child();
    ASSERT_TRUE(first->waitForStarted());
    // Killed while it stores: some messages are in, not all. The child's
    // start takes long under a sanitizer, so the waits are the shared ones.
    int stored = 0;
    // Reads the count while the child is writing. A busy database raises an exception, which is
    // taken as "nothing seen yet" and tried again on the next look.
    const auto countStored = [&] {
        try {
            stored = sql()->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages")).toInt();
        } catch (const std::exception &) {
            stored = 0; // busy: try again
        }
    };
    // Looks every 20 ms until a message is in. A child that has already ended stops the wait too,
    // as no more messages would come.
    const bool someStored = zv::test::waitFor([&] {
        QThread::msleep(20);
        countStored();
        return stored > 0 || first->state() == QProcess::NotRunning;
    });
    // A child that ended while the last look found the file busy: one more
    // look, now that nobody writes.
    if (stored == 0 && first->state() == QProcess::NotRunning)
        countStored();
    // A child that has ended has no id any more: kill(0) would hit this
    // whole process group.
    if (first->state() != QProcess::NotRunning && first->processId() > 0)
        ::kill(pid_t(first->processId()), SIGKILL);
    // Waits until the killed process is really gone, so that the second child does not meet it
    // still holding the database.
    first->waitForFinished();
    ASSERT_TRUE(someStored && stored > 0) << first->readAll().toStdString();
    // The second run has to open what the kill left behind and fetch only the messages not yet
    // recorded.
    auto second = child();
    ASSERT_TRUE(second->waitForFinished(zv::test::patience(120000)));
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
    auto s = sql();
    // 300 rows with 300 different Message-IDs mean nothing was lost and nothing stored twice. That
    // holds only if a message and its synchronisation row are committed together: a kill between
    // the two would leave a message the next run fetches again.
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages")).toInt(), count);
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(DISTINCT message_id) FROM mail_messages")).toInt(),
              count);
    EXPECT_EQ(s->Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize")).toInt(), count);
}

} // namespace
