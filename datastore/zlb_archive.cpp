/*
 * Reads and writes a single-file archive laid out as optional leading bytes, entry data, a
 * directory and a fixed-size trailer. Opening works backwards from the trailer to find the
 * directory and the data, and fills the entry list that lookup and extraction use. Changes are
 * never made in place: AddFiles and UpdateFiles build a complete new archive in a temporary file,
 * then finishWrite adds directory and trailer, renames it over the old one and reopens it. An
 * archive must be opened or created before entries are added, updated or extracted.
 */
#include "datastore/zlb_archive.h"

#include "datastore/logging.h"
#include "datastore/parallel_deflate.h"
#include "foundation/charset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Step for streamed reads and the size of the inflate and deflate output buffers, so memory use
// does not grow with the file there.
constexpr qint64 kChunk = 256 * 1024;
// Directory entries in memory at most; a damaged trailer must not make us
// allocate terabytes.
constexpr qint64 kMaxDirectoryBytes = qint64(1) << 30;

QString msg(const char *text) { return QString::fromLatin1(text); }
QString msg(const char *text, const QString &arg) { return QString::fromLatin1(text).arg(arg); }

// Whether [offset, offset + size) lies within [0, limit). Written without
// the sum, which overflows for the huge values a damaged entry can hold.
bool spanFits(qint64 offset, qint64 size, qint64 limit)
{
    // The order of the tests matters: once offset <= limit holds, limit - offset cannot go
    // negative. For offset 10, size 5 and limit 12 the last test is 5 <= 2, so the span is
    // refused.
    return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}

[[noreturn]] void corrupted() { throw EZLBArchiveError(msg("The archive appears to be corrupted")); }
// A file that stopped early ends in bytes of its data or directory, not in
// a trailer.
[[noreturn]] void cutShort() { throw EZLBArchiveError(msg("The archive is cut short")); }

// A source file that cannot be read: the file is skipped, the run goes on.
struct SourceError
{
};

int zlibLevel(TFileCompressionLevel level)
{
    switch (level) {
    case fcNone:
        return 0;
    case fcFastest:
        return 1;
    case fcMaximum:
        return 9;
    case fcDefault:
        break;
    }
    // fcDefault and a value outside the enumeration both end here.
    return Z_DEFAULT_COMPRESSION;
}

// The two bytes that open a zlib stream packed at `level`.
QByteArray zlibHeader(int level)
{
    // The two-bit level hint of the zlib header. It informs readers and does not affect unpacking,
    // but zlib itself would write the same bits for these levels.
    const int flevel = level == Z_DEFAULT_COMPRESSION ? 2
                       : level < 2                    ? 0
                       : level < 6                    ? 1
                       : level == 6                   ? 2
                                                      : 3;
    const int cmf = 0x78;
    int flg = flevel << 6;
    // A zlib header read as a big-endian number must be divisible by 31. At the default level
    // flevel is 2, so flg starts as 128; 0x78 * 256 + 128 is 30848, which leaves 3, and adding 28
    // gives 156. The header is then 78 9C.
    flg += 31 - (cmf * 256 + flg) % 31;
    const char bytes[2] = {char(cmf), char(flg)};
    return QByteArray(bytes, 2);
}

quint32 crcUpdate(quint32 crc, const char *data, qint64 size)
{
    uLong c = crc;
    while (size > 0) {
        // zlib counts in 32-bit uInt, so a larger block is fed in pieces of at most 1 GiB.
        const uInt n = uInt(qMin<qint64>(size, 1 << 30));
        c = crc32(c, reinterpret_cast<const Bytef *>(data), n);
        data += n;
        size -= n;
    }
    return quint32(c);
}

// Folds A to Z and leaves other letters as they are, so names differing in the case of an accented
// letter remain different keys. Lookup, duplicate detection and updating share this rule and must
// go on sharing it.
QString asciiLower(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool isDriveComponent(const QString &s)
{
    return s.size() >= 2 && s.at(1) == u':' && s.at(0).unicode() < 128 && s.at(0).isLetter();
}

// A name field: a length byte and up to 255 bytes, zero-padded to 256.
void putName(char *field, const QByteArray &bytes)
{
    // Longer names are cut at 255 bytes, the most the length byte can express. The padding is not
    // written here: the caller must hand over a zeroed field.
    const int n = int(qMin<qsizetype>(bytes.size(), 255));
    field[0] = char(n);
    std::memcpy(field + 1, bytes.constData(), size_t(n));
}

QByteArray getName(const char *field)
{
    // Read as unsigned, because a length above 127 would come out negative where char is signed.
    // The result is at most 255, so the read stays inside the 256-byte field.
    const int n = quint8(field[0]);
    return QByteArray(field + 1, n);
}

QString nativeToStored(const QString &folder)
{
    // "/home/jan/" -> "\home\jan\": the stored form is a Windows path
    // without drive.
    QString p = folder;
    p.replace(u'/', u'\\');
    // Removes a drive prefix, so "C:\data" becomes "\data" and, with the separator added below,
    // "\data\".
    const int colon = p.indexOf(u':');
    if (colon >= 0)
        p = p.mid(colon + 1);
    if (!p.startsWith(u'\\'))
        p.prepend(u'\\');
    // The closing separator lets callers join path and file name directly, which the comparison
    // keys rely on.
    if (!p.endsWith(u'\\'))
        p.append(u'\\');
    return p;
}

void syncFile(QFile &f)
{
    if (f.handle() >= 0)
        ::fsync(f.handle());
}

void syncFolder(const QString &folder)
{
    // After a rename the new directory entry itself has to reach the disk, and on Linux that takes
    // an fsync of the folder. A folder that cannot be opened is passed over: the rename has
    // already happened.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void readExactly(QIODevice &in, char *data, qint64 size)
{
    while (size > 0) {
        // A read may return less than asked, so it is repeated; end of file before `size` bytes
        // counts as corruption.
        const qint64 n = in.read(data, size);
        if (n <= 0)
            corrupted();
        data += n;
        size -= n;
    }
}

} // namespace

// The new archive file being written: tracks the CRC of every byte from the
// archive start, which the trailer carries.
struct TZLBArc2::Writer
{
    QFile file;
    // Length of the bytes ahead of the archive. Entry offsets are stored relative to it, so it
    // must be set before the first entry is added.
    qint64 archiveStart = 0;
    // Counts the bytes written from the start of the file, leading bytes included; pos -
    // archiveStart is therefore the offset of the next entry.
    qint64 pos = 0;
    quint32 crc = 0;

    // Writes without touching the CRC. This is for the bytes ahead of the archive and for the
    // trailer, which holds the CRC and so cannot be covered by it.
    void writeRaw(const char *data, qint64 size)
    {
        if (size <= 0)
            return;
        if (file.write(data, size) != size)
            throw EZLBWriteError(msg("Error writing %1: %2", file.fileName()).arg(file.errorString()));
        pos += size;
    }
    void write(const char *data, qint64 size)
    {
        writeRaw(data, size);
        crc = crcUpdate(crc, data, size);
    }
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Forgets everything written after `position`.
    void rollback(qint64 position, quint32 crcAt)
    {
        // Truncating matters as well as seeking: if less were written afterwards, old bytes would
        // remain behind the new end. The caller must pass a position and a CRC taken at the same
        // moment, or the trailer's checksum would not match the file.
        if (!file.seek(position) || !file.resize(position))
            throw EZLBWriteError(msg("Error writing %1: %2", file.fileName()).arg(file.errorString()));
        pos = position;
        crc = crcAt;
    }
    // Copies `size` bytes of `in` from its current position.
    void copyFrom(QIODevice &in, qint64 size, bool withCrc)
    {
        QByteArray buf(int(qMin(size, kChunk)), Qt::Uninitialized);
        while (size > 0) {
            const qint64 n = in.read(buf.data(), qMin<qint64>(size, buf.size()));
            if (n <= 0)
                corrupted();
            withCrc ? write(buf.constData(), n) : writeRaw(buf.constData(), n);
            size -= n;
        }
    }
};

TZLBArc2::TZLBArc2() = default;

TZLBArc2::~TZLBArc2()
{
    // Set before closing, since CloseArchive reports progress and the handler must not be called
    // from a destructor.
    FDestroying = true;
    CloseArchive();
}

void TZLBArc2::reportProgress(const QString &message, int percent)
{
    if (!FDestroying && OnProgress)
        OnProgress(message, percent);
}

QString TZLBArc2::GetTempFolder() const { return TempFolder.isEmpty() ? QDir::tempPath() : TempFolder; }

QString TZLBArc2::GetTempFileName()
{
    // The file is really created, which reserves the name, and automatic removal is off. Whoever
    // asks for the name has to delete the file or move it away.
    QTemporaryFile t(QDir(GetTempFolder()).filePath(QStringLiteral("ZLBXXXXXX.tmp")));
    t.setAutoRemove(false);
    if (!t.open())
        throw EZLBWriteError(msg("Unable to create a temporary file in %1", GetTempFolder()));
    return t.fileName();
}

void TZLBArc2::CollectFiles(const QString &folder, QStringList &list)
{
    const QDir dir(folder);
    const QFileInfoList items = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : items) {
        if (!fi.isDir()) {
            list << fi.absoluteFilePath();
            continue;
        }
        // A linked folder is not entered, which keeps a link to a parent folder from causing
        // endless recursion. It is still listed below when SavePaths is set.
        if (RecursePaths && !fi.isSymLink())
            CollectFiles(fi.absoluteFilePath(), list);
        if (SavePaths)
            list << fi.absoluteFilePath();
    }
}

// Accepts a single plain file name. Separators, NUL, the two dot names and anything starting with
// a drive such as "C:" are refused, so that joining the name to a folder cannot lead out of that
// folder.
bool TZLBArc2::IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return false;
    return !isDriveComponent(name);
}

bool TZLBArc2::IsSafeEntryPath(const QString &path)
{
    if (path.contains(QChar(0)))
        return false;
    QString p = path;
    p.replace(u'/', u'\\');
    // Empty parts are skipped because stored paths begin and end with a backslash: "\home\jan\" is
    // checked as "home" and "jan". An empty path passes, which is how entries stored without a
    // folder look.
    const QStringList parts = p.split(u'\\', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == u".." || part.contains(u':'))
            return false;
    return true;
}

void TZLBArc2::requireOpen() const
{
    // An empty file name marks the closed state and -1 an unknown start; CloseArchive sets both.
    if (FFileName.isEmpty())
        throw EZLBArchiveError(msg("No archive is currently open"));
    if (FArchiveStart < 0)
        throw EZLBArchiveError(msg("Unknown file position marker"));
}

void TZLBArc2::requireWritable() const
{
    requireOpen();
    if (FVersion1)
        throw EZLBArchiveError(
            msg("The specified archive file was created by an older version of ZLBArchive.\r\n"
                "Please convert this archive before trying to modify/update it"));
}

// The reference points into FEntries and becomes invalid when the archive is closed or reopened,
// which includes the reopening at the end of an add or update.
const TZLBEntry &TZLBArc2::GetEntry(int index) const
{
    if (index < 0 || index >= FEntries.size())
        throw EZLBArchiveError(msg("Index out of bounds"));
    return FEntries.at(index);
}

QString TZLBArc2::storedPathOf(const QString &fileName) const
{
    // A bare name has no folder, so it matches entries stored without paths.
    if (!fileName.contains(u'/'))
        return QString();
    return nativeToStored(QFileInfo(fileName).absolutePath());
}

// Compares path and name as one string, ignoring the case of ASCII letters. The first match wins
// when several entries share a name, and -1 means there is none. A name without a slash matches
// entries whose stored path is empty.
int TZLBArc2::IndexOfFile(const QString &fileName) const
{
    const QString wanted = asciiLower(storedPathOf(fileName) + QFileInfo(fileName).fileName());
    for (int i = 0; i < FEntries.size(); ++i)
        if (asciiLower(FEntries.at(i).Path + FEntries.at(i).FileName) == wanted)
            return i;
    return -1;
}

// Splits a source file into the name and folder it is stored under; `path` must not be null. With
// SavePaths off the folder is empty, so files of the same name from different folders get the same
// key.
QString TZLBArc2::storedNameForAdd(const QString &fileName, QString *path) const
{
    *path = SavePaths ? storedPathOf(fileName) : QString();
    return QFileInfo(fileName).fileName();
}

// Returns the object to the closed state and may be called at any time, even when nothing is open.
// OpenArchive and CreateArchive begin with it, so when they fail the previous archive is no longer
// open.
void TZLBArc2::CloseArchive()
{
    FEntries.clear();
    FTrailer.clear();
    FFileName.clear();
    FArchiveStart = -1;
    FDataSize = 0;
    FNewArchive = false;
    FVersion1 = false;
    reportProgress(QString(), 0);
}

void TZLBArc2::CreateArchive(const QString &fileName)
{
    CloseArchive();
    if (QFileInfo::exists(fileName))
        throw EZLBArchiveError(msg("%1 already exists in the archive", fileName));
    FFileName = fileName;
    FArchiveStart = 0;
    // Nothing is written to disk yet. The flag tells AddFiles and UpdateFiles that there is no old
    // file to copy from; the archive appears when finishWrite renames its temporary file.
    FNewArchive = true;
}

// Finds the parts from the end of the file, checks the sizes, then the CRC, then parses the
// directory. An empty name returns false; other failures throw and leave the archive closed.
// Members are filled in at the very end, so a half-read archive is never visible in them.
bool TZLBArc2::OpenArchive(const QString &fileName)
{
    CloseArchive();
    if (fileName.isEmpty())
        return false;
    if (!QFileInfo::exists(fileName))
        throw EZLBArchiveError(msg("Archive file not found"));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EZLBArchiveError(msg("Unable to open archive %1", fileName));

    const qint64 fileSize = f.size();
    if (fileSize < TrailerSize)
        cutShort();
    QByteArray trailer(TrailerSize, '\0');
    if (!f.seek(fileSize - TrailerSize))
        corrupted();
    readExactly(f, trailer.data(), TrailerSize);
    // Both versions start with four little-endian 32-bit values: CRC, entry count, version and
    // directory size. After them version 1 has a 32-bit data size and its packed flag at byte 20,
    // version 2 a 64-bit data size and the flag at byte 24.
    const auto *t = reinterpret_cast<const uchar *>(trailer.constData());
    const quint32 crc = qFromLittleEndian<quint32>(t);
    const quint32 count = qFromLittleEndian<quint32>(t + 4);
    const quint32 version = qFromLittleEndian<quint32>(t + 8);
    const quint32 dirSize = qFromLittleEndian<quint32>(t + 12);
    qint64 dataSize = 0;
    bool packed = false;
    if (version == 1) {
        dataSize = qFromLittleEndian<qint32>(t + 16);
        packed = t[20] != 0;
        if (t[20] > 1)
            cutShort();
    } else if (version == 2) {
        dataSize = qFromLittleEndian<qint64>(t + 16);
        packed = t[24] != 0;
        // the flag is 0 or 1 and the rest zero in every trailer written
        if (t[24] > 1 || std::any_of(t + 25, t + TrailerSize, [](uchar b) { return b != 0; }))
            cutShort();
    } else if (version > 2 && version < 256) {
        // A small number is taken for a real but different format version. Zero or anything from
        // 256 up is more likely file content standing where a trailer should be, and is reported
        // as a file cut short.
        throw EZLBArchiveError(
            msg("The archive was created with a different version of ZLBArchive (v%1)").arg(version));
    } else {
        cutShort();
    }
    // sizes that reach before the file's first byte: the file lost bytes
    if (dataSize < 0 || dataSize > fileSize)
        cutShort();
    // What remains in front belongs to something else and is kept when the archive is rewritten.
    // With 1000 bytes ahead of the trailer, a directory of 200 and data of 700, the archive starts
    // at 100.
    const qint64 start = fileSize - TrailerSize - qint64(dirSize) - dataSize;
    if (start < 0)
        cutShort();

    // The checksum runs over data and directory and leaves out the trailer that stores it. It
    // comes before parsing, so damage is reported as corruption and not as an unreadable
    // directory.
    if (VerifyArchiveCRC && StreamCrc32(f, start, TrailerSize) != crc)
        corrupted();

    const int entrySize = version == 1 ? EntrySizeV1 : EntrySize;
    QList<TZLBEntry> entries;
    // SourceError serves here as a plain signal: whatever is thrown inside this block is caught
    // below, logged and turned into one message.
    try {
        // The product is formed in 64 bits, so a huge count cannot wrap. The limits are tested
        // before any memory is reserved: a packed directory of 100 bytes may claim at most 100 *
        // 1032 + 64 = 103264 bytes.
        const qint64 wanted = qint64(count) * entrySize;
        // zlib cannot shrink data by more than about 1032:1.
        if (wanted > kMaxDirectoryBytes || (packed && wanted > qint64(dirSize) * 1032 + 64) ||
            (!packed && wanted > qint64(dirSize)))
            throw SourceError{};
        if (!f.seek(start + dataSize))
            throw SourceError{};
        QByteArray raw;
        if (packed) {
            raw.resize(wanted);
            z_stream zs{};
            if (inflateInit(&zs) != Z_OK)
                throw SourceError{};
            // Frees the inflate state on both the normal path and the throwing ones.
            std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&zs, inflateEnd);
            QByteArray in(int(qMin<qint64>(dirSize, kChunk)), Qt::Uninitialized);
            qint64 left = dirSize;
            qint64 produced = 0;
            int rc = Z_OK;
            // Stops once the expected bytes are there, even if the stream's end marker has not
            // been read. With no entries the loop does not run at all.
            while (produced < wanted && rc != Z_STREAM_END) {
                if (zs.avail_in == 0) {
                    if (left == 0)
                        throw SourceError{};
                    const qint64 n = f.read(in.data(), qMin<qint64>(left, in.size()));
                    if (n <= 0)
                        throw SourceError{};
                    left -= n;
                    zs.next_in = reinterpret_cast<Bytef *>(in.data());
                    zs.avail_in = uInt(n);
                }
                zs.next_out = reinterpret_cast<Bytef *>(raw.data() + produced);
                zs.avail_out = uInt(qMin<qint64>(wanted - produced, 1 << 30));
                rc = inflate(&zs, Z_NO_FLUSH);
                // Z_BUF_ERROR only means that no progress was possible with the present buffers,
                // and the next round supplies more input.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    throw SourceError{};
                produced = qint64(zs.total_out);
                reportProgress(msg("Extracting registry"), wanted ? int(produced * 100 / wanted) : 100);
            }
            if (produced != wanted)
                throw SourceError{};
        } else {
            raw.resize(wanted);
            if (f.read(raw.data(), wanted) != wanted)
                throw SourceError{};
        }
        for (quint32 i = 0; i < count; ++i) {
            const char *e = raw.constData() + qint64(i) * entrySize;
            const auto *u = reinterpret_cast<const uchar *>(e);
            TZLBEntry entry;
            // The original bytes are kept beside the decoded text, so writeDirectory can put back
            // exactly what was read even where the conversion would not round-trip.
            entry.RawName = getName(e);
            entry.RawPath = getName(e + 256);
            entry.FileName = zv::fromWin1250(entry.RawName);
            entry.Path = zv::fromWin1250(entry.RawPath);
            // Version 1 has 32-bit sizes and no stored-size field, which puts its CRC, mode and
            // level 20 bytes earlier than in version 2.
            if (version == 1) {
                entry.Size = qFromLittleEndian<qint32>(u + 512);
                entry.CompressedSize = qFromLittleEndian<qint32>(u + 516);
                entry.Offset = qFromLittleEndian<qint32>(u + 520);
                entry.Crc = qFromLittleEndian<quint32>(u + 524);
                entry.Mode = u[528];
                entry.Level = u[529];
            } else {
                entry.Size = qFromLittleEndian<qint64>(u + 512);
                entry.CompressedSize = qFromLittleEndian<qint64>(u + 520);
                entry.StoredSize = qFromLittleEndian<qint64>(u + 528);
                entry.Offset = qFromLittleEndian<qint64>(u + 536);
                entry.Crc = qFromLittleEndian<quint32>(u + 544);
                entry.Mode = u[548];
                entry.Level = u[549];
            }
            // Offsets and sizes are taken over unchecked here. Code that uses them to read the
            // data area has to test them with spanFits first, as extraction and updating do.
            entries.append(entry);
        }
    } catch (...) {
        qCDebug(zvLogDatastore) << "archive" << fileName
                                << "directory unreadable:" << zv::currentExceptionText();
        CloseArchive();
        throw EZLBArchiveError(msg("Error reading registry"));
    }

    FFileName = fileName;
    FEntries = entries;
    FTrailer = trailer;
    FArchiveStart = start;
    FDataSize = dataSize;
    FVersion1 = version == 1;
    // This also fires after an add or update, because finishWrite reopens the archive through this
    // method.
    if (OnArchiveOpened)
        OnArchiveOpened();
    reportProgress(FFileName, 0);
    return true;
}

// Replaces folders in the list by the files found in them; without RecursePaths folders are
// dropped instead. A path that does not exist is not a folder, so it stays in the list and fails
// later when it is opened.
void TZLBArc2::expandFolders(QStringList &files)
{
    QStringList out;
    for (const QString &item : files) {
        const QFileInfo fi(item);
        if (!fi.isDir()) {
            out << item;
            continue;
        }
        if (!RecursePaths)
            continue;
        // CollectFiles already walks the subfolders, so the folder paths it
        // adds (SavePaths) are dropped rather than walked twice.
        QStringList content;
        CollectFiles(fi.absoluteFilePath(), content);
        for (const QString &c : content)
            if (!QFileInfo(c).isDir())
                out << c;
    }
    files = out;
}

// Appends one file at the writer's position and fills its entry. SourceError means the source
// could not be read, and bytes may already have been written, so the caller must roll back or
// abandon the output. The modes are 0 for deflated, 1 for raw, and 2 and 3 for the same two after
// encryption.
void TZLBArc2::addFileToStream(Writer &out, const QString &fileName, const QString &path, bool encrypt,
                               TZLBEntry &entry)
{
    QFile src(fileName);
    if (!src.open(QIODevice::ReadOnly))
        throw SourceError{};
    const qint64 size = src.size();
    const QString progressText = msg("Updating %1", fileName);

    entry = TZLBEntry{};
    entry.FileName = QFileInfo(fileName).fileName();
    entry.Path = path;
    entry.Size = size;
    entry.Offset = out.pos - out.archiveStart;

    const qint64 entryStart = out.pos;
    const quint32 crcAtStart = out.crc;
    const int level = zlibLevel(CompressionLevel);
    // Empty files are not deflated: readSource makes no sink call for them, so the deflate stream
    // would never be told to finish.
    const bool tryCompress = CompressionLevel != fcNone && size > 0;

    // Reads the source from its start, handing chunks to `sink`; computes the
    // source CRC on the way.
    auto readSource = [&](auto &&sink) {
        if (!src.seek(0))
            throw SourceError{};
        QByteArray buf(int(qMin<qint64>(qMax<qint64>(size, 1), kChunk)), Qt::Uninitialized);
        quint32 crc = 0;
        qint64 done = 0;
        while (done < size) {
            const qint64 n = src.read(buf.data(), qMin<qint64>(size - done, buf.size()));
            if (n <= 0)
                throw SourceError{};
            crc = crcUpdate(crc, buf.constData(), n);
            done += n;
            sink(buf.constData(), n, done == size);
            reportProgress(progressText, int(done * 100 / size));
        }
        return crc;
    };

    // Deflates the source, handing compressed bytes to `sink`; gives up (and
    // returns -1) as soon as the output reaches `limit` bytes.
    auto deflateSource = [&](auto &&sink, qint64 limit) -> qint64 {
        z_stream zs{};
        if (deflateInit(&zs, level) != Z_OK)
            throw EZLBArchiveError(msg("Unable to open archive %1", fileName));
        std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&zs, deflateEnd);
        QByteArray outBuf(int(kChunk), Qt::Uninitialized);
        qint64 produced = 0;
        bool over = false;
        entry.Crc = readSource([&](const char *data, qint64 n, bool last) {
            // After giving up, the rest of the source is still read, so entry.Crc covers the whole
            // file. The encrypted path depends on this, as it stores the raw file afterwards
            // without computing the CRC again.
            if (over)
                return;
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            zs.avail_in = uInt(n);
            int rc;
            do {
                zs.next_out = reinterpret_cast<Bytef *>(outBuf.data());
                zs.avail_out = uInt(outBuf.size());
                rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
                const qint64 got = outBuf.size() - qint64(zs.avail_out);
                produced += got;
                // Reaching the limit counts as failure, so with the file size as limit the result
                // is strictly smaller than the source. Blocks handed to `sink` earlier are already
                // written, and the caller has to discard them.
                if (produced >= limit) {
                    over = true;
                    return;
                }
                sink(outBuf.constData(), got);
            } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
        });
        return over ? -1 : produced;
    };

    if (!(encrypt && OnEncryptStream)) {
        if (!tryCompress) {
            entry.Crc = readSource([&](const char *d, qint64 n, bool) { out.write(d, n); });
        } else if (size <= qint64(MaxMemoryUsage) * 1024 * 1024) {
            // Small enough to hold: read once, keep the bytes for a raw copy.
            QByteArray whole;
            whole.reserve(size);
            entry.Crc = readSource([&](const char *d, qint64 k, bool) { whole.append(d, k); });
            uLongf packedLen = compressBound(uLong(size));
            QByteArray packed(qsizetype(packedLen), Qt::Uninitialized);
            if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedLen,
                          reinterpret_cast<const Bytef *>(whole.constData()), uLong(size), level) != Z_OK)
                throw EZLBArchiveError(msg("Unable to open archive %1", fileName));
            // Packing must save at least one byte. A 100-byte file that deflates to 100 or 108
            // bytes is stored raw, and CompressedSize stays zero.
            if (qint64(packedLen) < size) {
                out.write(packed.constData(), qint64(packedLen));
                entry.CompressedSize = qint64(packedLen);
            } else {
                out.write(whole);
            }
        } else {
            // Too big to buffer: compress straight into the archive and fall
            // back to a raw copy when that did not help.
            const qint64 n = deflateSource([&](const char *d, qint64 k) { out.write(d, k); }, size);
            if (n >= 0) {
                entry.CompressedSize = n;
            } else {
                out.rollback(entryStart, crcAtStart);
                entry.Crc = readSource([&](const char *d, qint64 k, bool) { out.write(d, k); });
            }
        }
        // CompressedSize doubles as the marker for deflated data; a deflated stream is never
        // empty, so zero reliably means a raw copy.
        entry.Mode = entry.CompressedSize ? 0 : 1;
        entry.Level = entry.Mode == 0 ? quint8(CompressionLevel) : 0;
        return;
    }

    // Encrypted: the handler's output goes through a temporary file so that
    // the archive CRC covers it like any other bytes.
    QTemporaryFile packedFile(QDir(GetTempFolder()).filePath(QStringLiteral("ZLBXXXXXX.tmp")));
    QTemporaryFile cipherFile(QDir(GetTempFolder()).filePath(QStringLiteral("ZLBXXXXXX.tmp")));
    if (!packedFile.open() || !cipherFile.open())
        throw EZLBWriteError(msg("Unable to create a temporary file in %1", GetTempFolder()));
    qint64 packedSize = -1;
    if (tryCompress) {
        packedSize = deflateSource(
            [&](const char *d, qint64 k) {
                if (packedFile.write(d, k) != k)
                    throw EZLBWriteError(msg("Error writing %1", packedFile.fileName()));
            },
            size);
    } else {
        entry.Crc = readSource([](const char *, qint64, bool) {});
    }
    // Encrypts the deflated bytes if deflating paid off, otherwise the source itself. Either
    // device stands at its end after the work above, hence the seek back to the start.
    QIODevice &plain = packedSize >= 0 ? static_cast<QIODevice &>(packedFile) : static_cast<QIODevice &>(src);
    if (!plain.seek(0))
        throw SourceError{};
    OnEncryptStream(plain, cipherFile, Password);
    // Buffered bytes must be written out before the size is taken.
    cipherFile.flush();
    const qint64 cipherSize = cipherFile.size();
    if (!cipherFile.seek(0))
        throw EZLBWriteError(msg("Error writing %1", cipherFile.fileName()));
    out.copyFrom(cipherFile, cipherSize, true);
    // Ciphertext may be longer than its input, so its length is recorded separately; extraction
    // passes it to the decryption handler, while CompressedSize describes the data after
    // decryption.
    entry.StoredSize = cipherSize;
    if (packedSize >= 0) {
        entry.Mode = 2;
        entry.CompressedSize = packedSize;
        entry.Level = quint8(CompressionLevel);
    } else {
        entry.Mode = 3;
        entry.Level = 0;
    }
}

// Writes one file from chunks that the deflater has packed in parallel. The chunks carry no zlib
// framing, so the two-byte header and the Adler-32 tail are added here, giving a stream that the
// ordinary inflate code reads. Calls must follow the order of the list the deflater was built
// with.
void TZLBArc2::addDeflatedFile(Writer &out, TParallelDeflate &deflater, const QString &fileName,
                               const QString &path, TZLBEntry &entry)
{
    entry = TZLBEntry{};
    entry.FileName = QFileInfo(fileName).fileName();
    entry.Path = path;
    entry.Offset = out.pos - out.archiveStart;
    const qint64 entryStart = out.pos;
    const quint32 crcAtStart = out.crc;
    const QString progressText = msg("Updating %1", fileName);
    const qint64 expected = QFileInfo(fileName).size();

    out.write(zlibHeader(zlibLevel(CompressionLevel)));
    quint32 crc = 0;
    // Adler-32 of no data is 1, whereas CRC-32 starts at 0.
    quint32 adler = 1;
    qint64 size = 0;
    bool failed = false;
    for (;;) {
        TParallelDeflate::Chunk chunk = deflater.Take();
        // Once a chunk has failed nothing more is written, but chunks are still taken up to the
        // last one. Leaving early would make the next file start with the remains of this one.
        failed = failed || chunk.failed;
        if (!failed) {
            out.write(chunk.data);
            // Joins the checksums of consecutive blocks without reading the data again; the length
            // of the second block is needed for that, and the order of the blocks matters.
            crc = quint32(crc32_combine(crc, chunk.crc, chunk.size));
            adler = quint32(adler32_combine(adler, chunk.adler, chunk.size));
            size += chunk.size;
        }
        if (chunk.last)
            break;
        reportProgress(progressText, expected > 0 ? int(qMin<qint64>(size, expected) * 100 / expected) : 0);
    }
    if (failed)
        throw SourceError{};
    uchar tail[4];
    // zlib stores its closing checksum with the high byte first, unlike the little-endian fields
    // of the archive.
    qToBigEndian<quint32>(adler, tail);
    out.write(reinterpret_cast<const char *>(tail), 4);

    entry.Size = size;
    entry.Crc = crc;
    // Includes header and tail: chunks of 900 bytes make 906. A 1000-byte file then counts as
    // smaller, a 906-byte file does not.
    const qint64 packed = out.pos - entryStart;
    if (size > 0 && packed < size) {
        entry.CompressedSize = packed;
        entry.Mode = 0;
        entry.Level = quint8(CompressionLevel);
        reportProgress(progressText, 100);
        return;
    }
    // Not smaller (or empty): the entry is stored as it is, as the
    // one-file-at-a-time path does.
    out.rollback(entryStart, crcAtStart);
    QFile src(fileName);
    if (!src.open(QIODevice::ReadOnly))
        throw SourceError{};
    QByteArray buf(int(qMin<qint64>(qMax<qint64>(size, 1), kChunk)), Qt::Uninitialized);
    qint64 done = 0;
    // Copies as many bytes as the deflater counted, matching the Size and Crc already in the
    // entry. All chunks of this file have been taken by now, so an error here does not disturb the
    // next file.
    while (done < size) {
        const qint64 n = src.read(buf.data(), qMin<qint64>(size - done, buf.size()));
        if (n <= 0)
            throw SourceError{};
        out.write(buf.constData(), n);
        done += n;
    }
    entry.Mode = 1;
    entry.Level = 0;
    reportProgress(progressText, 100);
}

void TZLBArc2::writeDirectory(Writer &out, const QList<TZLBEntry> &entries)
{
    // Has to be taken before the directory is written, since from then on the position includes
    // directory bytes.
    const qint64 dataSize = out.pos - out.archiveStart;
    // Zero filling provides the padding behind short names and defined values for the entry bytes
    // that are not set below.
    QByteArray raw(qsizetype(entries.size()) * EntrySize, '\0');
    for (int i = 0; i < entries.size(); ++i) {
        const TZLBEntry &e = entries.at(i);
        char *p = raw.data() + qsizetype(i) * EntrySize;
        auto *u = reinterpret_cast<uchar *>(p);
        // Names read from an archive go back byte for byte; new entries have no raw bytes and are
        // converted from their text.
        putName(p, e.RawName.isEmpty() ? zv::toWin1250(e.FileName) : e.RawName);
        putName(p + 256, e.RawPath.isEmpty() ? zv::toWin1250(e.Path) : e.RawPath);
        qToLittleEndian<qint64>(e.Size, u + 512);
        qToLittleEndian<qint64>(e.CompressedSize, u + 520);
        qToLittleEndian<qint64>(e.StoredSize, u + 528);
        qToLittleEndian<qint64>(e.Offset, u + 536);
        qToLittleEndian<quint32>(e.Crc, u + 544);
        u[548] = e.Mode;
        u[549] = e.Level;
    }
    reportProgress(msg("Writing archive registry"), 0);
    QByteArray packed;
    uLongf packedLen = compressBound(uLong(raw.size()));
    packed.resize(qsizetype(packedLen));
    // At fcNone this still yields a valid zlib stream, with the data merely wrapped at level 0, so
    // the flag in the trailer is 1 in that case too.
    const bool ok = compress2(reinterpret_cast<Bytef *>(packed.data()), &packedLen,
                              reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()),
                              zlibLevel(CompressionLevel)) == Z_OK;
    // Without a zlib stream the raw entries go in, flagged as such.
    const QByteArray &dir = ok ? packed.left(qsizetype(packedLen)) : raw;
    out.write(dir);

    QByteArray trailer(TrailerSize, '\0');
    auto *t = reinterpret_cast<uchar *>(trailer.data());
    qToLittleEndian<quint32>(quint32(entries.size()), t + 4);
    qToLittleEndian<quint32>(2, t + 8);
    qToLittleEndian<quint32>(quint32(dir.size()), t + 12);
    qToLittleEndian<qint64>(dataSize, t + 16);
    t[24] = ok ? 1 : 0;
    // The CRC is read after the directory went through write(), so it covers both data and
    // directory. The trailer itself then follows through writeRaw, matching the range OpenArchive
    // checks.
    qToLittleEndian<quint32>(out.crc, t);
    out.writeRaw(trailer.constData(), trailer.size());
}

// Completes the temporary file and puts it in the archive's place. Until the rename succeeds the
// old archive is untouched, so an earlier failure costs nothing but the temporary file, which the
// caller removes.
void TZLBArc2::finishWrite(Writer &out, const QString &tempName, const QList<TZLBEntry> &entries)
{
    writeDirectory(out, entries);
    if (!out.file.flush())
        throw EZLBWriteError(msg("Error writing %1: %2", tempName).arg(out.file.errorString()));
    // The contents must reach the disk before the rename. In the other order a power failure could
    // leave the archive's name on a file whose data was never stored.
    syncFile(out.file);
    out.file.close();
    if (out.file.error() != QFileDevice::NoError)
        throw EZLBWriteError(msg("Error writing %1: %2", tempName).arg(out.file.errorString()));

    reportProgress(msg("Moving and renaming the temporary file"), 0);
    // A copy is required: OpenArchive closes the archive first and clears FFileName, which would
    // empty its own argument if that member were passed.
    const QString target = FFileName;
    const QByteArray from = QFile::encodeName(tempName);
    const QByteArray to = QFile::encodeName(target);
    // rename() replaces the old archive in one step; across volumes the copy
    // goes to a temporary name beside the archive first.
    if (::rename(from.constData(), to.constData()) != 0) {
        // EXDEV means the temporary folder lies on another file system, where rename cannot work.
        // Other errors are final.
        if (errno != EXDEV)
            throw EZLBWriteError(
                msg("Error writing %1: %2", target).arg(QString::fromLocal8Bit(std::strerror(errno))));
        const QString near = target + QStringLiteral(".part");
        // QFile::copy refuses to overwrite, so a .part file left by an interrupted run would block
        // the copy.
        QFile::remove(near);
        if (!QFile::copy(tempName, near)) {
            QFile::remove(near);
            throw EZLBWriteError(msg("Error writing %1", near));
        }
        QFile nearFile(near);
        if (nearFile.open(QIODevice::ReadWrite)) {
            syncFile(nearFile);
            nearFile.close();
        }
        if (::rename(QFile::encodeName(near).constData(), to.constData()) != 0) {
            QFile::remove(near);
            throw EZLBWriteError(msg("Error writing %1", target));
        }
        QFile::remove(tempName);
    }
    syncFolder(QFileInfo(target).absolutePath());

    // Reopen: we just wrote every byte, so the CRC pass is not repeated.
    const bool verify = VerifyArchiveCRC;
    // The setting belongs to the user of the class and is restored on both ways out. The reopening
    // also clears FNewArchive, so the next change copies from the file now on disk.
    VerifyArchiveCRC = false;
    try {
        OpenArchive(target);
    } catch (...) {
        VerifyArchiveCRC = verify;
        throw;
    }
    VerifyArchiveCRC = verify;
}

// Rebuilds the archive with the given files appended. A source that cannot be read is logged and
// skipped, while any other failure deletes the temporary file and leaves the existing archive as
// it was.
void TZLBArc2::AddFiles(const QStringList &files, bool encrypt)
{
    requireWritable();
    QStringList list = files;
    expandFolders(list);

    const QString tempName = GetTempFileName();
    Writer out;
    out.file.setFileName(tempName);
    try {
        if (!out.file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EZLBWriteError(msg("Unable to open archive %1", tempName));
        QList<TZLBEntry> entries;
        if (!FNewArchive) {
            QFile old(FFileName);
            if (!old.open(QIODevice::ReadOnly))
                throw EZLBArchiveError(msg("Unable to open archive %1", FFileName));
            // The two copies read on from where the previous one stopped: first the leading bytes,
            // outside the CRC, then the data area. The old directory and trailer are left behind,
            // because new ones are written.
            out.copyFrom(old, FArchiveStart, false);
            out.copyFrom(old, FDataSize, true);
            out.archiveStart = FArchiveStart;
            entries = FEntries;
        }
        // Both lists run parallel to `list`, with one item for each file in the same order; the
        // loop below uses a common index.
        QStringList paths, names;
        QSet<QString> keys;
        for (const TZLBEntry &e : std::as_const(entries))
            keys.insert(asciiLower(e.Path + e.FileName));
        for (const QString &file : std::as_const(list)) {
            QString path;
            const QString name = storedNameForAdd(file, &path);
            const QString key = asciiLower(path + name);
            // A name already present is reported but does not stop the run. Keys of new files are
            // inserted as well, so repeats within the list itself are noticed too.
            if (keys.contains(key) && OnErrorLogged)
                OnErrorLogged(msg("%1 already exists in the archive", file));
            keys.insert(key);
            paths << path;
            names << name;
        }
        // Unencrypted compression runs on all cores; the encryption handler
        // works on whole streams, so that path stays one file at a time.
        std::optional<TParallelDeflate> deflater;
        // The deflater receives the whole list at once and packs ahead, so the loop below must
        // visit the files in this order and leave none out.
        if (!encrypt && CompressionLevel != fcNone)
            deflater.emplace(list, zlibLevel(CompressionLevel));
        for (int i = 0; i < list.size(); ++i) {
            const QString &file = list.at(i);
            const QString &path = paths.at(i);
            // State before this file, so a source that fails halfway leaves neither bytes nor a
            // changed CRC behind.
            const qint64 before = out.pos;
            const quint32 crcBefore = out.crc;
            TZLBEntry entry;
            try {
                if (deflater)
                    addDeflatedFile(out, *deflater, file, path, entry);
                else
                    addFileToStream(out, file, path, encrypt, entry);
            } catch (const SourceError &) {
                qCWarning(zvLogDatastore) << "archive: file" << file << "cannot be read, not added";
                out.rollback(before, crcBefore);
                if (OnErrorLogged)
                    OnErrorLogged(msg("Unable to open archive %1", file));
                continue;
            }
            entries.append(entry);
            if (OnFileAddUpdate)
                OnFileAddUpdate(path, names.at(i));
        }
        finishWrite(out, tempName, entries);
    } catch (...) {
        out.file.close();
        QFile::remove(tempName);
        throw;
    }
}

// Repacks the entries that match a given file and copies the others unchanged, keeping the entry
// order. Files without a matching entry are ignored. Unlike AddFiles, a source that cannot be read
// aborts the whole update, so the old entry is not lost.
void TZLBArc2::UpdateFiles(const QStringList &files, bool encrypt)
{
    requireWritable();
    QStringList list = files;
    expandFolders(list);
    QStringList keys;
    for (const QString &file : std::as_const(list)) {
        QString path;
        const QString name = storedNameForAdd(file, &path);
        // Keys follow the current SavePaths setting: with it off they are bare names and match
        // entries stored without a path.
        keys << asciiLower(path + name);
    }

    const QString tempName = GetTempFileName();
    Writer out;
    out.file.setFileName(tempName);
    try {
        if (!out.file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EZLBWriteError(msg("Unable to open archive %1", tempName));
        QFile old(FFileName);
        const bool onDisk = !FNewArchive;
        if (onDisk && !old.open(QIODevice::ReadOnly))
            throw EZLBArchiveError(msg("Unable to open archive %1", FFileName));
        if (onDisk)
            out.copyFrom(old, FArchiveStart, false);
        out.archiveStart = onDisk ? FArchiveStart : 0;
        QList<TZLBEntry> entries = FEntries;
        for (TZLBEntry &e : entries) {
            const int match = keys.indexOf(asciiLower(e.Path + e.FileName));
            if (match >= 0) {
                TZLBEntry fresh;
                try {
                    addFileToStream(out, list.at(match), e.Path, encrypt, fresh);
                } catch (const SourceError &) {
                    throw EZLBArchiveError(msg("Unable to open archive %1", FFileName));
                }
                // addFileToStream took the names from the source file. The stored ones are put
                // back, so an update does not alter the spelling or the original bytes of the
                // entry's name.
                fresh.FileName = e.FileName;
                fresh.Path = e.Path;
                fresh.RawName = e.RawName;
                fresh.RawPath = e.RawPath;
                e = fresh;
                if (OnFileAddUpdate)
                    OnFileAddUpdate(e.Path, e.FileName);
                continue;
            }
            const qint64 occupied = e.OccupiedSize();
            // The seek for each copied entry means the directory need not be in the same order as
            // the data. The span is checked first, so a damaged entry cannot pull in bytes from
            // outside the data area.
            if (!spanFits(e.Offset, occupied, FDataSize) || !old.seek(FArchiveStart + e.Offset))
                corrupted();
            // An offset has to be renewed even for unchanged data: if an earlier entry shrank from
            // 500 to 300 bytes, the ones behind it move forward by 200.
            e.Offset = out.pos - out.archiveStart;
            out.copyFrom(old, occupied, true);
        }
        finishWrite(out, tempName, entries);
    } catch (...) {
        out.file.close();
        QFile::remove(tempName);
        throw;
    }
}

// Writes the unpacked contents of one entry to `destination`. `archive` may be an open device on
// the same archive, which saves opening the file again; when it is null the file is opened here.
// On an exception part of the data may already be in `destination`, and the caller has to discard
// it.
void TZLBArc2::ExtractToStream(int index, QIODevice &destination, QIODevice *archive)
{
    requireOpen();
    // Taken as a copy, so it stays valid even if a handler called below changes the entry list.
    const TZLBEntry e = GetEntry(index);
    QFile own;
    QIODevice *src = archive;
    if (!src) {
        own.setFileName(FFileName);
        if (!own.open(QIODevice::ReadOnly))
            throw EZLBArchiveError(msg("Unable to open archive %1", FFileName));
        src = &own;
    }
    const qint64 occupied = e.OccupiedSize();
    // These values come straight from the file, so they are checked before any of them is used as
    // a length or position.
    if (e.Size < 0 || e.CompressedSize < 0 || e.StoredSize < 0 || e.Mode > 3 ||
        !spanFits(e.Offset, occupied, FDataSize) || !src->seek(FArchiveStart + e.Offset))
        corrupted();

    int mode = e.Mode;
    qint64 inputSize = mode == 0 ? e.CompressedSize : e.Size;
    // Unencrypted bytes are read straight from the data area: no further
    // than the entry's own bytes.
    if (mode < 2 && inputSize > occupied)
        corrupted();
    QTemporaryFile plain(QDir(GetTempFolder()).filePath(QStringLiteral("ZLBXXXXXX.tmp")));
    if (mode >= 2) {
        if (Password.isEmpty())
            throw EZLBArchiveError(msg("No password given for encrypted file"));
        if (!OnDecryptStream)
            throw EZLBArchiveError(msg("No decryption algorithm found"));
        if (!plain.open())
            throw EZLBWriteError(msg("Unable to create a temporary file in %1", GetTempFolder()));
        // The handler is given the ciphertext length, because the device goes on with other
        // entries behind it. The plain bytes land in a temporary file that is removed when this
        // method ends.
        OnDecryptStream(*src, plain, e.StoredSize, Password);
        plain.flush();
        if (!plain.seek(0))
            corrupted();
        src = &plain;
        // Modes 2 and 3 become 0 and 1, and from here decrypted data takes the same route as
        // unencrypted data.
        mode -= 2;
        inputSize = mode == 0 ? e.CompressedSize : e.Size;
    }

    const QString progressText = msg("Extracting %1", e.FileName);
    auto emitBytes = [&](const char *data, qint64 n) {
        if (destination.write(data, n) != n)
            throw EZLBWriteError(msg("Error extracting file to %1", e.FileName));
    };
    quint32 crc = 0;
    qint64 produced = 0;
    QByteArray in(int(qMin<qint64>(qMax<qint64>(inputSize, 1), kChunk)), Qt::Uninitialized);
    if (mode == 1) {
        while (produced < e.Size) {
            const qint64 n = src->read(in.data(), qMin<qint64>(e.Size - produced, in.size()));
            if (n <= 0)
                corrupted();
            crc = crcUpdate(crc, in.constData(), n);
            emitBytes(in.constData(), n);
            produced += n;
            reportProgress(progressText, int(produced * 100 / e.Size));
        }
    } else {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK)
            corrupted();
        std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&zs, inflateEnd);
        QByteArray outBuf(int(kChunk), Qt::Uninitialized);
        qint64 left = inputSize;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (zs.avail_in == 0) {
                // The input is used up before the stream's end marker was seen, so the entry is
                // incomplete.
                if (left == 0)
                    corrupted();
                const qint64 n = src->read(in.data(), qMin<qint64>(left, in.size()));
                if (n <= 0)
                    corrupted();
                left -= n;
                zs.next_in = reinterpret_cast<Bytef *>(in.data());
                zs.avail_in = uInt(n);
            }
            zs.next_out = reinterpret_cast<Bytef *>(outBuf.data());
            zs.avail_out = uInt(outBuf.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                corrupted();
            const qint64 got = outBuf.size() - qint64(zs.avail_out);
            // Tested before the block is passed on, so a damaged stream that expands without end
            // cannot write more than the size recorded for the entry.
            if (produced + got > e.Size)
                corrupted();
            crc = crcUpdate(crc, outBuf.constData(), got);
            emitBytes(outBuf.constData(), got);
            produced += got;
            reportProgress(progressText, e.Size ? int(produced * 100 / e.Size) : 100);
        }
        if (produced != e.Size)
            corrupted();
    }
    // The checksum is known only after the last byte, when everything has been delivered;
    // extractOne therefore deletes its file when this throws.
    if (VerifyFileCRC && crc != e.Crc)
        throw EZLBArchiveError(msg("%1 failed CRC check", e.FileName));
}

// Builds the path an entry is extracted to and refuses names that would lead outside `folder`. The
// stored path is checked only when it is used, so with ExtractWithPath off an odd path does not
// block extraction.
QString TZLBArc2::extractTarget(const QString &folder, const TZLBEntry &e, bool createFolder) const
{
    if (!IsSafeEntryName(e.FileName) || (ExtractWithPath && !IsSafeEntryPath(e.Path)))
        throw EZLBArchiveError(msg("Unsafe file name in the archive: %1", e.Path + e.FileName));
    QString dir = folder;
    if (ExtractWithPath)
        dir += QLatin1Char('/') + QString(e.Path).replace(u'\\', u'/');
    // Stored paths begin with a separator, and cleaning removes the doubled slash: "/out" with
    // "\home\jan\" becomes "/out/home/jan".
    dir = QDir::cleanPath(dir);
    if (createFolder && !QFileInfo(dir).isDir()) {
        QDir().mkpath(dir);
        // Looks at the folder itself and not at the result of mkpath, so a plain file of that name
        // is also reported as an error.
        if (!QFileInfo(dir).isDir())
            throw EZLBWriteError(msg("Error extracting file to %1", dir));
    }
    return dir + QLatin1Char('/') + e.FileName;
}

void TZLBArc2::extractOne(const QString &folder, int index, bool createFolder)
{
    requireOpen();
    const TZLBEntry &e = GetEntry(index);
    const QString target = extractTarget(folder, e, createFolder);
    if (QFileInfo::exists(target)) {
        // Without a handler an existing file is overwritten. A handler can set this to false, and
        // the entry is then skipped quietly, with no error and no OnFileExtracted call.
        bool replace = true;
        if (OnReplaceFile)
            OnReplaceFile(target, replace);
        if (!replace)
            return;
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZLBWriteError(msg("Error extracting file to %1", target));
    try {
        ExtractToStream(index, out);
        // Buffered bytes may fail to be written only now, for example on a full disk. Checking
        // here sends that case through the cleanup below.
        if (!out.flush())
            throw EZLBWriteError(msg("Error extracting file to %1", target));
        out.close();
    } catch (...) {
        // A half-written file is worse than none.
        out.close();
        QFile::remove(target);
        throw;
    }
    if (OnFileExtracted)
        OnFileExtracted(QDir::cleanPath(folder) + QLatin1Char('/') + e.FileName);
}

void TZLBArc2::ExtractFile(const QString &folder, int index)
{
    requireOpen();
    GetEntry(index);
    // Missing folders are created only when stored paths are used; otherwise `folder` must already
    // exist, or opening the target fails.
    extractOne(folder, index, ExtractWithPath);
}

void TZLBArc2::ExtractAll(const QString &folder)
{
    requireOpen();
    // The first failure ends the run, and files extracted before it stay in place.
    for (int i = 0; i < FEntries.size(); ++i)
        extractOne(folder, i, true);
    reportProgress(FFileName, 0);
}

// Computes the CRC-32 from `start` up to the last `trailerLength` bytes and puts the stream back
// where it was. An empty range gives 0. A read error ends the loop early and yields the CRC of the
// part read so far, so the caller notices it by comparing values.
quint32 StreamCrc32(QIODevice &stream, qint64 start, qint64 trailerLength)
{
    const qint64 saved = stream.pos();
    const qint64 end = stream.size() - trailerLength;
    quint32 crc = 0;
    if (start < end && stream.seek(start)) {
        QByteArray buf(int(kChunk), Qt::Uninitialized);
        qint64 left = end - start;
        while (left > 0) {
            const qint64 n = stream.read(buf.data(), qMin<qint64>(left, buf.size()));
            if (n <= 0)
                break;
            crc = crcUpdate(crc, buf.constData(), n);
            left -= n;
        }
    }
    stream.seek(saved);
    return crc;
}
