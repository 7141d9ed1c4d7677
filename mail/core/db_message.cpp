/*
 * Stores a mail message as database rows and part files, and builds it up again from them. Saving
 * analyses the content first (type, charset, body text, part file names), then writes one message
 * row and after it a row per inline part (kind R) and per attachment (kind A), whose bytes go into
 * the row or into a file named after the row id. Loading reads the current row of Messages,
 * rebuilds the text parts from the stored body and copies part contents into a work folder owned
 * by the object. Files written during a transaction are listed so that FinishPartFiles can match
 * the folder to a commit or a rollback.
 */
#include "mail/core/db_message.h"

#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/db/dataset.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "services/mime/email_address.h"
#include "services/mime/html_helpers.h"
#include "services/mime/id_exception.h"
#include "services/mime/mail_strings.h"
#include "services/mime/msg_body.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Serves as both the work folder name and the stored file_name of an attached message, so
// StorePart sees the content as a work folder file and copies it instead of moving it.
const QString kMessageMsg = QStringLiteral("message.msg");

QString firstAddressText(TIdEMailAddressList &list)
{
    return list.Count() > 0 ? list.GetItem(0)->Text() : QString();
}

QString sortKeyOf(const QString &addressText)
{
    TIdEMailAddressItem item;
    item.SetText(addressText);
    return (item.Name().isEmpty() ? item.Address() : item.Name()).left(100);
}

// The text's characters that may not appear in a file name, removed.
QString withoutBadFileChars(const QString &name)
{
    QString r;
    for (const QChar c : name)
        if (!QStringLiteral("\\/:*?\"<>|").contains(c))
            r += c;
    return r;
}

QString partType(TIdMessagePart *part) { return part->ContentType().toLower(); }

bool isAttachmentFile(TIdMessagePart *part) { return dynamic_cast<TIdAttachmentFile *>(part) != nullptr; }

// Empty for a part that is not file based and also for a null part, which StorePart then takes as
// having no content.
QString contentPathOf(TIdMessagePart *part)
{
    auto *file = dynamic_cast<TIdAttachmentFile *>(part);
    return file ? file->ContentPath() : QString();
}

// Replaces an existing file and ends every line, the last one too, with CRLF: the lines "a" and
// "b" make the six bytes of "a\r\nb\r\n".
void writeLinesToFile(const QString &path, const QStringList &lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EIdException(QStringLiteral("Cannot create file %1").arg(path));
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    if (f.write(bytes) != bytes.size())
        throw EIdException(QStringLiteral("Cannot write file %1").arg(path));
}

// Latin-1 maps each byte to the character of the same value, so bytes that are not valid UTF-8
// survive: a lone 0xB1 becomes U+00B1.
QString readMessageText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EIdException(QStringLiteral("Cannot read file %1").arg(path));
    const QByteArray bytes = f.readAll();
    // Message text is 7-bit or in its own charsets: kept byte for byte.
    return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace

TIdDBMessage::TIdDBMessage() = default;

TIdDBMessage::~TIdDBMessage()
{
    // Parts may still hold files of the work folder open.
    MessageParts().Clear();
    if (!FWorkFolder.isEmpty()) {
        if (!ClearFolder(FWorkFolder, true))
            qCWarning(zvLogMail) << "the message work folder" << FWorkFolder << "is left behind";
        // rmdir removes only an empty folder, so files that could not be cleared keep their folder
        // as well.
        QDir().rmdir(FWorkFolder);
    }
}

// The folder is made on first use, so a message that needs no files creates none. Callers append a
// bare file name, which means the path has to end in a separator.
const QString &TIdDBMessage::WorkFolder() const
{
    if (FWorkFolder.isEmpty())
        FWorkFolder = CreateTempFolder(QStringLiteral("TMP"));
    return FWorkFolder;
}

// Ignores the charset and returns the text unchanged, as DelocalizeText does, so a column written
// through the one reads back the same through the other. A change to one needs its inverse in the
// other, and in GetBodyText, which bypasses both.
QString TIdDBMessage::LocalizeText(const QString &, const QString &text) const { return text; }

QString TIdDBMessage::DelocalizeText(const QString &, const QString &text) const { return text; }

// 1 is HTML, 2 is HTML with a plain alternative, anything else is plain. LoadBody asks only
// whether the letter is P, so H and B load alike.
QString TIdDBMessage::FormatLetter(int format)
{
    return format == 1 ? QStringLiteral("H") : format == 2 ? QStringLiteral("B") : QStringLiteral("P");
}

// ---------------------------------------------------------------------------
// Content analysis

QString TIdDBMessage::GetMainContentType()
{
    // HasAlternative is set here as a side effect and later picks the branch in GetBodyText. The
    // message's own type is tried first, then the parts that are not attachments, up to the first
    // hit.
    HasAlternative = ContentType().toLower().contains(QLatin1String("multipart/alternative"));
    for (int i = 0; i < PartList().Count() && !HasAlternative; ++i) {
        TIdMessagePart *part = PartList().GetPart(i);
        if (part->IsAttachmentPart() == 0 && partType(part).contains(QLatin1String("multipart/alternative")))
            HasAlternative = true;
    }
    // Parameters are cut off and case is folded: "Text/HTML; charset=utf-8" gives "text/html". A
    // message without a type counts as text/plain.
    QString result = QStringLiteral("text/plain");
    if (!ContentType().isEmpty()) {
        const qsizetype semi = ContentType().indexOf(u';');
        result = (semi < 0 ? ContentType() : ContentType().left(semi)).toLower();
    }
    // A type outside these families makes SaveRows store the whole message source as the body
    // instead of the gathered text.
    Recognized = false;
    for (const char *prefix :
         {"text", "image", "audio", "video", "application", "multipart", "message/rfc822"})
        if (result.startsWith(QLatin1String(prefix))) {
            Recognized = true;
            break;
        }
    return result;
}

// The first text part with a charset other than empty or us-ascii decides, then the message's
// charset, then a charset parameter in its type, and last iso-8859-2. In a UTF-8 message, text
// parts with another label are relabelled on the way, up to the first part already marked UTF-8,
// where the search ends.
QString TIdDBMessage::GetEffectiveCharset()
{
    // Later comparisons, here and in AnalyzeContent, know only the spelling "utf-8".
    if (CharSet().compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0)
        SetCharSet(QStringLiteral("utf-8"));
    const bool messageUtf8 = CharSet().toLower() == QLatin1String("utf-8");
    for (int i = 0; i < PartList().Count(); ++i) {
        auto *text = dynamic_cast<TIdText *>(PartList().GetPart(i));
        if (!text)
            continue;
        const QString cs = text->CharSet().toLower();
        if (cs != QLatin1String("utf-8") && messageUtf8) {
            // The lines are Unicode already; only their charset label moves.
            const QStringList lines = text->Body().Lines();
            // The lines were copied out beforehand and are put back afterwards, so the text does
            // not depend on what a charset change does to the body.
            text->SetCharSet(QStringLiteral("utf-8"));
            text->Body().SetLines(lines);
            text->Body().SetCharset(QStringLiteral("utf-8"));
            continue;
        }
        if (!cs.isEmpty() && cs != QLatin1String("us-ascii"))
            return cs;
    }
    if (!CharSet().isEmpty())
        return CharSet().toLower();
    const QString type = ContentType().toLower();
    const qsizetype at = type.indexOf(QLatin1String("charset="));
    QString result;
    if (at >= 0) {
        // 8 is the length of "charset=". From "text/plain; charset=utf-8; format=flowed" this
        // leaves "utf-8; format=flowed", which is then cut at the semicolon.
        result = type.mid(at + 8);
        if (result.startsWith(u'"'))
            result = result.mid(1, result.size() - 2);
        const qsizetype semi = result.indexOf(u';');
        if (semi >= 0)
            result = result.left(semi);
    }
    return result.isEmpty() ? QStringLiteral("iso-8859-2") : result;
}

void TIdDBMessage::FindTextPart(int &htmlIndex, int &plainIndex)
{
    // Each index names the first match in list order; -1 means there is none.
    htmlIndex = plainIndex = -1;
    for (int i = 0; i < PartList().Count(); ++i) {
        TIdMessagePart *part = PartList().GetPart(i);
        if (part->IsAttachmentPart() != 0)
            continue;
        QString type = partType(part);
        if (type.isEmpty())
            type = ContentType().toLower();
        if (type.contains(QLatin1String("text/html"))) {
            if (htmlIndex < 0)
                htmlIndex = i;
        } else if (plainIndex < 0) {
            // Whatever is neither an attachment nor HTML lands here, so this may be a multipart
            // container or a calendar part. With the parts multipart/alternative, text/plain and
            // text/html the result is plain 0 and HTML 2.
            plainIndex = i;
        }
    }
}

void TIdDBMessage::ConvertCalendarParts()
{
    // Read once before the loop, because each conversion adds a part to the list being walked.
    const int count = PartList().Count();
    for (int i = 0; i < count; ++i) {
        auto *text = dynamic_cast<TIdText *>(PartList().GetPart(i));
        // Skipping empty bodies also keeps a part from being converted twice, since its body is
        // cleared once its text is in a file.
        if (!text || text->ContentType() != QLatin1String("text/calendar") || text->Body().IsEmpty())
            continue;
        const QString file = CreateTempFile(QStringLiteral("calendar"), QStringLiteral("ics"));
        if (file.isEmpty())
            throw EIdException(QStringLiteral("Cannot create a temporary file"));
        writeLinesToFile(file, text->Body().Lines());
        text->Body().Clear();
        auto *attachment = PartList().Add<TIdAttachmentFile>(file);
        // From here the part is responsible for the temporary file; StorePart takes that back once
        // the content has been moved or removed.
        attachment->SetIsTempContent(true);
    }
}

void TIdDBMessage::GatheredBody::Add(const TIdBodyText &body)
{
    // The first body is only pointed at, so that while it stays the sole one its bytes as read can
    // be had without building the text. The pointer must not outlive that body. A null Text means
    // nothing was gathered yet, as opposed to an empty text.
    if (!Single && Text.isNull()) {
        Single = &body;
        return;
    }
    Materialize();
    // Bodies are joined without a separator, the first one having just been turned into Text by
    // Materialize.
    Text += body.Text();
}

void TIdDBMessage::GatheredBody::Set(const QString &text)
{
    Single = nullptr;
    Text = text;
    if (Text.isNull())
        Text = QLatin1String("");
}

// Can be called repeatedly: once Single is null, Text is returned as it stands. Text is null as
// long as Single is set, so overwriting it loses nothing. With nothing gathered the result is
// empty but not null.
const QString &TIdDBMessage::GatheredBody::Materialize()
{
    if (Single)
        Text = Single->Text();
    Single = nullptr;
    if (Text.isNull())
        Text = QLatin1String("");
    return Text;
}

// Texts are kept as they are (see LocalizeText), so a part's body is
// gathered as it is.
void TIdDBMessage::GetBodyText(int &format, GatheredBody &text)
{
    // format comes out as 0 for plain text, 1 for HTML and 2 when an alternative message has a
    // text part besides the HTML. Calendar texts are turned into attachments on the way, so the
    // part list can be longer on return.
    text = GatheredBody();
    int h = -1, p = -1;
    FindTextPart(h, p);
    // The cast is unchecked, so an index may be passed only after IsAttachmentPart() has returned
    // 0 for it, as the loops below do.
    auto partText = [this](int i) -> const TIdBodyText & {
        return static_cast<TIdText *>(PartList().GetPart(i))->Body();
    };
    bool hasText = false;
    for (int i = 0; i < PartList().Count(); ++i)
        hasText = hasText || PartList().GetPart(i)->IsAttachmentPart() == 0;
    const QString mainType = ContentType().toLower();
    if (!hasText) {
        format = 0;
        // Nothing is gathered for an attached message; when it has no parts, SaveRows stores its
        // lines as a message.msg attachment.
        if (mainType == QLatin1String("message/rfc822")) {
        } else if (mainType == QLatin1String("text/html")) {
            format = 1;
            text.Add(Body());
        } else if (mainType == QLatin1String("text/calendar")) {
            if (!Body().IsEmpty()) {
                const QString file = CreateTempFile(QStringLiteral("calendar"), QStringLiteral("ics"));
                if (file.isEmpty())
                    throw EIdException(QStringLiteral("Cannot create a temporary file"));
                writeLinesToFile(file, Body().Lines());
                // AnalyzeContent calls this method again when the part count has changed; the
                // emptied body keeps that second pass from making another attachment.
                Body().Clear();
                PartList().Add<TIdAttachmentFile>(file)->SetIsTempContent(true);
            }
        } else {
            text.Add(Body());
        }
        return;
    }
    // Without an alternative, the text parts are pieces of one body and all count. A single HTML
    // part is enough to make the whole body HTML.
    if (!HasAlternative) {
        format = h >= 0 ? 1 : 0;
        for (int i = 0; i < PartList().Count(); ++i) {
            TIdMessagePart *part = PartList().GetPart(i);
            if (part->IsAttachmentPart() != 0)
                continue;
            const QString type = partType(part);
            if (type.contains(QLatin1String("text/html"))) {
                text.Add(partText(i));
            } else if (type.contains(QLatin1String("text/plain")) || type.isEmpty()) {
                // In an HTML body, plain pieces are converted and merged in list order. One that
                // comes before the first HTML part merges into an empty text, which Materialize
                // supplies.
                if (format == 0)
                    text.Add(partText(i));
                else
                    text.Set(MergeHtmlBodies(text.Materialize(), PlainTextToHtml(partText(i).Text())));
            }
        }
    } else if (h < 0) {
        format = 0;
        if (mainType == QLatin1String("text/plain"))
            text.Add(Body());
        bool any = false;
        for (int i = 0; i < PartList().Count(); ++i) {
            TIdMessagePart *part = PartList().GetPart(i);
            if (part->IsAttachmentPart() != 0)
                continue;
            const QString type = partType(part);
            if (type.contains(QLatin1String("text/plain")) || type.isEmpty()) {
                text.Add(partText(i));
                any = true;
            }
        }
        // When no part is plain or untyped, all texts are taken whatever their type, so that an
        // alternative made only of, say, text/enriched does not end up with an empty body.
        if (!any && mainType != QLatin1String("text/plain"))
            for (int i = 0; i < PartList().Count(); ++i)
                if (PartList().GetPart(i)->IsAttachmentPart() == 0)
                    text.Add(partText(i));
    } else {
        // Only the HTML is gathered, since the plain version says the same; LoadBody makes a new
        // plain text out of the HTML. p matters only for the choice between 2 and 1.
        format = p >= 0 ? 2 : 1;
        for (int i = 0; i < PartList().Count(); ++i) {
            TIdMessagePart *part = PartList().GetPart(i);
            if (part->IsAttachmentPart() == 0 && partType(part).contains(QLatin1String("text/html")))
                text.Add(partText(i));
        }
    }
    // A calendar part's text goes with its conversion to an attachment.
    for (int i = 0; i < PartList().Count() && text.Single; ++i)
        if (auto *t = dynamic_cast<TIdText *>(PartList().GetPart(i));
            t && &t->Body() == text.Single && t->ContentType() == QLatin1String("text/calendar"))
            text.Materialize();
    ConvertCalendarParts();
}

void TIdDBMessage::AnalyzeContent()
{
    // Has to come before GetEffectiveCharset, which looks at the message's charset: if the message
    // says iso-8859-2 and its second text part is UTF-8, the first part is then relabelled to
    // match.
    if (Localize && !CharSet().isEmpty() && CharSet().toLower() != QLatin1String("utf-8")) {
        bool utf8Part = false;
        for (int i = 0; i < PartList().Count(); ++i)
            if (auto *t = dynamic_cast<TIdText *>(PartList().GetPart(i)))
                utf8Part = utf8Part || t->CharSet().toLower() == QLatin1String("utf-8");
        // The header texts are Unicode already; the message becomes UTF-8.
        if (utf8Part)
            SetCharSet(QStringLiteral("utf-8"));
    }
    // Drops the type's parameters from the message. HasAlternative must be known by the time
    // GetBodyText runs below.
    SetContentType(GetMainContentType());
    SetCharSet(GetEffectiveCharset());
    GatheredBody text;
    const int parts = PartList().Count();
    GetBodyText(BodyFormat, text);
    // A calendar part turned into an attachment changes what the body is
    // made of: the text is the one every later reading gives.
    if (PartList().Count() != parts)
        GetBodyText(BodyFormat, text);
    // SaveRows takes the body from one of these two: the bytes as read when a single text part can
    // give them, otherwise the text. The other one stays empty.
    FAnalyzedUtf8.reset();
    FAnalyzedBody.clear();
    if (text.Single) {
        FBodyText = text.Single->LinesOfText();
        FAnalyzedUtf8 = text.Single->TextAsReadUtf8();
        if (!FAnalyzedUtf8)
            FAnalyzedBody = text.Materialize();
    } else {
        // The lines are made before the text is moved away in the next statement.
        FBodyText.SetLines(TextToLines(text.Text));
        FAnalyzedBody = std::move(text.Text);
    }
    // Comes last because it searches FBodyText for inline references and needs one name for each
    // part, converted calendar parts included.
    PartFileNames = MakePartFileNames();
}

// Returns the id or location under which the body mentions the part, or an empty string. That
// answer decides whether a part is stored as inline (R) or as an attachment (A). Outside
// multipart/related, a file marked as an attachment is never inline, even if its id occurs in the
// body.
QString TIdDBMessage::FindInlineReference(TIdMessagePart *part, const QString &bodyText) const
{
    if (ContentType().left(17).compare(QLatin1String("multipart/related"), Qt::CaseInsensitive) != 0 &&
        isAttachmentFile(part) &&
        static_cast<TIdAttachment *>(part)->GetDisposition().left(10).compare(QLatin1String("attachment"),
                                                                              Qt::CaseInsensitive) == 0)
        return {};
    // Bodies refer to the id without its angle brackets: "<img1@x>" is looked for as "img1@x",
    // which matches a link to "cid:img1@x".
    QString id = part->ContentID();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    const QString location = part->ContentLocation();
    if (!id.isEmpty() && bodyText.contains(id))
        return id;
    if (!location.isEmpty() && bodyText.contains(location))
        return location;
    return {};
}

QString TIdDBMessage::InlinePartFileName(int index)
{
    TIdMessagePart *part = PartList().GetPart(index);
    QString name;
    if (auto *a = dynamic_cast<TIdAttachment *>(part))
        name = LocalizeText(a->CharSet(), a->AttachName());
    if (name.isEmpty()) {
        QString ref = part->ContentID();
        if (ref.isEmpty())
            ref = part->ContentLocation();
        // Takes the angle brackets off a Content-ID; the next line keeps what follows the last
        // slash. "<img/logo.png>" becomes "logo.png", and with no slash lastIndexOf gives -1, so
        // the whole text stays.
        ref = ref.size() >= 2 ? ref.mid(1, ref.size() - 2) : QString();
        name = ref.mid(ref.lastIndexOf(u'/') + 1);
    }
    name = ReplaceControlChars(withoutBadFileChars(name));
    // "." and ".." name folders, not files. With the part index as fallback, an inline part always
    // has a name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QString::number(index);
    return name;
}

// The part must be a TIdAttachment, as the cast is unchecked; MakePartFileNames tests for that
// first. An attached message named "report" becomes "report.msg" while "report." stays as it is;
// an unnamed part 2 becomes "2.msg" or "2.att".
QString TIdDBMessage::AttachmentFileName(int index)
{
    TIdMessagePart *part = PartList().GetPart(index);
    const bool isMessage = partType(part).contains(QLatin1String("message/rfc822"));
    QString name = LocalizeText(part->CharSet(), static_cast<TIdAttachment *>(part)->AttachName());
    name = ReplaceControlChars(withoutBadFileChars(name));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    if (!name.isEmpty()) {
        if (QFileInfo(name).suffix().isEmpty() && !name.endsWith(u'.') && isMessage)
            name += QStringLiteral(".msg");
    } else {
        name = QString::number(index) + (isMessage ? QStringLiteral(".msg") : QStringLiteral(".att"));
    }
    return name;
}

QStringList TIdDBMessage::MakePartFileNames()
{
    // Holds one entry for each part at the same index, empty for a part that gets no row. SaveRows
    // relies on the indexes matching.
    QStringList names;
    if (PartList().Count() == 0)
        return names;
    // A copy, so that the analysed lines keep no cached text.
    const QString body = TIdBodyText(FBodyText).Text();
    for (int i = 0; i < PartList().Count(); ++i) {
        TIdMessagePart *part = PartList().GetPart(i);
        QString name;
        if (!FindInlineReference(part, body).isEmpty())
            name = InlinePartFileName(i);
        else if (isAttachmentFile(part))
            name = AttachmentFileName(i);
        if (!name.isEmpty()) {
            auto taken = [&names](const QString &n) {
                for (const QString &e : names)
                    if (e.compare(n, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            if (taken(name)) {
                const qsizetype dot = name.lastIndexOf(u'.');
                const QString stem = dot < 0 ? name : name.left(dot),
                              ext = dot < 0 ? QString() : name.mid(dot);
                // A number goes in before the extension until the name is free: three parts called
                // "a.png" become "a.png", "a0.png" and "a1.png". Case is ignored, so the names
                // also differ on file systems that do not tell case apart.
                for (int n = 0;; ++n) {
                    const QString candidate = stem + QString::number(n) + ext;
                    if (!taken(candidate)) {
                        name = candidate;
                        break;
                    }
                }
            }
        }
        names << name;
    }
    return names;
}

qint64 TIdDBMessage::ComputeSize()
{
    // The size is that of the message written to a temporary file. The content type is put back on
    // both ways out, so that whatever saving does to it does not stay.
    const QString type = ContentType();
    const QString file = MakeTempFileName();
    qint64 size = 0;
    try {
        SaveToFile(file);
        size = QFileInfo(file).size();
    } catch (...) {
        SetContentType(type);
        QFile::remove(file);
        throw;
    }
    SetContentType(type);
    QFile::remove(file);
    return size;
}

void TIdDBMessage::SetCharsetIso88592()
{
    SetCharSet(QStringLiteral("iso-8859-2"));
    for (int i = 0; i < PartList().Count(); ++i)
        if (auto *t = dynamic_cast<TIdText *>(PartList().GetPart(i))) {
            // As in GetEffectiveCharset, the lines are taken out before the charset changes and
            // put back after it.
            const QStringList lines = t->Body().Lines();
            t->SetCharSet(QStringLiteral("iso-8859-2"));
            t->Body().SetLines(lines);
        }
}

// ---------------------------------------------------------------------------
// Saving

QString TIdDBMessage::PartFilePath(qint64 attachmentId) const
{
    // The folder must end in a separator: "parts/" and id 57 give "parts/57.dat". The name comes
    // from the id alone, so equal file names in different messages cannot collide.
    return AttachmentFolder + QString::number(attachmentId) + QStringLiteral(".dat");
}

int TIdDBMessage::CurrentMessageId() const
{
    return Messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
}

void TIdDBMessage::WriteHeaderColumns()
{
    TZvDataSet &m = *Messages;
    auto set = [&m](const char *name, const QVariant &value) {
        m.FieldByName(QLatin1String(name)).SetValue(value);
    };
    // The clock is read once, so that the time columns of one save agree.
    const QDateTime now = zv::now();
    const QString cs = CharSet();
    // An edited row keeps its creation time. An edit whose row was not found has been appended by
    // SaveRows, and its insert state gives it one.
    if (MsgType == mmtNew || m.State() == dsInsert)
        set("created_on", now);
    set("last_modify", now);
    if (AccountId > 0)
        set("account_id", AccountId);
    set("uid", ServerUid());
    set("read", false);
    set("answered", false);
    set("forwarded", false);
    set("flagged", false);
    // Five levels become three letters, so a message saved as mpHighest loads as mpHigh.
    const TIdMessagePriority pr = Priority();
    set("priority", pr == mpHighest || pr == mpHigh ? QStringLiteral("H")
                    : pr == mpNormal                ? QStringLiteral("N")
                                                    : QStringLiteral("L"));
    set("attachments", false);
    set("message_id",
        MessageId().isEmpty() ? ExtraHeaders().GetHeaderValue(QStringLiteral("Message-ID")) : MessageId());
    set("size", MsgSize);
    set("sent_date", Date().isValid() ? Date() : now);
    set("received_date", now);
    set("content_type", ContentType());
    set("char_set", cs);
    const QString from = LocalizeText(cs, firstAddressText(FromList()));
    set("from", from);
    set("from_sort", sortKeyOf(from));
    set("sender", LocalizeText(cs, Sender().Text()));
    set("reply_to", LocalizeText(cs, ReplyTo().GetAddressText()));
    // NULL unless the message asks for a receipt: the views offer one for
    // any stored value.
    const QString receipt = ReceiptRecipient().Text();
    set("receipt_recipient", receipt.trimmed().isEmpty() ? QVariant() : QVariant(LocalizeText(cs, receipt)));
    set("recipients", LocalizeText(cs, Recipients().GetAddressText()));
    if (Recipients().Count() > 0) {
        const TIdEMailAddressItem *first = Recipients().GetItem(0);
        set("recipient_sort", (first->Name().isEmpty() ? first->Address() : first->Name()).left(100));
    }
    set("cc_list", LocalizeText(cs, CCList().GetAddressText()));
    set("bcc_list", LocalizeText(cs, BccList().GetAddressText()));
    set("news_groups", LocalizeText(cs, NewsGroups().join(QStringLiteral("\r\n"))));
    set("references", LocalizeText(cs, References()));
    const QString subject = LocalizeText(cs, Subject());
    set("subject", subject);
    set("subject_sort", StripSubjectPrefixes(subject).left(100));
    set("is_encoded", Encoded());
    set("encrypt_pgp", EncryptPGP);
    set("sign_pgp", SignPGP);
    // LoadHeaderFields splits this at the line ends again. In-Reply-To has no column of its own
    // and comes back only through here.
    QStringList headers;
    RawHeaders().CopyAsNameValues(headers);
    set("headers", headers.join(QStringLiteral("\r\n")));
}

void TIdDBMessage::StorePart(TIdAttachment *attachment, TZvDataSet &ds, const QString &kind, int messageId,
                             const QString &contentType, const QString &contentId, const QString &fileName,
                             bool nullMeta)
{
    // attachment is null when an inline part is not an attachment; the row is then stored with
    // size 0 and no content.
    const QString content = contentPathOf(attachment);
    // Content lying in the work folder under its own name is copied and left there, so the message
    // can still be used after the save. Other content is moved or removed.
    const bool fromWorkFolder =
        !fileName.isEmpty() && !content.isEmpty() && !FWorkFolder.isEmpty() &&
        QFileInfo(content).absoluteFilePath() == QFileInfo(FWorkFolder + fileName).absoluteFilePath();
    const bool haveContent = !content.isEmpty() && QFileInfo(content).isFile();
    bool contentMoved = false;
    ds.Append();
    ds.FieldByName(QStringLiteral("mail_msg_id")).SetAsInteger(messageId);
    ds.FieldByName(QStringLiteral("kind")).SetAsString(kind);
    if (!nullMeta) {
        ds.FieldByName(QStringLiteral("content_type")).SetAsString(contentType);
        ds.FieldByName(QStringLiteral("content_id")).SetAsString(contentId);
    }
    ds.FieldByName(QStringLiteral("file_name")).SetAsString(fileName);
    ds.FieldByName(QStringLiteral("file_size")).SetAsLargeInt(haveContent ? GetFileSizeByName(content) : 0);
    if (QFileInfo(AttachmentFolder).isDir() && !AttachmentFolder.isEmpty()) {
        // The row is posted before the file is written, because the file's name needs the
        // attachment_id that the insert assigns.
        ds.Post();
        const qint64 id = ds.FieldByName(QStringLiteral("attachment_id")).AsLargeInt();
        if (haveContent) {
            // The id is new to this transaction, so a file already under its
            // name is one a killed run left behind with its rolled-back row.
            QFile::remove(PartFilePath(id));
            // Content that goes away after the save is moved, not copied:
            // on one file system that is a rename and no second write.
            contentMoved = !fromWorkFolder && QFile::rename(content, PartFilePath(id));
            // QFile::copy does not overwrite, and neither does rename, which is why a leftover
            // file of that name was removed first.
            if (!contentMoved && !QFile::copy(content, PartFilePath(id)))
                throw EIdException(
                    QStringLiteral("Nie można skopiować pliku %1 do %2").arg(content, PartFilePath(id)));
            // A rollback takes back the row but not the file; FinishPartFiles(false) deletes it by
            // this list.
            FNewPartFiles << PartFilePath(id);
        }
    } else {
        // Without a folder the bytes are a column of the row itself, so they have to be set before
        // Post.
        if (haveContent) {
            QFile f(content);
            if (!f.open(QIODevice::ReadOnly))
                throw EIdException(QStringLiteral("Cannot read file %1").arg(content));
            ds.FieldByName(QStringLiteral("attachment")).SetAsBytes(f.readAll());
        }
        ds.Post();
    }
    if (haveContent && !fromWorkFolder) {
        // Removed now, or with the part when that fails. A name given up
        // here is free for other temporary files: the part must not remove
        // it again later, nor now once its file has moved.
        const bool removed = contentMoved || QFile::remove(content) || !QFileInfo::exists(content);
        if (auto *file = dynamic_cast<TIdAttachmentFile *>(attachment))
            file->SetIsTempContent(!removed);
    }
}

void TIdDBMessage::SaveToDatabase()
{
    if (!Messages || !Attachments || !RelatedParts)
        return;
    // One message is one transaction: a failure leaves no half-stored
    // message behind, and receiving commits once per message.
    TZvDatabase *db = Messages->Database();
    // If a transaction is already running, its owner commits or rolls back, and with
    // DeferPartFileChanges set must then call FinishPartFiles.
    const bool own = db && !db->InTransaction();
    if (!own) {
        // Deferred: the files of every save in the caller's transaction are
        // kept in view until the caller's FinishPartFiles.
        if (!DeferPartFileChanges)
            FNewPartFiles.clear();
        SaveRows();
        return;
    }
    db->StartTransaction();
    FNewPartFiles.clear();
    try {
        SaveRows();
        db->Commit();
    } catch (...) {
        // The rows are undone first; after that nothing refers to the new files and they can be
        // deleted.
        db->Rollback();
        FinishPartFiles(false);
        throw;
    }
    FinishPartFiles(true);
}

void TIdDBMessage::SaveRows()
{
    TZvDataSet &m = *Messages;
    // If the row to edit is gone, the message is stored as a new one, and RecordId takes the new
    // id further down.
    if (MsgType == mmtEdit && m.Locate(QStringLiteral("mail_msg_id"), RecordId))
        m.Edit();
    else
        m.Append();
    // Everything the row holds is settled before it is written, so it is
    // written once: its body, folder and attachment flag together.
    // A body that is a text part's bytes as read goes to the table as those
    // bytes; its text is made only when parts are looked for in it.
    std::optional<QByteArray> storedUtf8;
    // Used twice: as the body column when there are no UTF-8 bytes, and as the text searched for
    // references to inline parts.
    QString storedBody;
    try {
        WriteHeaderColumns();
        m.FieldByName(QStringLiteral("recognized")).SetAsBoolean(Recognized);
        if (Recognized) {
            int format = BodyFormat;
            if (ContentAnalyzed) {
                storedUtf8 = FAnalyzedUtf8;
                storedBody = FAnalyzedBody;
            } else {
                GatheredBody body;
                GetBodyText(format, body);
                if (body.Single)
                    storedUtf8 = body.Single->TextAsReadUtf8();
                if (!storedUtf8)
                    storedBody = body.Materialize();
            }
            m.FieldByName(QStringLiteral("body_format")).SetAsString(FormatLetter(format));
        } else {
            // An unrecognized message is stored as its complete source. The guard deletes the
            // temporary file even if saving or reading throws.
            const QString file = MakeTempFileName();
            const auto removeFile = qScopeGuard([&file] { QFile::remove(file); });
            SaveToFile(file);
            storedBody = readMessageText(file);
        }
        if (storedUtf8)
            m.FieldByName(QStringLiteral("body")).SetAsUtf8Text(*storedUtf8);
        else
            m.FieldByName(QStringLiteral("body")).SetAsString(storedBody);
        // Still needed after the body is set, since it fills PartFileNames, which the loops over
        // the parts read.
        if (!ContentAnalyzed)
            AnalyzeContent();
        // Without this the searches below would see an empty text, and inline images would be
        // stored as attachments.
        if (storedUtf8 && PartList().Count() > 0)
            storedBody = QString::fromUtf8(*storedUtf8);
        bool hasAttachment = false;
        for (int i = 0; i < PartList().Count() && !hasAttachment; ++i) {
            TIdMessagePart *part = PartList().GetPart(i);
            // An inline part does not count: a message whose only extra part is a logo shown in
            // its body keeps the flag false.
            hasAttachment = part->IsAttachmentPart() && FindInlineReference(part, storedBody).isEmpty();
        }
        if (FolderId > 0)
            m.FieldByName(QStringLiteral("folder_id")).SetAsInteger(FolderId);
        if (hasAttachment)
            m.FieldByName(QStringLiteral("attachments")).SetAsBoolean(true);
    } catch (...) {
        // Nothing is written before Post, so a failure up to here only has to drop the pending
        // row.
        m.Cancel();
        throw;
    }
    m.Post();
    // mail_msg_id is the row id: no need to read the row back for it.
    const TZvBookmark rowId = m.CurrentRowId();
    const int messageId = rowId ? int(*rowId) : CurrentMessageId();
    if (MsgType == mmtEdit) {
        // Parts of an edited message are replaced as a whole. RecordId has to be set first, as the
        // old rows are found by it, and the new rows must come after the deletions or they would
        // be deleted too.
        RecordId = messageId;
        DeleteRelatedPartRows();
        DeleteAttachmentRows();
    }
    for (int i = 0; i < PartList().Count(); ++i) {
        TIdMessagePart *part = PartList().GetPart(i);
        const QString ref = FindInlineReference(part, storedBody);
        if (ref.isEmpty())
            continue;
        // The reference is stored as content_id without angle brackets; LoadParts adds them again.
        StorePart(dynamic_cast<TIdAttachment *>(part), *RelatedParts, QStringLiteral("R"), messageId,
                  CarriedContentType(*part), ref, PartFileNames.value(i), false);
    }
    // The second pass takes the files the first one skipped, so each part gets at most one row.
    // Text parts that are not referenced get none, their text being in the body.
    for (int i = 0; i < PartList().Count(); ++i) {
        TIdMessagePart *part = PartList().GetPart(i);
        if (!isAttachmentFile(part) || !FindInlineReference(part, storedBody).isEmpty())
            continue;
        StorePart(static_cast<TIdAttachment *>(part), *Attachments, QStringLiteral("A"), messageId,
                  CarriedContentType(*part), QString(), PartFileNames.value(i), false);
    }
    if (PartList().Count() == 0 && ContentType().toLower() == QLatin1String("message/rfc822")) {
        const QString path = WorkFolder() + kMessageMsg;
        if (!QFileInfo::exists(path))
            writeLinesToFile(path, Body().Lines());
        // A list of its own keeps the message's part list empty; the part lives only until the end
        // of this block.
        TIdMessageParts scratch;
        auto *part = scratch.Add<TIdAttachmentFile>(path);
        // The row keeps the attached message viewable; the flag stays as it
        // is, since the message itself has no attachment part.
        StorePart(part, *Attachments, QStringLiteral("A"), messageId, QString(), QString(), kMessageMsg,
                  true);
    }
}

void TIdDBMessage::DeletePartRows(TZvDataSet *ds, const QString &kind)
{
    if (!ds || RecordId <= 0)
        return;
    // Only this message's rows of this kind: the dataset may be the whole
    // table or a view that also shows other messages.
    TZvDatabase *db = ds->Database();
    // The ids are collected before the first deletion, so that rows do not vanish under the
    // running SELECT.
    QList<qint64> ids;
    if (db) {
        zv::db::Statement st(
            db->Handle(),
            QStringLiteral("SELECT attachment_id FROM %1.message_parts WHERE mail_msg_id = ? AND kind = ?")
                .arg(zv::db::quoteIdent(db->SchemaOf(QStringLiteral("message_parts")))));
        st.Bind(1, RecordId);
        st.Bind(2, kind);
        while (st.Step())
            ids << st.ColumnInt64(0);
    }
    const bool folder = !AttachmentFolder.isEmpty() && QFileInfo(AttachmentFolder).isDir();
    for (const qint64 id : ids) {
        // The file has to outlast the caller's transaction, since a rollback would bring back the
        // row that needs it.
        if (folder && DeferPartFileChanges)
            FRemovedPartFiles << PartFilePath(id);
        else if (folder)
            QFile::remove(PartFilePath(id));
        // A row the dataset shows is deleted through it, which keeps its view current; one it does
        // not show is deleted directly.
        if (ds->Locate(QStringLiteral("attachment_id"), id))
            ds->Delete();
        else if (db)
            db->Execute(QStringLiteral("DELETE FROM message_parts WHERE attachment_id = ?"), {id});
    }
}

void TIdDBMessage::FinishPartFiles(bool committed)
{
    // After a commit the files of deleted rows go, after a rollback the newly written ones. The
    // other list is just dropped, because its files match the rows again, and both start empty for
    // the next transaction.
    for (const QString &file : std::as_const(committed ? FRemovedPartFiles : FNewPartFiles))
        QFile::remove(file);
    FRemovedPartFiles.clear();
    FNewPartFiles.clear();
}

// Both part datasets may be one and the same, as LoadFromDatabase allows for, so the kind has to
// tell the rows apart.
void TIdDBMessage::DeleteAttachmentRows() { DeletePartRows(Attachments, QStringLiteral("A")); }

void TIdDBMessage::DeleteRelatedPartRows() { DeletePartRows(RelatedParts, QStringLiteral("R")); }

// ---------------------------------------------------------------------------
// Loading

void TIdDBMessage::LoadHeaderFields()
{
    TZvDataSet &m = *Messages;
    auto text = [&m](const char *name) { return m.FieldByName(QLatin1String(name)).AsString(); };
    RawHeaders().Clear();
    RawHeaders().AddNameValues(TextToLines(text("headers")));
    SetMessageId(text("message_id"));
    ExtraHeaders().SetHeaderValue(QStringLiteral("Message-ID"), MessageId());
    const QString pr = text("priority");
    SetPriority(pr == QLatin1String("H") ? mpHigh : pr == QLatin1String("L") ? mpLow : mpNormal);
    MsgSize = m.FieldByName(QStringLiteral("size")).AsLargeInt();
    const TZvField &sent = m.FieldByName(QStringLiteral("sent_date"));
    // A NULL date loads as an invalid one; WriteHeaderColumns stores the current time in its place
    // if the message is saved again.
    SetDate(sent.IsNull() ? QDateTime() : sent.AsDateTime());
    QString type = text("content_type");
    // AnalyzeContent leaves only the bare type, so the parameter naming the inner type is added
    // back here.
    if (type == QLatin1String("multipart/related"))
        type = QStringLiteral("multipart/related; type=\"multipart/alternative\"");
    SetContentType(type);
    SetCharSet(text("char_set"));
    const QString cs = CharSet();
    const QString from = DelocalizeText(cs, text("from"));
    if (!from.isEmpty())
        From().SetText(from);
    Sender().SetText(DelocalizeText(cs, text("sender")));
    ReceiptRecipient().SetText(DelocalizeText(cs, text("receipt_recipient")));
    ReplyTo().SetAddressText(DelocalizeText(cs, text("reply_to")));
    Recipients().SetAddressText(DelocalizeText(cs, text("recipients")));
    CCList().SetAddressText(DelocalizeText(cs, text("cc_list")));
    BccList().SetAddressText(DelocalizeText(cs, text("bcc_list")));
    NewsGroups() = TextToLines(DelocalizeText(cs, text("news_groups")));
    SetReferences(DelocalizeText(cs, text("references")));
    SetSubject(DelocalizeText(cs, text("subject")));
    // Works only because the raw headers were filled at the start of this method.
    SetInReplyTo(RawHeaders().GetHeaderValue(QStringLiteral("In-Reply-To")));
    EncryptPGP = m.FieldByName(QStringLiteral("encrypt_pgp")).AsBoolean();
    SignPGP = m.FieldByName(QStringLiteral("sign_pgp")).AsBoolean();
}

int TIdDBMessage::CountParts(TZvDataSet *ds, const QString &kind, int messageId)
{
    // The dataset may show other messages and the other kind, so both columns are checked. This
    // leaves the cursor at the end; LoadParts starts over with First.
    int n = 0;
    for (ds->First(); !ds->Eof(); ds->Next())
        if (ds->FieldByName(QStringLiteral("kind")).AsString() == kind &&
            ds->FieldByName(QStringLiteral("mail_msg_id")).AsInteger() == messageId)
            ++n;
    return n;
}

TIdText *TIdDBMessage::AddTextPart(const QString &type, const QStringList &lines)
{
    auto *part = PartList().Add<TIdText>(&lines);
    part->SetCharSet(CharSet());
    // The parent is the alternative container if there is one, else the related one; if neither
    // exists, the index is -1 and the part has no parent.
    part->SetContentType(CharSet().isEmpty() ? type
                                             : type + QStringLiteral(";\r\n\tcharset=\"") + CharSet() + u'"');
    part->SetParentPart(AlternativeIndex >= 0 ? AlternativeIndex : RelatedIndex);
    return part;
}

void TIdDBMessage::LoadBody(int attachmentCount, int relatedCount)
{
    TMsgBody composer;
    composer.OutputCharset = CharSet();
    composer.Source =
        TextToLines(DelocalizeText(CharSet(), Messages->FieldByName(QStringLiteral("body")).AsString()));
    const QString format = Messages->FieldByName(QStringLiteral("body_format")).AsString();
    // Containers are added before their children, which refer to them by index. With attachments,
    // inline parts and an HTML body the list starts as related 0, alternative 1 (parent 0), plain
    // 2 and HTML 3 (both parent 1).
    if (attachmentCount > 0 && relatedCount > 0) {
        auto *related = PartList().Add<TIdText>();
        related->SetContentType(QStringLiteral("multipart/related;\r\n\ttype=\"multipart/alternative\""));
        RelatedIndex = PartList().IndexOf(related);
    }
    if (format != QLatin1String("P")) {
        composer.HtmlSource = 1;
        // A message that is the alternative itself needs no inner one.
        if (!ContentType().startsWith(QLatin1String("multipart/alternative"), Qt::CaseInsensitive)) {
            auto *alternative = PartList().Add<TIdText>();
            alternative->SetContentType(QStringLiteral("multipart/alternative"));
            alternative->SetParentPart(RelatedIndex);
            AlternativeIndex = PartList().IndexOf(alternative);
        }
        // Both builds deliver in ResultLines, so the plain result has to be added as a part before
        // the HTML is built.
        composer.BuildPlainText();
        AddTextPart(QStringLiteral("text/plain"), composer.ResultLines);
        composer.BuildHtml();
        AddTextPart(QStringLiteral("text/html"), composer.ResultLines);
    } else if (attachmentCount + relatedCount > 0) {
        composer.HtmlSource = 0;
        composer.BuildPlainText();
        AddTextPart(QStringLiteral("text/plain"), composer.ResultLines);
    } else {
        // With plain text and no parts, the text goes straight into the message body and the part
        // list stays empty, which LoadFromDatabase tests for.
        composer.HtmlSource = 0;
        composer.BuildPlainText();
        Body().SetLines(composer.ResultLines);
    }
}

QString TIdDBMessage::SafeWorkName(const QString &fileName, int index) const
{
    // Backslashes become slashes first, or the filter would merely delete them: "C:\docs\a.txt"
    // has to give "a.txt", not "Cdocsa.txt". A name with nothing usable left becomes, for row 4,
    // "4.att".
    QString name = fileName;
    name.replace(u'\\', u'/');
    name = ReplaceControlChars(withoutBadFileChars(name.mid(name.lastIndexOf(u'/') + 1)));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QString::number(index) + QStringLiteral(".att");
    return name;
}

void TIdDBMessage::LoadParts(TZvDataSet *ds, const QString &kind)
{
    const int messageId = CurrentMessageId();
    const bool folder = !AttachmentFolder.isEmpty() && QFileInfo(AttachmentFolder).isDir();
    // Counts skipped rows as well, so two unnamed parts of one call get different fallback names.
    int index = 0;
    for (ds->First(); !ds->Eof(); ds->Next(), ++index) {
        if (ds->FieldByName(QStringLiteral("kind")).AsString() != kind ||
            ds->FieldByName(QStringLiteral("mail_msg_id")).AsInteger() != messageId)
            continue;
        const qint64 id = ds->FieldByName(QStringLiteral("attachment_id")).AsLargeInt();
        const QString target =
            WorkFolder() + SafeWorkName(ds->FieldByName(QStringLiteral("file_name")).AsString(), index);
        bool ok = false;
        if (folder) {
            // Neither this copy nor NewOnly below overwrites a file. Names within one message
            // differ because MakePartFileNames made them so.
            ok = QFile::copy(PartFilePath(id), target);
        } else {
            QFile f(target);
            ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            if (ok) {
                const QByteArray bytes = ds->FieldByName(QStringLiteral("attachment")).AsBytes();
                ok = f.write(bytes) == bytes.size();
            }
        }
        if (kind == QLatin1String("A") && !ok && folder)
            continue; // an attachment whose file cannot be copied is left out
        auto *part = PartList().Add<TIdAttachmentFile>(target);
        FPartRowIds.insert(part, id);
        SetCarriedContentType(*part, ds->FieldByName(QStringLiteral("content_type")).AsString());
        if (kind == QLatin1String("R")) {
            part->SetDisposition(QStringLiteral("inline"));
            QString cid = ds->FieldByName(QStringLiteral("content_id")).AsString();
            // Stored ids have no brackets: "img1@x" becomes "<img1@x>", the form
            // FindInlineReference strips again at the next save.
            if (!(cid.startsWith(u'<') && cid.endsWith(u'>')))
                cid = u'<' + cid + u'>';
            part->SetContentID(cid);
            part->SetParentPart(RelatedIndex);
        }
    }
}

void TIdDBMessage::Clear()
{
    // The map of row ids has part pointers as keys, so it is emptied before the base class clears
    // the message.
    ContentAnalyzed = false;
    FAnalyzedBody.clear();
    FAnalyzedUtf8.reset();
    FPartRowIds.clear();
    TIdMessage::Clear();
}

void TIdDBMessage::LoadFromDatabase()
{
    if (!Messages || !Attachments || !RelatedParts)
        return;
    // LoadBody sets these only for containers it creates; an index left from an earlier load would
    // hang parts under the wrong parent.
    AlternativeIndex = RelatedIndex = -1;
    Clear();
    LoadHeaderFields();
    if (RefreshPartSets) {
        Attachments->Refresh();
        if (RelatedParts != Attachments)
            RelatedParts->Refresh();
    }
    const int messageId = CurrentMessageId();
    // Counted before anything is built, because the two numbers decide which containers LoadBody
    // makes.
    const int a = CountParts(Attachments, QStringLiteral("A"), messageId);
    const int r = CountParts(RelatedParts, QStringLiteral("R"), messageId);
    LoadBody(a, r);
    LoadParts(RelatedParts, QStringLiteral("R"));
    LoadParts(Attachments, QStringLiteral("A"));
    PartList().CountParts();
    // A message without parts names its charset in its own type. Otherwise the text parts carry it
    // and the message's is cleared, which must wait until here because AddTextPart reads it.
    if (PartList().Count() == 0)
        SetContentType((ContentType().isEmpty() ? QStringLiteral("text/plain") : ContentType()) +
                       QStringLiteral(";\r\n\tcharset=\"") + CharSet() + u'"');
    else
        SetCharSet(QString());
}
