// The reminder checker and the task and anniversary sections offscreen on a
// busy identity: 60,000 appointments and 40,000 tasks, 5,000 of them
// (appointments and tasks alike) with a reminder at a moment of the coming
// year, the rest without one, and 1,000 anniversaries.
// Prints `OP ms=N` for each operation of the table below, in its order.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "calendar/calendar_services.h"
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/alarm_windows.h"
#include "calendar/ui/annivers_form.h"
#include "calendar/ui/tasks_form.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/session.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/browser_engine.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kAppointments = 60000;
constexpr int kTasks = 40000;
constexpr int kReminders = 5000;
constexpr int kAnniversaries = 1000;

// Writes the rows in one transaction; returns the reminders' moments, sorted.
std::vector<QDateTime> fill(const QString &folder, const QDateTime &start)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    QRandomGenerator rng(11);
    const QDateTime created = start.addYears(-1);
    // Every 20th row reminds, at a minute of the coming year.
    auto alarm = [&rng, &start](int i) -> QVariant {
        if (i % ((kAppointments + kTasks) / kReminders) != 0)
            return QVariant();
        return start.addSecs(60 * qint64(rng.bounded(365 * 24 * 60)));
    };
    std::vector<QDateTime> moments;
    db.StartTransaction();
    for (int i = 0; i < kAppointments; ++i) {
        const QVariant at = alarm(i);
        const QDateTime when = at.isValid()
                                   ? at.toDateTime().addSecs(900)
                                   : start.addDays(int(rng.bounded(3 * 365)) - 365).addSecs(9 * 3600);
        db.Execute(
            QStringLiteral("INSERT INTO appointments (created_on, last_modify, appointm_date, duration, "
                           "subject, place, alarm_on, alarm, alarm_date, alarm_action, daylong, private) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 'D', ?, 'A', 0, 0)"),
            {created, created, when, QTime(1, 0), QStringLiteral("Spotkanie %1").arg(i),
             QStringLiteral("Sala %1").arg(i % 12), at.isValid(), at});
        if (at.isValid())
            moments.push_back(at.toDateTime());
    }
    for (int i = 0; i < kTasks; ++i) {
        const QVariant at = alarm(kAppointments + i);
        const QDateTime begin = start.addDays(int(rng.bounded(730)) - 365).addSecs(9 * 3600);
        db.Execute(
            QStringLiteral("INSERT INTO tasks (created_on, last_modify, state, priority, complete_level, "
                           "begin_date, end_date, subject, alarm_on, alarm, alarm_date, alarm_action, "
                           "private) VALUES (?, ?, 1, 2, 0, ?, ?, ?, ?, 'D', ?, 'A', 0)"),
            {created, created, begin, begin.addDays(3), QStringLiteral("Zadanie %1").arg(i), at.isValid(),
             at});
        if (at.isValid())
            moments.push_back(at.toDateTime());
    }
    for (int i = 0; i < kAnniversaries; ++i) {
        const QDate day = start.date().addDays(i * 365 / kAnniversaries).addYears(-20 - i % 40);
        db.Execute(QStringLiteral("INSERT INTO anniversaries (created_on, last_modify, address_id, "
                                  "annivers_type_id, annivers_date, count_annivers, alarm) "
                                  "VALUES (?, ?, NULL, ?, ?, ?, 0)"),
                   {created, created, 1 + i % 3, day, i % 2});
    }
    db.Commit();
    std::sort(moments.begin(), moments.end());
    return moments;
}

// A named operation: its step, and what must hold afterwards.
struct TBenchOp
{
    const char *Name;
    std::function<void()> Step;
    std::function<bool()> Check;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    InstallCalendarServices();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Bench/");
    TDocDM dm;
    if (!dm.CreateDatabase(folder)) {
        std::fprintf(stderr, "cannot make the identity\n");
        return 1;
    }
    const QDateTime start(QDate::currentDate(), QTime(0, 0));
    const std::vector<QDateTime> moments = fill(folder, start);
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false)) {
        std::fprintf(stderr, "cannot open the identity\n");
        return 1;
    }
    dm.OpenDocument();
    zv::test::SectionHostStub host;
    host.settings.SetDefaults();
    host.settings.CheckAlarm = true;
    host.settings.AlarmSound = false;
    dm.Settings = &host.settings;
    zv::FixedClock clock(start.addSecs(-60));
    zv::ScopedClock useClock(clock);

    // Closes the windows of a run by their frame (nothing is written) until
    // the run ends.
    auto closeWindows = [] {
        for (int i = 0; i < 10 && TAlarmDM::Instance(); ++i) {
            if (auto *w = TAppointmAlarmDlg::Instance())
                w->close();
            else if (auto *t = TTasksAlarmDlg::Instance())
                t->close();
            else if (auto *a = TAnniversAlarmDlg::Instance())
                a->close();
            QCoreApplication::processEvents();
        }
        // The run's end waits for its own timer; this one ends it now.
        delete TAlarmDM::Instance();
        QCoreApplication::processEvents();
    };
    auto dueRows = [] {
        int n = 0;
        if (auto *w = TAppointmAlarmDlg::Instance())
            n += w->Grid->Model().rowCount();
        return n;
    };
    int dueFound = 0;
    // A section opened as the main window opens one: its data, then its
    // view, shown and painted.
    QWidget frame;
    frame.resize(1200, 800);
    frame.show();
    // The program starts the HTML engine at start-up, long before a section
    // opens (the tasks' description pane uses it); so does this run.
    zv::browser::StartEngine();
    if (!zv::browser::WaitForEngine(30000))
        std::fprintf(stderr, "the HTML engine did not start\n");
    std::unique_ptr<QWidget> tasksView, anniversView;
    auto openSection = [&](TZarvoSection section, std::unique_ptr<QWidget> &view, auto make) {
        dm.BindSectionSources(section);
        if (TDBSection *group = dm.SectionGroup(int(section)); group && !group->Active())
            group->Open();
        view.reset(make());
        view->resize(frame.size());
        view->show();
        QCoreApplication::processEvents();
        view->repaint();
    };
    auto tasksForm = [&]() { return tasksView ? tasksView->findChild<TTasksForm *>() : nullptr; };

    const std::vector<TBenchOp> ops = {
        // One timer tick with nothing due.
        {"check_tick", [&] { StartAlarmRun(dm, host); }, [] { return !TAlarmDM::Instance(); }},
        // A tick with 1,000 reminders due: every window of the run shown in
        // turn with its rows, each closed by its frame.
        {"check_due_1000",
         [&] {
             clock.set(moments.at(999));
             StartAlarmRun(dm, host);
             QCoreApplication::processEvents();
             dueFound = dueRows();
             if (auto *t = TAppointmAlarmDlg::Instance())
                 t->close();
             QCoreApplication::processEvents();
             if (auto *t = TTasksAlarmDlg::Instance()) {
                 dueFound += t->Grid->Model().rowCount();
                 t->close();
             }
             QCoreApplication::processEvents();
         },
         [&] { return dueFound == 1000; }},
        {"open_tasks_section",
         [&] { openSection(sectTasks, tasksView, [&] { return new TTasksSectionView(dm, host, &frame); }); },
         [&] { return tasksForm() && tasksForm()->TasksGrid->Model().rowCount() > 0; }},
        // From the current tasks to all of them, painted.
        {"filter_switch",
         [&] {
             if (TTasksForm *form = tasksForm()) {
                 form->DisplayAll->trigger();
                 QCoreApplication::processEvents();
                 tasksView->repaint();
             }
         },
         [&] { return tasksForm() && tasksForm()->TasksGrid->Model().rowCount() >= kTasks; }},
        {"open_annivers_section",
         [&] {
             openSection(sectAnnivers, anniversView,
                         [&] { return new TAnniversSectionView(dm, host, &frame); });
         },
         [&] { return anniversView && anniversView->findChild<TAnniversForm *>(); }},
    };

    int failures = 0;
    for (const TBenchOp &op : ops) {
        QElapsedTimer t;
        t.start();
        op.Step();
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("%s ms=%.1f\n", op.Name, ms);
        std::fflush(stdout);
        if (op.Check && !op.Check()) {
            std::fprintf(stderr, "%s: the result is not what it should be\n", op.Name);
            ++failures;
        }
        closeWindows();
    }
    bench::printBaselineMs(bench::baselineWindowMs());
    return failures ? 1 : 0;
}
