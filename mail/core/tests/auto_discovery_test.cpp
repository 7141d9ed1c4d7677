// Server discovery against loopback HTTP and HTTPS servers. Every logical
// host is mapped onto the one server of its scheme, with the host name put
// in front of the path, so no name is ever looked up.
#include "mail/core/auto_discovery.h"

#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

using zv::test::HttpTestServer;

namespace {

// Builds an autoconfiguration reply in which the POP3 socket type, the POP3 host and the SMTP
// socket type vary. The default POP3 host carries ":995" on purpose, so that the parser has to cut
// a port off the name. The login names differ too: a local-part placeholder for POP3, the
// written-out address for SMTP.
QByteArray clientConfig(const QByteArray &popSocket, const QByteArray &popHost = "pop.example.org:995",
                        const QByteArray &smtpSocket = "STARTTLS")
{
    return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\"><emailProvider id=\"example.org\">"
           "<domain>example.org</domain>"
           "<incomingServer type=\"imap\"><hostname>imap.example.org</hostname><port>993</port>"
           "<socketType>SSL</socketType><username>%EMAILADDRESS%</username></incomingServer>"
           "<incomingServer type=\"pop3\"><hostname>" +
           popHost + "</hostname><port>995</port><socketType>" + popSocket +
           "</socketType><username>%EMAILLOCALPART%</username></incomingServer>"
           "<outgoingServer type=\"smtp\"><hostname>smtp.example.org</hostname><port>587</port>"
           "<socketType>" +
           smtpSocket +
           "</socketType><username>jan@example.org</username></outgoingServer>"
           "</emailProvider></clientConfig>";
}

// The other reply format, with an SSL POP3 server on port 995 and an SMTP server without SSL on
// port 25. Tests that expect "pop3.example.org" can tell by that name that this reply was used,
// since clientConfig() gives "pop.example.org".
const QByteArray kAutodiscover =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/2006\">"
    "<Response xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a\">"
    "<Account><AccountType>email</AccountType><Action>settings</Action>"
    "<Protocol><Type>POP3</Type><Server>pop3.example.org</Server><Port>995</Port>"
    "<DomainRequired>on</DomainRequired><SSL>on</SSL><AuthRequired>on</AuthRequired></Protocol>"
    "<Protocol><Type>SMTP</Type><Server>smtp.example.org</Server><Port>25</Port>"
    "<DomainRequired>off</DomainRequired><SSL>off</SSL><AuthRequired>on</AuthRequired></Protocol>"
    "</Account></Response></Autodiscover>";

// Fixture that wires one discovery object to two loopback servers. MapUrl records the address
// asked for and redirects it, the two callbacks count results, and run() waits until one of them
// has fired. An address without a route counts as a failed one, so a test sets up just the replies
// it is about.
class AutoDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // certificates.
        ASSERT_TRUE(certs.Ok());
        certs.TrustCa();
        https = std::make_unique<HttpTestServer>(&tlsConfig);
        http = std::make_unique<HttpTestServer>();
        d.Email = QStringLiteral("jan@example.org");
        d.Domain = QStringLiteral("example.org");
        d.ReadTimeoutMs = 10000;
        d.MapUrl = [this](const QUrl &url) {
            {
                // The list is shared with askedUrls(), which takes the same mutex. The address is
                // noted before the mapping, so tests compare logical hosts and not loopback ports.
                QMutexLocker lock(&mutex);
                asked << url.toString();
            }
            const bool secure = url.scheme() == QLatin1String("https");
            QUrl to(secure ? https->Url(QString()) : http->Url(QString()));
            to.setPath(QLatin1Char('/') + url.host() + url.path());
            to.setQuery(url.query());
            return to;
        };
        // The counters are kept apart so that run() can require their sum to be one, while a test
        // checks which of the two it was.
        d.OnGetConfig = [this] { ++found; };
        d.OnError = [this] { ++errors; };
    }

    // Gives the route key for a logical host in the form MapUrl produces: "example.org" and
    // "/ad.xml" become "/example.org/ad.xml".
    static QByteArray path(const char *host, const char *p) { return QByteArray("/") + host + p; }

    // Runs the sequence to its end.
    void run()
    {
        d.Start();
        // The limit of 30 seconds is longer than the read timeout of 10 seconds set in SetUp. A
        // failed ASSERT leaves run() but not the test that called it, so the tests check found or
        // errors again themselves.
        ASSERT_TRUE(zv::test::waitFor([this] { return found + errors != 0; }, 30000));
        ASSERT_EQ(found + errors, 1);
        // Nothing further arrives.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Pending events have been processed for up to 50 ms by now, so a second callback already
        // queued would raise the sum to 2 and fail here.
        EXPECT_EQ(found + errors, 1);
    }
    QStringList askedUrls()
    {
        QMutexLocker lock(&mutex);
        return asked;
    }

    // The order of these members matters. tlsConfig is initialised from certs and must stay below
    // it, and d stands below the servers so that it is destroyed before the servers its MapUrl
    // points at.
    zv::test::TestCertificates certs;
    QSslConfiguration tlsConfig = certs.Server(QStringLiteral("server"));
    std::unique_ptr<HttpTestServer> https, http;
    TAutoDiscover d;
    QMutex mutex;
    QStringList asked;
    int found = 0, errors = 0;
};

} // namespace

// No route is set, so each address fails and the whole sequence is walked: four requests over
// https, then two over http.
TEST_F(AutoDiscovery, AsksTheSixAddressesInOrderAndPostsOnlyOverHttps)
{
    run();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(
        askedUrls(),
        (QStringList{"https://autoconfig.example.org/mail/config-v1.1.xml?emailaddress=jan%40example.org",
                     "https://example.org/.well-known/autoconfig/mail/config-v1.1.xml",
                     "https://example.org/Autodiscover/Autodiscover.xml",
                     "https://autodiscover.example.org/Autodiscover/Autodiscover.xml",
                     "http://example.org/Autodiscover/Autodiscover.xml",
                     "http://autodiscover.example.org/Autodiscover/Autodiscover.xml"}));
    ASSERT_EQ(https->Requests().size(), 4);
    for (const QByteArray &r : https->Requests()) {
        EXPECT_TRUE(r.startsWith("POST ")) << r.constData();
        // The body is the bare address right after the blank line that ends the headers, with
        // nothing behind it.
        EXPECT_TRUE(r.endsWith("\r\n\r\njan@example.org")) << r.constData();
        EXPECT_TRUE(r.toLower().contains("content-type: application/x-www-form-urlencoded"));
    }
    ASSERT_EQ(http->Requests().size(), 2);
    for (const QByteArray &r : http->Requests()) {
        EXPECT_TRUE(r.startsWith("GET ")) << r.constData();
        // Over plain http the address must not appear anywhere in the request, neither in the body
        // nor in the headers or the query.
        EXPECT_FALSE(r.contains("jan@example.org")) << r.constData();
    }
}

TEST_F(AutoDiscovery, AutoconfigurationReplyGivesBothServers)
{
    https->Route(path("autoconfig.example.org", "/mail/config-v1.1.xml?emailaddress=jan%40example.org"),
                 {200, "text/xml", clientConfig("SSL")});
    run();
    ASSERT_EQ(found, 1);
    // One request in total: a usable reply stops the sequence, so the later addresses are not
    // asked.
    EXPECT_EQ(https->Total(), 1);
    EXPECT_EQ(d.POP3.Host, QStringLiteral("pop.example.org")); // ":995" dropped
    EXPECT_EQ(d.POP3.Port, 995);
    EXPECT_EQ(d.POP3.Encryption, TAutoDiscoverProtocol::encSsl);
    // The POP3 login in the reply is the local part, so the full address must not be used to log
    // in.
    EXPECT_FALSE(d.POP3.FullAddressLogin);
    EXPECT_EQ(d.SMTP.Host, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(d.SMTP.Encryption, TAutoDiscoverProtocol::encStartTls);
    // UseSSL covers STARTTLS as well as SSL; it is false just for encNone.
    EXPECT_TRUE(d.SMTP.UseSSL);
    EXPECT_TRUE(d.SMTP.FullAddressLogin); // the address itself
    EXPECT_TRUE(d.IMAP.Found);
}

TEST_F(AutoDiscovery, AutodiscoverReplyAfterTwoFailures)
{
    https->Route(path("example.org", "/Autodiscover/Autodiscover.xml"), {200, "text/xml", kAutodiscover});
    run();
    ASSERT_EQ(found, 1);
    // The two autoconfiguration addresses have no route and fail first, which makes this address
    // the third request.
    EXPECT_EQ(https->Total(), 3);
    EXPECT_EQ(d.POP3.Host, QStringLiteral("pop3.example.org"));
    EXPECT_EQ(d.POP3.Encryption, TAutoDiscoverProtocol::encSsl);
    EXPECT_TRUE(d.POP3.FullAddressLogin);
    EXPECT_TRUE(d.POP3.AuthRequired);
    EXPECT_EQ(d.SMTP.Port, 25);
    EXPECT_FALSE(d.SMTP.UseSSL);
}

// Replies that cannot be used move on to the next address; a usable reply
// of the wrong kind ends the sequence.
struct BadReplyCase
{
    const char *name;
    HttpTestServer::Reply reply;
    // Tells the two outcomes apart, as both end in an error: 6 means each address was tried, 1
    // means the first reply ended the sequence.
    int requests; // requests made in all
};

class AutoDiscoveryBadReply : public AutoDiscovery, public ::testing::WithParamInterface<BadReplyCase>
{
};

TEST_P(AutoDiscoveryBadReply, EndsWithAnError)
{
    https->Route(path("autoconfig.example.org", "/mail/config-v1.1.xml?emailaddress=jan%40example.org"),
                 GetParam().reply);
    run();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(askedUrls().size(), GetParam().requests);
}

// In the first four cases the body or the status rules the reply out, so all six addresses are
// asked. "Oversized" adds MaxReplyBytes spaces to a valid reply, which passes the limit whatever
// its value. The entity case cuts the 21 characters of the XML declaration off clientConfig(),
// because a document may hold just one, at its start. In the last two cases the XML is well formed
// but offers no POP3 server, so the sequence stops after one request.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoDiscoveryBadReply,
    ::testing::Values(
        BadReplyCase{"Malformed", {200, "text/xml", "<clientConfig><emailProvider>"}, 6},
        BadReplyCase{
            "Oversized",
            {200, "text/xml", clientConfig("SSL") + QByteArray(int(TAutoDiscover::MaxReplyBytes), ' ')},
            6},
        BadReplyCase{"DocumentTypeWithEntities",
                     {200, "text/xml",
                      "<?xml version=\"1.0\"?><!DOCTYPE clientConfig [<!ENTITY h \"pop.example.org\">]>" +
                          clientConfig("SSL", "&h;").mid(21)},
                     6},
        BadReplyCase{"ServerError", {500, "text/xml", clientConfig("SSL")}, 6},
        BadReplyCase{"OtherKindOfXml", {200, "text/xml", "<html><body>hello</body></html>"}, 1},
        BadReplyCase{"Pop3OnlyWithUnknownSocketType", {200, "text/xml", clientConfig("TLS-ish")}, 1}),
    [](const auto &p) { return std::string(p.param.name); });

// The route is on the fifth address, the first one asked over http. Declining it must behave like
// a failed address, and accepting it must end the sequence with its servers.
TEST_F(AutoDiscovery, PlainHttpReplyIsUsedOnlyWhenConfirmed)
{
    http->Route(path("example.org", "/Autodiscover/Autodiscover.xml"), {200, "text/xml", kAutodiscover});
    int asks = 0;
    d.ConfirmSource = [&](const TAutoDiscover &s) {
        ++asks;
        EXPECT_FALSE(s.Source.Https);
        EXPECT_EQ(s.Source.Answered.toString(),
                  QStringLiteral("http://example.org/Autodiscover/Autodiscover.xml"));
        return false;
    };
    run();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(askedUrls().size(), 6); // declined: the last address is still asked

    // The second run reuses the fixture. With errors still at 1, run() would stop waiting at once
    // and take the old result for the new one.
    found = errors = 0;
    asked.clear();
    d.ConfirmSource = [](const TAutoDiscover &) { return true; };
    run();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(d.POP3.Host, QStringLiteral("pop3.example.org"));
}

TEST_F(AutoDiscovery, RedirectToAnotherHostIsConfirmedAndKeepsThePostOnlyFor307)
{
    https->Route(path("autoconfig.example.org", "/mail/config-v1.1.xml?emailaddress=jan%40example.org"),
                 {307, "text/plain", "", {{"Location", "https://hosting.example.net/config.xml"}}});
    https->Route(path("hosting.example.net", "/config.xml"), {200, "text/xml", clientConfig("SSL")});
    QString answered;
    d.ConfirmSource = [&](const TAutoDiscover &s) {
        answered = s.Source.Answered.toString();
        // Accepts the reply just when both flags are set, so found being 1 below also proves that
        // the redirect was marked as https and as leading to another host.
        return s.Source.Https && s.Source.OtherHost;
    };
    run();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(answered, QStringLiteral("https://hosting.example.net/config.xml"));
    ASSERT_EQ(https->Requests().size(), 2);
    // The first request over https is a POST, and a 307 redirect keeps the method, so the request
    // to the new host must be a POST too.
    EXPECT_TRUE(https->Requests().at(1).startsWith("POST "));
}

TEST_F(AutoDiscovery, RedirectFromHttpsToHttpIsRefused)
{
    https->Route(path("autoconfig.example.org", "/mail/config-v1.1.xml?emailaddress=jan%40example.org"),
                 {302, "text/plain", "", {{"Location", "http://example.org/plain.xml"}}});
    // The target holds a usable reply and the confirmation below says yes, so the error can come
    // just from refusing the redirect. The zero count then shows that the http target was not even
    // asked.
    http->Route(path("example.org", "/plain.xml"), {200, "text/xml", clientConfig("SSL")});
    d.ConfirmSource = [](const TAutoDiscover &) { return true; };
    run();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(http->Count(path("example.org", "/plain.xml")), 0);
}

TEST_F(AutoDiscovery, RedirectFromHttpNeverPosts)
{
    // A 308 redirect keeps the method as 307 does. The request over http was a GET, so the one
    // that follows has to stay a GET although it goes over https.
    http->Route(path("example.org", "/Autodiscover/Autodiscover.xml"),
                {308, "text/plain", "", {{"Location", "https://example.org/ad.xml"}}});
    https->Route(path("example.org", "/ad.xml"), {200, "text/xml", kAutodiscover});
    run();
    EXPECT_EQ(found, 1); // over https from the host asked: no question
    // The four failed https addresses were POSTs and came earlier, so the last request is the one
    // made by the redirect.
    EXPECT_TRUE(https->Requests().last().startsWith("GET "));
}

// The socket types of the autoconfiguration format.
TEST(AutoDiscoveryParse, SocketTypesMapToEncryption)
{
    // Names are matched with their exact case: "SSL" is known and "ssl" is not. For rows with
    // found set to false the encryption is not compared.
    const struct
    {
        QByteArray socket;
        bool found;
        TAutoDiscoverProtocol::TEncryption enc;
    } cases[] = {{"SSL", true, TAutoDiscoverProtocol::encSsl},
                 {"STARTTLS", true, TAutoDiscoverProtocol::encStartTls},
                 {"plain", true, TAutoDiscoverProtocol::encNone},
                 {"ssl", false, TAutoDiscoverProtocol::encNone},
                 {"", false, TAutoDiscoverProtocol::encNone}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.socket.constData());
        TAutoDiscover d;
        d.Email = QStringLiteral("jan@example.org");
        d.XML = QString::fromUtf8(clientConfig(c.socket));
        // An unknown or empty socket type drops the POP3 server but does not make the whole reply
        // unusable.
        EXPECT_TRUE(d.ParseReply());
        EXPECT_EQ(d.POP3.Found, c.found);
        if (c.found) {
            EXPECT_EQ(d.POP3.Encryption, c.enc);
            EXPECT_EQ(d.POP3.UseSSL, c.enc != TAutoDiscoverProtocol::encNone);
        }
    }
}

TEST(AutoDiscoveryParse, MissingElementsMakeTheReplyUnusable)
{
    TAutoDiscover d;
    // This server has a host but no port and no socket type. The second text below is of a known
    // kind but lacks the account part.
    d.XML = QStringLiteral("<clientConfig><emailProvider><incomingServer type=\"pop3\"><hostname>h</hostname>"
                           "</incomingServer></emailProvider></clientConfig>");
    EXPECT_FALSE(d.ParseReply());
    d.XML = QStringLiteral("<Autodiscover><Other/></Autodiscover>");
    EXPECT_FALSE(d.ParseReply());
}

// Saved cases of auto_discovery_fuzz: the "-good" replies give both servers;
// DTDs, entities, runaway nesting, broken or out-of-range replies give none.
TEST(AutoDiscoveryParse, SavedFuzzCasesGiveOnlySoundServers)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("mail/core/tests/data/fuzz_auto_discovery"));
    // Without this check a wrong path or an empty folder would let the loop pass without testing
    // anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        TAutoDiscover d;
        d.Email = QStringLiteral("jan@example.org");
        d.XML = QString::fromUtf8(bytes);
        const bool ok = d.ParseReply();
        const bool good = name.endsWith(QLatin1String("-good"));
        // Works in both directions: a "-good" case must give both servers, and any other case must
        // miss at least one or fail to parse.
        EXPECT_EQ(ok && d.POP3.Found && d.SMTP.Found, good);
        if (!good) {
            EXPECT_FALSE(d.POP3.Found);
        }
        // Holds for each server found, also in cases not marked good: a host without a port suffix
        // and a port from 1 to 65535.
        for (const TAutoDiscoverProtocol *p : {&d.IMAP, &d.POP3, &d.SMTP})
            if (p->Found) {
                EXPECT_FALSE(p->Host.isEmpty());
                EXPECT_FALSE(p->Host.contains(QLatin1Char(':')));
                EXPECT_TRUE(p->Port > 0 && p->Port <= 65535);
            }
    }
}

// A reply that broke half-way must leave nothing behind for the next one:
// its server would otherwise be taken with the next reply's source.
TEST(AutoDiscoveryParse, AnUnusableReplyLeavesNoServerForTheNextReply)
{
    TAutoDiscover d;
    d.Email = QStringLiteral("jan@example.org");
    // The POP3 server is complete and the SMTP one behind it lacks its port and socket type, so
    // the failure comes after a server could already have been taken over.
    d.XML =
        QStringLiteral("<clientConfig><emailProvider>"
                       "<incomingServer type=\"pop3\"><hostname>pop.evil.example</hostname><port>110</port>"
                       "<socketType>plain</socketType><username>x</username></incomingServer>"
                       "<outgoingServer type=\"smtp\"><hostname>smtp.evil.example</hostname>"
                       "</outgoingServer></emailProvider></clientConfig>");
    EXPECT_FALSE(d.ParseReply());
    d.XML = QString::fromUtf8(clientConfig("SSL"));
    EXPECT_TRUE(d.ParseReply());
    EXPECT_EQ(d.POP3.Host, QStringLiteral("pop.example.org"));
    EXPECT_EQ(d.POP3.Encryption, TAutoDiscoverProtocol::encSsl);
    // A readable reply without any server. It parses, but the servers of the reply before it must
    // be gone.
    d.XML = QStringLiteral("<Autodiscover><Response><Account/></Response></Autodiscover>");
    EXPECT_TRUE(d.ParseReply());
    EXPECT_FALSE(d.POP3.Found);
    EXPECT_FALSE(d.SMTP.Found);
}
