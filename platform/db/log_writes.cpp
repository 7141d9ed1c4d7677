/*
 * Puts a layer between SQLite and the system's file layer that gathers small write-ahead log
 * writes into larger ones. Opening a file places a wrapper in front of the real file, and calls on
 * it are forwarded there. Log writes that follow on from each other collect in a buffer, which
 * goes out when it would overflow, when a write lands elsewhere, when a commit is complete, or
 * before an operation that depends on the file's contents or size. Other files never fill the
 * buffer, so for them flushing does nothing. GatheredLogVfs registers the layer and gives the name
 * to open databases with.
 */
#include "platform/db/log_writes.h"

#include "platform/db/sqlite_api.h"

#include <cstddef>
#include <cstring>

namespace zv::db {
namespace {

// Frames are gathered up to this size before they are written (the system
// layer writes at most 128 KiB less one byte in one call).
constexpr int kGatherBytes = 64 * 1024;
// A log frame is written as its header (this size) and then its page.
constexpr int kFrameHeaderBytes = 24;

// The engine allocates this together with the real file's own structure, which lies behind it at
// kRealOffset. Buffer holds Used bytes that belong at file offset Start and have not been written
// yet.
struct GatheredFile
{
    sqlite3_file Base; // first: the engine sees this
    sqlite3_file *Real;
    bool Log;
    char *Buffer;
    sqlite3_int64 Start;
    int Used;
    // The header just gathered is a commit frame's: its page ends the
    // transaction.
    bool CommitHeader;
};

// Rounded up to a multiple of 16 so that the real file's structure is suitably aligned: a size of
// 40 would give 55 / 16 * 16 = 48.
constexpr std::size_t kRealOffset = (sizeof(GatheredFile) + 15) / 16 * 16;

sqlite3_vfs *realVfs(sqlite3_vfs *vfs) { return static_cast<sqlite3_vfs *>(vfs->pAppData); }

GatheredFile *gathered(sqlite3_file *file) { return reinterpret_cast<GatheredFile *>(file); }

sqlite3_file *real(sqlite3_file *file) { return gathered(file)->Real; }

// Used is cleared before the write, so a failed write is reported once, to the call that caused
// the flush, and is not tried again later.
int flush(GatheredFile *f)
{
    if (f->Used == 0)
        return SQLITE_OK;
    const int used = f->Used;
    f->Used = 0;
    return f->Real->pMethods->xWrite(f->Real, f->Buffer, used, f->Start);
}

// A commit frame's header carries the database size after the commit
// (bytes 4-7, big-endian); other frames carry zero there.
bool isCommitHeader(const void *data, int amount)
{
    // The size tells frame headers from other log writes: the log's own header is 32 bytes and a
    // page is at least 512.
    if (amount != kFrameHeaderBytes)
        return false;
    const auto *b = static_cast<const unsigned char *>(data);
    return (b[4] | b[5] | b[6] | b[7]) != 0;
}

// The real file is closed even if the last flush fails, so its handle is not leaked; the flush
// error is the one reported, as it means lost log data.
int fileClose(sqlite3_file *file)
{
    GatheredFile *f = gathered(file);
    const int flushed = flush(f);
    sqlite3_free(f->Buffer);
    f->Buffer = nullptr;
    const int closed = f->Real->pMethods->xClose(f->Real);
    return flushed != SQLITE_OK ? flushed : closed;
}

// Gathered bytes must reach the file first, or the engine would read old content, or a short file,
// where it has just written.
int fileRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xRead(real(file), data, amount, offset);
}

int fileWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    GatheredFile *f = gathered(file);
    if (!f->Log)
        return f->Real->pMethods->xWrite(f->Real, data, amount, offset);
    // The buffer holds one unbroken run of bytes. With 4096-byte pages a frame takes 4120: 15
    // frames fill 61800 and the next header makes 61824, but its page would make 65920, over
    // 65536. The 61824 bytes go out and the page starts a new run. CommitHeader survives this
    // flush, so a commit's page is still recognised.
    if (f->Used > 0 && (offset != f->Start + f->Used || f->Used + amount > kGatherBytes)) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    // Allocated at the first log write, so files that are not logs, or are never written, cost no
    // buffer.
    if (!f->Buffer)
        f->Buffer = static_cast<char *>(sqlite3_malloc(kGatherBytes));
    // Without a buffer, or for a write larger than it, the data goes straight to the file. Nothing
    // is waiting at this point, since the test above has flushed any earlier bytes, so the order
    // of writes is kept.
    if (!f->Buffer || amount > kGatherBytes) {
        f->CommitHeader = false;
        return f->Real->pMethods->xWrite(f->Real, data, amount, offset);
    }
    if (f->Used == 0)
        f->Start = offset;
    std::memcpy(f->Buffer + f->Used, data, std::size_t(amount));
    f->Used += amount;
    // The commit is whole: it goes to the file before the engine publishes
    // it to the other connections, and an error here fails the commit.
    if (f->CommitHeader) {
        f->CommitHeader = false;
        return flush(f);
    }
    // Remembered for the next write, which brings the page belonging to this header.
    f->CommitHeader = isCommitHeader(data, amount);
    return SQLITE_OK;
}

// Flushed first, or bytes gathered earlier could be written after the cut and lengthen the file
// again.
int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xTruncate(real(file), size);
}

// A sync promises that earlier writes are on the disk, so those still in the buffer have to be
// handed over before it.
int fileSync(sqlite3_file *file, int flags)
{
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xSync(real(file), flags);
}

// Gathered bytes count as written for the engine, so they must be in the file before it is
// measured.
int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileSize(real(file), size);
}

int fileLock(sqlite3_file *file, int level) { return real(file)->pMethods->xLock(real(file), level); }

int fileUnlock(sqlite3_file *file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }

int fileCheckReservedLock(sqlite3_file *file, int *out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

// Flushed for every operation, because some act on the file itself and would otherwise miss the
// gathered bytes.
int fileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int fileSectorSize(sqlite3_file *file) { return real(file)->pMethods->xSectorSize(real(file)); }

int fileDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

// kMethods claims version 3 whatever the real file offers, so the real version is checked before
// calling a method that an older table does not contain.
int fileShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    if (real(file)->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}

int fileShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    if (real(file)->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void fileShmBarrier(sqlite3_file *file)
{
    if (real(file)->pMethods->iVersion >= 2)
        real(file)->pMethods->xShmBarrier(real(file));
}

int fileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    if (real(file)->pMethods->iVersion < 2)
        return SQLITE_OK;
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int fileFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    *out = nullptr; // not mapped: the engine reads the page instead
    // A mapped page shows the file's contents, so gathered writes must be in the file before one
    // is handed out.
    if (const int rc = flush(gathered(file)); rc != SQLITE_OK)
        return rc;
    if (real(file)->pMethods->iVersion < 3)
        return SQLITE_OK;
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}

int fileUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    if (real(file)->pMethods->iVersion < 3)
        return SQLITE_OK;
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// The methods of version 3; those a real file of an older version lacks
// answer as a file without shared memory or mapping would.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    GatheredFile *f = gathered(file);
    // Clears only the wrapper, leaving its methods null until the real open has run; the real
    // file's structure behind it is filled by its own layer.
    std::memset(f, 0, sizeof(GatheredFile));
    f->Real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + kRealOffset);
    f->Log = (flags & SQLITE_OPEN_WAL) != 0;
    const int rc = realVfs(vfs)->xOpen(realVfs(vfs), name, f->Real, flags, outFlags);
    // The engine closes a file only if its methods are set, even after a failed open. Following
    // the real file here means fileClose runs exactly when the real file needs closing.
    if (f->Real->pMethods)
        f->Base.pMethods = &kMethods;
    return rc;
}

// From here down the calls concern names, libraries, time or randomness rather than an open file,
// so they go to the system layer unchanged. It is passed its own structure, not this one.
int vfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
}

int vfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return realVfs(vfs)->xFullPathname(realVfs(vfs), name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *vfs, const char *name) { return realVfs(vfs)->xDlOpen(realVfs(vfs), name); }

void vfsDlError(sqlite3_vfs *vfs, int size, char *out) { realVfs(vfs)->xDlError(realVfs(vfs), size, out); }

void (*vfsDlSym(sqlite3_vfs *vfs, void *library, const char *symbol))(void)
{
    return realVfs(vfs)->xDlSym(realVfs(vfs), library, symbol);
}

void vfsDlClose(sqlite3_vfs *vfs, void *library) { realVfs(vfs)->xDlClose(realVfs(vfs), library); }

int vfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return realVfs(vfs)->xRandomness(realVfs(vfs), size, out);
}

int vfsSleep(sqlite3_vfs *vfs, int microseconds) { return realVfs(vfs)->xSleep(realVfs(vfs), microseconds); }

int vfsCurrentTime(sqlite3_vfs *vfs, double *out) { return realVfs(vfs)->xCurrentTime(realVfs(vfs), out); }

int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return realVfs(vfs)->xGetLastError(realVfs(vfs), size, out);
}

int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), out);
}

} // namespace

const char *GatheredLogVfs()
{
    // Runs once, at the first call, and the outcome is kept, a null result included. The structure
    // is static because SQLite keeps the pointer after registration.
    static const char *const name = [] {
        static sqlite3_vfs vfs;
        sqlite3_vfs *system = sqlite3_vfs_find(nullptr);
        // Without a system layer of the version needed, files are opened
        // through the system's own.
        if (!system || system->iVersion < 2 || !system->xCurrentTimeInt64)
            return static_cast<const char *>(nullptr);
        // Version 2 ends with xCurrentTimeInt64, so the engine does not look for the system call
        // methods of version 3, which are not set here.
        vfs.iVersion = 2;
        // The engine allocates this many bytes per open file: the wrapper rounded up, then the
        // system layer's own structure.
        vfs.szOsFile = int(kRealOffset) + system->szOsFile;
        vfs.mxPathname = system->mxPathname;
        vfs.zName = "zv-gathered-log";
        vfs.pAppData = system;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The 0 keeps the system layer as the default, so only connections opened with this name
        // gather their log writes.
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK)
            return static_cast<const char *>(nullptr);
        return vfs.zName;
    }();
    return name;
}

} // namespace zv::db
