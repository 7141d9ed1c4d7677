#pragma once

// The program's database types: every data module, dialog and worker uses
// these names. They are the engine layer's classes.
#include "platform/db/blob_stream.h"
#include "platform/db/engine_error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <memory>

// Settings every session of the program gets: lock retry 15 x 100 ms,
// private folder = the temporary folder, forced buffer flush as given (the
// negation of NoForcedFlush), strict change detection for shared identities.
void ApplySessionSettings(TZvSession &session, bool forcedBufferFlush, bool strictChangeDetection);

// Creates a query on the named database and session, sets the SQL text and
// opens it; the caller owns the result. Engine errors propagate.
std::unique_ptr<TZvQuery> OpenQuery(const QString &sql, const QString &databaseName,
                                    const QString &sessionName);

// The last auto-increment value assigned in that session's database.
qint64 GetLastIdentity(const QString &databaseName, const QString &sessionName);
