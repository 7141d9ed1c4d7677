/*
 * Maps page URLs to files in one folder through a list held in memory. Creation loads the list
 * from the index and then clears out files it does not name; afterwards lookups and additions
 * reduce a URL to a key and scan the list. AddEntry only registers an entry and returns a path, so
 * writing the content is up to the caller. The list has no lock of its own, while the file counter
 * is atomic and shared by the caches of the process.
 */
#include "platform/net/disk_cache.h"

#include "platform/net/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>

namespace {

std::atomic<int> gFileCounter{10000};

const QString kIndexName = QStringLiteral("cachinfo.txt");

bool isSchemeChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

// A file name of the index reduced to a plain name inside the folder: the
// index is outside data and must not name files elsewhere.
QString safeFileName(const QString &name)
{
    // A name with a folder part is refused, not shortened: "../m10001.gif" reduces to
    // "m10001.gif", which differs from the input, so the result is empty. The index's own name is
    // refused too, or deleting such an entry would delete the index.
    const QString base = QFileInfo(name).fileName();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base != name ||
        base.compare(kIndexName, Qt::CaseInsensitive) == 0)
        return QString();
    return base;
}

} // namespace

ThtDiskCache::ThtDiskCache(const QString &folder) : FFolder(folder)
{
    if (!FFolder.endsWith(u'/'))
        FFolder += u'/';
    if (!QDir().mkpath(FFolder))
        qCWarning(zvLogNet) << "cannot create the cache folder" << FFolder;
    // The index has to be read first: the clean-up goes by FItems, and with an empty list it would
    // delete every file except the index.
    readIndex();
    removeUntrackedFiles();
}

ThtDiskCache::~ThtDiskCache() = default;

int ThtDiskCache::FileCounter() { return gFileCounter.load(); }

void ThtDiskCache::SetFileCounter(int value) { gFileCounter.store(value); }

void ThtDiskCache::readIndex()
{
    QFile index(FFolder + kIndexName);
    if (!index.exists())
        return;
    if (!index.open(QIODevice::ReadOnly)) {
        qCWarning(zvLogNet) << "cannot read the cache index" << index.fileName() << index.errorString();
        return;
    }
    const QString text = QString::fromLatin1(index.readAll());
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        const QStringList parts = line.split(u'\t');
        // The fields are key, alternate key, type and file name. Tabs after the third one belong
        // to the name, which is joined again below.
        if (parts.size() < 4)
            continue;
        auto item = std::make_unique<ThtDiskCacheItem>();
        // Keys of the index carry no scheme; they were http pages.
        item->URL = parts.at(0).contains(QLatin1String("://")) ? parts.at(0)
                                                               : QStringLiteral("http://") + parts.at(0);
        item->AltKey = parts.at(1).trimmed();
        bool ok = false;
        const int type = parts.at(2).trimmed().toInt(&ok);
        item->DocType = quint8(ok ? type : 0);
        item->FileName = safeFileName(parts.mid(3).join(u'\t').trimmed());
        if (item->FileName.isEmpty())
            continue;
        // Takes the five characters after the first letter, so "m10007.gif" moves the counter to
        // 10008 and new files do not reuse that number. A name without such a number counts as
        // 10000. The counter is only ever raised here.
        const int number = item->FileName.mid(1, 5).toInt(&ok);
        const int n = ok ? number : 10000;
        if (n >= gFileCounter.load())
            gFileCounter.store(n + 1);
        FItems.push_back(std::move(item));
    }
}

void ThtDiskCache::removeUntrackedFiles() const
{
    QSet<QString> tracked{kIndexName};
    for (const auto &item : FItems)
        tracked.insert(item->FileName);
    const QDir dir(FFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (tracked.contains(name))
            continue;
        if (!QFile::remove(dir.filePath(name)))
            qCDebug(zvLogNet) << "cannot remove the untracked cache file" << name;
    }
}

void ThtDiskCache::SplitScheme(const QString &url, QString &scheme, QString &key)
{
    qsizetype run = 0;
    while (run < url.size() && isSchemeChar(url.at(run)))
        ++run;
    if (run >= 2 && run < url.size() && url.at(run) == u':') {
        scheme = url.left(run).toLower();
        key = url.mid(run + 3);
    } else {
        scheme = QStringLiteral("http");
        key = url;
    }
    if (key.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        key.remove(0, 4);
}

QString ThtDiskCache::CacheKey(const QString &url)
{
    QString scheme, key;
    SplitScheme(url, scheme, key);
    return scheme + QStringLiteral("://") + key;
}

bool ThtDiskCache::IsCacheable(const QString &url)
{
    QString scheme, key;
    SplitScheme(url, scheme, key);
    // The prefix test admits https as well, and URLs without a scheme, since SplitScheme reports
    // those as "http".
    return scheme.startsWith(QLatin1String("http"));
}

int ThtDiskCache::FindEntry(const QString &key, int &index) const
{
    int match = 0;
    index = -1;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->URL == key) {
            index = int(i);
            return 1;
        }
        // An alternate match is only remembered, because a later entry may still match by its
        // first key. The "*" placeholder cannot match a key built by CacheKey, which contains
        // "://".
        if (FItems[i]->AltKey == key) {
            index = int(i);
            match = 2;
        }
    }
    return match;
}

bool ThtDiskCache::FindCachedFile(const QString &url, QString &filePath, QString &altKey, int &docType) const
{
    filePath.clear();
    docType = 0;
    if (!IsCacheable(url))
        return false;
    int index = -1;
    const int match = FindEntry(CacheKey(url), index);
    if (match == 0)
        return false;
    const ThtDiskCacheItem &item = *FItems[size_t(index)];
    // The file is not checked for existence; an entry is listed as soon as AddEntry returns,
    // before its content is written.
    filePath = FFolder + item.FileName;
    docType = item.DocType;
    // `altKey` is set only here. On a miss, an alternate match or a "*" entry it keeps the
    // caller's value, unlike `filePath` and `docType`, which are reset at the start.
    if (match == 1 && item.AltKey != QLatin1String("*"))
        altKey = item.AltKey;
    return true;
}

QString ThtDiskCache::NewFileName(const QString &url)
{
    QString ext;
    // Only a dot within the last six characters starts an extension, and it is cut at the first
    // character that is not a letter: "a.js?v" gives ".js", while "a.gif?x=1" gives none because
    // its dot is eight from the end.
    const qsizetype from = std::max<qsizetype>(0, url.size() - 6);
    const qsizetype dot = url.lastIndexOf(u'.');
    if (dot >= from) {
        ext = url.mid(dot);
        qsizetype n = 1;
        while (n < ext.size() &&
               ((ext.at(n) >= u'a' && ext.at(n) <= u'z') || (ext.at(n) >= u'A' && ext.at(n) <= u'Z')))
            ++n;
        ext.truncate(n);
    }
    const int number = gFileCounter.fetch_add(1);
    QString name = QStringLiteral("m") + QString::number(number);
    if (ext.size() > 1)
        name += ext;
    return name;
}

QString ThtDiskCache::AddEntry(const QString &url, const QString &altKey, int docType)
{
    if (!IsCacheable(url))
        return QString();
    const QString key = CacheKey(url);
    int index = -1;
    // A match by either key returns the existing file, and the entry keeps its old alternate key
    // and type.
    if (FindEntry(key, index) != 0)
        return FFolder + FItems[size_t(index)]->FileName;
    auto item = std::make_unique<ThtDiskCacheItem>();
    item->URL = key;
    item->AltKey = altKey.isEmpty() ? QStringLiteral("*") : altKey;
    item->FileName = NewFileName(url);
    item->DocType = quint8(docType);
    const QString path = FFolder + item->FileName;
    FItems.push_back(std::move(item));
    // Trimming drops entries from the front, so the one just appended survives: adding a 513th
    // deletes entry 0.
    TrimToLimit();
    return path;
}

void ThtDiskCache::Remove(const QString &url)
{
    int index = -1;
    // A match by the alternate key (2) is left alone, as that entry belongs to another URL.
    if (FindEntry(CacheKey(url), index) == 1)
        DeleteEntry(index);
}

void ThtDiskCache::DeleteEntry(int index)
{
    if (index < 0 || size_t(index) >= FItems.size())
        return;
    const QString path = FFolder + FItems[size_t(index)]->FileName;
    if (QFile::exists(path) && !QFile::remove(path))
        qCDebug(zvLogNet) << "cannot delete the cached file" << path;
    // The entry goes even when its file could not be deleted. Later entries move down by one, so
    // indexes obtained earlier from FindEntry no longer hold.
    FItems.erase(FItems.begin() + index);
}

void ThtDiskCache::TrimToLimit()
{
    while (FItems.size() > size_t(MaxEntries))
        DeleteEntry(0);
}
