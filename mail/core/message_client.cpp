/*
 * Writes a TIdMessage to a QIODevice as mail text and reads one back, with no knowledge of the
 * protocol around it. Writing goes header first, then body: WriteMessageBody picks whole-body
 * encoding, plain text or MIME, a BodyWriter produces the lines, and a Writer buffers them,
 * doubles leading dots and passes them to the device. Reading pulls lines through one line reader,
 * kept between calls, so the header has to be read before the body on the same connection. The
 * message's boundary stack is shared state in both directions: its top entry tells which multipart
 * level is open and which part is the parent of the next one. While a body is read, each decoder
 * hands back the decoder for the part that follows, or null when plain lines come next.
 */
#include "mail/core/message_client.h"

#include "foundation/text_utils.h"
#include "mail/core/header_coder.h"
#include "mail/core/logging.h"
#include "mail/core/message.h"
#include "mail/core/mime_params.h"
#include "services/mime/id_exception.h"
#include "services/mime/transfer_codecs.h"

#include <QBuffer>
#include <QIODevice>
#include <QScopeGuard>
#include <QStringDecoder>

namespace {

const QString kContentType = QStringLiteral("Content-Type");
const QString kTransfer = QStringLiteral("Content-Transfer-Encoding");

// Callers append a charset of their own afterwards, so the old one has to go first or the header
// would carry two. "text/plain; charset=utf-8; format=flowed" becomes "text/plain; format=flowed".
QString withoutCharsetParam(QString type)
{
    const qsizetype at = type.indexOf(QLatin1String("charset"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return type;
    const qsizetype semi = type.indexOf(u';', at);
    if (semi >= 0) {
        type.remove(at, semi - at + 2);
    } else {
        // With charset as the last parameter, "text/plain; charset=utf-8" is cut to "text/plain;
        // ", trimmed, and then loses the semicolon that would otherwise be left hanging, which
        // gives "text/plain".
        type.truncate(at);
        type = type.trimmed();
        if (type.endsWith(u';'))
            type.chop(1);
    }
    return type.trimmed();
}

// Both separators count, whatever the platform, because the later of the two wins: "C:\docs/a.txt"
// gives "a.txt". Without a separator the path comes back whole, and a path that ends in one gives
// an empty name.
QString fileNamePart(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Removes one trailing empty line (a final CR LF pair after a line end).
void dropTrailingEmptyLine(QByteArray &bytes)
{
    // A lone CR LF has no earlier line end for the second test to match, so it needs its own case.
    // "Hi\r\n\r\n" becomes "Hi\r\n", while "Hi\r\n" stays as it is because its line end belongs to
    // the text.
    if (bytes == "\r\n")
        bytes.clear();
    else if (bytes.endsWith("\r\n\r\n"))
        bytes.chop(2);
}

} // namespace

// Buffered output with the connection's line primitives.
class TIdMessageClient::Writer
{
public:
    // The device is held by reference and has to outlive the writer, whose destructor may still
    // write to it.
    Writer(QIODevice &device, bool stuffing) : FDevice(device), FStuffing(stuffing)
    {
        FBuffer.reserve(kFlushAt);
    }
    // Normal paths flush explicitly and see write errors there; what is left
    // while another error unwinds still goes out, but a second error must not
    // end the program.
    ~Writer()
    {
        try {
            Flush();
        } catch (...) {
            qCWarning(zvLogMail) << "flushing a message writer while another error unwinds:"
                                 << zv::currentExceptionText();
        }
    }
    void Write(QByteArrayView text)
    {
        // The size is tested after the append, so the buffer can pass kFlushAt by the length of
        // one text, and a text longer than the limit still goes out in one piece and in order.
        FBuffer.append(text);
        if (FBuffer.size() >= kFlushAt)
            Flush();
    }
    void WriteLn(QByteArrayView text = {})
    {
        Write(text);
        Write("\r\n");
    }
    void WriteLnStuffed(QByteArrayView text)
    {
        // In line-based mail protocols a line with a single dot ends the message, so a leading dot
        // is doubled and the receiver takes one off again: ".x" is sent as "..x". Dots further
        // along the line need nothing.
        if (FStuffing && !text.isEmpty() && text[0] == '.')
            Write(".");
        WriteLn(text);
    }
    // A QByteArray can convert both to a view and to a QString; this exact match keeps bytes from
    // taking the QString route through HeaderBytes.
    void WriteLn(const QByteArray &text) { WriteLn(QByteArrayView(text)); }
    void WriteLn(const QString &text) { WriteLn(HeaderBytes(text)); }
    // A block of CR LF lines (an encoder's output) with dot-stuffing.
    void WriteStuffedBlock(const QByteArray &block)
    {
        // The first byte of the block is taken as the start of a line, so callers must not split a
        // line over two calls. For "a\r\n.b\r\n" the first round writes bytes 0 to 2, and the
        // second finds the dot at 3, writes an extra one and then the rest.
        qsizetype start = 0;
        if (!FStuffing) {
            Write(block);
            return;
        }
        while (start < block.size()) {
            if (block[start] == '.')
                Write(".");
            // A last line without a line end runs to the end of the block and goes out without one
            // being added.
            qsizetype lf = block.indexOf('\n', start);
            lf = lf < 0 ? block.size() : lf + 1;
            Write(QByteArrayView(block).sliced(start, lf - start));
            start = lf;
        }
    }
    void Flush()
    {
        if (!FBuffer.isEmpty()) {
            // A short write counts as a failure too. The buffer is emptied before the throw, so
            // the destructor's Flush finds nothing and does not send the same bytes a second time.
            if (FDevice.write(FBuffer) != FBuffer.size()) {
                FBuffer.clear();
                throw EIdException(QStringLiteral("Error writing message: ") + FDevice.errorString());
            }
            FBuffer.resize(0); // the room stays for the next bytes
        }
    }
    // Header lines: ASCII after encoding, except raw 8-bit text ("8" encoding
    // or headers read that way), which goes out in the header charset.
    QByteArray HeaderBytes(const QString &text) const
    {
        bool ascii = true;
        for (const QChar c : text)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii)
            return text.toLatin1();
        // Stays false when no header charset is set, so both an empty charset and a failed
        // encoding end in UTF-8.
        bool ok = false;
        QByteArray bytes =
            HeaderCharset.isEmpty() ? QByteArray() : EncodeWithHeaderCoder(HeaderCharset, text, {}, &ok);
        return ok ? bytes : text.toUtf8();
    }
    // Set by the owner after construction. The raw path of WriteMessage leaves it empty, so raw
    // header lines with characters outside ASCII go out there as UTF-8.
    QString HeaderCharset;

private:
    static constexpr qsizetype kFlushAt = 64 * 1024;
    QIODevice &FDevice;
    bool FStuffing;
    QByteArray FBuffer;
};

TIdMessageClient::TIdMessageClient(QIODevice *connection, TIdMessageLineReader::TSourceKind kind)
    : FConnection(connection), FKind(kind)
{}

TIdMessageClient::~TIdMessageClient() = default;

// A reader is tied to the device and kind it was built with, so it is dropped here and Reader()
// builds a new one at the next read.
void TIdMessageClient::SetConnection(QIODevice *connection, TIdMessageLineReader::TSourceKind kind)
{
    FConnection = connection;
    FKind = kind;
    FReader.reset();
}

// Created on first use and then shared by the header and body routines, so the body continues
// where the header stopped. ReadTimeout is copied when the reader is built; setting it later has
// no effect here until SetConnection has dropped the reader.
TIdMessageLineReader &TIdMessageClient::Reader()
{
    if (!FConnection)
        throw EIdException(QStringLiteral("Not Connected"));
    if (!FReader) {
        FReader = std::make_unique<TIdMessageLineReader>(*FConnection, FKind);
        FReader->ReadTimeout = ReadTimeout;
    }
    return *FReader;
}

// ---------------------------------------------------------------------------
// Writing

void TIdMessageClient::WriteMessage(TIdMessage &message, bool headersOnly)
{
    if (!FConnection)
        throw EIdException(QStringLiteral("Not Connected"));
    if (message.NoEncode()) {
        // The first argument is true for writing and false for reading; the second is true at the
        // start and false at the end.
        if (OnWork)
            OnWork(true, true);
        Writer w(*FConnection, DotStuffing);
        for (const QString &line : message.RawHeaders().Lines())
            w.WriteLn(line);
        // The empty line that closes the header goes out here even for headersOnly, whereas
        // WriteMessageHeader leaves it to the body routines.
        w.WriteLn();
        if (!headersOnly) {
            const QByteArray body = message.Body().Bytes();
            // The bytes are used when there are some or when the body is empty altogether.
            // Otherwise the text exists just as lines, and the other branch sends those as UTF-8.
            if (!body.isEmpty() || message.Body().IsEmpty()) {
                // Bytes as read go out unchanged.
                QByteArray block = body;
                // A last line without an end gets one, so "abc" goes out as "abc\r\n"; an empty
                // body adds nothing.
                if (!block.isEmpty() && !block.endsWith('\n'))
                    block.append("\r\n");
                w.WriteStuffedBlock(block);
            } else {
                for (const QString &line : message.Body().Lines())
                    w.WriteLnStuffed(line.toUtf8());
            }
        }
        w.Flush();
        if (OnWork)
            OnWork(true, false);
        return;
    }
    // Each of the two calls uses its own Writer and flushes it, so the header is handed to the
    // device before the body begins.
    WriteMessageHeader(message);
    if (!headersOnly)
        WriteMessageBody(message);
}

void TIdMessageClient::WriteMessageHeader(TIdMessage &message)
{
    if (!FConnection)
        throw EIdException(QStringLiteral("Not Connected"));
    if (OnWork)
        OnWork(true, true);
    // Must come before LastGeneratedHeaders is read below, which would otherwise give the lines of
    // an earlier build. Of the two values chosen next, this routine needs just the charset, for
    // lines that still hold characters outside ASCII.
    message.BuildHeaders();
    QString encoding, charset;
    message.ChooseHeaderCharset(encoding, charset);
    Writer w(*FConnection, DotStuffing);
    w.HeaderCharset = charset;
    for (const QString &line : message.LastGeneratedHeaders().Lines())
        w.WriteLn(line);
    w.Flush();
    if (OnWork)
        OnWork(true, false);
}

// Writes the body of one message, one routine per kind of body and part.
class TIdMessageClient::BodyWriter
{
public:
    // The writer and the status callback are kept by reference, so both must live longer than this
    // object; the encoding and charset are copied.
    BodyWriter(Writer &out, const QString &headerEncoding, const QString &headerCharset,
               const std::function<void(const QString &)> &onStatus)
        : FOut(out), FHeaderEncoding(headerEncoding), FHeaderCharset(headerCharset), FOnStatus(onStatus)
    {}

    // The whole body encoded as the message's own Content-Transfer-Encoding.
    void WriteEncodedBody(TIdMessage &message);
    // Body lines, text parts between markers, attachments uuencoded.
    void WritePlainTextBody(TIdMessage &message);
    void WriteMimeBody(TIdMessage &message);

private:
    void Status(const char *text) const
    {
        if (FOnStatus)
            FOnStatus(QLatin1String(text));
    }
    void ForEachTextLine(const TIdBodyText &body, const QString &charset, QString *used,
                         const std::function<void(QByteArrayView)> &out) const;
    void WriteStuffedLines(const TIdBodyText &body, const QString &charset);
    void WriteEncoded(TIdMessageEncoder &encoder, QIODevice &source);
    // Opens the attachment's content, hands it to `write` and closes it again.
    void WithContent(TIdAttachment &attachment, const std::function<void(QIODevice &)> &write);

    void WritePlainTextPart(TIdText &part);
    void WriteUuencodedAttachment(TIdMessage &message, TIdAttachment &attachment);

    void WritePreamble(TIdMessage &message, int &convertedPart);
    void WriteTextPart(TIdText &part);
    void WriteAttachment(TIdAttachment &part);
    void WriteAttachmentHeaders(TIdAttachment &part, const QString &transfer, const QString &name);
    void WriteAttachmentContent(TIdAttachment &part, const QString &transfer, const QString &name);
    // Closes the open levels the part does not belong to.
    void CloseLevelsAbove(TIdMIMEBoundary &stack, const TIdMessagePart &part);
    void OpenLevel(TIdMIMEBoundary &stack, int index, const QString &type);

    Writer &FOut;
    QString FHeaderEncoding;
    QString FHeaderCharset;
    const std::function<void(const QString &)> &FOnStatus;
    // The delimiter for the next part, kept equal to the top of the boundary stack by
    // CloseLevelsAbove and OpenLevel as levels end and begin.
    QString FBoundary;
};

namespace {

bool isAsciiText(QStringView text)
{
    // Collects the bits of all characters and tests once at the end: 0x61 combined with 0xE9 gives
    // 0xE9, which is not below 0x80. Empty text counts as ASCII.
    char16_t high = 0;
    for (const QChar c : text)
        high |= c.unicode();
    return high < 0x80;
}

} // namespace

// A body's lines in a charset, one at a time; a charset that cannot hold
// the text gives way to UTF-8 (and *used says which one was used). ASCII in
// a charset that keeps it goes out as it is, so a big plain body is neither
// decoded nor held twice.
void TIdMessageClient::BodyWriter::ForEachTextLine(const TIdBodyText &body, const QString &charset,
                                                   QString *used,
                                                   const std::function<void(QByteArrayView)> &out) const
{
    // The body's own charset comes first, then the header's; with both empty the trial pass is
    // skipped and the text goes out as UTF-8.
    QString cs = charset.isEmpty() ? FHeaderCharset : charset;
    const bool keeps = !cs.isEmpty() && CharsetKeepsAscii(cs);
    // A null text means that the line was delivered as ASCII bytes in the second argument, so test
    // isNull and not isEmpty: an empty line can come in either form.
    const auto textOf = [](QStringView text, QByteArrayView ascii) {
        return text.isNull() ? QString::fromLatin1(ascii) : text.toString();
    };
    bool all = !cs.isEmpty();
    // A trial pass that throws its output away and only learns whether the charset holds the whole
    // text. The choice has to be made before the first line is handed out, since one body can
    // carry just one charset label.
    if (all)
        body.ForEachLine([&](QStringView text, QByteArrayView ascii) {
            // The callback cannot stop the loop, so after the first failure the remaining lines
            // are skipped here, as are ASCII lines that need no encoding.
            if (!all || (keeps && (text.isNull() || isAsciiText(text))))
                return;
            bool ok = true;
            EncodeWithHeaderCoder(cs, textOf(text, ascii), {}, &ok);
            all = ok;
        });
    const bool utf8 = !all; // also when no charset was named
    if (utf8)
        cs = QStringLiteral("utf-8");
    body.ForEachLine([&](QStringView text, QByteArrayView ascii) {
        // ASCII bytes are valid UTF-8 as well, so they pass untouched in both cases. A charset
        // that does not keep ASCII sends even these lines through the encoder below.
        if (text.isNull() && (keeps || utf8))
            out(ascii);
        else if (utf8)
            out(text.toUtf8());
        else if (keeps && isAsciiText(text))
            out(text.toLatin1());
        else
            out(EncodeWithHeaderCoder(cs, textOf(text, ascii), {}, nullptr));
    });
    if (used)
        *used = cs;
}

void TIdMessageClient::BodyWriter::WriteStuffedLines(const TIdBodyText &body, const QString &charset)
{
    ForEachTextLine(body, charset, nullptr, [this](QByteArrayView line) { FOut.WriteLnStuffed(line); });
}

void TIdMessageClient::BodyWriter::WriteEncoded(TIdMessageEncoder &encoder, QIODevice &source)
{
    // The encoder's output is held in memory as a whole, because dots are doubled on the encoded
    // lines: an encoded line can begin with a dot too.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    encoder.EncodeContent(source, buffer);
    FOut.WriteStuffedBlock(out);
}

void TIdMessageClient::BodyWriter::WithContent(TIdAttachment &attachment,
                                               const std::function<void(QIODevice &)> &write)
{
    // A failed open throws before the guard exists, so CloseContentRead is called just for content
    // that was opened, and then also when `write` throws.
    QIODevice *source = attachment.OpenContentRead();
    if (!source)
        throw EIdException(QStringLiteral("Error reading attachment."));
    const auto close = qScopeGuard([&attachment] { attachment.CloseContentRead(); });
    write(*source);
}

void TIdMessageClient::BodyWriter::WriteEncodedBody(TIdMessage &message)
{
    // This encoding covers the body as one block, and the parts would not be written at all, so a
    // message that has some is refused before a body byte goes out.
    if (message.MessageParts().Count() > 0)
        throw EIdException(QStringLiteral(
            "Message parts cannot be used in a message which has a ContentTransferEncoding value."));
    // Closes the header block, which WriteMessageHeader leaves open.
    FOut.WriteLn();
    QByteArray text;
    ForEachTextLine(message.Body(), message.CharSet(), nullptr, [&text](QByteArrayView line) {
        text += line;
        text += "\r\n";
    });
    QBuffer source(&text);
    source.open(QIODevice::ReadOnly);
    // WriteMessageBody comes here with base64 or quoted-printable only, so the other branch needs
    // no test.
    if (message.BodyTransferEncoding().compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
        TIdMessageEncoderMIME encoder;
        WriteEncoded(encoder, source);
    } else {
        TIdMessageEncoderQuotedPrintable encoder;
        WriteEncoded(encoder, source);
    }
}

// ---------------------------------------------------------------------------
// Plain text (no MIME)

void TIdMessageClient::BodyWriter::WritePlainTextBody(TIdMessage &message)
{
    TIdMessageParts &parts = message.MessageParts();
    FOut.WriteLn();
    WriteStuffedLines(message.Body(), message.CharSet());
    // The text ends with its own last line; a line apart only before parts.
    if (parts.Count() > 0)
        FOut.WriteLn();
    for (int i = 0; i < parts.Count(); ++i) {
        TIdMessagePart *part = parts.GetPart(i);
        // Zero means a text part and any other value an attachment; the casts here and in
        // WriteMimeBody rest on that.
        if (part->IsAttachmentPart() == 0)
            WritePlainTextPart(*static_cast<TIdText *>(part));
        else
            WriteUuencodedAttachment(message, *static_cast<TIdAttachment *>(part));
        // Written after each part, also after an attachment that produced no output because of its
        // encoding.
        FOut.WriteLn();
    }
}

void TIdMessageClient::BodyWriter::WritePlainTextPart(TIdText &part)
{
    // The two marker lines are the whole frame. No part headers go out, so nothing in the output
    // names the charset the lines are encoded in.
    FOut.WriteLn();
    FOut.WriteLn(QByteArrayView("------- Start of text attachment -------"));
    WriteStuffedLines(part.Body(), part.CharSet());
    FOut.WriteLn(QByteArrayView("------- End of text attachment -------"));
}

// Only UUE and XXE travel outside MIME; an attachment in another encoding
// writes nothing.
void TIdMessageClient::BodyWriter::WriteUuencodedAttachment(TIdMessage &message, TIdAttachment &attachment)
{
    // The attachment's own setting wins over the message's. If it is empty, XXE is used when the
    // message asks for exactly that, and UUE in all other cases.
    QString transfer = attachment.ContentTransfer();
    if (transfer.isEmpty())
        transfer = message.AttachmentEncoding() == QLatin1String("XXE") ? QStringLiteral("XXE")
                                                                        : QStringLiteral("UUE");
    std::unique_ptr<TIdMessageEncoder> encoder;
    if (transfer.compare(QLatin1String("UUE"), Qt::CaseInsensitive) == 0)
        encoder = std::make_unique<TIdMessageEncoderUUE>();
    else if (transfer.compare(QLatin1String("XXE"), Qt::CaseInsensitive) == 0)
        encoder = std::make_unique<TIdMessageEncoderXXE>();
    // Returning before the status call and before the content is opened means that an attachment
    // marked "base64", for example, leaves no trace here.
    if (!encoder)
        return;
    Status("Encoding attachment");
    // The directory is cut off so that the sender's folders do not reach the encoder.
    encoder->PartFileName = fileNamePart(attachment.AttachName());
    WithContent(attachment, [&](QIODevice &source) { WriteEncoded(*encoder, source); });
}

// ---------------------------------------------------------------------------
// MIME

void TIdMessageClient::BodyWriter::WriteMimeBody(TIdMessage &message)
{
    // A converted body part is appended last but written first. With two attachments it lands at
    // index 2, goes out ahead of the loop, and the loop then stops at 2, so it is not written
    // twice.
    TIdMessageParts &parts = message.MessageParts();
    TIdMIMEBoundary &stack = message.BoundaryStack();
    const bool single = message.SinglePartMime();
    int convertedPart = -1;
    if (!single)
        WritePreamble(message, convertedPart);
    // Read after WritePreamble, which pushes the outermost boundary when the stack is still empty.
    FBoundary = stack.TopBoundary();
    if (convertedPart >= 0) {
        FOut.WriteLn(QStringLiteral("--") + FBoundary);
        WriteTextPart(*static_cast<TIdText *>(parts.GetPart(convertedPart)));
        FOut.WriteLn();
    }
    const int count = convertedPart >= 0 ? convertedPart : parts.Count();
    for (int i = 0; i < count; ++i) {
        TIdMessagePart *part = parts.GetPart(i);
        const QString type = part->ContentType();
        // A multipart entry is a container with no content of its own: it opens a level under its
        // index, and the parts that name this index as their parent follow inside.
        if (type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive)) {
            CloseLevelsAbove(stack, *part);
            OpenLevel(stack, i, type);
            continue;
        }
        // A single part has no delimiters; its headers continue the message header directly, and
        // the empty line after them ends both.
        if (!single) {
            CloseLevelsAbove(stack, *part);
            FOut.WriteLn(QStringLiteral("--") + FBoundary);
        }
        if (part->IsAttachmentPart() == 0) {
            WriteTextPart(*static_cast<TIdText *>(part));
            FOut.WriteLn();
        } else {
            WriteAttachment(*static_cast<TIdAttachment *>(part));
        }
    }
    if (parts.Count() > 0) {
        // Ends the levels still open, innermost first: with A outside and B inside, "--B--" is
        // written and then "--A--". A single part just empties the stack.
        while (stack.Depth() > 0) {
            if (!single) {
                FOut.WriteLn(QStringLiteral("--") + stack.TopBoundary() + QStringLiteral("--"));
                FOut.WriteLn();
            }
            stack.PopBoundary();
        }
    }
}

// The text before the first boundary; a body with parts but no text part
// becomes a text part of its own (convertedPart, written first).
void TIdMessageClient::BodyWriter::WritePreamble(TIdMessage &message, int &convertedPart)
{
    TIdMessageParts &parts = message.MessageParts();
    // Ends the message header; what follows up to the first delimiter is the preamble, which MIME
    // readers skip.
    FOut.WriteLn();
    if (message.BodyIsBlank()) {
        if (parts.Count() > 0)
            FOut.WriteLn(QByteArrayView("This is a multi-part message in MIME format"));
    } else if (message.ConvertPreamble() && parts.TextPartTotal() == 0 && parts.Count() > 0) {
        // This changes the message itself: the new part joins its list at the end, which is why
        // the index is Count() - 1 after the call.
        auto *text = parts.Add<TIdText>();
        text->Body().SetLines(message.Body().Lines());
        text->SetContentType(QStringLiteral("text/plain"));
        // Just a starting value: WriteTextPart writes 8bit instead when the encoded lines hold
        // bytes of 0x80 or more.
        text->SetContentTransfer(QStringLiteral("7bit"));
        convertedPart = parts.Count() - 1;
        FOut.WriteLn(QByteArrayView("This is a multi-part message in MIME format"));
    } else {
        WriteStuffedLines(message.Body(), message.CharSet());
    }
    FOut.WriteLn();
    TIdMIMEBoundary &stack = message.BoundaryStack();
    // A boundary already on the stack is kept, so that no second outermost level is opened. The -1
    // stands for no parent part, and top-level parts are matched against it.
    if (stack.Depth() == 0)
        stack.PushBoundary(TIdMIMEBoundaryStrings::NewBoundary(), -1);
}

void TIdMessageClient::BodyWriter::CloseLevelsAbove(TIdMIMEBoundary &stack, const TIdMessagePart &part)
{
    // Take a container at index 0, two texts with parent 0 and an attachment with parent -1. At
    // the attachment the top parent is 0, so the inner level is closed and FBoundary returns to
    // the outer one. The outermost level stays open here, even for a parent that matches nothing;
    // WriteMimeBody closes it at the end.
    while (stack.Depth() > 1 && part.ParentPart() != stack.TopParentPart()) {
        FOut.WriteLn(QStringLiteral("--") + FBoundary + QStringLiteral("--"));
        FOut.WriteLn();
        stack.PopBoundary();
        FBoundary = stack.TopBoundary();
    }
}

void TIdMessageClient::BodyWriter::OpenLevel(TIdMIMEBoundary &stack, int index, const QString &type)
{
    // The delimiter belongs to the enclosing level, so it has to be written before FBoundary takes
    // the new value.
    FOut.WriteLn(QStringLiteral("--") + FBoundary);
    FBoundary = TIdMIMEBoundaryStrings::NewBoundary();
    // The container's index is stored with its boundary; CloseLevelsAbove compares it with the
    // parent of each later part.
    stack.PushBoundary(FBoundary, index);
    FOut.WriteLn(QStringLiteral("Content-Type: ") + type + u';');
    FOut.WriteLn(QStringLiteral("        boundary=") + QuotedMimeParam(FBoundary));
    FOut.WriteLn();
}

void TIdMessageClient::BodyWriter::WriteTextPart(TIdText &part)
{
    Status("Encoding text");
    QString type = part.ContentType();
    if (type.isEmpty())
        type = QStringLiteral("text/plain");
    QString transfer = part.ContentTransfer();
    if (transfer.isEmpty())
        transfer = QStringLiteral("quoted-printable");
    // The headers come before the content but depend on it, so the lines are run through once just
    // to learn the charset used and whether 8-bit bytes occur.
    QString used;
    bool eightBit = false;
    ForEachTextLine(part.Body(), part.CharSet(), &used, [&eightBit](QByteArrayView line) {
        for (const char c : line)
            eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
    });
    // the lines again, as they are written
    const auto lines = [&](const std::function<void(QByteArrayView)> &out) {
        ForEachTextLine(part.Body(), part.CharSet(), nullptr, out);
    };
    // The charset label says what the bytes are.
    QString charset = part.CharSet();
    // Without a charset on the part, a label is added only if there are 8-bit bytes; plain ASCII
    // needs none. With one, the label changes only if another charset was used: a part marked
    // koi8-r whose text did not fit is labelled utf-8.
    if (charset.isEmpty() ? eightBit : charset.compare(used, Qt::CaseInsensitive) != 0)
        charset = used;
    if (!charset.isEmpty())
        type = withoutCharsetParam(type) + QStringLiteral(" ; charset=") + QuotedMimeParam(charset);
    FOut.WriteLn(QStringLiteral("Content-Type: ") + type);
    // A part marked 7bit that has 8-bit bytes is announced as 8bit. Quoted-printable and base64
    // stay, since their output is ASCII. Only the local value changes, not the part.
    if (!IsOneOfIgnoringCase(transfer, {"quoted-printable", "base64"}) && eightBit)
        transfer = QStringLiteral("8bit");
    FOut.WriteLn(QStringLiteral("Content-Transfer-Encoding: ") + transfer);
    if (!part.ContentID().isEmpty())
        FOut.WriteLn(QStringLiteral("Content-ID: ") + part.ContentID());
    for (const QString &line : part.ExtraHeaders().Lines())
        FOut.WriteLn(line);
    FOut.WriteLn();
    if (transfer.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) == 0) {
        TIdEncoderQuotedPrintable qp;
        // Each call gets one complete line with its end, so each encoded block begins at a line
        // start, as WriteStuffedBlock requires.
        lines([&](QByteArrayView line) { FOut.WriteStuffedBlock(qp.Encode(line.toByteArray() + "\r\n")); });
    } else if (transfer.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
        // Base64 works in groups of three bytes across line ends, so the text is joined first.
        // Encoded alone, "ab\r\n" with its 4 bytes would put padding into the middle of the data.
        QByteArray text;
        lines([&text](QByteArrayView line) {
            text += line;
            text += "\r\n";
        });
        QBuffer source(&text);
        source.open(QIODevice::ReadOnly);
        TIdMessageEncoderMIME encoder;
        WriteEncoded(encoder, source);
    } else {
        lines([this](QByteArrayView line) { FOut.WriteLnStuffed(line); });
    }
}

void TIdMessageClient::BodyWriter::WriteAttachment(TIdAttachment &part)
{
    Status("Encoding attachment");
    QString transfer = part.ContentTransfer();
    // The defaults for encoding and disposition are stored in the part, so they remain after the
    // write. The disposition has to be set before WriteAttachmentHeaders, which reads it back from
    // the part.
    if (transfer.isEmpty()) {
        transfer = QStringLiteral("base64");
        part.SetContentTransfer(transfer);
    }
    if (part.GetDisposition().isEmpty())
        part.SetDisposition(QStringLiteral("attachment"));
    // Encoded once and used in the headers and by the base64 and quoted-printable encoders.
    const QString name =
        EncodeHeaderText(fileNamePart(part.AttachName()), QString(), FHeaderEncoding, FHeaderCharset);
    WriteAttachmentHeaders(part, transfer, name);
    WriteAttachmentContent(part, transfer, name);
    FOut.WriteLn();
}

void TIdMessageClient::BodyWriter::WriteAttachmentHeaders(TIdAttachment &part, const QString &transfer,
                                                          const QString &name)
{
    const QString type =
        CarriedContentType(part, transfer.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0
                                     ? QStringLiteral("application/octet-stream")
                                     : QStringLiteral("text/plain"));
    // A header line that starts with blanks continues the one before, so name= and filename=
    // belong to the header above them.
    const QString eight = QStringLiteral("        ");
    if (transfer.compare(QLatin1String("binhex40"), Qt::CaseInsensitive) == 0) {
        // For BinHex the content type itself names the encoding, so neither a transfer encoding
        // nor a disposition is written.
        QString line = QStringLiteral("Content-Type: application/mac-binhex40;");
        if (!part.CharSet().isEmpty())
            line += QStringLiteral(" charset=") + QuotedMimeParam(part.CharSet()) + u';';
        FOut.WriteLn(line);
        FOut.WriteLn(eight + QStringLiteral("name=") + QuotedMimeParam(name));
    } else {
        FOut.WriteLn(QStringLiteral("Content-Type: ") + type + u';');
        FOut.WriteLn(eight + QStringLiteral("name=") + QuotedMimeParam(name));
        FOut.WriteLn(QStringLiteral("Content-Transfer-Encoding: ") + transfer);
        FOut.WriteLn(QStringLiteral("Content-Disposition: ") + part.GetDisposition() + u';');
        FOut.WriteLn(eight + QStringLiteral("filename=") + QuotedMimeParam(name));
    }
    if (!part.ContentID().isEmpty())
        FOut.WriteLn(QStringLiteral("Content-ID: ") + part.ContentID());
    for (const QString &line : part.ExtraHeaders().Lines())
        FOut.WriteLn(line);
    // Separates the part's headers from its content, so nothing that belongs to the headers may be
    // written after this.
    FOut.WriteLn();
}

void TIdMessageClient::BodyWriter::WriteAttachmentContent(TIdAttachment &part, const QString &transfer,
                                                          const QString &name)
{
    WithContent(part, [&](QIODevice &source) {
        if (transfer.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
            TIdMessageEncoderMIME encoder;
            encoder.PartFileName = name;
            WriteEncoded(encoder, source);
        } else if (transfer.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) == 0) {
            TIdMessageEncoderQuotedPrintable encoder;
            encoder.PartFileName = name;
            WriteEncoded(encoder, source);
        } else if (transfer.compare(QLatin1String("binhex40"), Qt::CaseInsensitive) == 0) {
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            // BinHex carries the file name inside its data, so it gets the plain name and not the
            // form encoded for headers.
            TIdEncoderBinHex4().EncodeFile(fileNamePart(part.AttachName()), source, buffer);
            FOut.WriteStuffedBlock(out);
        } else {
            // Any other encoding name ends here: the content goes out without encoding, with just
            // its line ends adjusted, and is held in memory to do so.
            QByteArray content = source.readAll();
            // Without a line end the delimiter that follows would not stand at the start of a line
            // of its own.
            if (!content.isEmpty() && !content.endsWith('\n'))
                content.append("\r\n");
            // bare LF line ends become CR LF
            QByteArray block;
            // Leaves room for one added CR per 32 bytes, such as 3300 bytes for 3200; a text with
            // shorter lines just makes the block grow.
            block.reserve(content.size() + content.size() / 32);
            for (qsizetype i = 0; i < content.size(); ++i) {
                // "a\nb\r\n" becomes "a\r\nb\r\n": the first LF gets a CR, the second already has
                // one. The test for index 0 keeps the look back inside the content.
                if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
                    block.append('\r');
                block.append(content[i]);
            }
            FOut.WriteStuffedBlock(block);
        }
    });
}

void TIdMessageClient::WriteMessageBody(TIdMessage &message)
{
    if (!FConnection)
        throw EIdException(QStringLiteral("Not Connected"));
    if (OnWork)
        OnWork(true, true);
    QString headerEncoding, headerCharset;
    message.ChooseHeaderCharset(headerEncoding, headerCharset);
    // Declared before the BodyWriter that refers to it, so it is also destroyed after it.
    Writer w(*FConnection, DotStuffing);
    w.HeaderCharset = headerCharset;
    BodyWriter body(w, headerEncoding, headerCharset, OnStatus);
    // A single-part message is kept out of this branch even when its encoding matches, because
    // WriteMimeBody writes the encoding with the part's own headers. The order of the tests
    // matters: an encoded plain text message must be caught before the plain text branch.
    if (!message.SinglePartMime() &&
        IsOneOfIgnoringCase(message.BodyTransferEncoding(), {"base64", "quoted-printable"}))
        body.WriteEncodedBody(message);
    else if (message.Encoding() == mePlainText)
        body.WritePlainTextBody(message);
    else
        body.WriteMimeBody(message);
    w.Flush();
    if (OnWork)
        OnWork(true, false);
}

// ---------------------------------------------------------------------------
// Reading

void TIdMessageClient::ReadMessageFromStream(TIdMessage &message, QIODevice &stream, bool headersOnly)
{
    // The stream takes the place of the connection for one call, and connection and kind are put
    // back on both ways out. Each switch drops the reader, so the old connection gets a new one at
    // its next read.
    QIODevice *oldConnection = FConnection;
    const auto oldKind = FKind;
    SetConnection(&stream, TIdMessageLineReader::skStream);
    try {
        ReadMessage(message, headersOnly);
    } catch (...) {
        SetConnection(oldConnection, oldKind);
        throw;
    }
    SetConnection(oldConnection, oldKind);
}

void TIdMessageClient::ReadMessage(TIdMessage &message, bool headersOnly)
{
    // Returns without a word when there is no connection, while the header and body routines throw
    // through Reader() when called directly.
    if (!FConnection)
        return;
    if (OnWork)
        OnWork(false, true);
    // Input that ends before an empty line has no body, so none is looked for. With headersOnly
    // the body is left unread on the connection.
    const bool bodyFollows = ReadMessageHeader(message);
    if (bodyFollows && !headersOnly)
        ReadMessageBody(message);
    if (OnWork)
        OnWork(false, false);
}

// Returns true if an empty line ended the header and false if the input ran out first.
bool TIdMessageClient::ReadMessageHeader(TIdMessage &message)
{
    TIdMessageLineReader &reader = Reader();
    QList<QByteArray> lines;
    qsizetype total = 0;
    bool inPiece = false;
    bool emptyLine = false;
    QByteArrayView line;
    bool ascii = true;
    while (reader.ReadLine(line)) {
        // Partial() says that the line goes on in the next piece, so the previous answer tells
        // whether this piece is a continuation. For a line in three pieces the first is kept and
        // two are skipped. The skip comes before the test for an empty line, so an empty last
        // piece does not end the header.
        const bool piece = inPiece;
        inPiece = reader.Partial();
        if (piece)
            continue; // the rest of an overlong line is dropped
        if (line.isEmpty()) {
            emptyLine = true;
            break;
        }
        // Lines over the limits are dropped, but reading goes on to the empty line; stopping early
        // would make the rest of the header part of the body. The byte count leaves out line ends.
        if (lines.size() >= MaxHeaderLines || total + line.size() > MaxHeaderBytes)
            continue;
        total += line.size();
        for (const char c : line)
            if (static_cast<unsigned char>(c) >= 0x80 || c == 0)
                ascii = false;
        lines.append(line.toByteArray());
    }
    // 8-bit header text: UTF-8 when valid, else the charset the Content-Type
    // names, else Latin-1 (no byte lost).
    QStringList texts;
    texts.reserve(lines.size());
    if (ascii) {
        for (const QByteArray &l : lines)
            texts.append(QString::fromLatin1(l));
    } else {
        // The lines are decoded as one text so that a single charset decision covers the whole
        // header, and the LF between them lets the result be split into the same lines again.
        QByteArray joined = lines.join('\n');
        joined.replace('\0', ' ');
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(joined);
        if (decoder.hasError()) {
            // Latin-1 turns each byte into one character and cannot fail, so the Content-Type can
            // be looked up before the real charset is known.
            TIdHeaderList probe;
            probe.SetLines(QString::fromLatin1(joined).split(u'\n'));
            const QString charset = CharsetFromContentType(probe.GetHeaderValue(kContentType));
            text = DecodeMailCharset(charset.isEmpty() ? QStringLiteral("iso-8859-1") : charset, joined);
        }
        texts = text.split(u'\n');
    }
    // The raw lines have to be in place before ReadHeaderFields, which works on the message they
    // were stored in.
    message.RawHeaders().SetLines(texts);
    message.ReadHeaderFields();
    return emptyLine;
}

void TIdMessageClient::ReadMessageBody(TIdMessage &message)
{
    TIdMessageLineReader &reader = Reader();
    QByteArrayView line;
    if (message.NoDecode()) {
        QByteArray &body = message.Body().BytesForAppend();
        bool inPiece = false;
        while (reader.ReadLine(line)) {
            // A piece of an overlong line is appended without a line end, so the pieces join up
            // again and CR LF follows the last one only.
            AppendBytes(body, line);
            inPiece = reader.Partial();
            if (!inPiece)
                AppendBytes(body, "\r\n");
        }
        message.Body().SetCharset(message.CharSet());
        return;
    }
    const QString &cte = message.ContentTransferEncoding();
    const bool encodedBody = IsOneOfIgnoringCase(cte, {"base64", "quoted-printable"});
    // Bodies that can hold several parts are handled here: MIME with a known boundary, and plain
    // text without an encoding, where encoded attachments may sit among the lines. MIME without a
    // boundary and encoded plain text are read as a single part below.
    if ((message.Encoding() == meMIME && message.BoundaryStack().Depth() > 0) ||
        (message.Encoding() == mePlainText && !encodedBody)) {
        QByteArray &body = message.Body().BytesForAppend();
        bool messageEnd = false;
        bool inPiece = false;
        while (!messageEnd) {
            // Running out of input ends the body as well, so a missing end marker does not keep
            // the loop going.
            if (!reader.ReadLine(line))
                break;
            const bool piece = inPiece;
            inPiece = reader.Partial();
            std::unique_ptr<TIdMessageDecoder> decoder;
            // Only a line that arrived whole may start a part; the middle of an overlong line
            // could look like a marker by chance.
            if (!piece && !inPiece)
                decoder = TIdMessageDecoderList::FindStart(message, line, &reader);
            if (!decoder) {
                AppendBytes(body, line);
                if (!inPiece)
                    AppendBytes(body, "\r\n");
                continue;
            }
            // The empty line before a part belongs to the framing, as WritePlainTextBody and
            // WritePreamble write one there, and not to the text.
            dropTrailingEmptyLine(body);
            // Follows the chain of parts that come directly after one another. A null decoder
            // leads back to the line loop, which collects the text between parts and looks for the
            // next start.
            while (decoder) {
                // Taken before the part's headers are read, because a multipart header can put a
                // new level on the stack and the container itself belongs to the level below.
                const int previousParent = message.BoundaryStack().TopParentPart();
                decoder->ReadPartHeader();
                switch (decoder->PartKind) {
                case TIdMessageDecoder::pkEnd:
                    messageEnd = true;
                    decoder.reset();
                    break;
                case TIdMessageDecoder::pkText:
                case TIdMessageDecoder::pkAttachment:
                    if (message.MessageParts().Count() >= MaxParts) {
                        // Beyond the limit parts are read past, not kept.
                        QByteArray discard;
                        // The body has to be read even if it is not kept, since that is how the
                        // next decoder and the end of the message are found.
                        decoder = decoder->ReadPartBody(nullptr, &discard, messageEnd);
                    } else if (decoder->PartKind == TIdMessageDecoder::pkText) {
                        ReadTextPart(message, decoder, false, previousParent, messageEnd);
                    } else {
                        ReadAttachmentPart(message, decoder, previousParent, messageEnd);
                    }
                    break;
                default:
                    decoder.reset();
                    break;
                }
                // Dropping the decoder ends the inner loop, and the flag then ends the outer one.
                if (messageEnd)
                    decoder.reset();
            }
        }
        // Lines after the last part were added to the same body, so one empty line at its very end
        // is removed as well.
        dropTrailingEmptyLine(message.Body().BytesForAppend());
        message.Body().SetCharset(message.CharSet());
        return;
    }
    // Single part
    message.SetSinglePartMime(true);
    auto decoder = std::make_unique<TIdMessageDecoderMIME>(&message, &reader);
    decoder->ClassifyPart(message.RawHeaders().GetHeaderValue(kContentType), message.ContentDisposition());
    bool messageEnd = false;
    if (decoder->PartKind == TIdMessageDecoder::pkText) {
        // The read routines take a reference to a pointer of the base type, which a pointer to the
        // MIME decoder cannot bind to, so ownership moves to a base pointer first.
        std::unique_ptr<TIdMessageDecoder> d(std::move(decoder));
        ReadTextPart(message, d, true, -1, messageEnd);
    } else if (decoder->PartKind == TIdMessageDecoder::pkAttachment) {
        std::unique_ptr<TIdMessageDecoder> d(std::move(decoder));
        ReadAttachmentPart(message, d, -1, messageEnd);
    } else if (decoder->PartKind == TIdMessageDecoder::pkEnd) {
        throw EIdException(QStringLiteral("Unknown Message Part Type."));
    }
}

namespace {

// Fields of a part read from its headers (the message's for a single part).
void fillPartFields(TIdMessagePart &part, const QStringList &decoderHeaders, TIdMessage &message,
                    bool fromMessage, QString *contentTypeOut)
{
    auto value = [&](const QString &name) {
        return fromMessage ? message.RawHeaders().GetHeaderValue(name) : NameValueOf(decoderHeaders, name);
    };
    const QString contentType = value(kContentType);
    QString transfer = TrimBlanks(value(kTransfer));
    QString resolved = part.ResolveContentType(contentType);
    // An absent type is stored in its resolved form, while one that was given is kept word for
    // word with its parameters.
    part.PartHeaders().SetHeaderValue(kContentType, contentType.isEmpty() ? resolved : contentType);
    part.PartHeaders().SetHeaderValue(kTransfer, transfer);
    part.SetCharSet(CharsetFromContentType(contentType));
    part.SetContentID(value(QStringLiteral("Content-ID")));
    part.SetContentLocation(value(QStringLiteral("Content-Location")));
    part.SetContentDescription(DecodeHeaderText(value(QStringLiteral("Content-Description"))));
    // A single part needs no extra headers, since they are the message's own and stay in
    // RawHeaders.
    if (!fromMessage) {
        for (const QString &line : decoderHeaders) {
            // The decoder's lines have the form name=value and are split at the first sign only:
            // "X-Id=a=b" becomes "X-Id: a=b". Names already among the part's headers are skipped,
            // or they would be written twice.
            const qsizetype eq = line.indexOf(u'=');
            const QString name = eq < 0 ? line : line.left(eq);
            if (name.isEmpty() || part.PartHeaders().IndexOfHeader(name) >= 0)
                continue;
            // Kept as header lines, so they can be written back as they were.
            part.ExtraHeaders().Add(name + QStringLiteral(": ") + (eq < 0 ? QString() : line.mid(eq + 1)));
        }
    }
    if (contentTypeOut)
        *contentTypeOut = resolved;
}

} // namespace

void TIdMessageClient::ReadTextPart(TIdMessage &message, std::unique_ptr<TIdMessageDecoder> &decoder,
                                    bool single, int previousParent, bool &messageEnd)
{
    // Read before the body, because reading on to the next delimiter can close levels and change
    // the top of the stack.
    const int topParent = message.BoundaryStack().TopParentPart();
    QByteArray buffer;
    std::unique_ptr<TIdMessageDecoder> next = decoder->ReadPartBody(nullptr, &buffer, messageEnd);
    if (single) {
        // The text of a single part becomes the message's body, and no part is added to the list.
        message.Body().SetBytes(buffer, message.CharSet());
    } else {
        auto *text = message.MessageParts().Add<TIdText>();
        QString type;
        fillPartFields(*text, decoder->HeaderValues, message, message.SinglePartMime(), &type);
        text->Body().SetBytes(buffer, text->CharSet());
        // For a container the top of the stack is already its own level, so its parent is the one
        // noted before its headers were read. A container at index 0 in the outermost level gets
        // -1, and the parts inside it get 0.
        text->SetParentPart(type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive) ? previousParent
                                                                                              : topParent);
    }
    // Replaced last, because the old decoder's HeaderValues are still needed above.
    decoder = std::move(next);
}

void TIdMessageClient::ReadAttachmentPart(TIdMessage &message, std::unique_ptr<TIdMessageDecoder> &decoder,
                                          int previousParent, bool &messageEnd)
{
    const int topParent = message.BoundaryStack().TopParentPart();
    TIdAttachment *attachment = nullptr;
    std::unique_ptr<TIdMessageDecoder> next;
    try {
        message.CreateAttachment(decoder->HeaderValues, attachment);
        // Jumps to the handler below, which logs and skips the clean-up since there is no
        // attachment to remove.
        if (!attachment)
            throw EIdException(QStringLiteral("No attachment"));
        QIODevice *content = attachment->CreateContentWrite();
        next = decoder->ReadPartBody(content, nullptr, messageEnd);
        QString type;
        fillPartFields(*attachment, decoder->HeaderValues, message, message.SinglePartMime(), &type);
        if (auto *uue = dynamic_cast<TIdMessageDecoderUUE *>(decoder.get())) {
            // The encoding comes from the block that was decoded and not from a header, so the
            // header value is cleared before the coding type found is set.
            attachment->PartHeaders().SetHeaderValue(kTransfer, QString());
            attachment->SetContentTransfer(uue->CodingType == QLatin1String("XXE") ? QStringLiteral("XXE")
                                                                                   : QStringLiteral("UUE"));
        } else if (type.startsWith(QLatin1String("application/mac-binhex40"), Qt::CaseInsensitive)) {
            // A BinHex part names its encoding in the content type, so the transfer value is
            // derived from that; WriteAttachmentHeaders and WriteAttachmentContent select their
            // BinHex branch by it.
            attachment->SetContentTransfer(QStringLiteral("binhex40"));
        }
        const QString disposition =
            message.SinglePartMime()
                ? message.ContentDisposition()
                : NameValueOf(decoder->HeaderValues, QStringLiteral("Content-Disposition"));
        if (!disposition.isEmpty())
            attachment->PartHeaders().SetHeaderValue(QStringLiteral("Content-Disposition"), disposition);
        attachment->SetAttachName(decoder->PartFileName);
        attachment->SetParentPart(
            type.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive) ? previousParent : topParent);
        // Inside the try block, so an attachment whose content cannot be completed is dropped like
        // one that could not be decoded.
        attachment->FinishContentWrite();
    } catch (const std::exception &e) {
        // A damaged attachment is dropped; reading goes on with what follows.
        qCWarning(zvLogMail) << "reading an attachment, dropped:" << e.what();
        if (attachment) {
            // Guarded separately, so that an error while closing does not prevent the removal
            // below. The pointer must not be used after Remove.
            try {
                attachment->FinishContentWrite();
            } catch (const std::exception &e2) {
                qCWarning(zvLogMail) << "closing a dropped attachment's content:" << e2.what();
            }
            message.MessageParts().Remove(attachment);
        }
        // With no next decoder ReadMessageBody returns to its line loop and looks for the start of
        // another part from the current position.
        next.reset();
    }
    decoder = std::move(next);
}
