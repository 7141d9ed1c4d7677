/*
 * Checks the two text conversions the identity upgrade uses, called directly and through the
 * shared UpgradeServices table once it is installed.
 */
#include "mail/core/identity_upgrade_services.h"

#include "datastore/identity_upgrade.h"

#include <gtest/gtest.h>

TEST(IdentityUpgradeServices, RecipientSortKeyIsTheFirstNameOrAddress)
{
    // The comma inside the quotes belongs to the name and does not end the first recipient.
    EXPECT_EQ(FirstRecipientSortKey(QStringLiteral("\"Nowak, Anna\" <anna@example.pl>, bob@example.pl")),
              QStringLiteral("Nowak, Anna"));
    EXPECT_EQ(FirstRecipientSortKey(QStringLiteral("<bob@example.pl>, Anna <anna@example.pl>")),
              QStringLiteral("bob@example.pl"));
    EXPECT_EQ(FirstRecipientSortKey(QString()), QString());
}

TEST(IdentityUpgradeServices, DescriptionsBecomeEscapedHtmlInArial)
{
    const QString html = PlainLinesToHtml({QStringLiteral("Kup <chleb> & mleko"), QStringLiteral("Druga")});
    EXPECT_TRUE(html.contains(QStringLiteral("Arial")));
    EXPECT_TRUE(html.contains(QStringLiteral("face=\"Arial\" size=2")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;chleb&gt;&#160;&amp;")));
    EXPECT_TRUE(html.contains(QStringLiteral("Druga")));
    EXPECT_FALSE(html.contains(QStringLiteral("<chleb>")));
    // An empty list still gives a page with a body, kept to compare with the installed service
    // below.
    const QString empty = PlainLinesToHtml({});
    EXPECT_TRUE(empty.contains(QStringLiteral("<BODY>")));

    InstallIdentityUpgradeServices();
    EXPECT_EQ(UpgradeServices().FirstRecipientSortKey(QStringLiteral("a@b.pl")), QStringLiteral("a@b.pl"));
    EXPECT_EQ(UpgradeServices().PlainLinesToHtml({}), empty);
    // The table is shared state, so the defaults are put back for later tests. EXPECT, unlike
    // ASSERT, lets a failed check above still reach this line.
    UpgradeServices() = TUpgradeServices();
}
