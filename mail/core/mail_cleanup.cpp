/*
 * Builds one SQL selection from the clean-up criteria and uses it both for the size forecast and
 * for the clean-up itself, so with equal criteria and date the two agree on what matches.
 * RunMailCleanup first collects the ids of the matching messages, then either hands them to
 * TDocMail to move or delete, or deletes their part rows and files itself. The caller passes in
 * today's date, which fixes the age limit.
 */
#include "mail/core/mail_cleanup.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "platform/db/database.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

#include <QFile>

TMailCleanupQuery BuildCleanupQuery(const TMailCleanupCriteria &c, bool ids, const QDate &today)
{
    TMailCleanupQuery q;
    q.Sql = ids ? QStringLiteral("SELECT mail_msg_id, folder_id, sent_date, size FROM mail_messages")
                : QStringLiteral("SELECT SUM(size) AS SUM_SIZE FROM mail_messages");
    QStringList conditions;
    if (c.FolderId != TMailCleanupCriteria::kAllFolders) {
        conditions << QStringLiteral("folder_id=?");
        q.Binds << c.FolderId;
    }
    if (c.OlderThen) {
        conditions << QStringLiteral("sent_date<?");
        // The bound is midnight at the start of the day: with Age 30 on the 31st, messages sent
        // before the 1st match and those sent on the 1st stay.
        q.Binds << QDateTime(today.addDays(-c.Age), QTime(0, 0));
    }
    if (c.GreaterThen) {
        // Real division: 500 KB means anything above 512,000 bytes.
        conditions << QStringLiteral("size/1024.0>?");
        q.Binds << c.Size;
    }
    if (c.SkipFlagged)
        conditions << QStringLiteral("NOT IFNULL(flagged,0)");
    for (int i = 0; i < conditions.size(); ++i)
        q.Sql += (i == 0 ? QStringLiteral("\nWHERE ") : QStringLiteral("\nAND ")) + conditions.at(i);
    return q;
}

namespace {

qint64 sumOf(TZvDatabase &db, const TMailCleanupQuery &q)
{
    zv::db::Statement st = db.Prepare(q.Sql);
    for (int i = 0; i < q.Binds.size(); ++i)
        st.Bind(i + 1, q.Binds.at(i));
    return st.Step() ? st.ColumnInt64(0) : 0;
}

} // namespace

qint64 MailboxSize(TZvDatabase &db)
{
    return sumOf(db, {QStringLiteral("SELECT SUM(size) AS SUM_SIZE FROM mail_messages"), {}});
}

qint64 CleanupSize(TZvDatabase &db, const TMailCleanupCriteria &criteria, const QDate &today)
{
    return sumOf(db, BuildCleanupQuery(criteria, false, today));
}

int RunMailCleanup(TDocMail &mail, const TMailCleanupCriteria &criteria, TMailCleanupTreatment treatment,
                   const QDate &today)
{
    const TMailCleanupQuery q = BuildCleanupQuery(criteria, true, today);
    // The ids are all read before anything is deleted, so the deletes cannot disturb the query
    // that selects them.
    const std::vector<qint64> ids = mail.SelectIds(q.Sql, q.Binds);
    if (treatment != TMailCleanupTreatment::DeleteAttachments)
        return mail.DeleteMessagesById(ids, treatment == TMailCleanupTreatment::MoveToTrash);
    TZvDatabase &db = mail.DM.DocDB;
    QStringList files;
    {
        // An exception inside this block skips both Release and the file removal below, so no file
        // is lost for a clean-up that did not go through.
        zv::db::TZvSavepoint work(db);
        for (const qint64 id : ids) {
            // The paths are collected before the DELETE, because afterwards the message's
            // attachment ids could no longer be looked up.
            for (const qint64 part : mail.SelectIds(
                     QStringLiteral("SELECT attachment_id FROM message_parts WHERE mail_msg_id=?"), {id}))
                files << mail.PartFilePath(part);
            db.Execute(QStringLiteral("DELETE FROM message_parts WHERE mail_msg_id=?"), {id});
        }
        work.Release();
    }
    // Files go only once the rows are gone for good.
    for (const QString &f : std::as_const(files))
        QFile::remove(f);
    // This counts the matching messages, including those that had no parts to delete.
    return static_cast<int>(ids.size());
}
