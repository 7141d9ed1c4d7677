/*
 * Checks the dates generated for each recurrence frequency, first on small ranges with hand-worked
 * results, then on ten-year ranges against rrule. The small tests build a TGenerationRange from
 * ISO texts and list positions and compare the dates in the order generated, which runs modifier
 * by modifier and not by date. The long comparison describes each range twice, once for the
 * generator and once as JSON, sends all requests in one go and matches the replies by position.
 */
#include "calendar/recurrence_generators.h"
#include "calendar/tests/oracle.h"
#include "foundation/zv_types.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QDate d(const char *iso) { return QDate::fromString(QLatin1String(iso), Qt::ISODate); }

QStringList texts(QList<QDate> dates, bool sorted = false)
{
    if (sorted)
        std::sort(dates.begin(), dates.end());
    QStringList out;
    for (const QDate &x : dates)
        out << x.toString(Qt::ISODate);
    return out;
}

// A range whose list box has these positions (1-based values) selected.
TGenerationRange range(int frequency, const char *begin, const char *until, int interval, QList<int> values)
{
    TGenerationRange r;
    r.Begin = d(begin);
    r.Until = d(until);
    r.Frequency = frequency;
    r.Interval = interval;
    TModifierList list;
    for (int v : values)
        list << v;
    // Positions become list items with those entries selected. Days of the year and custom dates
    // are texts and not positions, so their tests assign Modifier directly.
    r.Modifier = ModifierItemsOf(frequency, list);
    return r;
}

// Without a cut the dates start on the day after Begin, so Begin itself is not among them. Tests
// that want it pass it as from.
QStringList generated(const TGenerationRange &r, const char *from = nullptr)
{
    return texts(OccurrenceDates(r, from ? d(from) : r.Begin.addDays(1)));
}

TEST(RecurrenceGenerators, DailyEveryThirdDayFromACut)
{
    // Steps count from Begin: 1 January plus 3, 6 and 9 days. Counting from the cut would give 2,
    // 5 and 8 January. Until itself is included.
    EXPECT_EQ(generated(range(freqDaily, "2024-01-01", "2024-01-10", 3, {}), "2024-01-02"),
              QStringList({"2024-01-04", "2024-01-07", "2024-01-10"}));
}

// Monday lies before Begin's Wednesday, so it starts on 8 January and then steps by 14 days; 19
// February is past Until. Wednesday counts from 3 January, which the default cut leaves out,
// giving 17 and 31 January and 14 February. All Mondays come before all Wednesdays.
TEST(RecurrenceGenerators, WeeklyDaysBeforeBeginsWeekdayStartNextWeekWhateverTheInterval)
{
    // Begin is Wednesday 2024-01-03; Monday and Wednesday every 2 weeks.
    EXPECT_EQ(
        generated(range(freqWeekly, "2024-01-03", "2024-02-15", 2, {1, 3})),
        QStringList({"2024-01-08", "2024-01-22", "2024-02-05", "2024-01-17", "2024-01-31", "2024-02-14"}));
    // Only Begin's own weekday, Until six days on: nothing.
    EXPECT_TRUE(generated(range(freqWeekly, "2024-01-03", "2024-01-09", 1, {3})).isEmpty());
}

TEST(RecurrenceGenerators, MonthDaysSkipShortMonthsAndCountFromTheEnd)
{
    EXPECT_EQ(generated(range(freqMonthDays, "2024-01-01", "2024-06-30", 1, {31})),
              QStringList({"2024-01-31", "2024-03-31", "2024-05-31"}));
    // Position 32 is the last day of the month; an interval of 12 months then gives one date a
    // year.
    EXPECT_EQ(generated(range(freqMonthDays, "2023-01-01", "2024-03-31", 12, {32}), "2023-01-01"),
              QStringList({"2023-01-31", "2024-01-31"}));
    // The last day is listed first, so 29 February comes before 28 February.
    EXPECT_EQ(generated(range(freqMonthDays, "2024-02-01", "2024-02-29", 1, {32, 33})),
              QStringList({"2024-02-29", "2024-02-28"}));
    EXPECT_EQ(generated(range(freqMonthDays, "2023-02-01", "2023-02-28", 1, {32})),
              QStringList({"2023-02-28"}));
    // 30 January lies before the cut and February has no 30th, so March is the first month to give
    // a date.
    EXPECT_EQ(generated(range(freqMonthDays, "2024-01-31", "2024-03-31", 1, {30})),
              QStringList({"2024-03-30"}));
    // "31-szy" and "Ostatni" both fall on 31 January: two rows.
    EXPECT_EQ(generated(range(freqMonthDays, "2024-01-01", "2024-01-31", 1, {31, 32})),
              QStringList({"2024-01-31", "2024-01-31"}));
}

TEST(RecurrenceGenerators, MonthWeekDaysLastFridayAndFourthMonday)
{
    // A position is (week - 1) * 7 + weekday, with the last week as row 5: 4 * 7 + 5 = 33 is the
    // last Friday.
    EXPECT_EQ(generated(range(freqMonthWeekDays, "2024-01-01", "2024-04-30", 1, {5 * 7 - 2})),
              QStringList({"2024-01-26", "2024-02-23", "2024-03-29", "2024-04-26"}));
    // 22 = 3 * 7 + 1 is the fourth Monday. A first Monday falls on the 7th at the latest, so the
    // fourth cannot pass the 28th, even in months with five.
    for (const QString &day : generated(range(freqMonthWeekDays, "2020-01-01", "2030-12-31", 1, {22})))
        EXPECT_LE(QDate::fromString(day, Qt::ISODate).day(), 28) << day.toStdString();
}

TEST(RecurrenceGenerators, TheLastPeriodCountsEvenWhenTheDayCarriedOverPassesUntil)
{
    // The day carried into the next month (25 February, 26 February, 10
    // April) lies after Until while that period's own day does not.
    EXPECT_EQ(generated(range(freqMonthDays, "2024-01-01", "2024-02-23", 1, {38})),
              QStringList({"2024-01-25", "2024-02-23"}));
    // The last Friday of January is the 26th. Carried over it would be 26 February, past Until,
    // yet February's own last Friday is the 23rd and must be kept.
    EXPECT_EQ(generated(range(freqMonthWeekDays, "2024-01-01", "2024-02-24", 1, {5 * 7 - 2})),
              QStringList({"2024-01-26", "2024-02-23"}));
    TGenerationRange days = range(freqYearDays, "2023-01-01", "2024-04-09", 1, {});
    days.Modifier = {{"100", true}};
    // Day 100 is 10 April in a common year and 9 April in a leap year, which is exactly Until.
    EXPECT_EQ(generated(days), QStringList({"2023-04-10", "2024-04-09"}));
}

TEST(RecurrenceGenerators, YearlyMonthsAndDaysOfTheYear)
{
    // The day of the month comes from Begin, and April has no 31st, so ten years give nothing
    // instead of a date moved to the 30th.
    EXPECT_TRUE(generated(range(freqYearMonths, "2024-01-31", "2034-12-31", 1, {4})).isEmpty());
    TGenerationRange days = range(freqYearDays, "2023-01-01", "2025-12-31", 1, {});
    // Day 366 exists only in 2024; day 60 is 29 February there and 1 March in the other years.
    // Neither item is selected, yet both count.
    days.Modifier = {{"366", false}, {"60", false}};
    EXPECT_EQ(generated(days, "2023-01-01"),
              QStringList({"2024-12-31", "2023-03-01", "2024-02-29", "2025-03-01"}));
    // An item that is not a number raises an error instead of being skipped.
    days.Modifier = {{"dzień", true}};
    EXPECT_THROW(OccurrenceDates(days, days.Begin), EZarvoError);
}

TEST(RecurrenceGenerators, CustomDatesIgnoreUntilButRespectFrom)
{
    TGenerationRange r = range(freqCustomDates, "2024-01-10", "2024-01-20", 0, {});
    r.Modifier = {{"2024-01-05", false}, {"2024-02-01", true}, {"2024-01-15", false}};
    // 5 January is before the cut and drops out, 1 February stays although it is past Until, and
    // the list's own order is kept.
    EXPECT_EQ(generated(r, "2024-01-11"), QStringList({"2024-02-01", "2024-01-15"}));
}

// ---- against python3-dateutil's rrule over long ranges

struct OracleCase
{
    TGenerationRange range;
    QDate from;
    // The same rule in the script's terms; it has to be changed together with range, or the
    // comparison tests two different rules.
    QJsonObject json;
    // Weekly with an interval above 1: weekdays before Begin's own start in
    // the week after Begin, the others with Begin's week (the generator's
    // rule); rrule counts both from Begin's week. Checked per weekday below.
    bool weeklyShifted = false;
};

QJsonObject caseJson(const char *freq, const TGenerationRange &r, const QDate &from)
{
    return {{"freq", freq},
            {"begin", r.Begin.toString(Qt::ISODate)},
            {"until", r.Until.toString(Qt::ISODate)},
            {"interval", r.Interval},
            {"from", from.toString(Qt::ISODate)}};
}

QList<OracleCase> oracleCases()
{
    QList<OracleCase> cases;
    const char *begins[] = {"2023-01-31", "2024-02-29", "2024-07-15", "2025-12-03"};
    for (const char *b : begins) {
        const QDate begin = d(b);
        // Ending 17 days short of ten years keeps Until off Begin's own day: 2023-01-31 runs to
        // 2033-01-14.
        const QDate until = begin.addYears(10).addDays(-17);
        // The second cut falls well inside the range, so a generator counting its steps from the
        // cut instead of from Begin would differ from rrule.
        for (const QDate &from : {begin.addDays(1), begin.addYears(3).addDays(11)}) {
            for (int interval : {1, 2, 3, 7}) {
                TGenerationRange r{begin, until, freqDaily, interval, {}};
                cases.append({r, from, caseJson("D", r, from)});
            }
            for (int interval : {1, 2, 3}) {
                TModifierList days{1, 3, 5, 7};
                TGenerationRange r{begin, until, freqWeekly, interval, ModifierItemsOf(freqWeekly, days)};
                QJsonObject j = caseJson("W", r, from);
                j["weekdays"] = QJsonArray{1, 3, 5, 7};
                // With an interval of 1 both ways of counting weeks give the same days, so only
                // longer intervals need the split.
                cases.append({r, from, j, interval > 1});
            }
            for (int interval : {1, 2, 5}) {
                // Days 1, 15, 29, 30, 31, last, second to last, 7th from the end.
                TGenerationRange r{begin, until, freqMonthDays, interval,
                                   ModifierItemsOf(freqMonthDays, {1, 15, 29, 30, 31, 32, 33, 38})};
                QJsonObject j = caseJson("MD", r, from);
                // Positions above 31 count from the end: 32, 33 and 38 are -1, -2 and -7 here.
                j["monthdays"] = QJsonArray{1, 15, 29, 30, 31, -1, -2, -7};
                cases.append({r, from, j});
                // First Monday, third Wednesday, fourth Sunday, last Friday,
                // second-to-last Saturday.
                TGenerationRange p{begin, until, freqMonthWeekDays, interval,
                                   ModifierItemsOf(freqMonthWeekDays, {1, 17, 28, 33, 41})};
                QJsonObject k = caseJson("MP", p, from);
                // Pairs of week and weekday: 17 = 2 * 7 + 3 is the third Wednesday, 33 = 4 * 7 + 5
                // the last Friday, 41 = 5 * 7 + 6 the second-to-last Saturday.
                k["nth"] = QJsonArray{QJsonArray{1, 1}, QJsonArray{3, 3}, QJsonArray{4, 7}, QJsonArray{-1, 5},
                                      QJsonArray{-2, 6}};
                cases.append({p, from, k});
            }
            for (int interval : {1, 2, 3}) {
                TGenerationRange r{begin, until, freqYearMonths, interval,
                                   ModifierItemsOf(freqYearMonths, {1, 2, 4, 8, 12})};
                QJsonObject j = caseJson("YM", r, from);
                j["months"] = QJsonArray{1, 2, 4, 8, 12};
                cases.append({r, from, j});
                TGenerationRange y{
                    begin,
                    until,
                    freqYearDays,
                    interval,
                    {{"1", false}, {"59", false}, {"60", true}, {"200", false}, {"366", false}}};
                QJsonObject k = caseJson("YD", y, from);
                k["yeardays"] = QJsonArray{1, 59, 60, 200, 366};
                cases.append({y, from, k});
            }
        }
    }
    return cases;
}

TEST(RecurrenceGenerators, MatchRruleOverTenYearRanges)
{
    const QList<OracleCase> cases = oracleCases();
    QJsonArray request;
    for (const OracleCase &c : cases) {
        if (!c.weeklyShifted) {
            request.append(c.json);
            continue;
        }
        // Each weekday on its own: those before Begin's weekday start in the
        // following week, which rrule sees as a Begin one week later.
        for (int w : {1, 3, 5, 7}) {
            QJsonObject j = c.json;
            j["weekdays"] = QJsonArray{w};
            // For Begin on Wednesday 2025-12-03, Monday starts 8 - 3 = 5 days later, on 8
            // December.
            if (w < c.range.Begin.dayOfWeek()) {
                j["begin"] = c.range.Begin.addDays(8 - c.range.Begin.dayOfWeek()).toString(Qt::ISODate);
                j["keep_begin"] = true;
            }
            request.append(j);
        }
    }
    const QJsonArray replies = askOracle({{"rrule", request}}).value("rrule").toArray();
    // Replies are taken by position, so their number must match before any is read: 152 cases make
    // 200 requests, as 16 of them are split into four.
    ASSERT_EQ(replies.size(), request.size());
    int next = 0;
    for (const OracleCase &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.json).toJson(QJsonDocument::Compact).toStdString());
        QStringList expected;
        // Must equal the number of weekdays sent for a shifted case above, or next would slip and
        // the later cases would read the wrong replies.
        const int parts = c.weeklyShifted ? 4 : 1;
        for (int i = 0; i < parts; ++i)
            for (const QJsonValue &v : replies.at(next++).toArray())
                expected << v.toString();
        // rrule never gives a day twice; the generator gives "31" and "Ostatni"
        // twice in a 31-day month, and lists modifier by modifier.
        QStringList ours = texts(OccurrenceDates(c.range, c.from), true);
        ours.removeDuplicates();
        // ISO dates sort as text in date order, so this matches the sorting by date done in
        // texts().
        expected.sort();
        EXPECT_EQ(ours, expected);
        // Two empty lists would also be equal, so a case that yields nothing is not allowed to
        // pass.
        EXPECT_GT(expected.size(), 0);
    }
}

} // namespace
