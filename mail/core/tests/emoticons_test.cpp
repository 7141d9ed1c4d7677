/*
 * Checks how an emoticon list is read from description lines, laid out as panel cells and applied
 * to HTML. Parsing and layout run from tables of cases with exact expected results. The
 * replacement tests share a fixture that writes small picture files to a temporary folder and
 * loads a list naming those and two absent ones. The replacer takes that folder and asks a
 * callback for a part id at each hit, and the fixture records the calls in order.
 */
#include "mail/core/emoticons.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The bar after the picture is written even when no text follows, so a picture alone gives
// "alone.gif|". A single empty text gives the same result, so this form can't tell it from no text
// at all.
QString describe(const TEmoticonList &list)
{
    QStringList out;
    for (const TEmoticon &e : list.Items())
        out << e.Picture + u'|' + e.Texts.join(u'|');
    return out.join(u'\n');
}

TEST(EmoticonList, ParsesLinesAndSurvivesMalformedOnes)
{
    // The raw strings need the delimiter e because texts such as ":)" contain a bracket followed
    // by a quote, which would end a plain raw string early.
    const struct Case
    {
        const char *label;
        QStringList lines;
        QString expected;
    } cases[] = {
        {"PlainLine", {R"e("smile.gif",":-)",":)")e"}, QStringLiteral("smile.gif|:-)|:)")},
        {"BlanksAroundCommas", {R"e(  "smile.gif" ,  ":-)" ,":)"  )e"}, QStringLiteral("smile.gif|:-)|:)")},
        {"PictureOnly", {R"e("alone.gif")e"}, QStringLiteral("alone.gif|")},
        {"EmptyAndBlankLinesGiveNothing",
         {QString(), QStringLiteral("   "), QStringLiteral(" , ,")},
         QString()},
        // Quotes are not checked: the first and last character go whatever they are.
        {"NoQuotes", {QStringLiteral("smile.gif,:-))")}, QStringLiteral("mile.gi|-)")},
        {"OneCharacterField", {QStringLiteral("\"a.gif\",x")}, QStringLiteral("a.gif|")},
        {"OrderKept", {R"e("b.gif",":(")e", R"e("a.gif",":)")e"}, QStringLiteral("b.gif|:(\na.gif|:)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TEmoticonList list;
        list.LoadFromLines(c.lines);
        EXPECT_EQ(describe(list), c.expected);
    }
}

TEST(EmoticonList, FilesMissingOrInAnotherCharset)
{
    QTemporaryDir dir;
    TEmoticonList list;
    list.LoadFromFile(dir.filePath(QStringLiteral("Description.txt")));
    EXPECT_EQ(list.Count(), 0);
    QFile f(dir.filePath(QStringLiteral("Description.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The literal is split after \xbf because a hex escape takes in as many hex digits as follow,
    // and the "a" of "ar" is one.
    f.write("\"serce.gif\",\"<3\",\"\xbf"
            "ar\"\r\n\"ok.gif\",\":)\"\r"); // windows-1250 "żar", CR line ends
    f.close();
    list.LoadFromFile(f.fileName());
    EXPECT_EQ(describe(list), QStringLiteral("serce.gif|<3|żar\nok.gif|:)"));
}

// Widths adding up to 84 share a row, as 42 + 42 do, while 30 + 30 + 30 = 90 wraps. A wrap moves
// down by the height of the picture that opens the new row, not of the row just ended: with
// heights 10, 30 and 15 in rows of their own, the tops are 0, 30 and 30 + 15 = 45.
TEST(EmoticonList, PanelRowsFollowTheWidthOfTheBar)
{
    const struct Case
    {
        const char *label;
        std::vector<QSize> sizes;
        std::vector<QPoint> expected;
    } cases[] = {
        {"ThirdOfThirtyWrapsAt84", {{30, 20}, {30, 20}, {30, 20}}, {{0, 0}, {30, 0}, {0, 20}}},
        {"ExactFitStays", {{42, 10}, {42, 10}}, {{0, 0}, {42, 0}}},
        {"WidePictureStandsAlone", {{20, 10}, {90, 30}, {20, 15}}, {{0, 0}, {0, 30}, {0, 45}}},
        {"RowHeightIsTheOpenersHeight", {{50, 10}, {20, 40}, {50, 5}}, {{0, 0}, {50, 0}, {0, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LayoutEmoticonCells(c.sizes), c.expected);
    }
}

class EmoticonReplacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"smile.gif", "wink.gif", "heart.gif"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("GIF89a");
        }
        folder = dir.path() + u'/';
        // missing.gif comes first with ":-)" but has no file, so a lookup of that text has to go
        // on to smile.gif.
        list.LoadFromLines({R"e("missing.gif",":-)")e", R"e("smile.gif",":-)",":)")e", R"e("wink.gif",";)")e",
                            R"e("heart.gif","<3")e", R"e("alone.gif")e"});
    }
    QString replace(const QString &html)
    {
        return ReplaceEmoticonsInHtml(html, list, folder, [this](const QString &path) {
            // Cutting off the folder, closing slash included, leaves the bare file name. The id is
            // the count after the append, so ids start at id1 and run on over several calls in one
            // test.
            parts << path.mid(folder.size());
            return QStringLiteral("id%1").arg(parts.size());
        });
    }
    QTemporaryDir dir;
    QString folder;
    TEmoticonList list;
    QStringList parts;
};

TEST_F(EmoticonReplacement, TextRunsOnlyEachHitItsOwnPart)
{
    const QString out = replace(QStringLiteral("<P title=\":)\">Hej ;) i :-) oraz :)</P>"));
    EXPECT_EQ(out, QStringLiteral("<P title=\":)\">Hej <IMG src=\"cid:id1\" alt=\";)\" align=absMiddle> i "
                                  "<IMG src=\"cid:id2\" alt=\":-)\" align=absMiddle> oraz "
                                  "<IMG src=\"cid:id3\" alt=\":)\" align=absMiddle></P>"));
    // The picture that is missing is passed over; the next emoticon with the text wins.
    EXPECT_EQ(parts, (QStringList{"wink.gif", "smile.gif", "smile.gif"}));
}

TEST_F(EmoticonReplacement, EncodedTextsAndNothingToDo)
{
    EXPECT_EQ(replace(QStringLiteral("a&lt;3b")),
              QStringLiteral("a<IMG src=\"cid:id1\" alt=\"&lt;3\" align=absMiddle>b"));
    EXPECT_EQ(replace(QStringLiteral("<B>bez</B> niczego")), QStringLiteral("<B>bez</B> niczego"));
    // Still 1 after two calls: HTML without an emoticon text comes back unchanged and never
    // reaches the callback.
    EXPECT_EQ(parts.size(), 1);
    // The click finds the first emoticon with that first text whose picture exists.
    ASSERT_TRUE(list.FindByFirstText(QStringLiteral(":-)"), folder));
    EXPECT_EQ(list.FindByFirstText(QStringLiteral(":-)"), folder)->Picture, QStringLiteral("smile.gif"));
    EXPECT_EQ(list.FindByFirstText(QStringLiteral(":)"), folder), nullptr); // not a first text
}

} // namespace
