/*
 * Exercises ThtDiskCache on real folders: how URLs become keys, how files are named, which lookups
 * match, and when files are deleted. Each test gets its own temporary folder and a file counter
 * set back to 10000, so expected names such as m10000.gif are exact. AddEntry hands back a path,
 * and the tests write the file themselves where its deletion is to be seen.
 */
#include "platform/net/disk_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

// ASSERT_TRUE needs a function returning void; on failure it leaves only this helper and the
// calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class DiskCache : public testing::Test
{
protected:
    // The counter is static and outlives each cache, so without this reset the names would depend
    // on the tests run before.
    void SetUp() override { ThtDiskCache::SetFileCounter(10000); }
    QTemporaryDir FDir;
    QString folder() const { return FDir.filePath(QStringLiteral("Cache")); }
};

TEST_F(DiskCache, KeysDropWwwAndKeepTheScheme)
{
    struct Case
    {
        const char *url, *scheme, *key, *cacheKey;
    } cases[] = {
        {"https://www.Host/a.png", "https", "Host/a.png", "https://Host/a.png"},
        {"http://WWW.host/x", "http", "host/x", "http://host/x"},
        {"host/page.html", "http", "host/page.html", "http://host/page.html"},
        {"FTP://h/f", "ftp", "h/f", "ftp://h/f"},
        {"a:b", "http", "a:b", "http://a:b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        QString scheme, key;
        ThtDiskCache::SplitScheme(QString::fromUtf8(c.url), scheme, key);
        EXPECT_EQ(scheme, QString::fromUtf8(c.scheme));
        EXPECT_EQ(key, QString::fromUtf8(c.key));
        EXPECT_EQ(ThtDiskCache::CacheKey(QString::fromUtf8(c.url)), QString::fromUtf8(c.cacheKey));
    }
}

TEST_F(DiskCache, HttpsAndHttpCopiesAreKeptApart)
{
    ThtDiskCache cache(folder());
    const QString secure = cache.AddEntry(QStringLiteral("https://www.host/a.png"), QString(), 2);
    const QString plain = cache.AddEntry(QStringLiteral("http://host/a.png"), QString(), 2);
    EXPECT_NE(secure, plain);
    EXPECT_EQ(cache.AddEntry(QStringLiteral("https://host/a.png"), QString(), 2), secure);
    QString path, alt;
    int type = -1;
    ASSERT_TRUE(cache.FindCachedFile(QStringLiteral("https://host/a.png"), path, alt, type));
    EXPECT_EQ(path, secure);
    EXPECT_EQ(type, 2);
}

TEST_F(DiskCache, FileNamesFollowTheUrlExtension)
{
    ThtDiskCache cache(folder());
    // Each call uses up a number, though no entry is added. The query is left out when the
    // extension is taken, so x.jpg?1 still gives .jpg.
    EXPECT_EQ(cache.NewFileName(QStringLiteral("http://host/a/logo.gif")), QStringLiteral("m10000.gif"));
    EXPECT_EQ(cache.NewFileName(QStringLiteral("http://host/news.php?id=7")), QStringLiteral("m10001"));
    EXPECT_EQ(cache.NewFileName(QStringLiteral("http://host/x.jpg?1")), QStringLiteral("m10002.jpg"));
    EXPECT_EQ(cache.NewFileName(QStringLiteral("a.")), QStringLiteral("m10003"));
}

TEST_F(DiskCache, OnlyHttpUrlsAreCached)
{
    ThtDiskCache cache(folder());
    EXPECT_TRUE(cache.AddEntry(QStringLiteral("ftp://host/a.gif"), QString(), 2).isEmpty());
    // The outputs start with other values to show that a failed lookup resets them.
    QString path = QStringLiteral("x"), alt;
    int type = 7;
    EXPECT_FALSE(cache.FindCachedFile(QStringLiteral("ftp://host/a.gif"), path, alt, type));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(type, 0);
    // The number is still 10000, so the refused ftp entry used none up.
    EXPECT_EQ(cache.AddEntry(QStringLiteral("host/page.html"), QString(), 0),
              cache.Folder() + QStringLiteral("m10000.html"));
}

TEST_F(DiskCache, AlternateKeyMatches)
{
    ThtDiskCache cache(folder());
    cache.AddEntry(QStringLiteral("http://h/1"), QStringLiteral("alt"), 1);
    cache.AddEntry(QStringLiteral("http://h/2"), QStringLiteral("alt"), 2);
    int index = -1;
    EXPECT_EQ(cache.FindEntry(QStringLiteral("alt"), index), 2);
    EXPECT_EQ(index, 1); // the last entry with that alternate key
    EXPECT_EQ(cache.FindEntry(QStringLiteral("http://h/1"), index), 1);
    QString path, alt;
    int type = 0;
    ASSERT_TRUE(cache.FindCachedFile(QStringLiteral("http://h/1"), path, alt, type));
    EXPECT_EQ(alt, QStringLiteral("alt"));
    // The alternate key as a URL: found, but without an alternate key.
    cache.AddEntry(QStringLiteral("http://h/3"), QStringLiteral("http://h/9"), 0);
    alt.clear();
    ASSERT_TRUE(cache.FindCachedFile(QStringLiteral("http://h/9"), path, alt, type));
    EXPECT_TRUE(alt.isEmpty());
    EXPECT_EQ(type, 0);
}

TEST_F(DiskCache, LimitDropsTheOldestWithItsFile)
{
    ThtDiskCache cache(folder());
    QString first;
    for (int i = 0; i < ThtDiskCache::MaxEntries; ++i) {
        const QString path = cache.AddEntry(QStringLiteral("http://h/%1.gif").arg(i), QString(), 2);
        writeFile(path, "x");
        if (i == 0)
            first = path;
    }
    EXPECT_TRUE(QFile::exists(first));
    // The loop filled the cache exactly to its limit with nothing dropped; this one entry more
    // pushes out entry 0 and its file.
    cache.AddEntry(QStringLiteral("http://h/new.gif"), QString(), 2);
    EXPECT_EQ(cache.Items().size(), size_t(ThtDiskCache::MaxEntries));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(cache.Items().front()->URL, QStringLiteral("http://h/1.gif"));
}

TEST_F(DiskCache, RemoveDeletesOnlyAFirstKeyMatch)
{
    ThtDiskCache cache(folder());
    const QString path = cache.AddEntry(QStringLiteral("http://h/a.gif"), QStringLiteral("k"), 2);
    writeFile(path, "x");
    cache.Remove(QStringLiteral("k"));
    EXPECT_EQ(cache.Items().size(), 1u);
    cache.Remove(QStringLiteral("http://www.h/a.gif"));
    EXPECT_TRUE(cache.Items().empty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DiskCache, IndexIsReadAndUntrackedFilesGo)
{
    QDir().mkpath(folder());
    // Fields are key, alternate key ("*" for none), type and file name, split by tabs. The first
    // line must survive its outer blanks and CR LF; the second has too few fields and the fourth
    // names a path outside the folder, so two entries remain.
    writeFile(folder() + QStringLiteral("/cachinfo.txt"), "  host/a.gif\t*\t2\tm10417.gif  \r\n"
                                                          "short\tline\n"
                                                          "host/b\talt\tx\tmabc.htm\n"
                                                          "host/c\t*\t0\t../../etc/passwd\n");
    writeFile(folder() + QStringLiteral("/m10417.gif"), "GIF");
    writeFile(folder() + QStringLiteral("/m10500.gif"), "left by an earlier run");
    writeFile(folder() + QStringLiteral("/mabc.htm"), "<p>");
    ThtDiskCache cache(folder());
    ASSERT_EQ(cache.Items().size(), 2u);
    EXPECT_EQ(cache.Items()[1]->DocType, 0); // "x" reads as 0
    // One past the highest number in the index: 10417 + 1. Neither mabc.htm nor the unlisted
    // m10500.gif counts.
    EXPECT_EQ(ThtDiskCache::FileCounter(), 10418);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/m10417.gif")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/mabc.htm")));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/cachinfo.txt")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/m10500.gif")));
    QString path, alt;
    int type = 0;
    // The index key host/a.gif has no scheme and so stands for http; the https lookup must miss
    // it.
    ASSERT_TRUE(cache.FindCachedFile(QStringLiteral("https://www.host/a.gif"), path, alt, type) == false);
    ASSERT_TRUE(cache.FindCachedFile(QStringLiteral("http://www.host/a.gif"), path, alt, type));
    EXPECT_EQ(path, cache.Folder() + QStringLiteral("m10417.gif"));
    EXPECT_EQ(type, 2);
    EXPECT_TRUE(alt.isEmpty());
}

} // namespace
