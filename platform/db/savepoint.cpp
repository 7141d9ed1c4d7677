/*
 * Undoes a stretch of database work unless the caller keeps it. The scoped type opens either a
 * transaction of its own or a named savepoint, remembers which in one flag, and uses a second flag
 * to tell its destructor whether anything is left to undo. The repeated type leaves the calls to
 * its user: Begin, then Release or Rollback for a row.
 */
#include "platform/db/savepoint.h"

#include "platform/db/engine_error.h"
#include "platform/db/logging.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"

#include <sqlite3.h>

#include <atomic>

namespace zv::db {
namespace {

QString nextSavepointName()
{
    // Atomic because sessions on several threads draw names from this one counter.
    static std::atomic<int> counter{0};
    return QStringLiteral("zv_sp%1").arg(++counter);
}

} // namespace

TZvSavepoint::TZvSavepoint(TZvDatabase &db) : FDatabase(&db)
{
    if (!db.InTransaction()) {
        db.StartTransaction();
        FOwnsTransaction = true;
    } else {
        FConnection = db.Handle();
        FName = nextSavepointName();
        execSql(FConnection, QStringLiteral("SAVEPOINT ") + FName);
    }
    FActive = true;
}

TZvSavepoint::TZvSavepoint(sqlite3 *connection, const QString &name) : FConnection(connection), FName(name)
{
    execSql(FConnection, QStringLiteral("SAVEPOINT ") + FName);
    FActive = true;
}

bool TZvSavepoint::LetWaitingWritersIn()
{
    if (!FActive || !FOwnsTransaction || !FDatabase->WritersWaiting())
        return false;
    FDatabase->Commit();
    // Nothing is open between the commit and the new start. If StartTransaction throws, the
    // destructor must find the flag down and not roll back.
    FActive = false;
    FDatabase->StartTransaction();
    FActive = true;
    return true;
}

void TZvSavepoint::Release()
{
    if (!FActive)
        return;
    if (FOwnsTransaction)
        FDatabase->Commit();
    else
        execSql(FConnection, QStringLiteral("RELEASE ") + FName);
    // Lowered only after success: when the commit or the RELEASE throws, the destructor still
    // undoes the work.
    FActive = false;
}

TZvSavepoint::~TZvSavepoint()
{
    if (!FActive)
        return;
    if (FOwnsTransaction) {
        FDatabase->Rollback();
        return;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE has to take
    // it off.
    const QByteArray sql = QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(FName).toUtf8();
    if (sqlite3_exec(FConnection, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qCWarning(zvLogDb) << "rolling back savepoint" << FName << "failed:" << sqlite3_errmsg(FConnection);
    else if (FDatabase)
        FDatabase->InvalidateDataSets();
}

TZvRepeatedSavepoint::TZvRepeatedSavepoint(TZvDatabase &db)
    : FDatabase(db), FBegin(db.Handle(), QStringLiteral("SAVEPOINT zv_row")),
      FRelease(db.Handle(), QStringLiteral("RELEASE zv_row")),
      FRollback(db.Handle(), QStringLiteral("ROLLBACK TO zv_row"))
{}

void TZvRepeatedSavepoint::Begin() { FBegin.Execute(); }

void TZvRepeatedSavepoint::Release() { FRelease.Execute(); }

void TZvRepeatedSavepoint::Rollback() noexcept
{
    try {
        FRollback.Execute();
        FRelease.Execute();
    } catch (...) {
        qCWarning(zvLogDb) << "rolling back a row's savepoint failed:" << sqlite3_errmsg(FDatabase.Handle());
    }
    FDatabase.InvalidateDataSets();
}

} // namespace zv::db
