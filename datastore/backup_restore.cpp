/*
 * Backs up an identity folder to one file, in the program's own archive format or as a zip, and
 * restores it from either. A backup is written to a temporary name beside the target and renamed
 * over it once complete. A restore unpacks into a stage folder beside the identity, links in the
 * old files it keeps, then swaps the two folders, so a failure before the swap leaves the identity
 * as it was. Run picks one of the four paths and holds the progress window in FStatus meanwhile.
 * Trouble inside a path travels as Cancelled, BadArchive or LocalFailure and becomes an outcome
 * and a fixed message there. The functions at the end name backups and decide when one is due.
 */
#include "datastore/backup_restore.h"

#include "datastore/logging.h"
#include "datastore/parallel_deflate.h"
#include "datastore/stale_temporaries.h"
#include "datastore/zlb_archive.h"
#include "foundation/format_settings.h"
#include "foundation/private_files.h"
#include "foundation/settings.h"
#include "platform/db/record_lock.h"
#include "platform/db/table_locks.h"
#include "platform/ui/user_interface.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCaption = QStringLiteral("Kopia zapasowa");
const QString kBackupOperation = QStringLiteral("Tworzenie kopii zapasowej...");
const QString kRestoreOperation = QStringLiteral("Odzyskiwanie danych z kopii zapasowej...");
const QString kBackupFailed = QStringLiteral("Utworzenie kopii zapasowej było niemożliwe.");
const QString kCorrupted = QStringLiteral("Plik %1 jest uszkodzony.");
const QString kIncomplete = QStringLiteral("Kopia niepełna, nie można odzyskać danych");
const QString kRestoreFailed = QStringLiteral("Odzyskanie danych z kopii zapasowej było niemożliwe.");
const QString kAttachments = QStringLiteral("Attachments");
// The restores treat these two names differently: RestoreArchive accepts either in the archive,
// RestoreZip insists on the first, and Stage::keep carries neither over from the old folder.
const QString kDescriptor = QStringLiteral("zarvo_db.dat");
const QString kDescriptorV2 = QStringLiteral("zarvo_db");

// Thrown out of archive callbacks when the user pressed Cancel.
struct Cancelled
{
};
// The archive is damaged or unsafe: "Plik %s jest uszkodzony."
struct BadArchive
{
};
// A local file or folder could not be written.
struct LocalFailure
{
    // Ends in the log only; the user sees one of the fixed texts above.
    QString detail;
};

// The text of the failure being handled, for the log.
QString failureText()
{
    // Rethrows the exception being handled so that its type can be sorted out here. Call it only
    // from inside a catch block: a bare throw with no active exception ends the program.
    try {
        throw;
    } catch (const LocalFailure &f) {
        return f.detail;
    } catch (const BadArchive &) {
        return QStringLiteral("damaged archive");
    } catch (...) {
        return zv::currentExceptionText();
    }
}

// Without the trailing slash, QFileInfo::fileName gives the folder's own name instead of an empty
// one. The root "/" is left as it is.
QString stripSlash(const QString &folder)
{
    QString f = QDir::cleanPath(folder);
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    return f;
}

// For a file this forces its content to disk; for a folder it forces the names in it, which is
// what makes a finished rename last through a power cut.
bool syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A name beside `target` that does not exist yet.
QString freshNameBeside(const QString &target, const QString &tag)
{
    // The temporary file is created only to find an unused name and is removed again, so the
    // caller creates the real one. For "/b/x.zip" and ".part-" the name looks like
    // "/b/.x.zip.part-" plus six characters. Staying in the target's folder lets the later rename
    // work within one file system.
    const QFileInfo fi(target);
    QTemporaryFile t(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + tag +
                     QStringLiteral("XXXXXX"));
    if (!t.open())
        throw LocalFailure{t.errorString()};
    const QString name = t.fileName();
    t.close();
    t.remove();
    return name;
}

// Completes an atomic replace: the finished file takes the target's name.
void moveIntoPlace(const QString &finished, const QString &target)
{
    // a backup holds the user's mail and address book: for the user alone
    if (!zv::MakePrivate(finished))
        throw LocalFailure{QStringLiteral("chmod %1").arg(finished)};
    // The content must be on disk before the rename. In the other order a crash could leave the
    // target's name on a file whose data was never written, with the previous backup already gone.
    if (!syncPath(finished, false))
        throw LocalFailure{QStringLiteral("fsync %1").arg(finished)};
    if (::rename(QFile::encodeName(finished).constData(), QFile::encodeName(target).constData()) != 0)
        throw LocalFailure{
            QStringLiteral("rename %1: %2").arg(target, QString::fromLocal8Bit(strerror(errno)))};
    // The result is ignored because the rename has already happened and the new file is in place.
    syncPath(QFileInfo(target).absolutePath(), true);
}

QString formatDuration(qint64 msecs)
{
    // Negative times count as zero. Hours do not wrap at a day: 3725000 ms gives 3725 s and
    // "01:02:05", and 100 hours show as "100:00:00".
    const qint64 s = qMax<qint64>(0, msecs / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Relative path of a zip entry with '/' separators, or nothing when the name
// could leave the target folder (absolute, drive letter, "..").
std::optional<QString> safeZipPath(const QString &name)
{
    QString n = name;
    // Backslashes are turned first, so that "a\..\b" is split into parts and refused by the ".."
    // test below.
    n.replace(u'\\', u'/');
    if (n.startsWith(u'/') || n.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts = n.split(u'/', Qt::SkipEmptyParts);
    QStringList kept;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        if (p == u"..")
            return std::nullopt;
        // Only the first part can be a drive, so "C:/x" is refused while "x/a:b" passes.
        if (i == 0 && p.size() >= 2 && p.at(1) == u':')
            return std::nullopt;
        if (p != u".")
            kept << p;
    }
    // A name such as "./" yields an empty path, not nullopt: it is harmless but names nothing, and
    // the caller has to skip it.
    return kept.join(u'/');
}

// The lock files of the folder belong to the processes that have it open
// now: a backup does not take them and a restore keeps the folder's own.
bool isFolderLockFile(const QString &rel)
{
    return rel == QLatin1String(zv::db::kLockFileName) || rel == QLatin1String(zv::db::kRowLockFileName);
}

bool lexists(const QString &path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing name.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealDir(const QString &path)
{
    // A symbolic link to a folder does not count, which keeps Stage::keep from writing through a
    // link into some other folder.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The progress window and its status texts, refreshed at most every 100 ms.
class TBackupOperation::Status
{
public:
    Status() : FProgress(zv::ui::userInterface().beginProgress(QString(), kCaption, 0, 100, true))
    {
        FClock.start();
    }

    void setOperation(const QString &text)
    {
        FOperation = text;
        refresh(true);
    }
    void setExpected(qint64 expected)
    {
        // Starts counting in files. The negative FPercent marks that mode, and the range is at
        // least 1 so that an empty set still gives the bar a valid span.
        FExpected = expected;
        FDone = 0;
        FPercent = -1;
        FProgress->setRange(0, qMax<qint64>(expected, 1));
        FProgress->setPosition(0);
        refresh(true);
    }
    void stepFile()
    {
        ++FDone;
        FProgress->setPosition(FDone);
        // The last file forces a refresh; otherwise the 100 ms limit could swallow the final
        // figure.
        refresh(FDone == FExpected);
    }
    void setPercent(double percent)
    {
        // The first percentage switches the bar from a range in files to 0..100. From then on
        // refresh() takes its estimate from FPercent and ignores the file count.
        if (FPercent < 0)
            FProgress->setRange(0, 100);
        FPercent = percent;
        FProgress->setPosition(qint64(percent));
        refresh(false);
    }
    void reset()
    {
        FOperation.clear();
        FStatus.clear();
        FProgress->setRange(0, 100);
        FProgress->setPosition(0);
        refresh(true);
    }
    bool cancelled() const { return FProgress->cancelled(); }
    void checkCancel()
    {
        // Refreshes first, so that the time keeps moving while one large file is worked on. It
        // leaves by an exception, so it may only be called where one can pass through; the libzip
        // callbacks ask cancelled() instead.
        refresh(false);
        if (FProgress->cancelled())
            throw Cancelled{};
    }

private:
    void refresh(bool force)
    {
        const qint64 now = FClock.elapsed();
        // FLastRefresh starts at -1000, so the first call is never held back.
        if (!force && now - FLastRefresh < 100)
            return;
        FLastRefresh = now;
        if (FPercent >= 0) {
            // Below one percent the projection would swing wildly, so the old texts stay. At 25
            // percent after 20 s the time left is 20000 / 25 * 75 = 60000 ms, shown as "00:01:00".
            if (FPercent > 1) {
                FStatus = QStringLiteral("Wykonano: %1%").arg(qRound(FPercent));
                FTimeLeft = QStringLiteral("Czas pozostały: ") +
                            formatDuration(qint64(double(now) / FPercent * (100 - FPercent)));
                FEstimateAt = now;
            }
        } else if (FExpected > 0 && FDone * 10 > FExpected) {
            // Reached once more than a tenth of the files are done. With 50 of 200 done after 30 s
            // the time left is 30000 / 50 * 150 = 90000 ms, shown as "00:01:30".
            FStatus = QStringLiteral("Wykonano: %1%").arg(qRound(double(FDone) * 100 / double(FExpected)));
            FTimeLeft = QStringLiteral("Czas pozostały: ") +
                        formatDuration(qint64(double(now) / double(FDone) * double(FExpected - FDone)));
            FEstimateAt = now;
        }
        const QString total = QStringLiteral("Czas: ") + formatDuration(FEstimateAt);
        QStringList lines;
        if (!FOperation.isEmpty())
            lines << FOperation;
        lines << FStatus << FTimeLeft << total;
        FProgress->setText(lines.join(u'\n'));
    }

    std::unique_ptr<zv::ui::Progress> FProgress;
    QElapsedTimer FClock;
    qint64 FLastRefresh = -1000;
    // Clock reading at the last estimate. The elapsed time on display is this value, so it stays
    // at zero until the first estimate and always matches the time left beside it.
    qint64 FEstimateAt = 0;
    QString FOperation;
    QString FStatus = QStringLiteral("Wykonano 0%");
    QString FTimeLeft = QStringLiteral("Czas pozostały:");
    qint64 FExpected = 0;
    qint64 FDone = 0;
    // Negative while progress is counted in files; otherwise the percentage done.
    double FPercent = -1;
};

// A folder beside the identity that receives the restored files; what is
// left at its path when it goes out of scope is removed.
struct TBackupOperation::Stage
{
    QString identity;
    std::unique_ptr<QTemporaryDir> dir;
    // Filled during extraction and read by keep(), which must therefore run after the last entry
    // is written.
    QSet<QString> restored; // relative paths written from the archive

    explicit Stage(const QString &identityFolder) : identity(stripSlash(identityFolder))
    {
        // If the identity's path is a symbolic link, the real folder is used. The swap then
        // replaces that folder and leaves the link alone.
        const QFileInfo fi(identity);
        if (fi.exists() && !fi.canonicalFilePath().isEmpty())
            identity = fi.canonicalFilePath();
        const QFileInfo real(identity);
        const QString parent = real.absolutePath();
        if (!QDir().mkpath(parent))
            throw LocalFailure{QStringLiteral("mkpath %1").arg(parent)};
        // The stage lies beside the real folder, so that the hard links and the closing rename can
        // stay within one file system.
        dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/.") + real.fileName() +
                                              QStringLiteral(".restore-XXXXXX"));
        if (!dir->isValid())
            throw LocalFailure{dir->errorString()};
        // Made in advance because the own format's attachments are extracted straight into it.
        if (!QDir().mkpath(path() + u'/' + kAttachments))
            throw LocalFailure{QStringLiteral("mkpath Attachments")};
    }
    QString path() const { return dir->path(); }

    // Brings into the stage, by hard link where possible, every file of the
    // identity that the restore keeps: all but the descriptors, the files
    // directly in "Attachments/", and what the archive brings itself.
    void keep(const QString &from, const QString &rel)
    {
        // Walks the old identity recursively, starting with an empty `rel`. A name already in the
        // stage came from the archive and wins, which is why this runs only after extraction.
        QDir source(from);
        const QFileInfoList items = source.entryInfoList(
            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &fi : items) {
            const QString name = fi.fileName();
            const QString r = rel.isEmpty() ? name : rel + u'/' + name;
            const QString dst = path() + u'/' + r;
            // Only the top level is meant. An old descriptor must not end up next to restored
            // tables, as it would if the archive brought the one name and the old folder held the
            // other.
            if (rel.isEmpty() && (name == kDescriptor || name == kDescriptorV2))
                continue;
            // Real subfolders of "Attachments" are kept, but files and links directly in it are
            // not, even when the archive holds no attachments at all.
            if (rel == kAttachments && !(fi.isDir() && !fi.isSymLink()))
                continue;
            if (fi.isDir() && !fi.isSymLink()) {
                // A folder on both sides is merged by going into it. If the archive put a file
                // there instead, the old folder is left out with everything in it.
                if (lexists(dst)) {
                    if (isRealDir(dst))
                        keep(fi.filePath(), r);
                    continue;
                }
                if (!QDir().mkdir(dst))
                    throw LocalFailure{QStringLiteral("mkdir %1").arg(dst)};
                QFile::setPermissions(dst, fi.permissions());
                keep(fi.filePath(), r);
                continue;
            }
            if (lexists(dst))
                continue;
            // A journal of a database file that the archive replaced would be
            // played onto the restored file by the engine: drop it.
            bool staleJournal = false;
            // If the archive brought "mail.db", then the old "mail.db-wal" loses its last four
            // characters, is found in `restored` and is dropped. A journal from the archive itself
            // was already passed over by the lexists test.
            for (const char *suffix : {"-wal", "-shm", "-journal"}) {
                const QString s = QString::fromLatin1(suffix);
                if (r.endsWith(s) && restored.contains(r.chopped(s.size())))
                    staleJournal = true;
            }
            if (staleJournal)
                continue;
            const QByteArray src8 = QFile::encodeName(fi.filePath());
            const QByteArray dst8 = QFile::encodeName(dst);
            if (fi.isSymLink()) {
                // readlink adds no terminating zero, hence the spare byte. The link's text is
                // copied unchanged; a relative target still fits, because the stage ends up at the
                // identity's own path.
                char target[4096];
                const ssize_t n = ::readlink(src8.constData(), target, sizeof target - 1);
                if (n < 0)
                    throw LocalFailure{QStringLiteral("readlink %1").arg(fi.filePath())};
                target[n] = '\0';
                if (::symlink(target, dst8.constData()) != 0)
                    throw LocalFailure{QStringLiteral("symlink %1").arg(dst)};
                continue;
            }
            // A link costs neither space nor copying time, and the old folder stays complete until
            // the swap. When that folder is deleted later only its names go, since the data lives
            // on under the stage's names. Where linking fails the file is copied.
            if (::link(src8.constData(), dst8.constData()) != 0 && !QFile::copy(fi.filePath(), dst))
                throw LocalFailure{QStringLiteral("copy %1").arg(fi.filePath())};
        }
    }

    // Puts the stage in the identity's place; the old content ends at the
    // stage's path and goes with it.
    void swap()
    {
        const QByteArray id8 = QFile::encodeName(identity);
        const QByteArray st8 = QFile::encodeName(path());
        // With no identity to replace, one rename is enough and nothing is left at the stage's
        // path to remove.
        if (!QFileInfo::exists(identity)) {
            if (::rename(st8.constData(), id8.constData()) != 0)
                throw LocalFailure{QStringLiteral("rename %1").arg(identity)};
            return;
        }
        // A QTemporaryDir is created for its owner alone, so the identity's own permissions are
        // put on it before it takes over.
        QFile::setPermissions(path(), QFileInfo(identity).permissions());
        // The exchange trades both names in one step, so there is no moment at which the
        // identity's path is missing or half filled.
        if (::renameat2(AT_FDCWD, st8.constData(), AT_FDCWD, id8.constData(), RENAME_EXCHANGE) == 0) {
            syncPath(QFileInfo(identity).absolutePath(), true);
            return;
        }
        // Only the errors that mean "not supported here" lead to the two renames below. Any other,
        // such as a refused permission, would hit those as well and is reported at once.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw LocalFailure{
                QStringLiteral("exchange %1: %2").arg(identity, QString::fromLocal8Bit(strerror(errno)))};
        // No exchange on this file system: two renames, undone on failure.
        const QString old = freshNameBeside(identity, QStringLiteral(".old-"));
        const QByteArray old8 = QFile::encodeName(old);
        if (::rename(id8.constData(), old8.constData()) != 0)
            throw LocalFailure{QStringLiteral("rename %1").arg(identity)};
        // At this point the identity's path names nothing. If the stage cannot take it, the old
        // folder is moved back before the failure is reported; if it can, the old folder goes to
        // the stage's path so that the QTemporaryDir deletes it.
        if (::rename(st8.constData(), id8.constData()) != 0) {
            ::rename(old8.constData(), id8.constData());
            throw LocalFailure{QStringLiteral("rename %1").arg(path())};
        }
        ::rename(old8.constData(), st8.constData());
        syncPath(QFileInfo(identity).absolutePath(), true);
    }
};

TBackupOperation::TBackupOperation(TBackupRequest request) : FRequest(std::move(request)) {}

// Defined here because destroying the member that owns a Status needs the complete class.
TBackupOperation::~TBackupOperation() = default;

TBackupOutcome TBackupOperation::Run()
{
    // Failure is the starting value, so a path has to reach its end to report Done.
    FOutcome = TBackupOutcome::Failed;
    FRecordBackupDate = false;
    FStatus = std::make_unique<Status>();
    // Comes before any work, while this run has no temporaries of its own in these folders.
    zv::SweepStaleBackupTemporaries(FRequest.IdentityFolder, QFileInfo(FRequest.ArchiveFile).absolutePath());
    try {
        if (FRequest.Restore)
            FRequest.Zip ? RestoreZip() : RestoreArchive();
        else
            FRequest.Zip ? BackupToZip() : BackupToArchive();
    } catch (const std::exception &e) {
        // Cancelled, BadArchive and LocalFailure do not derive from std::exception and are handled
        // inside the four paths. What arrives here is the rest, such as running out of memory
        // during a restore.
        qCWarning(zvLogDatastore) << (FRequest.Restore ? "restore" : "backup") << "failed:" << e.what();
        FOutcome = TBackupOutcome::Failed;
        zv::ui::messageBox(FRequest.Restore ? kRestoreFailed : kBackupFailed,
                           FRequest.Restore ? zv::ui::Icon::Error : zv::ui::Icon::Warning);
    }
    // Closes the progress window on every outcome.
    FStatus.reset();
    return FOutcome;
}

void TBackupOperation::backupFailed()
{
    FOutcome = TBackupOutcome::Failed;
    FRecordBackupDate = false;
    zv::ui::messageBox(kBackupFailed, zv::ui::Icon::Warning);
}

// Collects absolute paths: the tables named in the list, the spam log, the settings file and, on
// request, the attachments. Names that do not exist are passed over in silence, so `ok` is what
// tells an unreadable list from a set that is merely small or empty.
QStringList BuildBackupSet(const TBackupRequest &request, bool *ok)
{
    if (ok)
        *ok = false;
    const QString identity = stripSlash(request.IdentityFolder);
    // A TableListNumber of 3 reads "Zarvo3.lst", one file name per line.
    QFile list(
        QDir(request.ProgramFolder).filePath(QStringLiteral("Zarvo%1.lst").arg(request.TableListNumber)));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList set;
    auto addIfFile = [&](const QString &path) {
        const QFileInfo fi(path);
        // Lock files are recognised only directly in the identity folder; a file of that name
        // elsewhere is taken.
        if (fi.absolutePath() == QFileInfo(identity).absoluteFilePath() && isFolderLockFile(fi.fileName()))
            return;
        // The spam log may also be in the table list, so a path already taken is not added twice.
        // The comparison is by text.
        if (fi.isFile() && !set.contains(path))
            set << path;
    };
    const QStringList names = QString::fromUtf8(list.readAll()).split(u'\n');
    for (const QString &line : names) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            addIfFile(identity + u'/' + name);
    }
    for (const char *spam : {"spam_log.blb", "spam_log.dat", "spam_log.idx"})
        addIfFile(identity + u'/' + QString::fromLatin1(spam));
    // The settings file may lie outside the identity folder, hence its own absolute path.
    if (!request.SettingsFileName.isEmpty())
        addIfFile(QFileInfo(request.SettingsFileName).absoluteFilePath());
    if (request.IncludeAttachments) {
        // Subfolders are listed too, but the own format holds files only.
        const QFileInfoList items = QDir(identity + u'/' + kAttachments)
                                        .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &fi : items)
            addIfFile(fi.absoluteFilePath());
    }
    if (ok)
        *ok = true;
    return set;
}

// The frame around both kinds of backup: `write` has to leave a complete, closed file at `temp`,
// and everything else happens here. It gets `target` too, to choose its work folder or to leave
// the previous backup out.
void TBackupOperation::writeBackup(
    const char *format, const std::function<void(const QString &target, const QString &temp)> &write)
{
    FRecordBackupDate = false;
    const QString target = QFileInfo(FRequest.ArchiveFile).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        qCWarning(zvLogDatastore) << "backup: the folder of" << target << "cannot be made";
        backupFailed();
        return;
    }
    FStatus->setOperation(kBackupOperation);
    // Written beside the target and renamed into place only when complete.
    QString temp;
    try {
        // If no name can be found, `temp` stays empty and the clean-up below has nothing to
        // remove.
        temp = freshNameBeside(target, QStringLiteral(".part-"));
        write(target, temp);
        moveIntoPlace(temp, target);
        FStatus->reset();
        FOutcome = TBackupOutcome::Done;
        // Only a backup made with table list 3 asks for its date to be recorded; with another list
        // the flag stays false although the outcome is Done.
        FRecordBackupDate = FRequest.TableListNumber == 3;
        return;
    } catch (const Cancelled &) {
        // Cancelling is not a failure, so no message follows.
        qCDebug(zvLogDatastore) << "backup to" << format << "cancelled";
        FOutcome = TBackupOutcome::Cancelled;
    } catch (...) {
        qCWarning(zvLogDatastore) << "backup to" << format << "failed:" << failureText();
        FOutcome = TBackupOutcome::Failed;
    }
    // Reached only after a cancel or a failure. The target has not been replaced, so an earlier
    // backup of that name is still there.
    if (!temp.isEmpty())
        QFile::remove(temp);
    if (FOutcome == TBackupOutcome::Failed)
        backupFailed();
}

void TBackupOperation::BackupToArchive()
{
    writeBackup("an archive", [this](const QString &target, const QString &temp) {
        bool listed = false;
        const QStringList set = BuildBackupSet(FRequest, &listed);
        if (!listed)
            throw LocalFailure{QStringLiteral("table list")};
        FStatus->setExpected(set.size());

        TZLBArc2 archive;
        archive.CompressionLevel = FRequest.Compress ? fcDefault : fcNone;
        archive.TempFolder = QFileInfo(target).absolutePath();
        archive.MaxMemoryUsage = 25;
        // A cancel throws out of this callback, through the archive's code, and is caught in
        // writeBackup.
        archive.OnFileAddUpdate = [this](const QString &, const QString &) {
            FStatus->stepFile();
            FStatus->checkCancel();
        };
        // Also checked in the middle of a file, so that a large table does not delay the answer to
        // Cancel.
        archive.OnProgress = [this](const QString &, int) { FStatus->checkCancel(); };
        archive.CreateArchive(temp);
        archive.AddFiles(set, false);
        // A listed file that could not be read makes the backup incomplete.
        if (archive.FileCount() != set.size())
            throw LocalFailure{QStringLiteral("unreadable file")};
        archive.CloseArchive();
    });
}

namespace {

struct ZipFile
{
    // `path` is where the file is read from, `rel` the name it gets in the zip.
    QString path;
    QString rel;
};

// Takes whatever the folder holds, not just the tables in the list as BuildBackupSet does. Without
// `recurse` every subfolder is left out, not only the attachments. `skip` holds the absolute paths
// of the target and its temporary, for a backup saved into the identity folder itself.
void collectZipFiles(const QString &folder, const QString &rel, bool recurse, const QSet<QString> &skip,
                     QList<ZipFile> &out)
{
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : items) {
        const QString r = rel.isEmpty() ? fi.fileName() : rel + u'/' + fi.fileName();
        if (fi.isDir()) {
            // Linked folders are not entered, which rules out endless loops. A link to a file
            // passes the isFile test below and is stored with the content it points to.
            if (recurse && !fi.isSymLink())
                collectZipFiles(fi.filePath(), r, recurse, skip, out);
        } else if (fi.isFile() && !skip.contains(fi.absoluteFilePath()) && !isFolderLockFile(r)) {
            out.append({fi.filePath(), r});
        }
    }
}

// libzip's C callbacks get this through their `state` pointer, so it has to live until zip_close
// returns.
struct ZipCallbacks
{
    std::function<void(double)> progress;
    std::function<bool()> cancel;
};

void zipProgress(zip_t *, double fraction, void *state)
{
    static_cast<ZipCallbacks *>(state)->progress(fraction * 100.0);
}

// A non-zero answer makes libzip abandon zip_close.
int zipCancel(zip_t *, void *state) { return static_cast<ZipCallbacks *>(state)->cancel() ? 1 : 0; }

// A zip entry whose deflate bytes come already packed from the parallel
// deflater; libzip copies them as they are and takes the CRC from the stat
// that follows the last read.
struct PackedEntry
{
    // Shared by all entries and not owned. It hands out chunks in the order of its path list, so
    // the entries must be read in that same order.
    TParallelDeflate *deflater;
    zip_uint64_t expectedSize;
    time_t mtime;
    TParallelDeflate::Chunk chunk;
    // How much of `chunk` has been handed over; equal to its size when a new one is due, as at the
    // very start when both are 0.
    qsizetype offset = 0;
    quint32 crc = 0;
    zip_uint64_t size = 0;
    bool started = false;
    bool ended = false;
    zip_error_t error{};
};

zip_int64_t packedEntryCallback(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *e = static_cast<PackedEntry *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Chunks taken from the deflater cannot be had again, so an entry can be read only once
        // and a second open is refused.
        if (e->started) {
            zip_error_set(&e->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        e->started = true;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t copied = 0;
        while (copied < len) {
            // The chunk is used up. With room for 8192 bytes and a chunk of 5000, the loop copies
            // 5000, takes the next chunk, copies 3192 of it and keeps the rest for the next call.
            // An empty last chunk simply comes back here and ends the loop.
            if (e->offset == e->chunk.data.size()) {
                if (e->ended)
                    break;
                e->chunk = e->deflater->Take();
                e->offset = 0;
                if (e->chunk.failed) {
                    e->ended = true;
                    zip_error_set(&e->error, ZIP_ER_READ, EIO);
                    return -1;
                }
                // Joins the chunks' checksums without reading the data again. This needs each
                // chunk's unpacked length, which is what chunk.size holds; the packed length is
                // data.size().
                e->crc = quint32(crc32_combine(e->crc, e->chunk.crc, e->chunk.size));
                e->size += zip_uint64_t(e->chunk.size);
                e->ended = e->chunk.last;
                continue;
            }
            const qsizetype n = qMin<qsizetype>(e->chunk.data.size() - e->offset, qsizetype(len - copied));
            std::memcpy(static_cast<char *>(data) + copied, e->chunk.data.constData() + e->offset, size_t(n));
            e->offset += n;
            copied += zip_uint64_t(n);
        }
        // Zero tells libzip that the entry is complete.
        return zip_int64_t(copied);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        // Naming deflate as the method is what makes libzip take the bytes as already packed
        // rather than pack them again.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = e->mtime;
        st->size = e->expectedSize;
        // Until the last byte is handed over, the size is the one found on disk and there is no
        // CRC. Afterwards both come from what was really read, so a file that grew or shrank
        // meanwhile still gets a matching header.
        if (e->ended && e->offset == e->chunk.data.size()) {
            st->size = e->size;
            st->crc = e->crc;
            st->valid |= ZIP_STAT_CRC;
        }
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
        // libzip owns the entry through its source and asks for this once. The deflater must not
        // be touched here: when a backup fails it is already destroyed by the time zip_discard
        // frees the sources.
        delete e;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip has to read the entry once from front to back. The
        // list ends with -1.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

void TBackupOperation::BackupToZip()
{
    writeBackup("a zip file", [this](const QString &target, const QString &temp) {
        // The count only sets the first range of the bar; setPercent takes over as soon as
        // zip_close reports progress.
        FStatus->setExpected(BuildBackupSet(FRequest).size());
        QList<ZipFile> files;
        const QString identity = stripSlash(FRequest.IdentityFolder);
        collectZipFiles(identity, QString(), FRequest.IncludeAttachments, {target, temp}, files);
        // libzip writes no file for an archive without entries, which would leave nothing to move
        // into place.
        if (files.isEmpty())
            throw LocalFailure{QStringLiteral("empty identity folder")};

        int error = 0;
        zip_t *za = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!za)
            throw LocalFailure{QStringLiteral("zip_open %1").arg(error)};
        // Holds `za` by reference: once zip_close has succeeded the handle is freed, and setting
        // `za` to null below keeps it from being discarded again.
        auto discard = qScopeGuard([&za] {
            if (za)
                zip_discard(za);
        });
        // Entries are packed ahead on all cores and written in order.
        std::optional<TParallelDeflate> deflater;
        if (FRequest.Compress) {
            // The same order as the loop below, because each entry takes the next chunks whatever
            // file they belong to.
            QStringList paths;
            for (const ZipFile &f : std::as_const(files))
                paths << f.path;
            deflater.emplace(paths, 6);
        }
        for (const ZipFile &f : std::as_const(files)) {
            zip_source_t *src = nullptr;
            if (deflater) {
                const QFileInfo info(f.path);
                auto *entry = new PackedEntry{&*deflater,
                                              zip_uint64_t(info.size()),
                                              time_t(info.lastModified().toSecsSinceEpoch()),
                                              {}};
                src = zip_source_function(za, packedEntryCallback, entry);
                // libzip does not send ZIP_SOURCE_FREE for a source it never made, so the entry is
                // deleted here.
                if (!src)
                    delete entry;
            } else {
                src = zip_source_file(za, QFile::encodeName(f.path).constData(), 0, 0);
            }
            if (!src)
                throw LocalFailure{QString::fromUtf8(zip_strerror(za))};
            const zip_int64_t index =
                zip_file_add(za, f.rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                // A successful zip_file_add passes the source to the archive; after a failed one
                // it is still ours to free.
                zip_source_free(src);
                throw LocalFailure{QString::fromUtf8(zip_strerror(za))};
            }
            // libzip would take level 9 for 0; "normal" is zlib's 6, as the
            // zip tool uses.
            if (zip_set_file_compression(za, zip_uint64_t(index),
                                         FRequest.Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                         FRequest.Compress ? 6 : 0) != 0)
                throw LocalFailure{QString::fromUtf8(zip_strerror(za))};
        }
        // zip_close reports a cancel and a real error alike, so the callback notes which it was.
        // It must not throw, as the exception would have to pass through C code.
        bool cancelled = false;
        ZipCallbacks callbacks{[this](double p) { FStatus->setPercent(p); },
                               [this, &cancelled] {
                                   cancelled = FStatus->cancelled();
                                   return cancelled;
                               }};
        // The 0.001 asks for a call at about every tenth of a percent.
        zip_register_progress_callback_with_state(za, 0.001, zipProgress, nullptr, &callbacks);
        zip_register_cancel_callback_with_state(za, zipCancel, nullptr, &callbacks);
        // Writing happens here: every file is read, packed and written.
        if (zip_close(za) != 0) {
            const QString why = QString::fromUtf8(zip_strerror(za));
            if (cancelled)
                throw Cancelled{};
            throw LocalFailure{why};
        }
        za = nullptr;
    });
}

void TBackupOperation::finishRestore(Stage &stage)
{
    // The last chance to cancel: linking the old files and swapping the folders run without asking
    // again.
    if (FStatus->cancelled())
        throw Cancelled{};
    // A restore may also create an identity that does not exist yet; then there is nothing to
    // keep.
    if (QFileInfo::exists(stage.identity))
        stage.keep(stage.identity, QString());
    stage.swap();
    FStatus->reset();
    FOutcome = TBackupOutcome::Done;
}

void TBackupOperation::RestoreArchive()
{
    // A file named ".zip" is read as a zip whatever the request says.
    if (QFileInfo(FRequest.ArchiveFile).suffix().compare(u"zip", Qt::CaseInsensitive) == 0) {
        RestoreZip();
        return;
    }
    const QString file = FRequest.ArchiveFile;
    try {
        TZLBArc2 archive;
        archive.VerifyArchiveCRC = true;
        archive.VerifyFileCRC = true;
        archive.OnProgress = [this](const QString &, int) { FStatus->checkCancel(); };
        try {
            archive.OpenArchive(file);
        } catch (const EZLBArchiveError &e) {
            qCWarning(zvLogDatastore) << "restore: the archive cannot be opened:" << e.Message();
            throw BadArchive{};
        }
        bool hasDescriptor = false;
        // Every name is checked before the stage is made, so one bad name refuses the whole
        // archive with nothing written.
        for (int i = 0; i < archive.FileCount(); ++i) {
            const QString name = archive.GetEntry(i).FileName;
            if (!TZLBArc2::IsSafeEntryName(name))
                throw BadArchive{};
            hasDescriptor |= name == kDescriptor || name == kDescriptorV2;
        }
        // The restore removes the descriptors first: without one in the
        // archive the identity could not be opened again.
        if (!hasDescriptor) {
            FOutcome = TBackupOutcome::Failed;
            zv::ui::messageBox(kIncomplete, zv::ui::Icon::Error);
            return;
        }
        FStatus->setExpected(archive.FileCount());
        FStatus->setOperation(kRestoreOperation);

        // Lives inside the try block, so after a failure the stage folder is removed before a
        // handler shows its message.
        Stage stage(FRequest.IdentityFolder);
        for (int i = 0; i < archive.FileCount(); ++i) {
            const QString name = archive.GetEntry(i).FileName;
            // The own format stores attachments without their folder and a leading digit marks
            // them: "12.jpg" goes to "Attachments/12.jpg", while "mail.db" stays at the top.
            const bool attachment = name.at(0).unicode() >= '0' && name.at(0).unicode() <= '9';
            const QString rel = attachment ? kAttachments + u'/' + name : name;
            if (isFolderLockFile(rel)) {
                // A skipped lock file still counts as a step, so the bar can reach its end.
                FStatus->stepFile();
                continue;
            }
            try {
                archive.ExtractFile(attachment ? stage.path() + u'/' + kAttachments : stage.path(), i);
            } catch (const EZLBWriteError &e) {
                // A failed write points to the disk and not to the archive, so the user must not
                // be told that the backup is damaged.
                throw LocalFailure{e.Message()};
            } catch (const EZLBArchiveError &e) {
                qCWarning(zvLogDatastore)
                    << "restore: entry" << name << "cannot be extracted:" << e.Message();
                throw BadArchive{};
            }
            stage.restored.insert(rel);
            FStatus->stepFile();
            FStatus->checkCancel();
        }
        archive.CloseArchive();
        finishRestore(stage);
    } catch (const Cancelled &) {
        qCDebug(zvLogDatastore) << "restore cancelled";
        FOutcome = TBackupOutcome::Cancelled;
    } catch (const BadArchive &) {
        qCWarning(zvLogDatastore) << "restore: damaged or unsafe backup" << file;
        FOutcome = TBackupOutcome::Failed;
        zv::ui::messageBox(kCorrupted.arg(file), zv::ui::Icon::Error);
    } catch (const LocalFailure &f) {
        qCWarning(zvLogDatastore) << "restore: the identity folder cannot be written:" << f.detail;
        FOutcome = TBackupOutcome::Failed;
        zv::ui::messageBox(kRestoreFailed, zv::ui::Icon::Error);
    }
}

void TBackupOperation::RestoreZip()
{
    const QString file = FRequest.ArchiveFile;
    // Declared outside the try block so that the end of the method can discard it after any
    // handler.
    zip_t *za = nullptr;
    try {
        int error = 0;
        // ZIP_CHECKCONS has libzip compare the archive's headers with each other and refuse one
        // that does not agree with itself.
        za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!za)
            throw BadArchive{};

        struct Item
        {
            zip_uint64_t index;
            QString rel;
            bool folder;
            zip_uint64_t size;
            time_t mtime;
        };
        QList<Item> items;
        bool hasDescriptor = false;
        quint64 total = 0;
        const zip_int64_t count = zip_get_num_entries(za, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0 ||
                !(st.valid & ZIP_STAT_NAME))
                throw BadArchive{};
            const QString name = QString::fromUtf8(st.name);
            const std::optional<QString> rel = safeZipPath(name);
            if (!rel)
                throw BadArchive{};
            if (rel->isEmpty())
                continue;
            // Judged by the stored name, since safeZipPath has already dropped the trailing slash.
            const bool folder = name.endsWith(u'/') || name.endsWith(u'\\');
            if (!folder && isFolderLockFile(*rel))
                continue;
            const zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
            // A missing modification time becomes 0, which later leaves the restored file with the
            // time of its writing.
            items.append({zip_uint64_t(i), *rel, folder, size, (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0});
            total += size;
            // Only "zarvo_db.dat" at the top level counts; the same name in a subfolder does not.
            if (!folder && *rel == kDescriptor)
                hasDescriptor = true;
        }
        if (!hasDescriptor) {
            zip_discard(za);
            za = nullptr;
            FOutcome = TBackupOutcome::Failed;
            zv::ui::messageBox(kIncomplete, zv::ui::Icon::Error);
            return;
        }
        FStatus->setExpected(items.size());
        FStatus->setOperation(kRestoreOperation);

        Stage stage(FRequest.IdentityFolder);
        quint64 written = 0;
        QByteArray buf(256 * 1024, Qt::Uninitialized);
        for (const Item &item : std::as_const(items)) {
            const QString dst = stage.path() + u'/' + item.rel;
            if (item.folder) {
                if (!QDir().mkpath(dst))
                    throw LocalFailure{QStringLiteral("mkpath %1").arg(dst)};
                continue;
            }
            // A zip need not list its folders, so each file makes its own.
            if (!QDir().mkpath(QFileInfo(dst).absolutePath()))
                throw LocalFailure{QStringLiteral("mkpath %1").arg(dst)};
            QFile out(dst);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw LocalFailure{out.errorString()};
            zip_file_t *zf = zip_fopen_index(za, item.index, 0);
            if (!zf)
                throw BadArchive{};
            zip_uint64_t got = 0;
            for (;;) {
                const zip_int64_t n = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
                if (n < 0) {
                    zip_fclose(zf);
                    throw BadArchive{}; // bad data or CRC
                }
                if (n == 0)
                    break;
                if (out.write(buf.constData(), n) != n) {
                    zip_fclose(zf);
                    throw LocalFailure{out.errorString()};
                }
                got += zip_uint64_t(n);
                written += zip_uint64_t(n);
                // Progress goes by unpacked bytes, not by entries, so a single large table moves
                // the bar steadily.
                FStatus->setPercent(total ? double(written) * 100.0 / double(total) : 100.0);
                FStatus->checkCancel();
            }
            // The length must also match the one listed in the archive; an entry that ends early
            // counts as damage.
            if (zip_fclose(zf) != 0 || got != item.size)
                throw BadArchive{};
            if (item.mtime > 0)
                out.setFileTime(QDateTime::fromSecsSinceEpoch(item.mtime), QFileDevice::FileModificationTime);
            if (!out.flush())
                throw LocalFailure{out.errorString()};
            out.close();
            stage.restored.insert(item.rel);
        }
        // Everything is unpacked by now, so the archive is let go before the identity is replaced.
        zip_discard(za);
        za = nullptr;
        finishRestore(stage);
    } catch (const Cancelled &) {
        qCDebug(zvLogDatastore) << "restore cancelled";
        FOutcome = TBackupOutcome::Cancelled;
    } catch (const BadArchive &) {
        qCWarning(zvLogDatastore) << "restore: damaged or unsafe backup" << file;
        FOutcome = TBackupOutcome::Failed;
        zv::ui::messageBox(kCorrupted.arg(file), zv::ui::Icon::Error);
    } catch (const LocalFailure &f) {
        qCWarning(zvLogDatastore) << "restore: the identity folder cannot be written:" << f.detail;
        FOutcome = TBackupOutcome::Failed;
        zv::ui::messageBox(kRestoreFailed, zv::ui::Icon::Error);
    }
    // Still set only when an exception cut the work short; the other ways out discard the handle
    // and clear it themselves.
    if (za)
        zip_discard(za);
}

bool IsOwnFormatBackupName(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower() == u"bak";
}

// For "/b" and "/data/main/" the result is "/b/main(" followed by the date and ").zip". An empty
// backup folder gives the bare file name.
QString GetAutoBackupFileName(const QString &backupFolder, const QString &identityFolder, const QDate &today)
{
    QString folder = backupFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    const QString name = QFileInfo(stripSlash(identityFolder)).fileName();
    return folder + name + u'(' + DateToStr(today) + QStringLiteral(").zip");
}

// A folder that is set but does not exist on this computer is passed over for the default one.
QString BackupFolderHere(const QString &backupFolder)
{
    if (!backupFolder.isEmpty() && QFileInfo(backupFolder).isDir())
        return backupFolder;
    TZvSettings defaults;
    defaults.SetDefaults();
    return defaults.BackupFolder;
}

QStringList BackupNameFilters()
{
    return {QStringLiteral("Pliki kopii zapasowej (*.bak)"), QStringLiteral("Pliki kopii zapasowej (*.zip)")};
}

QString AutoBackupNameFilter()
{
    // Takes the suffix from a name built with empty arguments, so the filter follows
    // GetAutoBackupFileName if its format changes. Now it is "zip", which picks the second filter.
    const QString pattern =
        QStringLiteral("(*.%1)").arg(QFileInfo(GetAutoBackupFileName({}, {}, {})).suffix());
    for (const QString &filter : BackupNameFilters())
        if (filter.endsWith(pattern))
            return filter;
    return BackupNameFilters().constFirst();
}

// Counts whole days up to the start of `today`, not up to the present moment. With no valid last
// backup the answer is a huge number, so that any "at least so many days" test succeeds.
qint64 WholeDaysSinceBackup(const QDateTime &lastBackup, const QDate &today)
{
    if (!lastBackup.isValid())
        return std::numeric_limits<qint32>::max();
    // Calendar days, so that a change of clocks does not shorten a day.
    const qint64 days = lastBackup.date().daysTo(today);
    // A day that began before the backup is not whole. From 1 May 18:00 to 3 May there are 2
    // calendar days but 1 whole day; a backup made at midnight exactly gives 2, and one made
    // earlier today gives -1.
    return lastBackup.time() > QTime(0, 0) ? days - 1 : days;
}

bool IsBackupDueOnClose(TBackupType type, const QDateTime &lastBackup, const QDate &today)
{
    if (type != btOnExit)
        return false;
    if (!lastBackup.isValid())
        return true;
    // After a backup on 1 May at 18:00, closing on 3 May gives 1 whole day and none is due; on 4
    // May it gives 2 and one is.
    return QDateTime(today, QTime(0, 0)) > lastBackup && WholeDaysSinceBackup(lastBackup, today) >= 2;
}

bool IsDailyBackupDue(TBackupType type, const QTime &backupTime, const QDateTime &now,
                      const QDateTime &lastBackup, bool todaysBackupExists)
{
    if (type != btEveryday)
        return false;
    const QTime t = now.time();
    // True only during the one matching minute, seconds ignored, so the caller has to ask at least
    // once a minute or the day is missed.
    if (t.hour() != backupTime.hour() || t.minute() != backupTime.minute())
        return false;
    // Once the backup is made, today's file exists and the day count is below 2, so further
    // questions in the same minute get no. If the file is missing, a backup is due however recent
    // the last one was.
    return !(todaysBackupExists && WholeDaysSinceBackup(lastBackup, now.date()) < 2);
}
