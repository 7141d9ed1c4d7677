#pragma once

#include "platform/db/sql_statement.h"

#include <QString>

struct sqlite3;
class TZvDatabase;

namespace zv::db {

// A unit of work that rolls back when it leaves scope unless Release() was
// called. On a database outside a transaction it is the transaction itself;
// inside one (or on a bare connection) it is a named SQL savepoint, so the
// same code nests.
class TZvSavepoint
{
public:
    explicit TZvSavepoint(TZvDatabase &db);
    TZvSavepoint(sqlite3 *connection, const QString &name);
    ~TZvSavepoint();
    TZvSavepoint(const TZvSavepoint &) = delete;
    TZvSavepoint &operator=(const TZvSavepoint &) = delete;

    // Keeps the work (commit, or release of the savepoint).
    void Release();
    // A transaction of its own is committed and started again when another
    // writer waits for the lock, so a long run of rows does not shut it out;
    // a savepoint inside the caller's transaction stays as it is. True when
    // the work so far was committed.
    bool LetWaitingWritersIn();

private:
    TZvDatabase *FDatabase = nullptr;
    sqlite3 *FConnection = nullptr;
    QString FName;
    bool FOwnsTransaction = false;
    bool FActive = false;
};

// One savepoint taken over and over inside an open transaction, once per
// row of a bulk write, so that a failed row is undone alone. Its statements
// are prepared once: parsing them anew for every row costs more than the
// row's own insert.
class TZvRepeatedSavepoint
{
public:
    explicit TZvRepeatedSavepoint(TZvDatabase &db);

    void Begin();
    void Release();
    // Undoes the work since Begin (open views are told); never throws.
    void Rollback() noexcept;

private:
    TZvDatabase &FDatabase;
    Statement FBegin, FRelease, FRollback;
};

} // namespace zv::db
