#pragma once

// The state a database keeps per table file, shared by its connection code
// and its repair.

#include "platform/db/database.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace zv::db {

// Encrypted table files are written in pages of 4 KiB: every page written
// has its own cipher set-up, which the 1 KiB pages of files made by earlier
// versions (still opened) paid four times as often.
inline constexpr int kCipherPageSize = 4096;
inline constexpr int kEarlierCipherPageSize = 1024;

// The page sizes an encrypted file may have, likeliest first: its length is
// a whole number of pages, and a new (empty) file gets kCipherPageSize.
QList<int> CipherPageSizesOf(const QString &path);

// Runs `keyed` (an attach with a key, or a key given to a connection) with
// the engine's page size for newly keyed files set to `pageSize` (0: a
// plain file, run as it is). The engine keeps that size for the whole
// process, so keyed opens take turns.
void WithCipherPageSize(sqlite3 *db, int pageSize, const std::function<void()> &keyed);

// Lock retry of a connection, read by its busy handler.
struct BusyState
{
    int retries;
    int waitMs;
    QString folder; // where a waiting writer is marked; empty: nowhere
};

} // namespace zv::db

// Reads of a file cut short: the engine refuses a file shorter than its
// header says unless its schema is writable, which stays on only for the
// reads of verification and repair.
class TZvDatabase::DamagedReads
{
public:
    DamagedReads(sqlite3 *db, bool on) : FDb(on ? db : nullptr)
    {
        if (FDb)
            zv::db::execSql(FDb, QStringLiteral("PRAGMA writable_schema=ON"));
    }
    ~DamagedReads()
    {
        if (FDb)
            sqlite3_exec(FDb, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr);
    }
    DamagedReads(const DamagedReads &) = delete;
    DamagedReads &operator=(const DamagedReads &) = delete;

private:
    sqlite3 *FDb;
};

struct TZvDatabase::FileState
{
    bool cutShort = false; // shorter than its header says
    QString fileName;      // within the folder
    QString path;
    QString schema;
    bool open = false;
    bool encrypted = false;
    QString password;
    int cipherPageSize = 0; // of an encrypted file
    zv::db::BusyState busy{15, 100, QString()};
    // Definitions read from the file, each with the schema version it was
    // read at: a change of any table's structure, here or through another
    // connection, moves the version and so drops them.
    struct CachedDef
    {
        int version;
        TZvTableDef def;
    };
    QHash<QString, CachedDef> defs;
};
