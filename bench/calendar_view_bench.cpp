// The calendar section offscreen on a busy identity: 5,000 single
// appointments, 200 daily, weekly and monthly series over ten years, 2,000
// tasks and 1,000 anniversaries.
// Prints `OP ms=N` for open_section, switch_month, switch_week, switch_day,
// next_period, open_entry_dialog and save_series_edit, then `peak_mib=N`.
// The last line, `baseline_ms=N`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "bench/calendar_bench_identity.h"
#include "calendar/calendar_entry.h"
#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/calendar_form.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/table.h"
#include "services/html/browser_engine.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

void report(const char *op, double ms)
{
    std::printf("%s ms=%.1f\n", op, ms);
    std::fflush(stdout);
}

// Runs the step, lets the window paint what it changed, and reports the time.
void timed(const char *op, QWidget &window, const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    window.repaint();
    report(op, t.nsecsElapsed() / 1e6);
}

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
    const QDate today = QDate::currentDate();
    FillCalendarBenchIdentity(folder, today, {});
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false)) {
        std::fprintf(stderr, "cannot open the identity\n");
        return 1;
    }
    dm.OpenDocument();
    // The program starts the HTML engine at start-up, long before a
    // section opens; so does this run.
    zv::browser::StartEngine();
    if (!zv::browser::WaitForEngine(30000))
        std::fprintf(stderr, "the HTML engine did not start\n");
    zv::test::SectionHostStub host;
    host.settings.SetDefaults();
    dm.Settings = &host.settings;

    std::unique_ptr<TCalendarForm> form;
    {
        QElapsedTimer t;
        t.start();
        form = std::make_unique<TCalendarForm>(dm, host);
        form->resize(1280, 800);
        form->show();
        QCoreApplication::processEvents();
        form->repaint();
        report("open_section", t.nsecsElapsed() / 1e6);
    }
    timed("switch_month", *form, [&] { form->ShowMonthView->trigger(); });
    timed("switch_week", *form, [&] { form->ShowWeekView->trigger(); });
    timed("switch_day", *form, [&] { form->ShowDayView->trigger(); });
    timed("next_period", *form, [&] { form->NextBtnClick(); });

    // A single appointment of today, opened in the editor.
    dm.Appointm.Refresh();
    dm.Appointm.First();
    {
        QElapsedTimer t;
        t.start();
        auto dialog = PrepareCalendarEntryDialog(dm, etAppointm, false, QString(), QDateTime(), QTime(),
                                                 QString(), form.get());
        dialog->show();
        QCoreApplication::processEvents();
        report("open_entry_dialog", t.nsecsElapsed() / 1e6);
    }

    // A daily series of ten years, its subject and time changed for all rows.
    TCalendarEntry editor = CalendarEntryEditor(dm, etAppointm);
    const QDateTime start(today, QTime(6, 30));
    TCalendarEntryState s = editor.NewState(QStringLiteral("Codziennie"), start, QTime(0, 30), QString());
    s.RepeatOn = true;
    s.FrequencyPosition = 0;
    s.RepeatEnd = 'U';
    s.RepeatUntil = today.addYears(10);
    if (!editor.Store(true, s)) {
        std::fprintf(stderr, "cannot make the series\n");
        return 1;
    }
    dm.Appointm.Refresh();
    dm.Appointm.Locate(QStringLiteral("appointm_date"), start);
    TCalendarEntryState edit = editor.LoadState();
    edit.Subject += QStringLiteral(" (zmieniona)");
    edit.AppointmDate = start.addSecs(1800);
    edit.Scope = 1;
    {
        QElapsedTimer t;
        t.start();
        const bool ok = editor.Store(false, edit);
        report("save_series_edit", t.nsecsElapsed() / 1e6);
        if (!ok)
            return 1;
    }
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    bench::printBaselineMs(bench::baselineWindowMs());
    return 0;
}
