#pragma once

#include <QString>

// Starting the program with the user's session: an XDG autostart entry
// ("$XDG_CONFIG_HOME/autostart/zarvo-tessarium.desktop") that runs the
// program's executable in the program folder with "/tray".
namespace zv::autostart {

enum class State { Disabled, Enabled, Unreadable };

// The executable's name in the program folder, whatever the running process
// is called.
QString ExecutableName();
QString EntryFileName();
// The Exec line: the executable quoted as the desktop entry format wants,
// then " /tray".
QString ExecLine(const QString &programFolder);

// Enabled when the entry exists, names a command and is not hidden or
// switched off.
State ReadState();
// Writes or removes the entry; false when that failed.
[[nodiscard]] bool Write(bool enabled, const QString &programFolder);

} // namespace zv::autostart
