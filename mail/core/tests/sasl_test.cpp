/*
 * Checks the SASL login code without a network: the CRAM-MD5 and APOP digests against published
 * examples, the reading of announced mechanisms, and the negotiation that joins them. Negotiate()
 * picks from its entries those the server's capabilities name, then talks through a
 * TIdSASLConnection, here a fake that records what is sent and answers from a prepared list. The
 * reply codes passed to it decide whether the exchange continues, succeeds or fails, which lets
 * the same code serve POP3 and SMTP.
 */
#include "mail/core/pop3_client.h"
#include "mail/core/sasl.h"

#include <gtest/gtest.h>

namespace {

// The credentials sit in a separate provider object that the mechanism refers to; without one it
// can't answer a challenge.
std::shared_ptr<TIdSASLCRAMMD5> cram(const QString &user, const QString &password)
{
    auto m = std::make_shared<TIdSASLCRAMMD5>();
    m->UserPassProvider = std::make_shared<TIdUserPassProvider>();
    m->UserPassProvider->Username = user;
    m->UserPassProvider->Password = password;
    return m;
}

// Plays the server side of an AUTH exchange from a list of replies.
class FakeConnection : public TIdSASLConnection
{
public:
    // Replies are used up from the front, one per command, so they must be listed in the order of
    // the exchange. Once the list is empty, each further command gets "-ERR".
    QList<TIdSASLReply> Replies;
    QList<QByteArray> Sent;
    TIdSASLReply SASLCommand(const QByteArray &line) override
    {
        Sent << line;
        return Replies.isEmpty() ? TIdSASLReply{QStringLiteral("-ERR"), {}} : Replies.takeFirst();
    }
    // Must not return, so it throws; the message joins code and text.
    [[noreturn]] void RaiseSASLReplyError(const TIdSASLReply &reply) override
    {
        throw EIdException(reply.Code + QLatin1Char(' ') + reply.Text.join(QLatin1Char(' ')));
    }
};

} // namespace

TEST(Sasl, CramMd5AnswersTheRfc2195Example)
{
    auto m = cram(QStringLiteral("tim"), QStringLiteral("tanstaaftanstaaf"));
    EXPECT_EQ(m->ChallengeResponse("<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    // An empty challenge gives an empty answer, not a digest of nothing.
    EXPECT_EQ(m->ChallengeResponse(""), "");
    EXPECT_EQ(m->MechanismName(), QStringLiteral("CRAM-MD5"));
}

TEST(Sasl, ApopDigestMatchesTheRfc1939Example)
{
    EXPECT_EQ(TIdPOP3::APOPDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

TEST(Sasl, MechanismWithoutProviderRaisesAndIsNotReady)
{
    TIdSASLCRAMMD5 m;
    EXPECT_FALSE(m.IsReady());
    EXPECT_THROW(m.GetUsername(), EIdUserPassProviderUnassigned);
    // Creating a mechanism is enough to register it; the list holds the object's own address.
    EXPECT_TRUE(TIdSASL::RegisteredMechanisms().contains(&m));
}

TEST(Sasl, ParsesAnnouncedMechanismsOncePerName)
{
    // "AUTH=LOGIN" is accepted as another spelling but adds no second LOGIN. "AUTHX PLAIN" must
    // not match, since the keyword has to end where AUTH ends.
    const QStringList caps{QStringLiteral("AUTH LOGIN CRAM-MD5"), QStringLiteral("AUTH=LOGIN"),
                           QStringLiteral("AUTHX PLAIN"), QStringLiteral("SIZE 100")};
    const auto mechs = TIdSASLEntries::ParseMechanisms(&caps, QStringLiteral("AUTH"));
    ASSERT_TRUE(mechs.has_value());
    EXPECT_EQ(*mechs, (QStringList{QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}));
    // No capability list at all gives no value, which differs from a list that names no mechanism.
    EXPECT_FALSE(TIdSASLEntries::ParseMechanisms(nullptr, QStringLiteral("AUTH")).has_value());
}

TEST(Sasl, NoAnnouncedMechanismMeansNoTraffic)
{
    TIdSASLEntries entries;
    entries.Add().SASL = cram(QStringLiteral("u"), QStringLiteral("p"));
    FakeConnection conn;
    // The server offers only PLAIN and the client has only CRAM-MD5, so Negotiate() returns false
    // without sending anything.
    const QStringList caps{QStringLiteral("USER"), QStringLiteral("SASL PLAIN")};
    EXPECT_FALSE(entries.Negotiate(QStringLiteral("AUTH"), {}, QStringLiteral("pop"), QStringLiteral("SASL"),
                                   &caps, conn, {QStringLiteral("+")}, {QStringLiteral("+OK")}));
    EXPECT_TRUE(conn.Sent.isEmpty());
}

TEST(Sasl, ChallengeIsAnsweredAndSameMechanismIsTriedOnce)
{
    auto m = cram(QStringLiteral("tim"), QStringLiteral("tanstaaftanstaaf"));
    TIdSASLEntries entries;
    entries.Add().SASL = m;
    entries.Add().SASL = m;
    FakeConnection conn;
    conn.Replies = {
        {QStringLiteral("+"),
         {QString::fromLatin1(QByteArray("<1896.697170952@postoffice.reston.mci.net>").toBase64())}},
        {QStringLiteral("+OK"), {}}};
    const QStringList caps{QStringLiteral("SASL CRAM-MD5")};
    EXPECT_TRUE(entries.Negotiate(QStringLiteral("AUTH"), {}, QStringLiteral("pop"), QStringLiteral("SASL"),
                                  &caps, conn, {QStringLiteral("+")}, {QStringLiteral("+OK")}));
    // The AUTH line and the base64 answer are all that is sent, though the mechanism was added
    // twice.
    ASSERT_EQ(conn.Sent.size(), 2);
    EXPECT_EQ(conn.Sent.at(0), "AUTH CRAM-MD5");
    EXPECT_EQ(QByteArray::fromBase64(conn.Sent.at(1)), "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(Sasl, DirectSuccessAndRefusal)
{
    TIdSASLEntries entries;
    entries.Add().SASL = cram(QStringLiteral("u"), QStringLiteral("p"));
    const QStringList caps{QStringLiteral("AUTH CRAM-MD5")};
    FakeConnection ok;
    // Success may come straight after AUTH, without a challenge.
    ok.Replies = {{QStringLiteral("235"), {}}};
    EXPECT_TRUE(entries.Negotiate(QStringLiteral("AUTH"), {}, QStringLiteral("smtp"), QStringLiteral("AUTH"),
                                  &caps, ok, {QStringLiteral("334")}, {QStringLiteral("235")}));
    FakeConnection refused;
    // 535 after the answered challenge is neither the continue code 334 nor the success code 235,
    // so the negotiation raises instead of returning false.
    refused.Replies = {{QStringLiteral("334"), {QStringLiteral("PDE+")}},
                       {QStringLiteral("535"), {QStringLiteral("no")}}};
    EXPECT_THROW(entries.Negotiate(QStringLiteral("AUTH"), {}, QStringLiteral("smtp"), QStringLiteral("AUTH"),
                                   &caps, refused, {QStringLiteral("334")}, {QStringLiteral("235")}),
                 EIdException);
}
