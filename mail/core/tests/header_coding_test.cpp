/*
 * Pins down how mail headers are stored, folded, parsed and encoded, from single header lines up
 * to address lists and RFC 2047 encoded words. Each test builds its own list, item or message, so
 * none depends on another. Where one rule has many inputs, a struct describes a row, an empty
 * fixture carries it as the parameter, and one test body runs for each row. The encoder and
 * decoder are checked apart against fixed strings and then together, by decoding what was encoded.
 * Address items appear in both halves: parsed and formatted as plain text first, encoded for a
 * header later.
 */
#include "mail/core/header_coder.h"
#include "mail/core/header_list.h"
#include "mail/core/message.h"
#include "services/mime/email_address.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------
// Header list

TEST(HeaderList, SetReplacesInPlaceAppendsAndRemoves)
{
    TIdHeaderList h;
    h.Add(QStringLiteral("Received: one"));
    h.Add(QStringLiteral("Subject: old"));
    h.Add(QStringLiteral(" continued"));
    h.Add(QStringLiteral("Received: two"));
    // Names match whatever their case, but the new line takes the spelling given here. The old
    // value covered two lines, and its continuation has to go with it, or it would attach itself
    // to the new value.
    h.SetHeaderValue(QStringLiteral("subject"), QStringLiteral("new"));
    EXPECT_EQ(h.Lines(), QStringList({"Received: one", "subject: new", "Received: two"}));
    h.SetHeaderValue(QStringLiteral("To"), QStringLiteral("a@b"));
    EXPECT_EQ(h[3], QStringLiteral("To: a@b"));
    // An empty value removes the header; for a name that isn't there, as on the next line, it adds
    // nothing.
    h.SetHeaderValue(QStringLiteral("Subject"), QString());
    h.SetHeaderValue(QStringLiteral("Missing"), QString());
    EXPECT_EQ(h.Lines(), QStringList({"Received: one", "Received: two", "To: a@b"}));
    // With duplicates the first one wins; CollectValues is the way to get them all, in list order.
    EXPECT_EQ(h.GetHeaderValue(QStringLiteral("RECEIVED")), QStringLiteral("one"));
    QStringList all;
    h.CollectValues(QStringLiteral("received"), &all);
    EXPECT_EQ(all, QStringList({"one", "two"}));
    EXPECT_EQ(h.NameAt(2), QStringLiteral("TO"));
}

TEST(HeaderList, UnfoldsTabContinuationsAndReadsLinesWithoutColon)
{
    TIdHeaderList h;
    // The white space that opens a continuation shrinks to one blank, so "\tb" and "\t c" give "a
    // b c". Each physical line keeps its own index, which puts the line without a colon at 3.
    h.SetLines({"Subject: a", "\tb", "\t c", "junk line"});
    EXPECT_EQ(h.GetHeaderValue(QStringLiteral("Subject")), QStringLiteral("a b c"));
    EXPECT_EQ(h.NameAt(3), QString());
    EXPECT_EQ(h.ValueAt(3), QStringLiteral("unk line"));
    // An index past the end gives an empty string instead of failing.
    EXPECT_EQ(h.ValueAt(9), QString());
}

// Each address has 19 characters. "To: " with three of them and their commas takes 66 columns, and
// a fourth would reach 87, so the value can't stay on one line. The break comes after a comma and
// the next line starts with exactly one blank, which lets unfolding give back the original text.
TEST(HeaderList, FoldsLongAddressListsAtTheLastBreakBeforeColumn78)
{
    QStringList addresses;
    for (int i = 0; i < 6; ++i)
        addresses << QStringLiteral("person%1@example.com").arg(i);
    TIdHeaderList h;
    h.SetHeaderValue(QStringLiteral("To"), addresses.join(QStringLiteral(", ")));
    ASSERT_GE(h.Count(), 2);
    EXPECT_TRUE(h[0].endsWith(u','));
    EXPECT_LE(h[0].size(), 78);
    EXPECT_TRUE(h[1].startsWith(u' '));
    EXPECT_FALSE(h[1].startsWith(QStringLiteral("  ")));
    EXPECT_EQ(h.GetHeaderValue(QStringLiteral("To")), addresses.join(QStringLiteral(", ")));
}

TEST(HeaderList, QuotedTextIsNeverBroken)
{
    TIdHeaderList h;
    // A blank inside the quotes offers a tempting place to fold, and the quoted part alone is 92
    // characters, well over the line length.
    const QString name = QStringLiteral("\"") + QString(90, u'x').replace(10, 1, u' ') + u'"';
    h.SetHeaderValue(QStringLiteral("Content-Type"), QStringLiteral("text/plain; name=") + name);
    EXPECT_TRUE(h.Text().contains(name));
}

// CR, LF and NUL in a value never start a header line of their own.
TEST(HeaderList, LineBreaksInValuesCannotInjectHeaders)
{
    TIdHeaderList h;
    // QStringLiteral takes its length from the array, so the NUL and the "z" behind it are part of
    // the value and really get tested.
    h.SetHeaderValue(QStringLiteral("Subject"), QStringLiteral("hi\r\nBcc: victim@example.com\nX: y\0z"));
    for (int i = 1; i < h.Count(); ++i)
        EXPECT_TRUE(h[i].startsWith(u' ') || h[i].startsWith(u'\t'));
    EXPECT_FALSE(h.Text().contains(QStringLiteral("\r\nBcc:")));
    EXPECT_FALSE(h.Text().contains(QChar(0)));
}

// ---------------------------------------------------------------------------
// Addresses

struct AddressCase
{
    const char *name;
    const char *text;
    const char *displayName;
    const char *address;
    const char *formatted;
};

// Empty on purpose: it ties the parameter type to the suite name that TEST_P and the instantiation
// use.
class AddressParsing : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressParsing, ParsesAndFormats)
{
    const auto &c = GetParam();
    TIdEMailAddressItem item;
    item.SetText(QString::fromUtf8(c.text));
    EXPECT_EQ(item.Name(), QString::fromUtf8(c.displayName));
    EXPECT_EQ(item.Address(), QString::fromUtf8(c.address));
    EXPECT_EQ(item.Text(), QString::fromUtf8(c.formatted));
}

// Formatting isn't a plain echo of the input. A comment in brackets is dropped, a name equal to
// the address apart from case is left out but the angle brackets stay, and a name with a comma or
// non-ASCII letters is quoted. The lambda turns the row name into the test name, so row names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rfc5322, AddressParsing,
    ::testing::Values(AddressCase{"TwoWordName", "Jan Kowalski <jan@example.com>", "Jan Kowalski",
                                  "jan@example.com", "Jan Kowalski <jan@example.com>"},
                      AddressCase{"QuotedNameWithComma", "\"Kowalski, Jan\" <jan@example.com>",
                                  "Kowalski, Jan", "jan@example.com", "\"Kowalski, Jan\" <jan@example.com>"},
                      AddressCase{"TrailingComment", "jan@example.com (Jan Kowalski)", "", "jan@example.com",
                                  "jan@example.com"},
                      AddressCase{"BareNameLosesLastWord", "Jan Maria Kowalski", "Jan Maria ", "",
                                  "Jan Maria  <>"},
                      AddressCase{"NameEqualsAddress", "JAN@example.com <jan@example.com>", "JAN@example.com",
                                  "jan@example.com", "<jan@example.com>"},
                      AddressCase{"EscapedQuote", "\"Jan \\\"JK\\\" K\" <jk@example.com>", "Jan \"JK\"K",
                                  "jk@example.com", "\"Jan \\\"JK\\\"K\" <jk@example.com>"},
                      AddressCase{"PolishName", "Łucja Żak <lz@example.pl>", "Łucja Żak", "lz@example.pl",
                                  "\"Łucja Żak\" <lz@example.pl>"},
                      AddressCase{"Empty", "   ", "", "", ""}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(Address, UserPartWithBlankIsQuotedInBrackets)
{
    TIdEMailAddressItem item;
    // An address without a name is normally written bare, but a blank in the user part calls for
    // quotes, and then the brackets come too. User() still returns the part without quotes.
    item.SetAddress(QStringLiteral("jan kowalski@example.com"));
    EXPECT_EQ(item.Text(), QStringLiteral("<\"jan kowalski\"@example.com>"));
    EXPECT_EQ(item.User(), QStringLiteral("jan kowalski"));
    // Without an @ neither part is filled in: the text doesn't count as a user name.
    item.SetAddress(QStringLiteral("nodomain"));
    EXPECT_EQ(item.Domain(), QString());
    EXPECT_EQ(item.User(), QString());
}

TEST(Address, LineBreaksAndNulNeverReachTheAddress)
{
    TIdEMailAddressItem item;
    item.SetAddress(QStringLiteral("a@b.c>\r\nRCPT TO:<x@y.z"));
    EXPECT_FALSE(item.Address().contains(u'\r'));
    EXPECT_FALSE(item.Address().contains(u'\n'));
    // CR and LF each turn into a blank, hence the two blanks in the result, and the closing NUL
    // leaves nothing behind.
    item.SetName(QStringLiteral("Name\r\nBcc: x\0"));
    EXPECT_EQ(item.Name(), QStringLiteral("Name  Bcc: x"));
}

struct ListCase
{
    const char *name;
    const char *text;
    QStringList addresses;
};

class AddressListParsing : public ::testing::TestWithParam<ListCase>
{
};

// Compares the addresses alone, so a wrong display name would not show up here.
TEST_P(AddressListParsing, Parses)
{
    TIdEMailAddressList list;
    list.SetAddressText(QString::fromUtf8(GetParam().text));
    QStringList got;
    for (int i = 0; i < list.Count(); ++i)
        got << list[i]->Address();
    EXPECT_EQ(got, GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AddressListParsing,
    ::testing::Values(
        ListCase{"TwoPlain", "a@example.com, b@example.com", {"a@example.com", "b@example.com"}},
        ListCase{"LastCommaFirst", "Kowalski, Jan <jan@example.com>", {"jan@example.com"}},
        ListCase{"TrailingComma", "a@example.com,", {"a@example.com"}},
        ListCase{"EmptyBrackets", "a@example.com, <>, b@example.com, <>", {"a@example.com", "b@example.com"}},
        ListCase{"Group", "Zespół: a@example.com, b@example.com;", {"a@example.com", "b@example.com"}},
        ListCase{
            "QuotedComma", "\"B, A\" <a@example.com>, c@example.com", {"a@example.com", "c@example.com"}}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(AddressList, FormatsJoinedWithCommaAndBlank)
{
    TIdEMailAddressList list;
    // A semicolon is accepted as a separator on input, but the output uses a comma and a blank.
    list.SetAddressText(QStringLiteral("Jan <j@x.pl>; a@b.c"));
    EXPECT_EQ(list.GetAddressText(), QStringLiteral("Jan <j@x.pl>, a@b.c"));
}

// ---------------------------------------------------------------------------
// Encoded words: RFC 2047 section 8

struct DecodeCase
{
    const char *name;
    const char *encoded;
    const char *decoded;
};

class EncodedWordDecoding : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(EncodedWordDecoding, Decodes)
{
    EXPECT_EQ(DecodeHeaderText(QString::fromUtf8(GetParam().encoded)), QString::fromUtf8(GetParam().decoded));
}

// White space between two encoded words is dropped, while blanks next to plain text stay; a blank
// meant to survive between words must be encoded, as in "_b". A character whose UTF-8 bytes are
// split over two words comes out whole, so bytes have to be carried from one word to the next
// before conversion. A word with an unknown encoding letter vanishes but leaves both blanks around
// it.
INSTANTIATE_TEST_SUITE_P(
    Rfc2047Section8, EncodedWordDecoding,
    ::testing::Values(
        DecodeCase{"Single", "(=?ISO-8859-1?Q?a?=)", "(a)"},
        DecodeCase{"WordThenPlain", "(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        DecodeCase{"AdjacentWordsJoin", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        DecodeCase{"FoldedWhiteSpace", "(=?ISO-8859-1?Q?a?=  \t =?ISO-8859-1?Q?b?=)", "(ab)"},
        DecodeCase{"UnderscoreIsBlank", "(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        DecodeCase{"EncodedBlankSplitWords", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
        DecodeCase{"Latin1Name", "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
                   "Keld Jørn Simonsen <keld@dkuug.dk>"},
        DecodeCase{"Base64", "=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=", "If you can read this yo"},
        DecodeCase{"PolishUtf8", "=?UTF-8?B?xbvDs8WCdGEgxYLDs2TFug==?=", "Żółta łódź"},
        DecodeCase{"Iso88592Q", "=?iso-8859-2?Q?Za=BF=F3=B3=E6?= ok", "Zażółć ok"},
        DecodeCase{"SplitUtf8Character", "=?UTF-8?B?xQ==?= =?UTF-8?B?uw==?=", "Ż"},
        DecodeCase{"Rfc2231Language", "=?US-ASCII*EN?Q?Keith_Moore?=", "Keith Moore"},
        DecodeCase{"UnknownLetterVanishes", "a =?UTF-8?X?abc?= b", "a  b"},
        DecodeCase{"NotAWord", "=?broken", "=?broken"}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// The message argument is optional. When given, it takes the charset of the first word, and the
// utf-8 of the second doesn't replace it.
TEST(EncodedWords, FirstCharsetBecomesTheMessageCharset)
{
    TIdMessage message;
    DecodeHeaderText(QStringLiteral("=?iso-8859-2?Q?a?= =?utf-8?Q?b?="), &message);
    EXPECT_EQ(message.CharSet(), QStringLiteral("iso-8859-2"));
}

TEST(EncodedWords, PlainAsciiIsLeftAlone)
{
    EXPECT_EQ(EncodeHeaderText(QStringLiteral("Hello world"), {}, QStringLiteral("Q"),
                               QStringLiteral("iso-8859-2")),
              QStringLiteral("Hello world"));
}

TEST(EncodedWords, OnlyTheWordThatNeedsItIsEncoded)
{
    EXPECT_EQ(EncodeHeaderText(QStringLiteral("Spotkanie w środę"), {}, QStringLiteral("Q"),
                               QStringLiteral("iso-8859-2")),
              QStringLiteral("Spotkanie w =?iso-8859-2?Q?=B6rod=EA?="));
}

// Runs each text through both encodings. The second text already looks like an encoded word, so it
// must be encoded itself, or decoding would turn its underscore into a blank. The last has no
// blank to split at: in Q form a word of 75 characters has 58 left for content, which is 19
// letters of three characters each, so 200 letters need at least eleven words.
TEST(EncodedWords, RoundTripsThroughTheDecoder)
{
    const QStringList texts = {
        QStringLiteral("Zażółć gęślą jaźń, żółw i ćma"),
        QStringLiteral("plain =?utf-8?Q?looks_encoded?= text"),
        QStringLiteral("Emoji 🙂 and ĄĘ"), // not in ISO-8859-2: the words switch to UTF-8
        QString(200, u'ż'),
    };
    for (const QString &text : texts)
        for (const char *encoding : {"Q", "B"}) {
            const QString encoded =
                EncodeHeaderText(text, {}, QLatin1String(encoding), QStringLiteral("iso-8859-2"));
            for (const QString &word : encoded.split(QRegularExpression(QStringLiteral("\\s+")))) {
                if (word.startsWith(QLatin1String("=?"))) {
                    // 75 is the RFC 2047 limit for one encoded word, with charset, encoding and
                    // delimiters counted in.
                    EXPECT_LE(word.size(), 75) << word.toStdString();
                }
                for (const QChar c : word)
                    EXPECT_LT(c.unicode(), 128);
            }
            QString unfolded = encoded;
            // Only the line break goes. The blank after it stays, and the decoder drops it between
            // two encoded words.
            unfolded.replace(QStringLiteral("\r\n"), QString());
            EXPECT_EQ(DecodeHeaderText(unfolded), text) << encoding << " " << encoded.toStdString();
        }
}

TEST(EncodedWords, LineBreaksInTheTextBecomeBlanks)
{
    const QString encoded = EncodeHeaderText(QStringLiteral("a\r\nBcc: x"), {}, QStringLiteral("Q"),
                                             QStringLiteral("iso-8859-2"));
    EXPECT_FALSE(encoded.contains(u'\r') || encoded.contains(u'\n'));
}

TEST(EncodedWords, DisplayNames)
{
    TIdEMailAddressItem dotted;
    dotted.SetAddress(QStringLiteral("jan@example.com"));
    dotted.SetName(QStringLiteral("J. Kowalski"));
    // A dot is a special character in a display name, so even a plain ASCII name with one needs
    // quotes.
    EXPECT_EQ(EncodeAddressItem(dotted, QStringLiteral("Q"), QStringLiteral("iso-8859-2"), false),
              QStringLiteral("\"J. Kowalski\" <jan@example.com>"));
    TIdEMailAddressItem polish;
    polish.SetAddress(QStringLiteral("l@example.com"));
    polish.SetName(QStringLiteral("Ł. Żak"));
    // Both words of the name need encoding, so they share one encoded word with the blank between
    // them as "_". The replace builds that form: "=A3=2E" and "=AFak" become "=A3=2E_=AFak".
    EXPECT_EQ(EncodeAddressItem(polish, QStringLiteral("Q"), QStringLiteral("iso-8859-2"), false),
              QStringLiteral("=?iso-8859-2?Q?=A3=2E?= =?iso-8859-2?Q?=AFak?= <l@example.com>")
                  .replace(QStringLiteral("?= =?iso-8859-2?Q?"), QStringLiteral("_")));
    TIdEMailAddressItem bare;
    bare.SetAddress(QStringLiteral("a@b.c"));
    // With true as the last argument, an item without a name uses its address as the name, quoted
    // because of the @. The item itself is changed, as the next check shows.
    EXPECT_EQ(EncodeAddressItem(bare, QStringLiteral("Q"), QStringLiteral("iso-8859-2"), true),
              QStringLiteral("\"a@b.c\" <a@b.c>"));
    EXPECT_EQ(bare.Name(), QStringLiteral("a@b.c"));
}
