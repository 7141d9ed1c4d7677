/*
 * Takes stored messages from the mail tables into composer windows, files and receipts. Reply,
 * forward and edit copy the current row into a TStoredMessage, get a window from the hooks, fill
 * in addresses, subject and part files, and load the body last, just before showing it. Where no
 * hook creates a window, they end without one. Export and receipts go through TIdDBMessage, which
 * is bound to table objects before it loads or saves. Several functions work on a dataset's
 * current row, and some move it with Locate or by walking the parts, so callers cannot rely on the
 * position afterwards.
 */
#include "mail/core/message_opening.h"

#include "datastore/address_book_reads.h"
#include "datastore/doc_dm.h"
#include "foundation/file_utils.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/core/db_message.h"
#include "mail/core/doc_mail.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

// One shared set, created on first use and returned by reference, so what is assigned through it
// is seen by later callers. A hook may be left empty; the code here tests each one before calling
// it.
TMessageOpeningHooks &MessageOpeningHooks()
{
    static TMessageOpeningHooks hooks;
    return hooks;
}

namespace {

const QString kUtf8 = QStringLiteral("utf-8");

// A missing column reads as empty text instead of failing, so the same code can read datasets with
// different column sets.
QString S(const TZvDataSet &ds, const char *name)
{
    TZvField *f = ds.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

TZvSettings &settingsOf(TDocDM &dm)
{
    // The fallback object is static, so the returned reference stays valid when the document has
    // no settings of its own.
    static TZvSettings defaults;
    return dm.Settings ? *dm.Settings : defaults;
}

// The comparison key for addresses. Both sides of a comparison have to pass through it, as the own
// addresses and the reply's callback do.
QString lower(const QString &s) { return s.trimmed().toLower(); }

// The part's file name reduced to a bare, safe name for a folder of ours.
QString safePartName(const QString &fileName)
{
    // Backslashes are turned round first, so that a Windows path is cut to its last piece too:
    // "C:\docs\a.pdf" gives "a.pdf".
    QString name = QFileInfo(QString(fileName).replace(u'\\', u'/')).fileName();
    name = SanitizeFileName(name);
    // Runs after the cleaning, so the final name cannot be a hidden file. If nothing but dots is
    // left, the name becomes empty and the fixed one is used.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("zalacznik.dat") : name;
}

// The composer's default sender: the message's account, else the default one.
QString accountFromAddress(TDocDM &dm, int accountId)
{
    // The default account is consulted only if this query yields no valid value. If several
    // accounts are marked as default, the lowest account_id wins.
    QVariant v = dm.DocDB.QueryValue(QStringLiteral("SELECT from_address FROM accounts WHERE account_id=?"),
                                     {accountId});
    if (!v.isValid())
        v = dm.DocDB.QueryValue(QStringLiteral("SELECT from_address FROM accounts WHERE default_account=1 "
                                               "ORDER BY account_id LIMIT 1"));
    return v.toString();
}

// from_name and from_address of an account; empty when it is gone.
QStringList accountSender(TDocDM &dm, int accountId)
{
    const QString sql = QStringLiteral("SELECT from_name, from_address FROM accounts WHERE account_id=?");
    zv::db::Statement st = dm.DocDB.Prepare(sql);
    st.Bind(1, accountId);
    // The result has either no entries or exactly two, name then address, so callers check for
    // empty and may then index both.
    if (!st.Step())
        return {};
    return {st.ColumnAuto(0).toString(), st.ColumnAuto(1).toString()};
}

QSet<QString> ownAddresses(TDocDM &dm)
{
    QSet<QString> out;
    const QString sql = QStringLiteral("SELECT from_address FROM accounts");
    zv::db::Statement st = dm.DocDB.Prepare(sql);
    while (st.Step())
        out.insert(lower(st.ColumnAuto(0).toString()));
    return out;
}

// Body preparation shared by new messages: options, signature, format.
void prepareNewBody(TDocDM &dm, TMsgBody &body, int &format, QStringList &lines)
{
    TZvSettings &s = settingsOf(dm);
    // The body is reset before anything is added. Options, signature and font must all be set
    // before the build call, which works from them.
    body.Options = 0;
    body.Source.clear();
    body.HtmlSource = 0;
    body.SetSubject(QString());
    body.Images.clear();
    if (s.SignAllMsg) {
        body.Options = moSignature;
        DocMail(dm).LoadDefaultSignature(body.Signature);
    }
    // Zero means plain text; other values mean HTML. The format handed back, 0 or 1, is the code
    // LoadContent is later given.
    if (s.MsgSendFormat != 0) {
        body.FontName = s.HTMLFontName;
        body.FontSize = s.HTMLFontSize;
        body.BuildHtml();
        format = 1;
    } else {
        body.FontName = s.PlainTextFontName;
        body.FontSize = s.PlainTextFontSize;
        body.BuildPlainText();
        format = 0;
    }
    // Copied only now because the build call above fills ResultLines.
    lines = body.ResultLines;
}

// The cited message for a reply or forward.
void citeSource(TDocDM &dm, TMsgBody &body, const TStoredMessage &m, bool quote)
{
    TZvSettings &s = settingsOf(dm);
    body.Source = TextToLines(m.Body);
    body.HtmlSource = m.IsHtml() ? 1 : 0;
    body.SetSender(m.From);
    body.SetRecipients(m.Recipients);
    body.CcText = m.CcList;
    body.SetSubject(m.Subject);
    body.CitedDate = m.SentDate;
    body.Images.clear();
    // The flags are added to those already set, so the caller must have given Options a starting
    // value. Replies and forwards set it to 0 first, and the signature flag can then be added in
    // any order.
    body.Options |= moIncludeCited;
    if (quote) {
        body.Options |= moQuote;
        // A setting of zero or less counts as not set and falls back to ">".
        body.QuoteChar = s.QuoteChar > 0 ? QChar(s.QuoteChar) : QChar(u'>');
        body.QuotePrefix = QString(body.QuoteChar);
        body.QuoteStyle = s.QuoteStyle;
    }
}

void addSignatureForReply(TDocDM &dm, TMsgBody &body)
{
    TZvSettings &s = settingsOf(dm);
    // Two settings have to agree: signing is on in general and is not switched off for replies and
    // forwards.
    if (s.SignAllMsg && !s.NotSignReFwd) {
        body.Options |= moSignature;
        DocMail(dm).LoadDefaultSignature(body.Signature);
    }
}

// A UTF-8 HTML source gets its spans on lines of their own, as quoting reads
// it line by line.
void splitUtf8Spans(TMsgBody &body, const TStoredMessage &m)
{
    // Works on body.Source, so it must run after citeSource and before the body is built. For a
    // reply without the original the source is empty and only the charset changes.
    if (!m.IsUtf8())
        return;
    body.OutputCharset = QStringLiteral("windows-1250");
    static const QRegularExpression span(QStringLiteral(">(<span style=)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The lines are joined, changed and split again, so a new break becomes a real line: "<p><span
    // style=" turns into "<p>" and, on the next line, "<span style=".
    QString text = body.Source.join(u'\n');
    text.replace(span, QStringLiteral(">\n\\1"));
    body.Source = TextToLines(text.trimmed());
}

QStringList buildBody(TDocDM &dm, TMsgBody &body, bool html)
{
    TZvSettings &s = settingsOf(dm);
    // Font and size are set before the build, and the same flag picks the fonts and the builder so
    // that they cannot disagree.
    body.FontName = html ? s.HTMLFontName : s.PlainTextFontName;
    body.FontSize = html ? s.HTMLFontSize : s.PlainTextFontSize;
    if (html)
        body.BuildHtml();
    else
        body.BuildPlainText();
    return body.ResultLines;
}

// Copies the part rows of the current message into the composer's folder
// and hands each to `add` with the name it got there.
// A path in `folder` for a part or file name that overwrites nothing.
QString uniqueNameIn(const QString &folder, const QString &fileName)
{
    // The name is split at its last dot so that a number goes in front of the suffix: a second
    // "a.tar.gz" becomes "a.tar (2).gz". Without a suffix no dot is added.
    const QFileInfo fi(safePartName(fileName));
    return UniqueFilePath(folder, fi.completeBaseName(),
                          fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix());
}

// Copies part files into the composer's folder (names made safe and
// unique) and hands each to `add` with the name it got there. Part names are
// Unicode in the tables, so a UTF-8 message's names need no conversion.
void carryParts(const QList<TPartFile> &parts, TMessageEditorSeam &editor,
                const std::function<void(const QString &name, const TPartFile &part)> &add)
{
    const QString folder = editor.WorkFolder();
    QDir().mkpath(folder);
    for (const TPartFile &p : parts) {
        // The name is chosen after the previous part was written, so two parts called "a.pdf" end
        // up as "a.pdf" and "a (2).pdf".
        const QString target = uniqueNameIn(folder, p.FileName);
        bool ok = false;
        // A source path takes precedence over bytes. Null bytes mean that there is no content,
        // while an empty but non-null array still gives an empty file.
        if (!p.SourcePath.isEmpty()) {
            ok = QFile::copy(p.SourcePath, target);
        } else if (!p.Bytes.isNull()) {
            QFile f(target);
            // A short write counts as a failure, so a truncated part is not handed to the
            // composer.
            ok = f.open(QIODevice::WriteOnly) && f.write(p.Bytes) == p.Bytes.size();
        }
        if (!ok) {
            qCDebug(zvLogMail) << "part without content not carried" << p.FileName;
            // One part without content does not stop the others.
            continue;
        }
        // A part copy is data, never a program.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The callback gets the name in the folder, which may differ from the part's own name, and
        // it runs only for parts that really have a file there.
        add(QFileInfo(target).fileName(), p);
    }
}

QList<TPartFile> partsOf(TDocDM &dm, TZvDataSet &parts) { return StoredPartFiles(dm, parts); }

std::unique_ptr<TMessageEditorSeam> createEditor(TDocDM &dm, TMailMsgType type, int recordId, int priority)
{
    if (!MessageOpeningHooks().CreateMessageEditor)
        return nullptr;
    return MessageOpeningHooks().CreateMessageEditor(dm, type, recordId, priority);
}

} // namespace

// ---------------------------------------------------------------------------

TStoredMessage ReadStoredMessage(const TZvDataSet &ds)
{
    // Every column is optional here. One that the dataset lacks leaves the member at its default,
    // or empty for text.
    TStoredMessage m;
    if (TZvField *f = ds.FindField(QStringLiteral("mail_msg_id")))
        m.Id = f->AsLargeInt();
    if (TZvField *f = ds.FindField(QStringLiteral("account_id")))
        m.AccountId = f->AsInteger();
    if (TZvField *f = ds.FindField(QStringLiteral("folder_id")))
        m.FolderId = f->AsInteger();
    m.State = S(ds, "state");
    m.Priority = S(ds, "priority");
    m.From = S(ds, "from");
    m.ReplyTo = S(ds, "reply_to");
    m.Recipients = S(ds, "recipients");
    m.CcList = S(ds, "cc_list");
    m.BccList = S(ds, "bcc_list");
    m.Subject = S(ds, "subject");
    m.MessageId = S(ds, "message_id");
    m.References = S(ds, "references");
    m.Headers = S(ds, "headers");
    m.CharSet = S(ds, "char_set");
    m.Body = S(ds, "body");
    m.BodyFormat = S(ds, "body_format");
    // Null is tested separately, so a row without a receipt request keeps the member's default.
    if (TZvField *f = ds.FindField(QStringLiteral("receipt_recipient")); f && !f->IsNull())
        m.ReceiptRecipient = f->AsString();
    if (TZvField *f = ds.FindField(QStringLiteral("sent_date")))
        m.SentDate = f->AsDateTime();
    if (TZvField *f = ds.FindField(QStringLiteral("recognized")))
        m.Recognized = f->AsBoolean();
    return m;
}

void BuildReplyAddresses(const TStoredMessage &m, bool replyAll,
                         const std::function<bool(const QString &address)> &isOwn, TIdEMailAddressList &to,
                         TIdEMailAddressList &cc)
{
    // Shared by both target lists, so an address found in the recipients and again in the copies
    // is kept only in the first.
    QSet<QString> seen;
    auto take = [&](const QString &text, TIdEMailAddressList &target, bool dropOwn) {
        TIdEMailAddressList list;
        list.SetAddressText(text);
        for (int i = 0; i < list.Count(); ++i) {
            const TIdEMailAddressItem *item = list.GetItem(i);
            const QString key = lower(item->Address());
            // Skips entries without an address, repeats and, if asked to, the user's own
            // addresses. Without an isOwn callback no address counts as own.
            if (key.isEmpty() || seen.contains(key) || (dropOwn && isOwn && isOwn(item->Address())))
                continue;
            seen.insert(key);
            target.Add()->Assign(*item);
        }
    };
    // The sender goes first into `seen`, so a reply-all does not name him twice.
    TIdEMailAddressList sender;
    // A reply address that is not blank replaces the sender altogether.
    sender.SetAddressText(m.ReplyTo.trimmed().isEmpty() ? m.From : m.ReplyTo);
    if (replyAll) {
        for (int i = 0; i < sender.Count(); ++i)
            seen.insert(lower(sender.GetItem(i)->Address()));
        take(m.Recipients, to, true);
        take(m.CcList, cc, true);
        // Without this removal the final call would take the sender for a repeat and leave him
        // out.
        for (int i = 0; i < sender.Count(); ++i)
            seen.remove(lower(sender.GetItem(i)->Address()));
    }
    // Own addresses are kept here, so a reply to a message the user sent himself still has a
    // recipient.
    take(sender.GetAddressText(), to, false);
}

int ComposerPriority(const QString &storedPriority)
{
    if (storedPriority == QLatin1String("H"))
        return 1;
    if (storedPriority == QLatin1String("L"))
        return 3;
    // Covers an empty or unknown letter as well, and is the value new messages start with.
    return 2;
}

QString StoredHeaderValue(const QString &headers, const QString &name)
{
    TIdHeaderList list;
    list.SetLines(TextToLines(headers));
    return list.GetHeaderValue(name);
}

QString UnsubscribeTargetOf(const QString &value)
{
    QStringList pieces;
    // Splitting at ">," rather than at the comma keeps commas inside an address. It also eats the
    // closing bracket of each piece but the last, which is why the bracket is removed below only
    // if present.
    if (value.contains(QLatin1String(">,"))) {
        for (const QString &p : value.split(QLatin1String(">,")))
            if (!p.trimmed().isEmpty())
                pieces << p.trimmed();
    } else {
        pieces << value;
    }
    QString target;
    for (QString p : std::as_const(pieces)) {
        p = p.trimmed();
        if (p.startsWith(u'<'))
            p.remove(0, 1);
        if (p.endsWith(u'>'))
            p.chop(1);
        // The first target that is not a mail address wins; if all are mail addresses, the last
        // one remains. "<mailto:x>, <https:y>" gives "https:y" whichever of the two comes first.
        target = p;
        if (!p.startsWith(QLatin1String("mailto:")))
            break;
    }
    // Must come before the spaces are removed, or the pair would no longer be found:
    // "mailto:x?subject: stop" becomes "mailto:x?subject=stop".
    target.replace(QLatin1String(": "), QLatin1String("="));
    target.remove(u' ');
    return target;
}

QString GetUnsubscribeTarget(const TIdHeaderList &headers)
{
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

QString UniqueFilePath(const QString &folder, const QString &baseName, const QString &extension)
{
    // Control characters, such as a line break in a subject, are replaced before the general
    // cleaning of the name.
    QString base = SanitizeFileName(
        QString(baseName).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")), QStringLiteral("_")));
    while (base.startsWith(u'.'))
        base.remove(0, 1);
    // The limit applies to the base alone; folder, number and extension are added afterwards.
    // Trimming after the cut removes a space left at the end.
    base = base.left(120).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("wiadomosc");
    QString dir = folder;
    // An empty folder stays empty, so the path is then relative to the current directory.
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    QString path = dir + base + extension;
    // Counting starts at 2: "Hello.eml", "Hello (2).eml", "Hello (3).eml". Nothing is created
    // here, so a caller must write its file before asking for the next name, or it gets the same
    // one again.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir + base + QStringLiteral(" (%1)").arg(n) + extension;
    return path;
}

QString ReceiptAddress(const QString &receiptRecipient)
{
    TIdEMailAddressList list;
    list.SetAddressText(receiptRecipient);
    QString found;
    for (int i = 0; i < list.Count(); ++i) {
        const QString a = list.GetItem(i)->Address().trimmed();
        if (a.isEmpty())
            continue;
        // Exactly one valid address is accepted. A second entry makes the result empty, even if it
        // repeats the first, while blank entries are ignored.
        if (!found.isEmpty() || !IsValidEMailAddress(a) || !a.contains(u'@'))
            return QString();
        found = a;
    }
    return found;
}

TReceiptDecision DecideReadReceipt(int setting, bool requested, const QString &receiptAddress,
                                   const QString &fromAddress, bool senderKnown)
{
    if (setting <= 0 || !requested || receiptAddress.isEmpty())
        return TReceiptDecision::None;
    // With setting 1 the sender plays no part. Higher values send at once only if both tests below
    // hold, and ask otherwise.
    if (setting == 1)
        return TReceiptDecision::OfferBar;
    // Here "own" means the sender's own: the receipt would go back to the address the message came
    // from, not to some third one.
    const bool ownAddress =
        receiptAddress.compare(ExtractEMailAddress(fromAddress), Qt::CaseInsensitive) == 0;
    return ownAddress && senderKnown ? TReceiptDecision::SendNow : TReceiptDecision::Ask;
}

// ---------------------------------------------------------------------------
// Composer windows

void NewMessage(TDocDM &dm)
{
    // The window is requested first, so no body or signature is prepared when there is none to
    // show it.
    auto editor = createEditor(dm, mmtNew, 0, 2);
    if (!editor)
        return;
    TMsgBody body;
    body.OutputCharset = QStringLiteral("windows-1250");
    int format = 0;
    QStringList lines;
    prepareNewBody(dm, body, format, lines);
    editor->LoadContent(QString(), lines, format, QStringLiteral("iso-8859-2"));
    editor->Show();
}

void NewMessageWithFiles(TDocDM &dm, const QStringList &files)
{
    auto editor = createEditor(dm, mmtNew, 0, 2);
    if (!editor)
        return;
    QStringList names;
    for (const QString &f : files)
        names << QFileInfo(f).fileName();
    editor->SetSubjectText(names.join(QStringLiteral("; ")));
    TMsgBody body;
    body.OutputCharset = QStringLiteral("windows-1250");
    int format = 0;
    QStringList lines;
    prepareNewBody(dm, body, format, lines);
    const QString folder = editor->WorkFolder();
    QDir().mkpath(folder);
    for (const QString &f : files) {
        // The composer works on copies, so changing or deleting the original file later does not
        // affect the message.
        const QString target = uniqueNameIn(folder, QFileInfo(f).fileName());
        if (!QFile::copy(f, target)) {
            qCWarning(zvLogMail) << "could not attach" << f;
            // A file that cannot be copied is logged and left out; the remaining ones are still
            // attached.
            continue;
        }
        editor->AddAttachmentFile(QFileInfo(target).fileName(), QString());
    }
    editor->LoadContent(QString(), lines, format, QStringLiteral("iso-8859-2"));
    editor->Show();
}

void ReplyToMessage(TDocDM &dm, bool replyAll)
{
    TZvDataSet &messages = dm.MailMessages;
    if (!messages.Active() || messages.IsEmpty())
        return;
    // The row is copied into a value first, so the reply no longer depends on the table's
    // position. Only the related parts go along; ordinary attachments are not sent back.
    ReplyToStored(dm, ReadStoredMessage(messages), replyAll, partsOf(dm, dm.RelatedParts));
}

void ReplyToStored(TDocDM &dm, const TStoredMessage &m, bool replyAll, const QList<TPartFile> &inlineParts)
{
    TZvSettings &s = settingsOf(dm);
    // The question comes before the window is created, so cancelling leaves nothing to clean up.
    bool include = false;
    if (s.IncludeReplyMsg) {
        include = true;
        if (s.AskBeforeInclude) {
            const zv::ui::Button b = zv::ui::userInterface().ask(
                QStringLiteral("Czy chcesz włączyć oryginalną wiadomość?"), QStringLiteral("Zarvo Tessarium"),
                zv::ui::Icon::Question, zv::ui::Button::Yes | zv::ui::Button::No | zv::ui::Button::Cancel,
                zv::ui::Button::Yes);
            // Every answer other than Yes or No, such as Cancel, gives up the whole reply.
            if (b != zv::ui::Button::Yes && b != zv::ui::Button::No)
                return;
            include = b == zv::ui::Button::Yes;
        }
    }
    auto editor = createEditor(dm, mmtReply, int(m.Id), 2);
    if (!editor)
        return;
    const QSet<QString> own = ownAddresses(dm);
    TIdEMailAddressList to, cc;
    BuildReplyAddresses(
        m, replyAll, [&](const QString &a) { return own.contains(lower(a)); }, to, cc);
    if (to.Count())
        editor->AddToAddresses(to);
    if (cc.Count())
        editor->AddCcAddresses(cc);
    editor->SetReplyReferences(StoredHeaderValue(m.Headers, QStringLiteral("In-Reply-To")), m.References,
                               m.MessageId);
    editor->SetSubjectText(ReplySubject(m.Subject));

    TMsgBody body;
    body.Options = 0;
    if (include)
        citeSource(dm, body, m, s.Quotation);
    addSignatureForReply(dm, body);
    // When replies follow the original's format, HTML is used only if the original is included; a
    // reply without it is then plain text. Otherwise the general sending format decides.
    const bool html = s.ReplyInOriginFormat ? (include && m.IsHtml()) : s.MsgSendFormat != 0;
    carryParts(inlineParts, *editor, [&](const QString &name, const TPartFile &p) {
        editor->AddRelatedPart(name, p.ContentType, p.ContentId);
    });
    splitUtf8Spans(body, m);
    // The body is built here, after citation, signature and span splitting have changed it;
    // anything added to it later would not be seen.
    editor->LoadContent(accountFromAddress(dm, m.AccountId), buildBody(dm, body, html), html ? 1 : 0,
                        m.CharSet);
    editor->Show();
}

void ForwardMessage(TDocDM &dm)
{
    TZvDataSet &messages = dm.MailMessages;
    if (!messages.Active() || messages.IsEmpty())
        return;
    ForwardStored(dm, ReadStoredMessage(messages), partsOf(dm, dm.Attachments), partsOf(dm, dm.RelatedParts));
}

void ForwardStored(TDocDM &dm, const TStoredMessage &m, const QList<TPartFile> &attachments,
                   const QList<TPartFile> &inlineParts)
{
    TZvSettings &s = settingsOf(dm);
    // A forward takes over the stored priority, while a reply starts with the normal one.
    auto editor = createEditor(dm, mmtForward, int(m.Id), ComposerPriority(m.Priority));
    if (!editor)
        return;
    editor->SetReplyReferences(StoredHeaderValue(m.Headers, QStringLiteral("In-Reply-To")), m.References,
                               m.MessageId);
    editor->SetSubjectText(ForwardSubject(m.Subject));
    TMsgBody body;
    body.Options = 0;
    // The original is included without quote marks, and no setting or question can leave it out.
    citeSource(dm, body, m, false);
    addSignatureForReply(dm, body);
    // The message's own format is enough here, because a forward includes the original every time.
    const bool html = s.ReplyInOriginFormat ? m.IsHtml() : s.MsgSendFormat != 0;
    // Attachments and related parts go into the same folder, so a name used in both gets a number
    // in the second round.
    carryParts(attachments, *editor, [&](const QString &name, const TPartFile &p) {
        editor->AddAttachmentFile(name, p.ContentType);
    });
    carryParts(inlineParts, *editor, [&](const QString &name, const TPartFile &p) {
        editor->AddRelatedPart(name, p.ContentType, p.ContentId);
    });
    splitUtf8Spans(body, m);
    editor->LoadContent(accountFromAddress(dm, m.AccountId), buildBody(dm, body, html), html ? 1 : 0,
                        m.CharSet);
    editor->Show();
}

void EditStoredMessage(TDocDM &dm)
{
    TZvDataSet &messages = dm.MailMessages;
    if (!messages.Active() || messages.IsEmpty())
        return;
    const TStoredMessage m = ReadStoredMessage(messages);
    auto editor = createEditor(dm, mmtEdit, int(m.Id), ComposerPriority(m.Priority));
    if (!editor)
        return;
    TIdEMailAddressList to, cc, bcc;
    to.SetAddressText(m.Recipients);
    cc.SetAddressText(m.CcList);
    bcc.SetAddressText(m.BccList);
    editor->AddToAddresses(to);
    editor->AddCcAddresses(cc);
    editor->AddBccAddresses(bcc);
    // Unlike a reply, this does not pass the message's own id, since the same message is being
    // continued and not answered.
    editor->SetThreadHeaders(StoredHeaderValue(m.Headers, QStringLiteral("In-Reply-To")), m.References);
    editor->SetSubjectText(m.Subject);
    // "P" gives 0 and "H" gives 1, as for new messages; everything else gives 2.
    const int format = m.BodyFormat == QLatin1String("P") ? 0 : m.BodyFormat == QLatin1String("H") ? 1 : 2;
    carryParts(partsOf(dm, dm.Attachments), *editor, [&](const QString &name, const TPartFile &p) {
        editor->AddAttachmentFile(name, p.ContentType);
    });
    carryParts(partsOf(dm, dm.RelatedParts), *editor, [&](const QString &name, const TPartFile &p) {
        editor->AddRelatedPart(name, p.ContentType, p.ContentId);
    });
    // The stored text is loaded as it is, without TMsgBody, so no signature or citation is added
    // again. The sender is taken from the message and not from its account.
    editor->LoadContent(ExtractEMailAddress(m.From), TextToLines(m.Body), format, m.CharSet);
    editor->Show();
}

// ---------------------------------------------------------------------------
// Viewing and files

void ViewCurrentMessage(TDocDM &dm)
{
    if (MessageOpeningHooks().ViewStoredMessage)
        MessageOpeningHooks().ViewStoredMessage(dm, dm.MailMessages, dm.Attachments, dm.RelatedParts);
    // Everything below is a diagnostic display that runs only when this ini switch is on.
    if (!ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugAntiSpam")))
        return;
    TDocMail &mail = DocMail(dm);
    mail.PrepareAntiSpam();
    const TStoredMessage m = ReadStoredMessage(dm.MailMessages);
    TZvAntiSpam &spam = mail.AntiSpam;
    spam.HeaderLines = TextToLines(m.Headers);
    spam.SubjectLine = m.Subject;
    spam.BodyLines = TextToLines(m.Body);
    spam.BodyIsHtml = m.IsHtml();
    spam.AttachmentNames.clear();
    // Walks the shared attachment dataset and leaves it at its end.
    if (dm.Attachments.Active())
        for (dm.Attachments.First(); !dm.Attachments.Eof(); dm.Attachments.Next())
            spam.AttachmentNames << S(dm.Attachments, "file_name");
    // The message data must be filled in before this call, and the score is read only after it.
    spam.PrepareMessage();
    zv::ui::messageBox(QStringLiteral("Spam: %1%").arg(qRound(spam.Score())), zv::ui::Icon::Information);
}

QList<TPartFile> StoredPartFiles(TDocDM &dm, TZvDataSet &parts)
{
    QList<TPartFile> out;
    if (!parts.Active())
        return out;
    const QString folder = dm.AttachmentsFolder();
    // Decided once for all parts: if the attachments folder exists, contents are taken from its
    // files, otherwise from the table.
    const bool files = !folder.isEmpty() && QDir(folder).exists();
    for (parts.First(); !parts.Eof(); parts.Next()) {
        TPartFile p;
        p.FileName = S(parts, "file_name");
        p.ContentType = S(parts, "content_type");
        p.ContentId = S(parts, "content_id").trimmed();
        if (files) {
            // The file is named after the row's id, so id 42 is "42.dat". The id is appended
            // directly, so the folder text has to end with a separator. Whether the file exists is
            // not tested here; a missing one shows when it is copied.
            p.SourcePath = folder + S(parts, "attachment_id") + QStringLiteral(".dat");
        } else if (TZvField *blob = parts.FindField(QStringLiteral("attachment")); blob && !blob->IsNull()) {
            p.Bytes = blob->AsBytes();
        }
        // A part without content is still listed, and carryParts passes over it later.
        out << p;
    }
    return out;
}

QList<TPartFile> LoadedPartFiles(TIdDBMessage &message, bool attachments)
{
    QList<TPartFile> out;
    TIdMessageParts &parts = message.MessageParts();
    const QString folder = message.WorkFolder();
    // A message that is itself an embedded message and has no parts is offered as one attachment
    // under a fixed name. Only the path is put together; the file is not checked.
    if (attachments && parts.Count() == 0 &&
        message.ContentType().startsWith(QLatin1String("message/rfc822"), Qt::CaseInsensitive)) {
        out << TPartFile{folder + QStringLiteral("message.msg"),
                         {},
                         QStringLiteral("message.msg"),
                         QStringLiteral("message/rfc822"),
                         {}};
        return out;
    }
    const QString text = message.JoinedBodyText();
    // Names and parts are matched by index, so the loop stops at the shorter of the two.
    for (int i = 0; i < parts.Count() && i < message.PartFileNames.size(); ++i) {
        TIdMessagePart *part = parts.GetPart(i);
        // This reference decides the list: a part the text refers to is related, one without a
        // reference is an attachment. A part that is neither an attachment nor referred to appears
        // in neither list.
        const QString ref = message.FindInlineReference(part, text).trimmed();
        const QString name = message.PartFileNames.at(i);
        if (name.isEmpty())
            continue;
        if (attachments && part->IsAttachmentPart() && ref.isEmpty())
            out << TPartFile{folder + name, {}, name, CarriedContentType(*part), {}};
        else if (!attachments && !ref.isEmpty())
            out << TPartFile{folder + name, {}, name, CarriedContentType(*part), ref};
    }
    return out;
}

bool CopyStoredPart(TDocDM &dm, const TZvDataSet &part, const QString &target)
{
    // QFile::copy does not replace an existing file, so the target is removed first. It is gone
    // even if the copy then fails.
    QFile::remove(target);
    const QString folder = dm.AttachmentsFolder();
    // Uses the same choice between folder and table as StoredPartFiles, so both find the same
    // content.
    if (!folder.isEmpty() && QDir(folder).exists()) {
        const QString source = folder + S(part, "attachment_id") + QStringLiteral(".dat");
        if (!QFile::copy(source, target))
            return false;
    } else {
        TZvField *blob = part.FindField(QStringLiteral("attachment"));
        if (!blob || blob->IsNull())
            return false;
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(blob->AsBytes()) < 0)
            return false;
    }
    // A saved part is data, never a program.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void LoadStoredMime(TIdDBMessage &msg, TDocDM &dm, TZvDataSet &messages, TZvDataSet &parts)
{
    msg.AttachmentFolder = dm.AttachmentsFolder();
    // The datasets are bound before the load, and the message dataset must already stand on the
    // wanted row. One part set serves as both attachments and related parts.
    msg.Messages = &messages;
    msg.Attachments = &parts;
    msg.RelatedParts = &parts;
    msg.LoadFromDatabase();
    // Set after the load, so only what follows, such as saving to a file, runs with it.
    msg.OnInitializeISO = [](QString &, QString &charSet) { charSet = QStringLiteral("iso-8859-2"); };
}

void SaveStoredMessageAsMime(TDocDM &dm, TZvDataSet &messages, TZvDataSet &parts, const QString &fileName)
{
    const TStoredMessage m = ReadStoredMessage(messages);
    // Only a recognised message is rebuilt as MIME; for others the stored body is written as UTF-8
    // text. If that body is empty, no file is created and no error is raised.
    if (m.Recognized) {
        TIdDBMessage msg;
        LoadStoredMime(msg, dm, messages, parts);
        msg.SaveToPlainFile(fileName);
    } else if (!m.Body.isEmpty()) {
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly))
            throw zv::Error(0, QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
        f.write(m.Body.toUtf8());
    }
}

void ExportSelectedMessages(TDocDM &dm, const QString &folder, QStringList &files)
{
    TDocMail &mail = DocMail(dm);
    mail.OpenMailWorkTables();
    mail.WorkMessages.Refresh();
    // The selection is copied before the loop, which moves the work table from row to row.
    const std::vector<qint64> ids = mail.SelectionIds();
    for (qint64 id : ids) {
        // A selected message that is no longer in the table is passed over.
        if (!mail.WorkMessages.Locate(QStringLiteral("mail_msg_id"), id))
            continue;
        // Each file is written before the next name is chosen, so equal subjects get numbered
        // names.
        const QString file = UniqueFilePath(folder, S(mail.WorkMessages, "subject"), QStringLiteral(".eml"));
        SaveStoredMessageAsMime(dm, mail.WorkMessages, mail.WorkParts, file);
        // Saving may create no file without failing, so only files that exist are reported.
        if (QFileInfo::exists(file))
            files << file;
    }
}

QString GetStoredInReplyTo(TDocDM &dm)
{
    return StoredHeaderValue(S(dm.MailMessages, "headers"), QStringLiteral("In-Reply-To"));
}

// ---------------------------------------------------------------------------
// Read receipts

bool ReceiptRequested(TDocDM &dm, TZvDataSet &messages)
{
    if (!messages.Active() || messages.IsEmpty())
        return false;
    const TStoredMessage m = ReadStoredMessage(messages);
    // A folder that is not found gives an empty name, which passes the test below.
    const QString folderName =
        dm.DocDB
            .QueryValue(QStringLiteral("SELECT folder_name FROM mail_folders WHERE folder_id=?"),
                        {m.FolderId})
            .toString();
    if (folderName == QLatin1String("Spam") || folderName == QLatin1String("Kwarantanna"))
        return false;
    return m.State == QLatin1String("R") && !ReceiptAddress(m.ReceiptRecipient).isEmpty();
}

void IgnoreReceiptRequest(TDocDM &dm, qint64 messageId, TZvDataSet &messages)
{
    Q_UNUSED(dm)
    if (!messages.Locate(QStringLiteral("mail_msg_id"), messageId))
        return;
    // A failed change is logged and cancelled, so the table does not stay in edit state; the
    // request then remains stored.
    try {
        messages.Edit();
        messages.FieldByName(QStringLiteral("receipt_recipient")).Clear();
        messages.Post();
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "could not forget the receipt request of" << messageId << e.what();
        messages.Cancel();
    }
}

bool SendReadReceipt(TDocDM &dm, qint64 messageId, TZvDataSet &messages)
{
    if (!messages.Locate(QStringLiteral("mail_msg_id"), messageId))
        return false;
    // Must run before the request is cleared, because the receipt reads its address from that
    // field.
    const qint64 stored = CreateReadReceipt(dm, messages);
    // The request is cleared even if no receipt could be made, so the user is not asked about this
    // message again.
    IgnoreReceiptRequest(dm, messageId, messages);
    if (stored && MessageOpeningHooks().SendAllMessages)
        MessageOpeningHooks().SendAllMessages();
    return stored != 0;
}

void SendReadReceiptOrTell(TDocDM &dm, qint64 messageId, TZvDataSet &messages)
{
    if (!SendReadReceipt(dm, messageId, messages))
        zv::ui::messageBox(QStringLiteral("Nie można wysłać potwierdzenia odczytu."), zv::ui::Icon::Warning);
}

qint64 CreateReadReceipt(TDocDM &dm, const TZvDataSet &messages)
{
    const TStoredMessage m = ReadStoredMessage(messages);
    const QString to = ReceiptAddress(m.ReceiptRecipient);
    // Zero tells the caller that nothing was stored, either for want of one clear address or
    // because the account is gone.
    if (to.isEmpty())
        return 0;
    const QStringList sender = accountSender(dm, m.AccountId);
    if (sender.isEmpty())
        return 0;
    const QString fromText = u'"' + sender.at(0) + QStringLiteral("\" <") + sender.at(1) + u'>';
    // The three values go in with one arg call, so a "%2" inside the account name is not taken for
    // a placeholder.
    const QString text =
        QStringLiteral("To jest potwierdzenie dla wiadomości wysłanej przez Ciebie do\n"
                       "%1 o godz. %2\n"
                       "To potwierdzenie mówi, że wiadomość została wyświetlona na komputerze\n"
                       "odbiorcy o godz. %3")
            .arg(fromText, m.SentDate.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 zv::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return CreateOutboxMessage(dm, m.AccountId, zv::mail::kOutbox, text.split(u'\n'),
                               QStringLiteral("Przeczytane: ") + m.Subject, to);
}

qint64 CreateOutboxMessage(TDocDM &dm, int accountId, int folderId, const QStringList &body,
                           const QString &subject, const QString &recipients)
{
    zv::ui::BusyCursor busy;
    TZvTable messages(&dm.DocDB, QStringLiteral("mail_messages"));
    TZvTable parts(&dm.DocDB, QStringLiteral("message_parts"));
    messages.Open();
    parts.Open();
    TIdDBMessage msg;
    msg.Messages = &messages;
    msg.Attachments = &parts;
    msg.RelatedParts = &parts;
    msg.AttachmentFolder = dm.AttachmentsFolder();
    msg.OnInitializeISO = [](QString &, QString &charSet) { charSet = QStringLiteral("iso-8859-2"); };
    msg.AccountId = accountId;
    msg.FolderId = folderId;
    msg.SetContentType(QStringLiteral("text/plain"));
    msg.SetCharSet(QStringLiteral("iso-8859-2"));
    // If the account is gone, the message is still stored, only without a sender set here.
    if (const QStringList sender = accountSender(dm, accountId); !sender.isEmpty()) {
        msg.From().SetName(sender.at(0));
        msg.From().SetAddress(sender.at(1));
    }
    msg.Recipients().SetAddressText(recipients);
    msg.SetSubject(subject);
    msg.Body().SetLines(body);
    msg.SetEncoded(true);
    // Size, content type and charset are worked out from the finished message, so these calls
    // follow the headers and body and precede the save.
    msg.MsgSize = msg.ComputeSize();
    msg.SetContentType(msg.GetMainContentType());
    msg.SetCharSet(msg.GetEffectiveCharset());
    msg.SaveToDatabase();
    // The table still stands on the row just saved, which is how the new id is found.
    const qint64 id = messages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    // The state is written past the table objects by direct SQL, so the datasets are invalidated
    // afterwards.
    dm.DocDB.Execute(QStringLiteral("UPDATE mail_messages SET state='E' WHERE mail_msg_id=?"), {id});
    dm.DocDB.InvalidateDataSets();
    DocMail(dm).IncrementUnread(folderId);
    return id;
}

bool IsKnownSender(TDocDM &dm, const QString &fromText)
{
    const QString address = ExtractEMailAddress(fromText).trimmed();
    // A sender without a usable address counts as unknown, and the address book is not searched.
    if (address.isEmpty())
        return false;
    return IsContactNumber(dm.DocDB, address);
}

QString GetCurrentUnsubscribeTarget(TDocDM &dm)
{
    // Without a current message the target is empty; otherwise the stored headers are parsed anew
    // on each call.
    if (!dm.MailMessages.Active() || dm.MailMessages.IsEmpty())
        return {};
    TIdHeaderList list;
    list.SetLines(TextToLines(S(dm.MailMessages, "headers")));
    return GetUnsubscribeTarget(list);
}

QString CurrentUnsubscribePrompt(TDocDM &dm) { return UnsubscribePrompt(GetCurrentUnsubscribeTarget(dm)); }
