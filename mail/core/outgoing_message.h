#pragma once

#include "mail/core/db_message.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TZvDatabase;

// What the composer window hands to the message object when it stores a
// message: recipients, body, inline parts and attachments (files in the
// message object's work folder) and the header values. Building and storing
// live here, apart from the window, so that they run without a display.
struct TOutgoingRecipient
{
    int Kind = 1; // 1 To, 2 CC, 3 BCC
    QString Name;
    QString Address;

    // Adds this recipient to the message's To, CC or BCC list by Kind.
    void AddTo(TIdDBMessage &message) const;
};

// A part file of the work folder; ContentId without angle brackets.
struct TOutgoingPart
{
    QString ContentType;
    QString ContentId;
    QString FileName;
};

struct TOutgoingAccount
{
    int AccountId = 0;
    QString FromCalc;    // "name" <address>
    QString FromAddress; // bare
    QString ReplyToCalc; // empty: no Reply-To
};

// The PGP hand-over: takes the body lines (replaced in place) and returns
// the plug-in's result; 0 = refused.
struct TPgpHandOver
{
    std::function<int(QStringList &lines, bool sign, const QString &recipients, const QString &sender)>
        Encode;
    std::function<int(QStringList &lines, const QString &sender)> Sign;
};

class TOutgoingMessage
{
public:
    TOutgoingAccount Account;
    std::vector<TOutgoingRecipient> Recipients;
    QString Subject;
    bool IsHtml = false;
    QStringList Body; // plain lines, or the HTML document's lines
    std::vector<TOutgoingPart> RelatedParts;
    std::vector<TOutgoingPart> Attachments;
    int Priority = 2; // 1 high, 2 normal, 3 low
    bool RequestReceipt = false;
    QString InReplyTo;
    QString References;
    bool EncryptPGP = false;
    bool SignPGP = false;
    TPgpHandOver Pgp;

    // "multipart/mixed", "multipart/related", "multipart/alternative" or
    // "text/plain" by what the message carries.
    QString TopContentType() const;
    // "iso-8859-2" while every text fits it, else "utf-8": a character is
    // never replaced on the way out.
    QString ChooseCharset() const;
    // Builds the message object; the work folder is `message.WorkFolder()`.
    // Raises EZarvoError when PGP is on and the plug-in refuses.
    void Build(TIdDBMessage &message);

    // MD5 of the process id, the time and the counter, "@" and the domain of
    // the sender address (the whole address when it has no "@").
    static QString MakeUniqueId(const QString &fromAddress, int counter = 0);
    // The local path of a picture reference: an existing path as it is,
    // a file URL through QUrl, else a percent-decoded path; empty for
    // references that are not local (http:, cid:, data:).
    static QString UrlToLocalPath(const QString &value);
    // By the extension: image/gif, image/jpeg, image/png, audio/wav,
    // audio/mpeg, else empty.
    static QString InlineContentType(const QString &fileName);

private:
    QString FCharset;
    void FillAddressLists(TIdDBMessage &message) const;
    void BuildBodyParts(TIdDBMessage &message);
    void AddFileParts(TIdDBMessage &message) const;
    void PrepareHeaders(TIdDBMessage &message) const;
    void ApplyPgp(QStringList &lines) const;
};

// The References value of a reply or a forward of a message with the
// given In-Reply-To, References and Message-ID.
QString MakeReplyReferences(const QString &inReplyTo, const QString &references, const QString &messageId);

// Picture and sound references of an HTML body (IMG and BGSOUND src, BODY
// background) that name local files become "cid:" references to inline
// parts, copied into `workFolder` and appended to `parts` (one part per
// file). References that name a local file that cannot be read are listed
// in `failed` and left as they are; remote references stay.
QString EmbedLocalPictures(const QString &html, const QString &workFolder, const QString &fromAddress,
                           std::vector<TOutgoingPart> &parts, QStringList &failed);

// The HTML with the editor's CONTENTEDITABLE attribute taken out of its BODY
// tag, so that the message sent is not an editable page.
QString RemoveContentEditable(const QString &html);

// Parts whose Content-ID the HTML no longer mentions are dropped (their
// work-folder files deleted).
void DropUnusedParts(const QString &html, const QString &workFolder, std::vector<TOutgoingPart> &parts);

// Stores a built message as state "E" in its folder, and marks the message
// it replies to or forwards, in one transaction of `db`: on any failure
// nothing of it stays, neither rows nor part files, and the error is raised.
// Returns the stored mail_msg_id.
int StoreOutgoingMessage(TZvDatabase &db, TIdDBMessage &message, TMailMsgType originalType, int originalId);
