#pragma once

#include "foundation/zv_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>

// The small binary file in every identity folder that marks it as holding an
// identity database: product tag, database version, the database password
// (as a stored secret), owner, last backup, large-file flag. It stays open
// while the identity is open; its open mode is an advisory lock (flock) on
// the file, so the modes exclude each other across processes and within one:
//   omExclusive  read/write, no other opener
//   omReadWrite  read/write, shared with readers and writers
//   omReadOnly   read, shared with readers and writers
// omReadWrite falls back to omReadOnly when the file cannot be written.

// "zarvo_db.dat", database version "3.0", 134 bytes.
class TZvDBDescr3
{
public:
    static constexpr int kPasswordLength = 25;
    static constexpr int kHeaderSize = 134;

    TZvDBDescr3();
    ~TZvDBDescr3();
    TZvDBDescr3(const TZvDBDescr3 &) = delete;
    TZvDBDescr3 &operator=(const TZvDBDescr3 &) = delete;

    // Raises EZarvoError when the file cannot be opened or is damaged.
    void Open();
    void Close();
    // A new file with cleared fields (written whole, then renamed into
    // place); the object stays closed. Raises EZarvoError.
    void CreateFile();
    bool ReadHeader();
    // Writes the whole header of the open file in one write.
    bool WriteHeader();
    void Clear();

    bool Active() const { return FActive; }
    // Trimmed of surrounding blanks.
    QString DBPassword() const;
    // Keeps the first 25 characters, padded with blanks to 25.
    void SetDBPassword(const QString &password);
    QDateTime LastBackup() const;
    void SetLastBackup(const QDateTime &value);
    // Written back as read; nothing sets it.
    QDateTime LastCompact() const;
    double LastBackupDays() const { return FLastBackup; }
    double LastCompactDays() const { return FLastCompact; }

    static quint32 ByteSum(const void *buffer, std::size_t count);
    // The header as the file holds it, for the current properties.
    QByteArray HeaderImage() const;

    QString FileName;
    TDBOpenMode OpenMode = omReadWrite;
    QString DBOwner; // at most 41 bytes in windows-1250 in the file
    QString DBVersion;
    quint32 LocaleId = 0;
    bool LargeFileSupport = false;

private:
    int FHandle = -1;
    bool FActive = false;
    QString FPassword; // padded to 25
    double FLastBackup = 0.0;
    double FLastCompact = 0.0;
};

// "zarvo_db" of version-2 identities, 95 bytes; read only. While it is open
// for writing an empty "lock_db" lies beside it.
class TZvDBDescr2
{
public:
    static constexpr int kPasswordLength = 10;
    static constexpr int kHeaderSize = 95;

    TZvDBDescr2();
    ~TZvDBDescr2();
    TZvDBDescr2(const TZvDBDescr2 &) = delete;
    TZvDBDescr2 &operator=(const TZvDBDescr2 &) = delete;

    void Open();
    // Also removes "lock_db" when the file was open for writing.
    void Close();
    bool ReadHeader();

    bool Active() const { return FActive; }
    QString DBPassword() const;
    void SetDBPassword(const QString &password);
    QDateTime LastBackup() const;

    static quint32 ByteSum(const void *buffer, std::size_t count);

    QString FileName;
    TDBOpenMode OpenMode = omReadWrite;
    QString DBOwner;
    QString DBVersion;
    quint32 LocaleId = 0;

private:
    QString lockFileName() const;

    int FHandle = -1;
    bool FActive = false;
    bool FLockFileMade = false;
    QString FPassword; // padded to 10
    double FLastBackup = 0.0;
};
