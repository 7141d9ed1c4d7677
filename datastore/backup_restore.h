#pragma once

#include "foundation/settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>

// Backup of an identity folder into one file and restore from it: the
// program's own archive format (".bak": a chosen set of files, no paths) or
// zip (anything else: the whole folder). The identity must be closed while a
// run lasts. Progress, status texts and Cancel go through platform/ui, the
// error boxes through zv::ui::messageBox.

// What the caller sets before a run.
struct TBackupRequest
{
    bool Restore = false;
    bool Zip = true;
    bool IncludeAttachments = true;
    QString IdentityFolder;
    QString ArchiveFile;
    QString ProgramFolder;    // holds "Zarvo<n>.lst"
    QString SettingsFileName; // the identity's settings file, wherever it lies
    bool Compress = true;
    int TableListNumber = 3;
};

enum class TBackupOutcome { Done, Failed, Cancelled };

// One backup or restore run (the work of the backup progress window).
//
// A backup writes a new file beside the target and renames it into place
// once it is complete, so a failed or cancelled run leaves the previous
// archive as it was. A restore unpacks into a folder beside the identity,
// checks every entry, and only then swaps the folders; a bad archive leaves
// the identity untouched.
class TBackupOperation
{
public:
    explicit TBackupOperation(TBackupRequest request);
    ~TBackupOperation();
    TBackupOperation(const TBackupOperation &) = delete;
    TBackupOperation &operator=(const TBackupOperation &) = delete;

    const TBackupRequest &Request() const { return FRequest; }

    // Runs the operation the request asks for, with a progress window
    // captioned "Kopia zapasowa"; failures are shown, never thrown.
    TBackupOutcome Run();

    TBackupOutcome Outcome() const { return FOutcome; }
    // True only when a backup with table list 3 was completely written and
    // renamed into place: the caller then records LastBackup.
    bool RecordBackupDate() const { return FRecordBackupDate; }

    void BackupToArchive();
    void BackupToZip();
    void RestoreArchive();
    void RestoreZip();

private:
    class Status;
    struct Stage;

    void backupFailed();
    // The start and end both backups share: the target's folder, a
    // temporary file beside the target that `write` fills, the rename into
    // place, and the outcome. `format` names it in the log.
    void writeBackup(const char *format,
                     const std::function<void(const QString &target, const QString &temp)> &write);
    void finishRestore(Stage &stage);

    TBackupRequest FRequest;
    std::unique_ptr<Status> FStatus;
    TBackupOutcome FOutcome = TBackupOutcome::Failed;
    bool FRecordBackupDate = false;
};

// The files of an own-format backup, in archive order: the table files named
// in "Zarvo<n>.lst" that exist, the spam log files, the settings file and,
// with attachments, the files directly in "Attachments/". Nothing when the
// list file cannot be read (`ok` is then cleared).
QStringList BuildBackupSet(const TBackupRequest &request, bool *ok = nullptr);

// True for the own format: the lower-cased extension is ".bak".
bool IsOwnFormatBackupName(const QString &fileName);

// "<BackupFolder><identity folder's last component>(yyyy-MM-dd).zip".
QString GetAutoBackupFileName(const QString &backupFolder, const QString &identityFolder, const QDate &today);

// Where the backup dialogs open: `backupFolder` when it is there, else the
// default one of a new identity (settings restored from a backup made in
// another home name that home's folder).
QString BackupFolderHere(const QString &backupFolder);

// The filters of the dialogs that choose a backup file: the own format's,
// then zip's.
QStringList BackupNameFilters();
// The one of them matching the backups the settings make (the automatic
// backups' kind), chosen first in those dialogs.
QString AutoBackupNameFilter();

// Whole days from the last backup to the start of `today`; a null date-time
// (never backed up) counts as very long ago.
qint64 WholeDaysSinceBackup(const QDateTime &lastBackup, const QDate &today);

// Closing the identity backs it up when the type is btOnExit, today is after
// the last backup and at least two whole days lie between them.
bool IsBackupDueOnClose(TBackupType type, const QDateTime &lastBackup, const QDate &today);

// The daily backup runs in the minute of `backupTime` unless today's
// automatic backup file exists and the last backup is less than two whole
// days old.
bool IsDailyBackupDue(TBackupType type, const QTime &backupTime, const QDateTime &now,
                      const QDateTime &lastBackup, bool todaysBackupExists);
