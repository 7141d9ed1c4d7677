/*
 * Carries out the calendar's work on the data module: opens the day, overdue and filtered task
 * queries, collects the days to mark in the month calendar, and changes or deletes tasks and
 * anniversaries. The functions keep no state of their own; they share the datasets, the selection
 * key lists and DayQueriesDate held in TDocDM. Queries are closed before their parameters or SQL
 * change, and edits go through the tables as Locate, Edit, Post. Some functions log database
 * errors and carry on, others let them pass to the caller.
 */
#include "calendar/doc_calendar_operations.h"

#include "calendar/calendar_services.h"
#include "calendar/logging.h"
#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"

namespace {

void openLogged(TZvDataSet &ds)
{
    try {
        ds.Open();
    } catch (...) {
        qCWarning(zvLogCalendar) << "opening" << ds.Name << "failed:" << zv::currentExceptionText();
    }
}

} // namespace

// The entry holds pointers into dm and owns none of these tables, so dm must outlive it. Types
// other than etAppointm get the task tables.
TCalendarEntry CalendarEntryEditor(TDocDM &dm, TCalEntryType type)
{
    TCalendarEntry e(type);
    e.Database = &dm.DocDB;
    e.Master = type == etAppointm ? &dm.Appointm : &dm.Tasks;
    e.Detail = type == etAppointm ? &dm.Invitations : &dm.Workgroups;
    e.RepeatEntry = &dm.RepeatEntry;
    e.Categories = &dm.CalCategories;
    return e;
}

// Reuses the shared dm.Query, so a result still open there is lost. date() drops the time of day,
// so a task ending today is not yet overdue; a null END_DATE never passes the comparison.
void OpenOverdueTasks(TDocDM &dm)
{
    dm.Query.Close();
    dm.Query.SetSQL(QStringList{"SELECT * FROM TASKS",
                                "WHERE date(END_DATE)<:CURR_DATE and COMPLETED_ON IS NULL",
                                "ORDER BY PRIORITY"});
    dm.Query.ParamByName(QStringLiteral("curr_date")).SetAsDate(zv::today());
    dm.Query.Open();
}

void OpenDayQueries(TDocDM &dm, const QDate &date)
{
    // Set before the queries open, because CalcFields takes the year for DayAnnivers from it.
    dm.DayQueriesDate = date;
    CloseDayQueries(dm);
    // One day is a range whose two ends are equal, so tasks spanning the date are found as well.
    dm.DayTasks.ParamByName(QStringLiteral("begin_date")).SetAsDate(date);
    dm.DayTasks.ParamByName(QStringLiteral("end_date")).SetAsDate(date);
    dm.DayAppointm.ParamByName(QStringLiteral("curr_date")).SetAsDate(date);
    dm.DayAnnivers.ParamByName(QStringLiteral("month")).SetAsSmallInt(date.month());
    dm.DayAnnivers.ParamByName(QStringLiteral("day")).SetAsSmallInt(date.day());
    // Opened one by one through openLogged, so a failure in one still leaves the others to open.
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm.DayTasks), static_cast<TZvDataSet *>(&dm.DayAppointm),
          static_cast<TZvDataSet *>(&dm.DayAnnivers)})
        openLogged(*ds);
}

void CloseDayQueries(TDocDM &dm)
{
    dm.DayTasks.Close();
    dm.DayAppointm.Close();
    dm.DayAnnivers.Close();
}

void FlushTaskTables(TDocDM &dm)
{
    // Tables that are not open are skipped. AddressList and RepeatEntry are also flushed by
    // FlushAppointmentTables, since both kinds of entry use them.
    for (TZvTable *t : {&dm.AddressList, &dm.Tasks, &dm.Workgroups, &dm.RepeatEntry})
        if (t->Active())
            t->FlushBuffers();
}

void FlushAppointmentTables(TDocDM &dm)
{
    for (TZvTable *t : {&dm.AddressList, &dm.Appointm, &dm.Invitations, &dm.RepeatEntry})
        if (t->Active())
            t->FlushBuffers();
}

void ApplyTaskFilter(TDocDM &dm, int filter, int sort, const QDate &beginDate, const QDate &endDate)
{
    // Cleared ahead of the try block, so after a failure no key of the earlier list stays
    // selected.
    dm.SelTasksKeys().Clear();
    TZvQuery &q = dm.SelTasks;
    try {
        q.Close();
        QStringList sql{QStringLiteral("SELECT * FROM TASKS")};
        // 0 is overdue, 1 open and either undated or running today, 2 not yet begun, 3 done, 5
        // open within the given range. Other values, 4 among them, add no condition and list every
        // task.
        switch (filter) {
        case 0:
            sql << "WHERE date(END_DATE)<:CURR_DATE and COMPLETED_ON IS NULL";
            break;
        case 1:
            sql << "WHERE (COMPLETED_ON IS NULL and BEGIN_DATE IS NULL) or"
                << "(COMPLETED_ON IS NULL and date(BEGIN_DATE)<=:CURR_DATE and date(END_DATE)>=:CURR_DATE)";
            break;
        case 2:
            sql << "WHERE date(BEGIN_DATE)>:CURR_DATE and COMPLETED_ON IS NULL";
            break;
        case 3:
            sql << "WHERE COMPLETED_ON IS NOT NULL";
            break;
        case 5:
            // Two ranges overlap when each begins no later than the other ends: a task from 3 to 8
            // May passes for 5 to 6 May, as 8 >= 5 and 3 <= 6.
            sql << "WHERE date(END_DATE)>=:BEGIN_DATE and"
                << "date(BEGIN_DATE)<=:END_DATE and COMPLETED_ON IS NULL";
            break;
        default:
            break;
        }
        static const char *const orders[] = {"BEGIN_DATE, PRIORITY, SUBJECT", "END_DATE, PRIORITY, SUBJECT",
                                             "PRIORITY, END_DATE, SUBJECT", "SUBJECT"};
        if (sort >= 0 && sort <= 3) {
            // The whole list walks the order's index. A filtered one sorts
            // the rows it keeps: walking the index would read every row
            // through it to test the dates ("+" keeps the index out and
            // the column's collation in).
            QString order = QLatin1String(orders[sort]);
            // Every column needs its own plus: "END_DATE, PRIORITY, SUBJECT" becomes "+END_DATE,
            // +PRIORITY, +SUBJECT". The replacement relies on the columns being separated by a
            // comma and one space.
            if (filter != 4)
                order.prepend(QLatin1Char('+')).replace(QStringLiteral(", "), QStringLiteral(", +"));
            sql << QStringLiteral("ORDER BY ") + order;
        }
        q.SetSQL(sql);
        // Parameters must follow the SQL chosen above: filters 0 to 2 name CURR_DATE, 5 names the
        // two range dates, 3 and 4 have none. A new filter has to be matched here.
        if (filter <= 2)
            q.ParamByName(QStringLiteral("curr_date")).SetAsDate(zv::today());
        if (filter == 5) {
            q.ParamByName(QStringLiteral("begin_date")).SetAsDate(beginDate);
            q.ParamByName(QStringLiteral("end_date")).SetAsDate(endDate);
        }
        q.Prepare();
        // A query just opened has read its rows: no refresh after it.
        q.Open();
        // The first row is the current one after opening, so it becomes the selection; an empty
        // result leaves no key.
        if (!q.IsEmpty())
            dm.SelTasksKeys().AddKey(q.FieldByName(QStringLiteral("task_id")).AsInteger());
    } catch (...) {
        qCWarning(zvLogCalendar) << "applying the task filter failed:" << zv::currentExceptionText();
    }
}

// Gives days only for section 2 with a valid date. Appointment days come first, then
// anniversaries, so a day having both appears twice in the list.
QList<QDate> BoldDays(TDocDM &dm, int section, const QDate &firstShown)
{
    QList<QDate> days;
    if (section != 2 || !firstShown.isValid())
        return days;
    // The appointments' days of the three months the calendar can show,
    // each day once: a range of the date index, since a calendar of long
    // series holds far more rows than these months do. Other years' days
    // would never be painted.
    const QDate firstMonth = QDate(firstShown.year(), firstShown.month(), 1).addMonths(-1);
    zv::db::Statement st =
        dm.DocDB.Prepare(QStringLiteral("SELECT DISTINCT substr(appointm_date, 1, 10) FROM appointments "
                                        "WHERE appointm_date >= ?1 AND appointm_date < ?2"));
    st.BindText(1, zv::db::dateTimeText(firstMonth, 0));
    // The upper bound is excluded: for a first shown date of 2024-05-15 the range runs from
    // 2024-04-01 up to, but not including, 2024-07-01.
    st.BindText(2, zv::db::dateTimeText(firstMonth.addMonths(3), 0));
    while (st.Step()) {
        const QDate d = QDate::fromString(QString::fromLatin1(st.ColumnUtf8(0).toByteArray()), Qt::ISODate);
        if (d.isValid())
            days << d;
    }
    for (int offset = -1; offset <= 1; ++offset) {
        // Each month keeps its own year, which matters around the new year: with 2024-01-10 shown,
        // the first pass is December 2023, and an anniversary of 1980-12-24 marks 2023-12-24.
        const QDate month = firstShown.addMonths(offset);
        dm.MonthAnnivers.Close();
        dm.MonthAnnivers.ParamByName(QStringLiteral("month")).SetAsSmallInt(month.month());
        dm.MonthAnnivers.Open();
        for (dm.MonthAnnivers.First(); !dm.MonthAnnivers.Eof(); dm.MonthAnnivers.Next()) {
            const QDate d = dm.MonthAnnivers.Fields(0).AsDate();
            // 29 February in a shown year without it marks nothing.
            const QDate inShownYear(month.year(), d.month(), d.day());
            if (inShownYear.isValid())
                days << inShownYear;
        }
        dm.MonthAnnivers.Close();
    }
    return days;
}

void ToggleTaskCompleted(TDocDM &dm, int taskId)
{
    TZvTable &t = dm.Tasks;
    // Refreshed first, so the choice below rests on the stored completed_on; a task that is no
    // longer there ends the call without a change.
    t.Refresh();
    if (!t.Locate(QStringLiteral("task_id"), taskId))
        return;
    t.Edit();
    // completed_on alone decides the direction. Completing also turns the reminder off; reopening
    // leaves alarm_on as it is.
    if (t.FieldByName(QStringLiteral("completed_on")).IsNull()) {
        t.FieldByName(QStringLiteral("completed_on")).SetAsDateTime(zv::now());
        t.FieldByName(QStringLiteral("state")).SetAsInteger(3);
        t.FieldByName(QStringLiteral("complete_level")).SetAsInteger(100);
        t.FieldByName(QStringLiteral("alarm_on")).SetAsBoolean(false);
    } else {
        t.FieldByName(QStringLiteral("completed_on")).Clear();
        t.FieldByName(QStringLiteral("state")).SetAsInteger(1);
        t.FieldByName(QStringLiteral("complete_level")).SetAsInteger(0);
    }
    // Posting sets last_modify through the BeforePost handler attached by TZvCalendarServices.
    // Post and flush come before the callback, so the view reopens its list after the change is
    // written.
    t.Post();
    t.FlushBuffers();
    // The cast gives null when no service is installed or it is of another class; the task is then
    // changed without reopening the list.
    if (auto *services = dynamic_cast<TZvCalendarServices *>(dm.CalendarServices);
        services && services->ReopenCalendarTasks)
        services->ReopenCalendarTasks();
}

void SetTaskPriority(TDocDM &dm, int taskId, int priority)
{
    TZvTable &t = dm.Tasks;
    if (!t.Locate(QStringLiteral("task_id"), taskId))
        return;
    t.Edit();
    t.FieldByName(QStringLiteral("priority")).SetAsInteger(priority);
    t.Post();
}

int DeleteSelectedAnniversaries(TDocDM &dm)
{
    TKeyList &keys = dm.SelAnniversKeys();
    if (keys.Count() == 0)
        return 0;
    TZvTable &t = dm.Annivers;
    t.Refresh();
    int deleted = 0;
    // Walks backwards because RemoveKey shortens the list: entries still to be visited keep their
    // index. A key goes only after its row is deleted, so with three keys and a failure on the
    // middle one the result is 2 and that key stays selected.
    for (int i = keys.Count() - 1; i >= 0; --i) {
        const qint32 key = keys.GetKey(i);
        try {
            if (!t.Locate(QStringLiteral("annivers_id"), key))
                continue;
            t.Delete();
            keys.RemoveKey(key);
            ++deleted;
        } catch (...) {
            qCWarning(zvLogCalendar) << "deleting anniversary" << key
                                     << "failed:" << zv::currentExceptionText();
        }
    }
    t.FlushBuffers();
    t.Refresh();
    return deleted;
}

int DefaultCategoryColor(int categoryId)
{
    static const int colors[] = {7929084, 14069133, 9688988, 16711935, 7843569, 12632256,
                                 7828712, 65280,    33023,   14651302, 43176,   32768};
    // Ids start at 1 and the array at 0, so category 1 takes the first entry and 12 the last; ids
    // outside that range give 0.
    return categoryId >= 1 && categoryId <= 12 ? colors[categoryId - 1] : 0;
}

// Overwrites whatever colour categories 1 to 12 have now; ids missing from the table are skipped,
// not created.
void SetDefaultCategoryColors(TDocDM &dm)
{
    TZvTable &t = dm.CalCategories;
    for (int id = 1; id <= 12; ++id) {
        if (!t.Locate(QStringLiteral("cal_category_id"), id))
            continue;
        t.Edit();
        t.FieldByName(QStringLiteral("color")).SetAsInteger(DefaultCategoryColor(id));
        t.Post();
    }
}

// A finished task is shown on the day it was completed, even if it began earlier; one without
// either date is shown today.
QDate TaskDayToShow(const QDateTime &completedOn, const QDateTime &beginDate)
{
    if (completedOn.isValid())
        return completedOn.date();
    if (beginDate.isValid())
        return beginDate.date();
    return zv::today();
}

// This year's day of the anniversary: 1980-02-29 gives 28 February in 2025, where BoldDays marks
// nothing. An invalid date gives today.
QDate AnniversaryDayToShow(const QDate &anniversDate)
{
    if (!anniversDate.isValid())
        return zv::today();
    const int year = zv::today().year();
    const QDate day(year, anniversDate.month(), anniversDate.day());
    // Only 29 February can be missing from a year.
    return day.isValid() ? day : QDate(year, 2, 28);
}
