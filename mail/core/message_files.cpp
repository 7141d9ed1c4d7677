// Plain internet message files into the store and out of it, for the
// imports and the folder export.
#include "datastore/doc_dm.h"
#include "mail/core/db_message.h"
#include "mail/core/logging.h"
#include "mail/core/mail_store_services.h"
#include "mail/core/message_opening.h"
#include "platform/core/error.h"
#include "platform/db/query.h"
#include "platform/db/savepoint.h"
#include "platform/db/table.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

namespace {

// An empty optional leaves the field as the message save filled it; only a given true or false
// overwrites it.
void setFlag(TZvDataSet &ds, const char *field, const std::optional<bool> &value)
{
    if (value)
        ds.FieldByName(QLatin1String(field)).SetValue(*value);
}

} // namespace

// Each file is stored under its own savepoint inside one outer savepoint, so a failing file is
// undone alone and the ones stored before it stay. That holds for an early stop too, since the
// loop is left by break and the outer savepoint is still released. The return value counts only
// the files that were stored.
int TZvMailStoreServices::StoreMessageFiles(TDocDM &dm, const QList<TMessageFile> &files, bool stopOnError,
                                            const std::function<void()> &stepped, QString *error)
{
    TZvTable messages(&dm.DocDB, QStringLiteral("mail_messages"));
    TZvTable parts(&dm.DocDB, QStringLiteral("message_parts"));
    messages.Open();
    parts.Open();
    int stored = 0;
    // The hook below is set once for the whole run and captures this pointer by reference, so
    // moving the pointer is enough to switch it to the next file.
    const TMessageFile *current = nullptr;
    // The stored row is written once, with what the file's caller gives it.
    messages.BeforePost = [&current](TZvDataSet &ds) {
        // Only new rows take the caller's values; an edit posted through the same table passes
        // unchanged.
        if (ds.State() != dsInsert || !current)
            return;
        ds.FieldByName(QStringLiteral("state")).SetAsString(current->State);
        setFlag(ds, "read", current->Read);
        setFlag(ds, "answered", current->Answered);
        setFlag(ds, "forwarded", current->Forwarded);
        setFlag(ds, "flagged", current->Flagged);
        if (current->SentDate.isValid())
            ds.FieldByName(QStringLiteral("sent_date")).SetValue(current->SentDate);
        if (current->ReceivedDate.isValid())
            ds.FieldByName(QStringLiteral("received_date")).SetValue(current->ReceivedDate);
    };
    // The hook refers to a local variable, so it is taken off the table on every way out of the
    // function, exceptions included, before that variable goes.
    const auto unhook = qScopeGuard([&messages] { messages.BeforePost = nullptr; });
    zv::db::TZvSavepoint all(dm.DocDB);
    zv::db::TZvRepeatedSavepoint each(dm.DocDB);
    for (const TMessageFile &file : files) {
        current = &file;
        each.Begin();
        try {
            TIdDBMessage msg;
            msg.AttachmentFolder = dm.AttachmentsFolder();
            // Installed before LoadFromFile so that it is already in place while the file is
            // parsed.
            msg.OnInitializeISO = [](QString &, QString &charSet) { charSet = QStringLiteral("iso-8859-2"); };
            msg.LoadFromFile(file.FileName);
            msg.AccountId = file.AccountId;
            msg.FolderId = file.FolderId;
            msg.MsgSize = QFileInfo(file.FileName).size();
            // Content type and charset are worked out from the loaded message, so these calls
            // belong between the load and the save.
            msg.SetContentType(msg.GetMainContentType());
            msg.SetCharSet(msg.GetEffectiveCharset());
            msg.Messages = &messages;
            msg.Attachments = &parts;
            msg.RelatedParts = &parts;
            msg.SaveToDatabase();
            each.Release();
            ++stored;
        } catch (const std::exception &) {
            each.Rollback();
            // A failure before the post leaves the table in insert state. Cancelling drops the
            // half-filled row, so the next file can start a row of its own.
            if (messages.State() == dsInsert)
                messages.Cancel();
            const QString reason = zv::currentExceptionText();
            qCWarning(zvLogMail) << "storing the message file" << file.FileName << "failed:" << reason;
            // Only the first failure is reported: if the second and fifth files fail, the text
            // names the second. Later ones are found in the log.
            if (error && error->isEmpty())
                *error = QFileInfo(file.FileName).fileName() + QStringLiteral(": ") + reason;
            if (stopOnError) {
                // The break skips the call at the end of the loop, so the failing file is counted
                // here.
                if (stepped)
                    stepped();
                break;
            }
        }
        if (stepped)
            stepped();
        // At this point the file's own savepoint has been released or rolled back, so no message
        // is half written when others get their turn.
        all.LetWaitingWritersIn();
    }
    all.Release();
    dm.DocDB.InvalidateDataSets();
    return stored;
}

// A message that cannot be written is logged and skipped, and the result counts only the written
// ones. The file name is asked for before the attempt, so a failed message uses up a name as well.
int TZvMailStoreServices::WriteFolderMessageFiles(TDocDM &dm, int folderId,
                                                  const std::function<QString()> &nextFileName,
                                                  const std::function<void()> &stepped)
{
    TZvQuery messages(&dm.DocDB,
                      QStringLiteral("SELECT * FROM mail_messages WHERE folder_id=:id ORDER BY mail_msg_id"));
    messages.ParamByName(QStringLiteral("id")).SetValue(folderId);
    messages.Open();
    TZvQuery parts(&dm.DocDB, QStringLiteral("SELECT * FROM message_parts WHERE mail_msg_id=:id "
                                             "ORDER BY attachment_id"));
    // Most messages have no parts: those share one empty part set, and only
    // the others open the part query.
    TZvQuery noParts(&dm.DocDB, QStringLiteral("SELECT * FROM message_parts WHERE 0"));
    noParts.Open();
    // The ids are collected in one query up front, which turns the test for each message into a
    // set lookup.
    QSet<qint64> withParts;
    {
        TZvQuery ids(&dm.DocDB, QStringLiteral("SELECT DISTINCT p.mail_msg_id FROM message_parts p "
                                               "JOIN mail_messages m ON m.mail_msg_id=p.mail_msg_id "
                                               "WHERE m.folder_id=:id"));
        ids.ParamByName(QStringLiteral("id")).SetValue(folderId);
        ids.Open();
        for (ids.First(); !ids.Eof(); ids.Next())
            withParts.insert(ids.Fields(0).AsLargeInt());
    }
    int written = 0;
    for (messages.First(); !messages.Eof(); messages.Next()) {
        const QString fileName = nextFileName();
        try {
            const qint64 id = messages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
            TZvDataSet *set = &noParts;
            if (withParts.contains(id)) {
                // The query is reused, so it is closed before it gets the next id. If message 7
                // has no parts and message 8 has some, 7 gets the empty set and only 8 reopens
                // this query.
                parts.Close();
                parts.ParamByName(QStringLiteral("id")).SetValue(id);
                parts.Open();
                set = &parts;
            }
            TIdDBMessage msg;
            // Must be set before LoadStoredMime, because that call already loads the message.
            msg.RefreshPartSets = false;
            LoadStoredMime(msg, dm, messages, *set);
            msg.SaveToPlainFile(fileName);
            ++written;
        } catch (const std::exception &) {
            qCWarning(zvLogMail) << "a message of folder" << folderId
                                 << "could not be written:" << zv::currentExceptionText();
        }
        if (stepped)
            stepped();
    }
    return written;
}
