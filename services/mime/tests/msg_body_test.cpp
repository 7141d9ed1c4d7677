/*
 * Checks how TMsgBody composes the plain and HTML text of new messages, replies and forwards, and
 * the HTML helpers it works with. A test fills the public fields and setters, picks Options, calls
 * BuildPlainText or BuildHtml, and then reads ResultLines. Large results are compared with golden
 * files through expectGolden, while single rules are checked by looking for fragments. Some tests
 * feed the lines of one build into a second TMsgBody as its HTML source, to see what survives the
 * way back to plain text.
 */
#include "foundation/zv_types.h"
#include "services/mime/html_helpers.h"
#include "services/mime/msg_body.h"

#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fixed date, so that the text made from it is the same on every run and can be stored in the
// golden files.
const QDateTime kCited(QDate(2024, 3, 5), QTime(14, 7));

QString goldenPath(const QString &name)
{
    return zv::test::sourceDir() + QStringLiteral("/services/mime/tests/data/msg_body/") + name +
           QStringLiteral(".txt");
}

// Compares with the golden file; ZV_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const QString &name, const QStringList &lines)
{
    // The added line end closes the last line, so a result with an extra empty line at its end
    // differs from one without: {"a"} gives "a\n" and {"a", ""} gives "a\n\n".
    const QString text = lines.join(u'\n') + u'\n';
    QFile f(goldenPath(name));
    // Only the presence of the variable counts, so setting it to 0 or to nothing also rewrites the
    // files. In this mode nothing is compared and the tests pass.
    if (qEnvironmentVariableIsSet("ZV_UPDATE_GOLDEN")) {
        // ASSERT_TRUE returns from this helper only, not from the test that called it, and it
        // compiles here because the helper returns void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
    // Converted to std::string so that gtest prints a readable difference when the texts do not
    // match.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), text.toStdString()) << qPrintable(name);
}

// Common start of the reply and forward tests. It leaves Options alone, so each caller sets them
// before building, and some replace Source as well.
TMsgBody replyComposer()
{
    TMsgBody b;
    b.CitedDate = kCited;
    b.SetSender(QStringLiteral("Jan Kowalski <jan@example.pl>"));
    b.SetRecipients(QStringLiteral("Anna Nowak <anna@example.pl>, ola@example.pl"));
    b.SetSubject(QStringLiteral("Spotkanie w środę"));
    // Each line aims at one rule: an empty line, a line that is already quoted, a link and an
    // address around a tab, and a ">" after a colon, which does not make a quote.
    b.Source = {QStringLiteral("Cześć,"), QString(), QStringLiteral("AN> wcześniejszy cytat"),
                QStringLiteral("Zobacz www.example.pl/plan?x=1 oraz\tjan@example.pl"),
                QStringLiteral("Uwaga:>strzałka po dwukropku")};
    // One line with markup and one without, so the signature has to be handled as a mix of both.
    b.Signature = {QStringLiteral("<B>Jan</B>"), QStringLiteral("tel. 123")};
    return b;
}

TEST(MsgBodyGolden, NewPlainWithSignature)
{
    TMsgBody b;
    b.Source = {QStringLiteral("Treść listu"), QStringLiteral("druga linia")};
    // The signature is HTML while the message is built as plain text, so its tags have to be
    // turned into line ends or dropped.
    b.Signature = {QStringLiteral("<DIV>Pozdrawiam,<BR>Jan</DIV>")};
    b.Options = moSignature;
    b.BuildPlainText();
    expectGolden(QStringLiteral("new_plain_signature"), b.ResultLines);
}

TEST(MsgBodyGolden, ReplyPlainQuoted)
{
    TMsgBody b = replyComposer();
    b.Options = moIncludeCited | moQuote | moSignature;
    b.BuildPlainText();
    // The test sets no prefix itself; it is derived from the sender, Jan Kowalski, by the default
    // quote style.
    EXPECT_EQ(b.QuotePrefix, QStringLiteral("JK>"));
    expectGolden(QStringLiteral("reply_plain_quoted"), b.ResultLines);
}

TEST(MsgBodyGolden, ReplyHtmlFromPlainColoured)
{
    TMsgBody b = replyComposer();
    // Adds quotes of level two and level one, since the colours differ between even and odd
    // levels.
    b.Source << QStringLiteral(">> poziom drugi") << QStringLiteral("> poziom pierwszy");
    b.Options = moIncludeCited | moQuote | moColorQuotes | moSmallerQuotes | moTrimLines;
    b.BuildHtml();
    expectGolden(QStringLiteral("reply_html_from_plain"), b.ResultLines);
}

TEST(MsgBodyGolden, ForwardHtmlSourceWithHeaderTable)
{
    TMsgBody b = replyComposer();
    b.CcText = QStringLiteral("Piotr <piotr@example.pl>");
    b.HeaderDate = kCited;
    b.HeaderSize = 2048;
    b.HtmlSource = 1;
    // A complete document with its own head, body attributes and a frame, so the build must fit
    // the cited HTML into its own frame instead of copying it as it stands.
    b.Source = {QStringLiteral("<HTML><HEAD><META charset=x><TITLE>t</TITLE></HEAD>"),
                QStringLiteral("<BODY bgcolor=white><P>Pierwszy &amp; <B>ważny</B></P>"),
                QStringLiteral("<IFRAME src=\"http://x\"></IFRAME></BODY></HTML>")};
    b.Options = moIncludeCited | moHeaderTable | moStripFrames | moTrimLines;
    b.BuildHtml();
    expectGolden(QStringLiteral("forward_html_header_table"), b.ResultLines);
}

TEST(MsgBodyGolden, PlainFromHtmlQuoted)
{
    TMsgBody b = replyComposer();
    b.HtmlSource = 1;
    // The first entry has escaped angle brackets, which are text and not a tag, followed by block
    // elements and a table. The second starts with bare text and holds a line break and a
    // non-breaking space.
    b.Source = {QStringLiteral(
                    "<html><body><div>Linia &lt;1&gt;</div><p>Akapit</p><table><tr><td>a</td></tr></table>"),
                QStringLiteral("tekst<br>po&nbsp;łamaniu</body></html>")};
    b.Options = moIncludeCited | moQuote;
    b.BuildPlainText();
    expectGolden(QStringLiteral("plain_from_html_quoted"), b.ResultLines);
}

// An empty line of the editor holds a non-breaking space so that it shows;
// back in plain text it is empty again, not a blank the user would type after.
TEST(MsgBody, EmptyLinesComeBackFromHtmlWithoutABlank)
{
    // The first empty line and the two blanks before the last word are the risky parts: each could
    // be lost or turned into a visible blank on the way through HTML.
    TMsgBody html;
    html.Source = {QString(), QStringLiteral("Ala ma kota"), QString(), QStringLiteral("  wcięcie")};
    html.FontName = QStringLiteral("Arial");
    html.BuildHtml();
    TMsgBody plain;
    plain.HtmlSource = 1;
    plain.Source = html.ResultLines;
    plain.BuildPlainText();
    // Empty lines at the end are not part of this rule, so they are dropped before comparing. The
    // isEmpty test on the list comes first because last() must not be called on an empty list.
    while (!plain.ResultLines.isEmpty() && plain.ResultLines.last().isEmpty())
        plain.ResultLines.removeLast();
    EXPECT_EQ(plain.ResultLines, (QStringList{QString(), QStringLiteral("Ala ma kota"), QString(),
                                              QStringLiteral("  wcięcie")}));
}

// Outside texts (names, addresses, subject, plain lines, file names) never
// reach the HTML as markup, whatever the charset.
TEST(MsgBody, EscapesOutsideTextInHtml)
{
    for (const QString &charset : {QStringLiteral("windows-1250"), QStringLiteral("utf-8")}) {
        TMsgBody b;
        b.OutputCharset = charset;
        b.CitedDate = kCited;
        b.SetSender(QStringLiteral("\"<script>alert(1)</script>\" <evil@example.com>"));
        // The quote and bracket at the front would close an attribute and its tag if the recipient
        // were written out unescaped.
        b.SetRecipients(QStringLiteral("x\"><img src=y onerror=z>@example.com"));
        // The subject tries to end the TITLE element, inside which a script tag would otherwise be
        // plain text.
        b.SetSubject(QStringLiteral("</TITLE><script>s()</script>"));
        b.HeaderDate = kCited;
        b.Source = {QStringLiteral("<script>body()</script>")};
        b.Images = {QStringLiteral("/tmp/a<b>.png")};
        b.Options = moIncludeCited | moQuote | moHeaderTable;
        b.BuildHtml();
        const QString html = b.ResultLines.join(u'\n');
        // HTML tag names ignore case, so the search does too.
        EXPECT_FALSE(html.contains(QLatin1String("<script"), Qt::CaseInsensitive)) << qPrintable(charset);
        EXPECT_FALSE(html.contains(QLatin1String("<img src=y"), Qt::CaseInsensitive)) << qPrintable(charset);
        EXPECT_FALSE(html.contains(QLatin1String("a<b>"))) << qPrintable(charset);
        // Shows that the subject is present in escaped form. Without this, the checks above would
        // also pass if the build simply dropped the outside text.
        EXPECT_TRUE(html.contains(QLatin1String("&lt;/TITLE&gt;"))) << qPrintable(charset);
    }
}

// The name becomes the end of the gtest test name, so it must be unique in the table and made of
// letters and digits. The texts are UTF-8 and are converted in the test.
struct PrefixCase
{
    const char *name;
    const char *from;
    int style;
    char quoteChar;
    const char *prefix;
};

class QuotePrefix : public ::testing::TestWithParam<PrefixCase>
{
};

TEST_P(QuotePrefix, FromSenderName)
{
    TMsgBody b;
    b.FromText = QString::fromUtf8(GetParam().from);
    b.QuoteStyle = GetParam().style;
    b.QuoteChar = QLatin1Char(GetParam().quoteChar);
    EXPECT_EQ(b.MakeQuotePrefix(), QString::fromUtf8(GetParam().prefix));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, QuotePrefix,
    ::testing::Values(PrefixCase{"None", "Jan Kowalski <j@x.pl>", 0, '>', ">"},
                      PrefixCase{"Initials", "Jan Kowalski <j@x.pl>", 1, '>', "JK>"},
                      PrefixCase{"InitialsOfAddress", "jan.kowalski@x.pl", 1, '|', "jkxp|"},
                      PrefixCase{"FirstInitialAlwaysGt", "Jan Kowalski <j@x.pl>", 2, '|', "J>"},
                      PrefixCase{"LastInitial", "Jan Maria Kowalski <j@x.pl>", 3, '>', "K>"},
                      PrefixCase{"FullName", "Jan Kowalski <j@x.pl>", 4, '>', "Jan Kowalski>"},
                      PrefixCase{"FirstWord", "Jan Kowalski <j@x.pl>", 5, '>', "Jan>"},
                      PrefixCase{"LastWord", "Jan Kowalski <j@x.pl>", 6, '>', "Kowalski>"},
                      PrefixCase{"EmptySender", "", 4, '|', ">"}),
    [](const ::testing::TestParamInfo<PrefixCase> &param) { return std::string(param.param.name); });

// An empty line stays empty instead of carrying a bare prefix. A line that is already quoted keeps
// its author and gets one more ">", so "AN> tekst" becomes "AN>> tekst". A ">" after a colon or
// one that closes a tag is no quote mark, so those lines get the full "JK> ".
TEST(MsgBody, QuotePlainLineRules)
{
    TMsgBody b;
    b.QuotePrefix = QStringLiteral("JK>");
    EXPECT_EQ(b.QuotePlainLine(QString()), QString());
    EXPECT_EQ(b.QuotePlainLine(QStringLiteral("tekst")), QStringLiteral("JK> tekst"));
    EXPECT_EQ(b.QuotePlainLine(QStringLiteral("AN> tekst")), QStringLiteral("AN>> tekst"));
    EXPECT_EQ(b.QuotePlainLine(QStringLiteral("Uwaga:>x")), QStringLiteral("JK> Uwaga:>x"));
    EXPECT_EQ(b.QuotePlainLine(QStringLiteral("<a> b")), QStringLiteral("JK> <a> b"));
}

// The level is the number of quote marks at the start, written as ">" or "&gt;". Level two takes
// the even colour and level one the odd. Level zero has the text colour and does not count as
// even, as "a:> b" shows.
TEST(MsgBody, QuoteLevelColours)
{
    TMsgBody b;
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral(">> a")), b.EvenQuoteColor);
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("> a")), b.OddQuoteColor);
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("a:> b")), b.TextColor);
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("&gt; a")), b.OddQuoteColor);
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("<b> c")), b.TextColor);
    // Plain lines are entity-encoded before they are coloured.
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("&gt;&gt;&#160;a")), b.EvenQuoteColor);
    EXPECT_EQ(b.QuoteLevelColor(QStringLiteral("&gt;&#160;a")), b.OddQuoteColor);
}

TEST(MsgBody, DefaultTextsAndDocumentFrame)
{
    TMsgBody b;
    // An empty value is replaced by a placeholder in the setter itself, before any build.
    b.SetSubject(QString());
    b.SetSender(QString());
    b.SetRecipients(QString());
    EXPECT_EQ(b.SubjectText, QStringLiteral("(Bez tematu)"));
    EXPECT_EQ(b.FromText, QStringLiteral("(Nadawca nieokreślony)"));
    EXPECT_EQ(b.ToText, QStringLiteral("(Odbiorca nieokreślony)"));
    b.BuildHtml();
    EXPECT_EQ(b.ResultLines.first(),
              QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"));
    EXPECT_EQ(b.ResultLines.mid(b.ResultLines.size() - 2), (QStringList{"</BODY>", "</HTML>"}));
    b.BuildPlainText();
    // The second build on the same object replaces the HTML lines rather than adding to them, and
    // an empty source gives one empty line, not an empty list.
    EXPECT_EQ(b.ResultLines, QStringList{QString()});
}

TEST(MsgBody, HtmlSourceShapes)
{
    TMsgBody b;
    b.HtmlSource = 1;
    // Two whole documents in one source become one body, with a rule between their contents.
    b.Source = {QStringLiteral("<html><body>jeden</body></html><html><body>dwa</body></html>")};
    b.BuildHtml();
    QString html = b.ResultLines.join(u'\n');
    const qsizetype one = html.indexOf(QLatin1String("jeden")), rule = html.indexOf(QLatin1String("<HR>"));
    EXPECT_TRUE(one > 0 && rule > one && html.indexOf(QLatin1String("dwa")) > rule) << qPrintable(html);
    EXPECT_EQ(html.count(QLatin1String("<body"), Qt::CaseInsensitive), 1) << qPrintable(html);

    // Text in front of the html tag has to move inside the body, after a body tag that keeps its
    // attributes.
    b.Source = {QStringLiteral("Tekst przed<html><head></head><body class=a>treść</body></html>")};
    b.BuildHtml();
    html = b.ResultLines.join(u'\n');
    EXPECT_LT(html.indexOf(QLatin1String("<body class=a>")), html.indexOf(QLatin1String("Tekst przed")));

    // The first frame has a closing tag, in other letter case, and the second has none. Without
    // moStripFrames both stay.
    b.Source = {QStringLiteral("<body>a<iframe src=x>b</IFRAME>c<iframe src=y>d</body>")};
    b.Options = moTrimLines;
    b.BuildHtml();
    EXPECT_TRUE(b.ResultLines.join(u'\n').contains(QLatin1String("<iframe src=x>")));
    b.Options = moTrimLines | moStripFrames;
    b.BuildHtml();
    html = b.ResultLines.join(u'\n');
    EXPECT_FALSE(html.contains(QLatin1String("<iframe src=x>")));
    // The closed frame goes together with the "b" inside it, and the unclosed one stays, so the
    // "d" after it is not lost. Whether a blank is left in the gap does not matter here.
    EXPECT_TRUE(html.contains(QLatin1String("a c<iframe src=y>d")) ||
                html.contains(QLatin1String("ac<iframe src=y>d")))
        << qPrintable(html);
}

TEST(MsgBody, LinksInlineParts)
{
    TMsgBody b;
    b.HtmlSource = 1;
    b.InlineFolder = QStringLiteral("/tmp/TMP0/");
    b.AddInlinePart(QStringLiteral("logo.png"), QStringLiteral("logo@x"));
    b.Source = {QStringLiteral("<html><head><style>body{background:url(cid:logo@x)}</style></head>"),
                QStringLiteral("<body><p>a</p><IMG src=\"cid:logo@x\" alt=\"b\"></body></html>")};
    b.BuildHtml();
    const QString html = b.ResultLines.join(u'\n');
    // The same content id is replaced in two ways: in the style sheet it becomes a quoted file
    // URL, in the IMG tag a bare path. Both are InlineFolder and the file name joined, so the
    // folder here ends in a slash.
    EXPECT_TRUE(html.contains(QLatin1String("url(\"file:///tmp/TMP0/logo.png\")"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QLatin1String("<IMG src=\"/tmp/TMP0/logo.png\" alt=\"b\">")))
        << qPrintable(html);
}

TEST(MsgBody, TabsAndLinksInPlainLines)
{
    TMsgBody b;
    b.Source = {QStringLiteral("a\tb"), QStringLiteral("zob. www.example.pl/x")};
    b.BuildHtml();
    const QString html = b.ResultLines.join(u'\n');
    // A tab becomes eight non-breaking spaces whatever its column; here it follows one character
    // and still gives eight, not seven.
    EXPECT_TRUE(html.contains(QLatin1String("a&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;b")));
    EXPECT_TRUE(html.contains(QLatin1String("href=\"http://www.example.pl/x\""))) << qPrintable(html);
}

// The text/plain part of an HTML message: block elements end lines and
// quoted text keeps a ">" per level.
struct PlainFromHtmlCase
{
    const char *name;
    const char *html;
    QStringList lines;
};

class PlainFromHtml : public testing::TestWithParam<PlainFromHtmlCase>
{
};

// The whole HTML is one source entry, so each line break in the result comes from the markup and
// not from the input lines.
TEST_P(PlainFromHtml, Lines)
{
    TMsgBody b;
    b.HtmlSource = 1;
    b.Source = {QString::fromUtf8(GetParam().html)};
    b.BuildPlainText();
    EXPECT_EQ(b.ResultLines, GetParam().lines) << qPrintable(b.ResultLines.join(u'|'));
}

// A paragraph ends at the next one even if its closing tag is absent. Table cells run together on
// one line, as in "ab". A block with only a non-breaking space gives an empty line, which inside a
// quote is a bare ">" with no blank after it. Leaving an inner quote returns to the outer level,
// so "płytszy" has one mark and "po" none.
INSTANTIATE_TEST_SUITE_P(
    MsgBody, PlainFromHtml,
    testing::Values(
        PlainFromHtmlCase{"ListItems",
                          "<body><ul><li>Gdzie: ul. Kwiatowa 5</li><li>Co przynieść: dobry humor</li></ul>"
                          "Do zobaczenia</body>",
                          {"Gdzie: ul. Kwiatowa 5", "Co przynieść: dobry humor", "Do zobaczenia"}},
        PlainFromHtmlCase{
            "Paragraphs", "<body><p>Pierwszy</p><p>Drugi<p>Trzeci</body>", {"Pierwszy", "Drugi", "Trzeci"}},
        PlainFromHtmlCase{"HeadingAndTable",
                          "<body><h2>Plan</h2><table><tr><td>a</td><td>b</td></tr></table>koniec</body>",
                          {"Plan", "ab", "koniec"}},
        PlainFromHtmlCase{"SelfClosingBreaksAndRule",
                          "<body>jeden<br/>dwa<br />trzy<hr>cztery</body>",
                          {"jeden", "dwa", "trzy", "cztery"}},
        PlainFromHtmlCase{"EmptyDivsStayEmptyLines",
                          "<body><div>a</div><div>&nbsp;</div><div>b</div></body>",
                          {"a", "", "b"}},
        PlainFromHtmlCase{"NestedQuotes",
                          "<body><div>Odpowiedź</div><blockquote><div>Cytat</div><div>&nbsp;</div>"
                          "<blockquote>głębszy<br>drugi</blockquote>płytszy</blockquote>po</body>",
                          {"Odpowiedź", "> Cytat", ">", ">> głębszy", ">> drugi", "> płytszy", "po"}},
        PlainFromHtmlCase{
            "StylesAreNoText", "<body><style>p { color: red }</style><p>tekst</p></body>", {"tekst"}}),
    [](const testing::TestParamInfo<PlainFromHtmlCase> &i) { return std::string(i.param.name); });

// A reply written in HTML quotes the cited message in a BLOCKQUOTE; its
// text/plain alternative has the same text with ">" before each cited line.
TEST(MsgBody, HtmlReplyKeepsItsQuotesInPlainText)
{
    TMsgBody reply = replyComposer();
    reply.Source = {QStringLiteral("Pierwsza linia cytatu"), QStringLiteral("druga")};
    reply.Signature.clear();
    reply.Options = moIncludeCited | moQuote;
    reply.BuildHtml();
    TMsgBody plain;
    plain.HtmlSource = 1;
    plain.Source = reply.ResultLines;
    // This finds a list entry equal to "<BODY>", not one containing it, so the tag must stand
    // alone on its line. The assertion below stops the test if it does not, before the insert
    // would put the answer at the top of the document.
    const qsizetype body = plain.Source.indexOf(QStringLiteral("<BODY>"));
    ASSERT_GE(body, 0);
    // Placed right after the body tag, and so outside the quote, as a user's answer would be. It
    // must come out without a ">".
    plain.Source.insert(body + 1, QStringLiteral("<DIV>Dziękuję!</DIV>"));
    plain.BuildPlainText();
    const QStringList &lines = plain.ResultLines;
    // value(0) returns an empty string for an empty list, so a build without lines fails here
    // instead of stopping the program.
    EXPECT_EQ(lines.value(0), QStringLiteral("Dziękuję!"));
    EXPECT_TRUE(lines.contains(QStringLiteral("> Pierwsza linia cytatu"))) << qPrintable(lines.join(u'|'));
    EXPECT_TRUE(lines.contains(QStringLiteral("> druga"))) << qPrintable(lines.join(u'|'));
    // The introduction of the cited message is quoted as well. The match is on the whole line, so
    // the sender's address must not follow the name there.
    EXPECT_TRUE(lines.contains(QStringLiteral("> Od: Jan Kowalski"))) << qPrintable(lines.join(u'|'));
}

TEST(HtmlHelpers, PlainTextKeepsTextAfterLastTag)
{
    // No tag follows the last text, so it must be added once the input ends rather than when the
    // next tag is met.
    EXPECT_EQ(HtmlToPlainText(QStringLiteral("<DIV>Jan</DIV>tel. 123")), QStringLiteral("Jan\r\ntel. 123"));
}

TEST(HtmlHelpers, Entities)
{
    // Encoding does more than escape markup: blanks become non-breaking, and the bar and
    // apostrophe are swapped for similar characters, so decoding does not restore the input
    // exactly.
    EXPECT_EQ(EncodeHtmlEntities(QStringLiteral("a & b|'c'")),
              QStringLiteral("a&#160;&amp;&#160;b&brvbar;&#8217;c&#8217;"));
    // Decoding is a single pass; a second one would turn this text into "<".
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&amp;lt;")), QStringLiteral("&lt;"));
    // A named entity without its semicolon stays as typed, except "&nbsp", which is accepted
    // without it below. Names are matched with their case, so "&AMP;" stays too.
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&#233;t&eacute")), QStringLiteral("ét&eacute"));
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&AMP; &nbsp;&#160;")), QStringLiteral("&AMP;   "));
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&nbsp")), QStringLiteral(" "));
    // This number lies beyond the last Unicode code point, 1114111, so it is kept as text.
    EXPECT_EQ(DecodeHtmlEntities(QStringLiteral("&#99999999;")), QStringLiteral("&#99999999;"));
}

TEST(HtmlHelpers, ColoursAndDocuments)
{
    EXPECT_EQ(ColorToHtmlColor(8388736), QStringLiteral("#800080"));
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("Red")), 0x0000FF);
    // Colour numbers hold red in the lowest byte, the reverse of the HTML order, so "#102030"
    // becomes 0x302010. The purple above reads the same both ways and would not show a swap.
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("#102030")), 0x302010);
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("transparent")), clNone);
    // An empty name gives 0, while an unknown one raises an exception.
    EXPECT_EQ(HtmlColorToColor(QString()), 0);
    EXPECT_THROW(HtmlColorToColor(QStringLiteral("bogus")), EZarvoError);
    // The limit is inclusive and applies to a single channel: FF and FA differ by exactly 5 and
    // pass, while FF and F0 differ by 15 and fail although the other two channels are equal.
    EXPECT_TRUE(ColorsAreSimilar(0xFFFFFF, 0xFAFAFA, 5));
    EXPECT_FALSE(ColorsAreSimilar(0xFFFFFF, 0xF0FFFF, 5));
    // The second body goes in before the end of the first, and its own attributes are lost.
    EXPECT_EQ(MergeHtmlBodies(QStringLiteral("<html><body>a</body></html>"),
                              QStringLiteral("<html><body x=1>b</body></html>")),
              QStringLiteral("<html><body>ab</body></html>"));
    EXPECT_EQ(MergeHtmlBodies(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("ab"));
    EXPECT_EQ(InsertIntoHtmlHead(QStringLiteral("<html><body>"), QStringLiteral("X")),
              QStringLiteral("<html><HEAD>X</HEAD><body>"));
    QStringList items;
    // The blank inside the quotes does not split the value, and the quotes stay in the result.
    SplitTagAttributes(QStringLiteral("IMG src=\"a b.png\" alt=x"), QStringLiteral(" "), items);
    EXPECT_EQ(items, (QStringList{"IMG", "src=\"a b.png\"", "alt=x"}));
}

TEST(HtmlHelpers, ImageSizes)
{
    QTemporaryDir dir;
    const QString gif = dir.filePath(QStringLiteral("a.gif"));
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes after the signature are width and height, low byte first: 0x20 0x01 is 0x0120 =
    // 288, which returns as max-width below. The length is given because the header contains a
    // zero byte.
    f.write(QByteArray("GIF89a\x20\x01\x10\x00", 10) + QByteArray(20, '\0'));
    f.close();
    EXPECT_EQ(BuildImageTag(gif, QString(), 9, QStringLiteral("100%"), QString()),
              QStringLiteral("<IMG src=\"%1\" align=center style=\"border=0;width:100%;max-width:288px;\"/>")
                  .arg(gif));
    EXPECT_EQ(DetectImageFormat(QByteArray("\xFF\xD8\xFF\xE0", 4)), 4);
    EXPECT_EQ(DetectImageFormat(QByteArray("MM\x00*", 4)), 6);
}

} // namespace
