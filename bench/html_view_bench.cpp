// Showing HTML mail bodies: each FILE is given to the browser-control viewer
// (offscreen) and timed from the moment it is handed over until the document
// has finished loading; the first one includes the start of the engine.
// Output, two lines:
//   documents=N bytes=N seconds=S
//   peak_mib=M
// (seconds: all documents together); the first and the slowest of the others
// go to stderr.
// The last line, `baseline_s=S`, is an empty window shown, timed in the same run.

#include "bench/bench_baseline.h"
#include "bench/bench_memory.h"
#include "services/html/ie_viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    zv::browser::PrepareEngine();
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: html_view_bench FILE...\n");
        return 2;
    }
    QList<QString> bodies;
    qint64 bytes = 0;
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return 1;
        }
        const QByteArray data = f.readAll();
        bytes += data.size();
        bodies << QString::fromUtf8(data);
    }

    QElapsedTimer clock;
    clock.start();
    TZvIEViewer viewer;
    viewer.resize(900, 700);
    viewer.show();
    double total = 0, first = 0, slowest = 0;
    for (int i = 0; i < bodies.size(); ++i) {
        if (i > 0)
            clock.restart();
        viewer.LoadFromString(bodies[i]);
        if (!viewer.WaitForLoad(60000)) {
            std::fprintf(stderr, "%s did not load\n", qPrintable(files[i]));
            return 1;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        total += seconds;
        if (i == 0)
            first = seconds;
        else
            slowest = std::max(slowest, seconds);
    }
    std::fprintf(stderr, "first_ms=%.1f slowest_next_ms=%.1f\n", first * 1000, slowest * 1000);
    std::printf("documents=%lld bytes=%lld seconds=%.3f\n", static_cast<long long>(bodies.size()),
                static_cast<long long>(bytes), total);
    std::printf("peak_mib=%.1f\n", peakMemoryMiB());
    bench::printBaselineS(bench::baselineWindowMs());
    return 0;
}
