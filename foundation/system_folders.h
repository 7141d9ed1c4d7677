#pragma once

#include <QString>

// Where the user's folders are and who the user is.

// Replaces one "%NAME%" environment reference: of the '%' characters paired in
// order, the last pair. Unchanged when there is none or the variable is unset.
QString ExpandEnvironmentPath(const QString &text);
// The user's data folder (XDG data home), no trailing '/'.
QString GetAppDataFolder();
// The user's documents folder, no trailing '/'.
QString GetPersonalFolder();
// The program's own private temporary folder with its trailing '/'.
QString GetTempFolder();
// The login name of the user; "Unknown" when it cannot be found.
QString GetWindowsUserName();
// Linux: there is no Windows address book, so always empty.
QString GetWabFileName();
// Linux: there is no Windows folder, so always empty (no drive to compare).
QString GetWindowsFolder();
