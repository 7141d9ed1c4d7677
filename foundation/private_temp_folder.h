#pragma once

// The program's own temporary folder. Message parts, opened attachments and
// other content of the user's mail are written here, never to the shared
// system temporary folder: one folder per running process, mode 0700, with a
// unique name, under the user's runtime folder (or the cache folder when
// there is none). It goes when the program ends; one left by a process that
// was killed is swept at the next start.

#include <QString>
#include <QStringList>

namespace zv {

// The running process's folder, with a trailing '/'. Made on first use; the
// system temporary folder when it cannot be made.
QString PrivateTempFolder();

// Where the processes' folders are made: "zarvo-tmp" in the runtime folder,
// else in the cache folder.
QString PrivateTempRoot();

// Removes under `root` the folders whose process has ended: no one holds
// their lock (a file ".lock" that the owner keeps locked). Returns the names
// removed.
QStringList SweepPrivateTempFolders(const QString &root = PrivateTempRoot());

// Removes the running process's folder now (at the program's end).
void RemovePrivateTempFolder();

} // namespace zv
