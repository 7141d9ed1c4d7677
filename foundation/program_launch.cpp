/*
 * Thin layer between the program and the desktop: launching, printing, keyboard and window queries
 * go straight to zv::os, with parameter texts split into argument lists first. The paste routine
 * drives the clipboard and keyboard in a fixed order, and the time functions share one bias taken
 * from the current zone.
 */
#include "foundation/program_launch.h"

#include "platform/core/clock.h"
#include "platform/os/process_launcher.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QThread>

namespace {

QStringList splitParameters(const QString &parameters) { return QProcess::splitCommand(parameters); }

} // namespace

int ShellOpen(const QString &fileOrUrl, const QString &parameters)
{
    return zv::os::shellOpen(fileOrUrl, splitParameters(parameters));
}

bool ExecuteAndWait(const QString &file, const QString &parameters, int &exitCode, bool /*hidden*/,
                    int timeoutMs)
{
    // Cleared first, so a launch that sets no code does not leave the caller's old value.
    exitCode = 0;
    return zv::os::shellExecuteAndWait(file, splitParameters(parameters), timeoutMs, &exitCode);
}

void ShellExplore(const QString &folder) { zv::os::shellOpen(folder); }

void ShowOpenWithDialog(const QString &fileName) { zv::os::shellOpen(fileName); }

QString GetCalltoHandler()
{
    return QFileInfo(zv::os::defaultHandler(QStringLiteral("x-scheme-handler/callto"))).fileName();
}

bool GetInternetExplorerVersion(QString &version)
{
    version.clear();
    return true;
}

bool PrintStrings(const QStringList &lines) { return zv::os::printLines(lines); }

QString AssociatedIconName(const QString &fileName)
{
    // The type is judged by the name alone; the file is not opened and need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString name = type.iconName();
    return name.isEmpty() ? type.genericIconName() : name;
}

zv::os::WindowId GetForegroundFocus() { return zv::os::desktopInput().focusWindow(); }

QString GetWindowCaption(zv::os::WindowId window) { return zv::os::desktopInput().windowCaption(window); }

bool IsCtrlWithoutAlt()
{
    const zv::os::DesktopInput &in = zv::os::desktopInput();
    return in.isCtrlDown() && !in.isAltDown();
}

bool IsKeyDown(int virtualKey) { return zv::os::desktopInput().isKeyDown(virtualKey); }

bool IsShiftDown() { return zv::os::desktopInput().isShiftDown(); }

void PressKey(int virtualKey, int scanCode) { zv::os::desktopInput().pressKey(virtualKey, scanCode); }

void PasteIntoForegroundWindow(const QString &text)
{
    zv::os::DesktopInput &in = zv::os::desktopInput();
    in.setClipboardText(text);
    // Each pair is a key and 1 for down or 0 for up. Ctrl encloses V, so the window sees the V
    // press while Ctrl is held.
    const int steps[4][2] = {
        {zv::os::VK_CONTROL, 1}, {zv::os::VK_V, 1}, {zv::os::VK_V, 0}, {zv::os::VK_CONTROL, 0}};
    for (const auto &step : steps) {
        if (step[1])
            in.keyDown(step[0]);
        else
            in.keyUp(step[0]);
        // Blocks the calling thread for about 400 ms in all. The wait after the last step gives
        // the window time to fetch the text before the clipboard is emptied.
        QThread::msleep(100);
    }
    in.setClipboardText(QString());
}

bool IsWindowsXP() { return false; }

bool IsWindowsVistaOrLater() { return true; }

// Qt counts seconds east of UTC, the bias minutes to add: UTC+2 gives 7200, so -120.
int GetTimeZoneBias() { return -zv::now().toLocalTime().offsetFromUtc() / 60; }

QDateTime LocalTimeToUtc(const QDateTime &local)
{
    // The bias now in effect, as the gateway's time stamps have always used.
    QDateTime t = local;
    // Only relabels the clock reading, without shifting it. With a bias of -120, 14:00 local
    // becomes 14:00 UTC here and 12:00 UTC after the addition.
    t.setTimeSpec(Qt::UTC);
    return t.addSecs(qint64(GetTimeZoneBias()) * 60);
}
