/*
 * Covers two helpers for setting up mail accounts. The provider table is parsed from INI text or
 * loaded from the shipped file, then asked for a domain, with gaps filled from the domain and the
 * usual ports. The certificate store is checked through a temporary folder: a digest saved for an
 * account and host has to come back for that pair and for no other account or host tried here.
 */
#include "mail/core/mail_provider_table.h"
#include "mail/core/trusted_certificates.h"

#include "testsupport/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MailProviderTable, KeysFallBackToTheDomainAndTheUsualPorts)
{
    const TMailProviderTable t =
        TMailProviderTable::Parse(QStringLiteral("; comment\n"
                                                 "[Przyklad.PL]\nPOP3_SSL=1\n\n"
                                                 "[full.example]\nPOP3Server=pop.full\n"
                                                 "SMTPServer=smtp.full\nSMTP_SSL=1\n"
                                                 "SMTPPort=587\nLoginType=1\n"));
    EXPECT_EQ(t.Domains(), (QStringList{"Przyklad.PL", "full.example"}));
    // Lookup ignores case, while Domains() above keeps the spelling of the section header. That
    // spelling is also what the missing server names are filled with.
    const auto p = t.Lookup(QStringLiteral("przyklad.pl"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->POP3Server, QStringLiteral("Przyklad.PL"));
    EXPECT_EQ(p->SMTPServer, QStringLiteral("Przyklad.PL"));
    // POP3_SSL=1 without a port gives 995; SMTP has neither key, so it stays at 25 without SSL.
    EXPECT_EQ(p->POP3Port, 995);
    EXPECT_EQ(p->SMTPPort, 25);
    EXPECT_FALSE(p->SMTP_SSL);
    EXPECT_FALSE(p->FullAddressLogin);
    const auto f = t.Lookup(QStringLiteral("FULL.example"));
    ASSERT_TRUE(f);
    // The port written in the section wins over the default, even with SMTP_SSL=1.
    EXPECT_EQ(f->SMTPPort, 587);
    EXPECT_TRUE(f->FullAddressLogin);
    EXPECT_FALSE(t.Lookup(QStringLiteral("example.com")));
}

TEST(MailProviderTable, ShippedTableKnowsCommonDomains)
{
    const TMailProviderTable t =
        TMailProviderTable::Load(zv::test::sourceDir() + QStringLiteral("/resources/program/MailConf.ini"));
    for (const char *d : {"wp.pl", "o2.pl", "onet.pl", "interia.pl", "gmail.com", "outlook.com"}) {
        SCOPED_TRACE(d);
        const auto p = t.Lookup(QLatin1String(d));
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->POP3_SSL);
        EXPECT_FALSE(p->POP3Server.isEmpty());
    }
}

TEST(TrustedCertificates, DecisionHoldsForOneAccountAndHostOnly)
{
    QTemporaryDir dir;
    // 32 bytes, the length of a SHA-256 digest.
    const QByteArray digest(32, '\x5a');
    zv::mail::TrustCertificate(dir.path(), 3, QStringLiteral("Poczta.Example.PL"), digest);
    // The same host in another case with the same digest must not add a second entry.
    zv::mail::TrustCertificate(dir.path(), 3, QStringLiteral("poczta.example.pl"), digest);
    EXPECT_EQ(zv::mail::TrustedCertificateDigests(dir.path(), 3, QStringLiteral("poczta.example.pl")),
              QList<QByteArray>{digest});
    EXPECT_TRUE(
        zv::mail::TrustedCertificateDigests(dir.path(), 4, QStringLiteral("poczta.example.pl")).isEmpty());
    EXPECT_TRUE(
        zv::mail::TrustedCertificateDigests(dir.path(), 3, QStringLiteral("smtp.example.pl")).isEmpty());
}
