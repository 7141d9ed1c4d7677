/*
 * Runs the whole sending engine on its own thread against a local test gateway and a temporary
 * database, then checks the rows, the requests and the calls to the user port. A typical test
 * stores credentials, adds rows, scripts the gateway's replies and the user's answers, starts a
 * run and waits in the event loop until the runner has freed the module. Consecutive runs in one
 * test share the settings, the tables and the port, so a second run starts from what the first one
 * left.
 */
#include "datastore/identity_tables.h"
#include "foundation/app_storage.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "sms/sms_engine.h"
#include "sms/sms_runner.h"
#include "sms_gateway.h"
#include "testsupport/log_capture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace zv::test;

namespace {

// Answers the engine's questions from queues and records what it was shown.
class ScriptedPort : public TSmsUserPort
{
public:
    bool EditCredentials(TZvGSMService &gate) override
    {
        credentialCodes << gate.ErrorCode;
        // An empty queue answers no, so a test that scripts nothing gets Cancel here and no retry
        // below, and an unexpected question cannot repeat forever.
        const bool ok = !credentialAnswers.empty() && credentialAnswers.front();
        if (!credentialAnswers.empty())
            credentialAnswers.pop_front();
        if (ok) {
            gate.Login = QStringLiteral("konto");
            gate.Password = QStringLiteral("hasło");
            gate.SaveCredentials();
        }
        return ok;
    }
    void ShowWarning(const QString &text) override { warnings << text; }
    bool AskRetry(const QString &text) override
    {
        retryTexts << text;
        const bool retry = !retryAnswers.empty() && retryAnswers.front();
        if (!retryAnswers.empty())
            retryAnswers.pop_front();
        return retry;
    }
    void ShowNotification(const QString &text) override { notices << text; }
    void ShowProgress(int sent, int total) override
    {
        progress << QStringLiteral("%1/%2").arg(sent).arg(total);
        // The argument counts the progress calls so far, from 1, so a test can act at a chosen
        // message.
        if (onProgress)
            onProgress(int(progress.size()));
    }
    void SmsChanged() override { ++changes; }

    std::deque<bool> credentialAnswers, retryAnswers;
    QList<int> credentialCodes;
    QStringList warnings, retryTexts, notices, progress;
    std::function<void(int)> onProgress;
    int changes = 0;
};

// One row to insert. A null msgId leaves the field unset, while an empty one stores an empty text;
// the status refresh test uses both.
struct Row
{
    const char *state;
    const char *number;
    int status;
    const char *msgId;
};

class SmsEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gateway.Started()) << gateway.Error().toStdString();
        session = std::make_unique<TZvSession>();
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("Doc"));
        db->SetDirectory(dir.path());
        db->CreateTable(IdentityTableDef(QStringLiteral("sms")));
        storage = std::make_unique<TZvAppStorage>(dir.filePath(QStringLiteral("settings.xml")));
        // The setup function is called anew for each run, so a test can change runFolder or
        // runPassword between runs and the next engine takes the new values.
        runner = std::make_unique<TSmsRunner>([this] {
            return TSMSDM::Setup{
                runFolder, runPassword, storage.get(),
                &port,     {},          [this](TZvGSMService &gate) { gateway.Prepare(gate); }};
        });
    }

    void storeCredentials()
    {
        TZvGSMService gate;
        gate.Storage = storage.get();
        gate.Login = QStringLiteral("konto");
        gate.Password = QStringLiteral("hasło");
        gate.SaveCredentials();
    }

    // Rows in order of their ids (1, 2, ...).
    void addRows(const QList<Row> &rows)
    {
        TZvTable t(db.get(), QStringLiteral("sms"));
        t.Open();
        for (const Row &r : rows) {
            t.Append();
            t.FieldByName("sms_type").SetAsInteger(1);
            t.FieldByName("state").SetAsString(QString::fromLatin1(r.state));
            t.FieldByName("number").SetAsString(QString::fromLatin1(r.number));
            t.FieldByName("message").SetAsString(QStringLiteral("Wiadomość"));
            t.FieldByName("status").SetAsInteger(r.status);
            if (r.msgId)
                t.FieldByName("msg_id").SetAsString(QString::fromLatin1(r.msgId));
            t.Post();
        }
    }

    // Starts a run and waits until its module is freed.
    void run(TSmsRunMode mode, qint64 smsId = 0)
    {
        // The spy must exist before the start, and its wait serves the event loop that the runner
        // needs to free the module and emit RunFinished.
        QSignalSpy finished(runner.get(), &TSmsRunner::RunFinished);
        ASSERT_TRUE(runner->StartSMSThread(mode, smsId));
        ASSERT_TRUE(finished.wait(60000));
    }

    // "state status msg_id" of every row, by id.
    QStringList rows()
    {
        TZvTable t(db.get(), QStringLiteral("sms"));
        t.Open();
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << QStringLiteral("%1 %2 %3")
                       .arg(t.FieldByName("state").AsString(), t.FieldByName("status").AsString(),
                            t.FieldByName("msg_id").AsString());
        return out;
    }

    // The order of these members matters: runFolder is set from dir, and the runner, declared
    // last, is destroyed first, which ends its thread while the port, storage and gateway still
    // exist.
    SmsGateway gateway;
    QTemporaryDir dir;
    QString runFolder = dir.path(); // the identity folder the engine opens
    QString runPassword;            // and the database password it is given
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
    std::unique_ptr<TZvAppStorage> storage;
    ScriptedPort port;
    std::unique_ptr<TSmsRunner> runner;
};

// Error 1 opens the account dialog, and Cancel there leaves the row queued without ending the run.
// Progress is shown before each attempt and counts sent messages: 0, then 1, and still 1 at the
// third row because the second was not sent.
TEST_F(SmsEngineTest, QueueGoesOnPastACredentialErrorTheUserCancels)
{
    storeCredentials();
    addRows({{"Q", "600100201", 1, nullptr}, {"Q", "600100202", 1, nullptr}, {"Q", "600100203", 1, nullptr}});
    gateway.SetReplies(
        {{QStringLiteral("send"),
          {QStringLiteral("OK|A1|n|1|0.16"), QStringLiteral("ERR|1"), QStringLiteral("OK|A3|n|1|0.16")}}});
    port.credentialAnswers = {false};
    run(TSmsRunMode::SendQueue);
    EXPECT_EQ(port.progress, QStringList({"0/3", "1/3", "1/3"}));
    EXPECT_EQ(port.credentialCodes, QList<int>({1}));
    EXPECT_EQ(rows(), QStringList({"S 1 A1", "Q 1 ", "S 1 A3"}));
    EXPECT_EQ(port.notices,
              QStringList({"SMS wysłany. Stan konta: 12.5 PLN", "SMS wysłany. Stan konta: 12.5 PLN"}));
    TZvTable t(db.get(), QStringLiteral("sms"));
    t.Open();
    ASSERT_TRUE(t.Locate("sms_id", 1));
    // The price comes from the send reply, the currency from the balance reply that followed it.
    EXPECT_EQ(t.FieldByName("currency").AsString(), QStringLiteral("PLN"));
    EXPECT_DOUBLE_EQ(t.FieldByName("price").AsCurrency(), 0.16);
    EXPECT_FALSE(t.FieldByName("sent_date").IsNull());
}

// Three send replies serve two rows. ERR|116 without a retry leaves row 1 queued; row 2 then fails
// on the network, is retried and goes out with the third reply. Both failures lead to the retry
// question, the first with the gateway's text for the code, the second with a connection text.
TEST_F(SmsEngineTest, GatewayErrorAsksRetryAndNetworkFailureToo)
{
    storeCredentials();
    addRows({{"Q", "600100201", 1, nullptr}, {"Q", "600100202", 1, nullptr}});
    gateway.SetReplies(
        {{QStringLiteral("send"),
          {QStringLiteral("ERR|116"), QStringLiteral("!500"), QStringLiteral("OK|B2|n|1|0.2")}}});
    port.retryAnswers = {false, true};
    LogCapture log;
    run(TSmsRunMode::SendQueue);
    // The password is in every request, and in nothing shown or logged.
    EXPECT_TRUE(gateway.Requests().at(0).field(QStringLiteral("pass")) == QStringLiteral("hasło"));
    for (const QString &text : log.Messages() + port.retryTexts + port.warnings + port.notices)
        EXPECT_FALSE(text.contains(QStringLiteral("hasło"))) << text.toStdString();
    ASSERT_EQ(port.retryTexts.size(), 2);
    EXPECT_EQ(port.retryTexts.at(0), QStringLiteral("Numer odbiorcy wiadomości jest nieprawidłowy"));
    EXPECT_TRUE(port.retryTexts.at(1).startsWith(QStringLiteral("Nie udało się połączyć z bramką SMS")));
    EXPECT_TRUE(port.credentialCodes.isEmpty()); // a network failure is not the account's
    EXPECT_EQ(rows(), QStringList({"Q 1 ", "S 1 B2"}));
}

// The second progress call comes just before the second message is sent, and Cancel is asked for
// there. That message still goes out, and the engine stops before the third, which stays queued.
TEST_F(SmsEngineTest, CancelDuringTheSecondMessageLetsItFinishAndStops)
{
    storeCredentials();
    addRows({{"Q", "600100201", 1, nullptr}, {"Q", "600100202", 1, nullptr}, {"Q", "600100203", 1, nullptr}});
    port.onProgress = [this](int shown) {
        if (shown == 2)
            runner->CancelRun();
    };
    run(TSmsRunMode::SendQueue);
    EXPECT_EQ(port.progress, QStringList({"0/3", "1/3"}));
    const QStringList r = rows();
    EXPECT_TRUE(r.at(0).startsWith(QStringLiteral("S")));
    EXPECT_TRUE(r.at(1).startsWith(QStringLiteral("S")));
    EXPECT_EQ(r.at(2), QStringLiteral("Q 1 "));
}

// A number of fewer than nine characters cannot fill both parts: 12345 gives 123 and 45, so
// SetNumber raises. Such a row becomes F with status 5, rejected, after a warning, and a later
// queue run no longer picks it.
TEST_F(SmsEngineTest, ARowWithoutAUsableNumberIsMarkedFailedAndTheQueueGoesOn)
{
    storeCredentials();
    addRows({{"Q", "600100201", 1, nullptr},
             {"Q", "12345", 1, nullptr},
             {"Q", "brak", 1, nullptr},
             {"Q", "600100204", 1, nullptr}});
    run(TSmsRunMode::SendQueue);
    const QStringList r = rows();
    EXPECT_TRUE(r.at(0).startsWith(QStringLiteral("S")));
    EXPECT_EQ(r.at(1), QStringLiteral("F 5 "));
    EXPECT_EQ(r.at(2), QStringLiteral("F 5 "));
    EXPECT_TRUE(r.at(3).startsWith(QStringLiteral("S")));
    EXPECT_EQ(port.warnings, QStringList({"Niepoprawny numer: 12345", "Niepoprawny numer: brak"}));
    EXPECT_EQ(gateway.Paths().count(QStringLiteral("send")), 2);
    // A later queue run does not try them again.
    run(TSmsRunMode::SendQueue);
    EXPECT_EQ(gateway.Paths().count(QStringLiteral("send")), 2);
}

// A row is asked about only when it was handed over, has status 1 or 2 and has a message id that
// is not empty. Row 3 is delivered, row 4 still queued and row 5 has an empty id, which leaves M1,
// M2 and M6.
TEST_F(SmsEngineTest, StatusRefreshAsksOnlyPendingRowsWithAnIdAndNeverAsks)
{
    addRows({{"S", "600100201", 1, "M1"},
             {"S", "600100202", 2, "M2"},
             {"S", "600100203", 4, "M3"},
             {"Q", "600100204", 1, nullptr},
             {"S", "600100205", 1, ""},
             {"S", "600100206", 1, "M6"}});
    // Without credentials the background refresh asks nothing and ends.
    run(TSmsRunMode::RefreshStatuses);
    EXPECT_TRUE(gateway.Requests().isEmpty());
    EXPECT_TRUE(port.credentialCodes.isEmpty());

    storeCredentials();
    gateway.SetReplies(
        {{QStringLiteral("status"),
          {QStringLiteral("OK|M1|n|1|2024-05-06 07:08:09|DELIVERED|x|y|z"),
           QStringLiteral("OK|M2|n|1|2024-05-06 07:08:10|SCHEDULED|x|y|z"), QStringLiteral("!500")}}});
    run(TSmsRunMode::RefreshStatuses);
    QStringList asked;
    for (const auto &r : gateway.Requests())
        asked << r.field(QStringLiteral("msg_id"));
    EXPECT_EQ(asked, QStringList({"M1", "M2", "M6"}));
    EXPECT_EQ(rows(), QStringList({"S 4 M1", "S 2 M2", "S 4 M3", "Q 1 ", "S 1 ", "S 1 M6"}));
    // A failed call is not a question in the background.
    EXPECT_TRUE(port.retryTexts.isEmpty() && port.credentialCodes.isEmpty() && port.warnings.isEmpty());

    // M1 became delivered in the run before and drops out. M2 is still scheduled and M6 kept
    // status 1 when its call failed, so both are asked about again; the three earlier requests are
    // skipped below.
    run(TSmsRunMode::RefreshStatuses);
    asked.clear();
    for (const auto &r : gateway.Requests().mid(3))
        asked << r.field(QStringLiteral("msg_id"));
    EXPECT_EQ(asked, QStringList({"M2", "M6"}));
}

// Code 0 at the dialog means that no credentials were stored, not that the gateway refused them. A
// balance that cannot be read shows no notice and leads to the retry question, which the empty
// answer queue declines.
TEST_F(SmsEngineTest, BalanceCheckShowsTheBalanceOnlyWhenItWasRead)
{
    // Without credentials: the account dialog, and Cancel asks nothing.
    run(TSmsRunMode::CheckBalance);
    EXPECT_EQ(port.credentialCodes, QList<int>({0}));
    EXPECT_TRUE(gateway.Requests().isEmpty());

    storeCredentials();
    gateway.SetReplies(
        {{QStringLiteral("balance"), {QStringLiteral("OK|1|7.25|PLN"), QStringLiteral("OK|1|?|PLN")}}});
    run(TSmsRunMode::CheckBalance);
    EXPECT_EQ(port.notices, QStringList({"Stan konta: 7.25 PLN"}));
    run(TSmsRunMode::CheckBalance);
    EXPECT_EQ(port.notices.size(), 1);
    EXPECT_EQ(port.retryTexts, QStringList({"Bramka SMS zwróciła nieczytelną odpowiedź."}));
}

TEST_F(SmsEngineTest, SendOneSendsOnlyThatQueuedRowAndASecondRequestIsDropped)
{
    storeCredentials();
    addRows({{"Q", "600100201", 1, nullptr}, {"Q", "600100202", 1, nullptr}, {"S", "600100203", 1, "M3"}});
    QSignalSpy finished(runner.get(), &TSmsRunner::RunFinished);
    ASSERT_TRUE(runner->StartSMSThread(TSmsRunMode::SendOne, 2));
    // Dropped even if the first thread has already ended: its finished signal reaches the runner
    // only through this thread's event loop, which has not run since the start.
    EXPECT_FALSE(runner->StartSMSThread(TSmsRunMode::SendQueue));
    ASSERT_TRUE(finished.wait(60000));
    run(TSmsRunMode::SendOne, 3); // handed over already: not sent again
    EXPECT_EQ(gateway.Paths().count(QStringLiteral("send")), 1);
    EXPECT_EQ(rows().at(0), QStringLiteral("Q 1 "));
    EXPECT_TRUE(rows().at(1).startsWith(QStringLiteral("S 1 MSG1")));
}

TEST_F(SmsEngineTest, AnEncryptedIdentityIsOpenedWithItsPasswordAndNotWithout)
{
    // Stored first, so that the run without the password has no reason but the encrypted table for
    // sending nothing.
    storeCredentials();
    QTemporaryDir encrypted;
    TZvSession encryptedSession;
    encryptedSession.AddPassword(QStringLiteral("tajne"));
    TZvDatabase encryptedDb(&encryptedSession, QStringLiteral("Encrypted"));
    encryptedDb.SetDirectory(encrypted.path());
    encryptedDb.CreateTable(IdentityTableDef(QStringLiteral("sms")), QStringLiteral("tajne"));
    TZvTable t(&encryptedDb, QStringLiteral("sms"));
    t.Open();
    t.Append();
    t.FieldByName("state").SetAsString(QStringLiteral("Q"));
    t.FieldByName("number").SetAsString(QStringLiteral("600100201"));
    t.Post();
    runFolder = encrypted.path();
    // Without the password the run ends at the open, and nothing is sent.
    run(TSmsRunMode::SendQueue);
    EXPECT_TRUE(gateway.Requests().isEmpty());
    runPassword = QStringLiteral("tajne");
    run(TSmsRunMode::SendQueue);
    EXPECT_EQ(gateway.Paths(), QStringList({"send", "balance"}));
    // This table was opened before the run and the engine wrote through its own connection, so the
    // row must be read again.
    t.Refresh();
    EXPECT_EQ(t.FieldByName("state").AsString(), QStringLiteral("S"));
}

} // namespace
