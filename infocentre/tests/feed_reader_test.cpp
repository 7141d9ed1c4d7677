/*
 * Checks feed parsing, the HTML helpers and the background fetching of channels. The parser tests
 * load fixture files or short literals and compare the fragment with a golden file or look for
 * parts of it. The fetch tests serve the same fixtures from a local HTTP server, count the
 * OnRetrieve calls and wait for the count to rise, because a fetch ends through the event loop.
 * The last test replays saved fuzz inputs through parser and sanitiser and searches the result for
 * harmful tags.
 */
#include "foundation/zv_types.h"
#include "infocentre/feed_html.h"
#include "infocentre/feed_reader.h"
#include "testsupport/http_test_server.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;
using zv::test::HttpTestServer;
using Reply = HttpTestServer::Reply;

QString feedPath(const QString &name)
{
    // The path leads into the source tree, so rewriting the golden files changes the files kept
    // with the sources.
    return QDir(zv::test::sourceDir()).filePath(QStringLiteral("infocentre/tests/data/feeds/") + name);
}

// An unreadable file gives an empty array and no error, so a missing fixture shows up only in the
// assertions of the test that asked for it.
QByteArray readFeed(const QString &name)
{
    QFile f(feedPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Converts to UTF-8 because the gmock string matchers work on std::string and print it readably on
// failure.
std::string html(TRDF &rdf) { return rdf.HTML().toStdString(); }

int count(const QString &haystack, const QString &needle) { return static_cast<int>(haystack.count(needle)); }

// Every fixture with the settings the summary page uses by default, against
// its golden fragment (ZV_UPDATE_GOLDEN=1 rewrites the golden files).
class FeedGolden : public testing::TestWithParam<const char *>
{
};

TEST_P(FeedGolden, ParsesToTheGoldenFragment)
{
    const QString name = QString::fromLatin1(GetParam());
    TRDF rdf;
    rdf.Location.Name = QStringLiteral("Wiadomości");
    rdf.Location.URL = QStringLiteral("http://feeds.example/") + name;
    rdf.LoadFromFile(feedPath(name + QStringLiteral(".xml")));
    // Checked before the golden file is opened, so a fixture that fails to parse cannot overwrite
    // its golden file in update mode.
    ASSERT_TRUE(rdf.Valid());
    QFile golden(feedPath(name + QStringLiteral(".html")));
    if (qEnvironmentVariableIsSet("ZV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(rdf.HTML().toUtf8());
        // An update run returns without comparing anything and so passes whatever was written;
        // look through the changed golden files before keeping them.
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(rdf.HTML().toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

// Each name needs two files in the feeds folder, the .xml input and the .html golden fragment.
INSTANTIATE_TEST_SUITE_P(Fixtures, FeedGolden,
                         testing::Values("rss091", "rss10", "rss20", "atom", "iso88592", "hostile"));

// In RSS 1.0 the items are siblings of the channel element, not its children. A parser that
// searched inside the channel alone would write neither of these links.
TEST(FeedReader, RdfItemsBesideTheChannelAreFoundLikeNestedOnes)
{
    TRDF rdf;
    rdf.LoadFromFile(feedPath(QStringLiteral("rss10.xml")));
    EXPECT_THAT(html(rdf), HasSubstr("<A href=\"http://rdf.example.org/a\"><U>Item A</U></A>"));
    EXPECT_THAT(html(rdf), HasSubstr("<A href=\"http://rdf.example.org/b\"><U>Item B</U></A>"));
}

// Atom keeps the address in the href attribute and the text in summary, where RSS has element text
// and description. The title also shows that an ampersand is escaped again after the XML parser
// has decoded it.
TEST(FeedReader, AtomUsesHrefSummaryAndTheLastLink)
{
    TRDF rdf;
    rdf.LoadFromFile(feedPath(QStringLiteral("atom.xml")));
    EXPECT_THAT(html(rdf),
                HasSubstr("<A href=\"http://atom.example.net/first\"><U>Wpis &amp; komentarz</U>"));
    EXPECT_THAT(html(rdf), HasSubstr(">Streszczenie wpisu<BR><BR>"));
    // When an entry has several links the last one is taken, so the related address must appear
    // and the alternate one must not.
    EXPECT_THAT(html(rdf), HasSubstr("href=\"http://atom.example.net/related\""));
    EXPECT_THAT(html(rdf), Not(HasSubstr("alternate")));
}

TEST(FeedReader, DuplicatesAndEmptyTitlesAreSkippedWithoutCounting)
{
    TRDF rdf;
    // The limit equals the number of items expected below. If a skipped item used up a place, an
    // item behind it would be cut off and the final count would fall short.
    rdf.MaxCount = 6;
    rdf.LoadFromFile(feedPath(QStringLiteral("rss20.xml")));
    const QString h = rdf.HTML();
    // Same link twice, and the channel's own link: written once.
    EXPECT_EQ(count(h, QStringLiteral("<A href=\"https://serwis.example.pl/1\"")), 1);
    // The closing quote belongs to the search text; without it the longer item links under the
    // same address would be counted too.
    EXPECT_EQ(count(h, QStringLiteral("href=\"https://serwis.example.pl/\"")), 1);
    EXPECT_THAT(h.toStdString(), Not(HasSubstr("/empty")));
    // A longer link that merely contains a written one is not a duplicate;
    // paths differ by case, host names do not.
    EXPECT_THAT(h.toStdString(), HasSubstr("https://serwis.example.pl/10"));
    EXPECT_THAT(h.toStdString(), HasSubstr("https://serwis.example.pl/a\""));
    EXPECT_THAT(h.toStdString(), HasSubstr("https://serwis.example.pl/A\""));
    EXPECT_THAT(h.toStdString(), Not(HasSubstr("Wielkie litery")));
    // Items without a link are never duplicates of each other.
    EXPECT_THAT(h.toStdString(), HasSubstr("Bez adresu"));
    EXPECT_THAT(h.toStdString(), HasSubstr("Też bez adresu"));
    EXPECT_EQ(count(h, QStringLiteral("<U>")), 6);
}

// Builds 15 items and leaves MaxCount at its default of 10, so the test also fixes that default.
TEST(FeedReader, MaxCountLimitsTheItems)
{
    QByteArray xml = "<rss version=\"2.0\"><channel><title>t</title><link>http://m.example/</link>";
    for (int i = 1; i <= 15; ++i)
        xml += QStringLiteral("<item><title>Item %1</title><link>http://m.example/%1</link></item>")
                   .arg(i)
                   .toUtf8();
    xml += "</channel></rss>";
    TRDF rdf;
    rdf.SetXML(xml);
    rdf.Parse();
    // The count is case sensitive and matches the capital A of item links, not links written in
    // lower case.
    EXPECT_EQ(count(rdf.HTML(), QStringLiteral("<A href=")), 10);
    // The angle brackets pin the whole title, so that a longer title or a number inside a link
    // cannot match.
    EXPECT_THAT(html(rdf), HasSubstr(">Item 10<"));
    EXPECT_THAT(html(rdf), Not(HasSubstr(">Item 11<")));
}

// With room for a single item, hiding the first must bring up the second. If the hidden item
// counted, the fragment would hold no item at all.
TEST(FeedReader, ReadInfoHidesItemsWithoutUsingThemUp)
{
    TRDF rdf;
    rdf.MaxCount = 1;
    QStringList seen;
    rdf.OnReadInfo = [&](TRDF &, const QString &title, const QString &url, bool &read) {
        seen << title + QLatin1Char('|') + url;
        // The flag comes out false, which hides the item, for the first address and true for the
        // other.
        read = url != QLatin1String("http://rdf.example.org/a");
    };
    rdf.LoadFromFile(feedPath(QStringLiteral("rss10.xml")));
    // Fixes the order of the calls as well as the arguments: one call for each item, in feed
    // order, hidden or not.
    EXPECT_EQ(seen, (QStringList{"Item A|http://rdf.example.org/a", "Item B|http://rdf.example.org/b"}));
    EXPECT_THAT(html(rdf), HasSubstr("Item B"));
    EXPECT_THAT(html(rdf), Not(HasSubstr("Item A")));
}

TEST(FeedReader, EncodingComesFromTheDeclaration)
{
    // The name is lower-cased, single quotes work like double ones, and a declaration without an
    // encoding gives an empty name. An rss element with nothing in it still counts as valid.
    const std::pair<QByteArray, QString> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><rss/>", "iso-8859-2"},
        {"<?xml version='1.0' encoding='utf-8'?><rss/>", "utf-8"},
        {"<?xml version=\"1.0\"?><rss/>", ""},
    };
    for (const auto &[xml, encoding] : cases) {
        SCOPED_TRACE(xml.toStdString());
        TRDF rdf;
        rdf.SetXML(xml);
        rdf.Parse();
        EXPECT_TRUE(rdf.Valid());
        EXPECT_EQ(rdf.Encoding(), encoding);
    }
    // Real Latin-2 bytes show that the declared encoding is used for decoding and not merely
    // reported.
    TRDF latin2;
    latin2.LoadFromFile(feedPath(QStringLiteral("iso88592.xml")));
    EXPECT_THAT(html(latin2), HasSubstr("Zażółć gęślą jaźń"));
    EXPECT_THAT(html(latin2), HasSubstr("Łódź i Gdańsk"));
}

// Each case changes one part of the settings and lists pieces the fragment must contain; the
// remaining output is not looked at. The same RSS 0.91 fixture serves them all, so a change to it
// can break several cases.
TEST(FeedReader, HeaderAndItemVariants)
{
    struct Case
    {
        const char *name;
        std::function<void(TRDF &)> setUp;
        std::vector<std::string> contains;
    };
    const Case cases[] = {
        {"layer folded",
         [](TRDF &r) { r.UseLayer = true, r.Expand = false; },
         {"<DIV style=\"cursor: hand;\">",
          "<a onclick=\"rolldown('http://x.example/it\\'s');\"><B>Kanał</B></a>",
          "<DIV id=\"http://x.example/it's\" style=\"display: none\">", "</DIV>"}},
        {"favicon",
         [](TRDF &r) { r.Location.FavIcon = QStringLiteral("http://x.example/i.ico"); },
         {"<a href=\"http://news.example.com/\"><img src=\"http://x.example/i.ico\" align=\"center\" "
          "border=0/></a>"
          "&nbsp;<a href=\"http://news.example.com/\"><b>Kanał</b></a><br>"}},
        {"images",
         [](TRDF &r) { r.Images = true; },
         {"<a href=\"http://news.example.com/\"><img src=\"http://news.example.com/logo.gif\"></a><BR>"}},
        {"no description",
         [](TRDF &r) { r.IncludeDescription = false; },
         {"&#9658;<A href=\"http://news.example.com/1\">"}},
        {"description size",
         [](TRDF &r) { r.DescrSize = 1; },
         {"<FONT face=\"Tahoma\" size=1>Opis <b>pogrubiony</b> i zwykły<BR><BR></FONT>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TRDF rdf;
        rdf.Location.Name = QStringLiteral("Kanał");
        // The apostrophe is there on purpose: in the folded layer it must get a backslash inside
        // the script string of onclick, yet stay as it is in the id attribute.
        rdf.Location.URL = QStringLiteral("http://x.example/it's");
        // The settings have to be in place before the load, because the fragment is built while
        // parsing and does not follow later changes.
        c.setUp(rdf);
        rdf.LoadFromFile(feedPath(QStringLiteral("rss091.xml")));
        for (const std::string &s : c.contains)
            EXPECT_THAT(html(rdf), HasSubstr(s));
    }
}

// A good feed is loaded first so that there is a fragment to lose. The bad inputs are an element
// left open, no bytes at all and text without markup.
TEST(FeedReader, MalformedXmlKeepsThePreviousFragment)
{
    TRDF rdf;
    rdf.LoadFromFile(feedPath(QStringLiteral("rss10.xml")));
    const QString before = rdf.HTML();
    for (const QByteArray &bad :
         {QByteArray("<html><body>not a feed"), QByteArray(), QByteArray("plain text")}) {
        rdf.SetXML(bad);
        rdf.Parse();
        // The object is reused, so the first input shows Valid going from true to false and the
        // later ones show that it stays false.
        EXPECT_FALSE(rdf.Valid());
        EXPECT_EQ(rdf.HTML(), before);
    }
}

TEST(FeedReader, FilesRoundTripAndUnreadableFilesRaise)
{
    QTemporaryDir dir;
    TRDF rdf;
    rdf.LoadFromFile(feedPath(QStringLiteral("iso88592.xml")));
    const QString file = dir.filePath(QStringLiteral("copy.rdf"));
    rdf.SaveToFile(file);
    TRDF copy;
    copy.LoadFromFile(file);
    // Comparing with the fixture's bytes shows that saving and loading keep the Latin-2 text as it
    // is, with no conversion to UTF-8 in between.
    EXPECT_EQ(copy.XML(), readFeed(QStringLiteral("iso88592.xml")));
    EXPECT_EQ(copy.HTML(), rdf.HTML());
    EXPECT_THROW(copy.LoadFromFile(dir.filePath(QStringLiteral("missing.rdf"))), EZarvoError);
    // The folder does not exist, and saving is expected to raise and not to create it.
    EXPECT_THROW(rdf.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.rdf"))), EZarvoError);
}

TEST(FeedHtml, SanitizerKeepsFormattingAndDropsTheRest)
{
    // Input on the left, expected output on the right. Tags that are not allowed, such as div and
    // span, go but leave their text, while script, style and iframe take their content with them.
    // Of the attributes, width=5 stays and height="9e9" goes. Open tags are closed at the end and
    // stray closing tags dropped. Entities are decoded and escaped anew, so &eacute; comes out as
    // the letter, and the unknown &bogus; becomes plain text with its ampersand escaped.
    const std::pair<const char *, const char *> cases[] = {
        {"<b>bold</b> <i>it</i>", "<b>bold</b> <i>it</i>"},
        {"a<script>x()</script>b<SCRIPT src=x></SCRIPT>c", "abc"},
        {"<p onclick=\"x()\" style=\"a\">t</p>", "<p>t</p>"},
        {"<a href=\"javascript:x()\">js</a>", "js"},
        {"<a href=\"zarvo:newmsg\">cmd</a>", "cmd"},
        {"<a href=\"http://a.example/?q=1&amp;r=2\" target=_blank>ok</a>",
         "<a href=\"http://a.example/?q=1&amp;r=2\">ok</a>"},
        {"<img src=\"https://a.example/p.png\" alt='\"x\"' width=5 height=\"9e9\">",
         "<img src=\"https://a.example/p.png\" alt=\"&quot;x&quot;\" width=\"5\">"},
        {"<img src=\"file:///etc/passwd\">", ""},
        {"<b><i>open", "<b><i>open</i></b>"},
        {"</font></div></b>text", "text"},
        {"<b>x</i>y</b>", "<b>xy</b>"},
        {"1 < 2 & 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2"},
        {"&lt;script&gt; &eacute; &#322; &#x17C; &bogus;", "&lt;script&gt; é ł ż &amp;bogus;"},
        {"x<!-- <script>y() -->z", "xz"},
        {"<style>p{}</style><iframe src=x>in</iframe>tail", "tail"},
        {"<div><span>plain</span></div>", "plain"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(zv::infocentre::SanitizeFeedHtml(QString::fromUtf8(in)).toStdString(), out);
    }
}

TEST(FeedHtml, OnlyHttpLinksPass)
{
    // An empty result means the link is refused. Accepted links come back normalised: blanks
    // around them are cut, the scheme is in lower case, and quotes and angle brackets are
    // percent-encoded, so that they cannot end the attribute they are written into. A link without
    // a scheme or without a host is refused too.
    const std::pair<const char *, const char *> cases[] = {
        {"http://a.example/x", "http://a.example/x"},
        {" HTTPS://a.example/x ", "https://a.example/x"},
        {"http://a.example/\"><script>", "http://a.example/%22%3E%3Cscript%3E"},
        {"javascript:alert(1)", ""},
        {"java\nscript:x", ""},
        {"zarvo:calendar", ""},
        {"data:text/html,x", ""},
        {"file:///etc/passwd", ""},
        {"//a.example/x", ""},
        {"http:///nohost", ""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(zv::infocentre::SafeHttpUrl(QString::fromUtf8(in)).toStdString(), out);
    }
}

TEST(FeedHtml, CacheFileNamesStayInTheFolder)
{
    // A leading dot, slashes, control characters and the characters Windows forbids each become an
    // underscore. In "../../etc/passwd" the first dot and the four slashes are replaced, which
    // gives "_._.._etc_passwd"; the dots left over are harmless without a separator. An empty name
    // becomes a single underscore.
    const std::pair<const char *, const char *> cases[] = {
        {"Moje_wiadomości", "Moje_wiadomości.rdf"},
        {"../../etc/passwd", "_._.._etc_passwd.rdf"},
        {"a\\b:c*?\"<>|", "a_b_c______.rdf"},
        {"", "_.rdf"},
        {"..", "_..rdf"},
        {"tab\there", "tab_here.rdf"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        const QString path =
            zv::infocentre::ChannelCacheFileName(QStringLiteral("/cache/feeds"), QString::fromUtf8(in));
        EXPECT_EQ(path.toStdString(), std::string("/cache/feeds/") + out);
    }
}

// Fetches over loopback HTTP.
class FeedFetch : public testing::Test
{
protected:
    // The routes cover the ways a fetch can end: a feed, a page that is not XML, an error status
    // and a late reply. The Latin-2 feed is sent without a charset in its content type, so its
    // encoding can come from the XML declaration alone.
    void SetUp() override
    {
        FServer.Route("/rss.xml", Reply{200, "application/rss+xml", readFeed(QStringLiteral("rss10.xml"))});
        FServer.Route("/latin2.xml", Reply{200, "text/xml", readFeed(QStringLiteral("iso88592.xml"))});
        FServer.Route("/page.html", Reply{200, "text/html", "<html><body>Not a feed"});
        FServer.Route("/gone", Reply{404, "text/plain", "no"});
        FServer.Route("/slow", Reply{200, "text/xml", readFeed(QStringLiteral("rss10.xml")), {}, 1500});
    }
    // A wait that runs out returns false, and the ASSERT_TRUE around the calls then ends the test
    // instead of letting it check unfinished results.
    static bool waitFor(const std::function<bool()> &done) { return zv::test::waitFor(done, 20000); }

    HttpTestServer FServer;
};

// One object goes through three fetches in a row, and each step relies on what the one before left
// behind. The counter rises by one for each end, good or bad.
TEST_F(FeedFetch, RetrieveParsesTheReplyAndReportsEveryEnd)
{
    TRDF rdf;
    int ends = 0;
    rdf.OnRetrieve = [&](TRDF &) { ++ends; };
    rdf.Location.URL = FServer.Url(QStringLiteral("/latin2.xml"));
    rdf.Retrieve();
    EXPECT_TRUE(rdf.Busy());
    rdf.Retrieve(); // ignored while the first runs
    ASSERT_TRUE(waitFor([&] { return ends == 1; }));
    EXPECT_TRUE(rdf.Valid());
    // The stored reply is the server's bytes, not the text decoded by the thread; the parser needs
    // them to apply the declared encoding.
    EXPECT_EQ(rdf.XML(), readFeed(QStringLiteral("iso88592.xml")));
    EXPECT_THAT(html(rdf), HasSubstr("Zażółć gęślą jaźń"));
    const QString good = rdf.HTML();

    // A page that is not XML: the reply is kept but does not parse.
    rdf.Location.URL = FServer.Url(QStringLiteral("/page.html"));
    rdf.Retrieve();
    ASSERT_TRUE(waitFor([&] { return ends == 2; }));
    EXPECT_FALSE(rdf.Valid());
    EXPECT_EQ(rdf.HTML(), good);

    // A failed request keeps the previous text.
    const QByteArray xml = rdf.XML();
    rdf.Location.URL = FServer.Url(QStringLiteral("/gone"));
    rdf.Retrieve();
    ASSERT_TRUE(waitFor([&] { return ends == 3; }));
    // Valid was already false after the page before, so this shows that a failed request does not
    // set it. The text kept here is that page, not the Latin-2 feed.
    EXPECT_FALSE(rdf.Valid());
    EXPECT_EQ(rdf.XML(), xml);
    // A single request for this address proves that the second Retrieve sent nothing.
    EXPECT_EQ(FServer.Count("/latin2.xml"), 1);
}

TEST_F(FeedFetch, ListReportsOnceAfterTheLastChannel)
{
    TRDFList list;
    int ends = 0;
    list.OnRetrieve = [&](TRDFList &) { ++ends; };
    // With no channels there is no last one to end, so the list must not become busy or report; it
    // would otherwise stay busy for good.
    list.RetrieveAll();
    EXPECT_FALSE(list.Busy());
    EXPECT_EQ(ends, 0);

    // Three different ends: a quick reply, a late one and a failure. The failed channel has to
    // count as ended as well, or the list would never report.
    for (const char *path : {"/rss.xml", "/slow", "/gone"})
        list.Add().Location.URL = FServer.Url(QString::fromLatin1(path));
    list.RetrieveAll();
    EXPECT_TRUE(list.Busy());
    ASSERT_TRUE(waitFor([&] { return ends == 1; }));
    EXPECT_FALSE(list.Busy());
    EXPECT_TRUE(list.Items(0).Valid());
    EXPECT_TRUE(list.Items(1).Valid());
    EXPECT_FALSE(list.Items(2).Valid());
    // Leaves the event loop time to deliver a second, unwanted report before the count is checked
    // again.
    QTest::qWait(100);
    EXPECT_EQ(ends, 1);
}

TEST_F(FeedFetch, AChannelFreedDuringItsFetchLeavesTheThreadToEnd)
{
    // Declared outside the inner block because the callback holds a reference to it and could run
    // after the channel is gone.
    bool reported = false;
    {
        TRDF rdf;
        rdf.OnRetrieve = [&](TRDF &) { reported = true; };
        rdf.Location.URL = FServer.Url(QStringLiteral("/slow"));
        // The block ends right after the start, so the channel is destroyed while its thread still
        // waits for the late reply.
        rdf.Retrieve();
    }
    // Must last longer than the /slow reply takes; with a shorter wait the test would pass before
    // the thread had a chance to report or crash.
    QTest::qWait(2000);
    EXPECT_FALSE(reported);
}

} // namespace

namespace {

// Markup in `html` that could run code or reach the program: scripts, frames,
// event handlers and links to other schemes. Escaped text does not count.
QStringList harmfulTags(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The element names are tied to the start of the tag, while schemes and event attributes are
    // searched for anywhere inside it. So <p onclick="x()"> is found, but the word javascript: in
    // running text is not, as only whole tags are looked at.
    static const QRegularExpression harmful(
        QStringLiteral("^<\\s*(script|iframe|object|embed|style)|javascript:|zarvo:|data:|\\son\\w+\\s*="),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const auto &m : tag.globalMatch(html))
        if (harmful.match(m.captured()).hasMatch())
            found << m.captured();
    return found;
}

// The fuzz target's saved cases: nothing that runs code survives, whether
// the bytes are read as a feed or sanitised as a description.
TEST(FeedFuzzCases, ReplayWithoutScriptsOrCommandLinks)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("infocentre/tests/data/fuzz"));
    // Without this check a moved or empty folder would let the loop run zero times and the test
    // pass.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        TRDF rdf;
        rdf.SetXML(bytes);
        rdf.Parse();
        // Comparing with an empty list, and not just testing for emptiness, makes a failure print
        // the tags that got through. An input that does not parse leaves the fragment empty, and
        // then the sanitiser check below is the one that counts.
        EXPECT_EQ(harmfulTags(rdf.HTML()), QStringList());
        EXPECT_EQ(harmfulTags(zv::infocentre::SanitizeFeedHtml(QString::fromUtf8(bytes))), QStringList());
    }
}

} // namespace
