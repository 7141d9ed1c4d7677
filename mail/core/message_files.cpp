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

namespace {

void setFlag(TZvDataSet &ds, const char *field, const std::optional<bool> &value)
{
    if (value)
        ds.FieldByName(QLatin1String(field)).SetValue(*value);
}

} // namespace

int TZvMailStoreServices::StoreMessageFiles(TDocDM &dm, const QList<TMessageFile> &files, bool stopOnError,
                                            const std::function<void()> &stepped, QString *error)
{
    TZvTable messages(&dm.DocDB, QStringLiteral("mail_messages"));
    TZvTable parts(&dm.DocDB, QStringLiteral("message_parts"));
    messages.Open();
    parts.Open();
    int stored = 0;
    const TMessageFile *current = nullptr;
    // The stored row is written once, with what the file's caller gives it.
    messages.BeforePost = [&current](TZvDataSet &ds) {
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
    const auto unhook = qScopeGuard([&messages] { messages.BeforePost = nullptr; });
    zv::db::TZvSavepoint all(dm.DocDB);
    zv::db::TZvRepeatedSavepoint each(dm.DocDB);
    for (const TMessageFile &file : files) {
        current = &file;
        each.Begin();
        try {
            TIdDBMessage msg;
            msg.AttachmentFolder = dm.AttachmentsFolder();
            msg.OnInitializeISO = [](QString &, QString &charSet) { charSet = QStringLiteral("iso-8859-2"); };
            msg.LoadFromFile(file.FileName);
            msg.AccountId = file.AccountId;
            msg.FolderId = file.FolderId;
            msg.MsgSize = QFileInfo(file.FileName).size();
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
            if (messages.State() == dsInsert)
                messages.Cancel();
            const QString reason = zv::currentExceptionText();
            qCWarning(zvLogMail) << "storing the message file" << file.FileName << "failed:" << reason;
            if (error && error->isEmpty())
                *error = QFileInfo(file.FileName).fileName() + QStringLiteral(": ") + reason;
            if (stopOnError) {
                if (stepped)
                    stepped();
                break;
            }
        }
        if (stepped)
            stepped();
    }
    all.Release();
    dm.DocDB.InvalidateDataSets();
    return stored;
}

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
    int written = 0;
    for (messages.First(); !messages.Eof(); messages.Next()) {
        const QString fileName = nextFileName();
        try {
            parts.Close();
            parts.ParamByName(QStringLiteral("id"))
                .SetValue(messages.FieldByName(QStringLiteral("mail_msg_id")).Value());
            parts.Open();
            TIdDBMessage msg;
            LoadStoredMime(msg, dm, messages, parts);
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
