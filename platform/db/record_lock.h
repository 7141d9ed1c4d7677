#pragma once

#include <QString>

class TZvDatabase;

namespace zv::db {

// A pessimistic lock on one row, held while the object lives. SQLite locks
// whole files, so a row that one session edits is claimed by a byte of the
// folder's row-lock file (`kRowLockFileName`) with an open-file-description
// lock: each holder has its own descriptor, so two sessions conflict whether
// they share a process or not, and a lock vanishes with a process that
// dies. A taken row is retried the session's LockRetryCount times,
// LockWaitTime ms apart, then ZV_ERR_LOCKED is raised. Databases without a
// folder (memory) have nothing to share and always succeed.
class TZvRecordLock
{
public:
    TZvRecordLock(TZvDatabase &db, const QString &table, qint64 rowId);
    ~TZvRecordLock();
    TZvRecordLock(const TZvRecordLock &) = delete;
    TZvRecordLock &operator=(const TZvRecordLock &) = delete;

    const QString &Table() const { return FTable; }
    qint64 RowId() const { return FRowId; }

private:
    QString FTable;
    qint64 FRowId;
    int FFd = -1;
};

inline constexpr const char *kRowLockFileName = "zv_rows.lck";

} // namespace zv::db
