#pragma once

#include <QString>

namespace zv::db {

// Who holds which table open in this process, and across processes an
// advisory lock per table on the folder's lock file. An exclusive open
// succeeds only while nobody else has the table open; a shared open only while
// nobody holds it exclusively. Failures raise ZV_ERR_INUSE.
class TableUse
{
public:
    // `folder` empty: in-process only (memory tables).
    static void Acquire(const QString &folder, const QString &file, const QString &table, bool exclusive);
    static void Release(const QString &folder, const QString &file, const QString &table, bool exclusive);
    // Number of opens of the table in this process.
    static int Users(const QString &file, const QString &table);
    // Number of opens of any table of the file in this process.
    static int FileUsers(const QString &file);
    // Byte of the folder's lock file that stands for the table.
    static qint64 LockOffset(const QString &file, const QString &table);
};

inline constexpr const char *kLockFileName = "zv.lck";

} // namespace zv::db
