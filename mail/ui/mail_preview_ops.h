#pragma once

#include <QString>

class TDocDM;
class TZvDataSet;

// The small message operations the preview's information bars use.
namespace zv::mail {

// Whether the current row of `messages` asks for a read receipt that may be
// offered: a received message with a receipt address, outside the folders
// named "Spam" and "Kwarantanna".
bool ReceiptRequested(TDocDM &dm, TZvDataSet &messages);
// Forgets the receipt request of the message.
void IgnoreReceiptRequest(TDocDM &dm, qint64 messageId, TZvDataSet &messages);
// The target of a "List-Unsubscribe" header value: the first piece that is
// not a "mailto:" address, else the last one.
QString UnsubscribeTargetOf(const QString &headerValue);
// The unsubscribe target of the current message's stored headers.
QString GetCurrentUnsubscribeTarget(TDocDM &dm);
QString UnsubscribePrompt(const QString &target);

} // namespace zv::mail
