#pragma once

// References that do not change with the program's code, timed in the same
// run as a bench's own figures: a bench's figure divided by its reference
// compares across machines. Each is the fastest of a few runs, so one slow
// moment of a busy machine does not count.

#include "platform/db/sqlite_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#include <QEvent>
#include <QWidget>
#endif

namespace bench {

constexpr int kBaselineRuns = 3;

template <class Work> double fastestMs(Work &&work)
{
    double best = -1;
    for (int i = 0; i < kBaselineRuns; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        const double ms = t.nsecsElapsed() / 1e6;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best;
}

// A bare query of the table engine on a database in memory: 200,000 numbers
// made and sorted.
inline double baselineQueryMs()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    const char *sql = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
                      "SELECT (x * 7919) % 100003 AS y FROM n ORDER BY y";
    const double ms = fastestMs([&] { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); });
    sqlite3_close(db);
    return ms;
}

// A plain read of a 64 MiB file in 1 MiB pieces, eight times over (from the
// system's cache, as the file was just written).
inline double baselineFileReadMs()
{
    constexpr qint64 kPiece = 1 << 20;
    constexpr int kPieces = 64;
    QTemporaryFile file;
    if (!file.open())
        return 0;
    const QByteArray piece(kPiece, 'x');
    for (int i = 0; i < kPieces; ++i)
        file.write(piece);
    file.flush();
    QByteArray buffer(kPiece, Qt::Uninitialized);
    return fastestMs([&] {
        for (int i = 0; i < 8; ++i) {
            file.seek(0);
            while (file.read(buffer.data(), kPiece) > 0) {
            }
        }
    });
}

#ifdef QT_WIDGETS_LIB
// Empty windows shown until they have painted, one after the other: 50 of
// them, as one alone takes too little time to measure.
inline double baselineWindowMs()
{
    struct PaintMark : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    };
    return fastestMs([] {
        for (int i = 0; i < 50; ++i) {
            QWidget window;
            PaintMark mark;
            window.installEventFilter(&mark);
            window.resize(800, 600);
            window.show();
            QElapsedTimer waited;
            waited.start();
            while (!mark.painted && waited.elapsed() < 5000)
                QApplication::processEvents();
        }
    });
}
#endif

inline void printBaselineMs(double ms)
{
    std::printf("baseline_ms=%.1f\n", ms);
    std::fflush(stdout);
}

inline void printBaselineS(double ms)
{
    std::printf("baseline_s=%.4f\n", ms / 1000.0);
    std::fflush(stdout);
}

} // namespace bench
