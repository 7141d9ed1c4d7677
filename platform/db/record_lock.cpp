#include "platform/db/record_lock.h"

#include "platform/db/database.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zv::db {

namespace {

// Each table has its own range of 2^32 bytes, the row id is the byte in it:
// no two rows of a folder share a byte unless 2^20 slots of table names
// collide (FNV-1a of the lower-case name).
off_t rowOffset(const QString &table, qint64 rowId)
{
    quint32 h = 2166136261u;
    for (char c : table.toLower().toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return (static_cast<off_t>(h % (1u << 20)) << 32) | static_cast<off_t>(quint32(rowId));
}

bool tryLock(int fd, off_t offset)
{
    struct flock fl
    {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    fl.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

} // namespace

TZvRecordLock::TZvRecordLock(TZvDatabase &db, const QString &table, qint64 rowId)
    : FTable(table), FRowId(rowId)
{
    if (db.IsMemory() || db.Directory().isEmpty())
        return;
    const QByteArray path =
        QDir(db.Directory()).filePath(QString::fromLatin1(kRowLockFileName)).toLocal8Bit();
    FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd < 0)
        return; // a read-only folder cannot be written by anyone either
    const off_t offset = rowOffset(table, rowId);
    const TZvSession *session = db.Session();
    const int retries = session ? session->LockRetryCount : 0;
    const int wait = session ? session->LockWaitTime : 0;
    for (int attempt = 0;; ++attempt) {
        if (tryLock(FFd, offset))
            return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            break; // no locks on this file system: nothing to guard against
        if (attempt >= retries) {
            ::close(FFd);
            FFd = -1;
            throw EZvEngineError(
                ZV_ERR_LOCKED,
                QStringLiteral("Row %1 of '%2' is locked by another session").arg(rowId).arg(table));
        }
        QThread::msleep(ulong(std::max(0, wait)));
    }
}

TZvRecordLock::~TZvRecordLock()
{
    if (FFd >= 0)
        ::close(FFd); // closing the description drops its locks
}

} // namespace zv::db
