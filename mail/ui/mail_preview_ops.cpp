/*
 * Answers what the preview's bars need to know: whether a message asks for a read receipt, and
 * where its List-Unsubscribe header leads. The questions are put to the dataset's current row, and
 * a closed or empty dataset means there is nothing to offer. IgnoreReceiptRequest is the one
 * function here that writes.
 */
#include "mail/ui/mail_preview_ops.h"

#include "datastore/doc_dm.h"
#include "mail/core/header_list.h"
#include "mail/core/message_opening.h"
#include "mail/ui/logging.h"
#include "platform/core/error.h"
#include "platform/db/dataset.h"

#include <QRegularExpression>

namespace zv::mail {

bool ReceiptRequested(TDocDM &dm, TZvDataSet &messages)
{
    if (!messages.Active() || messages.IsEmpty())
        return false;
    const QVariant folderName = dm.MailFolders.Lookup(
        QStringLiteral("folder_id"), {messages.FieldByName(QStringLiteral("folder_id")).AsInteger()},
        QStringLiteral("folder_name"));
    const QString name = folderName.toString();
    // A message in either of these folders is never treated as asking for a receipt, whatever its
    // row says.
    if (name == QLatin1String("Spam") || name == QLatin1String("Kwarantanna"))
        return false;
    // Rows stored an empty text for "no request": only an address counts.
    return messages.FieldByName(QStringLiteral("state")).AsString() == QLatin1String("R") &&
           !ReceiptAddress(messages.FieldByName(QStringLiteral("receipt_recipient")).AsString()).isEmpty();
}

void IgnoreReceiptRequest(TDocDM &dm, qint64 messageId, TZvDataSet &messages)
{
    Q_UNUSED(dm);
    if (!messages.Locate(QStringLiteral("mail_msg_id"), messageId))
        return;
    try {
        messages.Edit();
        messages.FieldByName(QStringLiteral("receipt_recipient")).Clear();
        messages.Post();
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "forgetting a receipt request failed:" << e.what();
        // Takes the row out of edit mode after a failure, so the half-made change is not kept.
        messages.Cancel();
    }
}

QString UnsubscribeTargetOf(const QString &headerValue)
{
    QStringList pieces;
    if (headerValue.contains(QLatin1String(">,"))) {
        for (const QString &p : headerValue.split(QLatin1String(">,")))
            if (!p.trimmed().isEmpty())
                pieces << p.trimmed();
    } else {
        pieces << headerValue;
    }
    QString target;
    for (QString p : std::as_const(pieces)) {
        p = p.trimmed();
        if (p.startsWith(u'<'))
            p.remove(0, 1);
        if (p.endsWith(u'>'))
            p.chop(1);
        // The loop stops at the first piece that is not a mailto address, so a web address wins
        // wherever it stands. If all pieces are mailto, the last one stays.
        target = p;
        if (!p.startsWith(QLatin1String("mailto:")))
            break;
    }
    // This has to come before the spaces are removed: "subject: stop" becomes "subject=stop", but
    // once its space is gone the pattern no longer matches.
    target.replace(QLatin1String(": "), QLatin1String("="));
    target.remove(u' ');
    return target;
}

QString GetCurrentUnsubscribeTarget(TDocDM &dm)
{
    TZvDataSet &m = dm.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return {};
    TIdHeaderList headers;
    headers.SetLines(m.FieldByName(QStringLiteral("headers"))
                         .AsString()
                         .split(QRegularExpression(QStringLiteral("\r?\n"))));
    return UnsubscribeTargetOf(headers.GetHeaderValue(QStringLiteral("List-Unsubscribe")));
}

QString UnsubscribePrompt(const QString &target)
{
    if (!target.startsWith(QLatin1String("mailto:")))
        return QStringLiteral(
                   "Czy chcesz wypisać się z listy mailingowej? Zostaniesz przekierowany do strony: %1")
            .arg(target);
    return QStringLiteral("Czy chcesz wypisać się z listy mailingowej?");
}

} // namespace zv::mail
