#include "foundation/private_temp_folder.h"

#include "foundation/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

const char kLockName[] = ".lock";

// The folder of this process and the descriptor holding its lock.
struct ProcessFolder
{
    QString path;
    int lock = -1;
    ~ProcessFolder() { remove(); }
    void remove()
    {
        if (path.isEmpty())
            return;
        if (!QDir(path).removeRecursively())
            qCWarning(zvLogFoundation) << "the private temporary folder could not be removed:" << path;
        if (lock >= 0)
            ::close(lock);
        lock = -1;
        path.clear();
    }
};

QMutex gMutex;
ProcessFolder &processFolder()
{
    static ProcessFolder folder;
    return folder;
}

bool isPrivateFolder(const QString &path)
{
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Makes `root` (mode 0700) and refuses one that is not ours alone.
bool prepareRoot(const QString &root)
{
    const QByteArray native = QFile::encodeName(root);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(root);
}

// Opens and locks the lock file of `folder`; -1 when another process holds it.
int lockFolder(const QString &folder, bool create)
{
    const QByteArray native = QFile::encodeName(folder + u'/' + QLatin1String(kLockName));
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes a fresh folder under `root` and locks it; empty on failure.
QString createFolder(const QString &root, int &lock)
{
    if (root.isEmpty())
        return {};
    QDir().mkpath(QFileInfo(root).absolutePath());
    if (!prepareRoot(root))
        return {};
    QByteArray pattern = QFile::encodeName(root + QStringLiteral("/XXXXXX"));
    // mkdtemp makes the folder with mode 0700 and a name no one else has.
    if (!::mkdtemp(pattern.data()))
        return {};
    const QString folder = QFile::decodeName(pattern);
    lock = lockFolder(folder, true);
    if (lock < 0) {
        QDir().rmdir(folder);
        return {};
    }
    return folder;
}

} // namespace

QString PrivateTempRoot()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !isPrivateFolder(base))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::cleanPath(base) + QStringLiteral("/zarvo-tmp");
}

QString PrivateTempFolder()
{
    QMutexLocker locker(&gMutex);
    ProcessFolder &own = processFolder();
    if (!own.path.isEmpty() && QFileInfo(own.path).isDir())
        return own.path + u'/';
    own.remove();
    own.path = createFolder(PrivateTempRoot(), own.lock);
    if (!own.path.isEmpty())
        return own.path + u'/';
    qCWarning(zvLogFoundation) << "no private temporary folder under" << PrivateTempRoot()
                               << "; using the system temporary folder";
    QString system = QDir::tempPath();
    return system.endsWith(u'/') ? system : system + u'/';
}

QStringList SweepPrivateTempFolders(const QString &root)
{
    QStringList removed;
    if (root.isEmpty() || !isPrivateFolder(root))
        return removed;
    QString own;
    {
        QMutexLocker locker(&gMutex);
        own = processFolder().path;
    }
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &fi : entries) {
        if (fi.isSymLink() || fi.absoluteFilePath() == own)
            continue;
        // A folder whose lock can be taken has no living owner. One without
        // a lock file lost its owner between making it and locking it, or
        // its owner is just between the two: it goes once it is a minute old.
        const int lock = lockFolder(fi.absoluteFilePath(), false);
        if (lock < 0) {
            const bool lockless = !QFileInfo::exists(fi.absoluteFilePath() + u'/' + QLatin1String(kLockName));
            if (!lockless || fi.lastModified().secsTo(QDateTime::currentDateTime()) < 60)
                continue;
        }
        const bool ok = QDir(fi.absoluteFilePath()).removeRecursively();
        if (lock >= 0)
            ::close(lock);
        if (ok)
            removed << fi.fileName();
        else
            qCWarning(zvLogFoundation)
                << "a stale temporary folder could not be removed:" << fi.absoluteFilePath();
    }
    return removed;
}

void RemovePrivateTempFolder()
{
    QMutexLocker locker(&gMutex);
    processFolder().remove();
}

} // namespace zv
