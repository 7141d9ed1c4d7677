/*
 * Keeps count of who uses which table and folder, and shows it to other processes as one-byte
 * fcntl locks in a lock file per folder. Such locks belong to the whole process, not to a thread,
 * so a byte is taken for the first user and given back by the last. Acquire and Release therefore
 * have to pair up with the same arguments. WriteWaits counts its marks in the same way.
 */
#include "platform/db/table_locks.h"

#include "platform/db/engine_error.h"
#include "platform/db/logging.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace zv::db {

namespace {

// An exclusive user is counted in `shared` as well, so that count alone tells when the last one
// leaves.
struct Use
{
    int shared = 0;
    bool exclusive = false;
};

// One mutex guards all the maps below. It is not recursive, so nothing that comes back to these
// classes may be called while it is held.
QMutex &mutex()
{
    static QMutex m;
    return m;
}

QHash<QString, Use> &uses()
{
    static QHash<QString, Use> u;
    return u;
}

QHash<QString, int> &lockFiles()
{
    static QHash<QString, int> f;
    return f;
}

struct ReaderEntry
{
    QString folder;
    QThread *thread = nullptr;
};

QHash<const TableReader *, ReaderEntry> &readers()
{
    static QHash<const TableReader *, ReaderEntry> r;
    return r;
}

QString keyOf(const QString &file, const QString &table) { return file + QLatin1Char('|') + table.toLower(); }

// FNV-1a: the same offset for a table in every process.
off_t lockOffset(const QString &file, const QString &table)
{
    // Only the last part of the file path is hashed, so processes that reach the file by different
    // paths agree on the byte.
    quint32 h = 2166136261u;
    const QByteArray bytes = (QDir(file).dirName() + QLatin1Char('|') + table.toLower()).toUtf8();
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return static_cast<off_t>(h % (1u << 24));
}

int lockFd(const QString &folder)
{
    auto &files = lockFiles();
    auto it = files.find(folder);
    if (it != files.end())
        return it.value();
    const QByteArray path = QDir(folder).filePath(QString::fromLatin1(kLockFileName)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        files.insert(folder, fd); // kept open: closing any descriptor drops the process's locks
    return fd;
}

bool setLockAt(const QString &folder, off_t offset, short type)
{
    if (folder.isEmpty())
        return true;
    const int fd = lockFd(folder);
    if (fd < 0)
        return true; // a read-only folder cannot hold a lock file; the in-process check still applies
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    // F_SETLK does not wait: a conflicting lock of another process gives false at once. On a byte
    // already held it changes the lock's type.
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

bool setLock(const QString &folder, const QString &file, const QString &table, short type)
{
    return setLockAt(folder, lockOffset(file, table), type);
}

struct FolderCount
{
    int shared = 0;
    int exclusive = 0;
};

QHash<QString, FolderCount> &folderUses()
{
    static QHash<QString, FolderCount> u;
    return u;
}

QString folderKey(const QString &folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }

// One exclusive use outweighs any number of shared ones: two shared and one exclusive make a write
// lock, which falls back to a read lock when the exclusive one ends.
short folderLockType(const FolderCount &c)
{
    return c.exclusive > 0 ? F_WRLCK : c.shared > 0 ? F_RDLCK : F_UNLCK;
}

[[noreturn]] void inUse(const QString &table)
{
    throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is in use").arg(table));
}

} // namespace

void TableUse::Acquire(const QString &folder, const QString &file, const QString &table, bool exclusive,
                       const TableReader *reader)
{
    QMutexLocker lock(&mutex());
    Use &u = uses()[keyOf(file, table)];
    if (u.exclusive || (exclusive && u.shared > 0))
        inUse(table);
    // Later shared users rely on the read lock already held. An exclusive one is always first
    // here, as the check above refuses it next to others.
    const bool first = u.shared == 0;
    if (first && !setLock(folder, file, table, exclusive ? F_WRLCK : F_RDLCK)) {
        // The lookup above created an empty entry; it goes away again, and `u` with it, so that a
        // refused table is not left in the map.
        if (u.shared == 0 && !u.exclusive)
            uses().remove(keyOf(file, table));
        inUse(table);
    }
    if (exclusive)
        u.exclusive = true;
    ++u.shared;
    if (reader && !folder.isEmpty())
        readers().insert(reader, {folder, QThread::currentThread()});
}

void TableUse::Release(const QString &folder, const QString &file, const QString &table, bool exclusive,
                       const TableReader *reader)
{
    QMutexLocker lock(&mutex());
    if (reader)
        readers().remove(reader);
    auto it = uses().find(keyOf(file, table));
    if (it == uses().end())
        return;
    if (exclusive)
        it->exclusive = false;
    if (--it->shared <= 0) {
        uses().erase(it);
        setLock(folder, file, table, F_UNLCK);
    }
}

// Gives the names of the readers still open afterwards, which includes those of other threads:
// only the current thread's are closed.
QStringList TableUse::CloseReaders(const QString &folder)
{
    // Compared as plain text with the folder given to Acquire, which therefore has to be absolute
    // and spelled alike.
    const QString dir = QDir(folder).absolutePath();
    std::vector<const TableReader *> own;
    {
        QMutexLocker lock(&mutex());
        for (auto it = readers().cbegin(); it != readers().cend(); ++it)
            if (it->folder == dir && it->thread == QThread::currentThread())
                own.push_back(it.key());
    }
    // Closed outside the lock: a close releases its tables. One close can
    // end several readers (a database closes all its datasets).
    for (const TableReader *reader : own) {
        {
            QMutexLocker lock(&mutex());
            // Looked up by address before it is used, because an earlier Close may have ended this
            // reader.
            if (!readers().contains(reader))
                continue;
        }
        qCInfo(zvLogDb) << "closing reader" << reader->Name << "for work on" << dir;
        if (reader->Close)
            reader->Close();
    }
    QStringList left;
    QMutexLocker lock(&mutex());
    for (auto it = readers().cbegin(); it != readers().cend(); ++it)
        if (it->folder == dir)
            left << it.key()->Name;
    return left;
}

int TableUse::Users(const QString &file, const QString &table)
{
    QMutexLocker lock(&mutex());
    return uses().value(keyOf(file, table)).shared;
}

int TableUse::FileUsers(const QString &file)
{
    QMutexLocker lock(&mutex());
    int n = 0;
    const QString prefix = file + QLatin1Char('|');
    for (auto it = uses().cbegin(); it != uses().cend(); ++it)
        if (it.key().startsWith(prefix))
            n += it->shared;
    return n;
}

bool FolderUse::Acquire(const QString &folder, bool exclusive)
{
    if (folder.isEmpty())
        return true;
    QMutexLocker lock(&mutex());
    const QString key = folderKey(folder);
    // A copy is changed and stored only once the lock is there, so a refusal leaves the old count.
    FolderCount next = folderUses().value(key);
    const short before = folderLockType(next);
    (exclusive ? next.exclusive : next.shared) += 1;
    const short after = folderLockType(next);
    // A second shared use changes no lock type and makes no call. Going from shared to exclusive
    // fails while another process shares the folder, and the read lock stays.
    if (after != before && !setLockAt(key, kLockOffset, after))
        return false;
    folderUses().insert(key, next);
    return true;
}

void FolderUse::Release(const QString &folder, bool exclusive)
{
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&mutex());
    const QString key = folderKey(folder);
    auto it = folderUses().find(key);
    if (it == folderUses().end())
        return;
    const short before = folderLockType(*it);
    int &count = exclusive ? it->exclusive : it->shared;
    if (count > 0)
        --count;
    // Worked out before the erase, after which `it` and `count` may no longer be used.
    const short after = folderLockType(*it);
    if (after == F_UNLCK)
        folderUses().erase(it);
    // Giving up or weakening a lock always succeeds.
    if (after != before)
        setLockAt(key, kLockOffset, after);
}

qint64 TableUse::LockOffset(const QString &file, const QString &table) { return lockOffset(file, table); }

namespace {

// The process's own marks: waiting writers, and writers holding back for them.
QHash<QString, int> &writeWaits()
{
    static QHash<QString, int> w;
    return w;
}

QHash<QString, int> &yields()
{
    static QHash<QString, int> y;
    return y;
}

// A thread has at most one wait, and End finds its folder here, so End must run on the thread that
// called Begin.
thread_local QString tWaitFolder;
thread_local bool tWaiting = false;

// Whether another process holds the byte; the process's own locks never
// show here. Called with the mutex held.
bool markedElsewhere(const QString &key, qint64 offset)
{
    const int fd = lockFd(key);
    if (fd < 0)
        return false;
    struct flock fl
    {
    };
    // A write lock conflicts with read and write locks alike, so the probe also finds the read
    // locks that marks are made of. F_GETLK itself takes nothing.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    return ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Counts a mark of the process on `key`; the byte is held while any is.
// Called with the mutex held.
void countMark(QHash<QString, int> &marks, const QString &key, qint64 offset, int by)
{
    if (by < 0 && !marks.contains(key))
        return;
    int &n = marks[key];
    n += by;
    if (n <= 0) {
        marks.remove(key);
        setLockAt(key, offset, F_UNLCK);
    } else if (n == by) {
        // `n == by` holds only when the count was 0: the first mark compares 1 with 1, the second
        // 2 with 1. A read lock lets several processes mark the folder at once.
        setLockAt(key, offset, F_RDLCK);
    }
}

// Whether this process or another marks the folder.
bool markedAnywhere(const QHash<QString, int> &marks, const QString &folder, qint64 offset)
{
    if (folder.isEmpty())
        return false;
    QMutexLocker lock(&mutex());
    const QString key = folderKey(folder);
    return marks.value(key) > 0 || markedElsewhere(key, offset);
}

void changeMark(QHash<QString, int> &marks, const QString &folder, qint64 offset, int by)
{
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&mutex());
    countMark(marks, folderKey(folder), offset, by);
}

} // namespace

void WriteWaits::Begin(const QString &folder)
{
    // A nested Begin adds nothing, and the first End ends the wait.
    if (tWaiting || folder.isEmpty())
        return;
    QMutexLocker lock(&mutex());
    tWaitFolder = folderKey(folder);
    countMark(writeWaits(), tWaitFolder, kLockOffset, 1);
    tWaiting = true;
}

void WriteWaits::End()
{
    if (!tWaiting)
        return;
    tWaiting = false;
    QMutexLocker lock(&mutex());
    countMark(writeWaits(), tWaitFolder, kLockOffset, -1);
}

bool WriteWaits::Any(const QString &folder) { return markedAnywhere(writeWaits(), folder, kLockOffset); }

// Unlike Begin, each call counts, so each needs its own EndYield, from whatever thread.
void WriteWaits::BeginYield(const QString &folder) { changeMark(yields(), folder, kYieldOffset, 1); }

void WriteWaits::EndYield(const QString &folder) { changeMark(yields(), folder, kYieldOffset, -1); }

bool WriteWaits::Yielding(const QString &folder) { return markedAnywhere(yields(), folder, kYieldOffset); }

} // namespace zv::db
