#pragma once

// Backups and restores write temporaries that they rename or remove at
// their end: ".<archive>.part-XXXXXX" beside the archive (and the archive
// library's ".<archive>.part-XXXXXX.YYYYYY" while it closes one), "ZLBXXXXXX.tmp"
// in the archive's temporary folder and ".<identity>.restore-XXXXXX" folders
// beside the identity. A run that is killed leaves them for good; these
// find them again by their names.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zv {

// When the running process started; none of its own temporaries is older.
QDateTime ProcessStartTime();

// Removes from `folder` (not below it) the temporaries named above that were
// last written before `olderThan`. Returns the names removed.
QStringList SweepStaleTemporaries(const QString &folder, const QDateTime &olderThan = ProcessStartTime());

// Sweeps every folder where a backup or restore of this identity to or from
// `archiveFolder` writes: beside the identity, the archive folder and the
// system's temporary folder.
void SweepStaleBackupTemporaries(const QString &identityFolder, const QString &archiveFolder);

} // namespace zv
