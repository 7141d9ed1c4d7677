/*
 * Deletes one attachment row, tied to its message and kind, and reports whether a row matched.
 */
#include "mail/core/message_part_queries.h"

#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

bool DeleteAttachmentPart(TZvDatabase &db, qint64 attachmentId, qint64 messageId)
{
    db.Execute(
        QStringLiteral("DELETE FROM message_parts WHERE attachment_id=? AND mail_msg_id=? AND kind='A'"),
        {attachmentId, messageId});
    // changes() reports the connection's latest DELETE, so nothing may run in between.
    return zv::db::queryValue(db.Handle(), QStringLiteral("SELECT changes()")).toInt() != 0;
}
