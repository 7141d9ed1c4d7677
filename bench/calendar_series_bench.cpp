// Series of the calendar on a real identity: a daily appointment series
// until a date ten years ahead and a weekly one on three days for ten years
// are created, edited as a whole and deleted.
// Prints `OP occurrences=N seconds=S` for each step and `peak_mib=M`, then
// `baseline_s=S`: a bare query of the table engine timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "calendar/calendar_entry.h"
#include "calendar/calendar_services.h"
#include "calendar/doc_calendar_operations.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int count(TDocDM &dm)
{
    TZvQuery q(&dm.DocDB, QStringLiteral("SELECT COUNT(*) FROM appointments"));
    q.Open();
    return q.Fields(0).AsInteger();
}

void report(const char *op, int occurrences, double seconds)
{
    std::printf("%s occurrences=%d seconds=%.3f\n", op, occurrences, seconds);
    std::fflush(stdout);
}

// Creates, edits (scope "all") and deletes one series.
bool run(TDocDM &dm, const char *name, int frequency, QList<int> weekdays)
{
    TCalendarEntry e = CalendarEntryEditor(dm, etAppointm);

    const QDateTime start(QDate(2025, 1, 6), QTime(9, 0));
    TCalendarEntryState s =
        e.NewState(QStringLiteral("Seria %1").arg(QLatin1String(name)), start, QTime(1, 0), QString());
    s.Members << TCalendarEntryState::Member{QVariant(), 1, true, QStringLiteral("I")};
    s.RepeatOn = true;
    s.FrequencyPosition = frequency - 1;
    s.Modifier = EmptyModifierItems(frequency);
    for (int w : weekdays)
        s.Modifier[w - 1].Selected = true;
    s.RepeatEnd = 'U';
    s.RepeatUntil = start.date().addYears(10);

    const int before = count(dm);
    QElapsedTimer t;
    t.start();
    if (!e.Store(true, s))
        return false;
    const int created = count(dm) - before;
    report(QStringLiteral("create_%1").arg(QLatin1String(name)).toLatin1().constData(), created,
           t.nsecsElapsed() / 1e9);

    dm.Appointm.Locate(QStringLiteral("appointm_date"), start);
    TCalendarEntryState edit = e.LoadState();
    edit.Subject += QStringLiteral(" (zmieniona)");
    edit.AppointmDate = start.addSecs(1800);
    edit.Scope = 1;
    t.restart();
    if (!e.Store(false, edit))
        return false;
    report(QStringLiteral("edit_%1").arg(QLatin1String(name)).toLatin1().constData(), created,
           t.nsecsElapsed() / 1e9);

    dm.Appointm.Locate(QStringLiteral("appointm_date"), start.addSecs(1800));
    t.restart();
    if (!e.DeleteWithScope(1))
        return false;
    report(QStringLiteral("delete_%1").arg(QLatin1String(name)).toLatin1().constData(),
           created - (count(dm) - before), t.nsecsElapsed() / 1e9);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    InstallCalendarServices();
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Bench/");
    TDocDM dm;
    if (!dm.CreateDatabase(folder) || !dm.OpenIdentity(QStringLiteral("Bench"), folder, false)) {
        std::fprintf(stderr, "cannot make the identity\n");
        return 1;
    }
    dm.OpenDocument();
    const bool ok = run(dm, "daily", 1, {}) && run(dm, "weekly", 2, {1, 3, 5});
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    bench::printBaselineS(bench::baselineQueryMs());
    return ok ? 0 : 1;
}
