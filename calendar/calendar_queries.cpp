#include "calendar/calendar_queries.h"

#include "calendar/logging.h"
#include "platform/db/query.h"

#include <iterator>

namespace {

// The queries in SQLite's dialect: CAST(x AS DATE) is the day cut from the
// ISO text, EXTRACT(MONTH FROM x) and EXTRACT(DAY FROM x) the numbers cut
// from it (cheaper than parsing every row's date with date() or strftime).
const char *const kTasksSql[] = {
    "SELECT * FROM TASKS",
    "  WHERE",
    "    ((BEGIN_DATE IS NULL OR (substr(BEGIN_DATE, 1, 10)<=:END_DATE",
    "      AND substr(END_DATE, 1, 10)>=:BEGIN_DATE))",
    "    AND COMPLETED_ON IS NULL)",
    "    OR (substr(COMPLETED_ON, 1, 10)>=:BEGIN_DATE AND substr(COMPLETED_ON, 1, 10)<=:END_DATE)",
    "    ORDER BY COMPLETED_ON, PRIORITY, END_DATE, SUBJECT",
};

#define ZV_MONTH "CAST(substr(ANNIVERS_DATE, 6, 2) AS INTEGER)"
#define ZV_DAY "CAST(substr(ANNIVERS_DATE, 9, 2) AS INTEGER)"
// Days from START to END within one year, the months between them whole;
// NEXT_MONTH/NEXT_DAY carry the days after the new year of a range that
// crosses it (up to that day), 0 otherwise.
const char *const kAnniversSql[] = {
    "SELECT * FROM ANNIVERSARIES",
    "  WHERE",
    "  (",
    "    (" ZV_MONTH "=:START_MONTH)",
    "    AND (" ZV_MONTH "=:END_MONTH)",
    "    AND (" ZV_DAY ">=:START_DAY)",
    "    AND (" ZV_DAY "<=:END_DAY)",
    "  )",
    "  OR",
    "  (",
    "    (" ZV_MONTH "=:START_MONTH)",
    "    AND (" ZV_MONTH "<:END_MONTH)",
    "    AND (" ZV_DAY ">=:START_DAY)",
    "  )",
    "  OR",
    "  (",
    "    (" ZV_MONTH ">:START_MONTH)",
    "    AND (" ZV_MONTH "=:END_MONTH)",
    "    AND (" ZV_DAY "<=:END_DAY)",
    "  )",
    "  OR",
    "  (",
    "    (" ZV_MONTH ">:START_MONTH)",
    "    AND (" ZV_MONTH "<:END_MONTH)",
    "  )",
    "  OR",
    "  (",
    "    (" ZV_MONTH "<:NEXT_MONTH)",
    "    OR ((" ZV_MONTH "=:NEXT_MONTH) AND (" ZV_DAY "<=:NEXT_DAY))",
    "  )",
};
#undef ZV_MONTH
#undef ZV_DAY

QStringList lines(const char *const *text, size_t count)
{
    QStringList out;
    for (size_t i = 0; i < count; ++i)
        out << QString::fromUtf8(text[i]);
    return out;
}

} // namespace

QStringList DayListTasksSql() { return lines(kTasksSql, std::size(kTasksSql)); }

QStringList DayListAnniversariesSql() { return lines(kAnniversSql, std::size(kAnniversSql)); }

QString DueTasksSql()
{
    return QStringLiteral(
        "SELECT * FROM tasks WHERE alarm_on=1 AND alarm_date<=:ALARM_DATE ORDER BY end_date");
}

QString DueAppointmentsSql()
{
    return QStringLiteral(
        "SELECT * FROM appointments WHERE alarm_on=1 AND alarm_date<=:ALARM_DATE ORDER BY appointm_date");
}

// Month and day of a stored date as numbers; the year plays no part.
QString DueAnniversariesSql()
{
    return QStringLiteral(
        "SELECT * FROM anniversaries"
        " WHERE alarm=1 AND alarm_year<:CURR_YEAR"
        " AND ((CAST(substr(annivers_date,6,2) AS INTEGER)=:CURR_MONTH"
        "      AND ((CAST(substr(annivers_date,6,2) AS INTEGER)=alarm_month AND alarm_day<=:CURR_DAY"
        "            AND CAST(substr(annivers_date,9,2) AS INTEGER)>=:CURR_DAY)"
        "        OR (CAST(substr(annivers_date,6,2) AS INTEGER)<>alarm_month"
        "            AND CAST(substr(annivers_date,9,2) AS INTEGER)>=:CURR_DAY)))"
        "   OR (alarm_month=:CURR_MONTH AND CAST(substr(annivers_date,6,2) AS INTEGER)<>:CURR_MONTH"
        "       AND alarm_day<=:CURR_DAY))"
        " ORDER BY annivers_id");
}

QString AnniversaryTypesSql() { return QStringLiteral("SELECT * FROM annivers_types"); }

QHash<int, int> ReadCategoryColors(TZvDatabase &db)
{
    QHash<int, int> colors;
    try {
        TZvQuery q(
            &db, QStringLiteral("SELECT cal_category_id, color FROM cal_categories WHERE color IS NOT NULL"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            colors.insert(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
    } catch (const std::exception &e) {
        qCWarning(zvLogCalendar) << "reading the category colours:" << e.what();
    }
    return colors;
}

QVariant CalendarCategoryId(TZvDatabase &db, const QString &name)
{
    TZvQuery q(&db, QStringLiteral("SELECT cal_category_id FROM cal_categories WHERE cal_category = :name"));
    q.ParamByName(QStringLiteral("name")).SetAsString(name);
    try {
        q.Open();
        if (!q.IsEmpty())
            return q.Fields(0).AsInteger();
    } catch (...) {
        qCWarning(zvLogCalendar) << "finding the category failed:" << zv::currentExceptionText();
    }
    return {};
}
