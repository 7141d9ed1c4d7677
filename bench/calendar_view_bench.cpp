// The calendar section on a busy identity.
// Prints `OP ms=N` for each step and `peak_mib=N`.

#include "bench/bench_memory.h"
#include "bench/calendar_bench_identity.h"
#include "calendar/calendar_services.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void report(const char *op, double ms)
{
    std::printf("%s ms=%.1f\n", op, ms);
    std::fflush(stdout);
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
    QElapsedTimer t;
    t.start();
    const int rows = FillCalendarBenchIdentity(folder, QDate::currentDate(), {});
    std::fprintf(stderr, "%d appointment rows written in %lld ms\n", rows, t.elapsed());
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false)) {
        std::fprintf(stderr, "cannot open the identity\n");
        return 1;
    }
    dm.OpenDocument();
    TZvQuery q(&dm.DocDB, QStringLiteral("SELECT * FROM APPOINTMENTS WHERE (appointm_date >= :D1) and "
                                         "(appointm_date < :D2) ORDER BY appointm_date"));
    const QDate today = QDate::currentDate();
    t.restart();
    q.ParamByName(QStringLiteral("D1"))
        .SetAsDateTime(QDateTime(today.addDays(-today.day() + 1), QTime(0, 0)));
    q.ParamByName(QStringLiteral("D2"))
        .SetAsDateTime(QDateTime(today.addDays(-today.day() + 1).addMonths(1), QTime(0, 0)));
    q.Open();
    int n = 0;
    for (q.First(); !q.Eof(); q.Next())
        ++n;
    report("month_query", t.nsecsElapsed() / 1e6);
    std::fprintf(stderr, "%d rows\n", n);
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    return 0;
}
