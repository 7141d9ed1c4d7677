/*
 * Drives the gateway client against a local TLS test gateway and checks both the requests that
 * arrive and the state left on the client. The message's content picks the call: one with a number
 * and text is sent, with a balance call after it; one with just MsgId asks for its status; an
 * empty one asks for the balance. Scripted replies are used in order, one a call. The last tests
 * check the text lookups and the reply parsers without a network.
 */
#include "platform/core/clock.h"
#include "sms/gsm_service.h"
#include "sms/sms_message.h"
#include "sms_gateway.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// One gateway for the whole suite: a TLS server and its CA take a moment.
class GsmServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gateway = new SmsGateway; }
    static void TearDownTestSuite()
    {
        delete gateway;
        gateway = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(gateway->Started()) << gateway->Error().toStdString();
        gateway->Prepare(gate);
        gate.Login = QStringLiteral("konto");
        // The ampersand would split the form field if sent raw, and the Polish letter is the
        // single byte B3 in windows-1250, so the expected body holds %26 and %B3.
        gate.Password = QStringLiteral("ha&sło");
        // The shared gateway still holds the requests of earlier tests: if five were recorded,
        // first is 5 and newRequests() starts at the sixth.
        first = int(gateway->Requests().size());
    }
    QList<SmsGateway::Request> newRequests() const { return gateway->Requests().mid(first); }

    static TZvSMS message(const QString &number)
    {
        TZvSMS sms;
        sms.SetNumber(number);
        // The spaces, the line break and the &, +, = and % signs either have a meaning in a form
        // body or may not stand raw there, so the text comes back unchanged only if the client
        // escapes them.
        sms.Msg = QStringLiteral("Zażółć & 1+1=2\r\n100% gęślą");
        sms.MsgType = zv::sms::TypePro;
        return sms;
    }

    static SmsGateway *gateway;
    TZvGSMService gate;
    int first = 0;
};
SmsGateway *GsmServiceTest::gateway = nullptr;

struct BodyCase
{
    const char *name;
    int type;
    const char *signature;
    QDateTime sendDate;
    const char *unicode;
    const char *timestamp; // nullptr: no field
};

class GsmServiceBodyTest : public GsmServiceTest, public ::testing::WithParamInterface<BodyCase>
{
};

// The body is checked raw for its opening and separators, and decoded for the single fields. Each
// case has login, pass, recipient, message, msg_type, encoding and unicode, seven fields and so
// six separators; a sender or a timestamp adds one more.
TEST_P(GsmServiceBodyTest, SendBodyCarriesTheMessageWholeAndItsOptionalFields)
{
    const BodyCase c = GetParam();
    TZvSMS sms = message(QStringLiteral("48600100200"));
    sms.MsgType = c.type;
    sms.Signature = QString::fromUtf8(c.signature);
    sms.SendDate = c.sendDate;
    ASSERT_TRUE(gate.Execute(sms));
    const QList<SmsGateway::Request> requests = newRequests();
    ASSERT_EQ(requests.size(), 2);
    const SmsGateway::Request &send = requests.at(0);
    EXPECT_EQ(send.path, QStringLiteral("send"));
    EXPECT_EQ(send.type, QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(send.agent, QString::fromLatin1(TZvGSMService::UserAgent()));
    EXPECT_TRUE(send.body.startsWith("login=konto&pass=ha%26s%B3o&recipient=48600100200&message="))
        << send.body.constData();
    // Nothing of a value stands raw: the separators are the fields' own.
    EXPECT_EQ(send.body.count('&'), 6 + (c.signature[0] ? 1 : 0) + (c.timestamp ? 1 : 0));
    EXPECT_FALSE(std::any_of(send.body.begin(), send.body.end(),
                             [](char b) { return b == ' ' || b == '\r' || b == '\n' || (b & 0x80); }));
    EXPECT_EQ(send.field(QStringLiteral("message")), sms.Msg);
    EXPECT_EQ(send.field(QStringLiteral("msg_type")), QString::number(c.type));
    EXPECT_EQ(send.field(QStringLiteral("encoding")), QStringLiteral("windows-1250"));
    EXPECT_EQ(send.field(QStringLiteral("unicode")), QString::fromLatin1(c.unicode));
    // Presence is checked apart from the value, because an absent field also reads as an empty
    // text.
    EXPECT_EQ(send.has(QStringLiteral("sender")), c.signature[0] != 0);
    EXPECT_EQ(send.field(QStringLiteral("sender")), QString::fromUtf8(c.signature));
    EXPECT_EQ(send.has(QStringLiteral("timestamp")), c.timestamp != nullptr);
    if (c.timestamp) {
        EXPECT_EQ(send.field(QStringLiteral("timestamp")), QString::fromLatin1(c.timestamp));
    }
    EXPECT_EQ(requests.at(1).path, QStringLiteral("balance"));
    EXPECT_EQ(requests.at(1).body, QByteArray("login=konto&pass=ha%26s%B3o"));
}

// Flash is the one case that expects unicode 0. The planned case ends in 0.6 of a second: its
// whole second is 1719835200, and the expected 1719835201 shows that the fraction moves the time
// up.
INSTANTIATE_TEST_SUITE_P(
    Bodies, GsmServiceBodyTest,
    ::testing::Values(BodyCase{"Pro", 1, "", QDateTime(), "1", nullptr},
                      BodyCase{"FlashWithSender", 2, "Żaneta", QDateTime(), "0", nullptr},
                      BodyCase{"EcoPlanned", 3, "",
                               QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0, 600), Qt::UTC), "1",
                               "1719835201"},
                      BodyCase{"TwoWayWithSender", 4, "Firma", QDateTime(), "1", nullptr}),
    [](const auto &p) { return std::string(p.param.name); });

struct ReplyCase
{
    const char *name;
    const char *reply;
    bool result;
    const char *msgId;
    double cost;
    int errorCode;
};

class GsmServiceReplyTest : public GsmServiceTest, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(GsmServiceReplyTest, SendReplyGivesResultIdCostAndCode)
{
    const ReplyCase c = GetParam();
    gateway->SetReplies({{QStringLiteral("send"), {QString::fromUtf8(c.reply)}}});
    EXPECT_EQ(gate.Execute(message(QStringLiteral("600100200"))), c.result);
    EXPECT_EQ(gate.MsgId, QString::fromLatin1(c.msgId));
    EXPECT_DOUBLE_EQ(gate.Cost, c.cost);
    EXPECT_EQ(gate.ErrorCode, c.errorCode);
    // ERR|116 carries a usable code and gives Gateway, while ERR, ERR|abc, an empty reply and an
    // HTML page carry none and give Unreadable.
    EXPECT_EQ(gate.LastFailure, c.result          ? TZvGSMService::Failure::None
                                : c.errorCode > 0 ? TZvGSMService::Failure::Gateway
                                                  : TZvGSMService::Failure::Unreadable);
    // The balance is asked only after a send the gateway took.
    EXPECT_EQ(newRequests().size(), c.result ? 2 : 1);
}

// Empty pieces are skipped, so OK||ID8|a|b|0.5 splits into five and its id and cost stand where
// the first case has them. The cost is the fifth piece: 0.16499 is expected as 0.165, and x as 0
// without failing the send. OK|ID7 is too short to give an id, yet still counts as sent.
INSTANTIATE_TEST_SUITE_P(
    Replies, GsmServiceReplyTest,
    ::testing::Values(ReplyCase{"Ok", "OK|ID7|48600100200|1|0.16499\r\n", true, "ID7", 0.165, 0},
                      ReplyCase{"OkShort", "OK|ID7", true, "", 0, 0},
                      ReplyCase{"OkEmptyPieceMovesUp", "OK||ID8|a|b|0.5", true, "ID8", 0.5, 0},
                      ReplyCase{"OkUnreadableCost", "OK|ID9|a|b|x", true, "ID9", 0, 0},
                      ReplyCase{"Err", "ERR|116", false, "", 0, 116},
                      ReplyCase{"ErrWithoutCode", "ERR", false, "", 0, 0},
                      ReplyCase{"ErrNotANumber", "ERR|abc", false, "", 0, 0},
                      ReplyCase{"Empty", "", false, "", 0, 0}, ReplyCase{"Other", "<html>", false, "", 0, 0}),
    [](const auto &p) { return std::string(p.param.name); });

// Four status calls on one client: a full reply, one with an unreadable time, one a piece short of
// nine, and a failed call. The fixed clock makes the current time, put in for the unreadable one,
// comparable.
TEST_F(GsmServiceTest, StatusCallReadsTheWordAndTheTime)
{
    const zv::FixedClock fixed(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)));
    const zv::ScopedClock clock(fixed);
    TZvSMS sms;
    sms.MsgId = QStringLiteral("ID7");
    gateway->SetReplies({{QStringLiteral("status"),
                          {QStringLiteral("OK|ID7|n|1|2024-05-06 07:08:09|SCHEDULED|x|y|z"),
                           QStringLiteral("OK|ID7|n|1|kiedyś|DELIVERED|x|y|z"),
                           QStringLiteral("OK|ID7|n|1|t|SENT|x|y"), QStringLiteral("!500")}}});
    ASSERT_TRUE(gate.Execute(sms));
    EXPECT_EQ(gate.StatusCode, zv::sms::StatusScheduled);
    EXPECT_EQ(gate.StatusDate, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    ASSERT_TRUE(gate.Execute(sms)); // an unreadable time: code 0 and now
    EXPECT_EQ(gate.StatusCode, 0);
    EXPECT_EQ(gate.StatusDate, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)));
    // A value set by hand shows that neither the unreadable reply nor the network failure after it
    // touches StatusCode.
    gate.StatusCode = 3;
    EXPECT_FALSE(gate.Execute(sms)); // eight pieces
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Unreadable);
    EXPECT_FALSE(gate.Execute(sms));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    EXPECT_EQ(gate.StatusCode, 3);
    const QList<SmsGateway::Request> requests = newRequests();
    ASSERT_EQ(requests.size(), 4); // no balance call after a status call
    EXPECT_EQ(requests.at(0).body, QByteArray("login=konto&pass=ha%26s%B3o&msg_id=ID7"));
}

// Here the balance is the whole job, so failing to read it fails Execute, unlike after a send. The
// five replies are a good one, an amount that is no number, one cut short, a gateway error and a
// failed call. The second also shows that the 12.5 read before it is not kept.
TEST_F(GsmServiceTest, BalanceCallAloneSucceedsOnlyWithABalanceRead)
{
    const TZvSMS none;
    gateway->SetReplies({{QStringLiteral("balance"),
                          {QStringLiteral("OK|1|12.50|PLN"), QStringLiteral("OK|1|dużo|PLN"),
                           QStringLiteral("OK|1"), QStringLiteral("ERR|1"), QStringLiteral("!500")}}});
    ASSERT_TRUE(gate.Execute(none));
    EXPECT_TRUE(gate.BalanceKnown);
    EXPECT_DOUBLE_EQ(gate.Balance, 12.5);
    EXPECT_EQ(gate.CurrencyCode, QStringLiteral("PLN"));
    EXPECT_FALSE(gate.Execute(none));
    EXPECT_FALSE(gate.BalanceKnown);
    EXPECT_DOUBLE_EQ(gate.Balance, 0);
    EXPECT_FALSE(gate.Execute(none));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Unreadable);
    EXPECT_FALSE(gate.Execute(none));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Gateway);
    EXPECT_EQ(gate.ErrorCode, 1);
    EXPECT_FALSE(gate.Execute(none));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    EXPECT_EQ(gateway->Paths().mid(first), QStringList(5, QStringLiteral("balance")));
}

// The gateway has taken the message by then, so a failure reported here could get it sent twice;
// the missing balance shows in BalanceKnown alone.
TEST_F(GsmServiceTest, SendStandsWhenOnlyTheBalanceCallFails)
{
    gateway->SetReplies({{QStringLiteral("balance"), {QStringLiteral("!500")}}});
    EXPECT_TRUE(gate.Execute(message(QStringLiteral("600100200"))));
    EXPECT_FALSE(gate.BalanceKnown);
    EXPECT_EQ(gate.ErrorCode, 0);
}

// Each step breaks one thing about the connection and expects Network. Prepare() is called again
// between steps so that what one step broke is not what fails the next.
TEST_F(GsmServiceTest, AGatewayWhoseCertificateIsNotTrustedIsNotTalkedTo)
{
    gate.ExtraCaCertificates.clear();
    EXPECT_FALSE(gate.Execute(message(QStringLiteral("600100200"))));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    // Nor one whose certificate names another host.
    gateway->PrepareOtherName(gate);
    EXPECT_FALSE(gate.Execute(message(QStringLiteral("600100200"))));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    EXPECT_TRUE(newRequests().isEmpty());
    // The identity's proxy is the way out: one that is not there fails.
    gateway->Prepare(gate);
    gate.Proxy.Server = QStringLiteral("127.0.0.1");
    gate.Proxy.Port = 1;
    EXPECT_FALSE(gate.Execute(TZvSMS()));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    gate.Proxy = {};
    // Nothing listening: a network failure, not an exception.
    gateway->Prepare(gate);
    QUrl closed = gate.ApiBase;
    closed.setPort(1);
    gate.ApiBase = closed;
    EXPECT_FALSE(gate.Execute(TZvSMS()));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
    // Nor one reached without TLS.
    gateway->Prepare(gate);
    QUrl url = gate.ApiBase;
    url.setScheme(QStringLiteral("http"));
    gate.ApiBase = url;
    EXPECT_FALSE(gate.Execute(TZvSMS()));
    EXPECT_EQ(gate.LastFailure, TZvGSMService::Failure::Network);
}

// An unknown code leaves the caller's text as it was, so a caller can put a fallback there first.
// Status words match by exact case: delivered in small letters gives 9, the unknown status.
TEST(GsmServiceTexts, ErrorTextsAndStatusWords)
{
    QString text = QStringLiteral("bez zmian");
    TZvGSMService::GetErrorText(999, text);
    EXPECT_EQ(text, QStringLiteral("bez zmian"));
    TZvGSMService::GetErrorText(116, text);
    EXPECT_EQ(text, QStringLiteral("Numer odbiorcy wiadomości jest nieprawidłowy"));
    TZvGSMService::GetErrorText(1, text);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Konto Użytkownika nie istnieje.<br> Dokonaj aktywacji HTTP API")));
    EXPECT_TRUE(text.contains(QStringLiteral("/aktywacja-api</a>")));
    EXPECT_EQ(TZvGSMService::StatusFromText(QStringLiteral("DELIVERED")), 4);
    EXPECT_EQ(TZvGSMService::StatusFromText(QStringLiteral("EXPIRED")), 8);
    EXPECT_EQ(TZvGSMService::StatusFromText(QStringLiteral("delivered")), 9);
}

} // namespace

namespace {

// Each saved input goes through all three parsers, whatever kind of reply it resembles. The parsed
// values are not compared with expected ones: the parsers must return and leave finite amounts,
// which matters because number parsing can accept words such as inf or nan.
TEST(GsmServiceReplies, SavedFuzzCasesAreReadWithFiniteAmounts)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("sms/tests/data/fuzz"));
    // An empty or misplaced folder would otherwise pass with no case run.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString reply = zv::fromWin1250(bytes);
        TZvGSMService gate;
        gate.ParseSendReply(reply);
        gate.ReadStatusReply(reply);
        gate.ReadBalanceReply(reply);
        EXPECT_TRUE(std::isfinite(gate.Cost));
        EXPECT_TRUE(std::isfinite(gate.Balance));
    }
}

} // namespace
