/*
 * Checks the conversions between text and the bytes of a named charset. The zv functions work with
 * QString and report loss through a flag. The helpers outside that namespace differ in how they
 * fail: some throw EZarvoError, some return the input unchanged or an empty result, and one falls
 * back to windows-1250. The tests pin that behaviour for each function, so swapping one helper for
 * another is not a neutral change. Expected bytes are given as hex or escapes where the exact code
 * matters.
 */
#include "foundation/charset.h"

#include "foundation/zv_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Holds all nine Polish letters with diacritics in both cases; windows-1250 has a code for each of
// them.
const QString kPolish = QStringLiteral("Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ");

struct RoundTrip
{
    const char *label;
    QString text;
    // Null when only the way there and back is checked and not the bytes themselves.
    const char *bytesHex;
};

class CharsetRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(CharsetRoundTrip, EncodesToKnownBytesAndBack)
{
    const RoundTrip &c = GetParam();
    // Starts as false so that the encoder itself has to report success.
    bool ok = false;
    const QByteArray bytes = zv::encodeCharset(QLatin1String(c.label), c.text, &ok);
    EXPECT_TRUE(ok);
    if (c.bytesHex) {
        EXPECT_EQ(bytes.toHex(), QByteArray(c.bytesHex));
    }
    EXPECT_EQ(zv::decodeCharset(QLatin1String(c.label), bytes, &ok), c.text);
    EXPECT_TRUE(ok);
}

// Several rows are aliases of one charset: x-sjis has to give the same bytes as Shift_JIS. The
// letter ś shows why labels matter: 9c in windows-1250, b6 in ISO-8859-2. UTF-16BE is expected
// without a byte order mark. In ISO-2022-JP, 1b2442 switches to Japanese and 1b2842 back to ASCII
// before the "a".
INSTANTIATE_TEST_SUITE_P(
    Labels, CharsetRoundTrip,
    testing::Values(RoundTrip{"windows-1250", QStringLiteral("ąśź€"), "b99c9f80"},
                    RoundTrip{"CP1250", QStringLiteral("Łódź"), "a3f3649f"},
                    RoundTrip{"ISO-8859-2", QStringLiteral("ąśźŠ"), "b1b6bca9"},
                    RoundTrip{"Latin2", QStringLiteral("Ż"), "af"},
                    RoundTrip{"utf-8", QStringLiteral("Łódź ✓"), "c581c3b364c5ba20e29c93"},
                    RoundTrip{"UTF-16BE", QStringLiteral("Ł"), "0141"},
                    RoundTrip{"us-ascii", QStringLiteral("plain"), "706c61696e"},
                    RoundTrip{"Shift_JIS", QStringLiteral("日本"), "93fa967b"},
                    RoundTrip{"x-sjis", QStringLiteral("日本"), "93fa967b"},
                    RoundTrip{"ISO-2022-JP", QStringLiteral("日本a"), "1b2442467c4b5c1b284261"},
                    RoundTrip{"koi8-r", QStringLiteral("Привет"), nullptr},
                    RoundTrip{"big5", QStringLiteral("中文"), nullptr},
                    RoundTrip{"iso-8859-15", QStringLiteral("€"), "a4"},
                    RoundTrip{"ISO-8859-1", QStringLiteral("aé"), "61e9"}));

// In iconv, suffixes such as //IGNORE and //TRANSLIT change how unconvertible characters are
// treated. Here a label carrying one is no charset at all, so the result is empty and the flag is
// false.
TEST(Charset, UnknownOrUnsafeLabelsAreNotCharsets)
{
    for (const char *label : {"x-no-such", "", "utf-8//IGNORE", "windows-1250//TRANSLIT", "../../etc"}) {
        EXPECT_FALSE(zv::isKnownCharset(QLatin1String(label))) << label;
        bool ok = true;
        EXPECT_TRUE(zv::decodeCharset(QLatin1String(label), "abc", &ok).isEmpty());
        EXPECT_FALSE(ok);
        EXPECT_TRUE(zv::encodeCharset(QLatin1String(label), QStringLiteral("abc"), &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
    // Blanks around a label and differences in case do not matter.
    EXPECT_TRUE(zv::isKnownCharset(QStringLiteral(" UTF-8 ")));
    EXPECT_TRUE(zv::isKnownCharset(QStringLiteral("ks_c_5601-1987")));
}

TEST(Charset, BadBytesAreReplacedAndReported)
{
    bool ok = true;
    // The literal is split because a hex escape takes as many hex digits as follow, and "b" is one
    // of them.
    EXPECT_EQ(zv::decodeCharset(QStringLiteral("utf-8"),
                                QByteArray("a\xff"
                                           "b"),
                                &ok),
              QStringLiteral("a\uFFFDb"));
    EXPECT_FALSE(ok);
    ok = true;
    // 0x93 starts a two-byte character whose second byte is absent; the cut character gives one
    // U+FFFD.
    EXPECT_EQ(zv::decodeCharset(QStringLiteral("Shift_JIS"), QByteArray("a\x93"), &ok),
              QStringLiteral("a\uFFFD"));
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(zv::encodeCharset(QStringLiteral("iso-8859-2"), QStringLiteral("a€b"), &ok), QByteArray("a?b"));
    EXPECT_FALSE(ok);
    ok = true;
    // The emoji takes two UTF-16 units in a QString but has to give a single "?".
    EXPECT_EQ(zv::encodeCharset(QStringLiteral("windows-1250"), QStringLiteral("x😀y"), &ok),
              QByteArray("x?y"));
    EXPECT_FALSE(ok);
    // A stateful charset shifts back to ASCII before the stand-in.
    EXPECT_EQ(zv::encodeCharset(QStringLiteral("ISO-2022-JP"), QStringLiteral("日ł"), &ok),
              QByteArray("\x1b$BF|\x1b(B?"));
}

TEST(Charset, Win1250HelpersRoundTripPolish)
{
    EXPECT_EQ(zv::fromWin1250(zv::toWin1250(kPolish)), kPolish);
    EXPECT_EQ(zv::toWin1250(kPolish), zv::encodeCharset(QStringLiteral("windows-1250"), kPolish));
}

TEST(IsoTables, OnlySixLettersMove)
{
    // Every byte value once, in order, so that position i holds the byte i and changes can be
    // counted by index.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const QByteArray there = IsoToWin1250Bytes(all);
    const QByteArray back = Win1250ToIsoBytes(there);
    int changed = 0;
    for (int i = 0; i < 256; ++i)
        changed += there[i] != all[i];
    EXPECT_EQ(changed, 6);
    // The windows-1250 bytes of the six letters come back as their ISO bytes.
    const QByteArray winRoundTrip = IsoToWin1250Bytes(Win1250ToIsoBytes(all));
    // The pairs in order are Ś, Ź, ś, ź, Ą, ą: for example ś is 9c in windows-1250 and b6 in
    // ISO-8859-2.
    EXPECT_EQ(Win1250ToIsoBytes(QByteArray::fromHex("8c8f9c9fa5b9")), QByteArray::fromHex("a6acb6bca1b1"));
    EXPECT_EQ(Win1250ToIsoBytes(IsoToWin1250Bytes(QByteArray::fromHex("a6acb6bca1b1"))),
              QByteArray::fromHex("a6acb6bca1b1"));
    // Only the sizes are checked for the full table. The ISO byte b1 moves to b9, where ISO-8859-2
    // has another letter, so two different bytes can end up as one.
    EXPECT_EQ(back.size(), 256);
    EXPECT_EQ(winRoundTrip.size(), 256);
}

TEST(Iso88592, WrappersActOnlyForThatLabelAndOnlyOnSixLetters)
{
    const QByteArray iso = QByteArray::fromHex("b1a9"); // ą, Š
    // b1 (ą) becomes b9 and a9 stays. The label matches in either case, but the alias latin2 below
    // does not count.
    EXPECT_EQ(DecodeIso88592(QStringLiteral("iso-8859-2"), iso), QByteArray::fromHex("b9a9"));
    EXPECT_EQ(DecodeIso88592(QStringLiteral("ISO-8859-2"), iso), QByteArray::fromHex("b9a9"));
    EXPECT_EQ(DecodeIso88592(QStringLiteral("latin2"), iso), iso);
    EXPECT_EQ(DecodeIso88592(QStringLiteral("utf-8"), iso), iso);
    // Deliberately not a true conversion: Š stays 0xA9, which is © in windows-1250.
    EXPECT_NE(
        zv::decodeCharset(QStringLiteral("windows-1250"), DecodeIso88592(QStringLiteral("iso-8859-2"), iso)),
        zv::decodeCharset(QStringLiteral("iso-8859-2"), iso));
    EXPECT_EQ(EncodeIso88592(QStringLiteral("iso-8859-2"), QByteArray::fromHex("9c8c")),
              QByteArray::fromHex("b6a6"));
    EXPECT_EQ(EncodeIso88592(QStringLiteral("windows-1250"), QByteArray::fromHex("9c8c")),
              QByteArray::fromHex("9c8c"));
}

TEST(Utf8ToCharset, ConvertsRaisesAndKeepsUnknownEmpty)
{
    EXPECT_EQ(Utf8ToCharset(QStringLiteral("windows-1250"), kPolish.toUtf8()), zv::toWin1250(kPolish));
    EXPECT_EQ(Utf8ToCharset(QStringLiteral("iso-8859-2"), QByteArray("\xc5\x9b")), QByteArray("\xb6"));
    // A lone b9 is a UTF-8 continuation byte without a start, so the input is malformed and
    // raises. An unknown charset, in the next check, gives an empty result without raising.
    EXPECT_THROW(Utf8ToCharset(QStringLiteral("windows-1250"), QByteArray("\xb9")), EZarvoError);
    EXPECT_EQ(Utf8ToCharset(QStringLiteral("x-unknown"), QByteArray("abc")), QByteArray());
}

TEST(Utf8ToCharset, LinesKeepWhatDoesNotConvert)
{
    // The second line starts with b3, which is ł in windows-1250 but not valid UTF-8. Each line
    // converts on its own, so this one stays as it is and the others still change.
    QByteArrayList lines = {QByteArray("\xc5\x82"), QByteArray("\xb3 already 1250"), QByteArray("ascii")};
    Utf8LinesToCharset(QStringLiteral("windows-1250"), lines);
    EXPECT_EQ(lines,
              (QByteArrayList{QByteArray("\xb3"), QByteArray("\xb3 already 1250"), QByteArray("ascii")}));

    QByteArrayList same = {QByteArray("\xc5\x82")};
    // The label names the charset the lines are in, not the target: only UTF-8 lines are
    // converted, and the result is windows-1250, c5 82 becoming b3.
    DecodeUtf8Lines(QStringLiteral("iso-8859-2"), same);
    EXPECT_EQ(same.first(), QByteArray("\xc5\x82"));
    DecodeUtf8Lines(QStringLiteral("UTF-8"), same);
    EXPECT_EQ(same.first(), QByteArray("\xb3"));
}

TEST(DecodeUtf8Text, OnlyForUtf8AndUnchangedWhenMalformed)
{
    EXPECT_EQ(DecodeUtf8Text(QStringLiteral("utf-8"), QByteArray("\xc5\x82")), QByteArray("\xb3"));
    EXPECT_EQ(DecodeUtf8Text(QStringLiteral("utf-8"), QByteArray("\xb3")), QByteArray("\xb3"));
    // Spelled without the hyphen the label does not match, so the bytes stay as they are.
    EXPECT_EQ(DecodeUtf8Text(QStringLiteral("utf8"), QByteArray("\xc5\x82")), QByteArray("\xc5\x82"));
}

// Returning the input hides the failure from the caller: bytes that come back unchanged may be
// plain ASCII or may not have been converted.
TEST(CharsetToUtf8, UnchangedOnAnyFailure)
{
    EXPECT_EQ(CharsetToUtf8(QStringLiteral("iso-8859-2"), QByteArray("\xb3")), QByteArray("\xc5\x82"));
    EXPECT_EQ(CharsetToUtf8(QStringLiteral("utf-8"), QByteArray("\xff")), QByteArray("\xff"));
    EXPECT_EQ(CharsetToUtf8(QStringLiteral("x-unknown"), QByteArray("abc")), QByteArray("abc"));
}

TEST(CharsetToWide, RaisesWhileSafeVariantFallsBackToWin1250)
{
    EXPECT_EQ(CharsetToWide(QStringLiteral("KOI8-R"), QByteArray("\xf0")), QStringLiteral("П"));
    EXPECT_THROW(CharsetToWide(QStringLiteral("utf-8"), QByteArray("\xb9")), EZarvoError);
    EXPECT_EQ(CharsetToWide(QStringLiteral("x-unknown"), QByteArray("abc")), QString());
    // Where CharsetToWide raises or returns an empty string, this one reads the bytes as
    // windows-1250, in which b9 is ą.
    EXPECT_EQ(CharsetToWideSafe(QStringLiteral("utf-8"), QByteArray("\xb9")), QStringLiteral("ą"));
    EXPECT_EQ(CharsetToWideSafe(QStringLiteral("x-unknown"), QByteArray("\xb9")), QStringLiteral("ą"));
}

// Odd threads convert Japanese text and even ones Polish, and (i + t) % 4 puts neighbouring
// threads on different charsets in the same pass. A converter state shared between threads, above
// all for ISO-2022-JP with its shifts, could then spoil a result.
TEST(Charset, ManyThreadsConvertAtOnce)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&failures, t]() {
            const char *labels[] = {"ISO-2022-JP", "iso-8859-2", "Shift_JIS", "utf-8"};
            const QString text = QStringLiteral("日本 %1").arg(t);
            const QString pl = QStringLiteral("żółw %1").arg(t);
            for (int i = 0; i < 500; ++i) {
                const QString &s = (t % 2) ? text : pl;
                const QString label = QLatin1String(labels[(i + t) % 4]);
                bool ok = false;
                const QByteArray b = zv::encodeCharset(label, s, &ok);
                // Some pairs cannot work, such as Japanese in iso-8859-2. They report false and
                // are skipped; only a text that was encoded without loss has to come back the
                // same.
                if (ok && zv::decodeCharset(label, b) != s)
                    ++failures;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Charset, TextFileBytesAreUtf8WithOrWithoutMarkElseWindows1250)
{
    const QString text = QStringLiteral("Łódź, żółw");
    EXPECT_EQ(zv::decodeTextFileBytes(text.toUtf8()), text);
    EXPECT_EQ(zv::decodeTextFileBytes("\xEF\xBB\xBF" + text.toUtf8()), text);
    // These bytes begin with a3, the windows-1250 code of Ł, which cannot start a UTF-8 character,
    // so the text is taken as windows-1250.
    EXPECT_EQ(zv::decodeTextFileBytes(zv::toWin1250(text)), text);
    EXPECT_EQ(zv::decodeTextFileBytes(QByteArray()), QString());
}

} // namespace
