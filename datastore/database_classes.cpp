#include "datastore/database_classes.h"

#include <QDir>

void ApplySessionSettings(TZvSession &session, bool forcedBufferFlush, bool strictChangeDetection)
{
    session.LockRetryCount = 15;
    session.LockWaitTime = 100;
    session.PrivateDir = QDir::tempPath();
    session.ForceBufferFlush = forcedBufferFlush;
    session.StrictChangeDetection = strictChangeDetection;
}

std::unique_ptr<TZvQuery> OpenQuery(const QString &sql, const QString &databaseName,
                                    const QString &sessionName)
{
    auto query = std::make_unique<TZvQuery>();
    query->DatabaseName = databaseName;
    query->SessionName = sessionName;
    query->SetSQL(sql);
    query->Open();
    return query;
}

qint64 GetLastIdentity(const QString &databaseName, const QString &sessionName)
{
    // "@@Identity" of the engine: the database keeps the value itself, since
    // any query of ours would move the connection's own last row id.
    TZvSession *session = TZvSession::FindSession(sessionName);
    TZvDatabase *db = session ? session->FindDatabase(databaseName) : nullptr;
    if (!db)
        throw EZvEngineError(ZV_ERR_NOTOPEN,
                             QStringLiteral("Database '%1' does not exist").arg(databaseName));
    return db->LastIdentity();
}
