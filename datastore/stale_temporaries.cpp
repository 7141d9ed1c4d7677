#include "datastore/stale_temporaries.h"

#include "datastore/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace zv {

namespace {

// The six characters QTemporaryFile and QTemporaryDir put for "XXXXXX".
const QString kUnique = QStringLiteral("[A-Za-z0-9_-]{6}");

bool isStaleFileName(const QString &name)
{
    // a part, or the archive library's temporary that becomes it when the
    // archive is closed: the part's name and ".XXXXXX" (mkstemp's letters)
    static const QRegularExpression part(
        QStringLiteral("^\\..+\\.part-%1(\\.[A-Za-z0-9]{6})?$").arg(kUnique));
    static const QRegularExpression zlb(QStringLiteral("^ZLB%1\\.tmp$").arg(kUnique));
    return part.match(name).hasMatch() || zlb.match(name).hasMatch();
}

bool isStaleFolderName(const QString &name)
{
    static const QRegularExpression restore(QStringLiteral("^\\..+\\.restore-%1$").arg(kUnique));
    return restore.match(name).hasMatch();
}

// The start from /proc: clock ticks after boot (field 22 of the process's
// stat, counted after its parenthesised name) plus the boot time.
QDateTime readProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start with the third one (state).
    const qint64 ticks = fields.value(22 - 3).toLongLong();
    qint64 boot = 0;
    for (const QByteArray &l : system.readAll().split('\n'))
        if (l.startsWith("btime "))
            boot = l.mid(6).trimmed().toLongLong();
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (boot <= 0 || ticks <= 0 || perSecond <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / perSecond);
}

} // namespace

QDateTime ProcessStartTime()
{
    static const QDateTime start = [] {
        const QDateTime fromProc = readProcessStart();
        return fromProc.isValid() ? fromProc : QDateTime::currentDateTime();
    }();
    return start;
}

QStringList SweepStaleTemporaries(const QString &folder, const QDateTime &olderThan)
{
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        const bool folderEntry = fi.isDir() && !fi.isSymLink();
        if (!(folderEntry ? isStaleFolderName(fi.fileName()) : isStaleFileName(fi.fileName())))
            continue;
        if (fi.lastModified() >= olderThan)
            continue; // maybe a run of this process, still going
        const bool ok = folderEntry ? QDir(fi.absoluteFilePath()).removeRecursively()
                                    : QFile::remove(fi.absoluteFilePath());
        if (ok)
            removed << fi.fileName();
        else
            qCWarning(zvLogDatastore) << "a stale temporary could not be removed:" << fi.absoluteFilePath();
    }
    return removed;
}

void SweepStaleBackupTemporaries(const QString &identityFolder, const QString &archiveFolder)
{
    QString identity = QFileInfo(identityFolder).absoluteFilePath();
    while (identity.size() > 1 && identity.endsWith(u'/'))
        identity.chop(1);
    QStringList folders{QFileInfo(identity).absolutePath(), QDir::tempPath()};
    if (!archiveFolder.isEmpty())
        folders << QFileInfo(archiveFolder).absoluteFilePath();
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders))
        SweepStaleTemporaries(folder);
}

} // namespace zv
