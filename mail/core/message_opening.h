#pragma once

#include "foundation/zv_types.h"
#include "mail/core/header_list.h"
#include "services/mime/email_address.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TIdDBMessage;
class TDocDM;
class TMsgBody;
class TZvDataSet;
class TZvSettings;

// Turning stored messages and message files into composer and viewer
// windows, writing messages to .eml files, read receipts and the
// List-Unsubscribe target. Main thread only.

// What the composer window offers to the operations that fill it, in the
// order they call it: addresses, threading headers, subject, part files
// (copied into WorkFolder first), then LoadContent and Show.
class TMessageEditorSeam
{
public:
    virtual ~TMessageEditorSeam() = default;
    virtual void AddToAddresses(TIdEMailAddressList &list) = 0;
    virtual void AddCcAddresses(TIdEMailAddressList &list) = 0;
    virtual void AddBccAddresses(TIdEMailAddressList &list) = 0;
    virtual void SetReplyReferences(const QString &inReplyTo, const QString &references,
                                    const QString &messageId) = 0;
    virtual void SetThreadHeaders(const QString &inReplyTo, const QString &references) = 0;
    virtual void SetSubjectText(const QString &subject) = 0;
    // The composer message's own folder, with a trailing '/'.
    virtual QString WorkFolder() const = 0;
    virtual void AddAttachmentFile(const QString &fileName, const QString &contentType) = 0;
    virtual void AddRelatedPart(const QString &fileName, const QString &contentType,
                                const QString &contentId) = 0;
    // format: 0 plain, 1 HTML, 2 a stored mixed format (editing only).
    virtual void LoadContent(const QString &fromAddress, const QStringList &body, int format,
                             const QString &charset) = 0;
    virtual void Show() = 0;
};

// Windows and main-window actions these operations open; the user interface
// installs them, tests replace them. Unset ones do nothing.
struct TMessageOpeningHooks
{
    // TZvMainForm.CreateMessageEditor: null when no composer can be opened
    // (no identity, no account). The window outlives the returned seam.
    std::function<std::unique_ptr<TMessageEditorSeam>(TDocDM &, TMailMsgType, int recordId, int priority)>
        CreateMessageEditor;
    // A viewer on the current row of `messages` with its part datasets.
    std::function<void(TDocDM &, TZvDataSet &messages, TZvDataSet &attachments, TZvDataSet &related)>
        ViewStoredMessage;
    // A viewer on a message file.
    std::function<void(TDocDM &, const QString &fileName)> ViewMessageFile;
    // The main window's "Wyślij wszystkie".
    std::function<void()> SendAllMessages;
};
TMessageOpeningHooks &MessageOpeningHooks();

// ---- the message row, read once ----
struct TStoredMessage
{
    qint64 Id = 0;
    int AccountId = 0;
    int FolderId = 0;
    QString State, Priority, From, ReplyTo, Recipients, CcList, BccList, Subject, MessageId, References,
        Headers, CharSet, Body, BodyFormat, ReceiptRecipient;
    QDateTime SentDate;
    bool Recognized = false;
    bool IsUtf8() const { return CharSet.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0; }
    bool IsHtml() const { return BodyFormat != QLatin1String("P"); }
};
TStoredMessage ReadStoredMessage(const TZvDataSet &messages);

// A part handed to the composer: a file, or for older rows its bytes.
struct TPartFile
{
    QString SourcePath;
    QByteArray Bytes;
    QString FileName, ContentType, ContentId;
};
// The part rows of a dataset (standing on its message's rows).
QList<TPartFile> StoredPartFiles(TDocDM &dm, TZvDataSet &parts);
// The part files of a message loaded in a window, from its work folder: its
// attachments, or the inline parts its text refers to. Each keeps the
// Content-Type it came with, parameters and all.
QList<TPartFile> LoadedPartFiles(TIdDBMessage &message, bool attachments);

// ---- pure steps (table-tested) ----
// The addresses of a reply: with replyAll the recipients and the CC list
// without the user's own addresses, then Reply-To (or From when empty) in
// To. An address appears once over both lists.
void BuildReplyAddresses(const TStoredMessage &m, bool replyAll,
                         const std::function<bool(const QString &address)> &isOwn, TIdEMailAddressList &to,
                         TIdEMailAddressList &cc);
// Composer priority (1 high, 2 normal, 3 low) of a stored priority letter.
int ComposerPriority(const QString &storedPriority);
// The value of In-Reply-To in a stored header text.
QString StoredHeaderValue(const QString &headers, const QString &name);
// Target of a List-Unsubscribe value: the first piece that is not a
// "mailto:" address, else the last one; ": " turned into "=", blanks dropped.
QString UnsubscribeTargetOf(const QString &value);
// The target of the List-Unsubscribe header of `headers`.
QString GetUnsubscribeTarget(const TIdHeaderList &headers);
QString UnsubscribePrompt(const QString &target);
// A path in `folder` for `baseName` + `extension` that does not exist yet:
// the name made safe (never empty, never hidden, bounded), then " (2)", " (3)"...
QString UniqueFilePath(const QString &folder, const QString &baseName, const QString &extension);
// The one address a read receipt may go to: the single valid address of the
// stored Disposition-Notification-To text; empty when there is none or more
// than one.
QString ReceiptAddress(const QString &receiptRecipient);

enum class TReceiptDecision { None, OfferBar, SendNow, Ask };
// What to do about a receipt request when a message is shown: setting
// SendReadReceipt 0 never, 1 offer the bar, 2 send automatically — but only
// to a known sender who asked for the receipt at his own From address; any
// other request is asked about.
TReceiptDecision DecideReadReceipt(int sendReadReceiptSetting, bool requested, const QString &receiptAddress,
                                   const QString &fromAddress, bool senderKnown);

// ---- operations of the data module ----
void NewMessage(TDocDM &dm);
void NewMessageWithFiles(TDocDM &dm, const QStringList &files);
// Reply to and forward the current MailMessages row.
void ReplyToMessage(TDocDM &dm, bool replyAll);
void ForwardMessage(TDocDM &dm);
// The same for a message read from anywhere (the viewer's).
void ReplyToStored(TDocDM &dm, const TStoredMessage &m, bool replyAll, const QList<TPartFile> &inlineParts);
void ForwardStored(TDocDM &dm, const TStoredMessage &m, const QList<TPartFile> &attachments,
                   const QList<TPartFile> &inlineParts);
void EditStoredMessage(TDocDM &dm);
void ViewCurrentMessage(TDocDM &dm);
// Writes one .eml per selected message into `folder` (trailing '/'), each
// under its own name, and adds every path to `files`.
void ExportSelectedMessages(TDocDM &dm, const QString &folder, QStringList &files);
// Writes one stored message (the current row of `messages`, parts from
// `parts`) as a plain message file, as the folder export writes it.
void SaveStoredMessageAsMime(TDocDM &dm, TZvDataSet &messages, TZvDataSet &parts, const QString &fileName);
// The current row of `messages` with its `parts` rebuilt as a MIME message
// (texts written as ISO-8859-2), ready to be written out.
void LoadStoredMime(TIdDBMessage &msg, TDocDM &dm, TZvDataSet &messages, TZvDataSet &parts);
QString GetStoredInReplyTo(TDocDM &dm);

// Read receipts (`messages` stands on or holds the message). A request is
// offered for a received message with a receipt address, outside the folders
// named "Spam" and "Kwarantanna".
bool ReceiptRequested(TDocDM &dm, TZvDataSet &messages);
void IgnoreReceiptRequest(TDocDM &dm, qint64 messageId, TZvDataSet &messages);
// Stores the receipt in the Outbox, forgets the request and sends all.
// False when nothing was queued (no account, no valid receipt address).
[[nodiscard]] bool SendReadReceipt(TDocDM &dm, qint64 messageId, TZvDataSet &messages);
// SendReadReceipt for a window: the user learns when nothing was queued
// (the message's account is gone, say), as the request is forgotten anyway.
void SendReadReceiptOrTell(TDocDM &dm, qint64 messageId, TZvDataSet &messages);
// The receipt of the current row of `messages` into the Outbox; its id, 0
// when nothing was stored.
qint64 CreateReadReceipt(TDocDM &dm, const TZvDataSet &messages);
qint64 CreateOutboxMessage(TDocDM &dm, int accountId, int folderId, const QStringList &body,
                           const QString &subject, const QString &recipients);
// Whether the sender's bare address is an e-mail number of the address book.
bool IsKnownSender(TDocDM &dm, const QString &fromText);

// The unsubscribe target of the current message's stored headers.
QString GetCurrentUnsubscribeTarget(TDocDM &dm);
QString CurrentUnsubscribePrompt(TDocDM &dm);

// Copies a stored part's content (its .dat file, or its BLOB for older rows)
// to a file; false when there is no content.
[[nodiscard]] bool CopyStoredPart(TDocDM &dm, const TZvDataSet &part, const QString &target);
