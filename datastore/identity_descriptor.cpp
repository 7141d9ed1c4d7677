/*
 * Reads and writes the fixed binary header that describes an identity: a version 3 layout with
 * checksums, and an older version 2 layout that is only read here. Opening takes a file handle
 * with a non-blocking lock that lasts until the handle is closed, then decodes the header into the
 * object's fields. Setters change memory only; the header has to be written for a change to reach
 * the disk. Writing builds the complete image from the fields and puts it either over the open
 * file or into a new file that replaces the old one.
 */
#include "datastore/identity_descriptor.h"

#include "foundation/charset.h"
#include "foundation/day_count.h"
#include "foundation/stored_password_cipher.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// 15 characters, which with the closing NUL fill the 16-byte field at the start of the header.
const char kProductTag[] = "Zarvo Tessarium";

QString openError()
{
    return QStringLiteral("Nie można otworzyć bazy danych.\n\r"
                          "(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)");
}

QString damagedError() { return QStringLiteral("Plik zarvo.db jest uszkodzony."); }

QString createError() { return QStringLiteral("Nie można utworzyć bazy danych."); }

int retryOpen(const QByteArray &path, int flags)
{
    int fd;
    // Close-on-exec keeps a started child process from inheriting the handle, and with it the
    // lock.
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool lockFile(int fd, bool exclusive)
{
    int r;
    // Never waits: a conflicting lock is refused at once. The lock belongs to this one opening of
    // the file, so a second opening in the same process conflicts just as one from another program
    // does.
    do
        r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// Opens with the access and sharing of the mode; -1 when refused.
int openShared(const QString &fileName, bool write, bool exclusive)
{
    const int fd = retryOpen(QFile::encodeName(fileName), write ? O_RDWR : O_RDONLY);
    if (fd < 0)
        return -1;
    if (!lockFile(fd, exclusive)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens in `mode`; omReadWrite may become omReadOnly. -1 when refused.
int openInMode(const QString &fileName, TDBOpenMode &mode)
{
    if (fileName.isEmpty())
        return -1;
    switch (mode) {
    case omExclusive:
        return openShared(fileName, true, true);
    case omReadOnly:
        return openShared(fileName, false, false);
    case omReadWrite:
        break;
    }
    // Writers share the lock too, so several can have the file open at once; what it keeps out is
    // an exclusive opening.
    int fd = openShared(fileName, true, false);
    if (fd < 0) {
        // A file without write permission still opens for reading, and the changed mode makes a
        // later header write refuse. If an exclusive lock was the obstacle, this attempt fails as
        // well.
        fd = openShared(fileName, false, false);
        if (fd >= 0)
            mode = omReadOnly;
    }
    return fd;
}

// Reads from offset 0 whatever the file position is. End of file or an error gives a shorter
// array, so callers must check its size.
QByteArray readFrom(int fd, int count)
{
    QByteArray buf(count, '\0');
    qsizetype got = 0;
    while (got < count) {
        const ssize_t r = ::pread(fd, buf.data() + got, size_t(count - got), off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    buf.truncate(got);
    return buf;
}

// Overwrites from offset 0 without shortening the file. True only after the data has been flushed;
// false can leave part of it written.
bool writeAt(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t r = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return ::fdatasync(fd) == 0;
}

// The NUL-terminated text at the start of a field.
QByteArray fieldText(const QByteArray &header, int offset, int size)
{
    const QByteArray field = header.mid(offset, size);
    const qsizetype nul = field.indexOf('\0');
    return nul < 0 ? field : field.left(nul);
}

// The whole field: the text cut to size - 1 bytes, then NUL bytes.
QByteArray field(const QByteArray &text, int size)
{
    // With size 10 the text 3.0 becomes 3 bytes and 7 NULs; a text of 10 or more bytes is cut to
    // 9, so a NUL always ends the field.
    QByteArray f = text.left(size - 1);
    f.append(size - f.size(), '\0');
    return f;
}

quint32 readU32(const QByteArray &h, int offset)
{
    const auto *p = reinterpret_cast<const uchar *>(h.constData() + offset);
    // Lowest byte first, independent of the machine. The caller must have checked that four bytes
    // exist at the offset.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The counterpart of readU32: 1045 is 0x0415 and is stored as the bytes 15 04 00 00.
void appendU32(QByteArray &h, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        h.append(char((v >> (8 * i)) & 0xFF));
}

double readDouble(const QByteArray &h, int offset)
{
    quint64 bits = 0;
    // Goes from the highest byte down, so the byte at the offset ends up lowest, matching
    // appendDouble.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | quint8(h.at(offset + i));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void appendDouble(QByteArray &h, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i)
        h.append(char((bits >> (8 * i)) & 0xFF));
}

QString padded(const QString &password, int length)
{
    // Cuts as well as fills, so the result has exactly the given length.
    return password.left(length).leftJustified(length, QLatin1Char(' '));
}

} // namespace

// ---- shared by both versions ----

TZvDBDescrBase::TZvDBDescrBase(int passwordLength, const QString &version)
    : DBVersion(version), FPassword(passwordLength, QLatin1Char(' ')), FPasswordLength(passwordLength)
{}

TZvDBDescrBase::~TZvDBDescrBase() { CloseHandle(); }

quint32 TZvDBDescrBase::ByteSum(const void *buffer, std::size_t count)
{
    const auto *p = static_cast<const uchar *>(buffer);
    quint32 sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += p[i];
    return sum;
}

// The fill blanks are trimmed off, and with them any blanks typed at the ends of the password.
QString TZvDBDescrBase::DBPassword() const { return FPassword.trimmed(); }

void TZvDBDescrBase::SetDBPassword(const QString &password) { FPassword = padded(password, FPasswordLength); }

QDateTime TZvDBDescrBase::LastBackup() const
{
    // 0 means that no date was ever stored and gives a null date.
    return FLastBackup == 0.0 ? QDateTime() : DayCountToDateTime(FLastBackup);
}

void TZvDBDescrBase::OpenAndReadHeader()
{
    // OpenMode is passed by reference and may come back as read-only.
    FHandle = openInMode(FileName, OpenMode);
    if (FHandle < 0)
        throw EZarvoError(openError());
    if (!ReadHeader()) {
        // Closing here releases the lock, so a damaged file is not left held by an object that
        // never became active.
        CloseHandle();
        throw EZarvoError(damagedError());
    }
    FActive = true;
}

void TZvDBDescrBase::CloseHandle()
{
    if (FHandle >= 0)
        ::close(FHandle); // drops the lock
    FHandle = -1;
    FActive = false;
}

// ---- version 3 ----

TZvDBDescr3::TZvDBDescr3() : TZvDBDescrBase(kPasswordLength, QStringLiteral("3.0")) { Clear(); }

TZvDBDescr3::~TZvDBDescr3() { Close(); }

void TZvDBDescr3::Clear()
{
    DBOwner.clear();
    FPassword = QString(kPasswordLength, QLatin1Char(' '));
    DBVersion = QStringLiteral("3.0");
    FLastBackup = 0.0;
    FLastCompact = 0.0;
    LocaleId = 1045;
    LargeFileSupport = true;
}

void TZvDBDescr3::SetLastBackup(const QDateTime &value) { FLastBackup = DateTimeToDayCount(value); }

QDateTime TZvDBDescr3::LastCompact() const
{
    return FLastCompact == 0.0 ? QDateTime() : DayCountToDateTime(FLastCompact);
}

void TZvDBDescr3::Open()
{
    // An earlier handle is released first; overwriting it would leak it together with its lock.
    Close();
    OpenAndReadHeader();
}

void TZvDBDescr3::Close() { CloseHandle(); }

bool TZvDBDescr3::ReadHeader()
{
    if (FHandle < 0)
        return false;
    const QByteArray h = readFrom(FHandle, kHeaderSize);
    // 125 bytes reach to the end of the last date: 16 + 10 + 37 + 42 + 4 + 8 + 8. Nothing shorter
    // can be decoded.
    if (h.size() < 125)
        return false;
    const quint32 sum1 = ByteSum(h.constData(), 125);
    // The second sum covers the first 130 bytes, thus also the first checksum and the large-file
    // flag.
    const quint32 sum2 = h.size() >= 130 ? ByteSum(h.constData(), 130) : 0;
    if (fieldText(h, 0, 16) != QByteArray(kProductTag))
        return false;
    // The fields are filled before the checksums are compared, so after a false result they can
    // hold values from the damaged file.
    DBVersion = zv::fromWin1250(fieldText(h, 16, 10));
    FPassword = DecryptStoredText(QString::fromLatin1(fieldText(h, 26, 37)));
    DBOwner = zv::fromWin1250(fieldText(h, 63, 42));
    LocaleId = readU32(h, 105);
    FLastBackup = readDouble(h, 109);
    FLastCompact = readDouble(h, 117);
    // The oldest files end at 125 bytes, before any checksum.
    if (h.size() >= 129 && readU32(h, 125) != sum1)
        return false;
    // The sum is 0 only for files under 130 bytes, as the tag has already matched. So 125 to 128
    // bytes pass unchecked, 129 need the first checksum, 130 to 133 are refused and 134 need both.
    if (sum2 > 0) {
        if (h.size() < 134 || readU32(h, 130) != sum2)
            return false;
        LargeFileSupport = h.at(129) != 0;
    } else {
        LargeFileSupport = false;
    }
    return true;
}

QByteArray TZvDBDescr3::HeaderImage() const
{
    QByteArray h;
    h.reserve(kHeaderSize);
    h += field(QByteArray(kProductTag), 16);
    h += field(zv::toWin1250(DBVersion), 10);
    // Padded to the full length before encrypting, so the stored text does not depend on how long
    // the password is.
    h += field(EncryptStoredText(padded(FPassword, kPasswordLength)).toLatin1(), 37);
    h += field(zv::toWin1250(DBOwner), 42);
    appendU32(h, LocaleId);
    appendDouble(h, FLastBackup);
    appendDouble(h, FLastCompact);
    // Exactly 125 bytes must have been appended by now; another field or size above would shift
    // every offset that ReadHeader uses.
    appendU32(h, ByteSum(h.constData(), 125));
    h.append(char(LargeFileSupport ? 1 : 0));
    // 125 bytes, 4 of the first checksum and 1 of the flag make the 130 summed here.
    appendU32(h, ByteSum(h.constData(), 130));
    return h;
}

bool TZvDBDescr3::WriteHeader()
{
    if (FHandle < 0 || OpenMode == omReadOnly)
        return false;
    return writeAt(FHandle, HeaderImage());
}

void TZvDBDescr3::CreateFile()
{
    // Resets the owner, password and dates too; WriteNewFile by itself writes the fields as they
    // are.
    Clear();
    WriteNewFile();
}

int TZvDBDescr3::holdForReplacing()
{
    if (OpenMode == omReadOnly || FileName.isEmpty())
        throw EZarvoError(createError());
    // Our own shared lock would otherwise make the exclusive one below fail.
    Close();
    // An existing file may only be replaced when nobody holds it open.
    int held = -1;
    if (QFileInfo::exists(FileName)) {
        held = openShared(FileName, true, true);
        if (held < 0)
            throw EZarvoError(createError());
    }
    // The caller owns this handle and must close it; -1 means that there was no file to hold.
    return held;
}

void TZvDBDescr3::WriteNewFile()
{
    const int held = holdForReplacing();
    QSaveFile f(FileName);
    const QByteArray image = HeaderImage();
    // The new image replaces the old file only at commit, so a failure before that leaves the old
    // one in place. The lock on the old file is kept until this is over, and the object itself
    // stays closed afterwards.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(image) == image.size() && f.commit();
    if (held >= 0)
        ::close(held);
    if (!ok)
        throw EZarvoError(createError());
}

void TZvDBDescr3::RemoveFile()
{
    const int held = holdForReplacing();
    // No file to remove counts as success.
    if (held < 0)
        return;
    const bool ok = QFile::remove(FileName);
    ::close(held);
    if (!ok)
        throw EZarvoError(createError());
}

// ---- version 2 ----

TZvDBDescr2::TZvDBDescr2() : TZvDBDescrBase(kPasswordLength, QStringLiteral("2.0")) {}

// Needed here because the base destructor closes only the handle and would leave the lock file
// behind.
TZvDBDescr2::~TZvDBDescr2() { Close(); }

QString TZvDBDescr2::lockFileName() const
{
    return QFileInfo(FileName).absolutePath() + QStringLiteral("/lock_db");
}

void TZvDBDescr2::Open()
{
    Close();
    OpenAndReadHeader();
    // Tested after the opening, since the mode may have dropped to read-only, and then no lock
    // file is made.
    if (OpenMode == omExclusive || OpenMode == omReadWrite) {
        QFile lock(lockFileName());
        FLockFileMade = lock.open(QIODevice::WriteOnly);
    }
}

void TZvDBDescr2::Close()
{
    // Only a lock file made by this object is removed. Its path is derived from FileName, which
    // therefore must not change while the descriptor is open.
    if (FLockFileMade)
        QFile::remove(lockFileName());
    FLockFileMade = false;
    CloseHandle();
}

bool TZvDBDescr2::ReadHeader()
{
    if (FHandle < 0)
        return false;
    const QByteArray h = readFrom(FHandle, kHeaderSize);
    // 91 is the end of the last field read, the 8-byte date at offset 83.
    if (h.size() < 91)
        return false;
    // Compares the 15 characters of the tag; the byte after them is not looked at.
    if (h.left(15) != QByteArray(kProductTag))
        return false;
    FPassword = DecryptLegacyText(fieldText(h, 16, 11));
    DBVersion = zv::fromWin1250(fieldText(h, 27, 10));
    DBOwner = zv::fromWin1250(fieldText(h, 37, 42));
    LocaleId = readU32(h, 79);
    FLastBackup = readDouble(h, 83);
    // The checksum must be there; its value was never checked.
    return h.size() >= kHeaderSize;
}
