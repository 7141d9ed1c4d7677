/*
 * Checks how web and mail addresses in text that is already HTML-escaped become links. Each web
 * case gives a text, the flags and the whole expected output, so text around a link is compared
 * too. The flags decide which parts of the address are shown, while href keeps the full address.
 */
#include "services/mime/link_decorator.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase
{
    const char *name;
    QString in;
    int flags;
    QString out;
};

class Urls : public testing::TestWithParam<LinkCase>
{
};

TEST_P(Urls, Decorate) { EXPECT_EQ(DecorateUrls(GetParam().in, GetParam().flags), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Urls,
    testing::Values(
        LinkCase{"www", QStringLiteral("Zobacz WWW.Onet.pl teraz"), kComposerUrlFlags,
                 QStringLiteral("Zobacz <a href=\"http://WWW.Onet.pl\">WWW.Onet.pl</a> teraz")},
        LinkCase{"wwwWithScheme", QStringLiteral("www.a.pl"), upScheme | upHost,
                 QStringLiteral("<a href=\"http://www.a.pl\">http://www.a.pl</a>")},
        LinkCase{
            "fullAddress", QStringLiteral("http://host.ex.pl:8080/a/b.html?x=1&amp;y=2 end"),
            kComposerUrlFlags,
            QStringLiteral(
                "<a href=\"http://host.ex.pl:8080/a/b.html?x=1&amp;y=2\">host.ex.pl/a/b.html?x=1&amp;y=2</a> "
                "end")},
        LinkCase{"allParts", QStringLiteral("https://h.pl:81/p?q#f"), 63,
                 QStringLiteral("<a href=\"https://h.pl:81/p?q#f\">https://h.pl:81/p?q#f</a>")},
        LinkCase{"fragmentAfterPath", QStringLiteral("http://h.pl/p#sekcja"), kComposerUrlFlags,
                 QStringLiteral("<a href=\"http://h.pl/p#sekcja\">h.pl/p#sekcja</a>")},
        LinkCase{"fragmentOnlyFlag", QStringLiteral("http://h.pl/p?q=1#f"), upFragment,
                 QStringLiteral("<a href=\"http://h.pl/p?q=1#f\"></a>")},
        LinkCase{"twoLinks", QStringLiteral("a http://x.pl i www.y.pl b"), upHost,
                 QStringLiteral(
                     "a <a href=\"http://x.pl\">x.pl</a> i <a href=\"http://www.y.pl\">www.y.pl</a> b")},
        LinkCase{"noLink", QStringLiteral("nic tu nie ma: example.com, mailto:x"), kComposerUrlFlags,
                 QStringLiteral("nic tu nie ma: example.com, mailto:x")},
        LinkCase{"noScriptScheme", QStringLiteral("javascript:alert(document.cookie)"), kComposerUrlFlags,
                 QStringLiteral("javascript:alert(document.cookie)")},
        LinkCase{
            "queryEndsAtAnEncodedBlank", QStringLiteral("Zobacz&#160;www.a.pl/plan?x=1&#160;oraz&nbsp;b"),
            kComposerUrlFlags,
            QStringLiteral(
                "Zobacz&#160;<a href=\"http://www.a.pl/plan?x=1\">www.a.pl/plan?x=1</a>&#160;oraz&nbsp;b")},
        LinkCase{"singleLabelHost", QStringLiteral("http://intranet/"), kComposerUrlFlags,
                 QStringLiteral("http://intranet/")}),
    [](const testing::TestParamInfo<LinkCase> &p) { return std::string(p.param.name); });

TEST(LinkDecorator, EncodedQuotesStayInsideTheAttribute)
{
    const QString in = QStringLiteral("http://x.pl/?a=&quot;&gt;&lt;script&gt;");
    const QString out = DecorateUrls(in, kComposerUrlFlags);
    // Just the two quotes around the href value; a decoded "&quot;" would add a third and end the
    // attribute early.
    EXPECT_EQ(out.count(QLatin1Char('"')), 2);
    EXPECT_FALSE(out.contains(QLatin1String("<script")));
}

TEST(LinkDecorator, MailAddresses)
{
    // The full stop that ends the sentence stays outside the link, while dots within the name and
    // the domain are kept.
    EXPECT_EQ(DecorateMailAddresses(QStringLiteral("Pisz: jan.k@ex.pl lub ola@a.b.pl.")),
              QStringLiteral("Pisz: <a href=\"mailto:jan.k@ex.pl\">jan.k@ex.pl</a> lub "
                             "<a href=\"mailto:ola@a.b.pl\">ola@a.b.pl</a>."));
    // Mail parameters after "?" belong to the address, both in the href and in the shown text.
    EXPECT_EQ(DecorateMailAddresses(QStringLiteral("lista@ex.pl?subject=Zapis&body=tak")),
              QStringLiteral("<a href=\"mailto:lista@ex.pl?subject=Zapis&body=tak\">"
                             "lista@ex.pl?subject=Zapis&body=tak</a>"));
    // Neither "@" counts: one stands between blanks, the other is followed by a domain without a
    // dot.
    const QString none = QStringLiteral("bez adresu @ tutaj, user@localhost");
    EXPECT_EQ(DecorateMailAddresses(none), none);
}

} // namespace
