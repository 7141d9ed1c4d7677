/*
 * Checks which links or program a call plan holds for given settings, with no program started and
 * no link opened. A parameterized test sends awkward numbers through the link, voice-link and
 * program ways; the single tests after it cover number reduction, links in the program setting,
 * ways that hand nothing over and the key filter. The stub file tests choose the branch in
 * planProgram, so the results do not depend on the machine's disk.
 */
#include "services/phone/phone_call_plan.h"

#include "foundation/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>

namespace {

bool noFile(const QString &) { return false; }
bool anyFile(const QString &) { return true; }

// Settings are not copied; each case keeps its own.
const TZvSettings &settings(int type, int format, const QString &app = {}, const QString &params = {})
{
    // A list keeps its elements in place as it grows, so references handed out earlier stay valid;
    // a vector could move them.
    static std::list<TZvSettings> kept;
    TZvSettings &s = kept.emplace_back();
    s.PhoneType = type;
    s.PhoneNumFormat = format;
    s.PhoneApplication = app;
    s.PhoneAppParams = params;
    return s;
}

struct HostileCase
{
    const char *name;
    QString number;
    // What way 1 opens first, way 2 opens, and the program's one argument.
    QString tel;
    QString voiceLink;
};

class HostileNumbers : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileNumbers, StayInsideOneArgumentOrTheEncodedAddress)
{
    const HostileCase &c = GetParam();
    // Format 1 leaves the number as typed, so the encoding alone has to deal with its characters.
    const TPhoneCallPlan link = PlanPhoneCall(settings(1, 1), c.number, noFile);
    ASSERT_EQ(link.Urls.size(), 2);
    EXPECT_EQ(link.Urls[0], c.tel);
    // mid(4) cuts off "tel:", since both links must carry the same encoded number.
    EXPECT_EQ(link.Urls[1], QStringLiteral("callto:") + c.tel.mid(4));

    // Format 0 would reduce the number for other ways; the voice link must still carry it
    // unchanged.
    EXPECT_EQ(PlanPhoneCall(settings(2, 0), c.number, noFile).Urls, QStringList{c.voiceLink});

    // The quotes around "%PHONE" vanish when the parameters are split, and the placeholder matches
    // in either case. The number must come back as exactly one argument, even with blanks or
    // quotes in it.
    const TPhoneCallPlan program = PlanPhoneCall(
        settings(3, 1, QStringLiteral("/usr/bin/dialer"), QStringLiteral("--call \"%PHONE\" -v")), c.number,
        anyFile);
    EXPECT_EQ(program.Program, QStringLiteral("/usr/bin/dialer"));
    EXPECT_EQ(program.Arguments, (QStringList{QStringLiteral("--call"), c.number, QStringLiteral("-v")}));

    // A command line in the program setting: split first, then filled in.
    const TPhoneCallPlan command =
        PlanPhoneCall(settings(3, 1, QStringLiteral("softphone --dial=%phone")), c.number, noFile);
    // With no such file, the setting is split at its blank into a program and one argument.
    EXPECT_EQ(command.Program, QStringLiteral("softphone"));
    EXPECT_EQ(command.Arguments, QStringList{QStringLiteral("--dial=") + c.number});
}

// The numbers hold shell characters, quotes, URL delimiters and a line end. "~", "-" and "." need
// no escaping in a URL and "+" is exempted, so they appear unchanged in the expected links. The
// lambda names each case after its first field.
INSTANTIATE_TEST_SUITE_P(
    All, HostileNumbers,
    testing::Values(
        HostileCase{"plain", QStringLiteral("+48 601 123 456"), QStringLiteral("tel:+48%20601%20123%20456"),
                    QStringLiteral("skype:+48%20601%20123%20456?call")},
        HostileCase{"shell", QStringLiteral("1; rm -rf ~ && `id` $(id)"),
                    QStringLiteral("tel:1%3B%20rm%20-rf%20~%20%26%26%20%60id%60%20%24%28id%29"),
                    QStringLiteral("skype:1%3B%20rm%20-rf%20~%20%26%26%20%60id%60%20%24%28id%29?call")},
        HostileCase{"quotes", QStringLiteral("1\" --evil \"2"), QStringLiteral("tel:1%22%20--evil%20%222"),
                    QStringLiteral("skype:1%22%20--evil%20%222?call")},
        HostileCase{"url", QStringLiteral("1?x=2#f/../a@b"), QStringLiteral("tel:1%3Fx%3D2%23f%2F..%2Fa%40b"),
                    QStringLiteral("skype:1%3Fx%3D2%23f%2F..%2Fa%40b?call")},
        HostileCase{"lineEnd", QStringLiteral("1\r\nATH"), QStringLiteral("tel:1%0D%0AATH"),
                    QStringLiteral("skype:1%0D%0AATH?call")}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(PhoneCallPlan, PhoneNumbersFormatReducesToDigitsButTheVoiceLinkKeepsTheText)
{
    // Format 0 turns "+" into "00" and drops the blanks and the hyphen, giving 00486011234.
    EXPECT_EQ(PlanPhoneCall(settings(1, 0), QStringLiteral("+48 601 12-34"), noFile).Urls.first(),
              QStringLiteral("tel:0048601"
                             "1234"));
    EXPECT_EQ(PlanPhoneCall(settings(2, 0), QStringLiteral("+48 601"), noFile).Number,
              QStringLiteral("+48 601"));
    // anyFile makes "d" count as a program file, so the parameters are used; "1; ls" is cut to "1"
    // before it is filled in.
    EXPECT_EQ(PlanPhoneCall(settings(3, 0, QStringLiteral("d"), QStringLiteral("%phone")),
                            QStringLiteral("1; ls"), anyFile)
                  .Arguments,
              QStringList{QStringLiteral("1")});
}

TEST(PhoneCallPlan, ALinkInTheProgramSettingGetsTheEncodedNumber)
{
    // The "@" of the template stays, while the one in the number becomes "%40" and so cannot shift
    // the host part.
    const TPhoneCallPlan plan = PlanPhoneCall(settings(3, 1, QStringLiteral("sip:%PHONE@pbx.example.pl")),
                                              QStringLiteral("12 3@x"), noFile);
    EXPECT_TRUE(plan.Program.isEmpty());
    EXPECT_EQ(plan.Urls, QStringList{QStringLiteral("sip:12%203%40x@pbx.example.pl")});
}

TEST(PhoneCallPlan, SystemTelephonyAndTheSerialPhoneHandNothingOver)
{
    // 7 is no value of TPhoneWay and has to behave like the ways that plan nothing.
    for (int type : {0, 4, 7}) {
        const TPhoneCallPlan plan = PlanPhoneCall(settings(type, 1), QStringLiteral("123"), anyFile);
        EXPECT_TRUE(plan.Urls.isEmpty()) << type;
        EXPECT_TRUE(plan.Program.isEmpty()) << type;
    }
}

TEST(PhoneCallPlan, NumberFieldTakesAnyKeyOnlyForTextIdentifiersOutsideSystemTelephony)
{
    // Both conditions are needed: format 0 restricts the keys, and so does type 0 even with format
    // 1.
    EXPECT_TRUE(PhoneNumberTakesAnyKey(settings(1, 1)));
    EXPECT_FALSE(PhoneNumberTakesAnyKey(settings(1, 0)));
    EXPECT_FALSE(PhoneNumberTakesAnyKey(settings(0, 1)));
}

} // namespace
