/*
 * Checks the calendar's date helpers in two ways: against results worked out in Python over many
 * values, and against a few fixed cases for the edges. The comparisons build one JSON request,
 * send it through askOracle and match the replies to the inputs by position, so both must keep the
 * same order and length. Rounding is compared as a count from 1899-12-30, which the two helpers at
 * the top convert to and from.
 */
#include "calendar/date_utils.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/tests/oracle.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using zv::test::at;

// In milliseconds, the unit of the rounding steps.
constexpr qint64 kHour = 3600000;

// Wall-clock milliseconds since 1899-12-30 (days of 24 hours, as the
// day-count date-time counts them), and back.
qint64 dayCountMSecs(const QDateTime &v)
{
    // Date and time of day are counted separately, so a clock change between the two dates does
    // not alter the result.
    return QDate(1899, 12, 30).daysTo(v.date()) * 86400000 + v.time().msecsSinceStartOfDay();
}
QDateTime fromDayCountSecs(qint64 seconds)
{
    // Expects a count of zero or more, since the remainder becomes the time of day: 90000 seconds
    // give 1 day and 01:00.
    return QDateTime(QDate(1899, 12, 30).addDays(seconds / 86400), QTime(0, 0).addSecs(int(seconds % 86400)));
}

TEST(DateUtils, CalendarFactsMatchPythonOverFortyYears)
{
    const QDate first(1990, 1, 1);
    // 14640 days, slightly more than forty years: the last one is 30 January 2030.
    const int days = 40 * 366;
    const QJsonObject reply =
        askOracle({{"dates", QJsonObject{{"first", first.toString(Qt::ISODate)}, {"days", days}}}});
    const QJsonArray facts = reply.value("dates").toArray();
    ASSERT_EQ(facts.size(), days);
    for (int i = 0; i < days; ++i) {
        const QDate d = first.addDays(i);
        // The reply for a day holds its weekday, the last day of its month, the leap year flag and
        // the list of moved dates.
        const QJsonArray f = facts.at(i).toArray();
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
        ASSERT_EQ(IsoDayOfWeek(d), f.at(0).toInt());
        ASSERT_EQ(LastDayOfMonth(d).toString(Qt::ISODate), f.at(1).toString());
        ASSERT_EQ(IsLeapYear(d.year()), f.at(2).toBool());
        const QJsonArray moved = f.at(3).toArray();
        // Thirteen months each way cross at least one year end; a move of -13 is at index 0 and 13
        // at index 26.
        for (int n = -13; n <= 13; ++n)
            ASSERT_EQ(IncMonth(d, n).toString(Qt::ISODate), moved.at(n + 13).toString()) << "months " << n;
    }
}

TEST(DateUtils, TimeOfDayIsKeptAndLeapYearsFollowTheCenturyRule)
{
    EXPECT_EQ(LastDayOfMonth(at(2024, 2, 10, 14)), at(2024, 2, 29, 14));
    EXPECT_EQ(LastDayOfMonth(at(2023, 2, 10)), at(2023, 2, 28));
    EXPECT_EQ(FirstDayOfMonth(at(2024, 3, 17, 9, 30)), at(2024, 3, 1, 9, 30));
    EXPECT_EQ(FirstDayOfYear(2024), QDate(2024, 1, 1));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(IsoDayOfWeek(QDate(2024, 1, 7)), 7);
    EXPECT_EQ(IsoDayOfWeek(QDate(2024, 1, 8)), 1);
}

struct RoundCase
{
    const char *name;
    QDateTime value;
    qint64 step;
    QDateTime expected;
};

class RoundDateTime : public ::testing::TestWithParam<RoundCase>
{
};

// A tie goes to the even multiple of the step, so 10:30 falls to 10:00 and 11:30 rises to 12:00. A
// step of 0 rounds to whole seconds. Before day zero the count is negative: 29 December 13:30 is
// -10.5 hours, which rounds to -10, or 14:00.
TEST_P(RoundDateTime, ToNearestStepTiesToEven)
{
    EXPECT_EQ(RoundDateTimeToStep(GetParam().value, GetParam().step), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundDateTime,
    ::testing::Values(
        RoundCase{"JustBeforeHalf", at(2024, 5, 6, 10, 29, 59), kHour, at(2024, 5, 6, 10)},
        RoundCase{"JustAfterHalf", at(2024, 5, 6, 10, 30, 1), kHour, at(2024, 5, 6, 11)},
        RoundCase{"TieToEvenHourBelow", at(2024, 5, 6, 10, 30), kHour, at(2024, 5, 6, 10)},
        RoundCase{"TieToEvenHourAbove", at(2024, 5, 6, 11, 30), kHour, at(2024, 5, 6, 12)},
        RoundCase{"ZeroStepDropsMilliseconds", at(2024, 5, 6, 8, 0, 3, 400), 0, at(2024, 5, 6, 8, 0, 3)},
        RoundCase{"HalfSecondToEvenUp", at(2024, 5, 6, 8, 0, 3, 500), 0, at(2024, 5, 6, 8, 0, 4)},
        RoundCase{"HalfSecondToEvenDown", at(2024, 5, 6, 8, 0, 2, 500), 0, at(2024, 5, 6, 8, 0, 2)},
        RoundCase{"AcrossMidnight", at(2024, 5, 6, 23, 50), kHour, at(2024, 5, 7)},
        RoundCase{"BeforeDayZero", at(1899, 12, 29, 13, 30), kHour, at(1899, 12, 29, 14)}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(DateUtils, RoundingMatchesPythonsBankersRounding)
{
    // Values around ties for steps of 0, 1 s, 15 min, 1 h, 1 day and 7 days.
    const qint64 steps[] = {0, 1000, 500, 15 * 60000, kHour, 24 * kHour, 7 * 24 * kHour, 1500};
    QJsonArray pairs;
    QList<std::pair<QDateTime, qint64>> inputs;
    const QDateTime base = at(2024, 1, 1);
    for (qint64 step : steps)
        for (int k = 0; k < 40; ++k) {
            const qint64 unit = step ? step : 1000;
            // Half steps, with every fifth value moved by -1, 0 or 1 millisecond. The extra k *
            // 997 below spreads the values: for step 0, k = 1 gives 500 + 997 = 1497 ms after the
            // base.
            const qint64 offset = k * unit / 2 + (k % 3 - 1) * (k % 5 == 0 ? 1 : 0);
            const QDateTime v = base.addMSecs(offset + k * 997);
            inputs << std::make_pair(v, step);
            // JSON numbers are doubles, which hold these counts of about 3.9 million million
            // milliseconds exactly.
            pairs.append(QJsonArray{double(dayCountMSecs(v)), double(step)});
        }
    const QJsonArray seconds = askOracle({{"round", pairs}}).value("round").toArray();
    ASSERT_EQ(seconds.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const auto &[v, step] = inputs.at(i);
        // Python answers in whole seconds since day zero, so they are turned back into a date and
        // time before comparing.
        EXPECT_EQ(RoundDateTimeToStep(v, step), fromDayCountSecs(qint64(seconds.at(i).toDouble())))
            << v.toString(Qt::ISODateWithMs).toStdString() << " step " << step;
    }
}

} // namespace
