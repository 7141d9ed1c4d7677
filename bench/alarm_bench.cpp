// The reminder checker offscreen on a busy identity: 60,000 appointments and
// 40,000 tasks, 5,000 of them (appointments and tasks alike) with a reminder
// at a moment of the coming year, the rest without one.
// Prints `OP ms=N` for each operation of the table below, in its order.

#include "calendar/calendar_services.h"
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/alarm_windows.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/session.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/section_host_stub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kAppointments = 60000;
constexpr int kTasks = 40000;
constexpr int kReminders = 5000;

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
    return failures ? 1 : 0;
}
