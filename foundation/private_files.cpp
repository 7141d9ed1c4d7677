/*
 * Narrows Unix rights to the owner: the umask covers files still to be made, chmod those already
 * there. The folder walk puts each entry through the single-path routine.
 */
#include "foundation/private_files.h"

#include "foundation/logging.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zv {

void KeepNewFilesPrivate()
{
    // umask can only be read by setting it, hence two calls: 022 ends as 077.
    const mode_t old = ::umask(077);
    ::umask(old | 077);
}

bool MakePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    // Owner and special bits stay: 0755 becomes 0700.
    if (::chmod(native.constData(), st.st_mode & 07700) != 0) {
        qCWarning(zvLogFoundation) << "the rights of" << path
                                   << "cannot be narrowed:" << std::strerror(errno);
        return false;
    }
    return true;
}

bool MakeFolderPrivate(const QString &folder)
{
    bool all = MakePrivate(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // MakePrivate stands left of && so that it still runs after an earlier failure.
        if (!it.fileInfo().isSymLink())
            all = MakePrivate(it.filePath()) && all;
    }
    return all;
}

} // namespace zv
