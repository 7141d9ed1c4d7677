/*
 * Reads one queued SMS by its id and deletes a row by its id. The read filters on state Q, so a
 * row already sent gives none, while the delete takes the row whatever its state.
 */
#include "sms/sms_store.h"

#include "platform/db/database.h"
#include "platform/db/query.h"

std::optional<TQueuedSms> QueuedSms(TZvDatabase &db, qint64 smsId)
{
    TZvQuery q(&db, QStringLiteral("SELECT sms_type, recipient, number, message FROM sms "
                                   "WHERE sms_id = :ID AND state = 'Q'"));
    q.ParamByName(QStringLiteral("ID")).SetValue(smsId);
    q.Open();
    if (q.IsEmpty())
        return std::nullopt;
    q.First();
    return TQueuedSms{q.Fields(0).Value().toInt(), q.Fields(1).Value().toString(),
                      q.Fields(2).Value().toString(), q.Fields(3).Value().toString()};
}

void DeleteSms(TZvDatabase &db, qint64 smsId)
{
    db.Execute(QStringLiteral("DELETE FROM sms WHERE sms_id = ?"), {smsId});
}
