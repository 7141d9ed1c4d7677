#pragma once

// The recurrence rule's text forms: frequency codes, the frequency modifier's
// parse and format routines, and the captions the entry editor shows.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Frequency numbers as the generators receive them (code position + 1).
enum TFrequency {
    freqDaily = 1,
    freqWeekly,
    freqMonthDays,
    freqMonthWeekDays,
    freqYearMonths,
    freqYearDays,
    freqCustomDates
};

const QStringList &FreqCodes();          // "D", "W", "MD", "MP", "YM", "YD", "C"
const QStringList &FreqCaptions();       // "Codziennie" .. "W wybrane dni"
const QStringList &WeekDayCodes();       // "MO" .. "SU"
const QStringList &RepeatForUnitCodes(); // "D", "W", "M", "Y"
const QStringList &RepeatForUnitCaptions();
// 1..7 for a code of FreqCodes, 0 for anything else.
int FrequencyOfCode(const QString &code);

// Interval captions by frequency number ("W wybrane dni" has none).
QStringList IntervalCaptions(int frequency);
const QStringList &DayIntervals();
const QStringList &WeekIntervals();
const QStringList &MonthIntervals();
const QStringList &YearIntervals();
const QStringList &WeekDayNames();
const QStringList &MonthDayNames();     // 38
const QStringList &MonthWeekDayNames(); // 42
const QStringList &MonthNames();
// "-szy", "-gi", "-ci", "-my" or "-ty" after a number.
QString OrdinalSuffix(int n);

// Modifier values: integers for every frequency but "C", QDate for "C".
using TModifierList = QVariantList;

// Appends the values of Text for a frequency code; reports nothing (after a
// malformed item the list holds the values read before it).
void ParseFreqModifier(const QString &frequency, const QString &text, TModifierList &list);
// The month-day values a rule holds, written "n" up to 31, "LD" for 32 and
// "n-" (n + 31) above; one range for reading and writing, so that what is
// written always reads back. Values outside it are neither read nor written.
constexpr int kMonthDayMin = -1000000;
constexpr int kMonthDayMax = 1000031;
bool IsMonthDayValue(int value);
// Each returns true when the whole text was valid; values read before a
// failure stay in the list.
bool ParseWeekDays(const QString &text, TModifierList &list);
bool ParseMonthDays(const QString &text, TModifierList &list);
bool ParseMonthWeekDays(const QString &text, TModifierList &list);
bool ParseIntList(const QString &text, TModifierList &list, int low, int high);
bool ParseDateList(const QString &text, TModifierList &list);
QString FormatFreqModifier(const QString &frequency, const TModifierList &list);

// One item of the editor's modifier list box. For weekly, monthly and
// "Co rok (Miesiące)" the items are the caption table and a value is a
// selected position + 1; for "Co rok (Daty)" and "W wybrane dni" every item
// is a value (its text), selected or not.
struct TModifierItem
{
    QString Text;
    bool Selected = false;
    bool operator==(const TModifierItem &) const = default;
};
using TModifierItems = QList<TModifierItem>;

// The list box of a frequency before anything is selected.
TModifierItems EmptyModifierItems(int frequency);
// The list box for stored values (what loading a rule shows).
TModifierItems ModifierItemsOf(int frequency, const TModifierList &values);
// The values the list box stands for (what saving a rule stores).
TModifierList ModifierValuesOf(int frequency, const TModifierItems &items);
// Whether the list box gives the summary anything: for every frequency but
// "Codziennie" at least one selected item.
bool HasSelectedModifier(int frequency, const TModifierItems &items);

// Short date text of the modifier ("yyyy-mm-dd").
QString ShortDateText(const QDate &date);
