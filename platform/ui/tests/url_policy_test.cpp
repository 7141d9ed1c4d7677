/*
 * Tests address handling at two levels. The table feeds texts straight to DecideOpenUrl and
 * compares the route and, where given, the resulting address. The DesktopPolicy tests call
 * DesktopUrlPolicy itself, with callbacks that note what they receive and a scripted interface
 * that answers questions and records warnings, so no browser is started.
 */
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/url_policy.h"

#include <gtest/gtest.h>

using namespace zv::ui;

namespace {

// One row of the table. A null `used` means that only the route is checked, not the resulting
// address.
struct RouteCase
{
    const char *label;
    const char *url;
    UrlRoute route;
    const char *used; // the address as handed on
};

class OpenUrlRouting : public ::testing::TestWithParam<RouteCase>
{
};

// Turns a route into text so that a failed comparison prints names instead of numbers. A new
// UrlRoute value needs a case here, or it shows as "?".
const char *routeName(UrlRoute r)
{
    switch (r) {
    case UrlRoute::Desktop:
        return "Desktop";
    case UrlRoute::Internal:
        return "Internal";
    case UrlRoute::Confirm:
        return "Confirm";
    case UrlRoute::Refuse:
        return "Refuse";
    }
    return "?";
}

} // namespace

TEST_P(OpenUrlRouting, RoutesTheAddress)
{
    const UrlDecision d = DecideOpenUrl(QString::fromUtf8(GetParam().url));
    EXPECT_STREQ(routeName(d.route), routeName(GetParam().route));
    if (GetParam().used) {
        EXPECT_EQ(d.url, QString::fromUtf8(GetParam().used));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenUrlRouting,
    ::testing::Values(
        RouteCase{"Http", "http://example.pl/a?b=1", UrlRoute::Desktop, "http://example.pl/a?b=1"},
        RouteCase{"HttpsUpperCase", "  HTTPS://Example.pl ", UrlRoute::Desktop, "HTTPS://Example.pl"},
        RouteCase{"Mailto", "mailto:jan@example.pl?subject=x", UrlRoute::Desktop, nullptr},
        RouteCase{"BareHostGetsHttp", "www.example.pl", UrlRoute::Desktop, "http://www.example.pl"},
        RouteCase{"HostWithPortGetsHttp", "example.pl:8080/x", UrlRoute::Desktop, "http://example.pl:8080/x"},
        RouteCase{"OwnScheme", "zarvo:mail", UrlRoute::Internal, "zarvo:mail"},
        RouteCase{"SkypeInCapitalsAsked", "SKYPE:jan.kowalski", UrlRoute::Confirm, "SKYPE:jan.kowalski"},
        RouteCase{"FtpAsked", "ftp://ftp.example.pl/plik", UrlRoute::Confirm, nullptr},
        RouteCase{"TelAsked", "tel:+48123456789", UrlRoute::Confirm, nullptr},
        RouteCase{"LocalFileRefused", "file:///etc/passwd", UrlRoute::Refuse, nullptr},
        RouteCase{"AbsolutePathRefused", "/usr/bin/xterm", UrlRoute::Refuse, nullptr},
        RouteCase{"NetworkPathRefused", "\\\\serwer\\udział", UrlRoute::Refuse, nullptr},
        RouteCase{"ScriptRefused", "javascript:alert(1)", UrlRoute::Refuse, nullptr},
        RouteCase{"DataRefused", "data:text/html,<b>x</b>", UrlRoute::Refuse, nullptr},
        RouteCase{"UnknownSchemeRefused", "smb://serwer/udzial", UrlRoute::Refuse, nullptr},
        RouteCase{"LoopbackRefused", "http://127.0.0.1:631/admin", UrlRoute::Refuse, nullptr},
        RouteCase{"HttpWithoutHostRefused", "http:///etc/passwd", UrlRoute::Refuse, nullptr},
        RouteCase{"EmptyRefused", "   ", UrlRoute::Refuse, nullptr}),
    [](const ::testing::TestParamInfo<RouteCase> &i) { return i.param.label; });

// The policy is called directly and not installed with setUrlPolicy(), so no global policy has to
// be restored. Only the user interface is global, and TearDown() puts a default one back.
class DesktopPolicy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto ui = std::make_unique<ScriptedUserInterface>();
        script = ui.get();
        setUserInterface(std::move(ui));
        // Replaces the default Launch, which would start the desktop's opener. Returning true
        // means success, so no failure message is recorded.
        policy.Launch = [this](const QString &url) {
            launched << url;
            return true;
        };
        policy.Internal = [this](const QString &url) { internal << url; };
        policy.WriteTo = [this](const QString &address) { written << address; };
    }
    void TearDown() override { setUserInterface(nullptr); }
    ScriptedUserInterface *script = nullptr;
    DesktopUrlPolicy policy;
    QStringList launched, internal, written;
};

// Four calls, one for each outcome: launched, handled internally, refused, and a new message.
// Comparing whole lists also proves that no address reached a second target.
TEST_F(DesktopPolicy, EachRouteReachesOnlyItsTarget)
{
    policy.OpenURL(QStringLiteral("www.example.pl"));
    policy.OpenURL(QStringLiteral("zarvo:mail"));
    policy.OpenURL(QStringLiteral("file:///bin/sh"));
    policy.NewMessageTo(QStringLiteral("jan@example.pl"));
    EXPECT_EQ(launched, QStringList{QStringLiteral("http://www.example.pl")});
    EXPECT_EQ(internal, QStringList{QStringLiteral("zarvo:mail")});
    EXPECT_EQ(written, QStringList{QStringLiteral("jan@example.pl")});
    // The refusal is told, once, as a warning.
    const auto r = script->records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].text, RefusedUrlMessage(QStringLiteral("file:///bin/sh")));
    EXPECT_EQ(r[0].icon, Icon::Warning);
}

// Each answer is queued just before the call that uses it. The records are not cleared in between,
// so both questions are counted, and the launch list holds the address once, from the second call.
TEST_F(DesktopPolicy, AskedSchemeOpensOnlyOnYes)
{
    script->pushAnswer(Button::No);
    policy.OpenURL(QStringLiteral("tel:+48600100200"));
    EXPECT_TRUE(launched.isEmpty());
    script->pushAnswer(Button::Yes);
    policy.OpenURL(QStringLiteral("tel:+48600100200"));
    EXPECT_EQ(launched, QStringList{QStringLiteral("tel:+48600100200")});
    const auto r = script->records();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].text, ConfirmUrlQuestion(QStringLiteral("tel:+48600100200")));
}

TEST_F(DesktopPolicy, AnAddressTheDesktopCannotOpenIsReported)
{
    // Simulates an opener that fails at once. The https address needs no question, so the single
    // record must be the failure warning.
    policy.Launch = [](const QString &) { return false; };
    policy.OpenURL(QStringLiteral("https://www.example.pl/kursy"));
    const auto r = script->records();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].text, UnopenedUrlMessage(QStringLiteral("https://www.example.pl/kursy")));
    EXPECT_TRUE(r[0].text.startsWith(QStringLiteral("Nie można otworzyć adresu")));
    EXPECT_EQ(r[0].icon, Icon::Warning);
}
