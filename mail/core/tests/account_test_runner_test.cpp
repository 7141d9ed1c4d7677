// The account test against the project's real Dovecot and SMTP servers.
#include "mail/core/account_test_runner.h"
#include "mail/core/tests/test_servers.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gtest/gtest.h>

using zv::test::MailTestServers;

namespace {

// Starts the servers on first use and shares them between the tests, which saves a start for each
// one.
MailTestServers &runnerServers()
{
    static std::unique_ptr<MailTestServers> s;
    if (!s)
        s = std::make_unique<MailTestServers>(QStringList{QStringLiteral("pop3"), QStringLiteral("smtp")});
    return *s;
}

// Every test gets its own runner pointed at the shared servers with valid settings, then spoils
// the one setting it is about.
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runnerServers().Started()) << runnerServers().Error().toStdString();
        for (TAccountTestServer *s : {&runner.POP3, &runner.SMTP}) {
            s->Host = QStringLiteral("127.0.0.1");
            s->Username = runnerServers().User();
            s->Password = runnerServers().Password();
            s->ExtraCaCertificates = runnerServers().Ca();
            s->TimeoutMs = 10000;
        }
        runner.POP3.Port = runnerServers().Port(QStringLiteral("POP3S_PORT"));
        // POP3 speaks TLS from the first byte on its own port, while SMTP connects in plain text
        // and upgrades with STARTTLS. That difference decides at which step a certificate problem
        // shows.
        runner.POP3.UseTLS = utUseImplicitTLS;
        runner.SMTP.Port = runnerServers().Port(QStringLiteral("SMTP_PLAIN_PORT"));
        runner.SMTP.UseTLS = utUseExplicitTLS;
    }
    // The five flags in step order: network, reaching POP3, POP3 login, reaching SMTP, SMTP login.
    std::vector<bool> outcome() const
    {
        std::vector<bool> out;
        for (int i = 0; i < TAccountTestRunner::tsCount; ++i)
            out.push_back(runner.Result(i).Ok);
        return out;
    }
    TAccountTestRunner runner;
};

} // namespace

TEST_F(AccountTest, RightPasswordsPassEveryStep)
{
    std::vector<int> steps;
    runner.OnStep = [&](int step, const TAccountTestRunner::TStepResult &) { steps.push_back(step); };
    EXPECT_TRUE(runner.Run());
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(runner.SMTPCapabilities.contains(QStringLiteral("STARTTLS")));
}

TEST_F(AccountTest, WrongPop3PasswordFailsItsLoginAndSmtpIsStillTested)
{
    runner.POP3.Password = QStringLiteral("wrong");
    EXPECT_FALSE(runner.Run());
    // Only the third flag falls: a failed login does not end the run, and the SMTP steps still
    // happen.
    EXPECT_EQ(outcome(), (std::vector<bool>{true, true, false, true, true}));
}

TEST_F(AccountTest, WrongSmtpPasswordFailsOnlyTheLastStep)
{
    runner.SMTP.Password = QStringLiteral("wrong");
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(outcome(), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(AccountTest, StartTlsMissingFailsTheSmtpLogin)
{
    // This port offers no STARTTLS. The server is reached, so the fourth step passes, but the
    // login must fail and not go on unencrypted.
    runner.SMTP.Port = runnerServers().Port(QStringLiteral("SMTP_NOTLS_PORT"));
    EXPECT_FALSE(runner.Run());
    EXPECT_EQ(outcome(), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(AccountTest, WithoutNetworkOnlyTheFirstStepRuns)
{
    runner.NetworkAvailable = [] { return false; };
    int calls = 0;
    runner.OnStep = [&](int, const TAccountTestRunner::TStepResult &) { ++calls; };
    EXPECT_FALSE(runner.Run());
    // The single call is the report of the failed network step; no server is contacted after it.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(runner.Result(0).Ok);
}

TEST_F(AccountTest, CertificateForAnotherHostIsRefusedUntilTrustedByDigest)
{
    // The servers' certificate names localhost and 127.0.0.1, not this name.
    for (TAccountTestServer *s : {&runner.POP3, &runner.SMTP})
        s->VerifyName = QStringLiteral("mail.example.org");
    EXPECT_FALSE(runner.Run());
    // POP3 checks the certificate while connecting, so its second and third steps both fail. SMTP
    // connects in plain text first, so only its login step meets the refused certificate.
    EXPECT_EQ(outcome(), (std::vector<bool>{true, false, false, true, false}));
    const QSslCertificate popCert = runner.Result(TAccountTestRunner::tsFindPop3).RejectedCertificate;
    const QSslCertificate smtpCert = runner.Result(TAccountTestRunner::tsLoginSmtp).RejectedCertificate;
    ASSERT_FALSE(popCert.isNull());
    ASSERT_FALSE(smtpCert.isNull());
    // The server certificate lies beside the CA file. Comparing with it shows that the runner
    // reports the server's own certificate and not the issuer's.
    const auto chain = QSslCertificate::fromPath(
        QFileInfo(runnerServers().Value(QStringLiteral("CA"))).path() + QStringLiteral("/server.crt"));
    ASSERT_EQ(chain.size(), 1);
    EXPECT_EQ(popCert, chain.first());

    // VerifyName still does not match, so the passing run shows that a trusted SHA-256 digest
    // outweighs the host name check.
    runner.POP3.TrustedDigests << popCert.digest(QCryptographicHash::Sha256);
    runner.SMTP.TrustedDigests << smtpCert.digest(QCryptographicHash::Sha256);
    EXPECT_TRUE(runner.Run());
}
