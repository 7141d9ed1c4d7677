// Starting the real program on an identity holding 100,000 messages, 10,000
// contacts and 5,000 calendar entries, in a home folder of its own: the time
// from the start of the process to the main window's first paint, to the
// first idle moment after the start section is filled, and the program's
// peak memory. The program reports the two moments on its standard output
// when ZV_STARTUP_MARKS is set. Several starts; the fastest counts.
// Output: "to_window_ms=N to_idle_ms=N peak_mib=M", then
// "options_open_ms=N": in a program started a second before, the time from
// the command to the settings dialog's ("Ustawienia") first paint, then
// "baseline_ms=N": the same time to the first paint of a process (this one,
// started again) that shows an empty window. These run on the offscreen
// platform. Where an X screen is reachable ($DISPLAY), the start is timed
// there too and printed last: "x_screen_to_window_ms=N x_screen_to_idle_ms=N x_screen_peak_mib=M".

#include "bench/bench_baseline.h"
#include "bench/bench_identity.h"
#include "bench/bench_memory.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/app_storage.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRuns = 3;
constexpr int kTimeoutMs = 20000;

struct Run
{
    qint64 toWindow = -1;
    qint64 toIdle = -1;
    double peakMiB = 0;
    qint64 optionsOpen = -1;
};

void setHome(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // The program's temporary folders, left by the starts the bench kills,
    // go with the home.
    const QString temp = home + QStringLiteral("/tmp");
    QDir().mkpath(temp);
    qputenv("TMPDIR", QFile::encodeName(temp));
}

// An identity with its settings file and an identity list naming it alone,
// so the program opens it without a question.
bool makeIdentity(const QString &home)
{
    const QString folder = home + QStringLiteral("/Tożsamość/");
    TDocDM maker;
    if (!maker.CreateDatabase(folder))
        return false;
    FillBenchIdentity(folder, 100000, 10000, 5000);
    TZvAppStorage storage(folder + QStringLiteral("zarvo_db.xml"));
    TZvSettings settings;
    settings.SetDefaults();
    settings.Storage = &storage;
    settings.Save();
    if (!storage.Flush())
        return false;
    TZvIdentityList list;
    TZvIdentity *identity = list.Add();
    identity->Name = QStringLiteral("Tożsamość");
    identity->Folder = folder;
    return list.SaveToFile(IdentityListFileName(false));
}

// The reference: an empty window shown, with the program's marks.
int showEmptyWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    struct Marks : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                std::fputs("startup window\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, this, [] {
                    std::fputs("startup idle\n", stdout);
                    std::fflush(stdout);
                });
            }
            return false;
        }
        bool painted = false;
    } marks;
    window.installEventFilter(&marks);
    window.resize(1000, 700);
    window.show();
    return app.exec();
}

// With `options`, the program opens its settings dialog a second after it is
// idle and the run waits for the dialog's time.
// `onScreen` runs it on the X screen of $DISPLAY, otherwise offscreen.
Run startOnce(const QString &program, const QStringList &arguments = {}, bool options = false,
              bool onScreen = false)
{
    Run run;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_STARTUP_MARKS"), options ? QStringLiteral("options") : QStringLiteral("1"));
    if (onScreen)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(kTimeoutMs))
        return run;
    QByteArray pending;
    static const QByteArray optionsMark("options window ");
    while ((run.toIdle < 0 || (options && run.optionsOpen < 0)) && clock.elapsed() < kTimeoutMs) {
        if (!process.waitForReadyRead(kTimeoutMs))
            break;
        pending += process.readAllStandardOutput();
        if (run.toWindow < 0 && pending.contains("startup window"))
            run.toWindow = clock.elapsed();
        if (run.toIdle < 0 && pending.contains("startup idle")) {
            run.toIdle = clock.elapsed();
            run.peakMiB = peakMemoryMiB(process.processId());
        }
        // The program times the dialog itself: the pipe's delay is not in it.
        if (const qsizetype at = pending.indexOf(optionsMark); at >= 0 && pending.indexOf('\n', at) > at)
            run.optionsOpen =
                pending.mid(at + optionsMark.size(), pending.indexOf('\n', at) - at - optionsMark.size())
                    .trimmed()
                    .toLongLong();
    }
    process.kill();
    process.waitForFinished(kTimeoutMs);
    if (run.toIdle < 0)
        std::fprintf(stderr, "%s\n", process.readAllStandardError().right(2000).constData());
    return run;
}

// The fastest of several starts; none reached (toIdle < 0) is reported.
Run fastestStart(const QString &program, bool onScreen)
{
    Run best;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = startOnce(program, {}, false, onScreen);
        if (run.toIdle < 0) {
            std::fprintf(stderr, "the program did not reach its main window%s\n",
                         onScreen ? " on the X screen" : "");
            return Run();
        }
        if (best.toIdle < 0 || run.toIdle < best.toIdle)
            best = run;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--empty-window") == 0)
        return showEmptyWindow(argc, argv);
    QTemporaryDir home;
    setHome(home.path());
    QCoreApplication app(argc, argv);
    SetProgramFolder(QCoreApplication::applicationDirPath());
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zarvo");
    if (!QFile::exists(TemplateFileName()) || !QFile::exists(program)) {
        std::fprintf(stderr, "the program and Zarvo.new must lie beside the benchmark\n");
        return 1;
    }
    try {
        if (!makeIdentity(home.path())) {
            std::fprintf(stderr, "the identity could not be made\n");
            return 1;
        }
    } catch (const zv::Error &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    const Run best = fastestStart(program, false);
    if (best.toIdle < 0)
        return 1;
    std::printf("to_window_ms=%lld to_idle_ms=%lld peak_mib=%.0f\n", static_cast<long long>(best.toWindow),
                static_cast<long long>(best.toIdle), best.peakMiB);
    qint64 options = -1;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = startOnce(program, {}, true);
        if (run.optionsOpen < 0) {
            std::fprintf(stderr, "the program did not open its settings\n");
            return 1;
        }
        if (options < 0 || run.optionsOpen < options)
            options = run.optionsOpen;
    }
    std::printf("options_open_ms=%lld\n", static_cast<long long>(options));
    qint64 baseline = -1;
    for (int i = 0; i < kRuns; ++i) {
        const Run run =
            startOnce(QCoreApplication::applicationFilePath(), {QStringLiteral("--empty-window")});
        if (run.toWindow >= 0 && (baseline < 0 || run.toWindow < baseline))
            baseline = run.toWindow;
    }
    bench::printBaselineMs(double(baseline));
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        const Run onScreen = fastestStart(program, true);
        if (onScreen.toIdle < 0)
            return 1;
        std::printf("x_screen_to_window_ms=%lld x_screen_to_idle_ms=%lld x_screen_peak_mib=%.0f\n",
                    static_cast<long long>(onScreen.toWindow), static_cast<long long>(onScreen.toIdle),
                    onScreen.peakMiB);
    }
    return 0;
}
