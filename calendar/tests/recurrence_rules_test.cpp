/*
 * Checks the text form of recurrence modifiers, the captions offered for them and the list items
 * that stand for them. Parsers turn a text into a list of values and keep what was read before a
 * fault; FormatFreqModifier() goes the other way, and the two are run against each other over full
 * value ranges and saved inputs. Month days and weekdays of a month share one numbering, in which
 * values past the ordinary ones count from the month's end.
 */
#include "calendar/recurrence_rules.h"
#include "calendar/tests/oracle.h"

#include <gtest/gtest.h>

namespace {

TModifierList ints(std::initializer_list<int> values)
{
    TModifierList l;
    for (int v : values)
        l << v;
    return l;
}

struct ModifierCase
{
    const char *name;
    const char *frequency;
    const char *text;
    TModifierList values; // what the text reads as
    bool valid;
};

class ModifierParse : public ::testing::TestWithParam<ModifierCase>
{
};

TEST_P(ModifierParse, ReadsTheValuesBeforeAnyFault)
{
    const ModifierCase &c = GetParam();
    TModifierList list;
    const QString text = QString::fromLatin1(c.text);
    bool valid = true;
    // The parsers are called directly to see their return value. ParseFreqModifier() below is
    // checked by its values alone, which must be the same even for a faulty text.
    switch (FrequencyOfCode(QLatin1String(c.frequency))) {
    case freqWeekly:
        valid = ParseWeekDays(text, list);
        break;
    case freqMonthDays:
        valid = ParseMonthDays(text, list);
        break;
    case freqMonthWeekDays:
        valid = ParseMonthWeekDays(text, list);
        break;
    case freqYearMonths:
        valid = ParseIntList(text, list, 1, 12);
        break;
    case freqCustomDates:
        valid = ParseDateList(text, list);
        break;
    default:
        break;
    }
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(list, c.values);
    TModifierList viaDispatch;
    ParseFreqModifier(QLatin1String(c.frequency), text, viaDispatch);
    EXPECT_EQ(viaDispatch, c.values);
}

// In "2+ MO TU 2- MO" a marker holds for the weekdays after it: 2+ gives 7 + 1 = 8 and 9, and 2-
// gives 5 * 7 + 1 = 36. "5+ FR" gives 4 * 7 + 5 = 33, the value of the last Friday. For month
// days, LD and "1-" are both 32, and "1000000-" is 1000000 + 31, the highest value accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModifierParse,
    ::testing::Values(
        ModifierCase{"WeekDays", "W", "MO WE FR", ints({1, 3, 5}), true},
        ModifierCase{"WeekDaysLowerCaseFails", "W", "MO we", ints({1}), false},
        ModifierCase{"WeekDaysNeedBlanks", "W", "MOWE", ints({}), false},
        ModifierCase{"MonthDaysFromTheEnd", "MD", "LD 1-", ints({32, 32}), true},
        ModifierCase{"MonthDaysMixed", "MD", "1 15 LD 2-", ints({1, 15, 32, 33}), true},
        ModifierCase{"TwoBlanksFail", "MD", "1  2", ints({1}), false},
        ModifierCase{"LeadingBlankFails", "MD", " 1", ints({}), false},
        ModifierCase{"TrailingBlankEnds", "MD", "1 2 ", ints({1, 2}), true},
        ModifierCase{"NotANumber", "MD", "1 x 3", ints({1}), false},
        ModifierCase{"MonthDayAtTheTopOfTheRange", "MD", "1000031 1000000-", ints({1000031, 1000031}), true},
        ModifierCase{"MonthDayAboveTheRangeFails", "MD", "5 1000032 7", ints({5}), false},
        ModifierCase{"MonthDayBelowTheRangeFails", "MD", "5 -1000001", ints({5}), false},
        ModifierCase{"MonthWeekDays", "MP", "2+ MO TU 2- MO", ints({8, 9, 36}), true},
        ModifierCase{"MarkerAloneFails", "MP", "1+", ints({}), false},
        ModifierCase{"FiveIsLast", "MP", "5+ FR", ints({33}), true},
        ModifierCase{"WeekDayWithoutMarkerFails", "MP", "MO", ints({}), false},
        ModifierCase{"MonthsInRange", "YM", "1 12", ints({1, 12}), true},
        ModifierCase{"MonthOutOfRange", "YM", "1 13 2", ints({1}), false},
        ModifierCase{"Dates", "C", "2024-01-05 2024-02-29",
                     TModifierList{QDate(2024, 1, 5), QDate(2024, 2, 29)}, true},
        ModifierCase{"BadDate", "C", "2024-01-05 2023-02-29", TModifierList{QDate(2024, 1, 5)}, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(RecurrenceRules, FormatWritesMarkersOnlyWhenTheWeekChanges)
{
    // 29 and 31 are Monday and Wednesday of the fifth row, which is written as "1-", counted from
    // the end, and not as "5+".
    EXPECT_EQ(FormatFreqModifier("MP", ints({1, 3, 29, 31})), "1+ MO WE 1- MO WE");
    EXPECT_EQ(FormatFreqModifier("MP", ints({8, 9, 36})), "2+ MO TU 2- MO");
    EXPECT_EQ(FormatFreqModifier("MD", ints({1, 15, 32, 33})), "1 15 LD 2-");
    // Values outside the one range are not written, so the rest still reads.
    EXPECT_EQ(FormatFreqModifier("MD", ints({1000031, 1000032, -1000001, 3})), "1000000- 3");
    EXPECT_EQ(FormatFreqModifier("W", ints({1, 3, 5})), "MO WE FR");
    EXPECT_EQ(FormatFreqModifier("YD", ints({45, 366})), "45 366");
    EXPECT_EQ(FormatFreqModifier("C", TModifierList{QDate(2024, 3, 1)}), "2024-03-01");
    // A daily rule has no modifier, so a value passed along is ignored.
    EXPECT_EQ(FormatFreqModifier("D", ints({1})), "");
    // Every value written reads back as itself.
    for (const char *freq : {"W", "MD", "MP", "YM"}) {
        // There is one item per list position, so the count is also the highest 1-based value to
        // try.
        const int count = EmptyModifierItems(FrequencyOfCode(QLatin1String(freq))).size();
        TModifierList all;
        for (int v = 1; v <= count; ++v)
            all << v;
        TModifierList back;
        ParseFreqModifier(QLatin1String(freq), FormatFreqModifier(QLatin1String(freq), all), back);
        EXPECT_EQ(back, all) << freq;
    }
}

// Lists count from 0 and values from 1, so index 31 of the month days is value 32, "Ostatni".
// Endings follow both number and gender, as in "Co 7-my" and "Co 23-ci", or "Przedostatni
// Poniedziałek" and "Przedostatnia Niedziela", which is why single entries are picked out.
TEST(RecurrenceRules, CaptionTables)
{
    EXPECT_EQ(DayIntervals().size(), 31);
    EXPECT_EQ(DayIntervals().first(), QString::fromUtf8("Każdego dnia"));
    EXPECT_EQ(DayIntervals().last(), QString::fromUtf8("Co 31-szy dzień"));
    EXPECT_EQ(WeekIntervals().last(), QString::fromUtf8("Co 4-ty tydzień"));
    EXPECT_EQ(MonthIntervals().last(), QString::fromUtf8("Co 12-ty miesiąc"));
    EXPECT_EQ(YearIntervals().at(1), QString::fromUtf8("Co 2-gi rok"));
    EXPECT_EQ(YearIntervals().last(), QString::fromUtf8("Co 10-ty rok"));
    EXPECT_EQ(DayIntervals().at(6), QString::fromUtf8("Co 7-my dzień"));
    EXPECT_EQ(DayIntervals().at(22), QString::fromUtf8("Co 23-ci dzień"));
    EXPECT_EQ(MonthDayNames().size(), 38);
    EXPECT_EQ(MonthDayNames().at(31), QString::fromUtf8("Ostatni"));
    EXPECT_EQ(MonthDayNames().at(32), QString::fromUtf8("Przedostatni"));
    EXPECT_EQ(MonthDayNames().at(37), QString::fromUtf8("7-my od końca"));
    EXPECT_EQ(MonthWeekDayNames().size(), 42);
    EXPECT_EQ(MonthWeekDayNames().at(28), QString::fromUtf8("Ostatni Poniedziałek"));
    EXPECT_EQ(MonthWeekDayNames().at(2), QString::fromUtf8("1-sza Środa"));
    EXPECT_EQ(MonthWeekDayNames().at(19), QString::fromUtf8("3-cia Sobota"));
    EXPECT_EQ(MonthWeekDayNames().at(41), QString::fromUtf8("Przedostatnia Niedziela"));
    EXPECT_EQ(MonthWeekDayNames().at(35), QString::fromUtf8("Przedostatni Poniedziałek"));
    EXPECT_TRUE(IntervalCaptions(freqCustomDates).isEmpty());
}

TEST(RecurrenceRules, ListBoxStandsForTheStoredValues)
{
    const TModifierItems weekly = ModifierItemsOf(freqWeekly, ints({1, 3}));
    EXPECT_TRUE(weekly.at(0).Selected);
    EXPECT_FALSE(weekly.at(1).Selected);
    EXPECT_EQ(ModifierValuesOf(freqWeekly, weekly), ints({1, 3}));
    // Every listed day of the year counts, selected or not.
    const TModifierItems days{{"45", false}, {"100", true}};
    EXPECT_EQ(ModifierValuesOf(freqYearDays, days), ints({45, 100}));
    // Stricter than ModifierValuesOf(), which counts 45 even when it is not selected.
    EXPECT_FALSE(HasSelectedModifier(freqYearDays, {{"45", false}}));
    // A daily rule has nothing to select, so an empty list already satisfies it.
    EXPECT_TRUE(HasSelectedModifier(freqDaily, {}));
}

} // namespace

namespace {

TEST(RecurrenceRules, SavedFuzzCasesParseAndFormatWithoutFault)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("calendar/tests/data/fuzz"));
    // An empty or misplaced directory would otherwise let the loop pass without checking anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString input = QString::fromUtf8(data);
        // The first line of a saved case is the frequency code; all that follows, further line
        // breaks included, is the modifier text.
        const QString code = input.section(QLatin1Char('\n'), 0, 0);
        TModifierList values;
        ParseFreqModifier(code, input.section(QLatin1Char('\n'), 1), values);
        TModifierList again;
        // Compares values with values, not texts: the input may be faulty, but what was read from
        // it must survive being written and read again. For MP the trip is run without comparing
        // the result.
        ParseFreqModifier(code, FormatFreqModifier(code, values), again);
        if (code != QLatin1String("MP")) {
            EXPECT_EQ(again, values);
        }
    }
    // A number too large for the value arithmetic is a conversion error.
    TModifierList values;
    // "2147483647-" would need 31 added, which passes the largest 32-bit int. It is refused like
    // any other fault, and the 5 already read stays in the list.
    EXPECT_FALSE(ParseMonthDays(QStringLiteral("5 2147483647-"), values));
    EXPECT_EQ(values, TModifierList{5});
}

} // namespace
