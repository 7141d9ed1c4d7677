#pragma once

// The calendar share of the document data module's operations: the one-day
// queries of the summary, the task filters, bold days, completion and
// priority of tasks, deletion of selected anniversaries, flushes for other
// sessions and the default category colours.

#include <QDate>
#include <QList>

#include "calendar/calendar_entry.h"

class TDocDM;

// The data module's task and appointment editors: `Tasks` with `Workgroups`,
// `Appointm` with `Invitations`, the rules and categories, within `DocDB`.
TCalendarEntry CalendarEntryEditor(TDocDM &dm, TCalEntryType type);

void OpenOverdueTasks(TDocDM &dm);
// The day's tasks (without dates and not done, not done spanning the day,
// done that day), appointments and anniversaries. Errors leave the failing
// query closed.
void OpenDayQueries(TDocDM &dm, const QDate &date);
void CloseDayQueries(TDocDM &dm);
void FlushTaskTables(TDocDM &dm);
void FlushAppointmentTables(TDocDM &dm);

// Filters 0 overdue, 1 today, 2 future, 3 done, 4 all, 5 span; sorts 0 by
// begin, 1 by end, 2 by priority, 3 by subject. The first task starts
// selected. Errors are logged and leave the list as it could be opened.
void ApplyTaskFilter(TDocDM &dm, int filter, int sort, const QDate &beginDate, const QDate &endDate);

// Bold days of a month calendar whose first shown date is `firstShown`: for
// the calendar section (2) appointments and anniversaries of the month
// before, that month and the month after; none for other sections.
// Anniversaries recur in the shown year.
QList<QDate> BoldDays(TDocDM &dm, int section, const QDate &firstShown);

// Done <-> not done; nothing for an unknown id. Engine errors propagate.
void ToggleTaskCompleted(TDocDM &dm, int taskId);
void SetTaskPriority(TDocDM &dm, int taskId, int priority);
// Deletes the selected anniversaries (their keys leave the list); the count.
int DeleteSelectedAnniversaries(TDocDM &dm);
// Categories 1..12 that exist get their default colour.
void SetDefaultCategoryColors(TDocDM &dm);
int DefaultCategoryColor(int categoryId); // 0 outside 1..12

// The day a view goes to for a task: its completion day, else its begin,
// else (a task without dates) today.
QDate TaskDayToShow(const QDateTime &completedOn, const QDateTime &beginDate);
// The day a view goes to for an anniversary: its day in this year, not the
// stored one (a birth year). 29 February in a year without it is the 28th.
QDate AnniversaryDayToShow(const QDate &anniversDate);
