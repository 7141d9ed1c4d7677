#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QIODevice;
class TParallelDeflate;

// The program's own archive format (".bak" backups, anti-spam starter data):
// each file a zlib stream of its own (or a raw copy when that is not
// smaller), then a directory of fixed 550-byte entries, then a 36-byte trailer
// at the very end. Version 2 is read and written, version 1 (32-bit sizes)
// only read. Sizes and offsets are little-endian; names are windows-1250.

enum TFileCompressionLevel { fcNone, fcFastest, fcDefault, fcMaximum };

// Failures of the archive component, with its fixed English texts.
class EZLBArchiveError : public zv::Error
{
public:
    explicit EZLBArchiveError(const QString &message) : zv::Error(0, message) {}
    const QString &Message() const noexcept { return text(); }
};

// A target file or folder could not be written (as opposed to a bad archive).
class EZLBWriteError : public EZLBArchiveError
{
public:
    using EZLBArchiveError::EZLBArchiveError;
};

// One directory entry in its version-2 form.
struct TZLBEntry
{
    QString FileName;
    QString Path;       // "\folder\" when paths were saved, else empty
    QByteArray RawName; // the stored bytes of both, kept for exact copies
    QByteArray RawPath;
    qint64 Size = 0;           // uncompressed
    qint64 CompressedSize = 0; // modes 0 and 2
    qint64 StoredSize = 0;     // after encryption, modes 2 and 3
    qint64 Offset = 0;         // from the archive start
    quint32 Crc = 0;           // of the uncompressed bytes
    quint8 Mode = 0;           // 0 zlib, 1 raw, 2 zlib+encrypted, 3 raw+encrypted
    quint8 Level = 0;          // TFileCompressionLevel ordinal in modes 0 and 2

    // Bytes the entry takes in the data area.
    qint64 OccupiedSize() const { return StoredSize ? StoredSize : CompressedSize ? CompressedSize : Size; }
};

class TZLBArc2
{
public:
    static constexpr int TrailerSize = 36;
    static constexpr int EntrySize = 550;
    static constexpr int EntrySizeV1 = 532;

    TZLBArc2();
    virtual ~TZLBArc2();
    TZLBArc2(const TZLBArc2 &) = delete;
    TZLBArc2 &operator=(const TZLBArc2 &) = delete;

    // Published properties
    int MaxMemoryUsage = 20; // megabytes: larger sources are compressed straight into the archive
    TFileCompressionLevel CompressionLevel = fcDefault;
    bool ExtractWithPath = false;
    bool VerifyArchiveCRC = true;
    bool VerifyFileCRC = false;
    bool SavePaths = false;
    bool RecursePaths = false;

    // Public properties
    QString TempFolder; // empty = the system temporary folder
    QString Password;

    // Events. A handler may throw to stop the running operation: the archive
    // file on disk is then left as it was.
    std::function<void()> OnArchiveOpened;
    std::function<void(const QString &path, const QString &name)> OnFileAddUpdate;
    std::function<void(const QString &fileName, bool &replace)> OnReplaceFile;
    std::function<void(const QString &fileName)> OnFileExtracted;
    std::function<void(QIODevice &input, QIODevice &output, const QString &password)> OnEncryptStream;
    std::function<void(QIODevice &input, QIODevice &output, qint64 size, const QString &password)>
        OnDecryptStream;
    std::function<void(const QString &message)> OnErrorLogged;
    std::function<void(const QString &message, int percent)> OnProgress;

    const QString &FileName() const { return FFileName; }
    bool IsVersion1() const { return FVersion1; }
    qint64 ArchiveStart() const { return FArchiveStart; }

    // Raises on any failure; an empty name only closes and gives false.
    bool OpenArchive(const QString &fileName);
    // Starts a new archive; nothing is written until files are added.
    void CreateArchive(const QString &fileName);
    void CloseArchive();

    int FileCount() const { return FEntries.size(); }
    const TZLBEntry &GetEntry(int index) const;
    int IndexOfFile(const QString &fileName) const;

    void ExtractAll(const QString &folder);
    void ExtractFile(const QString &folder, int index);
    // The entry's uncompressed bytes into `destination`; `archive` is an open
    // handle on the archive file or null.
    void ExtractToStream(int index, QIODevice &destination, QIODevice *archive = nullptr);

    // Both write a new archive file beside the old one and rename it into
    // place when it is complete; any failure raises and leaves the old file.
    void AddFiles(const QStringList &files, bool encrypt = false);
    void UpdateFiles(const QStringList &files, bool encrypt = false);

    virtual QString GetTempFileName();
    virtual void CollectFiles(const QString &folder, QStringList &list);

    QString GetTempFolder() const;

    // True when the name can be written inside a target folder: no
    // separators, no "." or "..", no drive letter.
    static bool IsSafeEntryName(const QString &name);
    // True when a stored path ("\a\b\") has no ".." component or drive.
    static bool IsSafeEntryPath(const QString &path);

private:
    struct Writer;

    void requireOpen() const;
    void requireWritable() const;
    void expandFolders(QStringList &files);
    QString storedPathOf(const QString &fileName) const;
    QString storedNameForAdd(const QString &fileName, QString *path) const;
    void addFileToStream(Writer &out, const QString &fileName, const QString &path, bool encrypt,
                         TZLBEntry &entry);
    void addDeflatedFile(Writer &out, TParallelDeflate &deflater, const QString &fileName,
                         const QString &path, TZLBEntry &entry);
    void writeDirectory(Writer &out, const QList<TZLBEntry> &entries);
    void finishWrite(Writer &out, const QString &tempName, const QList<TZLBEntry> &entries);
    void reportProgress(const QString &message, int percent);
    QString extractTarget(const QString &folder, const TZLBEntry &entry, bool createFolder) const;
    void extractOne(const QString &folder, int index, bool createFolder);

    QString FFileName;
    QList<TZLBEntry> FEntries;
    QByteArray FTrailer;
    qint64 FArchiveStart = -1;
    qint64 FDataSize = 0;
    bool FNewArchive = false;
    bool FVersion1 = false;
    bool FDestroying = false;
};

// CRC-32 (zip/PNG form) of the bytes from `start` up to the stream's size
// minus `trailerLength`; the stream position is restored.
quint32 StreamCrc32(QIODevice &stream, qint64 start, qint64 trailerLength);
