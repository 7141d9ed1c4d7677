#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class TZvDatabase;

// The calendar windows' statements, by name: the windows set them on their
// queries or ask for the rows, and keep no SQL of their own.

// The tasks of the shown days (:BEGIN_DATE, :END_DATE as yyyy-mm-dd): those
// spanning them and not done, those without dates, and those done on them.
QStringList DayListTasksSql();
// The anniversaries of the shown days, whatever the year: :START_MONTH,
// :START_DAY to :END_MONTH, :END_DAY, and :NEXT_MONTH, :NEXT_DAY for the days
// after the new year of a range that crosses it (0 otherwise).
QStringList DayListAnniversariesSql();

// The reminders due at :ALARM_DATE, tasks by their end, appointments by
// their start.
QString DueTasksSql();
QString DueAppointmentsSql();
// The anniversaries whose reminder runs today (:CURR_YEAR, :CURR_MONTH,
// :CURR_DAY) and was not yet shown this year.
QString DueAnniversariesSql();
QString AnniversaryTypesSql();

// The stored colours of the calendar categories that have one, by id;
// errors are logged and give none.
QHash<int, int> ReadCategoryColors(TZvDatabase &db);
// The id of the calendar category named `name`, or null when there is none
// (errors are logged).
QVariant CalendarCategoryId(TZvDatabase &db, const QString &name);
