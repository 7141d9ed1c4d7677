/*
 * Splits message text into MIME and uuencoded parts, decodes their bodies, and encodes content the
 * other way. Lines come from TIdMessageLineReader; FindStart offers a line to the registered
 * decoder infos in order, and the first that recognises it supplies the decoder. ReadPartHeader
 * has to run before ReadPartBody, which takes the transfer encoding from the headers collected
 * there. The MIME body loop stops at a delimiter and returns the decoder for the next part, or
 * null after a closing delimiter. All MIME decoders of a message work on its one boundary stack,
 * so pushes and pops must follow the order of the lines.
 */
#include "mail/core/mime_coder.h"

#include "foundation/text_utils.h"
#include "mail/core/header_coder.h"
#include "mail/core/logging.h"
#include "mail/core/message.h"
#include "mail/core/mime_params.h"
#include "services/mime/id_exception.h"
#include "services/mime/mail_strings.h"
#include "services/mime/transfer_codecs.h"

#include <QAbstractSocket>
#include <QBuffer>
#include <QIODevice>
#include <QMutex>
#include <QStringDecoder>

#include <cstring>

namespace {

// Bytes asked for per read; on a connection also the amount of waiting data at which Fill() stops
// waiting for a line end.
constexpr qint64 kReadChunk = 64 * 1024;

bool startsWithNoCase(QByteArrayView s, QByteArrayView prefix)
{
    // The sizes are compared first because first() needs at least that many bytes.
    return s.size() >= prefix.size() && s.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

QByteArrayView trimmedRight(QByteArrayView s)
{
    // Everything up to the blank counts, control characters too. Without the unsigned cast, bytes
    // from 0x80 up could be negative and would be cut off as well.
    qsizetype n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return s.first(n);
}

// Header bytes as text: UTF-8 when they are valid UTF-8, else Latin-1.
QString headerText(QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end an error instead of saved state, so such bytes
    // also fall back to Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

// The level of the boundary stack (0 = innermost) whose delimiter the line
// is: "--" and the boundary, or with "--" after it for the close-delimiter
// (RFC 2046 5.1.1; trailing blanks are transport padding), compared ignoring
// case. -1 when it is none.
int boundaryLevel(TIdMIMEBoundary &stack, QByteArrayView line, bool &closing)
{
    closing = false;
    if (line.size() < 2 || line[0] != '-' || line[1] != '-')
        return -1;
    // Trimming can't remove the two dashes, so at least two bytes remain for sliced(2).
    const QByteArrayView l = trimmedRight(line).sliced(2);
    for (int k = 0; k < stack.Depth(); ++k) {
        const QByteArray b = stack.GetEntry(k).toLatin1();
        if (b.isEmpty() || l.size() < b.size() || l.first(b.size()).compare(b, Qt::CaseInsensitive) != 0)
            continue;
        // With the boundary "abc", "--abc" leaves nothing and "--abc--" leaves "--". "--abcd"
        // leaves "d", which is no match here, but the search goes on because an outer boundary may
        // be "abcd".
        const QByteArrayView rest = l.sliced(b.size());
        if (rest.isEmpty())
            return k;
        if (rest == "--") {
            closing = true;
            return k;
        }
    }
    return -1;
}

// Reduces a name taken from a message to its last path component: "a/b\c" becomes "c". Reserved
// and control characters become "_", and so does a name that is just "." or "..". A name ending in
// a slash comes out empty.
QString sanitizeFileName(QString name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    for (QChar &c : name)
        if (IsReservedFileNameChar(c) || c.unicode() < ' ' || c.unicode() == 127)
            c = u'_';
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

// The order of the entries is the order in which FindStart asks them, so MIME gets a line before
// UUE does. The lock guards the vector.
struct DecoderRegistry
{
    QMutex lock;
    std::vector<std::pair<QString, std::unique_ptr<TIdMessageDecoderInfo>>> entries;
    DecoderRegistry()
    {
        entries.emplace_back(QStringLiteral("MIME"), std::make_unique<TIdMessageDecoderInfoMIME>());
        entries.emplace_back(QStringLiteral("UUE"), std::make_unique<TIdMessageDecoderInfoUUE>());
    }
};

DecoderRegistry &decoders()
{
    // Built on first use, so a registration made during static initialisation of another source
    // file finds a complete registry.
    static DecoderRegistry r;
    return r;
}

// The registry keeps factories rather than encoders: each CreateEncoder call returns a new object
// owned by the caller, so settings of one encoding job don't reach another.
class TIdMessageEncoderInfoQuotedPrintable : public TIdMessageEncoderInfo
{
public:
    std::unique_ptr<TIdMessageEncoder> CreateEncoder() const override
    {
        return std::make_unique<TIdMessageEncoderQuotedPrintable>();
    }
};
class TIdMessageEncoderInfoUUE : public TIdMessageEncoderInfo
{
public:
    std::unique_ptr<TIdMessageEncoder> CreateEncoder() const override
    {
        return std::make_unique<TIdMessageEncoderUUE>();
    }
};
class TIdMessageEncoderInfoXXE : public TIdMessageEncoderInfo
{
public:
    std::unique_ptr<TIdMessageEncoder> CreateEncoder() const override
    {
        return std::make_unique<TIdMessageEncoderXXE>();
    }
};

// The infos sit behind unique_ptr, so their addresses stay the same when the vector grows.
// FindMessageEncoder relies on this, as its pointers are used after the lock is released.
struct EncoderRegistry
{
    QMutex lock;
    std::vector<std::pair<QString, std::unique_ptr<TIdMessageEncoderInfo>>> entries;
    EncoderRegistry()
    {
        entries.emplace_back(QStringLiteral("MIME"), std::make_unique<TIdMessageEncoderInfoMIME>());
        entries.emplace_back(QStringLiteral("QP"), std::make_unique<TIdMessageEncoderInfoQuotedPrintable>());
        entries.emplace_back(QStringLiteral("UUE"), std::make_unique<TIdMessageEncoderInfoUUE>());
        entries.emplace_back(QStringLiteral("XXE"), std::make_unique<TIdMessageEncoderInfoXXE>());
    }
};

EncoderRegistry &encoders()
{
    static EncoderRegistry r;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------

TIdMessageLineReader::TIdMessageLineReader(QIODevice &device, TSourceKind kind)
    : FDevice(device), FConnection(kind == skConnection),
      FDotted(kind == skConnection || kind == skStreamDotted)
{
    // Only a plain stream with random access is probed; the other kinds have their dot handling
    // fixed by the initialiser above.
    if (kind == skStream && !device.isSequential()) {
        // Our own message files end with the line "."; others are read verbatim.
        const qint64 pos = device.pos();
        const qint64 size = device.size();
        // At most the last 8 bytes are examined, and none before the current position. A tail of
        // "\r\n.\r\n" is trimmed to "\r\n." and switches dot handling on; a text ending in
        // "etc.\r\n" does not.
        if (size > 0 && device.seek(std::max<qint64>(pos, size - 8))) {
            QByteArray tail = device.read(8);
            while (tail.endsWith('\n') || tail.endsWith('\r'))
                tail.chop(1);
            FDotted = tail == "." || tail.endsWith("\n.") || tail.endsWith("\r.");
        }
        // The probe must leave the position untouched, since reading starts from there.
        device.seek(pos);
    }
}

bool TIdMessageLineReader::Fill()
{
    // The end is remembered, so the device isn't asked again once it has been reported.
    if (FEof)
        return false;
    // Keep the unread rest at the front; the buffer keeps its capacity.
    const qsizetype rest = FBuffer.size() - FPos;
    // Moving the rest to the front changes FPos to 0. Line views handed out earlier and any
    // absolute index into the buffer are invalid afterwards.
    if (FPos > 0) {
        if (rest > 0)
            std::memmove(FBuffer.data(), FBuffer.constData() + FPos, static_cast<size_t>(rest));
        FBuffer.truncate(rest);
        FPos = 0;
    }
    if (FConnection) {
        // From a connection only whole lines are taken, so nothing after the
        // end of the message is read away from the protocol.
        while (!FDevice.canReadLine() && FDevice.bytesAvailable() < kReadChunk) {
            if (!FDevice.isOpen())
                return FEof = true, false;
            if (!FDevice.waitForReadyRead(ReadTimeout)) {
                // Data may have arrived although the wait reported failure, so the conditions are
                // tested again before it is taken as an error.
                if (FDevice.canReadLine() || FDevice.bytesAvailable() >= kReadChunk)
                    break;
                // A random access device at its end is a normal end of data, not a timeout.
                if (!FDevice.isSequential() && FDevice.atEnd())
                    return FEof = true, false;
                const auto *socket = qobject_cast<QAbstractSocket *>(&FDevice);
                if (!FDevice.isOpen() || (socket && socket->state() != QAbstractSocket::ConnectedState)) {
                    // The peer has closed but left bytes behind; they are still handed out, even
                    // without a line end. The exception comes only when nothing is left.
                    if (FDevice.bytesAvailable() > 0)
                        break;
                    throw EIdException(QStringLiteral("Connection Closed Gracefully."));
                }
                throw EIdException(QStringLiteral("Read timed out."));
            }
        }
        // QIODevice::readLine stores a terminating zero and counts it in the size it is given,
        // hence the extra byte for kReadChunk bytes of data. Truncating afterwards removes it
        // again.
        FBuffer.resize(rest + kReadChunk + 1);
        const qint64 got = FDevice.readLine(FBuffer.data() + rest, kReadChunk + 1);
        FBuffer.truncate(rest + std::max<qint64>(got, 0));
        return got > 0;
    }
    if (FBuffer.capacity() < rest + kReadChunk)
        FBuffer.reserve(rest + kReadChunk);
    FBuffer.resize(rest + kReadChunk);
    const qint64 got = FDevice.read(FBuffer.data() + rest, kReadChunk);
    // A failed read returns -1, which must not shorten the unread rest.
    FBuffer.truncate(rest + std::max<qint64>(got, 0));
    if (got <= 0 && !FConnection) {
        FEof = true;
        return false;
    }
    return true;
}

void TIdMessageLineReader::UnreadLine(const QByteArray &line)
{
    // There is room for one line only; a second call before the next ReadLine replaces the first.
    FUnread = line;
    FHasUnread = true;
}

// Returns a view that is valid only until the next call. Lines end at LF or CR LF, or with
// crlfOnly at CR LF alone. A long line without an end in the buffer is handed out in pieces, with
// FPartial set on each piece but the last. False means the end line or the end of the data.
bool TIdMessageLineReader::ReadLine(QByteArrayView &line, bool crlfOnly)
{
    // A line put back has already been through the dot handling, so it is returned as it is; going
    // through it twice would turn "..a" into "a" by way of ".a".
    if (FHasUnread) {
        FHasUnread = false;
        FLineCopy = FUnread;
        line = FLineCopy;
        FPartial = false;
        return true;
    }
    if (FEnded)
        return false;
    qsizetype searchFrom = FPos;
    for (;;) {
        const qsizetype lf = FBuffer.indexOf('\n', searchFrom);
        if (lf >= 0) {
            // In binary content a bare LF is data: "a\nb\r\n" is the single line "a\nb".
            if (crlfOnly && (lf == FPos || FBuffer[lf - 1] != '\r')) {
                searchFrom = lf + 1;
                continue;
            }
            const qsizetype end = lf > FPos && FBuffer[lf - 1] == '\r' ? lf - 1 : lf;
            line = QByteArrayView(FBuffer.constData() + FPos, end - FPos);
            FPos = lf + 1;
            FPartial = false;
            break;
        }
        const qsizetype available = FBuffer.size() - FPos;
        // Caps what an endless line can make the buffer hold: the piece goes out now and the rest
        // follows in later calls.
        if (available >= MaxPiece) {
            qsizetype take = MaxPiece;
            if (FBuffer[FPos + take - 1] == '\r')
                --take; // keep a CR LF together
            line = QByteArrayView(FBuffer.constData() + FPos, take);
            FPos += take;
            FPartial = true;
            break;
        }
        // Kept as an offset from FPos, because Fill() moves the data and an absolute index would
        // point to the wrong byte.
        const qsizetype scanned = searchFrom - FPos;
        if (!Fill()) {
            // The data ended without a line end; what remains is the last line, without a CR left
            // at its end.
            if (FBuffer.size() - FPos > 0) {
                line = QByteArrayView(FBuffer.constData() + FPos, FBuffer.size() - FPos);
                if (line.endsWith('\r'))
                    line.chop(1);
                FPos = FBuffer.size();
                FPartial = false;
                break;
            }
            FEnded = true;
            return false;
        }
        searchFrom = FPos + scanned;
    }
    // Dots count only at the start of a real line. A later piece of a long line may begin with "."
    // by chance and must stay unchanged.
    const bool lineStart = !FPrevPartial;
    FPrevPartial = FPartial;
    if (FDotted && lineStart && !line.isEmpty() && line[0] == '.') {
        if (line.size() == 1 && !FPartial) {
            FEnded = true;
            return false;
        }
        // Only a doubled dot is reduced: "..a" gives ".a", while ".a" is passed on unchanged.
        if (line.size() >= 2 && line[1] == '.')
            line = line.sliced(1);
    }
    return true;
}

// ---------------------------------------------------------------------------

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage *owner, TIdMessageLineReader *source)
    : TIdMessageDecoder(owner, source)
{
    // Without an owner there is no boundary and no body encoding. BodyEncoded marks a message
    // whose whole body is one encoded part, described by the headers of the message itself.
    if (owner) {
        PartBoundary = owner->BoundaryStack().TopBoundary();
        BodyEncoded = !owner->ContentTransferEncoding().isEmpty() && owner->SinglePartMime();
    }
}

void TIdMessageDecoderMIME::ReadPartHeader()
{
    // Such a body has no part headers in the source. Reading lines here would swallow content, so
    // the part is classified from the message headers.
    if (BodyEncoded) {
        ClassifyPart(FOwner->RawHeaders().GetHeaderValue(QStringLiteral("Content-Type")),
                     FOwner->ContentDisposition());
        return;
    }
    int lines = 0;
    qsizetype bytes = 0;
    QByteArrayView line;
    bool continuing = false;
    for (;;) {
        if (!FSource->ReadLine(line)) {
            PartKind = pkEnd;
            return;
        }
        // Partial() describes the line just read, so the flag from the round before tells whether
        // this one continues it. The first piece of an overlong line is kept.
        const bool piece = continuing;
        continuing = FSource->Partial();
        if (piece)
            continue; // the rest of an overlong header line is dropped
        if (line.isEmpty())
            break;
        // Lines beyond the limits are still read, just not stored, so that the loop reaches the
        // blank line and the body starts in the right place.
        if (++lines > MaxHeaderLines || (bytes += line.size()) > MaxHeaderBytes)
            continue;
        const QString text = headerText(line);
        // A folded line joins the value before it, its first blank or tab replaced by one space.
        // If it is the very first line there is nothing to join, and it becomes an entry of its
        // own.
        if (line[0] == ' ' || line[0] == '\t') {
            if (HeaderValues.isEmpty())
                HeaderValues.append(text.mid(1));
            else
                HeaderValues.last() += u' ' + text.mid(1);
            continue;
        }
        const qsizetype colon = text.indexOf(u':');
        if (colon < 0) {
            HeaderValues.append(text);
            continue;
        }
        // Stored in the name=value form that NameValueOf looks up: "Content-Type : text/plain"
        // becomes "Content-Type=text/plain".
        qsizetype nameEnd = colon;
        while (nameEnd > 0 && text.at(nameEnd - 1) == u' ')
            --nameEnd;
        qsizetype valueStart = colon + 1;
        while (valueStart < text.size() && text.at(valueStart) == u' ')
            ++valueStart;
        HeaderValues.append(text.left(nameEnd) + u'=' + text.mid(valueStart));
    }
    // A nested multipart opens a new level on the stack, and its boundary becomes the one that
    // ends this part's text. At MaxDepth nothing more is pushed, so the delimiters of deeper
    // levels are read as ordinary content.
    const QString contentType = NameValueOf(HeaderValues, QStringLiteral("Content-Type"));
    if (contentType.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive) && FOwner &&
        FOwner->BoundaryStack().Depth() < MaxDepth) {
        const QString boundary = ExtractBoundaryParam(contentType);
        if (boundary.isEmpty()) {
            FOwner->BoundaryStack().PushBoundary(PartBoundary, FOwner->MessageParts().Count());
        } else {
            FOwner->BoundaryStack().PushBoundary(boundary, FOwner->MessageParts().Count());
            PartBoundary = boundary;
        }
    }
    ClassifyPart(contentType, NameValueOf(HeaderValues, QStringLiteral("Content-Disposition")));
}

void TIdMessageDecoderMIME::ClassifyPart(const QString &contentType, const QString &disposition)
{
    const qsizetype semi = disposition.indexOf(u';');
    const QString dispositionType = TrimBlanks(semi < 0 ? disposition : disposition.left(semi));
    PartFileName = FileNameFromParams(contentType, semi < 0 ? QString() : disposition.mid(semi));
    // The content type decides first: an "image/png" part is an attachment even when its
    // disposition says inline. For text, multipart or a missing type, only the disposition
    // "attachment" makes it one.
    if (!contentType.isEmpty() && contentType != QLatin1String("text") &&
        !contentType.startsWith(QLatin1String("text/"), Qt::CaseInsensitive) &&
        !contentType.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive))
        PartKind = pkAttachment;
    else
        PartKind = dispositionType.compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0
                       ? pkAttachment
                       : pkText;
}

QString TIdMessageDecoderMIME::FileNameFromParams(const QString &contentType,
                                                  const QString &dispositionParams)
{
    // The disposition's filename takes precedence over the name parameter of the content type.
    QString name = TrimBlanks(MimeParamValue(u';' + dispositionParams, QStringLiteral("filename")));
    if (name.isEmpty())
        name = TrimBlanks(MimeParamValue(contentType, QStringLiteral("name")));
    if (name.isEmpty())
        return {};
    // Decoding comes before sanitising, because an encoded name can contain slashes that are
    // visible only once decoded.
    return sanitizeFileName(TrimBlanks(DecodeHeaderText(name)));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadPartBody(QIODevice *device, QByteArray *bytes,
                                                                       bool &messageEnd)
{
    // Decoded data goes to the device if there is one, else to the byte array, so one of them must
    // be given. messageEnd becomes true only when the source ran out; a null result without it
    // means that a closing delimiter ended the part.
    messageEnd = false;
    QString encoding;
    if (BodyEncoded) {
        encoding = FOwner->ContentTransferEncoding();
    } else {
        encoding = TrimBlanks(NameValueOf(HeaderValues, QStringLiteral("Content-Transfer-Encoding")));
        if (encoding.isEmpty() &&
            NameValueOf(HeaderValues, QStringLiteral("Content-Type"))
                .startsWith(QLatin1String("application/mac-binhex40"), Qt::CaseInsensitive))
            encoding = QStringLiteral("binhex40");
    }
    // An encoding not listed here leaves None, and the lines are copied undecoded.
    enum { None, Base64, QP, BinHex } kind = None;
    if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0)
        kind = Base64;
    else if (encoding.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) == 0)
        kind = QP;
    else if (encoding.compare(QLatin1String("binhex40"), Qt::CaseInsensitive) == 0)
        kind = BinHex;
    // Passed to ReadLine so that a bare LF stays in the data; otherwise the None branch below
    // would write it back as CR LF.
    const bool binary = encoding.compare(QLatin1String("binary"), Qt::CaseInsensitive) == 0;

    // Content kept in memory is decoded straight into its bytes.
    QBuffer *memory = qobject_cast<QBuffer *>(device);
    // Appending to the array equals writing to the buffer only when its position is at the end, so
    // any other position goes through the device.
    if (memory && memory->isWritable() && memory->pos() == memory->size()) {
        bytes = &memory->buffer();
        device = nullptr;
    } else {
        memory = nullptr;
    }
    const qsizetype startSize = bytes ? bytes->size() : 0;

    TIdDecoderMIMELineByLine base64;
    TIdDecoderQuotedPrintable qp;
    // For None and BinHex the quoted-printable decoder is started and finished without being fed a
    // line, which spares the null checks.
    TIdDecoder *decoder = kind == Base64 ? static_cast<TIdDecoder *>(&base64) : &qp;
    if (device)
        decoder->StartDecoding(device);
    else
        decoder->StartDecoding(bytes);
    QByteArray binhexText;

    std::unique_ptr<TIdMessageDecoder> next;
    TIdMIMEBoundary &stack = FOwner->BoundaryStack();
    bool pendingLineEnd = false; // RFC 2046: the CR LF before a boundary belongs to it
    bool inPiece = false;
    QByteArrayView line;
    for (;;) {
        // The line by which StartsPart recognised the body has already left the reader, so it is
        // processed here before any other is read.
        if (HasFirstLine) {
            HasFirstLine = false;
            line = FirstLine;
        } else if (!FSource->ReadLine(line, binary)) {
            messageEnd = true;
            break;
        }
        const bool partial = FSource->Partial() && !HasFirstLine;
        // A delimiter has to be a whole line. A piece from the middle of a long line may begin
        // with "--" and is still content.
        const bool lineStart = !inPiece;
        inPiece = partial;
        if (lineStart && !partial && !PartBoundary.isEmpty()) {
            // A boundary of this level or, when an inner level was never
            // closed, of an outer one.
            bool closing = false;
            const int level = boundaryLevel(stack, line, closing);
            if (level >= 0) {
                // With "in" inside "out" on the stack, "--out" has level 1: "in" is popped and a
                // decoder for the next part of "out" is made. "--out--" pops both and leaves next
                // null.
                for (int k = 0; k < level; ++k)
                    stack.PopBoundary();
                if (closing)
                    stack.PopBoundary();
                else
                    next = std::make_unique<TIdMessageDecoderMIME>(FOwner, FSource);
                break;
            }
        }
        switch (kind) {
        case Base64:
            if (!line.isEmpty())
                base64.DecodePiece(line);
            break;
        case QP:
            // The line break owed by the line before is written only now that more content
            // follows; before a delimiter it is dropped.
            if (lineStart && pendingLineEnd)
                qp.DecodeLine(QByteArrayView(), true);
            if (partial) {
                qp.DecodeLine(line, false, false);
                pendingLineEnd = false;
            } else {
                pendingLineEnd = !qp.DecodeLine(line, false);
            }
            break;
        case BinHex:
            // BinHex is decoded in one go after the loop, so its text is collected here without
            // line ends. Once the limit is reached, further lines are dropped.
            if (binhexText.size() < 512 * 1024 * 1024)
                binhexText.append(line);
            break;
        case None: {
            QByteArray *out = bytes;
            QByteArray chunk;
            if (device)
                out = &chunk;
            // The lines "a" and "b" before a delimiter give "a\r\nb", with no line end after "b".
            // Pieces of one long line are joined without a break.
            if (lineStart && pendingLineEnd)
                AppendBytes(*out, "\r\n");
            AppendBytes(*out, line);
            pendingLineEnd = !partial;
            // chunk stays empty when the output goes to bytes, so this counts device output only;
            // the size for bytes is worked out at the end.
            DecodedSize += chunk.size();
            if (device)
                device->write(chunk);
            break;
        }
        }
    }
    if (kind == BinHex) {
        TIdDecoderBinHex4 binhex;
        if (device)
            binhex.StartDecoding(device);
        else
            binhex.StartDecoding(bytes);
        try {
            binhex.DecodePiece(binhexText);
        } catch (const EIdMissingColon &e) {
            // nothing decodable; the part stays empty
            qCDebug(zvLogMail) << "decoding a BinHex part:" << e.Message();
        }
        binhex.FinishDecoding();
        DecodedSize += binhex.DecodedSize();
    }
    decoder->FinishDecoding();
    // The growth of the array covers every encoding and leaves out what it held before. For a
    // device, None and BinHex have been counted above, so only the other two are added here.
    if (bytes)
        DecodedSize = bytes->size() - startSize;
    else if (kind == Base64 || kind == QP)
        DecodedSize += decoder->DecodedSize();
    // The data was appended behind the buffer's back, so its position is moved to where writing
    // would have left it.
    if (memory)
        memory->seek(memory->size());
    return next;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::StartsPart(TIdMessage &message,
                                                                         QByteArrayView line,
                                                                         TIdMessageLineReader *source) const
{
    TIdMIMEBoundary &stack = message.BoundaryStack();
    if (stack.Depth() > 0) {
        // A part starts at a delimiter of any open level; the levels inside
        // it are over.
        bool closing = false;
        const int level = boundaryLevel(stack, line, closing);
        // A closing delimiter ends a level but starts no part, and the stack is left alone in that
        // case.
        if (level < 0 || closing)
            return nullptr;
        for (int p = 0; p < level; ++p)
            stack.PopBoundary();
        return std::make_unique<TIdMessageDecoderMIME>(&message, source);
    }
    // With no boundary open, an encoding on the message itself makes its body one part. The first
    // non-empty line starts it and is saved in the decoder, as the reader has already passed it.
    const QString &cte = message.ContentTransferEncoding();
    if (!line.isEmpty() && (cte.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0 ||
                            cte.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) == 0)) {
        auto decoder = std::make_unique<TIdMessageDecoderMIME>(&message, source);
        decoder->FirstLine = line.toByteArray();
        decoder->HasFirstLine = true;
        return decoder;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoUUE::StartsPart(TIdMessage &message,
                                                                        QByteArrayView line,
                                                                        TIdMessageLineReader *source) const
{
    // The shortest match is "begin 644 a": 6 characters, 3 for the mode, a blank and a name of one
    // character make 11.
    if (line.size() < 11 || !startsWithNoCase(line, "begin ") || line[9] != ' ')
        return nullptr;
    bool ok = false;
    const int mode = line.sliced(6, 3).toByteArray().toInt(&ok);
    if (!ok || mode <= 0)
        return nullptr;
    auto decoder = std::make_unique<TIdMessageDecoderUUE>(&message, source);
    decoder->PartFileName = sanitizeFileName(TrimBlanks(headerText(line.sliced(10))));
    decoder->PartKind = TIdMessageDecoder::pkAttachment;
    return decoder;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderUUE::ReadPartBody(QIODevice *device, QByteArray *bytes,
                                                                      bool &messageEnd)
{
    messageEnd = false;
    QByteArrayView line;
    if (!FSource->ReadLine(line)) {
        messageEnd = true;
        return nullptr;
    }
    // An empty line right after "begin" means there is no data, and the part stays empty.
    if (line.isEmpty())
        return nullptr;
    std::unique_ptr<TIdDecoder00E> decoder;
    const unsigned char first = static_cast<unsigned char>(line[0]);
    char fill;
    // The first character of a data line encodes its length. It selects the alphabet: "M", a full
    // 45-byte UUE line, falls in this range, while "h" stands for the same length in XXE.
    if (first >= ' ' && first <= 'U') {
        CodingType = QStringLiteral("UUE");
        decoder = std::make_unique<TIdDecoderUUE>();
        fill = '`';
    } else if (first == 'h') {
        CodingType = QStringLiteral("XXE");
        decoder = std::make_unique<TIdDecoderXXE>();
        fill = '+';
    } else {
        throw EIdException(QStringLiteral("Unrecognized UUE encoding scheme."));
    }
    if (device)
        decoder->StartDecoding(device);
    else
        decoder->StartDecoding(bytes);
    for (;;) {
        const QByteArrayView t = trimmedRight(line);
        if (t.compare("end", Qt::CaseInsensitive) == 0)
            break;
        // A line with only the fill character has length zero and carries no data. A full 45-byte
        // line takes 1 + 60 characters, and what goes beyond 62 is cut off.
        if (!FSource->Partial() && !t.isEmpty() && !(t.size() == 1 && t[0] == fill))
            decoder->DecodePiece(line.first(std::min<qsizetype>(line.size(), 62)));
        if (!FSource->ReadLine(line)) {
            messageEnd = true;
            break;
        }
    }
    decoder->FinishDecoding();
    DecodedSize += decoder->DecodedSize();
    return nullptr;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderList::FindStart(TIdMessage &message, QByteArrayView line,
                                                                    TIdMessageLineReader *source)
{
    DecoderRegistry &r = decoders();
    // The lock is held while StartsPart runs. QMutex isn't recursive here, so an info that
    // registers a decoder or calls FindStart from there would deadlock.
    QMutexLocker locker(&r.lock);
    for (const auto &entry : r.entries)
        if (auto decoder = entry.second->StartsPart(message, line, source))
            return decoder;
    return nullptr;
}

void RegisterMessageDecoder(const QString &name, std::unique_ptr<TIdMessageDecoderInfo> info)
{
    DecoderRegistry &r = decoders();
    QMutexLocker locker(&r.lock);
    // New infos go to the end and are asked only after the earlier ones have declined. A null info
    // must not be passed, since FindStart dereferences every entry.
    r.entries.emplace_back(name, std::move(info));
}

// ---------------------------------------------------------------------------

void TIdMessageEncoderMIME::EncodeContent(QIODevice &source, QIODevice &destination)
{
    if (!source.isSequential())
        source.seek(0);
    TIdEncoderMIME encoder;
    QByteArray out;
    for (;;) {
        // 57 bytes make one Base64 line of 76 characters (57 / 3 * 4). The block size is a
        // multiple of 57, so a full block splits into whole lines without padding.
        const QByteArray block = source.read(57 * 1024);
        if (block.isEmpty())
            break;
        for (qsizetype i = 0; i < block.size(); i += 57) {
            encoder.EncodeInto(QByteArrayView(block).sliced(i, std::min<qsizetype>(57, block.size() - i)),
                               out);
            out.append("\r\n");
        }
        destination.write(out);
        // EncodeInto appends, so the array is emptied after each block or its lines would be
        // written twice.
        out.clear();
    }
}

void TIdMessageEncoderQuotedPrintable::EncodeContent(QIODevice &source, QIODevice &destination)
{
    // Encoded in one go, so the rest of the source and its encoded form are both held in memory.
    destination.write(TIdEncoderQuotedPrintable().Encode(source.readAll()));
}

void TIdMessageEncoderUUEBase::EncodeContent(QIODevice &source, QIODevice &destination)
{
    if (!source.isSequential())
        source.seek(0);
    // MakeEncoder and FillChar come from the derived class and must belong to the same alphabet,
    // or the closing line won't fit the data.
    const auto encoder = MakeEncoder();
    // The mode is written in decimal digits, so PermissionCode holds 644 as the plain number, not
    // as an octal value.
    destination.write("begin " + QByteArray::number(PermissionCode) + ' ' + PartFileName.toUtf8() + "\r\n");
    for (;;) {
        const QByteArray block = source.read(45);
        if (block.isEmpty())
            break;
        destination.write(encoder->Encode(block) + "\r\n");
    }
    // The lone fill character is a line of length zero that closes the data; the UUE decoder skips
    // it and stops at "end".
    destination.write(QByteArray(1, FillChar()) + "\r\nend\r\n");
}

std::unique_ptr<TIdEncoder> TIdMessageEncoderUUE::MakeEncoder() const
{
    return std::make_unique<TIdEncoderUUE>();
}

std::unique_ptr<TIdEncoder> TIdMessageEncoderXXE::MakeEncoder() const
{
    return std::make_unique<TIdEncoderXXE>();
}

std::unique_ptr<TIdMessageEncoder> TIdMessageEncoderInfoMIME::CreateEncoder() const
{
    return std::make_unique<TIdMessageEncoderMIME>();
}

void TIdMessageEncoderInfoMIME::PrepareHeaders(TIdMessage &message) const
{
    // A content type that is already set is never replaced.
    if (!message.ContentType().isEmpty())
        return;
    TIdMessageParts &parts = message.MessageParts();
    // The first match wins, so a message with two texts and an attachment becomes multipart/mixed,
    // not multipart/alternative. With no parts at all the type stays empty.
    if (parts.RelatedPartTotal() > 0)
        message.SetContentType(QStringLiteral("multipart/related; type=\"multipart/alternative\""));
    else if (parts.AttachmentTotal() > 0)
        message.SetContentType(QStringLiteral("multipart/mixed"));
    else if (parts.TextPartTotal() > 0)
        message.SetContentType(QStringLiteral("multipart/alternative"));
}

const TIdMessageEncoderInfo *FindMessageEncoder(const QString &name)
{
    // Names are compared ignoring case and the first match is returned, so the result is never
    // null; an unknown name throws. The registry keeps ownership of the info.
    EncoderRegistry &r = encoders();
    QMutexLocker locker(&r.lock);
    for (const auto &entry : r.entries)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second.get();
    throw EIdException(QStringLiteral("Message encoder not found: ") + name);
}

void RegisterMessageEncoder(const QString &name, std::unique_ptr<TIdMessageEncoderInfo> info)
{
    EncoderRegistry &r = encoders();
    QMutexLocker locker(&r.lock);
    // A name registered twice isn't replaced: the lookup still finds the earlier entry.
    r.entries.emplace_back(name, std::move(info));
}
