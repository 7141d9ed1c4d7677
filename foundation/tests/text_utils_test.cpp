/*
 * Fixes the behaviour of the text helpers at their edges: empty and blank input, Polish letters,
 * separators at either end and wrong check digits. Simple helpers are tested with direct calls,
 * while capitalizing and the two identity number checks run over tables of cases. The number
 * checks share IdCase, a text and the verdict expected for it.
 */
#include "foundation/text_utils.h"

#include "foundation/zv_types.h"

#include <gtest/gtest.h>

namespace {

TEST(TextUtils, JoinNameParts)
{
    EXPECT_EQ(JoinNameParts(QStringLiteral("Jan"), QStringLiteral("Kowalski"), QStringLiteral(" "), false),
              QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(JoinNameParts(QString(), QStringLiteral("Kowalski"), QStringLiteral(", "), false),
              QStringLiteral("Kowalski"));
    // A part of blanks counts as missing, so no separator is left hanging after the prefix.
    EXPECT_EQ(JoinNameParts(QStringLiteral("Jan"), QStringLiteral("   "), QStringLiteral(" "), false),
              QStringLiteral("Jan"));
    // Only the test for blankness trims; the part itself goes in with its leading space.
    EXPECT_EQ(JoinNameParts(QStringLiteral("Jan"), QStringLiteral(" Nick"), QStringLiteral(" "), true),
              QStringLiteral("Jan ( Nick)"));
}

// The alphabet behind IsAlphabetLetter has Q, V and X but not Ą, Ę or Ń, so these three are
// expected to fail. Empty input differs by function: it is ASCII, but neither digits nor valid
// UTF-8.
TEST(TextUtils, LetterAndDigitTests)
{
    for (QChar c : QStringLiteral("qżŻćxvAŹł"))
        EXPECT_TRUE(IsAlphabetLetter(c)) << QString(c).toStdString();
    for (QChar c : QStringLiteral("ąęńĄĘŃ1 ._ä"))
        EXPECT_FALSE(IsAlphabetLetter(c)) << QString(c).toStdString();
    EXPECT_TRUE(IsAsciiText(QString()));
    EXPECT_FALSE(IsAsciiText(QStringLiteral("abcé")));
    EXPECT_FALSE(IsDigitsOnly(QString()));
    EXPECT_TRUE(IsDigitsOnly(QStringLiteral("0123")));
    EXPECT_FALSE(IsDigitsOnly(QStringLiteral("12 3")));
    EXPECT_FALSE(IsDigitsOnly(QStringLiteral("١٢"))); // Arabic-Indic digits are not decimal digits here
    // Both are "ł": C5 82 in UTF-8 and B3 in windows-1250. Alone, B3 is a continuation byte
    // without a lead byte, which lets the check tell the encodings apart.
    EXPECT_TRUE(IsValidUtf8(QByteArray("\xc5\x82")));
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xb3")));
    EXPECT_FALSE(IsValidUtf8(QByteArray()));
    EXPECT_FALSE(IsBlank(QStringLiteral(" x ")));
    EXPECT_TRUE(IsBlank(QStringLiteral(" \t\r\n")));
    EXPECT_EQ(FirstWord(QStringLiteral("Jan Maria")), QStringLiteral("Jan"));
    EXPECT_EQ(FirstWord(QStringLiteral("Jan")), QStringLiteral("Jan"));
}

TEST(TextUtils, NormalizeAndReplace)
{
    EXPECT_EQ(NormalizePhoneNumber(QStringLiteral("+48 (601) 123-456")), QStringLiteral("0048601123456"));
    EXPECT_EQ(ReplaceControlChars(QStringLiteral("a\tb\nc")), QStringLiteral("a_b_c"));
}

struct CapCase
{
    QString in, out;
};
class Capitalize : public testing::TestWithParam<CapCase>
{
};
TEST_P(Capitalize, Words) { EXPECT_EQ(CapitalizeWords(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(
    Cases, Capitalize,
    testing::Values(CapCase{QStringLiteral("jan-maria kowalski"), QStringLiteral("Jan-Maria Kowalski")},
                    CapCase{QStringLiteral("ALA_MA.KOTA"), QStringLiteral("Ala_Ma.Kota")},
                    CapCase{QStringLiteral("łukasz ŻÓŁWIŃSKI,ściana"),
                            QStringLiteral("Łukasz Żółwiński,Ściana")},
                    CapCase{QString(), QString()}));

TEST(TextUtils, SplitText)
{
    // SplitText appends to the list it is given, hence the clear between the cases.
    QStringList list;
    SplitText(QStringLiteral("a; b;;c"), QStringLiteral(";"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    list.clear();
    // The empty piece before the first separator vanishes, but the piece of two blanks stays as an
    // empty entry, because emptiness is tested before trimming.
    SplitText(QStringLiteral(";a;  ;b"), QStringLiteral(";"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    list.clear();
    // The opening quote yields an empty piece, which is dropped, so the program path lands at
    // index 0.
    SplitText(QStringLiteral("\"C:\\Program Files\\x.exe\" \"%1\""), QStringLiteral("\""), list);
    EXPECT_EQ(list.value(0), QStringLiteral("C:\\Program Files\\x.exe"));
}

// "c" has no separator after it and is left out. Unlike SplitText, this one keeps empty pieces.
TEST(TextUtils, SplitByCharTakesOnlyEndedPieces)
{
    QStringList list;
    SplitByChar(QStringLiteral("a;;b;c"), &list, QLatin1Char(';'));
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    try {
        SplitByChar(QStringLiteral("a;"), nullptr, QLatin1Char(';'));
        FAIL();
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Lista nie została zdefiniowana"));
    }
}

// The match is case-sensitive, and Opera counts only after an en dash, not after a hyphen.
TEST(TextUtils, StripBrowserSuffix)
{
    EXPECT_EQ(StripBrowserSuffix(QStringLiteral("Poczta - Mozilla Firefox")), QStringLiteral("Poczta"));
    EXPECT_EQ(StripBrowserSuffix(QStringLiteral("Bank \u2013 Opera")), QStringLiteral("Bank"));
    EXPECT_EQ(StripBrowserSuffix(QStringLiteral("Bank - Opera")), QStringLiteral("Bank - Opera"));
    EXPECT_EQ(StripBrowserSuffix(QStringLiteral("x - google chrome")), QStringLiteral("x - google chrome"));
}

struct IdCase
{
    QString text;
    bool valid;
};

class Pesel : public testing::TestWithParam<IdCase>
{
};
TEST_P(Pesel, Check)
{
    EXPECT_EQ(IsValidPesel(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}
// For 44051401359 the weighted sum of the first ten digits is 169, and its last digit, 9, equals
// the eleventh digit. A number with a leading space fails on its length of 12.
INSTANTIATE_TEST_SUITE_P(Cases, Pesel,
                         testing::Values(IdCase{QString(), true}, IdCase{QStringLiteral("   "), true},
                                         IdCase{QStringLiteral("44051401359"), true},
                                         IdCase{QStringLiteral("44051401358"), false},
                                         IdCase{QStringLiteral("4405140135"), false},
                                         IdCase{QStringLiteral("4405140135a"), false},
                                         IdCase{QStringLiteral(" 44051401359"), false}));

class Nip : public testing::TestWithParam<IdCase>
{
};
TEST_P(Nip, Check)
{
    EXPECT_EQ(IsValidNip(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}
// For 1234563218 the weighted sum is 118, which leaves 8 when divided by 11, the last digit. En
// dashes are removed before the check; hyphens are not, so the same number written with them
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, Nip,
                         testing::Values(IdCase{QString(), true}, IdCase{QStringLiteral("  "), true},
                                         IdCase{QStringLiteral("1234563218"), true},
                                         IdCase{QStringLiteral("1234563217"), false},
                                         IdCase{QStringLiteral("123-456-32-18"), false},
                                         IdCase{QStringLiteral("123\u2013456\u201332\u201318"), true},
                                         // weighted sum 10: remainder 10 never matches
                                         IdCase{QStringLiteral("0005000000"), false},
                                         IdCase{QStringLiteral("0005000001"), false},
                                         IdCase{QStringLiteral("0005000009"), false}));

// Units change at 1000, though each divides by 1024. 1023999 bytes are 999.999 KB, still below the
// limit, and round to "1000 KB"; 1048576000 bytes are exactly 1000 MB, so they move on and show as
// 0.98 GB.
TEST(TextUtils, FormatByteSize)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 Bajtów"},   {999, "999 Bajtów"},     {1000, "1 KB"},          {1023999, "1000 KB"},
        {1048576, "1 MB"}, {1048576000, "0.98 GB"}, {1073741824, "1.00 GB"}, {5000000000LL, "4.66 GB"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(FormatByteSize(count), QString::fromUtf8(text)) << count;
}

} // namespace
