/*
 * Works out the calendar days a recurrence rule produces and passes each to the caller's sink.
 * GenerateDates picks one generator by frequency number; the weekly, monthly and yearly ones walk
 * forward from Begin in interval steps, once per modifier. Weekdays, month days and months are
 * taken from the positions of selected items, while year days and custom dates are read from the
 * item texts. Nothing is kept between calls.
 */
#include "calendar/recurrence_generators.h"

#include "calendar/date_utils.h"
#include "foundation/zv_types.h"

namespace {

// Positions (0-based) of the selected items.
QList<int> selectedPositions(const TModifierItems &items)
{
    QList<int> positions;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).Selected)
            positions << int(i);
    return positions;
}

// Bounds filter shared by the monthly and yearly generators, inclusive at both ends. Begin is not
// tested: a rule begun on the 20th still passes on the 5th of that month when `from` is early
// enough. It holds references, so it must not outlive the generator's arguments.
struct Writer
{
    const TGenerationRange &range;
    const QDate &from;
    const TOccurrenceSink &write;
    void operator()(const QDate &d) const
    {
        if (d >= from && d <= range.Until)
            write(d);
    }
};

// A stored interval below 1 counts as 1; a step of 0 would keep the loops on the same date
// forever.
int interval(const TGenerationRange &range) { return range.Interval < 1 ? 1 : range.Interval; }

} // namespace

void GenerateDaily(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const int step = interval(range);
    // Starts one step after Begin, so Begin itself is not written: 1 May with interval 3 gives 4,
    // 7, 10 May.
    for (QDate d = range.Begin.addDays(step); d <= range.Until; d = d.addDays(step))
        if (d >= from)
            write(d);
}

void GenerateWeekly(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const int step = 7 * interval(range);
    for (int i : selectedPositions(range.Modifier)) {
        // That weekday in Begin's Monday-to-Sunday week.
        QDate d = range.Begin.addDays(i + 1 - IsoDayOfWeek(range.Begin));
        // With Begin on Wednesday 2024-01-10 and interval 2, Monday gives 15 and 29 January,
        // Wednesday 24 January (Begin is skipped) and Friday 12 and 26 January.
        if (d < range.Begin)
            d = d.addDays(7); // the following week, whatever the interval
        else if (d == range.Begin)
            d = d.addDays(step);
        for (; d <= range.Until; d = d.addDays(step))
            if (d >= from)
                write(d);
    }
}

void GenerateMonthDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const Writer w{range, from, write};
    for (int i : selectedPositions(range.Modifier)) {
        // Positions 0 to 30 are days 1 to 31; position 31 gives 0, the last day, and 37 gives -6,
        // the seventh from the end.
        const int target = i < 31 ? i + 1 : 31 - i; // 0 last day, -1 the one before, ...
        QDate d = range.Begin;
        // The month, not the day reached, decides whether to go on: a day
        // counted from the end can lie before the day carried over.
        while (FirstDayOfMonth(d) <= range.Until) {
            if (target > 0) {
                // A month too short for the day is skipped, not given its last day instead: the
                // 31st yields nothing in April.
                if (DaysInMonth(d) >= target) {
                    d = FirstDayOfMonth(d).addDays(target - 1);
                    w(d);
                }
            } else {
                d = LastDayOfMonth(d).addDays(target);
                w(d);
            }
            d = IncMonth(d, interval(range));
        }
    }
}

void GenerateMonthWeekDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const Writer w{range, from, write};
    for (int i : selectedPositions(range.Modifier)) {
        // Positions run week by week, seven weekdays each: position 8 is weekday 2 of week 2, and
        // position 28 is weekday 1 of week 5, which becomes 0, the last.
        const int weekday = i % 7 + 1;
        int week = i / 7 + 1;
        if (week > 4)
            week = 5 - week; // 0 last, -1 second to last
        QDate d = range.Begin;
        while (FirstDayOfMonth(d) <= range.Until) {
            QDate m;
            if (week > 0) {
                // The first such weekday on or after the week's first day.
                const QDate o = FirstDayOfMonth(d).addDays((week - 1) * 7);
                const int r = IsoDayOfWeek(o);
                // For the second Tuesday of January 2024, o is Monday the 8th, r is 1 and m is the
                // 9th.
                m = weekday >= r ? o.addDays(weekday - r) : o.addDays(7 - r + weekday);
            } else {
                // The last such weekday on or before.
                const QDate o = LastDayOfMonth(d).addDays(7 * week);
                const int r = IsoDayOfWeek(o);
                // For the last Monday of January 2024, o is Wednesday the 31st, r is 3 and m is
                // the 29th.
                m = weekday <= r ? o.addDays(-(r - weekday)) : o.addDays(-7 + weekday - r);
            }
            w(m);
            // Stepping from m is sound because m always lies in the month of d, so no month is
            // passed over or repeated.
            d = IncMonth(m, interval(range));
        }
    }
}

void GenerateYearMonths(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const Writer w{range, from, write};
    const int day = DateDay(range.Begin);
    for (int i : selectedPositions(range.Modifier)) {
        // The first day of the selected month in Begin's year, even if that month is before
        // Begin's; the writer's bounds decide what is kept.
        QDate d = IncMonth(FirstDayOfYear(DateYear(range.Begin)), i);
        while (d <= range.Until) {
            // Begin's day of the month is used in each selected month. Begin on 31 March with
            // April selected writes nothing, as April has 30 days.
            if (day <= DaysInMonth(d)) {
                d = FirstDayOfMonth(d).addDays(day - 1);
                w(d);
            }
            d = IncYear(d, interval(range));
        }
    }
}

void GenerateYearDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    const Writer w{range, from, write};
    // Items count whether selected or not. When one is not a number, the days of the items before
    // it have already been written.
    for (const TModifierItem &item : range.Modifier) {
        bool ok = false;
        const int n = item.Text.toInt(&ok);
        if (!ok)
            throw EZarvoError(QStringLiteral("'%1' nie jest poprawną liczbą całkowitą.").arg(item.Text));
        QDate d = range.Begin;
        while (FirstDayOfYear(DateYear(d)) <= range.Until) {
            d = FirstDayOfYear(DateYear(d));
            // Day 366 is skipped in ordinary years; day 60 is 29 February in a leap year and 1
            // March otherwise.
            if (n >= 1 && n <= DaysInYear(d.year())) {
                d = d.addDays(n - 1);
                w(d);
            }
            d = IncYear(d, interval(range));
        }
    }
}

void GenerateCustomDates(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    // Texts that are not dates are dropped here without an error, unlike the year-day items above.
    for (const QVariant &v : ModifierValuesOf(freqCustomDates, range.Modifier)) {
        const QDate d = v.toDate();
        if (d >= from)
            write(d);
    }
}

void GenerateDates(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write)
{
    switch (range.Frequency) {
    case freqDaily:
        return GenerateDaily(range, from, write);
    case freqWeekly:
        return GenerateWeekly(range, from, write);
    case freqMonthDays:
        return GenerateMonthDays(range, from, write);
    case freqMonthWeekDays:
        return GenerateMonthWeekDays(range, from, write);
    case freqYearMonths:
        return GenerateYearMonths(range, from, write);
    case freqYearDays:
        return GenerateYearDays(range, from, write);
    case freqCustomDates:
        return GenerateCustomDates(range, from, write);
    // An unknown frequency, such as the 0 of an unrecognised code, writes nothing.
    default:
        return;
    }
}

QList<QDate> OccurrenceDates(const TGenerationRange &range, const QDate &from)
{
    QList<QDate> dates;
    GenerateDates(range, from, [&dates](const QDate &d) { dates << d; });
    return dates;
}
