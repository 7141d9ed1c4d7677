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

// What both descriptor versions hold, and how either opens: in its mode
// (see above), the header read, EZarvoError when refused or damaged.
class TZvDBDescrBase
{
public:
    virtual ~TZvDBDescrBase();
    TZvDBDescrBase(const TZvDBDescrBase &) = delete;
    TZvDBDescrBase &operator=(const TZvDBDescrBase &) = delete;

    virtual bool ReadHeader() = 0;

    bool Active() const { return FActive; }
    // Trimmed of surrounding blanks.
    QString DBPassword() const;
    // Keeps the version's number of characters, padded with blanks.
    void SetDBPassword(const QString &password);
    QDateTime LastBackup() const;
    double LastBackupDays() const { return FLastBackup; }

    static quint32 ByteSum(const void *buffer, std::size_t count);

    QString FileName;
    TDBOpenMode OpenMode = omReadWrite;
    QString DBOwner; // at most 41 bytes in windows-1250 in the file
    QString DBVersion;
    quint32 LocaleId = 1045;

protected:
    TZvDBDescrBase(int passwordLength, const QString &version);
    // Opens FileName in OpenMode (omReadWrite may become omReadOnly) and
    // reads the header; raises EZarvoError and stays closed on failure.
    void OpenAndReadHeader();
    void CloseHandle();

    int FHandle = -1;
    bool FActive = false;
    QString FPassword; // padded to the version's length
    double FLastBackup = 0.0;

private:
    int FPasswordLength;
};

// "zarvo_db.dat", database version "3.0", 134 bytes.
class TZvDBDescr3 : public TZvDBDescrBase
{
public:
    static constexpr int kPasswordLength = 25;
    static constexpr int kHeaderSize = 134;

    TZvDBDescr3();
    ~TZvDBDescr3() override;

    // Raises EZarvoError when the file cannot be opened or is damaged.
    void Open();
    void Close();
    // A new file with cleared fields (written whole, then renamed into
    // place); the object stays closed. Raises EZarvoError.
    void CreateFile();
    // The same with the current fields.
    void WriteNewFile();
    // Removes the file unless someone holds it open (EZarvoError then).
    void RemoveFile();
    bool ReadHeader() override;
    // Writes the whole header of the open file in one write.
    bool WriteHeader();
    void Clear();

    void SetLastBackup(const QDateTime &value);
    // Written back as read; nothing sets it.
    QDateTime LastCompact() const;
    double LastCompactDays() const { return FLastCompact; }

    // The header as the file holds it, for the current properties.
    QByteArray HeaderImage() const;

    bool LargeFileSupport = false;

private:
    // Closes the object; the existing file held alone (-1 when there is
    // none), EZarvoError when someone else holds it.
    int holdForReplacing();

    double FLastCompact = 0.0;
};

// "zarvo_db" of version-2 identities, 95 bytes; read only. While it is open
// for writing an empty "lock_db" lies beside it.
class TZvDBDescr2 : public TZvDBDescrBase
{
public:
    static constexpr int kPasswordLength = 10;
    static constexpr int kHeaderSize = 95;

    TZvDBDescr2();
    ~TZvDBDescr2() override;

    void Open();
    // Also removes "lock_db" when the file was open for writing.
    void Close();
    bool ReadHeader() override;

private:
    QString lockFileName() const;

    bool FLockFileMade = false;
};
