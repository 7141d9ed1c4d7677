/*
 * Turns one outgoing message into separate Outbox copies, one per valid recipient. The message is
 * built once without recipients, then each turn of the loop changes only the address, Message-ID,
 * date and size before saving. A savepoint covers the database rows, while changes to part files
 * are deferred until it is known whether the rows stay.
 */
#include "mail/core/mail_merge.h"

#include "mail/core/doc_mail.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/db/savepoint.h"
#include "services/mime/mail_strings.h"

namespace {

void setOnlyRecipient(TIdDBMessage &message, const TOutgoingRecipient &r)
{
    message.Recipients().Clear();
    message.CCList().Clear();
    message.BccList().Clear();
    r.AddTo(message);
}

} // namespace

std::vector<int> StoreMailMerge(TZvDatabase &db, TIdDBMessage &message, TOutgoingMessage outgoing,
                                int draftId, const std::function<void(int)> &step)
{
    // Taken out before Build, so the shared build holds no address; setOnlyRecipient adds one per
    // copy.
    const std::vector<TOutgoingRecipient> recipients = std::move(outgoing.Recipients);
    outgoing.Recipients.clear();
    message.Clear();
    message.FolderId = zv::mail::kOutbox;
    // Body, parts and headers are built once; each copy then gets its own
    // address, Message-ID and Date.
    outgoing.Build(message);

    std::vector<int> stored;
    message.DeferPartFileChanges = true;
    try {
        zv::db::TZvSavepoint savepoint(db);
        if (draftId > 0) {
            message.RecordId = draftId;
            message.DeleteAttachmentRows();
            message.DeleteRelatedPartRows();
            if (message.Messages->Locate(QStringLiteral("mail_msg_id"), draftId))
                message.Messages->Delete();
        }
        for (int row = 0; row < static_cast<int>(recipients.size()); ++row) {
            const TOutgoingRecipient &r = recipients[static_cast<size_t>(row)];
            if (IsValidEMailAddress(r.Address)) {
                message.MsgType = mmtNew;
                // Without this reset the first copy would still carry the draft's id set above.
                message.RecordId = 0;
                setOnlyRecipient(message, r);
                message.ExtraHeaders().SetHeaderValue(
                    QStringLiteral("Message-ID"),
                    u'<' + TOutgoingMessage::MakeUniqueId(outgoing.Account.FromAddress) + u'>');
                message.SetDate(zv::now());
                // Computed after the address, Message-ID and date are in place, so the size
                // belongs to this copy.
                message.MsgSize = message.ComputeSize();
                message.SaveToDatabase();
                stored.push_back(message.Messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
            }
            // An exception thrown by step also reaches the handler below and undoes every copy.
            if (step)
                step(row);
        }
        savepoint.Release();
    } catch (...) {
        // Unwinding has already destroyed the unreleased savepoint here, so the part files are
        // settled after the rows.
        message.FinishPartFiles(false);
        message.DeferPartFileChanges = false;
        // The message points at the surviving draft again, so it can still be edited.
        message.RecordId = draftId;
        message.MsgType = draftId > 0 ? mmtEdit : mmtNew;
        throw;
    }
    message.FinishPartFiles(true);
    message.DeferPartFileChanges = false;
    message.MsgType = mmtNew;
    message.RecordId = 0;
    message.Messages->Refresh();
    return stored;
}
