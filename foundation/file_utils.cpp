#include "foundation/file_utils.h"

#include "foundation/system_folders.h"
#include "foundation/zv_types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

QString WithTrailingSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

fs::path toPath(const QString &s) { return fs::path(QFile::encodeName(s).toStdString()); }

QString fromPath(const fs::path &p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

// One entry of a listing; symbolic links are never followed into folders, so
// a walk stays inside the folder it was given.
struct Entry
{
    QString name;
    bool isFolder = false;
    bool isFile = false;
};

// The entries in the order the system lists them; false when the folder
// cannot be listed (or the listing breaks off).
bool listEntries(const QString &folder, std::vector<Entry> &entries)
{
    std::error_code ec;
    fs::directory_iterator it(toPath(folder), ec);
    if (ec)
        return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        Entry e;
        e.name = fromPath(it->path().filename());
        std::error_code sec;
        const bool link = it->is_symlink(sec);
        e.isFolder = !link && it->is_directory(sec);
        e.isFile = !e.isFolder && (link || it->is_regular_file(sec) || !it->is_directory(sec));
        entries.push_back(std::move(e));
    }
    return !ec;
}

bool listTree(const QString &folder, const QString &prefix, QMap<QString, qint64> &files)
{
    std::vector<Entry> entries;
    if (!listEntries(folder, entries))
        return false;
    for (const Entry &e : entries) {
        const QString path = WithTrailingSlash(folder) + e.name;
        if (e.isFolder) {
            if (!listTree(path, prefix + e.name + QLatin1Char('/'), files))
                return false;
            continue;
        }
        files.insert(prefix + e.name, QFileInfo(path).size());
    }
    return true;
}

qint64 folderFilesSize(const QString &folder, bool withSubfolders)
{
    std::vector<Entry> entries;
    listEntries(folder, entries);
    qint64 total = 0;
    for (const Entry &e : entries) {
        const QString path = WithTrailingSlash(folder) + e.name;
        if (e.isFolder) {
            if (withSubfolders)
                total += folderFilesSize(path, true);
        } else {
            std::error_code ec;
            const auto size = fs::file_size(toPath(path), ec);
            if (!ec)
                total += qint64(size);
        }
    }
    return total;
}

bool copyFolder(const QString &source, const QString &dest, bool withSubfolders,
                const TCopyProgress &onProgress, qint64 &copied, qint64 total)
{
    std::error_code ec;
    fs::create_directories(toPath(dest), ec);
    if (!QFileInfo(dest).isDir())
        return false;
    std::vector<Entry> entries;
    if (!listEntries(source, entries))
        return false;
    for (const Entry &e : entries) {
        const QString from = WithTrailingSlash(source) + e.name;
        const QString to = WithTrailingSlash(dest) + e.name;
        if (e.isFolder) {
            if (withSubfolders &&
                !copyFolder(from, to, true, onProgress, copied, folderFilesSize(from, false)))
                return false;
            continue;
        }
        // QFile::copy never overwrites an existing target.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink() || !QFile::copy(from, to))
            return false;
        if (onProgress) {
            copied += QFileInfo(from).size();
            const int percent = total > 0 ? int(std::lround(double(copied) * 100.0 / double(total))) : 100;
            onProgress(QStringLiteral("Kopiowanie ") + e.name, percent);
        }
    }
    return true;
}

} // namespace

bool IsFolderWritable(const QString &folder)
{
    QFile f(WithTrailingSlash(folder) + QStringLiteral("zarvo.tmp"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.close();
    const bool ok = f.error() == QFileDevice::NoError;
    f.remove();
    return ok;
}

bool CopyFolder(const QString &source, const QString &dest, bool withSubfolders,
                const TCopyProgress &onProgress, qint64 &copied)
{
    copied = 0;
    return copyFolder(source, dest, withSubfolders, onProgress, copied, folderFilesSize(source, false));
}

QString MakeTempFileName()
{
    QTemporaryFile f(GetTempFolder() + QStringLiteral("tmpXXXXXX"));
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    return f.fileName();
}

QString CreateTempFile(const QString &name, const QString &extension)
{
    const QString base = GetTempFolder() + name;
    for (int n = 0; n < 100000; ++n) {
        const QString path = base + QString::number(n) + QLatin1Char('.') + extension;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
    }
    return {};
}

QString CreateTempFolder(const QString &name)
{
    const QString base = GetTempFolder() + name;
    for (int n = 0; n < 100000; ++n) {
        const QString path = base + QString::number(n);
        std::error_code ec;
        if (fs::create_directory(toPath(path), ec))
            return WithTrailingSlash(path);
        if (ec && ec != std::errc::file_exists)
            return {};
    }
    return {};
}

void DeleteFilesByMask(const QString &folder, const QString &mask)
{
    // "*.*" means every file, as the system's masks read it.
    const QString pattern = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    pattern, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    std::vector<Entry> entries;
    listEntries(folder, entries);
    for (const Entry &e : entries)
        if (e.isFile && anchored.match(e.name).hasMatch())
            QFile::remove(WithTrailingSlash(folder) + e.name);
}

bool ClearFolder(const QString &folder, bool withSubfolders)
{
    std::vector<Entry> entries;
    if (!listEntries(folder, entries))
        return !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();
    for (const Entry &e : entries) {
        const QString path = WithTrailingSlash(folder) + e.name;
        if (e.isFolder) {
            if (!withSubfolders)
                continue;
            if (!ClearFolder(path, true) || !QDir().rmdir(path))
                return false;
        } else if (!QFile::remove(path)) {
            return false;
        }
    }
    return true;
}

qint64 GetFolderSize(const QString &folder, bool withSubfolders)
{
    return folderFilesSize(folder, withSubfolders);
}

bool ListFolderTree(const QString &folder, QMap<QString, qint64> &files)
{
    files.clear();
    return listTree(folder, QString(), files);
}

qint64 GetFileSizeByName(const QString &fileName)
{
    std::error_code ec;
    const auto size = fs::file_size(toPath(fileName), ec);
    if (ec)
        throw EZarvoError(QString::fromLocal8Bit(ec.message()));
    return qint64(size);
}

QDateTime GetFileCreationTime(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return {};
    const QDateTime birth = info.birthTime();
    return (birth.isValid() ? birth : info.lastModified()).toUTC();
}

namespace {

QString numberedName(const QString &base, const QString &extension, qint64 n)
{
    return base + QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) + extension;
}

} // namespace

int FirstFreeNumberedFile(const QString &base, const QString &extension)
{
    int n = 1;
    while (QFileInfo::exists(numberedName(base, extension, n)))
        ++n;
    return n;
}

QString NextNumberedFileName(const QString &base, const QString &extension, int number)
{
    qint64 m = qint64(number) + 1;
    while (QFileInfo::exists(numberedName(base, extension, m)))
        ++m;
    return numberedName(base, extension, m);
}

bool IsFolderEmpty(const QString &folder)
{
    std::error_code ec;
    fs::directory_iterator it(toPath(folder), ec);
    return ec || it == fs::directory_iterator();
}

void ListFolder(const QString &folder, QStringList &list, bool withPath)
{
    std::vector<Entry> entries;
    listEntries(folder, entries);
    for (const Entry &e : entries)
        list << (withPath ? WithTrailingSlash(folder) + e.name : e.name);
}
