#pragma once

#include "platform/db/table.h"

#include <QString>

class TZvDatabase;

// The set-up that verification, compaction and the version-2 conversion
// share: the database's session active with the folder's password, the
// database on the folder, and one scratch table that opens exclusively.
// Leaving the scope, also by an exception, frees the table, disconnects the
// database and, when asked, removes every password from the session.
class TMaintenanceScope
{
public:
    enum class TPasswordsAtEnd { Keep, Remove };

    // `password` empty: none is added.
    TMaintenanceScope(TZvDatabase &docDB, const QString &folder, const QString &password,
                      TPasswordsAtEnd atEnd);
    TMaintenanceScope(const TMaintenanceScope &) = delete;
    TMaintenanceScope &operator=(const TMaintenanceScope &) = delete;

    // The scratch table: on the database, exclusive, no table name yet.
    TZvTable &Table() { return FTable; }

private:
    // Runs first in construction and last in destruction, so a failure in
    // the set-up is cleaned up as well.
    class TCleanUp
    {
    public:
        TCleanUp(TZvDatabase &db, TPasswordsAtEnd atEnd) : FDB(db), FAtEnd(atEnd) {}
        ~TCleanUp();
        TCleanUp(const TCleanUp &) = delete;
        TCleanUp &operator=(const TCleanUp &) = delete;

    private:
        TZvDatabase &FDB;
        TPasswordsAtEnd FAtEnd;
    };

    TCleanUp FCleanUp;
    TZvTable FTable;
};
