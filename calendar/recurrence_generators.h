#pragma once

// The seven occurrence generators: the days a rule places its occurrences on,
// modifier by modifier in list order, ascending within one modifier. No
// generator removes duplicates (two modifiers on one day give two days).

#include "calendar/recurrence_rules.h"

#include <QDate>

#include <functional>

struct TGenerationRange
{
    QDate Begin; // `Begin_repeat`
    QDate Until; // `Repeat_until`
    int Frequency = freqWeekly;
    int Interval = 1; // 0 for "C", where it is not used
    TModifierItems Modifier;
};

using TOccurrenceSink = std::function<void(const QDate &)>;

// Runs the generator of Range.Frequency. Days before From are not written;
// nor are days after Until, except custom dates, which Until does not limit.
// Raises EZarvoError for a "YD" item that is not a number.
void GenerateDates(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);

void GenerateDaily(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateWeekly(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateMonthDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateMonthWeekDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateYearMonths(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateYearDays(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);
void GenerateCustomDates(const TGenerationRange &range, const QDate &from, const TOccurrenceSink &write);

// The days as a list (tests, previews).
QList<QDate> OccurrenceDates(const TGenerationRange &range, const QDate &from);
