/*
 * Starts programs and opens files or URLs, either returning at once or waiting for the end.
 * Executable files are run directly, and other targets go to xdg-open. shellOpen reports early
 * failures by its return value and later ones through a callback fed by startWatched, while
 * shellExecuteAndWait goes through runAndWait. Two further helpers query xdg-mime and print
 * through lp.
 */
#include "platform/os/process_launcher.h"

#include "platform/os/logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <memory>
#include <utility>

namespace zv::os {

namespace {

// A local path becomes a file URL, so a name starting with '-' can never be
// read as an option of the opener.
QString openerArgument(const QString &target)
{
    const QUrl url(target);
    // A one-letter scheme is taken as part of a path, so "c:/x" does not count as a URL.
    const bool hasScheme = url.isValid() && url.scheme().size() > 1;
    if (hasScheme)
        return target;
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// The shell's result for the opener's exit status.
int openerResult(const ProgramEnd &end)
{
    if (!end.Started || end.Crashed)
        return kShellFailed;
    switch (end.ExitCode) {
    case 0:
        return kShellOk;
    case 2:
        return kShellFileNotFound;
    case 3:
    case 4:
        return kShellNoAssociation;
    default:
        return kShellFailed;
    }
}

} // namespace

// Returns before the outcome is known. The end is reported through signals, so the calling thread
// needs a running event loop.
void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(const ProgramEnd &)> ended)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A QObject's parent must live in the same thread, so the application becomes the parent only
    // when called on its thread. Otherwise deleteLater alone frees the process.
    auto *p = new QProcess(app && app->thread() == QThread::currentThread() ? app : nullptr);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    auto clock = std::make_shared<QElapsedTimer>();
    // Shared because both signal handlers hold copies of finish: emptying the function through one
    // must be seen by the other.
    auto report = std::make_shared<std::function<void(const ProgramEnd &)>>(std::move(ended));
    const auto finish = [p, report](const ProgramEnd &end) {
        // Once: a program that cannot start reports no end of its own.
        if (*report)
            std::exchange(*report, {})(end);
        p->deleteLater();
    };
    // Other errors are left to the finished signal; a crash, for example, raises both.
    QObject::connect(p, &QProcess::errorOccurred, p, [p, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(zvLogOs) << "could not start" << p->program() << ":" << p->errorString();
            finish({});
        }
    });
    QObject::connect(p, &QProcess::finished, p, [clock, finish](int code, QProcess::ExitStatus status) {
        finish({true, status != QProcess::NormalExit, code, clock->elapsed()});
    });
    clock->start();
    p->start(program, arguments);
}

// kShellOk for an opener means only that its launch was begun; failed may still be called later.
// The arguments reach the target only when it is an executable file, which is started detached and
// never triggers ended.
int shellOpen(const QString &target, const QStringList &arguments, ShellOpenFailed failed,
              std::function<void()> ended)
{
    if (target.isEmpty())
        return kShellFileNotFound;
    const QUrl url(target);
    const bool isUrl = url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
    if (!isUrl) {
        const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : target);
        if (!info.exists())
            return kShellFileNotFound;
        // Directories usually carry the execute permission too, so isFile() keeps them for the
        // opener.
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), arguments) ? kShellOk : kShellFailed;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return kShellNoAssociation;
    startWatched(opener, {openerArgument(target)},
                 [failed = std::move(failed), ended = std::move(ended)](const ProgramEnd &end) {
                     if (ended)
                         ended();
                     // Some openers stay with the program they started: it has started.
                     if (end.Started && end.ElapsedMs > kShellHandOverMs)
                         return;
                     const int result = openerResult(end);
                     // Values up to 32 mean failure, as with ShellExecute on Windows.
                     if (result <= 32 && failed)
                         failed(result);
                 });
    return kShellOk;
}

bool runAndWait(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    if (exitCode)
        *exitCode = 0;
    // Zero means do not wait: the result tells only whether the program started, and the exit code
    // stays 0. A negative timeout waits without limit.
    if (timeoutMs == 0)
        return QProcess::startDetached(program, arguments);
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted())
        return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Gives the killed process up to a second more to end before p is destroyed.
        p.waitForFinished(1000);
        return false;
    }
    // A crash is reported as exit code 1, yet the function returns true because the program ran
    // and ended in time.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
    return true;
}

bool shellExecuteAndWait(const QString &target, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    const QFileInfo info(target);
    if (info.isFile() && info.isExecutable())
        return runAndWait(info.absoluteFilePath(), arguments, timeoutMs, exitCode);
    // A missing plain path such as "notes.txt" has no scheme and is refused here, before the
    // opener is tried.
    if (!QUrl(target).isValid() || (QUrl(target).scheme().size() <= 1 && !info.exists())) {
        if (exitCode)
            *exitCode = 0;
        return false;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (exitCode)
            *exitCode = 0;
        return false;
    }
    // The wait covers the opener itself; a program it hands the target to may run on.
    return runAndWait(opener, {openerArgument(target)}, timeoutMs, exitCode);
}

QString defaultHandler(const QString &mimeType)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // A leading '-' would be read as an option by the tool.
    if (tool.isEmpty() || mimeType.isEmpty() || mimeType.startsWith(QLatin1Char('-')))
        return {};
    QProcess p;
    p.start(tool, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool printLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return false;
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return false;
    QProcess p;
    // Without file names lp prints its standard input.
    p.start(lp, {QStringLiteral("-s"), QStringLiteral("--")});
    if (!p.waitForStarted())
        return false;
    // The lines "a" and "b" are sent as a, newline, b, newline, so the last line is ended too.
    p.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // lp reads until end of input; without this it would wait until the 30-second limit.
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace zv::os
