#pragma once

#include <QString>

#include <memory>
#include <vector>

// One cached URL: its key, a second key ("*" for none), the file that holds
// the content (relative to the cache folder) and the viewer's document type
// (0 HTML, 1 plain text, 2 image, 3 XHTML, 4 other).
struct ThtDiskCacheItem
{
    QString URL;
    QString AltKey;
    QString FileName;
    quint8 DocType = 0;
};

// Copies of pages and pictures fetched over HTTP, so that a later request for
// the same URL is answered from disk. The index file "cachinfo.txt" is read
// at creation and never written; the files of entries added while the program
// runs are therefore unknown to the next run, which removes every file the
// index does not name, so the folder does not grow from run to run. Keys keep
// the scheme: a page fetched over https is never answered by an http copy.
class ThtDiskCache
{
public:
    static constexpr int MaxEntries = 512;

    explicit ThtDiskCache(const QString &folder);
    ~ThtDiskCache();
    ThtDiskCache(const ThtDiskCache &) = delete;
    ThtDiskCache &operator=(const ThtDiskCache &) = delete;

    // The folder with a trailing "/".
    const QString &Folder() const { return FFolder; }
    const std::vector<std::unique_ptr<ThtDiskCacheItem>> &Items() const { return FItems; }

    // Scheme (lower case, "http" when the URL has none) and the rest without
    // "//" and a leading "www.".
    static void SplitScheme(const QString &url, QString &scheme, QString &key);
    // The key an entry is kept under: scheme + "://" + the rest.
    static QString CacheKey(const QString &url);
    static bool IsCacheable(const QString &url);

    bool FindCachedFile(const QString &url, QString &filePath, QString &altKey, int &docType) const;
    // 0 none, 1 by the first key (the first such entry), 2 by the alternate
    // key (the last such entry unless a later one matches by the first key).
    int FindEntry(const QString &key, int &index) const;
    // The file to write the content of `url` to: an existing entry's, or a
    // new one's; empty for a URL that is not cacheable.
    QString AddEntry(const QString &url, const QString &altKey, int docType);
    void Remove(const QString &url);
    void DeleteEntry(int index);
    void TrimToLimit();

    // The process-wide file number counter (m10000, m10001, ...).
    static int FileCounter();
    static void SetFileCounter(int value);
    QString NewFileName(const QString &url);

private:
    void readIndex();
    void removeUntrackedFiles() const;

    QString FFolder;
    std::vector<std::unique_ptr<ThtDiskCacheItem>> FItems;
};
