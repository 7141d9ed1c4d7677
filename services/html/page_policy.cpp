/*
 * Holds one page's document, allowed folders and cid: lookup behind a single mutex. Readers get
 * copies made under the lock, so another thread can replace the data meanwhile.
 */
#include "services/html/page_policy.h"

#include <QDir>
#include <QFileInfo>

namespace zv::browser {

void PagePolicy::SetDocument(const QByteArray &html)
{
    QMutexLocker lock(&FMutex);
    FDocument = html;
    ++FVersion;
}

QByteArray PagePolicy::Document() const
{
    QMutexLocker lock(&FMutex);
    return FDocument;
}

int PagePolicy::DocumentVersion() const
{
    QMutexLocker lock(&FMutex);
    return FVersion;
}

void PagePolicy::SetAllowedFolders(const QStringList &folders)
{
    QMutexLocker lock(&FMutex);
    FFolders.clear();
    for (const QString &f : folders)
        if (!f.isEmpty())
            FFolders << QDir::cleanPath(QFileInfo(f).absoluteFilePath()) + u'/';
}

void PagePolicy::AddAllowedFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&FMutex);
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/';
    if (!FFolders.contains(clean))
        FFolders << clean;
}

bool PagePolicy::FileAllowed(const QString &path) const
{
    if (!QDir::isAbsolutePath(path) || path.contains(QLatin1String("/../")) ||
        path.endsWith(QLatin1String("/..")))
        return false;
    // Links are followed before the check, so none leads out of the folder.
    const QString real = QFileInfo(path).canonicalFilePath();
    // A file that does not exist has no canonical path and is refused.
    if (real.isEmpty())
        return false;
    QMutexLocker lock(&FMutex);
    for (const QString &folder : FFolders) {
        // The closing slash keeps siblings out: /mail/a does not admit /mail/ab/x.png. A folder
        // that is gone yields just "/", which would match every path, hence the size check.
        const QString realFolder = QFileInfo(folder).canonicalFilePath() + u'/';
        if (realFolder.size() > 1 && real.startsWith(realFolder))
            return true;
    }
    return false;
}

void PagePolicy::SetCidResolver(CidResolver resolver)
{
    QMutexLocker lock(&FMutex);
    FCid = std::move(resolver);
}

bool PagePolicy::ResolveCid(const QString &id, QByteArray &data, QByteArray &mimeType) const
{
    // Copied out so that the resolver runs unlocked; the mutex is not recursive, and a resolver
    // calling back into this policy would deadlock.
    CidResolver resolver;
    {
        QMutexLocker lock(&FMutex);
        resolver = FCid;
    }
    return resolver && resolver(id, data, mimeType);
}

} // namespace zv::browser
