/*
 * Checks how a message handed over as one text is taken apart: fields are cut at # signs, percent
 * escapes decoded and SMTP prefixes dropped. The helpers are tested on their own, then
 * ParseMAPISendMail as a whole, with the fields in the order To, CC, BCC, subject, body,
 * attachments, and at the end on saved inputs.
 */
#include "mail/core/mail_handover.h"

#include "testsupport/test_env.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase
{
    const char *label;
    QString in;
    QString out;
};

class PercentEscapes : public ::testing::TestWithParam<DecodeCase>
{
};

} // namespace

TEST_P(PercentEscapes, Decode) { EXPECT_EQ(DecodePercentEscapes(GetParam().in), GetParam().out); }

// In %2541 the first three characters give a percent sign and the 41 stays as text. Escaped bytes
// are decoded together, so %C5%BC is the single letter ż.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentEscapes,
    ::testing::Values(
        DecodeCase{"HexGivesItsByte", "%41", "A"},
        DecodeCase{"DecodedPercentIsNotScannedAgain", "%2541", "%41"},
        DecodeCase{"SingleDigitAtTheEnd", "x%4", QString("x") + QChar(4)},
        DecodeCase{"NonHexVanishesWithBothCharacters", "a%zzb", "ab"},
        DecodeCase{"HalfHexVanishesToo", "a%4zb", "ab"}, DecodeCase{"LonePercentAtTheEnd", "a%", "a"},
        DecodeCase{"EscapedSpaceInASubject", "jan@x.pl?subject=Na%20jutro", "jan@x.pl?subject=Na jutro"},
        DecodeCase{"Utf8Bytes", "%C5%BC%C3%B3%C5%82w", QString::fromUtf8("żółw")},
        // Bytes that are not UTF-8 are the program's ANSI code page.
        DecodeCase{"Windows1250Bytes", "%BFaba %B3", QString::fromUtf8("żaba ł")},
        DecodeCase{"NoPercentLeavesTextAlone", QString::fromUtf8("zażółć"), QString::fromUtf8("zażółć")}),
    [](const auto &p) { return std::string(p.param.label); });

TEST(MailHandover, SplitMAPIFieldTakesFieldsUpToTheSeparator)
{
    // Each call also removes the field and its separator from text: after the first one "b##rest"
    // is left.
    QString text = QStringLiteral("a#b##rest");
    EXPECT_EQ(SplitMAPIField(text, '#'), "a");
    EXPECT_EQ(SplitMAPIField(text, '#'), "b");
    EXPECT_EQ(SplitMAPIField(text, '#'), "");
    EXPECT_EQ(text, "rest");
    // No separator left: the field is empty and the text stays whole.
    EXPECT_EQ(SplitMAPIField(text, '#'), "");
    EXPECT_EQ(text, "rest");
    QString empty;
    EXPECT_EQ(SplitMAPIField(empty, '#'), "");
}

TEST(MailHandover, StripSMTPPrefixInAnyCase)
{
    EXPECT_EQ(StripSMTPPrefix("Jan <SMTP:jan@x.pl>, <smtp:ewa@y.pl>"), "Jan <jan@x.pl>, <ewa@y.pl>");
}

TEST(MailHandover, ParseMAPISendMailFields)
{
    // The length is given explicitly so that the zero byte after the five separators is part of
    // the input.
    TMAPIMessage m = ParseMAPISendMail(QByteArray("#####\0", 6));
    EXPECT_EQ(m.To + m.CC + m.BCC + m.Subject + m.Body, QString());
    EXPECT_EQ(m.Attachments.trimmed(), QString());

    // Two separators in a row leave BCC empty.
    m = ParseMAPISendMail(
        "Jan Nowak <SMTP:jan@x.pl>#cc@x.pl##Temat%20%C5%BC#linia1\nlinia2#/tmp/a.pdf\n/tmp/b.pdf");
    EXPECT_EQ(m.To, "Jan Nowak <jan@x.pl>");
    EXPECT_EQ(m.CC, "cc@x.pl");
    EXPECT_EQ(m.Subject, QString::fromUtf8("Temat ż"));
    // Lines are joined again with CR LF after each one.
    EXPECT_EQ(m.Body, "linia1\r\nlinia2");
    // Unlike the body, the attachment list has CR LF after its last line too.
    EXPECT_EQ(m.Attachments, "/tmp/a.pdf\r\n/tmp/b.pdf\r\n");

    // Fewer than five separators: the later fields are empty and the rest is
    // the attachment list.
    m = ParseMAPISendMail("a@x.pl#b@x.pl#/tmp/c.txt");
    EXPECT_EQ(m.To, "a@x.pl");
    EXPECT_EQ(m.CC, "b@x.pl");
    EXPECT_EQ(m.BCC + m.Subject + m.Body, QString());
    EXPECT_EQ(m.Attachments, "/tmp/c.txt\r\n");
}

TEST(MailHandover, SavedFuzzCasesParseWithoutCrashing)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("mail/core/tests/data/fuzz_handover"));
    // Without this check a folder that yields no cases would let the test pass with nothing
    // parsed.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        const TMAPIMessage m = ParseMAPISendMail(data);
        // Nothing after the first zero byte is read.
        for (const QString &field : {m.To, m.CC, m.BCC, m.Subject, m.Body, m.Attachments})
            EXPECT_FALSE(field.contains(QChar(0)));
        (void)DecodePercentEscapes(QString::fromUtf8(data));
    }
}
