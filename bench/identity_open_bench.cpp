// Opening an identity through the document data module: an identity made
// from the template holding 100,000 messages, 10,000 contacts and 5,000
// calendar entries, and the same at a tenth of the size to show how the time
// grows. Each size is opened several times; the best run counts.
// Output: one figure per line, "name value unit".
// Then the compaction of a small identity, closed and opened again around it.
// The last line, `baseline_ms=N`, is a bare query of the table engine, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_identity.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 5;
constexpr int kScreenRows = 40;

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

struct Figures
{
    double open = 1e9, check = 1e9, unread = 1e9, screen = 1e9, total = 1e9;
};

Figures measure(const QString &folder)
{
    Figures best;
    for (int run = 0; run < kRuns; ++run) {
        TDocDM dm;
        QElapsedTimer all;
        all.start();

        QElapsedTimer t;
        t.start();
        if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
            throw EZarvoError(QStringLiteral("open failed"));
        const double openIdentity = double(t.nsecsElapsed()) / 1e6;

        // The index check alone, as the opening ran it.
        t.restart();
        dm.CheckIndexes();
        const double check = double(t.nsecsElapsed()) / 1e6;

        t.restart();
        dm.OpenDocument();
        const double openDocument = double(t.nsecsElapsed()) / 1e6;

        // Unread counts per folder: the query the counters are filled from.
        t.restart();
        dm.MailFolderCount.Open();
        int unread = 0;
        for (dm.MailFolderCount.First(); !dm.MailFolderCount.Eof(); dm.MailFolderCount.Next())
            unread += dm.MailFolderCount.FieldByName(QStringLiteral("unread_count")).AsInteger();
        const double counts = double(t.nsecsElapsed()) / 1e6;

        // First screen of the Inbox, newest first.
        t.restart();
        dm.MailMessages.SetIndexName(QStringLiteral("ReceivedDateDescIndex"));
        dm.MailMessages.SetFilter(QStringLiteral("folder_id=3"));
        dm.MailMessages.SetFiltered(true);
        dm.MailSection.Open();
        QString text;
        dm.MailMessages.First();
        for (int i = 0; i < kScreenRows && !dm.MailMessages.Eof(); ++i, dm.MailMessages.Next())
            text += dm.MailMessages.FieldByName(QStringLiteral("from_sort")).AsString() +
                    dm.MailMessages.FieldByName(QStringLiteral("subject")).AsString() +
                    dm.MailMessages.FieldByName(QStringLiteral("received_date")).AsString();
        const double screen = double(t.nsecsElapsed()) / 1e6;
        const double total = double(all.nsecsElapsed()) / 1e6 - check; // the check ran twice
        if (unread <= 0 || text.isEmpty())
            throw EZarvoError(QStringLiteral("no data"));
        if (!dm.CloseIdentity(true))
            throw EZarvoError(QStringLiteral("identity not closed"));

        best.open = std::min(best.open, openIdentity + openDocument - check);
        best.check = std::min(best.check, check);
        best.unread = std::min(best.unread, counts);
        best.screen = std::min(best.screen, screen);
        best.total = std::min(best.total, total);
    }
    return best;
}

// Baza danych > Kompaktuj on a small identity: closing it, compacting its
// files and opening it again, the work done before the program asks for the
// password again. The best of kRuns.
double measureCompact(const QString &folder)
{
    double best = 1e9;
    TDocDM dm;
    if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
        throw EZarvoError(QStringLiteral("open failed"));
    dm.OpenDocument();
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        if (!dm.CloseIdentity(true))
            throw EZarvoError(QStringLiteral("identity not closed"));
        dm.CompactDatabase(dm, folder);
        if (!dm.OpenIdentity(QStringLiteral("Bench"), folder, false))
            throw EZarvoError(QStringLiteral("open after compacting failed"));
        dm.OpenDocument();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    if (!dm.CloseIdentity(true))
        throw EZarvoError(QStringLiteral("identity not closed"));
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    if (!QFile::exists(TemplateFileName())) {
        std::fprintf(stderr, "Zarvo.new is missing beside the benchmark\n");
        return 1;
    }
    try {
        Figures small, large;
        for (int scale : {10, 1}) {
            QTemporaryDir dir;
            const QString folder = dir.path() + QStringLiteral("/Bench/");
            TDocDM maker;
            if (!maker.CreateDatabase(folder))
                return 1;
            QElapsedTimer t;
            t.start();
            FillBenchIdentity(folder, 100000 / scale, 10000 / scale, 5000 / scale);
            if (scale == 1)
                print("identity_fill_100k_ms", double(t.elapsed()), "ms");
            (scale == 1 ? large : small) = measure(folder);
        }
        print("identity_open_10k_total_ms", small.total, "ms");
        print("identity_open_100k_open_ms", large.open, "ms");
        print("identity_open_100k_index_check_ms", large.check, "ms");
        print("identity_open_100k_unread_counts_ms", large.unread, "ms");
        print("identity_open_100k_inbox_first_screen_ms", large.screen, "ms");
        print("identity_open_100k_total_ms", large.total, "ms");
        print("identity_open_growth_10x_data", large.total / small.total, "x");
        {
            QTemporaryDir dir;
            const QString folder = dir.path() + QStringLiteral("/Small/");
            TDocDM maker;
            if (!maker.CreateDatabase(folder))
                return 1;
            FillBenchIdentity(folder, 1000, 100, 50);
            print("identity_compact_small_ms", measureCompact(folder), "ms");
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    bench::printBaselineMs(bench::baselineQueryMs());
    return 0;
}
