#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zv::db {

// An open that its owner gives up when asked: `Close` ends the reader (its
// dataset and the connection that read the file under the old key).
struct TableReader
{
    QString Name; // for the log: database and table
    std::function<void()> Close;
};

// Who holds which table open in this process, and across processes an
// advisory lock per table on the folder's lock file. An exclusive open
// succeeds only while nobody else has the table open; a shared open only while
// nobody holds it exclusively. Failures raise ZV_ERR_INUSE.
class TableUse
{
public:
    // `folder` empty: in-process only (memory tables). A `reader` is
    // registered with the open until its Release.
    static void Acquire(const QString &folder, const QString &file, const QString &table, bool exclusive,
                        const TableReader *reader = nullptr);
    static void Release(const QString &folder, const QString &file, const QString &table, bool exclusive,
                        const TableReader *reader = nullptr);
    // Closes every registered reader of a table in `folder` that belongs to
    // the calling thread, before work that needs the folder's tables alone.
    // Returns the names of the readers left open (other threads' own), whose
    // tables an exclusive open still refuses.
    static QStringList CloseReaders(const QString &folder);
    // Number of opens of the table in this process.
    static int Users(const QString &file, const QString &table);
    // Number of opens of any table of the file in this process.
    static int FileUsers(const QString &file);
    // Byte of the folder's lock file that stands for the table.
    static qint64 LockOffset(const QString &file, const QString &table);
};

// The folder as a whole, on a byte of the same lock file beyond the tables':
// every process that works in the folder holds it shared, and work that
// replaces the folder's files (a new password, compaction, a restore) holds
// it exclusively. Opens are counted in the process; the strongest one
// decides the lock the process holds.
class FolderUse
{
public:
    // False when another process holds the folder the other way (or, for
    // `exclusive`, at all); nothing is taken then.
    [[nodiscard]] static bool Acquire(const QString &folder, bool exclusive);
    static void Release(const QString &folder, bool exclusive);
    static constexpr qint64 kLockOffset = qint64(1) << 24;
};

// Writers waiting for a folder's write lock, marked on a byte of the same
// lock file (and counted in the process): a long write (a batch of a
// receive, an import) that sees one ends its transaction, and the next
// transaction waits for them to get in first. A thread waits for one lock
// at a time; its mark stays from the first refusal until its statement
// returns.
class WriteWaits
{
public:
    static void Begin(const QString &folder);
    // Ends the calling thread's wait, if it has one.
    static void End();
    // Whether a writer of this process or another waits on the folder.
    static bool Any(const QString &folder);
    // Around the time a writer that just committed holds back for those that
    // wait: they try again then, not only when their wait time is up.
    static void BeginYield(const QString &folder);
    static void EndYield(const QString &folder);
    static bool Yielding(const QString &folder);
    static constexpr qint64 kLockOffset = FolderUse::kLockOffset + 1;
    static constexpr qint64 kYieldOffset = FolderUse::kLockOffset + 2;
};

inline constexpr const char *kLockFileName = "zv.lck";

} // namespace zv::db
