/*
 * Turns a composed message into a TIdDBMessage and stores it. Build picks one charset, fills the
 * address lists, adds the body, then the files, and sets the headers last, because size, content
 * type and charset are worked out from the finished parts. Pictures of an HTML body are handled by
 * separate functions that copy them into the work folder, point the HTML at them by content id and
 * drop those no longer used. StoreOutgoingMessage saves the result and marks the message it
 * answers or forwards under one savepoint.
 */
#include "mail/core/outgoing_message.h"

#include "foundation/charset.h"
#include "foundation/stored_password_cipher.h"
#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "services/mime/html_helpers.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>

namespace {

const QString kIso88592 = QStringLiteral("iso-8859-2");

// The encoder clears ok when a character has no place in ISO-8859-2; the encoded bytes themselves
// are not needed.
bool fitsIso88592(const QString &text)
{
    bool ok = true;
    zv::encodeCharset(kIso88592, text, &ok);
    return ok;
}

QString textPartType(const QString &type, const QString &charset)
{
    return type + QStringLiteral(";\r\n\tcharset=\"") + charset + u'"';
}

TIdText *addTextPart(TIdDBMessage &message, const QString &type, const QStringList &lines,
                     const QString &charset, int parent)
{
    auto *part = message.MessageParts().Add<TIdText>(&lines);
    part->SetCharSet(charset);
    // The charset goes on a folded second line, as in "text/plain;" CR LF, tab, charset="utf-8".
    // An empty type leaves the content type blank for the caller to set.
    part->SetContentType(type.isEmpty() ? QString() : textPartType(type, charset));
    part->SetParentPart(parent);
    return part;
}

} // namespace

QString MakeReplyReferences(const QString &inReplyTo, const QString &references, const QString &messageId)
{
    // The older chain is kept in front and the answered message's id is added on a folded line:
    // "<a> <b>" and "<c>" give "<a> <b>", CR LF, a space and "<c>". In-Reply-To stands in when
    // there are no references, and if only one side is present it is returned alone.
    const QString base = references.isEmpty() ? inReplyTo : references;
    if (!base.isEmpty() && !messageId.isEmpty())
        return base + QStringLiteral("\r\n ") + messageId;
    return base.isEmpty() ? messageId : base;
}

QString TOutgoingMessage::MakeUniqueId(const QString &fromAddress, int counter)
{
    const qsizetype at = fromAddress.indexOf(u'@');
    const QString domain = at < 0 ? fromAddress : fromAddress.mid(at + 1);
    // The time in 100 ns steps, as unique as the clock allows; the counter
    // keeps ids of one save apart. Send workers of several accounts make ids
    // at once, so the last step taken is claimed atomically.
    static std::atomic<qint64> lastTicks{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 10000;
    qint64 last = lastTicks.load();
    qint64 ticks = 0;
    do {
        // Milliseconds times 10000 leave room for 10000 steps within one clock tick: two calls in
        // the same millisecond get N and N + 1. A clock set back also continues from the last
        // step. When another thread claims a step first, the exchange fails, reloads last and the
        // step is computed again.
        ticks = now <= last ? last + 1 : now;
    } while (!lastTicks.compare_exchange_weak(last, ticks));
    // The process id keeps two running copies of the program apart, since lastTicks is shared only
    // within one process.
    QString seed = QString::number(QCoreApplication::applicationPid()) + u'.' + QString::number(ticks);
    if (counter != 0)
        seed += u'.' + QString::number(counter);
    return Md5Hex(seed).toLower() + u'@' + domain;
}

QString TOutgoingMessage::UrlToLocalPath(const QString &value)
{
    QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    // Checked before any URL parsing, so that an existing file whose name holds "%" or "#" is
    // taken literally.
    if (QFileInfo(v).isAbsolute() && QFileInfo::exists(v))
        return v;
    const QUrl url(v);
    if (url.isLocalFile())
        return url.toLocalFile();
    // A one-letter scheme is let through because "C:/a.png" parses as a URL with the scheme "c",
    // which is really a drive. What remains is unescaped, so "my%20cat.png" becomes "my cat.png";
    // whether the file exists is left to the caller.
    if (!url.scheme().isEmpty() && url.scheme().size() > 1)
        return {}; // http:, cid:, data: ... are not files of this machine
    return QUrl::fromPercentEncoding(v.toUtf8());
}

QString TOutgoingMessage::InlineContentType(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("wav"))
        return QStringLiteral("audio/wav");
    if (ext == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    return {};
}

QString TOutgoingMessage::TopContentType() const
{
    // The order matters: attachments outrank inline pictures, which outrank the plain or HTML
    // body, so a message with both kinds of files is multipart/mixed.
    if (!Attachments.empty())
        return QStringLiteral("multipart/mixed");
    if (!RelatedParts.empty())
        return QStringLiteral("multipart/related");
    return IsHtml ? QStringLiteral("multipart/alternative") : QStringLiteral("text/plain");
}

QString TOutgoingMessage::ChooseCharset() const
{
    QStringList texts{Subject, Account.FromCalc, Account.ReplyToCalc, Body.join(u'\n')};
    for (const TOutgoingRecipient &r : Recipients)
        texts << r.Name << r.Address;
    // One text that does not fit moves the whole message to UTF-8. Polish letters alone stay in
    // ISO-8859-2, while a euro sign anywhere in these texts is enough to switch.
    for (const QString &t : std::as_const(texts))
        if (!fitsIso88592(t))
            return QStringLiteral("utf-8");
    return kIso88592;
}

void TOutgoingMessage::FillAddressLists(TIdDBMessage &message) const
{
    for (const TOutgoingRecipient &r : Recipients) {
        // A row without an address (the grid's input row) is nobody to write to.
        if (r.Address.isEmpty())
            continue;
        r.AddTo(message);
    }
}

void TOutgoingRecipient::AddTo(TIdDBMessage &message) const
{
    // Kind 1 is a main recipient and 2 a copy; any other value goes to the blind copies.
    TIdEMailAddressList &list = Kind == 1   ? message.Recipients()
                                : Kind == 2 ? message.CCList()
                                            : message.BccList();
    TIdEMailAddressItem *item = list.Add();
    item->SetName(Name);
    item->SetAddress(Address);
}

void TOutgoingMessage::ApplyPgp(QStringList &lines) const
{
    const QString sender = ExtractEMailAddress(Account.FromCalc);
    // Starts as success, so a message that asks for neither encryption nor signing passes through
    // untouched.
    int result = 1;
    if (EncryptPGP && Pgp.Encode) {
        // Keys are the sender's address followed by the recipients', joined with ";". Encode is
        // also given SignPGP, so signing needs no second call in this branch.
        QString keys = sender;
        for (const TOutgoingRecipient &r : Recipients)
            keys += u';' + r.Address;
        result = Pgp.Encode(lines, SignPGP, keys, sender);
    } else if (SignPGP && Pgp.Sign) {
        result = Pgp.Sign(lines, sender);
    } else if (EncryptPGP || SignPGP) {
        result = 0; // asked for PGP without the plug-in
    }
    // A refusing plug-in leaves the lines as they were: such a message must
    // not go out unencrypted.
    if (result == 0)
        throw EZarvoError(QStringLiteral("Nie można zaszyfrować lub podpisać wiadomości (PGP)."));
}

void TOutgoingMessage::BuildBodyParts(TIdDBMessage &message)
{
    TMsgBody body;
    body.OutputCharset = FCharset;
    body.Options = moTrimLines;
    const bool pgp = EncryptPGP || SignPGP;
    const bool hasParts = !Attachments.empty() || !RelatedParts.empty();
    if (IsHtml) {
        body.Source = Body;
        body.HtmlSource = 1;
        // The HTML is reduced to plain text before PGP sees it, and the armoured lines then become
        // the source with HtmlSource 0. Both alternatives below are therefore made from the
        // armoured text and not from the original HTML.
        if (pgp) {
            body.BuildPlainText();
            body.Source = body.ResultLines;
            body.HtmlSource = 0;
            ApplyPgp(body.Source);
            // Armoured text only: no picture goes out beside it.
            RelatedParts.clear();
        }
        // This container must be the first part of the message: the two text versions name it as
        // their parent by index 0. The plain version comes before the HTML one, because in
        // multipart/alternative the last form is the preferred one.
        addTextPart(message, QString(), {}, FCharset, -1)
            ->SetContentType(QStringLiteral("multipart/alternative"));
        body.BuildPlainText();
        addTextPart(message, QStringLiteral("text/plain"), body.ResultLines, FCharset, 0);
        body.BuildHtml();
        addTextPart(message, QStringLiteral("text/html"), body.ResultLines, FCharset, 0);
        return;
    }
    body.Source = Body;
    body.HtmlSource = 0;
    if (pgp)
        ApplyPgp(body.Source);
    body.BuildPlainText();
    // Without files the text is the message's own body; with files it has to be a part of its own
    // at the top level, beside them.
    if (!hasParts) {
        message.SetContentType(QStringLiteral("text/plain"));
        message.Body().SetLines(body.ResultLines);
    } else {
        addTextPart(message, QStringLiteral("text/plain"), body.ResultLines, FCharset, -1);
    }
}

void TOutgoingMessage::AddFileParts(TIdDBMessage &message) const
{
    // The files are read from the work folder, so they must already be there under p.FileName.
    // Inline pictures carry the content id that the HTML's "cid:" links refer to; attachments get
    // none.
    for (const TOutgoingPart &p : RelatedParts) {
        auto *part = message.MessageParts().Add<TIdAttachmentFile>(message.WorkFolder() + p.FileName);
        SetCarriedContentType(*part, p.ContentType);
        part->SetDisposition(QStringLiteral("inline"));
        part->SetContentID(p.ContentId);
        part->SetAttachName(p.FileName);
    }
    for (const TOutgoingPart &p : Attachments) {
        auto *part = message.MessageParts().Add<TIdAttachmentFile>(message.WorkFolder() + p.FileName);
        SetCarriedContentType(*part, p.ContentType);
        part->SetAttachName(p.FileName);
    }
}

void TOutgoingMessage::PrepareHeaders(TIdDBMessage &message) const
{
    message.ExtraHeaders().SetHeaderValue(QStringLiteral("Message-ID"),
                                          u'<' + MakeUniqueId(Account.FromAddress) + u'>');
    message.SetPriority(Priority == 1 ? mpHigh : Priority == 3 ? mpLow : mpNormal);
    message.SetDate(zv::now());
    message.SetCharSet(FCharset);
    message.From().SetText(Account.FromCalc);
    if (!Account.ReplyToCalc.isEmpty())
        message.ReplyTo().SetAddressText(Account.ReplyToCalc);
    if (RequestReceipt)
        message.ReceiptRecipient().SetText(Account.FromCalc);
    message.SetReferences(References);
    // Cleared before In-Reply-To is set, or the clearing would take that header away again.
    message.RawHeaders().Clear();
    if (!InReplyTo.isEmpty())
        message.RawHeaders().SetHeaderValue(QStringLiteral("In-Reply-To"), InReplyTo);
    message.SetInReplyTo(InReplyTo);
    message.SetSubject(Subject);
    message.SetEncoded(true);
    // Runs once the parts, address lists and headers above are in place, as it measures the
    // message as it stands.
    message.MsgSize = message.ComputeSize();
    message.SetContentType(message.GetMainContentType());
    message.SetCharSet(message.GetEffectiveCharset());
}

void TOutgoingMessage::Build(TIdDBMessage &message)
{
    // Must come first: the body parts and headers below all read FCharset. The callback captures a
    // copy of the string, so it does not depend on this object staying alive.
    FCharset = ChooseCharset();
    const QString charset = FCharset;
    message.OnInitializeISO = [charset](QString &, QString &cs) { cs = charset; };
    message.SetEncoding(meMIME);
    message.AccountId = Account.AccountId;
    message.EncryptPGP = EncryptPGP;
    message.SignPGP = SignPGP;
    FillAddressLists(message);
    message.SetContentType(TopContentType());
    BuildBodyParts(message);
    // The type is computed again because BuildBodyParts may have emptied RelatedParts: an
    // encrypted HTML message with pictures starts as multipart/related and ends as
    // multipart/alternative.
    if (message.ContentType() != QLatin1String("text/plain"))
        message.SetContentType(TopContentType());
    AddFileParts(message);
    PrepareHeaders(message);
}

// ---------------------------------------------------------------------------
// Pictures of an HTML body

namespace {

// One attribute of a tag: its value's span in the HTML text.
struct AttributeSpan
{
    // Positions count from the start of the whole HTML, not of the tag, and the span includes the
    // quotes. Start stays -1 when the attribute is missing.
    qsizetype Start = -1;
    qsizetype Length = 0;
    QString Value;
};

AttributeSpan findAttribute(const QString &html, qsizetype tagStart, qsizetype tagEnd, const QString &name)
{
    // Quoted values are consumed whole, so a "src=" inside an alt text is not mistaken for the
    // attribute, and "data-src" is matched under its full name. For <img src="a.png"> starting at
    // 10 the span has Start 19 and Length 7, with the Value a.png.
    static const QRegularExpression attr(
        QStringLiteral("\\s([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>\"']+)"));
    const QString tag = html.mid(tagStart, tagEnd - tagStart);
    auto it = attr.globalMatch(tag);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        AttributeSpan span;
        span.Start = tagStart + m.capturedStart(2);
        span.Length = m.capturedLength(2);
        QString v = m.captured(2);
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\''))
            v = v.mid(1, v.size() - 2);
        span.Value = DecodeHtmlEntities(v);
        return span;
    }
    return {};
}

} // namespace

QString RemoveContentEditable(const QString &html)
{
    QStringList items;
    SplitText(FindTagText(QStringLiteral("BODY"), html), QStringLiteral(" "), items);
    if (items.isEmpty())
        return html;
    items.removeFirst(); // the tag's name
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).left(15).toUpper() == QLatin1String("CONTENTEDITABLE")) {
            // Only the first such attribute is taken out; the others are written back to the BODY
            // tag, one per line.
            items.removeAt(i);
            QString out = html;
            SetTagAttributes(QStringLiteral("BODY"), items.join(QStringLiteral("\r\n")).trimmed(), out);
            return out;
        }
    return html;
}

QString EmbedLocalPictures(const QString &html, const QString &workFolder, const QString &fromAddress,
                           std::vector<TOutgoingPart> &parts, QStringList &failed)
{
    static const QRegularExpression tagRe(QStringLiteral("<(img|bgsound|body)\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype copied = 0;
    auto it = tagRe.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const bool body = m.captured(1).compare(QLatin1String("body"), Qt::CaseInsensitive) == 0;
        const AttributeSpan span = findAttribute(html, m.capturedStart(), m.capturedEnd(),
                                                 body ? QStringLiteral("background") : QStringLiteral("src"));
        // Skipping a tag loses nothing: copied has not moved, so its text goes out unchanged with
        // the next piece or with the tail after the loop. Web and "cid:" addresses take this way
        // too, as they give an empty path.
        if (span.Start < 0)
            continue;
        const QString path = TOutgoingMessage::UrlToLocalPath(span.Value);
        if (path.isEmpty())
            continue;
        QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            failed << path;
            continue;
        }
        const QString name = info.fileName().toLower();
        QString id;
        // A file name already among the parts reuses its content id, so a picture shown twice
        // travels once.
        for (const TOutgoingPart &p : parts)
            if (p.FileName.compare(name, Qt::CaseInsensitive) == 0)
                id = p.ContentId;
        if (id.isEmpty()) {
            const QString target = workFolder + name;
            // A picture that already lies in the work folder must not be copied onto itself, since
            // the remove below would delete the source. The remove is needed because QFile::copy
            // does not overwrite an existing file.
            if (info.absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
                QFile::remove(target);
                if (!QFile::copy(path, target)) {
                    failed << path;
                    continue;
                }
            }
            id = TOutgoingMessage::MakeUniqueId(fromAddress, static_cast<int>(parts.size()) + 1);
            parts.push_back({TOutgoingMessage::InlineContentType(name), id, name});
        }
        out += html.mid(copied, span.Start - copied);
        out += u'"' + QStringLiteral("cid:") + id + u'"';
        // Continues after the old value in the source HTML. The span covered any quotes and the
        // new value brings its own, so unquoted and single-quoted attributes come out well formed
        // as well.
        copied = span.Start + span.Length;
    }
    out += html.mid(copied);
    return out;
}

void DropUnusedParts(const QString &html, const QString &workFolder, std::vector<TOutgoingPart> &parts)
{
    for (auto it = parts.begin(); it != parts.end();) {
        QString id = it->ContentId;
        // A content id may be stored in angle brackets, while the HTML links carry it bare.
        if (id.startsWith(u'<') && id.endsWith(u'>'))
            id = id.mid(1, id.size() - 2);
        if (html.contains(id)) {
            ++it;
            continue;
        }
        QFile::remove(workFolder + it->FileName);
        it = parts.erase(it);
    }
}

// ---------------------------------------------------------------------------
// Storing

int StoreOutgoingMessage(TZvDatabase &db, TIdDBMessage &message, TMailMsgType originalType, int originalId)
{
    message.DeferPartFileChanges = true;
    // SaveToDatabase may change these two on the message object, which no rollback of the database
    // would put back, so the handler below restores them by hand.
    const int recordBefore = message.RecordId;
    const TMailMsgType typeBefore = message.MsgType;
    zv::db::TZvSavepoint savepoint(db);
    try {
        message.SaveToDatabase();
        TZvDataSet &m = *message.Messages;
        const int id = m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
        db.Execute(QStringLiteral("UPDATE mail_messages SET state = 'E' WHERE mail_msg_id = ?"), {id});
        // A new message has no original, so nothing is marked. This runs under the same savepoint
        // as the save, so the mark on the original and the stored answer belong together.
        if ((originalType == mmtReply || originalType == mmtForward) && originalId > 0)
            db.Execute(
                originalType == mmtReply
                    ? QStringLiteral("UPDATE mail_messages SET read = 1, answered = 1 WHERE mail_msg_id = ?")
                    : QStringLiteral(
                          "UPDATE mail_messages SET read = 1, forwarded = 1 WHERE mail_msg_id = ?"),
                {originalId});
        // The part files are settled only after the release, with true here and false in the
        // handler, so that they follow the outcome in the database. The refresh is needed because
        // the state was set by a direct UPDATE, which the open dataset does not see.
        savepoint.Release();
        message.FinishPartFiles(true);
        m.Refresh();
        return id;
    } catch (...) {
        message.RecordId = recordBefore;
        message.MsgType = typeBefore;
        message.FinishPartFiles(false);
        throw;
    }
}
