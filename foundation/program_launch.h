#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/os/desktop_input.h"

// Programs, the desktop, the keyboard and a few system facts. Parameters
// given as one text are split into arguments as a command line is (quotes
// respected) and passed as a vector; no shell ever runs them.

// Opens a file, folder or URL with its handler, or starts a program with the
// parameters. Above 32 is success; 2 file not found; 31 no associated program.
int ShellOpen(const QString &fileOrUrl, const QString &parameters = {});
// Starts File (a program, or else through its handler) and, when Timeout is
// not 0, waits for it to end; on time-out it is terminated and the result is
// false. Linux: a program's end stands in for "ready for input", which has no
// meaning here. `hidden` has no effect: programs own their windows.
[[nodiscard]] bool ExecuteAndWait(const QString &file, const QString &parameters, int &exitCode, bool hidden,
                                  int timeoutMs);
void ShellExplore(const QString &folder);
// Linux: there is no system-wide open-with dialog; the desktop's opener gets
// the file and asks where it is set up to.
void ShowOpenWithDialog(const QString &fileName);
// The desktop entry that handles "callto:" links, e.g. "linphone.desktop".
QString GetCalltoHandler();
// Linux: there is no Internet Explorer: Version empty, result true (the
// "key missing" answer).
bool GetInternetExplorerVersion(QString &version);
// Plain lines on the default printer; false on failure (an empty list too).
[[nodiscard]] bool PrintStrings(const QStringList &lines);
// The icon-theme name of the file's type ("application-pdf"); the UI turns it
// into the attachment list's icon.
QString AssociatedIconName(const QString &fileName);

zv::os::WindowId GetForegroundFocus();
QString GetWindowCaption(zv::os::WindowId window);
bool IsCtrlWithoutAlt();
bool IsKeyDown(int virtualKey);
bool IsShiftDown();
void PressKey(int virtualKey, int scanCode);
// Clipboard = Text; Ctrl down, V down, V up, Ctrl up with 100 ms after each;
// then the clipboard emptied (the password safe's auto-type).
void PasteIntoForegroundWindow(const QString &text);

// Linux: false; callers take their non-XP path.
bool IsWindowsXP();
// Linux: true; the callers' modern-system path (no own clock synchronisation,
// the system keeps time) is the right one here.
bool IsWindowsVistaOrLater();
// Minutes to add to local time to get UTC, for the zone now in effect.
int GetTimeZoneBias();
QDateTime LocalTimeToUtc(const QDateTime &local);
