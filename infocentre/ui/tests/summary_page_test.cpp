/*
 * Checks the HTML of the summary page on three levels: whole pages against golden files, single
 * helpers and cell widths against small tables, and the rendered look through QTextDocument. The
 * tests fix their own moment, 11 December 2026 at 09:00, so results do not depend on the real
 * clock. fullInput supplies the rich data shared by the golden, strike-out and first-screen tests,
 * while the column tests start from an almost empty input and vary the switches.
 */
#include "infocentre/ui/summary_page.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <gmock/gmock.h>

namespace {

QString goldenPath(const QString &name)
{
    return QDir(zv::test::sourceDir()).filePath(QStringLiteral("infocentre/ui/tests/data/summary/") + name);
}

// Compares the page with its golden file (ZV_UPDATE_GOLDEN=1 rewrites it).
void expectGolden(const QString &page, const QString &name)
{
    QFile golden(goldenPath(name));
    // In this mode the file is rewritten and nothing is compared, so the test passes whatever the
    // page holds. Look at the changed golden files before keeping them.
    if (qEnvironmentVariableIsSet("ZV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(page.toUtf8());
        return;
    }
    // ASSERT leaves only this helper, not the calling test, and it needs a function returning
    // void.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(page.toStdString(), QString::fromUtf8(golden.readAll()).toStdString()) << name.toStdString();
}

QDateTime at(int day, int h, int m) { return QDateTime(QDate(2026, 12, day), QTime(h, m)); }

// Friday 11 December 2026, 09:00, with a bit of everything the page shows.
TSummaryPageInput fullInput()
{
    TSummaryPageInput in;
    in.Now = at(11, 9, 0);
    in.ShowSunTime = in.ExchangeRate = in.InfoSummary = in.MailSummary = in.CalendarSummary = true;
    in.ImagesFolder = QStringLiteral("file:///skin/Summary/");
    in.TempFolder = QStringLiteral("file:///tmp/TMP1/");
    in.Sunrise = QTime(7, 36);
    in.Sunset = QTime(15, 23);
    in.RatesUrl = QStringLiteral("https://rates.example/a?x=1&y=2");
    in.Rates = BuildRates(QStringLiteral("<td>1 EUR</td><td class=r>4,2837</td><td>1 USD</td><td>3,9</td>"));
    // The second channel has failed and carries markup characters in its name, as do a folder and
    // an appointment below, so the golden file fixes how such text is written into HTML.
    in.Channels = {{QStringLiteral("Wiadomości"), true, QStringLiteral("<B>Wiadomości</B><BR>item<BR>")},
                   {QStringLiteral("Zepsuty <kanał>"), false, QString()}};
    in.Folders = {{3, QStringLiteral("Odebrane"), 12}, {7, QStringLiteral("Praca & <dom>"), 1}};
    // One appointment lies before Now and two after it, which puts past and coming ones on the
    // same page.
    in.Appointments = {{1, at(11, 8, 0), QStringLiteral("Śniadanie"), -1},
                       {2, at(11, 10, 0), QStringLiteral("Zebranie <zarząd>"), 4},
                       {3, at(11, 14, 0), QStringLiteral("Obiad"), -1}};
    TSummaryTask overdue;
    overdue.Id = 57;
    overdue.Subject = QStringLiteral("Zaległe");
    overdue.Priority = 1;
    overdue.CompleteLevel = 40;
    overdue.BeginDate = at(1, 0, 0);
    // Ended two days before Now; the open task below ends two days after it.
    overdue.EndDate = at(9, 0, 0);
    TSummaryTask open;
    open.Id = 58;
    open.Subject = QStringLiteral("Raport");
    open.Priority = 3;
    open.CompleteLevel = 25;
    open.BeginDate = at(10, 0, 0);
    open.EndDate = at(13, 17, 30);
    open.PictureId = 2;
    // Keeps its default dates, for the case of a task without a term.
    TSummaryTask noDates;
    noDates.Id = 59;
    noDates.Subject = QStringLiteral("Bez terminu");
    TSummaryTask done;
    done.Id = 60;
    done.Subject = QStringLiteral("Zrobione");
    done.Completed = true;
    in.OverdueTasks = {overdue};
    in.Tasks = {open, noDates, done};
    in.Anniversaries = {{9, true, 25, QStringLiteral("Rocznica ślubu"), QStringLiteral("Rodzice"), 1},
                        {10, false, 0, QStringLiteral("Imieniny"), QString(), -1}};
    return in;
}

TEST(SummaryPage, FullPageMatchesGolden) { expectGolden(BuildSummaryPage(fullInput()), "full.html"); }

// The column table: every combination of information, mail, calendar and
// weather, with empty data and a busy feed list.
class SummaryColumns : public testing::TestWithParam<int>
{
};

TEST_P(SummaryColumns, MatchGolden)
{
    // Each bit is one switch: 1 information, 2 mail, 4 calendar, 8 weather. The value 5 turns on
    // information and calendar and is compared with columns_05.html, the number being padded to
    // two digits.
    const int bits = GetParam();
    TSummaryPageInput in;
    in.Now = at(11, 9, 0);
    in.ImagesFolder = QStringLiteral("file:///skin/Summary/");
    in.TempFolder = QStringLiteral("file:///tmp/TMP1/");
    in.FeedsBusy = true;
    in.InfoSummary = bits & 1;
    in.MailSummary = bits & 2;
    in.CalendarSummary = bits & 4;
    in.WeatherSummary = bits & 8;
    expectGolden(BuildSummaryPage(in), QStringLiteral("columns_%1.html").arg(bits, 2, 10, QLatin1Char('0')));
}

// Range leaves out its end, so the values are 0 to 15, each combination once. The generator must
// give a unique, non-empty name for each: 5 becomes "InfoCalendar" and 0 becomes "Nothing".
INSTANTIATE_TEST_SUITE_P(AllSettings, SummaryColumns, testing::Range(0, 16),
                         [](const testing::TestParamInfo<int> &p) {
                             const int b = p.param;
                             std::string name;
                             name += b & 1 ? "Info" : "";
                             name += b & 2 ? "Mail" : "";
                             name += b & 4 ? "Calendar" : "";
                             name += b & 8 ? "Weather" : "";
                             return name.empty() ? std::string("Nothing") : name;
                         });

TEST(SummaryPage, CellWidthsFollowTheSwitches)
{
    struct Case
    {
        bool info, mail, calendar, weather;
        const char *expected; // the cells in page order
    };
    // Mail with calendar gives "70% 30%", but adding weather leaves a single cell of this form,
    // "30%".
    const Case cases[] = {
        {true, true, true, false, "39% 39% 22%"}, {false, false, true, false, "70%"},
        {false, true, false, false, "30%"},       {true, false, false, false, "30%"},
        {false, true, true, false, "70% 30%"},    {false, true, true, true, "30%"},
        {true, true, false, false, "70% 30%"},
    };
    // Matches only cells written exactly this way, so a change in the attributes' order or spacing
    // empties the list of widths.
    const QRegularExpression cell(QStringLiteral("<TD valign=top width=(\\d+%)>"));
    for (const Case &c : cases) {
        TSummaryPageInput in;
        in.Now = at(11, 9, 0);
        in.InfoSummary = c.info;
        in.MailSummary = c.mail;
        in.CalendarSummary = c.calendar;
        in.WeatherSummary = c.weather;
        QStringList widths;
        for (const auto &m : cell.globalMatch(BuildSummaryPage(in)))
            widths << m.captured(1);
        EXPECT_EQ(widths.join(u' ').toStdString(), c.expected) << c.info << c.mail << c.calendar << c.weather;
    }
}

TEST(SummaryPage, DateIsPolishWithGenitiveMonth)
{
    // The month stands in the genitive, "grudnia" and not "grudzień", and the second date shows
    // that the day keeps two digits.
    EXPECT_EQ(SummaryDateText(QDate(2026, 12, 11)), QStringLiteral("Piątek, 11 grudnia 2026"));
    EXPECT_EQ(SummaryDateText(QDate(2027, 3, 1)), QStringLiteral("Poniedziałek, 01 marca 2027"));
}

TEST(SummaryPage, RatesAreTakenFromTheCellAfterTheKey)
{
    struct Case
    {
        const char *html, *expected;
    };
    // An empty expected text means that no rate was found.
    const Case cases[] = {
        {"<td>1 EUR</td><td class=\"r\">4,2837</td>", "1 EUR = 4,2837"},
        {"<td>1 EUR</td>4,10</td>", ""},                            // the next ">" ends the value cell
        {"<td>1 EUR</td><td>4,2837", ""},                           // the cell never ends
        {"<td>1 USD</td><td>3,9</td>", ""},                         // no such key
        {"<td>1 EUR</td><td><b>4,2</b>&nbsp;</td>", "1 EUR = 4,2"}, // only the cell's text
        {"<td>1 EUR</td><td><script>x</script>&lt;i&gt;</td>", "1 EUR = x&lt;i&gt;"}, // stays text
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseRate(QString::fromUtf8(c.html), QStringLiteral("1 EUR")).toStdString(), c.expected)
            << c.html;
    // An empty page gives the four bullets alone.
    EXPECT_EQ(BuildRates(QString()).count(QStringLiteral("&#9658;")), 4);
}

// What the viewer shows, not only the markup: a done task is struck out, the
// others are not (the links' own style once took the line off).
TEST(SummaryPage, OnlyDoneTasksAreStruckOut)
{
    QTextDocument doc;
    doc.setHtml(BuildSummaryPage(fullInput()));
    const auto struckOut = [&doc](const QString &subject) {
        // A failed find gives a null cursor. Otherwise the match is selected with the position at
        // its end, so charFormat describes the last letter of the subject.
        const QTextCursor found = doc.find(subject);
        EXPECT_FALSE(found.isNull()) << subject.toStdString();
        return found.charFormat().fontStrikeOut();
    };
    EXPECT_TRUE(struckOut(QStringLiteral("Zrobione")));
    EXPECT_FALSE(struckOut(QStringLiteral("Raport")));
    EXPECT_FALSE(struckOut(QStringLiteral("Zaległe")));
}

// The first screen keeps each cell's first lines and drops the rest of the
// cell only: what it keeps is written as in the whole page.
TEST(SummaryPage, FirstScreenCutsLongCellsAtTheirEnd)
{
    TSummaryPageInput in = fullInput();
    // Forty more tasks make the calendar cell far longer than the other two, so a limit of 30
    // lines cuts that cell alone.
    for (int i = 0; i < 40; ++i) {
        TSummaryTask t;
        t.Id = 100 + i;
        t.Subject = QStringLiteral("Zadanie %1").arg(i);
        in.OverdueTasks.push_back(t);
    }
    const QStringList lines = SummaryPageLines(in);
    EXPECT_EQ(JoinSummaryLines(lines), BuildSummaryPage(in));
    struct Case
    {
        int cellLines;
        std::vector<bool> cut; // information, calendar, mail
    };
    // 1000 lines exceed every cell, 30 cut only the calendar, and 3 cut all three cells.
    const Case cases[] = {{1000, {false, false, false}}, {30, {false, true, false}}, {3, {true, true, true}}};
    for (const Case &c : cases) {
        std::vector<bool> cut;
        const QString first = SummaryFirstScreen(lines, c.cellLines, cut);
        EXPECT_EQ(cut, c.cut) << c.cellLines;
        // With no cell cut, the first screen must equal the whole page, and the checks on kept
        // lines are not needed.
        if (std::find(c.cut.begin(), c.cut.end(), true) == c.cut.end()) {
            EXPECT_EQ(first, BuildSummaryPage(in));
            continue;
        }
        // The lines kept are the whole page's, in its order, and each cell
        // still ends where it did.
        QStringList kept = first.split(u'\n');
        // The page ends with a line break, so split leaves an empty last piece that is no line of
        // the page.
        kept.removeLast();
        qsizetype at = 0;
        for (const QString &line : kept) {
            // Each search starts after the previous hit. A line that was altered, or moved ahead
            // of an earlier one, is not found and gives -1.
            at = lines.indexOf(line, at);
            ASSERT_GE(at, 0) << line.toStdString();
            ++at;
        }
        // One closing tag for each of the three cells: cutting must not drop a cell's end.
        EXPECT_EQ(kept.count(QStringLiteral("</TD>")), 3);
        EXPECT_TRUE(first.endsWith(QStringLiteral("</TR>\n</TABLE>\n</FONT>\n</BODY>\n</HTML>\n")));
    }
    // The calendar's cell stops after its first lines: the last tasks go.
    std::vector<bool> cut;
    // The mail cell follows the calendar, so finding folder 7 shows that cutting the calendar did
    // not swallow what comes after it.
    const QString first = SummaryFirstScreen(lines, 30, cut);
    EXPECT_THAT(first.toStdString(), testing::HasSubstr("Zadanie 10"));
    EXPECT_THAT(first.toStdString(), testing::Not(testing::HasSubstr("Zadanie 39")));
    EXPECT_THAT(first.toStdString(), testing::HasSubstr("zarvo:mail:7"));
}

} // namespace
