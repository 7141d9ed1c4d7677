/*
 * Converts a recurrence rule's modifier between three forms: the stored text, a list of values and
 * the items of the editor's list box. ParseFreqModifier and FormatFreqModifier go between text and
 * values, ModifierItemsOf and ModifierValuesOf between values and items. For weekdays, month days,
 * weekdays of a month and months, a value is a caption's position plus 1, so the order of the
 * caption tables is part of the stored format. The code and caption tables are built once, at
 * first use, and returned by reference.
 */
#include "calendar/recurrence_rules.h"

namespace {

// The caption at position n - 1 stands for interval n. The first has its own wording; the others
// read like "Co 2-gi dzień".
QStringList intervalList(const char *first, const char *noun, int count)
{
    QStringList list{QString::fromUtf8(first)};
    for (int n = 2; n <= count; ++n)
        list << QStringLiteral("Co %1%2 %3").arg(n).arg(OrdinalSuffix(n), QString::fromUtf8(noun));
    return list;
}

// The items of a text cut at single blanks. False at an empty item (a leading
// blank or two in a row); the items before it are kept. A trailing blank ends
// the text.
bool splitItems(const QString &text, QStringList &items)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype blank = text.indexOf(QLatin1Char(' '), pos);
        if (blank < 0)
            blank = text.size();
        // No characters before the blank means an empty item. Empty text does not get here and
        // counts as valid with no items.
        if (blank == pos)
            return false;
        items << text.mid(pos, blank - pos);
        pos = blank + 1;
    }
    return true;
}

bool readInt(const QString &item, int &value)
{
    bool ok = false;
    value = item.toInt(&ok);
    return ok;
}

// Numbers the value arithmetic (n + 31, (week - 1) x 7 + day) takes without
// overflow; anything larger reads as a conversion error.
bool readSmallInt(const QString &item, int &value)
{
    return readInt(item, value) && value >= -1000000 && value <= 1000000;
}

// Tries the two-digit form first, then the one with single digits, such as 2024-3-5. The result is
// invalid if neither fits, so callers must test it.
QDate readDate(const QString &item)
{
    QDate d = QDate::fromString(item, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(item, QStringLiteral("yyyy-M-d"));
    return d;
}

} // namespace

const QStringList &FreqCodes()
{
    // The order must match TFrequency, since FrequencyOfCode derives the number from the position.
    // A code inserted in the middle would renumber those after it.
    static const QStringList codes{"D", "W", "MD", "MP", "YM", "YD", "C"};
    return codes;
}

const QStringList &FreqCaptions()
{
    // Same order as FreqCodes, entry for entry.
    static const QStringList captions{
        QString::fromUtf8("Codziennie"),        QString::fromUtf8("Co tydzień"),
        QString::fromUtf8("Co miesiąc (Daty)"), QString::fromUtf8("Co miesiąc (Dni tygodnia)"),
        QString::fromUtf8("Co rok (Miesiące)"), QString::fromUtf8("Co rok (Daty)"),
        QString::fromUtf8("W wybrane dni")};
    return captions;
}

const QStringList &WeekDayCodes()
{
    // Monday first: position + 1 is the weekday number that the parsers store and the formatter
    // turns back into a code.
    static const QStringList codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    return codes;
}

const QStringList &RepeatForUnitCodes()
{
    static const QStringList codes{"D", "W", "M", "Y"};
    return codes;
}

const QStringList &RepeatForUnitCaptions()
{
    // Same order as RepeatForUnitCodes.
    static const QStringList captions{QString::fromUtf8("dni"), QString::fromUtf8("tygodnie"),
                                      QString::fromUtf8("miesiące"), QString::fromUtf8("lata")};
    return captions;
}

// indexOf gives -1 for an unknown code, which becomes 0. The comparison is case sensitive, so "md"
// is unknown.
int FrequencyOfCode(const QString &code) { return int(FreqCodes().indexOf(code)) + 1; }

QString OrdinalSuffix(int n)
{
    switch (n) {
    case 1:
    case 21:
    case 31:
        return QStringLiteral("-szy");
    case 2:
    case 22:
        return QStringLiteral("-gi");
    case 3:
    case 23:
        return QStringLiteral("-ci");
    case 7:
    case 8:
    case 27:
    case 28:
        return QStringLiteral("-my");
    default:
        return QStringLiteral("-ty");
    }
}

const QStringList &DayIntervals()
{
    static const QStringList list = intervalList("Każdego dnia", "dzień", 31);
    return list;
}

const QStringList &WeekIntervals()
{
    static const QStringList list = intervalList("Każdego tygodnia", "tydzień", 4);
    return list;
}

const QStringList &MonthIntervals()
{
    static const QStringList list = intervalList("Każdego miesiąca", "miesiąc", 12);
    return list;
}

const QStringList &YearIntervals()
{
    static const QStringList list = intervalList("Każdego roku", "rok", 10);
    return list;
}

QStringList IntervalCaptions(int frequency)
{
    switch (frequency) {
    case freqDaily:
        return DayIntervals();
    case freqWeekly:
        return WeekIntervals();
    case freqMonthDays:
    case freqMonthWeekDays:
        return MonthIntervals();
    case freqYearMonths:
    case freqYearDays:
        return YearIntervals();
    // Custom dates and unknown frequencies have no interval to choose.
    default:
        return {};
    }
}

const QStringList &WeekDayNames()
{
    static const QStringList names{QString::fromUtf8("Poniedziałek"), QString::fromUtf8("Wtorek"),
                                   QString::fromUtf8("Środa"),        QString::fromUtf8("Czwartek"),
                                   QString::fromUtf8("Piątek"),       QString::fromUtf8("Sobota"),
                                   QString::fromUtf8("Niedziela")};
    return names;
}

const QStringList &MonthDayNames()
{
    // Positions 0 to 30 are days 1 to 31, 31 is the last day, 32 the one before it, and 33 to 37
    // the third to seventh from the end. GenerateMonthDays relies on this layout.
    static const QStringList names = [] {
        QStringList l;
        for (int n = 1; n <= 31; ++n)
            l << QString::number(n) + OrdinalSuffix(n);
        l << QString::fromUtf8("Ostatni") << QString::fromUtf8("Przedostatni");
        for (int n = 3; n <= 7; ++n)
            l << QString::number(n) + OrdinalSuffix(n) + QString::fromUtf8(" od końca");
        return l;
    }();
    return names;
}

const QStringList &MonthWeekDayNames()
{
    // Six weeks of seven weekdays, at position week x 7 + day, both from 0. The last Monday is
    // position 28 and so value 29, the numbering ParseMonthWeekDays produces.
    static const QStringList names = [] {
        // Masculine and feminine forms of each week's ordinal.
        const char *const weeks[6][2] = {{"1-szy", "1-sza"},      {"2-gi", "2-ga"},
                                         {"3-ci", "3-cia"},       {"4-ty", "4-ta"},
                                         {"Ostatni", "Ostatnia"}, {"Przedostatni", "Przedostatnia"}};
        QStringList l;
        for (const auto &week : weeks)
            for (int d = 0; d < 7; ++d) {
                const bool feminine = d == 2 || d == 5 || d == 6; // Środa, Sobota, Niedziela
                l << QString::fromUtf8(week[feminine ? 1 : 0]) + QLatin1Char(' ') + WeekDayNames().at(d);
            }
        return l;
    }();
    return names;
}

const QStringList &MonthNames()
{
    static const QStringList names{
        QString::fromUtf8("Styczeń"),     QString::fromUtf8("Luty"),     QString::fromUtf8("Marzec"),
        QString::fromUtf8("Kwiecień"),    QString::fromUtf8("Maj"),      QString::fromUtf8("Czerwiec"),
        QString::fromUtf8("Lipiec"),      QString::fromUtf8("Sierpień"), QString::fromUtf8("Wrzesień"),
        QString::fromUtf8("Październik"), QString::fromUtf8("Listopad"), QString::fromUtf8("Grudzień")};
    return names;
}

// The form readDate tries first, so a valid date with a four-digit year written here reads back
// the same.
QString ShortDateText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

bool ParseWeekDays(const QString &text, TModifierList &list)
{
    // Each step covers a two-letter code and its blank. After the last code pos can pass the end
    // of the text; the sizes are signed, so the difference turns negative and the loop stops.
    for (qsizetype pos = 0; text.size() - pos >= 2; pos += 3) {
        const int value = int(WeekDayCodes().indexOf(text.mid(pos, 2))) + 1;
        if (value == 0)
            return false;
        // The separator is checked before the value is added, so "MO,TU" fails with nothing in the
        // list.
        if (pos + 2 < text.size() && text.at(pos + 2) != QLatin1Char(' '))
            return false;
        list << value;
    }
    return true;
}

// The upper bound is the largest number readSmallInt takes plus the 31 added for days from the
// end. Changing one limit without the other would let values be written that cannot be read back.
bool IsMonthDayValue(int value) { return value >= kMonthDayMin && value <= kMonthDayMax; }

bool ParseMonthDays(const QString &text, TModifierList &list)
{
    QStringList items;
    // The items before an empty one are still parsed and added; the failed split shows only in the
    // final result. The other parsers built on splitItems do the same.
    const bool split = splitItems(text, items);
    for (const QString &item : std::as_const(items)) {
        int value = 0;
        // Days counted from the end: "2-" becomes 33, the second to last. "1-" becomes 32, the
        // same value as "LD", and is written back as "LD".
        if (item.endsWith(QLatin1Char('-'))) {
            if (!readSmallInt(item.chopped(1), value))
                return false;
            value += 31;
        } else if (item == QLatin1String("LD")) {
            value = 32;
        } else if (!readInt(item, value)) {
            return false;
        }
        if (!IsMonthDayValue(value))
            return false;
        list << value;
    }
    return split;
}

bool ParseMonthWeekDays(const QString &text, TModifierList &list)
{
    QStringList items;
    const bool split = splitItems(text, items);
    // The week stays in force for the weekdays that follow it, until the next week item. "1+ MO TU
    // 1- FR" gives 1, 2 and 33: week 1 with days 1 and 2, then "1-" as week 5, and 4 x 7 + 5.
    int week = 0;
    bool endsWithDay = true;
    for (const QString &item : std::as_const(items)) {
        const int day = int(WeekDayCodes().indexOf(item)) + 1;
        // A weekday before the first week item is not taken here and fails the sign check below.
        if (week != 0 && day > 0) {
            list << (week - 1) * 7 + day;
            endsWithDay = true;
            continue;
        }
        const bool plus = item.endsWith(QLatin1Char('+'));
        if (!plus && !item.endsWith(QLatin1Char('-')))
            return false;
        if (!readSmallInt(item.chopped(1), week))
            return false;
        // Weeks from the end follow the four counted from the start: "1-" is 5 and "2-" is 6.
        if (!plus)
            week += 4;
        endsWithDay = false;
    }
    // A text that stops after a week item, such as "1+ MO 2+", is not valid, though Monday of week
    // 1 stays in the list. Empty text is valid.
    return split && (endsWithDay || week == 0);
}

bool ParseIntList(const QString &text, TModifierList &list, int low, int high)
{
    QStringList items;
    const bool split = splitItems(text, items);
    for (const QString &item : std::as_const(items)) {
        int value = 0;
        // Both bounds are inclusive. The first item that is no number or is out of range ends the
        // reading.
        if (!readInt(item, value) || value < low || value > high)
            return false;
        list << value;
    }
    return split;
}

bool ParseDateList(const QString &text, TModifierList &list)
{
    QStringList items;
    const bool split = splitItems(text, items);
    for (const QString &item : std::as_const(items)) {
        const QDate d = readDate(item);
        if (!d.isValid())
            return false;
        list << d;
    }
    return split;
}

// The list is not cleared first, so a caller that wants just this text's values must pass an empty
// one. The parsers' results are dropped, and a damaged text gives the values before the damage.
void ParseFreqModifier(const QString &frequency, const QString &text, TModifierList &list)
{
    switch (FrequencyOfCode(frequency)) {
    case freqWeekly:
        ParseWeekDays(text, list);
        break;
    case freqMonthDays:
        ParseMonthDays(text, list);
        break;
    case freqMonthWeekDays:
        ParseMonthWeekDays(text, list);
        break;
    case freqYearMonths:
        ParseIntList(text, list, 1, 12);
        break;
    case freqYearDays:
        ParseIntList(text, list, 1, 366);
        break;
    case freqCustomDates:
        ParseDateList(text, list);
        break;
    // Daily rules and unknown codes have no modifier; the list stays as it was.
    default:
        break;
    }
}

QString FormatFreqModifier(const QString &frequency, const TModifierList &list)
{
    const int freq = FrequencyOfCode(frequency);
    QStringList out;
    // No real week is -1, so the first value always gets its week item.
    int previousWeek = -1;
    for (const QVariant &item : list) {
        // Custom dates are handled before toInt because their values are dates, not numbers.
        if (freq == freqCustomDates) {
            out << ShortDateText(item.toDate());
            continue;
        }
        const int v = item.toInt();
        switch (freq) {
        case freqWeekly:
            // Values outside the week are left out; the break leaves the switch and the loop goes
            // on with the next value.
            if (v >= 1 && v <= 7)
                out << WeekDayCodes().at(v - 1);
            break;
        case freqMonthDays:
            if (!IsMonthDayValue(v))
                break; // the reader would refuse it and the items after it
            // The reverse of ParseMonthDays: 31 is written "31", 32 "LD", 33 "2-" and 38 "7-".
            if (v == 32)
                out << QStringLiteral("LD");
            else if (v > 32)
                out << QString::number(v - 31) + QLatin1Char('-');
            else
                out << QString::number(v);
            break;
        case freqMonthWeekDays: {
            if (v < 1)
                break;
            const int w = (v - 1) / 7;
            const int d = (v - 1) % 7;
            // The week is written only when it differs from the previous value's. 1, 2, 33 give
            // "1+ MO TU 1- FR", while the unsorted 1, 8, 2 give "1+ MO 2+ MO 1+ TU".
            if (w != previousWeek)
                out << QString::number(w % 4 + 1) + QLatin1Char(w <= 3 ? '+' : '-');
            previousWeek = w;
            out << WeekDayCodes().at(d);
            break;
        }
        case freqYearMonths:
        case freqYearDays:
            out << QString::number(v);
            break;
        default:
            break;
        }
    }
    return out.join(QLatin1Char(' '));
}

namespace {

// Null for frequencies without a fixed set of choices: daily has none, and for year days and
// custom dates the item texts are the values.
const QStringList *captionTable(int frequency)
{
    switch (frequency) {
    case freqWeekly:
        return &WeekDayNames();
    case freqMonthDays:
        return &MonthDayNames();
    case freqMonthWeekDays:
        return &MonthWeekDayNames();
    case freqYearMonths:
        return &MonthNames();
    default:
        return nullptr;
    }
}

} // namespace

TModifierItems EmptyModifierItems(int frequency)
{
    TModifierItems items;
    if (const QStringList *captions = captionTable(frequency))
        for (const QString &c : *captions)
            items.append({c, false});
    return items;
}

// Starts from the unselected captions and marks those the values name, so repeated values mark one
// item and their order is lost. Year days and custom dates are appended one by one, keeping order
// and repeats.
TModifierItems ModifierItemsOf(int frequency, const TModifierList &values)
{
    TModifierItems items = EmptyModifierItems(frequency);
    for (const QVariant &v : values) {
        if (frequency == freqYearDays)
            items.append({QString::number(v.toInt()), true});
        else if (frequency == freqCustomDates)
            items.append({ShortDateText(v.toDate()), true});
        else if (v.toInt() >= 1 && v.toInt() <= items.size())
            items[v.toInt() - 1].Selected = true;
    }
    return items;
}

// Caption items come back in ascending order, once each, whatever order the stored values had.
TModifierList ModifierValuesOf(int frequency, const TModifierItems &items)
{
    TModifierList values;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TModifierItem &item = items.at(i);
        // For year days and custom dates the text decides and the selection is ignored. Texts that
        // cannot be read are left out without an error.
        if (frequency == freqYearDays) {
            int day = 0;
            if (readInt(item.Text, day))
                values << day;
        } else if (frequency == freqCustomDates) {
            const QDate d = readDate(item.Text);
            if (d.isValid())
                values << d;
        } else if (item.Selected) {
            values << int(i + 1);
        }
    }
    return values;
}

// Looks at the selection for year days and custom dates too, although ModifierValuesOf does not.
// Items from ModifierItemsOf are added as selected, so a loaded rule with such values passes.
bool HasSelectedModifier(int frequency, const TModifierItems &items)
{
    // A daily rule has no modifier items, so the loop below would wrongly report that nothing is
    // chosen.
    if (frequency == freqDaily)
        return true;
    for (const TModifierItem &item : items)
        if (item.Selected)
            return true;
    return false;
}
