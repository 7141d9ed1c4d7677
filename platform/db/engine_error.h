#pragma once

#include "platform/core/error.h"

#include <QString>

#include <stdexcept>

struct sqlite3;

// Error codes of the engine layer. Callers compare against these numbers as
// the data modules always have, so the values are part of the interface.
enum TZvEngineErrorCode : int {
    ZV_ERR_CORRUPT = 8961,          // damaged table structure
    ZV_ERR_HEADERCORRUPT = 8962,    // damaged file header / not a table file
    ZV_ERR_FILECORRUPT = 8963,      // damaged file contents
    ZV_ERR_INDEXCORRUPT = 8965,     // damaged index
    ZV_ERR_READERROR = 9217,        // the file cannot be read
    ZV_ERR_WRITEERROR = 9218,       // the file cannot be written
    ZV_ERR_DISKFULL = 9220,         // no space left on the disk
    ZV_ERR_KEYVIOL = 9729,          // unique index violated
    ZV_ERR_REQUIRED = 9732,         // a value is out of range or required
    ZV_ERR_NOTEDITING = 10005,      // dataset is not in edit or insert state
    ZV_ERR_NOCURRENTREC = 10006,    // dataset has no current record
    ZV_ERR_READONLY = 10008,        // dataset or field cannot be modified
    ZV_ERR_LOCKED = 10241,          // table or record locked by another session
    ZV_ERR_PASSWORD = 10498,        // missing or wrong password
    ZV_ERR_FIELDNOTFOUND = 10024,   // no field of that name
    ZV_ERR_INDEXNOTFOUND = 10022,   // no index of that name
    ZV_ERR_NOTOPEN = 10027,         // dataset or database not open
    ZV_ERR_TABLEEXISTS = 10230,     // table already exists
    ZV_ERR_NOTFOUND = 11010,        // table or file does not exist
    ZV_ERR_INUSE = 11013,           // table in use (exclusive open refused)
    ZV_ERR_SQL = 11949,             // SQL text cannot be prepared or run
    ZV_ERR_PARAM = 11950,           // query parameter missing or wrong
    ZV_ERR_FILTER = 11951,          // filter expression cannot be parsed
    ZV_ERR_UNREADABLEVALUE = 15002, // stored value cannot be read as its kind
    ZV_ERR_GENERAL = 11000,         // anything else the engine reports
};

// An error of the engine layer, with the code callers test.
class EZvEngineError : public zv::Error
{
public:
    EZvEngineError(int code, const QString &message) : zv::Error(code, message) {}
    int ErrorCode() const noexcept { return code(); }
    const QString &Message() const noexcept { return text(); }
};

namespace zv::db {

// The engine code for an SQLite result code (extended codes accepted).
int engineCodeFor(int sqliteCode);

// Throws EZvEngineError for a failed SQLite call on `db`; `context` says what
// was being done (a table or file name, never a value).
[[noreturn]] void throwSqlite(sqlite3 *db, int rc, const QString &context);

} // namespace zv::db
