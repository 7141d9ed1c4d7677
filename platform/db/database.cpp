/*
 * Puts a folder of table files behind one SQLite connection, attaching each file as a schema when
 * it is first needed. Work goes from a table name through fileFor, which picks the file, and
 * ensureFile, which finds the key and attaches it, to SQL on that schema. Table definitions are
 * kept as JSON in a meta table beside the data and cached by schema version. Creating,
 * restructuring and indexing tables run in savepoints, while opening a file, changing its password
 * and optimising are refused inside a transaction. Handle() has to run before FDb is used.
 */
#include "platform/db/database.h"

#include "platform/core/write_points.h"
#include "platform/db/database_files.h"
#include "platform/db/dataset.h"
#include "platform/db/engine_error.h"
#include "platform/db/file_keys.h"
#include "platform/db/log_writes.h"
#include "platform/db/logging.h"
#include "platform/db/polish_collation.h"
#include "platform/db/savepoint.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table_locks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace zv::db;

namespace {

// The first 16 bytes of a table file and its size, read through the engine's
// own file layer. The locks of a file belong to the process, and closing any
// descriptor of the file drops them all: a descriptor of our own would leave
// this process's connections unlocked, and another program using the same
// folder could then close its last connection, take the log and the shared
// memory away from under them and make their next writes fail. The engine
// keeps such a descriptor open until its connections' locks go.
bool readFileStart(const QString &path, QByteArray &header, qint64 &size)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return false;
    std::vector<char> space(static_cast<std::size_t>(vfs->szOsFile));
    // The VFS builds its own file object, szOsFile bytes long, in place in this buffer.
    auto *file = reinterpret_cast<sqlite3_file *>(space.data());
    // The name lives as long as the file is open.
    const QByteArray name = QFile::encodeName(path);
    int flags = 0;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) !=
        SQLITE_OK) {
        // SQLite's rule for a VFS: once xOpen has set pMethods, xClose is due even if the open
        // failed.
        if (file->pMethods)
            file->pMethods->xClose(file);
        return false;
    }
    const auto close = qScopeGuard([file] { file->pMethods->xClose(file); });
    sqlite3_int64 bytes = 0;
    if (file->pMethods->xFileSize(file, &bytes) != SQLITE_OK)
        return false;
    size = bytes;
    // A shorter file gives a shorter header, and an empty one is not read at all, because xRead
    // reports a short read as an error.
    header = QByteArray(int(std::min<sqlite3_int64>(bytes, 16)), '\0');
    return header.isEmpty() || file->pMethods->xRead(file, header.data(), int(header.size()), 0) == SQLITE_OK;
}

// How much of a plain table file is read through a memory map.
constexpr qint64 kMappedBytes = 256LL * 1024 * 1024;

// The underscore counts as part of a word, so safe_copy does not mention the table safe.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

// Whether `word` stands in `text` as a whole word, any case. Asked for every
// statement run, so without building a pattern each time.
bool containsWord(const QString &text, const QString &word)
{
    if (word.isEmpty())
        return false;
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        // Both neighbours must be the edge of the text or no word character: safe is found in
        // "FROM safe WHERE" but not in "unsafe" or "safes". After a miss the search goes on one
        // character further.
        const qsizetype end = at + word.size();
        if ((at == 0 || !isWordChar(text.at(at - 1))) && (end == text.size() || !isWordChar(text.at(end))))
            return true;
    }
    return false;
}

// SQLite calls this when another connection holds a lock it needs; count says how often it was
// already called for the same wait. Returning 0 gives up and the statement fails as busy,
// returning 1 tries the lock again. With 5 retries and 100 ms, counts 0 to 4 wait and count 5
// gives up, so the wait is about 500 ms at most.
int busyHandler(void *arg, int count)
{
    const auto *state = static_cast<const BusyState *>(arg);
    if (count >= state->retries) {
        WriteWaits::End();
        return 0;
    }
    // Marked as waiting, a long write lets this one in at its next commit;
    // the wait then ends as that one starts holding back.
    WriteWaits::Begin(state->folder);
    if (state->folder.isEmpty()) {
        QThread::msleep(static_cast<unsigned long>(state->waitMs));
        return 1;
    }
    // Remembered at the start, because only a change to yielding cuts the sleep short. If the
    // other writer was yielding already, the full time is slept; otherwise each retry would return
    // at once and the retries would be used up in no time.
    const bool yielding = WriteWaits::Yielding(state->folder);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < state->waitMs) {
        // Sleeps at most 2 ms at a time to notice the change soon. The lower bound matters too:
        // time may run past the limit after the loop's test, and a negative rest would turn into a
        // huge unsigned sleep.
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(state->waitMs - waited.elapsed(), 0, 2)));
        if (!yielding && WriteWaits::Yielding(state->folder))
            break;
    }
    return 1;
}

QString metaTable() { return QStringLiteral("zv_tables"); }

// Guards the cipher's default page size, which belongs to the whole process and not to one
// connection: without the lock, two threads could key files with each other's size.
QMutex gCipherPageSizeLock;

} // namespace

// Maps a table to a file of its own; a table not listed lives in TablesFileName. The keys must be
// lower-case, since lookups lower the table name first. PrepareForSql also searches statements for
// these names.
const QHash<QString, QString> &TZvDatabase::SeparateTableFiles()
{
    static const QHash<QString, QString> files{{QStringLiteral("safe"), QStringLiteral("safe.db")}};
    return files;
}

TZvDatabase::TZvDatabase(TZvSession *session, const QString &name) : FDatabaseName(name)
{
    SetSession(session);
}

TZvDatabase::~TZvDatabase()
{
    Close();
    // Goes over a copy, so the loop stays valid if a dataset takes itself off the list during the
    // call.
    for (TZvDataSet *ds : std::vector<TZvDataSet *>(FDataSets))
        ds->ForgetDatabase();
    FDataSets.clear();
    if (FSession)
        FSession->detach(this);
}

void TZvDatabase::SetDatabaseName(const QString &name) { FDatabaseName = name; }

QString TZvDatabase::SessionName() const { return FSession ? FSession->SessionName() : QString(); }

void TZvDatabase::SetSessionName(const QString &name)
{
    TZvSession *s = TZvSession::FindSession(name);
    if (!s)
        throw EZvEngineError(ZV_ERR_NOTOPEN, QStringLiteral("Session '%1' does not exist").arg(name));
    SetSession(s);
}

void TZvDatabase::SetSession(TZvSession *session)
{
    if (session == FSession)
        return;
    // Files that are open took their passwords, lock waits and flush mode from the old session, so
    // they are closed before the change.
    Close();
    if (FSession)
        FSession->detach(this);
    FSession = session;
    if (FSession)
        FSession->attach(this);
}

void TZvDatabase::SetDirectory(const QString &folder)
{
    if (folder == FDirectory)
        return;
    // The attached files belong to the old folder. Nothing is reopened here; the next use connects
    // again through CheckConnected().
    Close();
    FDirectory = folder;
}

// Connecting only checks the session and the folder and activates the session; the SQLite
// connection itself is opened later by Handle(). Disconnecting has a fixed order: the datasets
// close first because their statements use the connection, then an open transaction is rolled
// back, and only then is the connection closed.
void TZvDatabase::SetConnected(bool value)
{
    if (value == FConnected)
        return;
    if (value) {
        if (!FSession)
            throw EZvEngineError(ZV_ERR_NOTOPEN,
                                 QStringLiteral("Database '%1' has no session").arg(FDatabaseName));
        if (!FMemory && (FDirectory.isEmpty() || !QFileInfo(FDirectory).isDir()))
            throw EZvEngineError(ZV_ERR_NOTFOUND,
                                 QStringLiteral("The folder '%1' does not exist").arg(FDirectory));
        FSession->SetActive(true);
        FConnected = true;
        return;
    }
    for (TZvDataSet *ds : std::vector<TZvDataSet *>(FDataSets))
        ds->Close();
    if (FInTransaction && FDb)
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FInTransaction = false;
    closeFiles();
    FConnected = false;
}

void TZvDatabase::CheckConnected()
{
    if (!FConnected)
        SetConnected(true);
}

void TZvDatabase::closeFiles()
{
    if (FDb) {
        // Statements belong to the datasets, which are closed by now.
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    // Emptied after the connection is closed, because the busy handler points into the first
    // entry.
    FFiles.clear();
}

// Opens the connection on first use and returns the same one afterwards. In a folder, main holds
// no tables and the table files are attached beside it; a memory database keeps its tables in main
// itself, so its meta table is made here at once.
sqlite3 *TZvDatabase::Handle()
{
    CheckConnected();
    if (!FDb) {
        const int rc = sqlite3_open_v2(FMemory ? ":memory:" : "", &FDb,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       zv::db::GatheredLogVfs());
        if (rc != SQLITE_OK) {
            // SQLite can hand back a handle even when opening failed, and that one has to be
            // closed as well.
            sqlite3_close_v2(FDb);
            FDb = nullptr;
            throwSqlite(nullptr, rc, QStringLiteral("open"));
        }
        registerPolishCollation(FDb);
        sqlite3_extended_result_codes(FDb, 1);
        // The busy state lives in the first file entry, as long as the connection.
        auto holder = std::make_unique<FileState>();
        holder->busy =
            BusyState{FSession->LockRetryCount, FSession->LockWaitTime, FMemory ? QString() : FDirectory};
        holder->schema = QStringLiteral("main");
        holder->fileName = QString();
        holder->open = true;
        // The handler keeps this address. The entry is allocated on its own, so the address stays
        // good when FFiles grows and moves its pointers.
        sqlite3_busy_handler(FDb, busyHandler, &holder->busy);
        FFiles.push_back(std::move(holder));
        if (FMemory)
            ensureMetaTable(QStringLiteral("main"));
    }
    return FDb;
}

// Finds the entry of the file that holds the table, or adds one, without opening the file or
// checking that it exists. For example, safe gives safe.db under the schema f_safe, while a table
// not listed in SeparateTableFiles gets TablesFileName under tbl. The entries are held by pointer,
// so the reference stays valid while FFiles grows, until closeFiles().
TZvDatabase::FileState &TZvDatabase::fileFor(const QString &table)
{
    Handle();
    if (FMemory)
        return *FFiles.front();
    const QString fileName = SeparateTableFiles().value(table.toLower(), TablesFileName);
    for (auto &f : FFiles)
        if (f->fileName == fileName)
            return *f;
    auto f = std::make_unique<FileState>();
    f->fileName = fileName;
    f->path = QDir(FDirectory).absoluteFilePath(fileName);
    f->schema = fileName == TablesFileName ? QStringLiteral("tbl")
                                           : QStringLiteral("f_") + QFileInfo(fileName).completeBaseName();
    FFiles.push_back(std::move(f));
    return *FFiles.back();
}

// In memory the object's address stands in for a path, so two memory databases alive at the same
// time do not share their use counts in checkNotInUse().
QString TZvDatabase::FileNameOfTable(const QString &table) const
{
    if (FMemory)
        return QStringLiteral(":memory:%1").arg(quintptr(this));
    return QDir(FDirectory).absoluteFilePath(SeparateTableFiles().value(table.toLower(), TablesFileName));
}

// Lists the page sizes an encrypted file can have, in the order tryOpenFile tries them. A length
// that is no multiple of kCipherPageSize leaves only the earlier size. A file that does not exist
// yet has size 0 and gets only kCipherPageSize, so new files are made with the current size.
QList<int> zv::db::CipherPageSizesOf(const QString &path)
{
    const qint64 size = QFileInfo(path).size();
    QList<int> sizes;
    if (size % kCipherPageSize == 0)
        sizes << kCipherPageSize;
    if (size > 0)
        sizes << kEarlierCipherPageSize;
    return sizes;
}

// Runs keyed while the cipher's default page size is pageSize, since a file takes its size from
// that default when it is keyed or attached. Zero or less means no cipher is involved, and neither
// lock nor setting is touched. The lock is held while keyed runs, so keyed must not call this
// function with a page size again: the mutex is not recursive and the thread would wait for
// itself.
void zv::db::WithCipherPageSize(sqlite3 *db, int pageSize, const std::function<void()> &keyed)
{
    if (pageSize <= 0) {
        keyed();
        return;
    }
    QMutexLocker lock(&gCipherPageSizeLock);
    execSql(db, QStringLiteral("PRAGMA cipher_default_page_size=%1").arg(pageSize));
    // Set back for whatever keys a connection outside these calls.
    const auto restore = qScopeGuard([db, pageSize] {
        // The guard is declared after the lock and so runs before the lock is released. It uses
        // sqlite3_exec, which returns an error instead of throwing, because an exception must not
        // leave a scope guard.
        if (pageSize != kCipherPageSize) {
            const QByteArray back = "PRAGMA cipher_default_page_size=" + QByteArray::number(kCipherPageSize);
            sqlite3_exec(db, back.constData(), nullptr, nullptr, nullptr);
        }
    });
    keyed();
}

// Tries one password on a file. A null password means a plain file, an empty one a file made
// without encryption. Returns false when the password does not open the file; for a plain file
// attachFile throws instead, as there is no other key to try.
bool TZvDatabase::tryOpenFile(FileState &f, const QString *password, const QByteArray &salt)
{
    // An existing encrypted file is opened with its key derived here (or
    // kept from an earlier open) rather than letting the engine derive it
    // again for every session.
    const bool encrypted = password && !password->isEmpty();
    QString key = password ? *password : QString();
    bool rawKey = false, derived = false;
    // The salt is the start of the encrypted file, and a key is kept under salt and password
    // together, so files with the same password still have separate keys. Without a salt, as for a
    // new file, the password goes to the engine as it is.
    if (encrypted && !salt.isEmpty()) {
        if (const std::optional<QByteArray> kept = file_keys::Kept(salt, *password)) {
            key = QString::fromLatin1(*kept);
            rawKey = true;
        } else if (const QByteArray raw = file_keys::Derive(salt, *password); !raw.isEmpty()) {
            key = QString::fromLatin1(raw);
            rawKey = derived = true;
        }
    }
    // A plain file gets the single size 0, which makes WithCipherPageSize leave the cipher alone.
    const QList<int> pageSizes = encrypted ? CipherPageSizesOf(f.path) : QList<int>{0};
    for (const int pageSize : pageSizes) {
        if (attachFile(f, key, password, pageSize)) {
            // Reached only after the key has opened the file, so the key of a wrong password is
            // not kept.
            if (derived)
                file_keys::Keep(salt, *password, key.toLatin1());
            openedFile(f, password, pageSize);
            return true;
        }
    }
    // Until a derived key has opened a file, the password itself decides:
    // if it opens what its derived key did not, our derivation is not the
    // engine's.
    if (rawKey && !file_keys::Confirmed()) {
        for (const int pageSize : pageSizes) {
            if (attachFile(f, *password, password, pageSize)) {
                file_keys::Disable();
                openedFile(f, password, pageSize);
                return true;
            }
        }
    }
    if (encrypted)
        qCDebug(zvLogDb) << "a password does not open" << f.fileName;
    return false;
}

// Attaches the file under its schema name and then checks that it can be read. False means that
// key and page size do not fit, and the caller may go on with the next pair; an error that does
// not come from the key is thrown with the file's name in front. A file that was attached but
// fails the check is detached again, because the next attempt needs the same schema name.
bool TZvDatabase::attachFile(FileState &f, const QString &key, const QString *password, int pageSize)
{
    auto attach = [&] {
        WithCipherPageSize(FDb, pageSize, [&] {
            Statement st(FDb, QStringLiteral("ATTACH DATABASE ? AS %1 KEY ?").arg(quoteIdent(f.schema)));
            st.Bind(1, f.path);
            st.Bind(2, key, TZvFieldKind::Memo);
            st.Execute();
        });
    };
    bool cutShort = false;
    try {
        attach();
    } catch (const EZvEngineError &e) {
        // A wrong key (or page size) shows as "not a database" when the
        // file is attached.
        if (password && !password->isEmpty() && e.ErrorCode() == ZV_ERR_HEADERCORRUPT)
            return false;
        if (e.ErrorCode() != ZV_ERR_CORRUPT)
            throw EZvEngineError(e.ErrorCode(), QStringLiteral("%1: %2").arg(f.fileName, e.Message()));
        // A file shorter than its header says (cut off on the disk) opens
        // only with the engine's size check off: enough to verify it and to
        // copy out what is left.
        cutShort = true;
        try {
            DamagedReads reads(FDb, true);
            attach();
        } catch (const EZvEngineError &) {
            throw EZvEngineError(e.ErrorCode(), QStringLiteral("%1: %2").arg(f.fileName, e.Message()));
        }
    }
    // ATTACH can succeed before the content has been read. Counting the rows of sqlite_master
    // forces a read of the first page, which shows whether the key really decrypts it.
    const QByteArray probe =
        QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(quoteIdent(f.schema)).toUtf8();
    int rc = SQLITE_OK;
    {
        DamagedReads reads(FDb, cutShort);
        rc = sqlite3_exec(FDb, probe.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // Code and text are fetched before the DETACH, which would replace them with its own
        // result.
        const int ext = sqlite3_extended_errcode(FDb);
        const QString msg = QString::fromUtf8(sqlite3_errmsg(FDb));
        execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(quoteIdent(f.schema)));
        if (!password)
            throw EZvEngineError(engineCodeFor(ext), QStringLiteral("%1: %2").arg(f.fileName, msg));
        return false;
    }
    f.cutShort = cutShort;
    return true;
}

// Notes how the file was opened and sets up its schema. The page size is remembered because
// rekeyFile opens the same file on another connection and must key it with the same size.
void TZvDatabase::openedFile(FileState &f, const QString *password, int pageSize)
{
    f.open = true;
    f.defs.clear();
    f.encrypted = password && !password->isEmpty();
    f.password = password ? *password : QString();
    f.cipherPageSize = f.encrypted ? pageSize : 0;
    // A file cut short is left as it is: only verification and repair read it.
    if (f.cutShort)
        return;
    const QString s = quoteIdent(f.schema);
    // Larger pages and cache for plain files: fewer page writes for the
    // many indexes of a table (encrypted files have the cipher's page size,
    // set when they are attached).
    if (!f.encrypted &&
        queryValue(FDb, QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(s)).toLongLong() == 0)
        execSql(FDb, QStringLiteral("PRAGMA %1.page_size=4096").arg(s));
    // A negative cache size counts KiB and not pages, so each file gets 16 MiB whatever its page
    // size is.
    execSql(FDb, QStringLiteral("PRAGMA %1.cache_size=-16384").arg(s));
    // A plain file is read through a memory map: a page read then costs no
    // copy into a newly allocated cache page, which made the first read of
    // a range of scattered rows several times slower than later ones. The
    // engine never maps an encrypted file.
    if (!f.encrypted)
        execSql(FDb, QStringLiteral("PRAGMA %1.mmap_size=%2").arg(s).arg(kMappedBytes));
    // Comes after the page size, which SQLite no longer changes once a database is in WAL mode.
    execSql(FDb, QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(s));
    execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=%2").arg(s, synchronousMode()));
}

QString TZvDatabase::synchronousMode() const
{
    // In WAL mode NORMAL writes commits without flushing them; only
    // checkpoints flush.
    return FSession->ForceBufferFlush && !FDeferredFlush ? QStringLiteral("FULL") : QStringLiteral("NORMAL");
}

void TZvDatabase::SetDeferredFlush(bool on)
{
    if (FDeferredFlush == on)
        return;
    // SQLite does not change the synchronous level inside a transaction.
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("The flush mode cannot change inside a transaction"));
    FDeferredFlush = on;
    if (!FDb)
        return;
    for (auto &f : FFiles)
        if (f->open && f->schema != QLatin1String("main"))
            execSql(FDb,
                    QStringLiteral("PRAGMA %1.synchronous=%2").arg(quoteIdent(f->schema), synchronousMode()));
    // A checkpoint copies pages into the files and flushes them: one when
    // the mode ends instead of one every few megabytes.
    execSql(FDb, QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(on ? 16384 : 1000));
    // Commits made in the deferred mode were not flushed one by one; this flushes their logs.
    if (!on)
        Checkpoint();
}

bool TZvDatabase::FlushLogs()
{
    // A commit is kept once its log is on the disk: flushing the logs makes
    // every commit made so far as safe as a flushed one, without copying
    // their pages into the files (a checkpoint does that later).
    for (auto &f : FFiles) {
        if (!f->open || f->schema == QLatin1String("main") || f->path.isEmpty())
            continue;
        const QString log = f->path + QStringLiteral("-wal");
        // Flushing works on the file and not on the descriptor, so one opened for reading also
        // covers what SQLite wrote through its own. Closing it costs no locks, unlike with the
        // table file: SQLite locks the table file and the shared memory, not the log.
        const int fd = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
        // No log: nothing was written through it.
        if (fd < 0 && errno == ENOENT)
            continue;
        const bool flushed = fd >= 0 && ::fdatasync(fd) == 0;
        // Saved at once, as close() may change errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!flushed) {
            qCWarning(zvLogDb) << "cannot flush" << log << "-" << qt_error_string(error);
            return false;
        }
    }
    return true;
}

// Opens a file that is not open yet. The password argument counts only when the file is missing
// and create is set, and is then the password of the new file, empty for a plain one. An existing
// file is opened by what its first bytes say, either as plain or with the passwords known so far.
// Throws when no password fits.
void TZvDatabase::ensureFile(FileState &f, bool create, const QString &password)
{
    if (f.open)
        return;
    // openedFile switches the file to WAL mode, which SQLite refuses inside a transaction.
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("%1 cannot be opened inside a transaction").arg(f.fileName));
    if (!QFile::exists(f.path)) {
        if (!create)
            throw EZvEngineError(ZV_ERR_NOTFOUND,
                                 QStringLiteral("Table file '%1' does not exist").arg(f.fileName));
        const QString pw = password;
        tryOpenFile(f, &pw);
        return;
    }
    QByteArray header;
    qint64 size = 0;
    if (!readFileStart(f.path, header, size))
        throw EZvEngineError(ZV_ERR_READERROR,
                             QStringLiteral("Table file '%1' cannot be read").arg(f.fileName));
    // A plain SQLite file starts with this text, and an empty file has nothing to decrypt; both
    // open without a password. In an encrypted file the same 16 bytes are the salt, which is why
    // header is handed to tryOpenFile further down.
    if (size == 0 || header.startsWith(QByteArrayLiteral("SQLite format 3"))) {
        tryOpenFile(f, nullptr);
        return;
    }
    // Encrypted pages are whole: any other size is a damaged or foreign file.
    if (size < 1024 || size % 1024 != 0)
        throw EZvEngineError(ZV_ERR_HEADERCORRUPT,
                             QStringLiteral("'%1' is not a table file or is damaged").arg(f.fileName));
    QStringList tried;
    for (;;) {
        QStringList candidates;
        // The password that opened the file earlier goes first. If the session lists it as well,
        // the tried list keeps it from being tested twice in a round.
        if (!f.password.isEmpty())
            candidates << f.password;
        candidates << FSession->Passwords();
        for (const QString &pw : std::as_const(candidates)) {
            if (tried.contains(pw) || pw.isEmpty())
                continue;
            tried << pw;
            if (tryOpenFile(f, &pw, header))
                return;
        }
        bool retry = false;
        if (FSession->OnPassword)
            FSession->OnPassword(*FSession, retry);
        if (!retry)
            break;
        // A new round tests the session's passwords afresh, including those that failed before.
        // The rounds go on until one fits or OnPassword leaves retry false; without a handler
        // there is one round.
        tried.clear();
    }
    throw EZvEngineError(ZV_ERR_PASSWORD,
                         QStringLiteral("A valid password is needed to open '%1'").arg(f.fileName));
}

// The usual way from a table name to a schema name for SQL: on return the file is open and
// attached, and with create it also has its meta table. It does not check that the table itself
// exists, and it throws if the file is missing and create is false.
QString TZvDatabase::SchemaOf(const QString &table, bool create, const QString &password)
{
    FileState &f = fileFor(table);
    ensureFile(f, create, password);
    if (create)
        ensureMetaTable(f.schema);
    return f.schema;
}

void TZvDatabase::SetCacheSize(const QString &table, int kib)
{
    const QString schema = SchemaOf(table);
    // Negative again, to count in KiB, with 64 as the least: 10 gives -64 and 2048 gives -2048.
    execSql(FDb, QStringLiteral("PRAGMA %1.cache_size=%2").arg(quoteIdent(schema)).arg(-std::max(kib, 64)));
}

void TZvDatabase::ensureMetaTable(const QString &schema)
{
    // The NOCASE key lets a plain name=? find a definition whatever the case of its ASCII letters,
    // and makes a replacing insert hit the same row.
    execSql(FDb, QStringLiteral("CREATE TABLE IF NOT EXISTS %1.%2 (name TEXT PRIMARY KEY COLLATE NOCASE, "
                                "definition TEXT NOT NULL)")
                     .arg(quoteIdent(schema), metaTable()));
}

void TZvDatabase::writeTableDef(const QString &schema, const TZvTableDef &def)
{
    // Replacing a row does not raise the schema version, so cachedTableDef could not tell that its
    // copy is out of date.
    forgetTableDefs();
    ensureMetaTable(schema);
    Statement st(FDb, QStringLiteral("INSERT OR REPLACE INTO %1.%2 (name, definition) VALUES (?, ?)")
                          .arg(quoteIdent(schema), metaTable()));
    st.Bind(1, def.Name);
    st.Bind(2, def.ToJson());
    st.Execute();
}

// Makes the indexes in the file match the definition. An index stays only if its stored CREATE
// text equals the text generated now; the others are dropped, and what is then missing is created.
// Dropping comes first because a changed index has the same name as its replacement.
void TZvDatabase::syncIndexes(const QString &schema, const TZvTableDef &def)
{
    const QList<TZvPhysicalIndex> wanted = physicalIndexes(def, def.Name);
    QHash<QString, QString> have; // name -> CREATE text as kept in the schema
    {
        // Rows without SQL text are the indexes SQLite makes itself for UNIQUE and PRIMARY KEY,
        // which cannot be dropped. The surrounding block ends this statement before the changes
        // below, as SQLite refuses to drop an index while a read is still running.
        Statement st(FDb, QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND "
                                         "tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL")
                              .arg(quoteIdent(schema)));
        st.Bind(1, def.Name);
        while (st.Step())
            have.insert(st.Column(0, TZvFieldKind::Memo).toString(),
                        st.Column(1, TZvFieldKind::Memo).toString());
    }
    QSet<QString> keep;
    // SQLite keeps the CREATE text without the schema name, so the text to compare is built
    // without one; the same index is created with it further down.
    for (const auto &ix : wanted)
        if (have.value(ix.name) == createIndexSql(def, ix, QString(), def.Name))
            keep.insert(ix.name);
    for (auto it = have.cbegin(); it != have.cend(); ++it)
        if (!keep.contains(it.key()))
            execSql(FDb, QStringLiteral("DROP INDEX %1.%2").arg(quoteIdent(schema), quoteIdent(it.key())));
    for (const auto &ix : wanted)
        if (!keep.contains(ix.name))
            execSql(FDb, createIndexSql(def, ix, schema, def.Name));
}

void TZvDatabase::StartTransaction()
{
    Handle();
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("A transaction is already active"));
    // The tables file is opened now because ensureFile refuses to open files once the transaction
    // runs; that it does not exist yet is no error. A table with a file of its own must have been
    // opened before this call if the transaction is to use it.
    if (!FMemory)
        try {
            ensureFile(fileFor(TablesFileName), false, QString());
        } catch (const EZvEngineError &e) {
            if (e.ErrorCode() != ZV_ERR_NOTFOUND)
                throw;
            qCDebug(zvLogDb) << "transaction starts before the tables file exists:" << e.Message();
        }
    if (!FMemory)
        letWaitingWritersIn();
    // Takes the write lock at the start, so waiting for another writer, or failing as busy,
    // happens here and not at the first write halfway through the work.
    execSql(FDb, QStringLiteral("BEGIN IMMEDIATE"));
    FInTransaction = true;
}

bool TZvDatabase::WritersWaiting() const { return !FMemory && WriteWaits::Any(FDirectory); }

void TZvDatabase::letWaitingWritersIn()
{
    // A writer that waits retries after its wait time: one just committed
    // (a batch) would otherwise take the lock again before it looks. Bounded,
    // for a writer that keeps waiting on someone else.
    const int most = FSession ? 3 * FSession->LockWaitTime : 300;
    if (!WritersWaiting())
        return;
    // Seen by the busy handler of a waiting writer in this folder, which then ends its sleep early
    // and tries the lock. The guard withdraws the mark on return. With a lock wait of 100 ms this
    // side holds back for up to 300 ms, or until no writer waits.
    WriteWaits::BeginYield(FDirectory);
    const auto yielded = qScopeGuard([this] { WriteWaits::EndYield(FDirectory); });
    QElapsedTimer waited;
    waited.start();
    while (WritersWaiting() && waited.elapsed() < most)
        QThread::msleep(1);
}

void TZvDatabase::Commit(bool forceFlush)
{
    if (!FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("No transaction is active"));
    execSql(FDb, QStringLiteral("COMMIT"));
    // Cleared only after COMMIT has succeeded: if it throws, for example as busy, the transaction
    // still counts as active and Rollback() can end it.
    FInTransaction = false;
    if (forceFlush && !FDeferredFlush && FSession && FSession->ForceBufferFlush)
        Checkpoint();
}

// Passive, so it waits for no reader or writer; pages it cannot copy now stay in the log for a
// later checkpoint. The main schema is left out, as no table file stands behind it.
void TZvDatabase::Checkpoint()
{
    // The log is flushed before its pages are copied, so what it holds is
    // on the disk even when a reader keeps the copy from finishing.
    for (auto &f : FFiles)
        if (f->open && f->schema != QLatin1String("main"))
            sqlite3_exec(FDb,
                         QStringLiteral("PRAGMA %1.wal_checkpoint(PASSIVE)")
                             .arg(quoteIdent(f->schema))
                             .toUtf8()
                             .constData(),
                         nullptr, nullptr, nullptr);
}

void TZvDatabase::Rollback()
{
    // Without a transaction this does nothing, so cleanup code can call it either way.
    if (!FInTransaction)
        return;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FInTransaction = false;
    // The cache may hold definitions read inside the transaction, and the datasets rows changed in
    // it; neither exists any longer.
    forgetTableDefs();
    InvalidateDataSets();
}

zv::db::Statement TZvDatabase::Prepare(const QString &sql)
{
    // Has to come before the statement is made, because SQLite looks up table names when it
    // compiles the SQL and finds them only in attached files.
    PrepareForSql(sql);
    return zv::db::Statement(Handle(), sql);
}

QVariant TZvDatabase::QueryValue(const QString &sql, const QVariantList &binds)
{
    PrepareForSql(sql);
    return queryValue(Handle(), sql, binds);
}

// Attaches what a statement may need: the tables file, and each separate file whose table name
// stands in the text as a whole word. Only the text is searched, so a name inside a string literal
// attaches its file too. A missing file is passed over here, since ensureFile would throw, and
// SQLite then reports the unknown table itself.
void TZvDatabase::PrepareForSql(const QString &sql)
{
    Handle();
    if (FMemory)
        return;
    auto attachIfThere = [this](const QString &table) {
        FileState &f = fileFor(table);
        if (!f.open && QFile::exists(f.path))
            ensureFile(f, false, QString());
    };
    attachIfThere(TablesFileName);
    for (auto it = SeparateTableFiles().cbegin(); it != SeparateTableFiles().cend(); ++it)
        if (containsWord(sql, it.key()))
            attachIfThere(it.key());
}

void TZvDatabase::Execute(const QString &sql, const QVariantList &values)
{
    Statement st = Prepare(sql);
    // List positions start at 0 and SQL parameters at 1. Values beyond the last parameter are
    // ignored, and a parameter without a value stays NULL.
    for (int i = 0; i < values.size() && i < st.ParameterCount(); ++i)
        st.Bind(i + 1, values.at(i));
    st.Execute();
    // An INSERT that adds nothing, such as INSERT OR IGNORE meeting a duplicate, leaves the last
    // identity as it was.
    if (sqlite3_changes(FDb) > 0 && sql.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive))
        NoteInsert();
}

int TZvDatabase::RowsAffected() const { return FDb ? sqlite3_changes(FDb) : 0; }

void TZvDatabase::NoteInsert()
{
    if (FDb)
        FLastIdentity = sqlite3_last_insert_rowid(FDb);
}

void TZvDatabase::forgetTableDefs()
{
    for (const auto &f : FFiles)
        f->defs.clear();
}

// Returns the cached definition only while the file's schema version is the one it was read at.
// SQLite raises that number with each schema change, also one made by another process, so such a
// change is noticed. On a miss version still receives the current number, for ReadTableDef to
// store with its result; if the file is not open it is left untouched. The pointer is good only
// until the cache changes.
const TZvTableDef *TZvDatabase::cachedTableDef(FileState &f, const QString &table, int *version)
{
    // A file cut short is read only by verification and repair, as it is.
    if (!f.open || f.cutShort)
        return nullptr;
    const int current =
        queryValue(FDb, QStringLiteral("PRAGMA %1.schema_version").arg(quoteIdent(f.schema)), {}).toInt();
    if (version)
        *version = current;
    const auto it = f.defs.constFind(table.toLower());
    return it != f.defs.constEnd() && it->version == current ? &it->def : nullptr;
}

bool TZvDatabase::TableExists(const QString &table)
{
    FileState &f = fileFor(table);
    if (cachedTableDef(f, table))
        return true;
    // A missing file means that the table does not exist, which must be settled before ensureFile,
    // as that would throw.
    if (!f.open && !FMemory && !QFile::exists(f.path))
        return false;
    ensureFile(f, false, QString());
    DamagedReads reads(FDb, f.cutShort);
    return queryValue(
               FDb,
               QStringLiteral(
                   "SELECT count(*) FROM %1.sqlite_master WHERE type='table' AND name=? COLLATE NOCASE")
                   .arg(quoteIdent(f.schema)),
               {table})
               .toLongLong() > 0;
}

TZvTableDef TZvDatabase::ReadTableDef(const QString &table)
{
    // Queries read the definitions of their tables at every open.
    FileState &f = fileFor(table);
    int version = -1;
    if (const TZvTableDef *def = cachedTableDef(f, table, &version))
        return *def;
    TZvTableDef def = readTableDef(table);
    // The version stays -1 when the file was not open at the lookup. The first read therefore
    // opens the file and caches nothing, the second stores the definition, and the third gets it
    // from the cache. If readTableDef had to create the meta table, the stored number is already
    // old and the entry just misses once.
    if (version >= 0 && f.open && !f.cutShort)
        f.defs.insert(table.toLower(), {version, def});
    return def;
}

TZvTableDef TZvDatabase::readTableDef(const QString &table)
{
    // TableExists also opens the file, which the lines below rely on.
    if (!TableExists(table))
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("Table '%1' does not exist").arg(table));
    const QString schema = fileFor(table).schema;
    DamagedReads reads(FDb, fileFor(table).cutShort);
    // Making the meta table would write to the file, and a file cut short must stay as it is.
    if (!fileFor(table).cutShort)
        ensureMetaTable(schema);
    const QVariant json = queryValue(
        FDb, QStringLiteral("SELECT definition FROM %1.%2 WHERE name=?").arg(quoteIdent(schema), metaTable()),
        {table});
    bool ok = false;
    TZvTableDef def = TZvTableDef::FromJson(json.toString(), &ok);
    if (!ok)
        throw EZvEngineError(ZV_ERR_HEADERCORRUPT,
                             QStringLiteral("The definition of '%1' is damaged").arg(table));
    return def;
}

void TZvDatabase::CreateTable(const TZvTableDef &def, const QString &password)
{
    if (def.Name.isEmpty() || def.Fields.isEmpty())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("A table needs a name and fields"));
    if (TableExists(def.Name))
        throw EZvEngineError(ZV_ERR_TABLEEXISTS, QStringLiteral("Table '%1' already exists").arg(def.Name));
    // Opens or creates the file before the savepoint starts, since switching it to WAL mode cannot
    // happen inside one. The password has an effect only if the file is created here.
    const QString schema = SchemaOf(def.Name, true, password);
    // The savepoint spans the table, its indexes and its stored definition, and is released only
    // when all three are written: a table without its definition could not be read back by
    // ReadTableDef.
    TZvSavepoint work(FDb, QStringLiteral("zv_create"));
    for (const QString &sql : createTableSql(def, schema, def.Name))
        execSql(FDb, sql);
    writeTableDef(schema, def);
    work.Release();
}

void TZvDatabase::checkNotInUse(const QString &table, const QString &what)
{
    if (TableUse::Users(FileNameOfTable(table), table) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is in use (%2)").arg(table, what));
}

void TZvDatabase::DeleteTable(const QString &table)
{
    if (!TableExists(table))
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("Table '%1' does not exist").arg(table));
    checkNotInUse(table, QStringLiteral("delete"));
    forgetTableDefs();
    const QString schema = fileFor(table).schema;
    execSql(FDb, QStringLiteral("DROP TABLE %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    // The definition lives in a table of its own, so DROP TABLE does not remove it.
    Statement st(FDb, QStringLiteral("DELETE FROM %1.%2 WHERE name=?").arg(quoteIdent(schema), metaTable()));
    st.Bind(1, table);
    st.Execute();
}

void TZvDatabase::EmptyTable(const QString &table)
{
    const QString schema = SchemaOf(table);
    // Deletes the rows only. The counter in sqlite_sequence stays, so automatic numbers go on
    // after the old ones.
    execSql(FDb, QStringLiteral("DELETE FROM %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
}

// Goes through a full restructure, so the rows are copied and the indexes and the stored
// definition are made anew under the new name. On a large table this takes as long as any other
// change of its structure.
void TZvDatabase::RenameTable(const QString &table, const QString &newName)
{
    TZvTableDef def = ReadTableDef(table);
    def.Name = newName;
    RestructureTable(table, def);
}

qint64 TZvDatabase::LastAutoIncValue(const QString &table)
{
    const QString schema = SchemaOf(table);
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table, and a query naming it
    // before that would fail. The result 0 covers both a file without it and a table that has no
    // row in it yet.
    const bool hasSeq =
        queryValue(FDb, QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name='sqlite_sequence'")
                            .arg(quoteIdent(schema)))
            .toLongLong() > 0;
    if (!hasSeq)
        return 0;
    return queryValue(FDb,
                      QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name=? COLLATE NOCASE")
                          .arg(quoteIdent(schema)),
                      {table})
        .toLongLong();
}

void TZvDatabase::SetLastAutoIncValue(const QString &table, qint64 value)
{
    const QString schema = SchemaOf(table);
    const TZvTableDef def = ReadTableDef(table);
    if (def.AutoIncField() < 0)
        return;
    const QString s = quoteIdent(schema);
    Statement upd(FDb,
                  QStringLiteral("UPDATE %1.sqlite_sequence SET seq=? WHERE name=? COLLATE NOCASE").arg(s));
    upd.Bind(1, value);
    upd.Bind(2, table);
    upd.Execute();
    // A table has no row here until its first insert. The name column of sqlite_sequence is not
    // unique, so INSERT OR REPLACE would add a second row; hence an update first, and an insert
    // only if it found nothing.
    if (sqlite3_changes(FDb) == 0) {
        Statement ins(FDb, QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?, ?)").arg(s));
        ins.Bind(1, def.Name);
        ins.Bind(2, value);
        ins.Execute();
    }
}

// Rebuilds a table in a new shape: the new table is made under a temporary name and filled, the
// old one dropped, the new one renamed, and then the indexes and the definition are written.
// Fields are matched by name, so the contents of a field that the new definition lacks are gone, a
// renamed one included, and a field new to the table gets no data from the old one.
void TZvDatabase::RestructureTable(const QString &table, const TZvTableDef &newDefIn,
                                   const std::optional<QString> &password, const TProgress &progress)
{
    if (progress)
        progress(0);
    const TZvTableDef oldDef = ReadTableDef(table);
    checkNotInUse(table, QStringLiteral("restructure"));
    // Done before the savepoint because it detaches and replaces the file. It applies to the whole
    // file, and so to the other tables in it as well.
    if (password && *password != TablePassword(table))
        ChangeTablePassword(table, *password);
    TZvTableDef newDef = newDefIn;
    if (newDef.Name.isEmpty())
        newDef.Name = oldDef.Name;
    const QString schema = SchemaOf(table);
    const QString s = quoteIdent(schema);
    // Read now, as dropping the old table also removes its row from sqlite_sequence.
    const qint64 lastAutoInc = LastAutoIncValue(table);
    const QString temp = QStringLiteral("zv_restructure_") + newDef.Name;

    QStringList targetCols, sourceCols;
    for (const auto &f : newDef.Fields) {
        const int oi = oldDef.FieldIndex(f.Name);
        if (oi < 0)
            continue;
        const TZvFieldDef &old = oldDef.Fields.at(oi);
        // Text going into a String field is cut to the field's size: with a size of 3, "abcdef"
        // becomes "abc". substr counts from 1. With a size of 0 nothing is cut.
        QString src = quoteIdent(old.Name);
        if (f.Kind == TZvFieldKind::String && f.Size > 0 && isTextKind(old.Kind))
            src = QStringLiteral("substr(%1, 1, %2)").arg(src).arg(f.Size);
        targetCols << quoteIdent(f.Name);
        sourceCols << src;
    }

    TZvSavepoint work(FDb, QStringLiteral("zv_restructure"));
    QStringList create = createTableSql(newDef, schema, newDef.Name);
    // Relies on createTableSql putting the CREATE TABLE statement first. That one runs here under
    // the temporary name, and its twin for the final name is taken off the other list.
    execSql(FDb, createTableSql(newDef, schema, temp).first());
    create.removeFirst(); // the indexes, made once the table has its name
    if (!targetCols.isEmpty())
        execSql(FDb, QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %4 FROM %1.%5")
                         .arg(s, quoteIdent(temp), targetCols.join(QLatin1Char(',')),
                              sourceCols.join(QLatin1Char(',')), quoteIdent(oldDef.Name)));
    // Has to go before the rename, since the new name is often the old one, and before the indexes
    // are made, since their names may still be taken by those of the old table.
    execSql(FDb, QStringLiteral("DROP TABLE %1.%2").arg(s, quoteIdent(oldDef.Name)));
    execSql(
        FDb,
        QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3").arg(s, quoteIdent(temp), quoteIdent(newDef.Name)));
    for (const QString &sql : create)
        execSql(FDb, sql);
    {
        Statement del(FDb, QStringLiteral("DELETE FROM %1.%2 WHERE name=?").arg(s, metaTable()));
        del.Bind(1, oldDef.Name);
        del.Execute();
    }
    writeTableDef(schema, newDef);
    if (newDef.AutoIncField() >= 0 && lastAutoInc > 0) {
        const qint64 now = LastAutoIncValue(newDef.Name);
        // Copying sets the counter only to the highest number copied. If rows 8 to 10 were deleted
        // earlier, now is 7 while the old counter was 10; setting it back to 10 keeps those
        // numbers from being given out again.
        if (now < lastAutoInc)
            SetLastAutoIncValue(newDef.Name, lastAutoInc);
    }
    work.Release();
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
    if (progress)
        progress(100);
}

void TZvDatabase::AddIndex(const QString &table, const TZvIndexDef &index)
{
    TZvTableDef def = ReadTableDef(table);
    if (def.FindIndex(index.Name))
        throw EZvEngineError(ZV_ERR_TABLEEXISTS, QStringLiteral("Index '%1' already exists").arg(index.Name));
    // Checked before anything is written, so an unknown field leaves the table and its definition
    // as they were.
    for (const auto &f : index.Fields)
        if (!def.FindField(f.Name))
            throw EZvEngineError(ZV_ERR_FIELDNOTFOUND, QStringLiteral("Field '%1' not found").arg(f.Name));
    const QString schema = SchemaOf(table);
    def.Indexes.append(index);
    TZvSavepoint work(FDb, QStringLiteral("zv_index"));
    // Gets the whole definition and not just the new index, because physicalIndexes works out from
    // it which indexes the file really needs.
    syncIndexes(schema, def);
    writeTableDef(schema, def);
    work.Release();
}

void TZvDatabase::DeleteIndex(const QString &table, const QString &indexName)
{
    TZvTableDef def = ReadTableDef(table);
    const TZvIndexDef *ix = def.FindIndex(indexName);
    if (!ix)
        throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("Index '%1' not found").arg(indexName));
    // Copied, because ix points into the list that removeIf is about to change.
    const QString name = ix->Name;
    const QString schema = SchemaOf(table);
    def.Indexes.removeIf([&](const TZvIndexDef &i) { return i.Name == name; });
    TZvSavepoint work(FDb, QStringLiteral("zv_index"));
    syncIndexes(schema, def);
    writeTableDef(schema, def);
    work.Release();
}

bool TZvDatabase::TableEncrypted(const QString &table)
{
    // Called for its effect: the file has to be open before it is known whether it is encrypted.
    SchemaOf(table);
    return fileFor(table).encrypted;
}

QString TZvDatabase::TablePassword(const QString &table)
{
    SchemaOf(table);
    return fileFor(table).password;
}

// Changes the password of the file that holds the table, and so of the other tables in it too. An
// empty password turns it into a plain file. A memory database has no file, and nothing happens.
void TZvDatabase::ChangeTablePassword(const QString &table, const QString &password)
{
    if (FMemory)
        return;
    FileState &f = fileFor(table);
    ensureFile(f, false, QString());
    if (f.password == password)
        return;
    rekeyFile(f, password);
}

// Writes a complete copy under the new password beside the file and then puts it in place with one
// rename. Until then the old file stays where it is; if the export fails, the copy is removed, the
// old file is attached again and the error passed on. It needs the file to itself, hence the
// checks for a transaction and for tables in use.
void TZvDatabase::rekeyFile(FileState &f, const QString &password)
{
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL,
                             QStringLiteral("The password cannot change inside a transaction"));
    if (TableUse::FileUsers(f.path) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Tables of '%1' are in use").arg(f.fileName));
    const QString oldPassword = f.password;
    // Export into a new file through a connection of its own (the export
    // reads the "main" schema), then put it in place of the old one.
    const QString temp = f.path + QStringLiteral(".rekey");
    // A copy left by a run that was cut off would be in the way, as the export needs an empty
    // target.
    QFile::remove(temp);
    // This connection must let go of the file before another one empties its log and a new file
    // takes its place.
    execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(quoteIdent(f.schema)));
    f.open = false;
    f.defs.clear();
    sqlite3 *src = nullptr;
    auto closeSource = [&src] {
        if (src)
            sqlite3_close_v2(src);
        src = nullptr;
    };
    try {
        const QByteArray path = f.path.toUtf8();
        int rc = sqlite3_open_v2(path.constData(), &src,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 zv::db::GatheredLogVfs());
        if (rc != SQLITE_OK)
            throwSqlite(src, rc, f.fileName);
        // The export creates the indexes anew, which fails if one uses a collation this connection
        // does not know.
        registerPolishCollation(src);
        if (!oldPassword.isEmpty()) {
            const QByteArray key = oldPassword.toUtf8();
            // The key has to be set before the first read of the file, with the page size it was
            // opened with.
            WithCipherPageSize(src, f.cipherPageSize > 0 ? f.cipherPageSize : kCipherPageSize,
                               [&] { sqlite3_key(src, key.constData(), int(key.size())); });
        }
        // Moves the whole log into the file and cuts the log to zero length, so the file alone
        // holds everything.
        execSql(src, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Carried over by hand, since sqlcipher_export does not copy user_version.
        const int version = queryValue(src, QStringLiteral("PRAGMA user_version")).toInt();
        // Without a new password the size is 0 and the copy is plain. Otherwise it gets the
        // current page size, so a file with the earlier size is converted on the way.
        WithCipherPageSize(src, password.isEmpty() ? 0 : kCipherPageSize, [&] {
            Statement attach(src, QStringLiteral("ATTACH DATABASE ? AS zv_export KEY ?"));
            attach.Bind(1, temp);
            attach.Bind(2, password, TZvFieldKind::Memo);
            attach.Execute();
        });
        queryValue(src, QStringLiteral("SELECT sqlcipher_export('zv_export')"));
        execSql(src, QStringLiteral("PRAGMA zv_export.user_version=%1").arg(version));
        execSql(src, QStringLiteral("DETACH DATABASE zv_export"));
        execSql(src, QStringLiteral("PRAGMA journal_mode=DELETE"));
        closeSource();
    } catch (...) {
        // Closed first, so that the copy can be deleted and the old file attached again without
        // this connection holding either.
        closeSource();
        QFile::remove(temp);
        const QString pw = oldPassword;
        tryOpenFile(f, oldPassword.isEmpty() ? nullptr : &pw);
        throw;
    }
    // The old file's log was emptied into it above; left beside the new
    // file it would be played onto it.
    QFile::remove(f.path + QStringLiteral("-wal"));
    QFile::remove(f.path + QStringLiteral("-shm"));
    zv::WritePoint("table file");
    // One rename replaces the file: however the process ends, the folder
    // holds the old file or the new one, never neither.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(f.path).constData()) != 0) {
        QFile::remove(temp);
        // The file stays detached here. The next use opens it through ensureFile, which tries this
        // password first.
        f.password = oldPassword;
        throw EZvEngineError(ZV_ERR_WRITEERROR, QStringLiteral("'%1' cannot be replaced").arg(f.fileName));
    }
    f.password = password;
    const QString pw = password;
    // No salt is passed, so the engine derives the key from the password itself this time.
    tryOpenFile(f, &pw);
}

// Tidies the table's indexes and then compacts its file. The progress values are fixed marks: 0 at
// the start, 50 after the indexes and 100 at the end.
void TZvDatabase::OptimizeTable(const QString &table, const TProgress &progress)
{
    if (progress)
        progress(0);
    const QString schema = SchemaOf(table);
    // VACUUM fails inside a transaction, so this is refused before the indexes are touched.
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Optimise cannot run inside a transaction"));
    checkNotInUse(table, QStringLiteral("optimise"));
    // Files made before directions shared an index lose the spare ones here.
    syncIndexes(schema, ReadTableDef(table));
    execSql(FDb, QStringLiteral("REINDEX %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
    if (progress)
        progress(50);
    // Rewrites the whole file, with the other tables in it, and so takes time and free disk space
    // according to the file and not to the table.
    execSql(FDb, QStringLiteral("VACUUM %1").arg(quoteIdent(schema)));
    if (progress)
        progress(100);
}

void TZvDatabase::RegisterDataSet(TZvDataSet *ds)
{
    // A dataset is listed once even if it registers again, so it is closed and invalidated once.
    // The list does not own the datasets.
    if (std::find(FDataSets.begin(), FDataSets.end(), ds) == FDataSets.end())
        FDataSets.push_back(ds);
}

void TZvDatabase::UnregisterDataSet(TZvDataSet *ds)
{
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), ds), FDataSets.end());
}

void TZvDatabase::InvalidateDataSets()
{
    // Goes over the list itself and not a copy, so InvalidateData must not register or unregister
    // a dataset.
    for (TZvDataSet *ds : FDataSets)
        ds->InvalidateData();
}
