/*
 * Connects the calendar, task and anniversary code to the main window's host. Installation
 * registers view factories, an alarm check and named services, and the work happens later, when
 * the host calls them. The services take their input as a list of strings, so each one checks and
 * converts its arguments before it touches the document. Those that change entries from outside
 * the calendar views then make the open views read again, since these would otherwise go on
 * showing old rows.
 */
#include "calendar/ui/calendar_section.h"

#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/annivers_entry.h"
#include "calendar/ui/annivers_form.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/tasks_form.h"
#include "datastore/doc_dm.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <algorithm>

namespace {

// The open views that list tasks, appointments or anniversaries read again.
void refreshCalendarViews(TZvSectionHost &host)
{
    // A section without an open view, or with one of another type, gives null from the cast and is
    // skipped.
    for (TZarvoSection section : {sectCalendar, sectTasks, sectAnnivers})
        if (auto *view = dynamic_cast<TSectionView *>(host.SectionView(section)))
            view->RefreshView();
}

// {header, copies}: the print dialog's printout of the day or work-week view.
void printDays(TZvSectionHost &host, const QStringList &arguments)
{
    auto *view = dynamic_cast<TCalendarSectionView *>(host.SectionView(sectCalendar));
    if (!view) {
        qCWarning(zvLogCalendar) << "printing the days: the calendar view is not open";
        return;
    }
    // A missing, non-numeric or too small count prints one copy: "0" gives 1, "3" gives 3.
    const int copies = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 1;
    view->Form()->PrintDays(arguments.value(0), copies);
}

// {taskId}: done <-> not done, from the summary page.
void toggleTaskCompleted(TZvSectionHost &host, const QStringList &arguments)
{
    TDocDM *dm = DocDM();
    // A missing or non-numeric argument converts to 0 and is turned away by the test below, as ids
    // start at 1.
    const int id = arguments.value(0).toInt();
    if (!dm || id <= 0)
        return;
    try {
        ToggleTaskCompleted(*dm, id);
    } catch (...) {
        qCWarning(zvLogCalendar) << "toggling task" << id << "failed:" << zv::currentExceptionText();
    }
    // Also reached after a failure, so the views show what the tables really hold.
    refreshCalendarViews(host);
}

// {kind, id}: a task or appointment goes through the editor's deletion with
// its question; an anniversary goes without one (the caller asked).
void deleteCalendarItem(TZvSectionHost &host, const QStringList &arguments)
{
    TDocDM *dm = DocDM();
    const QString kind = arguments.value(0);
    const qint64 id = arguments.value(1).toLongLong();
    if (!dm || id <= 0)
        return;
    try {
        if (kind == QLatin1String("anniversary")) {
            // There is no question on this path, so the busy cursor can cover all of it.
            zv::ui::BusyCursor busy;
            TZvTable &t = dm->Annivers;
            if (!t.Active())
                t.Open();
            // Refreshing comes before the search so that the row is looked for in current data. If
            // it is gone, the function returns at once and the views are not reread.
            t.Refresh();
            if (!t.Locate(QStringLiteral("annivers_id"), id))
                return;
            t.Delete();
            t.FlushBuffers();
        } else if (kind == QLatin1String("task") || kind == QLatin1String("appointment")) {
            const bool task = kind == QLatin1String("task");
            TZvTable &t = task ? dm->Tasks : dm->Appointm;
            if (!t.Active())
                t.Open();
            t.Refresh();
            if (!t.Locate(task ? QStringLiteral("task_id") : QStringLiteral("appointm_id"), id))
                return;
            // No id is passed: the deletion works on the row that Locate has just made current, so
            // nothing may move the table in between. A false result leaves without flushing or
            // rereading.
            if (!DeleteCalendarEntry(*dm, task ? etTask : etAppointm, true, host.MainWindow()))
                return;
            // Set only after the deletion call, so that its question is not shown under a busy
            // cursor.
            zv::ui::BusyCursor busy;
            if (task)
                FlushTaskTables(*dm);
            else
                FlushAppointmentTables(*dm);
        } else {
            return;
        }
    } catch (...) {
        qCWarning(zvLogCalendar) << "deleting" << kind << id << "failed:" << zv::currentExceptionText();
    }
    refreshCalendarViews(host);
}

// {"task"|"appointment", subject, ISO start, minutes, description}: a new
// entry made from a mail message.
void newCalendarEntry(TZvSectionHost &host, const QStringList &arguments)
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->IdentityOpen())
        return;
    // Any kind other than "appointment" makes a task.
    const TCalEntryType type = arguments.value(0) == QLatin1String("appointment") ? etAppointm : etTask;
    QDateTime start = QDateTime::fromString(arguments.value(2), Qt::ISODate);
    // A missing or unreadable start falls back to midnight today.
    if (!start.isValid())
        start = QDateTime(zv::today(), QTime(0, 0));
    // Limited to 0 to 1439 because the duration travels as a QTime, which wraps at midnight: 90
    // becomes 01:30, while 1440 would turn into 00:00 and is held at 23:59.
    const int minutes = std::clamp(arguments.value(3).toInt(), 0, 24 * 60 - 1);
    try {
        // A false result means no entry to save, so both the flush and the rereading of the views
        // are skipped.
        if (!ExecuteCalendarEntry(*dm, type, true, arguments.value(1), start,
                                  QTime(0, 0).addSecs(minutes * 60), arguments.value(4),
                                  zv::ui::VisibleOwner(host.MainWindow())))
            return;
        dm->Doc.FlushAll();
    } catch (...) {
        qCWarning(zvLogCalendar) << "new entry from a message failed:" << zv::currentExceptionText();
    }
    refreshCalendarViews(host);
}

} // namespace

// The lambdas keep a reference to the host, so it must outlive its registrations. DocDM() is
// called when a lambda runs, not here, so installation does not need the document yet; the alarm
// check and the view factories do need it to exist once they are called.
void InstallCalendarSection(TZvSectionHost &host)
{
    InstallCalendarServices();
    host.RegisterAlarmCheck([&host] { StartAlarmRun(*DocDM(), host); });
    // Does nothing when no alarm run exists at that moment.
    CalendarServices().ReminderEnder = [] {
        if (TAlarmDM *run = TAlarmDM::Instance())
            run->Abort();
    };
    CalendarServices().AnniversaryEditor = [](TDocDM &dm, TZvDataSet &annivers, bool isNew, bool personFixed,
                                              QWidget *owner) {
        return ExecuteAnniversaryEntry(dm, annivers, isNew, personFixed, owner);
    };
    // Each factory builds a new view under the parent the host supplies, which then owns it as a
    // Qt child.
    host.RegisterSectionView(sectAnnivers, [&host](QWidget *parent) -> QWidget * {
        return new TAnniversSectionView(*DocDM(), host, parent);
    });
    host.RegisterSectionView(sectCalendar, [&host](QWidget *parent) -> QWidget * {
        return new TCalendarSectionView(*DocDM(), host, parent);
    });
    host.RegisterSectionView(sectTasks, [&host](QWidget *parent) -> QWidget * {
        return new TTasksSectionView(*DocDM(), host, parent);
    });
    // The groups view's task or appointment for every member of a group:
    // {"task"|"appointment", address ids...}.
    host.RegisterService(zv::service::NewCalendarEntryFor, [&host](const QStringList &arguments) {
        TDocDM *dm = DocDM();
        if (!dm || arguments.isEmpty())
            return;
        QList<int> ids;
        // Starts at 1 because element 0 is the kind. Entries that are not positive numbers are
        // left out: {"task", "12", "x", "0", "7"} yields 12 and 7.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if (const int id = arguments[i].toInt(); id > 0)
                ids << id;
        const TCalEntryType type = arguments[0] == QLatin1String("appointment") ? etAppointm : etTask;
        // The document is flushed only when the editor reports success.
        if (ExecuteCalendarEntryFor(*dm, type, ids, host.MainWindow()))
            dm->Doc.FlushAll();
    });
    host.RegisterService(zv::service::NewCalendarEntry,
                         [&host](const QStringList &arguments) { newCalendarEntry(host, arguments); });
    host.RegisterService(zv::service::PrintDays,
                         [&host](const QStringList &arguments) { printDays(host, arguments); });
    host.RegisterService(zv::service::ToggleTaskCompleted,
                         [&host](const QStringList &arguments) { toggleTaskCompleted(host, arguments); });
    host.RegisterService(zv::service::DeleteCalendarItem,
                         [&host](const QStringList &arguments) { deleteCalendarItem(host, arguments); });
}
