/*
 * Turns SQLite failures into the engine layer's exception: the result code is mapped to one of the
 * numbers callers compare against, and SQLite's message, prefixed with the context if there is
 * one, becomes the text.
 */
#include "platform/db/engine_error.h"

#include "platform/db/sqlite_api.h"

namespace zv::db {

int engineCodeFor(int sqliteCode)
{
    // The low byte is the primary code, so extended codes reach the same cases: SQLITE_IOERR_READ
    // is 266, and 266 & 0xff is 10, SQLITE_IOERR.
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
        return ZV_ERR_CORRUPT;
    case SQLITE_NOTADB:
        return ZV_ERR_HEADERCORRUPT;
    case SQLITE_FULL:
        return ZV_ERR_DISKFULL;
    case SQLITE_IOERR:
        if (sqliteCode == SQLITE_IOERR_READ || sqliteCode == SQLITE_IOERR_SHORT_READ)
            return ZV_ERR_READERROR;
        return ZV_ERR_WRITEERROR;
    case SQLITE_CANTOPEN:
        return ZV_ERR_NOTFOUND;
    case SQLITE_CONSTRAINT:
        return ZV_ERR_KEYVIOL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ZV_ERR_LOCKED;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ZV_ERR_READONLY;
    case SQLITE_ERROR:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
        return ZV_ERR_SQL;
    default:
        return ZV_ERR_GENERAL;
    }
}

void throwSqlite(sqlite3 *db, int rc, const QString &context)
{
    // With a connection, message and code both come from its latest error and rc is not used, so
    // make no other call on db before this one.
    QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    throw EZvEngineError(engineCodeFor(db ? sqlite3_extended_errcode(db) : rc), text);
}

} // namespace zv::db
