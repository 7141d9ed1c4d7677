/*
 * Answers the spam options pages straight from the filter's tables. Counts pass through one helper
 * that turns a query's first value into a number; the list functions splice in the caller's table
 * name and bind the address.
 */
#include "datastore/spam_option_data.h"

#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

namespace {

qint64 number(TZvDatabase &db, const QString &sql)
{
    // A missing row or a null converts to 0, so an untrained filter shows 0 messages.
    return zv::db::queryValue(db.Handle(), sql).toLongLong();
}

} // namespace

// The totals row: the scorer writes its word as null, an imported table may
// hold it as an empty text.
qint64 TrainedHamMessages(TZvDatabase &db)
{
    return number(db, QStringLiteral("SELECT ham FROM spam_body WHERE word IS NULL OR word='' LIMIT 1"));
}

qint64 TrainedSpamMessages(TZvDatabase &db)
{
    return number(db, QStringLiteral("SELECT spam FROM spam_body WHERE word IS NULL OR word='' LIMIT 1"));
}

qint64 SpamSubjectWordCount(TZvDatabase &db)
{
    return number(db, QStringLiteral("SELECT COUNT(*) FROM spam_subject"));
}

qint64 SpamBodyWordCount(TZvDatabase &db)
{
    return number(db, QStringLiteral("SELECT COUNT(*) FROM spam_body"));
}

qint64 WeakSpamWordCount(TZvDatabase &db)
{
    // The word<>'' test also drops a totals row whose word is null, since a comparison with null
    // is not true in SQL.
    return number(
        db, QStringLiteral("SELECT COUNT(*) FROM spam_body WHERE (word<>'') and (spam<=1) and (ham<=1)"));
}

void ClearSpamTraining(TZvDatabase &db)
{
    // The totals row goes too, which puts both message totals back to 0.
    db.Execute(QStringLiteral("DELETE FROM spam_body"));
    db.Execute(QStringLiteral("DELETE FROM spam_subject"));
}

bool AddressListContains(TZvDatabase &db, const QString &table, const QString &address)
{
    return zv::db::queryValue(db.Handle(),
                              QStringLiteral("SELECT 1 FROM %1 WHERE LOWER(email)=LOWER(?)").arg(table),
                              {address})
        .isValid();
}

void RemoveFromAddressList(TZvDatabase &db, const QString &table, const QString &address)
{
    db.Execute(QStringLiteral("DELETE FROM %1 WHERE LOWER(email)=LOWER(?)").arg(table), {address});
}

void EmptyAddressList(TZvDatabase &db, const QString &table)
{
    db.Execute(QStringLiteral("DELETE FROM ") + table);
}
