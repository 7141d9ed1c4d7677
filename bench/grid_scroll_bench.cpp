// Scrolling a data grid over a large table: a TZarvoDBGrid on a
// 100,000-row table shaped like mail_messages (--rows N for another number),
// shown offscreen, is scrolled from the first row to the last a page at a
// time, painting each page. Scrolling should cost what the pages show, not
// what the table holds: rows_read stays close to the rows shown.
// Output: rows=N pages=N seconds=S rows_read=N peak_mib=M
// (seconds: all page turns together); the slowest page turn goes to stderr.
// The last line, `baseline_s=S`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kDefaultRows = 100000;

// The columns a message list shows and sorts by.
TZvTableDef mailMessagesDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("mail_messages");
    using F = TZvFieldDef;
    d.Fields = {F::AutoInc("mail_msg_id"),
                F::Integer("folder_id"),
                F::Boolean("read"),
                F::Boolean("flagged"),
                F::Boolean("attachments"),
                F::String("priority", 1),
                F::Integer("size"),
                F::DateTime("sent_date"),
                F::DateTime("received_date"),
                F::Memo("from"),
                F::String("from_sort", 100),
                F::Memo("subject"),
                F::String("subject_sort", 100)};
    const int ci = ixCaseInsensitive, desc = ixCaseInsensitive | ixDescending;
    d.Indexes = {TZvIndexDef("Mail_msg_id", "mail_msg_id", ixPrimary),
                 TZvIndexDef("ReceivedDateDescIndex", "received_date", desc),
                 TZvIndexDef("SubjectAscIndex", "subject_sort", ci), TZvIndexDef("Folder_id", "folder_id")};
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows in the table."),
                                        QStringLiteral("N"), QString::number(kDefaultRows));
    parser.addOption(rowsOption);
    parser.addHelpOption();
    parser.process(app);
    const int rows = std::max(1, parser.value(rowsOption).toInt());

    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("GridBench"));
    db.SetDirectory(dir.path());
    db.CreateTable(mailMessagesDef());
    // Filled in one statement: the bench measures scrolling, not inserting.
    db.Execute(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO mail_messages (folder_id, read, flagged, attachments, priority, size, sent_date, "
            "received_date, \"from\", from_sort, subject, subject_sort) "
            "SELECT i % 7, i % 2, i % 13 = 0, i % 5 = 0, '3', 1000 + i * 7 % 90000, "
            "strftime('%Y-%m-%d %H:%M:%S.000', 1700000000 + i * 37, 'unixepoch'), "
            "strftime('%Y-%m-%d %H:%M:%S.000', 1700000000 + i * 41, 'unixepoch'), "
            "'Nadawca ' || (i % 300) || ' <n' || (i % 300) || '@example.pl>', 'nadawca ' || (i % 300), "
            "'Temat wiadomości numer ' || i, 'temat wiadomości numer ' || i FROM n")
            .arg(rows));

    TZvTable table(&db, QStringLiteral("mail_messages"));
    table.SetIndexName(QStringLiteral("ReceivedDateDescIndex"));
    table.Open();
    TZvDataSource source(&table);
    TZarvoDBGrid grid;
    grid.resize(1000, 700);
    grid.SetDataSource(&source);
    grid.SetColumns({QStringLiteral("read"), QStringLiteral("flagged"), QStringLiteral("from"),
                     QStringLiteral("subject"), QStringLiteral("received_date"), QStringLiteral("size")});
    grid.show();
    QApplication::processEvents();
    grid.viewport()->repaint();

    const int perPage = std::max(1, grid.viewport()->height() / grid.verticalHeader()->defaultSectionSize());
    const qint64 readBefore = table.RowsFetched();
    QScrollBar *bar = grid.verticalScrollBar();
    int pages = 0;
    qint64 slowestNs = 0;
    QElapsedTimer total;
    total.start();
    for (int top = 0; top < rows; top += perPage) {
        QElapsedTimer turn;
        turn.start();
        bar->setValue(std::min(top, bar->maximum()));
        grid.viewport()->repaint();
        slowestNs = std::max(slowestNs, turn.nsecsElapsed());
        ++pages;
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    const qint64 read = table.RowsFetched() - readBefore;
    std::printf("rows=%d pages=%d seconds=%.3f rows_read=%lld peak_mib=%.1f\n", rows, pages, seconds,
                static_cast<long long>(read), peakMemoryMiB());
    std::fprintf(stderr, "rows per page %d, slowest page turn %.2f ms, mean %.2f ms\n", perPage,
                 slowestNs / 1e6, seconds * 1e3 / std::max(1, pages));
    bench::printBaselineS(bench::baselineWindowMs());
    return 0;
}
