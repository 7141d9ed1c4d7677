/*
 * Holds one mail message in memory and converts it between its header lines, its parts and typed
 * fields such as the subject, the address lists and the date. Reading clears the message and lets
 * TIdMessageClient fill it from a stream; ReadHeaderFields then derives the fields from
 * FRawHeaders. Going the other way, BuildHeaders starts from a copy of FRawHeaders and writes the
 * fields over it into FLastGeneratedHeaders. Body text is kept either as received bytes or as
 * lines, and decoded when first asked for. Attachments move their content through paired
 * open/close and create/finish calls, backed by a file or by memory. FSavingToFile, set around a
 * save, decides whether Bcc is written.
 */
#include "mail/core/message.h"

#include "foundation/file_utils.h"
#include "foundation/system_folders.h"
#include "foundation/text_utils.h"
#include "mail/core/header_coder.h"
#include "mail/core/message_client.h"
#include "mail/core/mime_coder.h"
#include "mail/core/mime_params.h"
#include "platform/core/clock.h"
#include "services/mime/id_exception.h"
#include "services/mime/msg_body.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimeZone>

#include <atomic>
#include <cstring>

namespace {

// The value of a NAME= parameter (found ignoring case): quoted up to the
// closing quote, else up to ";".
QString paramAfter(const QString &value, qsizetype start)
{
    // With a quote the value runs to the next quote, so "a;b"; x gives a;b. Without one, the
    // semicolon ends it.
    QString rest = TrimBlanks(value.mid(start));
    if (rest.startsWith(u'"')) {
        // The search starts at 1 to pass over the opening quote. A quote that is not closed gives
        // everything after it.
        const qsizetype close = rest.indexOf(u'"', 1);
        return close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
    }
    const qsizetype semi = rest.indexOf(u';');
    return TrimBlanks(semi < 0 ? rest : rest.left(semi));
}

// The first `size` bytes of `bytes`, sharing their memory instead of copying
// them: a huge body is then held once. The result is not NUL-terminated (as
// one from fromRawData), and a change to it copies it first as usual.
QByteArray sharedLeft(const QByteArray &bytes, qsizetype size)
{
    // The size belongs to this QByteArray object and not to the shared block, so shrinking it here
    // leaves `bytes` whole. left() or truncate() would copy the data instead.
    QByteArray left = bytes;
    if (size < left.size())
        left.data_ptr().size = std::max<qsizetype>(size, 0);
    return left;
}

// Accepts both spellings in any case. TextAsReadUtf8 relies on it to hand out the bytes without
// decoding them.
bool isUtf8Charset(const QString &charset)
{
    return charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
           charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TIdBodyText

QStringList TIdBodyText::Lines() const
{
    // The body has one source at a time: FBytes with FCharset, or FLines when FFromLines is set.
    // FLines may also be filled as a cache of the bytes, so a filled FLines alone does not say
    // which of them is the source.
    if (FLines)
        return *FLines;
    // CR, LF and CR LF each end a line, and a break at the very end adds no empty line:
    // "a\r\n\r\nb\n" gives "a", "" and "b".
    QStringList lines;
    if (!FBytes.isEmpty()) {
        const QString text = DecodeMailCharset(FCharset, FBytes);
        qsizetype start = 0;
        const qsizetype n = text.size();
        while (start < n) {
            qsizetype end = start;
            while (end < n && text.at(end) != u'\n' && text.at(end) != u'\r')
                ++end;
            lines.append(text.mid(start, end - start));
            if (end < n && text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n')
                ++end;
            start = end + 1;
        }
    }
    // This is a cache, so FFromLines stays false and the bytes are kept. SetCharset can therefore
    // still throw the lines away and have them decoded again.
    FLines = lines;
    return lines;
}

// Tells whether a byte below 0x80 can be taken as the ASCII character without decoding. Names are
// matched by prefix, so "windows-1250" is found through "windows-125", and an empty charset counts
// as keeping ASCII. ISO-2022-JP is not in the list: there such bytes can be parts of Japanese
// characters. Add a name here only if this holds for the whole family.
bool CharsetKeepsAscii(const QString &charset)
{
    static const char *const kKeep[] = {"us-ascii", "ascii",       "utf-8", "utf8",  "iso-8859-",
                                        "iso8859-", "windows-125", "cp125", "koi8-", "latin"};
    if (charset.isEmpty())
        return true;
    for (const char *name : kKeep)
        if (charset.startsWith(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

// Hands each line to the callback in one of two forms: decoded text with a null `ascii`, or a view
// of the raw bytes with a null `text`. The views point into FBytes, so the callback must not
// change this body or keep them past the life of the bytes.
void TIdBodyText::ForEachLine(const std::function<void(QStringView text, QByteArrayView ascii)> &line) const
{
    // One pass over the bytes settles whether the fast path may be used. It is skipped when lines
    // are already there or the charset rules the fast path out.
    uchar high = 0; // all bytes or'ed: ASCII when below 0x80
    if (!FLines && CharsetKeepsAscii(FCharset))
        for (const char c : FBytes)
            high |= uchar(c);
    // Lines that already exist are used as they are. Otherwise a byte of 0x80 or more, or a
    // charset that does not keep ASCII, needs real decoding.
    if (FLines || FBytes.isEmpty() || high >= 0x80 || !CharsetKeepsAscii(FCharset)) {
        const QStringList lines = Lines();
        for (const QString &l : lines)
            line(l, {});
        return;
    }
    // the same lines as Lines(), without decoding them
    const char *p = FBytes.constData();
    const qsizetype n = FBytes.size();
    qsizetype start = 0;
    while (start < n) {
        // The line ends at the nearer of the next LF and the next CR, and the CR is sought only in
        // front of the LF. In "a\rb\n" the LF is at 3 and the CR at 1, so the first line is "a"
        // and the next starts at 2.
        const void *lf = std::memchr(p + start, '\n', size_t(n - start));
        qsizetype end = lf ? static_cast<const char *>(lf) - p : n;
        if (const void *cr = std::memchr(p + start, '\r', size_t(end - start)))
            end = static_cast<const char *>(cr) - p;
        line({}, QByteArrayView(p + start, end - start));
        // CR LF counts as one break. Without this step the LF would give an extra empty line,
        // unlike in Lines().
        if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

// Makes the lines the source of the body. The bytes are dropped because they no longer match, and
// FFromLines promises the other methods that FLines is filled.
void TIdBodyText::SetLines(const QStringList &lines)
{
    FLines = lines;
    FText.reset();
    FFromLines = true;
    FBytes.clear();
}

// Gives the body as one string with CR LF between the lines and none after the last. The result is
// cached until the body changes, or until its charset does while bytes are the source.
QString TIdBodyText::Text() const
{
    if (FText)
        return *FText;
    if (FLines || FBytes.isEmpty()) {
        FText = Lines().join(QStringLiteral("\r\n"));
        return *FText;
    }
    // What joining Lines() gives, without a string per line: every line
    // break becomes CR LF, and a break at the very end goes.
    const QString text = DecodeMailCharset(FCharset, FBytes);
    QString joined;
    // The extra thirty-second leaves room for the CRs added where the text has a bare LF, so that
    // the string seldom has to grow.
    joined.reserve(text.size() + text.size() / 32);
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    while (c < end) {
        const QChar *line = c;
        while (c < end && *c != u'\n' && *c != u'\r')
            ++c;
        joined.append(line, c - line);
        if (c == end)
            break;
        if (*c == u'\r' && c + 1 < end && c[1] == u'\n')
            ++c;
        ++c;
        // The break is written only when something follows it: "a\n" gives "a", and "a\n\n" gives
        // "a\r\n", just as joining the lines "a" and "" would.
        if (c < end)
            joined.append(u"\r\n");
    }
    FText = joined;
    return joined;
}

// Brings CR LF and CR to LF before splitting, then drops the one empty entry that a final break
// leaves: "a\r\nb\r\n" becomes "a" and "b". An empty string splits into one empty entry and so
// ends as no lines at all.
void TIdBodyText::SetText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetLines(lines);
}

// Decodes the body if need be and turns it into a body of lines: after this the received bytes are
// gone.
void TIdBodyText::Append(const QString &line)
{
    QStringList lines = Lines();
    lines.append(line);
    SetLines(lines);
}

// Asks the source directly and so decodes nothing. A list holding one empty line is not empty;
// IsBlank is the test for text without visible characters.
bool TIdBodyText::IsEmpty() const { return FFromLines ? FLines->isEmpty() : FBytes.isEmpty(); }

void TIdBodyText::Clear()
{
    FBytes.clear();
    FLines.reset();
    FText.reset();
    FFromLines = false;
}

// True also for an empty body. The bytes are tested raw, without decoding. BuildHeaders uses this
// kind of test to tell whether a single part may stand for the whole message.
bool TIdBodyText::IsBlank() const
{
    if (FFromLines) {
        for (const QString &line : *FLines)
            for (const QChar c : line)
                if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
                    return false;
        return true;
    }
    for (const char c : FBytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

bool TIdBodyText::HasEightBitText() const
{
    const auto eightBit = [](QStringView text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
    };
    if (FLines)
        return std::any_of(FLines->begin(), FLines->end(), eightBit);
    // Answered from the bytes, without the lines: a list of a huge text's
    // lines costs several times its size and sends the writer down its path
    // for lines.
    if (CharsetKeepsAscii(FCharset))
        return std::any_of(FBytes.begin(), FBytes.end(), [](char c) { return uchar(c) >= 0x80; });
    // In the remaining charsets the bytes say nothing about the characters: ISO-2022-JP writes
    // Japanese in bytes below 0x80. Only the decoded text can answer.
    return eightBit(DecodeMailCharset(FCharset, FBytes));
}

// Gives Text() in UTF-8 straight from the received bytes, sharing their memory, when the two are
// the same byte for byte. No value means that the caller has to take the decoded way, not that the
// body is empty.
std::optional<QByteArray> TIdBodyText::TextAsReadUtf8() const
{
    if (FFromLines || FBytes.isEmpty())
        return std::nullopt;
    // UTF-8 must be valid and without a byte order mark, or decoding could change it. In another
    // charset that keeps ASCII, pure ASCII bytes are already UTF-8.
    if (isUtf8Charset(FCharset)) {
        if (FBytes.startsWith("\xEF\xBB\xBF") || !FBytes.isValidUtf8())
            return std::nullopt;
    } else if (!CharsetKeepsAscii(FCharset) ||
               std::any_of(FBytes.begin(), FBytes.end(), [](char c) { return uchar(c) >= 0x80; })) {
        return std::nullopt;
    }
    const char *const p = FBytes.constData();
    const qsizetype n = FBytes.size();
    // Text() writes CR LF for any break, so a bare LF here would make the bytes differ from it.
    // The loop steps past each LF; at the end memchr gets a length of 0 and returns null.
    for (const char *c = p; (c = static_cast<const char *>(std::memchr(c, '\n', size_t(p + n - c))));) {
        if (c == p || c[-1] != '\r')
            return std::nullopt;
        ++c;
    }
    // The same check from the other side finds a CR without its LF, which the loop above cannot
    // see.
    for (const char *c = p; (c = static_cast<const char *>(std::memchr(c, '\r', size_t(p + n - c))));) {
        if (c + 1 == p + n || c[1] != '\n')
            return std::nullopt;
        ++c;
    }
    // Text() has no break after the last line, so one CR LF goes: "a\r\n\r\n" is returned as
    // "a\r\n". A body of just one break leaves nothing and is sent the decoded way.
    const qsizetype size = FBytes.endsWith("\r\n") ? n - 2 : n;
    if (size == 0)
        return std::nullopt;
    return sharedLeft(FBytes, size);
}

// Makes a new body with the lines of Text(), leaving this one as it is. For "a\r\n\r\n", Lines()
// gives "a" and "", while the result holds the bytes "a\r\n" and so the single line "a".
TIdBodyText TIdBodyText::LinesOfText() const
{
    TIdBodyText result;
    if (!FFromLines && CharsetKeepsAscii(FCharset)) {
        // The last line break goes, and with it a last empty line.
        qsizetype size = FBytes.size();
        if (FBytes.endsWith("\r\n"))
            size -= 2;
        else if (FBytes.endsWith('\n') || FBytes.endsWith('\r'))
            size -= 1;
        // The new body shares the memory of the old, so even a huge text is not copied. The
        // charset goes along, because the bytes are still undecoded.
        result.SetBytes(sharedLeft(FBytes, size), FCharset);
        return result;
    }
    // Lines given as text have no bytes to cut, and in other charsets a byte that looks like LF
    // may be half of a character. Both go through the decoded text.
    result.SetLines(TextToLines(Text()));
    return result;
}

// Makes the bytes the source and drops both cached forms. Nothing is decoded until lines or text
// are asked for.
void TIdBodyText::SetBytes(const QByteArray &bytes, const QString &charset)
{
    FBytes = bytes;
    FCharset = charset;
    FLines.reset();
    FText.reset();
    FFromLines = false;
}

// Another charset gives the bytes another meaning, so what was decoded from them is dropped. Lines
// that were set as text are already characters and stay as they are.
void TIdBodyText::SetCharset(const QString &charset)
{
    FCharset = charset;
    if (!FFromLines) {
        FLines.reset();
        FText.reset();
    }
}

// ---------------------------------------------------------------------------
// Boundaries

void TIdMIMEBoundary::PushBoundary(const QString &boundary, int parentPart)
{
    // The innermost boundary is at the back. `parentPart` is the index of the part the boundary
    // belongs to, or -1 for the message itself.
    FEntries.emplace_back(boundary, parentPart);
}

void TIdMIMEBoundary::PopBoundary()
{
    if (!FEntries.empty())
        FEntries.pop_back();
}

QString TIdMIMEBoundary::TopBoundary() const { return FEntries.empty() ? QString() : FEntries.back().first; }

// -1 is returned both for an empty stack and for the message's own boundary; TopBoundary or Depth
// tells them apart.
int TIdMIMEBoundary::TopParentPart() const { return FEntries.empty() ? -1 : FEntries.back().second; }

// Counts from the innermost boundary outward: with three entries, index 0 reads element 3 - 1 - 0
// = 2, the last one pushed. An index out of range gives an empty string and parent -1, and
// `parentPart` may be null.
QString TIdMIMEBoundary::GetEntry(int index, int *parentPart) const
{
    if (index < 0 || index >= Depth()) {
        if (parentPart)
            *parentPart = -1;
        return {};
    }
    const auto &entry = FEntries.at(FEntries.size() - 1 - static_cast<size_t>(index));
    if (parentPart)
        *parentPart = entry.second;
    return entry.first;
}

// Draws 34 letters and digits at random and then puts "=_" over two of them. Quoted-printable and
// base64 text cannot contain that pair, so an encoded part cannot hold the boundary by chance.
QString TIdMIMEBoundaryStrings::NewBoundary()
{
    static const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QRandomGenerator *random = QRandomGenerator::global();
    QString boundary;
    boundary.reserve(34);
    for (int i = 0; i < 34; ++i)
        boundary += QLatin1Char(chars[random->bounded(62)]);
    // bounded(33) gives 0 to 32, so p + 1 is at most 33, the last index of the string.
    const int p = static_cast<int>(random->bounded(33));
    boundary[p] = u'=';
    boundary[p + 1] = u'_';
    return boundary;
}

// ---------------------------------------------------------------------------
// Parts

TIdMessage *TIdMessagePart::OwnerMessage() const
{
    // Null for a part outside a collection, so callers have to test the result before they use it.
    return FCollection ? FCollection->GetOwnerMessage() : nullptr;
}

// These properties are kept in FPartHeaders and nowhere else, so a change made here is seen by
// whoever reads the header list, and the other way round. This base version returns the whole
// value with its parameters; text parts and attachments override it to return the bare type.
QString TIdMessagePart::GetPartContentType() const
{
    return FPartHeaders.GetHeaderValue(QStringLiteral("Content-Type"));
}
QString TIdMessagePart::GetPartTransferEncoding() const
{
    return FPartHeaders.GetHeaderValue(QStringLiteral("Content-Transfer-Encoding"));
}
QString TIdMessagePart::GetPartContentId() const
{
    return FPartHeaders.GetHeaderValue(QStringLiteral("Content-ID"));
}
QString TIdMessagePart::GetPartLocation() const
{
    return FPartHeaders.GetHeaderValue(QStringLiteral("Content-Location"));
}
QString TIdMessagePart::GetPartDescription() const
{
    return FPartHeaders.GetHeaderValue(QStringLiteral("Content-Description"));
}
void TIdMessagePart::SetPartContentType(const QString &value)
{
    FPartHeaders.SetHeaderValue(QStringLiteral("Content-Type"), value);
}
void TIdMessagePart::SetPartTransferEncoding(const QString &value)
{
    FPartHeaders.SetHeaderValue(QStringLiteral("Content-Transfer-Encoding"), value);
}
void TIdMessagePart::SetPartContentId(const QString &value)
{
    FPartHeaders.SetHeaderValue(QStringLiteral("Content-ID"), value);
}
void TIdMessagePart::SetPartDescription(const QString &value)
{
    FPartHeaders.SetHeaderValue(QStringLiteral("Content-Description"), value);
}
void TIdMessagePart::SetPartLocation(const QString &value)
{
    FPartHeaders.SetHeaderValue(QStringLiteral("Content-Location"), value);
}

// Copies the headers alone. The collection and FParentPart stay, since they describe where this
// part sits and not what it holds.
void TIdMessagePart::Assign(const TIdMessagePart &other)
{
    FPartHeaders.Assign(other.FPartHeaders);
    FExtraHeaders.Assign(other.FExtraHeaders);
}

// Turns a Content-Type value into the bare type, filling in the MIME default when the header is
// absent. Outside a MIME message there is no default, and the result is empty.
QString TIdMessagePart::ResolveContentType(const QString &headerValue) const
{
    if (!headerValue.isEmpty()) {
        const qsizetype semi = headerValue.indexOf(u';');
        return TrimBlanks(semi < 0 ? headerValue : headerValue.left(semi));
    }
    TIdMessage *message = OwnerMessage();
    if (!message || message->Encoding() != meMIME)
        return {};
    // The parent is stored as an index, so it is checked against the present count before use.
    // Inside multipart/digest an unlabelled part is a message; elsewhere it is plain text.
    const int parent = FParentPart;
    if (parent >= 0 && parent < message->MessageParts().Count() &&
        message->MessageParts()
            .GetPart(parent)
            ->PartHeaders()
            .GetHeaderValue(QStringLiteral("Content-Type"))
            .startsWith(QLatin1String("multipart/digest"), Qt::CaseInsensitive))
        return QStringLiteral("message/rfc822");
    return QStringLiteral("text/plain");
}

// A null `body` leaves the text empty; otherwise the lines become its source.
TIdText::TIdText(TIdMessageParts *collection, const QStringList *body) : TIdMessagePart(collection)
{
    if (body)
        FBody.SetLines(*body);
}

QString TIdText::GetPartContentType() const
{
    const QString value = TIdMessagePart::GetPartContentType();
    const qsizetype semi = value.indexOf(u';');
    return TrimBlanks(semi < 0 ? value : value.left(semi));
}

// Replaces the type but carries the charset over, so the old header is read before it is written.
// Setting text/html on a part with text/plain; charset=utf-8 gives text/html; CHARSET="utf-8".
// Other parameters of the old header are not kept.
void TIdText::SetPartContentType(const QString &value)
{
    const QString current = PartHeaders().GetHeaderValue(QStringLiteral("Content-Type"));
    PartHeaders().SetHeaderValue(QStringLiteral("Content-Type"), value + QStringLiteral("; CHARSET=\"") +
                                                                     CharsetFromContentType(current) + u'"');
}

// The counterpart of the type setter: the bare type is kept and the header is written anew with
// the given charset.
void TIdText::SetTextCharset(const QString &charset)
{
    PartHeaders().SetHeaderValue(QStringLiteral("Content-Type"),
                                 GetPartContentType() + QStringLiteral("; CHARSET=\"") + charset + u'"');
}

// A source that is not a text part gives its headers only, and the body here stays as it was.
void TIdText::Assign(const TIdMessagePart &other)
{
    TIdMessagePart::Assign(other);
    if (const auto *text = dynamic_cast<const TIdText *>(&other))
        FBody = text->FBody;
}

QString TIdAttachment::GetPartContentType() const
{
    const QString value = TIdMessagePart::GetPartContentType();
    const qsizetype semi = value.indexOf(u';');
    return TrimBlanks(semi < 0 ? value : value.left(semi));
}

// Copies the headers and the name, not the content. What a kind of attachment stores has to be
// copied by that kind.
void TIdAttachment::Assign(const TIdMessagePart &other)
{
    TIdMessagePart::Assign(other);
    if (const auto *attachment = dynamic_cast<const TIdAttachment *>(&other))
        FAttachName = attachment->FAttachName;
}

QString TIdAttachment::GetDisposition() const
{
    const QString value = PartHeaders().GetHeaderValue(QStringLiteral("Content-Disposition"));
    const qsizetype semi = value.indexOf(u';');
    return TrimBlanks(semi < 0 ? value : value.left(semi));
}

// `found` tells an empty name from a missing one, so name="" returns empty without the second
// search. That search serves headers the parser gets no name from; 5 is the length of NAME=.
QString TIdAttachment::GetNameParameter() const
{
    const QString value = PartHeaders().GetHeaderValue(QStringLiteral("Content-Type"));
    bool found = false;
    const QString name = MimeParamValue(value, QStringLiteral("name"), &found);
    if (found)
        return name;
    const qsizetype at = value.indexOf(QLatin1String("NAME="), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : paramAfter(value, at + 5);
}

void TIdAttachment::SetDisposition(const QString &value)
{
    PartHeaders().SetHeaderValue(QStringLiteral("Content-Disposition"), value);
}

void TIdAttachment::LoadContentFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EIdException(QStringLiteral("Cannot open file %1").arg(fileName));
    LoadContentFromStream(file);
}

// Copies the stream in blocks of 64 KB into whatever store the subclass opens. FinishContentWrite
// runs on failure too, so the target is not left open; reading stops at the first block that
// brings nothing.
void TIdAttachment::LoadContentFromStream(QIODevice &stream)
{
    QIODevice *target = CreateContentWrite();
    try {
        char buffer[64 * 1024];
        for (;;) {
            const qint64 got = stream.read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            if (target->write(buffer, got) != got)
                throw EIdException(QStringLiteral("Error saving attachment."));
        }
    } catch (...) {
        FinishContentWrite();
        throw;
    }
    FinishContentWrite();
}

void TIdAttachment::SaveContentToFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EIdException(QStringLiteral("Error saving attachment."));
    SaveContentToStream(file);
}

// The reverse of LoadContentFromStream. A source that cannot be opened is reported from inside the
// try, so CloseContentRead runs for it as well and has to cope with nothing being open.
void TIdAttachment::SaveContentToStream(QIODevice &stream)
{
    QIODevice *source = OpenContentRead();
    try {
        if (!source)
            throw EIdException(QStringLiteral("Error saving attachment."));
        char buffer[64 * 1024];
        for (;;) {
            const qint64 got = source->read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            if (stream.write(buffer, got) != got)
                throw EIdException(QStringLiteral("Error saving attachment."));
        }
    } catch (...) {
        CloseContentRead();
        throw;
    }
    CloseContentRead();
}

// The name shown is the last component of the path, so an empty path, as CreateAttachment passes,
// gives an empty name.
TIdAttachmentFile::TIdAttachmentFile(TIdMessageParts *collection, const QString &path)
    : TIdAttachment(collection), FContentPath(path)
{
    SetAttachName(QFileInfo(path).fileName());
}

TIdAttachmentFile::~TIdAttachmentFile()
{
    // The file is closed before it is removed, because Windows does not delete an open one.
    // Without FIsTempContent the file belongs to someone else and stays.
    FStream.reset();
    if (FIsTempContent && !FContentPath.isEmpty())
        QFile::remove(FContentPath);
}

// The part owns the returned device: it is gone after CloseContentRead or the next open, and the
// caller must not delete it. Null means the file could not be opened.
QIODevice *TIdAttachmentFile::OpenContentRead()
{
    FStream = std::make_unique<QFile>(FContentPath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        FStream.reset();
        return nullptr;
    }
    return FStream.get();
}

void TIdAttachmentFile::CloseContentRead() { FStream.reset(); }

QIODevice *TIdAttachmentFile::CreateContentWrite()
{
    // A fresh name of our own in the temporary folder: nothing from the
    // message decides where the content lands.
    TIdMessage *message = OwnerMessage();
    // A part without a message, or a message whose folder is unset or gone, falls back to the
    // system's temporary folder.
    QString folder = message ? message->AttachmentTempDirectory() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = GetTempFolder();
    // A number is never handed out twice in a run, on any thread: a part
    // that gave its file away (moved into the store) may still remove its
    // old name, which must then be nobody's.
    static std::atomic<quint32> next{static_cast<quint32>(zv::currentMSecsSinceEpoch())};
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // Relaxed order is enough, since the number has only to be unique and guards no other
        // data.
        const quint32 number = next.fetch_add(1, std::memory_order_relaxed);
        // The number is padded to eight hex digits: 255 gives Indy000000ff.tmp. toUpper is there
        // for the digits but raises the fixed words too, so the two replacements bring them back:
        // Indy000000FF.tmp.
        const QString path =
            WithTrailingSlash(folder) + QStringLiteral("Indy%1.tmp")
                                            .arg(number, 8, 16, QLatin1Char('0'))
                                            .toUpper()
                                            .replace(QLatin1String("INDY"), QLatin1String("Indy"))
                                            .replace(QLatin1String(".TMP"), QLatin1String(".tmp"));
        auto file = std::make_unique<QFile>(path);
        // NewOnly makes the open fail when the name exists, so no file of another run is
        // overwritten and the next number is tried. The fields change only after success, so a
        // failure leaves the former path in place.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            FContentPath = path;
            FIsTempContent = true;
            FStream = std::move(file);
            return FStream.get();
        }
        // In a folder that cannot be written every number would fail, so the loop ends early.
        if (!QFileInfo(folder).isWritable())
            break;
    }
    throw EIdException(QStringLiteral("Cannot create a temporary file in %1").arg(folder));
}

// After closing, looks whether the file is still there: a virus scanner may have taken it away.
// The part is then marked blocked, and an exception follows unless the message has turned that
// off.
void TIdAttachmentFile::FinishContentWrite()
{
    FStream.reset();
    if (!QFileInfo::exists(FContentPath)) {
        FIsBlocked = true;
        TIdMessage *message = OwnerMessage();
        if (!message || message->ExceptionOnBlockedAttachments())
            throw EIdMessageCannotLoad(QStringLiteral("Attachment %1 is blocked.").arg(FContentPath));
    }
}

void TIdAttachmentFile::SaveContentToFile(const QString &fileName)
{
    // Copies the stored file directly instead of through a stream. QFile::copy refuses a target
    // that exists, so the caller must have removed it; the base version truncates it instead.
    if (!QFile::copy(FContentPath, fileName))
        throw EIdException(QStringLiteral("Error saving attachment."));
}

TIdAttachmentMemory::TIdAttachmentMemory(TIdMessageParts *collection, const QByteArray &data)
    : TIdAttachment(collection), FData(data)
{}

TIdAttachmentMemory::~TIdAttachmentMemory() = default;

// The buffer reads from FData itself, without a copy, so FData must not change until
// CloseContentRead.
QIODevice *TIdAttachmentMemory::OpenContentRead()
{
    auto buffer = std::make_unique<QBuffer>(&FData);
    buffer->open(QIODevice::ReadOnly);
    FStream = std::move(buffer);
    return FStream.get();
}

void TIdAttachmentMemory::CloseContentRead() { FStream.reset(); }

// Drops the old content first and writes straight into FData. That is why FinishContentWrite has
// nothing to move and only lets the buffer go.
QIODevice *TIdAttachmentMemory::CreateContentWrite()
{
    FData.clear();
    auto buffer = std::make_unique<QBuffer>(&FData);
    buffer->open(QIODevice::WriteOnly);
    FStream = std::move(buffer);
    return FStream.get();
}

void TIdAttachmentMemory::FinishContentWrite() { FStream.reset(); }

TIdMessageParts::TIdMessageParts(TIdMessage *owner) : FOwner(owner)
{
    SetAttachmentEncoding(QStringLiteral("MIME"));
}

TIdMessageParts::~TIdMessageParts() = default;

// An index out of range is ignored, which is how Remove copes with the -1 for a part that is not
// in the list. Later parts move down by one, so an index taken before the call may name another
// part after it.
void TIdMessageParts::Delete(int index)
{
    if (index >= 0 && index < Count())
        FParts.erase(FParts.begin() + index);
}

void TIdMessageParts::Remove(TIdMessagePart *part) { Delete(IndexOf(part)); }

int TIdMessageParts::IndexOf(const TIdMessagePart *part) const
{
    for (size_t i = 0; i < FParts.size(); ++i)
        if (FParts[i].get() == part)
            return static_cast<int>(i);
    return -1;
}

void TIdMessageParts::SetAttachmentEncoding(const QString &value)
{
    FEncoderInfo = FindMessageEncoder(value);
    FAttachmentEncoding = value;
}

// The totals are a snapshot and do not follow later changes, so count again before reading them. A
// part with a Content-ID is counted twice, as related and as attachment or text.
void TIdMessageParts::CountParts()
{
    FAttachmentTotal = FTextPartTotal = FRelatedPartTotal = 0;
    for (const auto &part : FParts) {
        if (!part->ContentID().isEmpty())
            ++FRelatedPartTotal;
        if (part->IsAttachmentPart())
            ++FAttachmentTotal;
        else
            ++FTextPartTotal;
    }
}

// ---------------------------------------------------------------------------
// Message

TIdMessage::TIdMessage()
{
    Clear();
    FEncoding = meDefault;
}

TIdMessage::~TIdMessage() = default;

// Also switches how attachments are encoded: MIME for meMIME, UUE for any other value.
void TIdMessage::SetEncoding(TIdMessageEncoding value)
{
    FEncoding = value;
    SetAttachmentEncoding(value == meMIME ? QStringLiteral("MIME") : QStringLiteral("UUE"));
}

// Adds an empty item when there is none, so the reference is valid even on a new message. Clearing
// the list ends it.
TIdEMailAddressItem &TIdMessage::From()
{
    if (FFromList.Count() == 0)
        FFromList.Add();
    return *FFromList.GetItem(0);
}

// CR, LF and NUL go, so the value cannot break out of its header line. Missing angle brackets are
// added: id1 becomes <id1>. An empty value stays empty.
void TIdMessage::SetInReplyTo(const QString &value)
{
    QString v = value;
    v.remove(u'\r').remove(u'\n').remove(QChar(0));
    if (!v.isEmpty() && !v.startsWith(u'<'))
        v.prepend(u'<');
    if (!v.isEmpty() && !v.endsWith(u'>'))
        v.append(u'>');
    FInReplyTo = v;
}

void TIdMessage::SetMessageId(const QString &value)
{
    // Blanks are trimmed first here, or a bracket behind a leading blank would not be seen and a
    // second one would be added.
    QString v = TrimBlanks(value);
    v.remove(u'\r').remove(u'\n').remove(QChar(0));
    if (!v.isEmpty() && !v.startsWith(u'<'))
        v.prepend(u'<');
    if (!v.isEmpty() && !v.endsWith(u'>'))
        v.append(u'>');
    FMessageId = v;
}

// A null FDate stands for "the time of writing". When the state already matches nothing is done,
// so passing false does not replace a date that was set.
void TIdMessage::SetUseNowForDate(bool value)
{
    if (value == UseNowForDate())
        return;
    FDate = value ? QDateTime() : zv::now();
}

// Cuts trailing separators, so "/tmp//" becomes "/tmp". The size test leaves a lone "/" as the
// root folder.
void TIdMessage::SetAttachmentTempDirectory(const QString &value)
{
    QString v = value;
    while (v.size() > 1 && (v.endsWith(u'/') || v.endsWith(u'\\')))
        v.chop(1);
    FAttachmentTempDirectory = v;
}

// The handler gets both values by reference and may replace either of them.
void TIdMessage::InitializeIso(QString &headerEncoding, QString &charSet)
{
    if (OnInitializeISO)
        OnInitializeISO(headerEncoding, charSet);
}

void TIdMessage::Clear()
{
    ClearHeaderFields();
    ClearBodyAndParts();
}

// Resets what belongs to one message. Settings such as the folder for attachments, the permission
// for 8-bit text and the handlers stay, because ReadFromStream clears just before reading and the
// reading still needs them.
void TIdMessage::ClearHeaderFields()
{
    FCCList.Clear();
    FBccList.Clear();
    FFromList.Clear();
    FNewsGroups.clear();
    FReplyTo.Clear();
    FRecipients.Clear();
    FRawHeaders.Clear();
    FExtraHeaders.Clear();
    FBoundaryStack.ClearAll();
    FLastGeneratedHeaders.Clear();
    FDate = QDateTime();
    FOrganization.clear();
    FReferences.clear();
    FSubject.clear();
    FContentType.clear();
    FCharSet.clear();
    FContentTransferEncoding.clear();
    FContentDisposition.clear();
    FMessageId.clear();
    FServerUid.clear();
    FPriority = mpNormal;
    FReceiptRecipient.SetText(QString());
    FSender.SetText(QString());
    FEncoding = meDefault;
    FConvertPreamble = true;
    FSavingToFile = false;
    FSinglePartMime = false;
}

void TIdMessage::ClearBodyAndParts()
{
    FParts.Clear();
    FBody.Clear();
}

// The handler may supply its own attachment; if it leaves the pointer null, a file attachment is
// added. Its path is empty here and is chosen when CreateContentWrite makes the file.
void TIdMessage::CreateAttachment(const QStringList &headers, TIdAttachment *&attachment)
{
    attachment = nullptr;
    if (OnCreateAttachment)
        OnCreateAttachment(*this, headers, attachment);
    if (!attachment)
        attachment = FParts.Add<TIdAttachmentFile>(QString());
}

// Takes the charset for non-ASCII header text from the system's language. The listed languages use
// base64 ("B"), where most characters need encoding anyway; the default uses "Q", which keeps
// Latin text mostly readable.
void TIdMessage::ChooseHeaderCharset(QString &headerEncoding, QString &charSet)
{
    headerEncoding = QStringLiteral("B");
    const QLocale locale = QLocale::system();
    switch (locale.language()) {
    case QLocale::Chinese:
        charSet = locale.script() == QLocale::SimplifiedHanScript ? QStringLiteral("GB2312")
                                                                  : QStringLiteral("Big5");
        break;
    case QLocale::Japanese:
        charSet = QStringLiteral("ISO-2022-JP");
        break;
    case QLocale::Korean:
        charSet = QStringLiteral("csEUCKR");
        break;
    case QLocale::Russian:
        charSet = QStringLiteral("KOI8-R");
        break;
    case QLocale::Ukrainian:
        charSet = QStringLiteral("windows-1251");
        break;
    default:
        charSet = QStringLiteral("ISO-8859-1");
        headerEncoding = QStringLiteral("Q");
        break;
    }
    // Called last, so the handler sees the choice for the locale and has the final say.
    InitializeIso(headerEncoding, charSet);
}

bool TIdMessage::HasEightBitText() const
{
    // What the writer sends as it is: the body unless encoded, text parts
    // with a 7bit/8bit label (a part without one goes quoted-printable), and
    // attachments labelled 8bit or binary.
    if (!IsOneOfIgnoringCase(FContentTransferEncoding, {"quoted-printable", "base64"}) &&
        FBody.HasEightBitText())
        return true;
    for (int i = 0; i < FParts.Count(); ++i) {
        const TIdMessagePart *part = FParts.GetPart(i);
        const QString transfer = part->ContentTransfer();
        // An attachment is judged by its label alone and its content is not read. A part that is
        // not an attachment is taken to be a TIdText, which the cast below depends on.
        if (part->IsAttachmentPart() != 0) {
            if (IsOneOfIgnoringCase(transfer, {"8bit", "binary"}))
                return true;
        } else if (!transfer.isEmpty() && !IsOneOfIgnoringCase(transfer, {"quoted-printable", "base64"}) &&
                   static_cast<const TIdText *>(part)->HasEightBitText()) {
            return true;
        }
    }
    return false;
}

// Works out how the message travels and writes the result to FLastGeneratedHeaders. The order
// matters: the part totals lead to the content type, the encoding decides which transfer labels
// are allowed, and the body's transfer encoding must be known before the headers are written.
// FEncoding, FContentType and part labels may be changed on the way.
void TIdMessage::BuildHeaders()
{
    FParts.CountParts();
    if (FEncoding == meDefault)
        SetEncoding(FParts.Count() > 0 ? meMIME : mePlainText);
    // Replaces labels that the encoding does not know: UUE in a MIME message becomes base64, and
    // base64 in a plain one becomes UUE. An empty label is left for the writer to decide.
    for (int i = 0; i < FParts.Count(); ++i) {
        TIdMessagePart *part = FParts.GetPart(i);
        const QString transfer = part->ContentTransfer();
        if (transfer.isEmpty())
            continue;
        if (FEncoding == meMIME) {
            if (!IsOneOfIgnoringCase(transfer,
                                     {"7bit", "8bit", "binary", "base64", "quoted-printable", "binhex40"}))
                part->SetContentTransfer(QStringLiteral("base64"));
        } else if (!IsOneOfIgnoringCase(transfer, {"UUE", "XXE"})) {
            part->SetContentTransfer(QStringLiteral("UUE"));
        }
    }
    // A message with parts is a container, and MIME allows a container no encoding but 7bit, 8bit
    // or binary.
    if (FParts.Count() > 0 && !FContentTransferEncoding.isEmpty() &&
        !IsOneOfIgnoringCase(FContentTransferEncoding, {"7bit", "8bit", "binary"}))
        FContentTransferEncoding.clear();

    QString boundary;
    if (FEncoding == meMIME) {
        // The stack is emptied first, so a repeated build does not pile up boundaries. The new one
        // belongs to the message itself, hence -1.
        FBoundaryStack.ClearAll();
        boundary = TIdMIMEBoundaryStrings::NewBoundary();
        FBoundaryStack.PushBoundary(boundary, -1);
        if (FContentType.isEmpty()) {
            // A type set earlier is respected. Otherwise two texts without attachments are
            // alternatives of each other, one text with one attachment is mixed, and a lone text
            // is text/plain.
            const int texts = FParts.TextPartTotal(), attachments = FParts.AttachmentTotal();
            if (texts < 2 && attachments == 0)
                FContentType = QStringLiteral("text/plain");
            else if (texts >= 2 && attachments == 0)
                FContentType = QStringLiteral("multipart/alternative");
            else
                FContentType = QStringLiteral("multipart/mixed");
        }
        if (const TIdMessageEncoderInfo *info = FParts.EncoderInfo())
            info->PrepareHeaders(*this);
    }

    // A single body of 8-bit text says how it travels (RFC 2045 section 6).
    FBodyTransferEncoding = FContentTransferEncoding;
    // A typed body of plain ASCII says so too: every message the program
    // sends names how its body travels.
    if (FBodyTransferEncoding.isEmpty() && FParts.Count() == 0) {
        // The decision goes to FBodyTransferEncoding and not to FContentTransferEncoding, so the
        // caller's setting stays untouched and the next build decides afresh from the body of that
        // time.
        if (FBody.HasEightBitText())
            FBodyTransferEncoding =
                FEightBitAllowed ? QStringLiteral("8bit") : QStringLiteral("quoted-printable");
        else if (!FContentType.isEmpty())
            FBodyTransferEncoding = QStringLiteral("7bit");
    }

    QString e, c;
    ChooseHeaderCharset(e, c);
    // Starting from the raw headers keeps those this class has no field for. The calls below then
    // replace the known ones.
    FLastGeneratedHeaders.Assign(FRawHeaders);
    // True when one part and a blank body make the multipart wrapping needless.
    FSinglePartMime = FEncoding == meMIME && FParts.Count() == 1 && BodyIsBlank();
    TIdHeaderList &h = FLastGeneratedHeaders;

    h.SetHeaderValue(QStringLiteral("From"), EncodeAddressList(FFromList, e, c, true));
    h.SetHeaderValue(QStringLiteral("Subject"), EncodeHeaderText(FSubject, QString(), e, c));
    h.SetHeaderValue(QStringLiteral("To"), EncodeAddressList(FRecipients, e, c, false));
    h.SetHeaderValue(QStringLiteral("Cc"), EncodeAddressList(FCCList, e, c, false));
    // Blind copies are kept in a saved file but set empty otherwise, which also covers a Bcc that
    // came with the raw headers. Without this the recipients would see them.
    h.SetHeaderValue(QStringLiteral("Bcc"),
                     FSavingToFile ? EncodeAddressList(FBccList, e, c, false) : QString());
    h.SetHeaderValue(QStringLiteral("Newsgroups"), FNewsGroups.join(u','));

    if (FEncoding != meMIME) {
        // Content headers make it a MIME message (RFC 2045 section 4).
        const bool mime = !FContentType.isEmpty() || !FBodyTransferEncoding.isEmpty();
        h.SetHeaderValue(QStringLiteral("MIME-Version"), mime ? QStringLiteral("1.0") : QString());
        h.SetHeaderValue(QStringLiteral("Content-Transfer-Encoding"), FBodyTransferEncoding);
        h.SetHeaderValue(QStringLiteral("Content-Type"), FContentType);
    } else if (FSinglePartMime) {
        h.SetHeaderValue(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
        // These three are emptied because the raw headers copied above may still describe the
        // message as it came. No boundary is announced in this form.
        h.SetHeaderValue(QStringLiteral("Content-Type"), QString());
        h.SetHeaderValue(QStringLiteral("Content-Transfer-Encoding"), QString());
        h.SetHeaderValue(QStringLiteral("Content-Disposition"), QString());
    } else {
        // The parameters are added to a local copy, so FContentType stays a bare type. A boundary
        // was made above for any MIME message but is announced only when there are parts to
        // separate.
        QString type = FContentType;
        if (!FCharSet.isEmpty())
            type += QStringLiteral(";\r\n\tcharset=\"") + FCharSet + u'"';
        if (FParts.Count() > 0)
            type += QStringLiteral("; boundary=\"") + boundary + u'"';
        h.SetHeaderValue(QStringLiteral("Content-Type"), type);
        h.SetHeaderValue(QStringLiteral("MIME-Version"), QStringLiteral("1.0"));
        h.SetHeaderValue(QStringLiteral("Content-Transfer-Encoding"), FBodyTransferEncoding);
    }

    // The single sender goes through a list so that the same encoder can be used as for the other
    // address headers.
    TIdEMailAddressList sender;
    sender.SetAddressText(FSender.Text());
    h.SetHeaderValue(QStringLiteral("Sender"), EncodeAddressList(sender, e, c, false));
    h.SetHeaderValue(QStringLiteral("Reply-To"), EncodeAddressList(FReplyTo, e, c, false));
    h.SetHeaderValue(QStringLiteral("Organization"), EncodeHeaderText(FOrganization, QString(), e, c));
    h.SetHeaderValue(QStringLiteral("Disposition-Notification-To"),
                     EncodeAddressItem(FReceiptRecipient, e, c, false));
    h.SetHeaderValue(QStringLiteral("References"), FReferences);
    h.SetHeaderValue(QStringLiteral("Date"), DateTimeToRfc5322(UseNowForDate() ? zv::now() : FDate));
    // The enumerators run from 0 to 4 and the header from 1 to 5, hence the 1 added;
    // PriorityFromText takes it off again. Normal priority is not written.
    if (FPriority != mpNormal)
        h.SetHeaderValue(QStringLiteral("X-Priority"), QString::number(static_cast<int>(FPriority) + 1));
    else
        h.SetHeaderValue(QStringLiteral("X-Priority"), QString());
    // Each extra header must stay one line, so line breaks and NUL are taken out before it is
    // added.
    for (const QString &line : FExtraHeaders.Lines()) {
        QString clean = line;
        clean.remove(u'\r').remove(u'\n').remove(QChar(0));
        h.Add(clean);
    }
    // Unlike the fields above, an empty value is not written, so an In-Reply-To from the raw
    // headers stays.
    if (!FInReplyTo.isEmpty())
        h.SetHeaderValue(QStringLiteral("In-Reply-To"), FInReplyTo);
}

// Fills the fields from FRawHeaders, which must be complete by then and are not changed. It adds
// the boundary to the stack without emptying it, so the message should have been cleared before.
void TIdMessage::ReadHeaderFields()
{
    const TIdHeaderList &h = FRawHeaders;
    const QString contentType = h.GetHeaderValue(QStringLiteral("Content-Type"));
    {
        const qsizetype semi = contentType.indexOf(u';');
        FContentType = TrimBlanks(semi < 0 ? contentType : contentType.left(semi));
        if (FContentType.isEmpty())
            FContentType = QStringLiteral("text/plain");
    }
    FCharSet = CharsetFromContentType(contentType).toUpper();
    FContentTransferEncoding = h.GetHeaderValue(QStringLiteral("Content-Transfer-Encoding"));
    FContentDisposition = h.GetHeaderValue(QStringLiteral("Content-Disposition"));
    FSubject = DecodeHeaderText(h.GetHeaderValue(QStringLiteral("Subject")), this);
    FFromList.SetAddressText(DecodeHeaderText(h.GetHeaderValue(QStringLiteral("From")), this));
    SetMessageId(h.GetHeaderValue(QStringLiteral("Message-Id")));
    {
        FNewsGroups.clear();
        const QString groups = h.GetHeaderValue(QStringLiteral("Newsgroups"));
        // Splits at commas outside quotes and drops empty entries; the quotes stay part of the
        // name. The list a,"b,c",,d gives a, "b,c" and d.
        bool inQuote = false;
        QString current;
        for (const QChar ch : groups) {
            if (ch == u'"')
                inQuote = !inQuote;
            if (ch == u',' && !inQuote) {
                if (!TrimBlanks(current).isEmpty())
                    FNewsGroups << TrimBlanks(current);
                current.clear();
            } else {
                current += ch;
            }
        }
        if (!TrimBlanks(current).isEmpty())
            FNewsGroups << TrimBlanks(current);
    }
    // An encoded word counts as one only when blanks set it apart. Some senders write it right
    // after the comma, so a tab is put between them before decoding.
    auto addressHeader = [&](const char *name) {
        QString value = h.GetHeaderValue(QLatin1String(name));
        value.replace(QLatin1String(",=?"), QLatin1String(",\t=?"));
        return DecodeHeaderText(value, this);
    };
    FRecipients.SetAddressText(addressHeader("To"));
    FCCList.SetAddressText(addressHeader("Cc"));
    FBccList.SetAddressText(addressHeader("Bcc"));
    FOrganization = h.GetHeaderValue(QStringLiteral("Organization"));
    FReceiptRecipient.SetText(
        DecodeHeaderText(h.GetHeaderValue(QStringLiteral("Disposition-Notification-To")), this));
    // The older Return-Receipt-To is used only when the standard header names nobody.
    if (FReceiptRecipient.Text().isEmpty())
        FReceiptRecipient.SetText(
            DecodeHeaderText(h.GetHeaderValue(QStringLiteral("Return-Receipt-To")), this));
    FReferences = h.GetHeaderValue(QStringLiteral("References"));
    FReplyTo.SetAddressText(DecodeHeaderText(h.GetHeaderValue(QStringLiteral("Reply-To")), this));
    const QString date = h.GetHeaderValue(QStringLiteral("Date"));
    // A missing or unreadable date ends as a null FDate.
    FDate = date.isEmpty() ? QDateTime() : Rfc5322ToDateTime(date);
    FSender.SetText(DecodeHeaderText(h.GetHeaderValue(QStringLiteral("Sender")), this));
    const QString priority = h.GetHeaderValue(QStringLiteral("Priority"));
    FPriority =
        PriorityFromText(priority.isEmpty() ? h.GetHeaderValue(QStringLiteral("X-Priority")) : priority);
    const QString boundary = ExtractBoundaryParam(contentType);
    // The message's own boundary goes on the stack with parent -1, as in BuildHeaders.
    if (!boundary.isEmpty())
        FBoundaryStack.PushBoundary(boundary, -1);
    // The presence of MIME-Version decides, whatever its value. ResolveContentType gives its
    // defaults only for meMIME.
    FEncoding = h.GetHeaderValue(QStringLiteral("MIME-Version")).isEmpty() ? mePlainText : meMIME;
}

// The file is opened before anything is cleared, so one that cannot be opened leaves the message
// as it was.
void TIdMessage::LoadFromFile(const QString &fileName, bool headersOnly)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        throw EIdMessageCannotLoad(QStringLiteral("Cannot load message from file %1").arg(fileName));
    ReadFromStream(file, headersOnly);
}

void TIdMessage::ReadFromStream(QIODevice &stream, bool headersOnly)
{
    Clear();
    TIdMessageClient client;
    client.ReadMessageFromStream(*this, stream, headersOnly);
}

void TIdMessage::SaveToPlainFile(const QString &fileName)
{
    // Exports write many files at once: no flush to disk per file. A failed
    // write removes its half file.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EIdException(QStringLiteral("Cannot create file %1").arg(fileName));
    FSavingToFile = true;
    // The flag has to fall on every way out, or a later sending would show the Bcc recipients.
    const auto done = qScopeGuard([this] { FSavingToFile = false; });
    try {
        WriteToStream(file, false, true);
        // flush brings out errors of buffered data, such as a full disk, while the half file can
        // still be removed.
        if (!file.flush())
            throw EIdException(QStringLiteral("Cannot write file %1").arg(fileName));
    } catch (...) {
        // Closed before it is removed, since Windows does not delete an open file.
        file.close();
        file.remove();
        throw;
    }
}

void TIdMessage::SaveToFile(const QString &fileName, bool headersOnly)
{
    // Written beside and renamed into place: a failed save leaves no half file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EIdException(QStringLiteral("Cannot create file %1").arg(fileName));
    FSavingToFile = true;
    try {
        WriteToStream(file, headersOnly);
    } catch (...) {
        FSavingToFile = false;
        // Gives up the temporary file; a file already under that name keeps its old content.
        file.cancelWriting();
        throw;
    }
    FSavingToFile = false;
    // The target is replaced only here, and write errors noticed late are reported here too.
    if (!file.commit())
        throw EIdException(QStringLiteral("Cannot write file %1").arg(fileName));
}

// The normal form doubles leading dots and ends with a line holding a single dot, as mail data
// travels in SMTP. `plain` turns both off for files read by other programs. With headers only
// there is no closing dot.
void TIdMessage::WriteToStream(QIODevice &stream, bool headersOnly, bool plain)
{
    TIdMessageClient client(&stream, TIdMessageLineReader::skStream);
    client.DotStuffing = !plain;
    client.WriteMessage(*this, headersOnly);
    if (!headersOnly && !plain && stream.write(".\r\n") != 3)
        throw EIdException(QStringLiteral("Error writing message: ") + stream.errorString());
}

// ---------------------------------------------------------------------------
// Helpers

QString ExtractBoundaryParam(const QString &contentType)
{
    // The boundary parameter, also in its RFC 2231 forms (boundary*=,
    // boundary*0=); a header without a well-formed parameter list is
    // searched for the word itself.
    bool found = false;
    const QString param = MimeParamValue(contentType, QStringLiteral("boundary"), &found);
    // The boundary comes back in upper case, so what it is compared with must be raised too. The
    // length limit applies on both ways out.
    if (found)
        return TrimBlanks(param).toUpper().left(998);
    const QString upper = contentType.toUpper();
    const qsizetype at = upper.indexOf(QLatin1String("BOUNDARY"));
    if (at < 0)
        return {};
    // 8 is the length of BOUNDARY. Blanks may stand on both sides of the equals sign: = "AB"; X is
    // cut to "AB" and then loses its quotes.
    QString rest = TrimBlanks(upper.mid(at + 8));
    if (rest.startsWith(u'='))
        rest = TrimBlanks(rest.mid(1));
    const qsizetype semi = rest.indexOf(u';');
    if (semi >= 0)
        rest = rest.left(semi);
    if (rest.startsWith(u'"')) {
        const qsizetype close = rest.indexOf(u'"', 1);
        rest = close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
    }
    // No boundary line can be longer than a line may be (RFC 2046 5.1.1).
    return TrimBlanks(rest).left(998);
}

QString CharsetFromContentType(const QString &contentType)
{
    bool found = false;
    const QString param = MimeParamValue(contentType, QStringLiteral("charset"), &found);
    if (found)
        return TrimBlanks(param);
    // Reached only when the parser finds no charset. Two spellings are tried, and `skip` is the
    // length of each: 8 for CHARSET= and 10 for the one with blanks. The case of the value is
    // kept.
    qsizetype at = contentType.indexOf(QLatin1String("CHARSET="), 0, Qt::CaseInsensitive);
    qsizetype skip = 8;
    if (at < 0) {
        at = contentType.indexOf(QLatin1String("CHARSET = "), 0, Qt::CaseInsensitive);
        skip = 10;
    }
    return at < 0 ? QString() : paramAfter(contentType, at + skip);
}

// Builds a Content-Type to carry a part's type elsewhere: the type, the charset, then the
// remaining parameters without the file name. A part with text/plain, charset utf-8, format=flowed
// and a name keeps all but the name. With neither a type nor a fallback the result is empty.
QString CarriedContentType(const TIdMessagePart &part, const QString &fallbackType)
{
    QString out = part.ContentType();
    if (out.isEmpty())
        out = fallbackType;
    if (out.isEmpty())
        return out;
    const QString charset = part.CharSet();
    if (!charset.isEmpty())
        out += QStringLiteral("; charset=") + QuotedMimeParam(charset);
    for (const TMimeParam &p :
         ParseMimeParams(part.PartHeaders().GetHeaderValue(QStringLiteral("Content-Type")))) {
        // The part before the first asterisk is compared, so the split and encoded forms such as
        // name*0* are left out together with name. The charset is skipped only if it was written
        // above.
        const QString base = p.name.section(u'*', 0, 0);
        if (base == QLatin1String("name") || (base == QLatin1String("charset") && !charset.isEmpty()))
            continue;
        // An RFC 2231 value (name*=...) is written bare, as it came.
        out += QStringLiteral("; ") + p.name + u'=' +
               (p.name.contains(u'*') ? p.value : QuotedMimeParam(p.value));
    }
    return out;
}

void SetCarriedContentType(TIdMessagePart &part, const QString &contentType)
{
    // The charset follows the type, because the type setter of a text part carries the former
    // charset over.
    part.SetContentType(contentType);
    part.SetCharSet(CharsetFromContentType(contentType));
}

TIdMessagePriority PriorityFromText(const QString &text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("non-priority")))
        return mpLow;
    if (lower.contains(QLatin1String("urgent")))
        return mpHigh;
    // Only the first word counts, so "1 (Highest)" reads as 1 and gives 0. Text that is no number,
    // or none at all, is taken as 3, the middle value; 9 is held to 4.
    const QString word = TrimBlanks(text).section(u' ', 0, 0);
    bool ok = false;
    int n = word.toInt(&ok);
    if (!ok)
        n = 3;
    // Numbers outside 1 to 5 are taken as the nearest priority.
    return static_cast<TIdMessagePriority>(std::clamp(n - 1, 0, 4));
}

// Writes local time with its offset. The C locale gives English day and month names whatever the
// system speaks. The sign is written apart and both numbers are taken absolute: -210 minutes gives
// -0330.
QString DateTimeToRfc5322(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const QLocale c = QLocale::c();
    return c.toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2")
               .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

// Sorts words by their look and by what has been found so far, not by fixed places, so "1 Jul
// 2003" and "Jul 1 2003" both work. Returns local time, or a null value if no date comes out.
QDateTime Rfc5322ToDateTime(const QString &text)
{
    // RFC 5322 3.3 with the obsolete forms of 4.3 (two-digit years, zone names).
    QString s;
    // Drops comments in parentheses, nested ones too. Commas become blanks, so that "Tue,1" still
    // splits into two words.
    int depth = 0;
    for (const QChar ch : text) {
        if (ch == u'(')
            ++depth;
        else if (ch == u')' && depth > 0)
            --depth;
        else if (depth == 0)
            s += ch == u',' ? u' ' : ch;
    }
    QStringList tokens = s.split(u' ', Qt::SkipEmptyParts);
    static const char *months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    // Compares the first three letters, so a full name such as July is found too. 0 means that the
    // word is no month.
    auto monthOf = [](const QString &t) {
        for (int m = 0; m < 12; ++m)
            if (t.left(3).compare(QLatin1String(months[m]), Qt::CaseInsensitive) == 0)
                return m + 1;
        return 0;
    };
    int day = 0, month = 0, year = -1, offsetMinutes = 0;
    QTime time;
    bool haveZone = false;
    for (const QString &t : tokens) {
        bool isNumber = false;
        const int n = t.toInt(&isNumber);
        if (t.contains(u':') && !time.isValid()) {
            const QStringList hms = t.split(u':');
            time =
                QTime(hms.value(0).toInt(), hms.value(1).toInt(), hms.size() > 2 ? hms.value(2).toInt() : 0);
        } else if ((t.startsWith(u'+') || t.startsWith(u'-')) && t.size() >= 5 && time.isValid() &&
                   !haveZone) {
            // The digits are hours and minutes: +0530 gives 530, then 5 * 60 + 30 = 330 minutes.
            // This branch must stay ahead of the numbers, since toInt reads +0200 as 200, which
            // could pass for a year when the year comes last.
            const int v = t.mid(1, 4).toInt();
            offsetMinutes = (v / 100) * 60 + v % 100;
            if (t.startsWith(u'-'))
                offsetMinutes = -offsetMinutes;
            haveZone = true;
        } else if (isNumber && day == 0 && t.size() <= 2 && month == 0) {
            // Here the day stands before the month; the next branch takes it after the month.
            // Longer numbers fall through to the year.
            day = n;
        } else if (isNumber && day == 0 && month != 0 && t.size() <= 2) {
            day = n;
        } else if (isNumber && year < 0 && (day != 0 || month != 0)) {
            // Short years follow RFC 5322: 03 becomes 2003, 99 becomes 1999, and the three-digit
            // 103 becomes 2003.
            year = n;
            if (t.size() <= 2)
                year += n < 50 ? 2000 : 1900;
            else if (t.size() == 3)
                year += 1900;
        } else if (!isNumber && month == 0 && monthOf(t)) {
            month = monthOf(t);
        } else if (!isNumber && time.isValid() && !haveZone) {
            // Zone names count only after the time, so a weekday in front is not tried. An unknown
            // name leaves the offset at 0, which is UTC.
            static const struct
            {
                const char *name;
                int hours;
            } zones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"EST", -5},
                         {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                         {"PST", -8}, {"PDT", -7}, {"CET", 1},  {"CEST", 2}};
            for (const auto &z : zones)
                if (t.compare(QLatin1String(z.name), Qt::CaseInsensitive) == 0) {
                    offsetMinutes = z.hours * 60;
                    haveZone = true;
                }
        }
    }
    // A day or month that was not found is still 0 and makes the date invalid.
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    if (!time.isValid())
        time = QTime(0, 0);
    // The time is read in the sender's zone and then converted: 10:52:37 +0200 is 08:52:37 UTC,
    // shown in local time. QTimeZone takes seconds, hence the factor 60.
    return QDateTime(date, time, QTimeZone(offsetMinutes * 60)).toLocalTime();
}
