#include "services/formats/transfer_text.h"

#include "foundation/charset.h"
#include "foundation/text_utils.h"
#include "foundation/zv_types.h"
#include "services/mime/transfer_codecs.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qsizetype kPieceChars = 64 * 1024; // a multiple of four

enum class Charset { Utf8, Win1250, Auto };

std::optional<Charset> charsetOf(const QString &name)
{
    if (name.isEmpty())
        return Charset::Auto;
    for (const char *utf8 : {"utf-8", "utf8"})
        if (name.compare(QLatin1String(utf8), Qt::CaseInsensitive) == 0)
            return Charset::Utf8;
    for (const char *win : {"windows-1250", "cp1250", "x-cp1250"})
        if (name.compare(QLatin1String(win), Qt::CaseInsensitive) == 0)
            return Charset::Win1250;
    if (!zv::isKnownCharset(name)) // decoded as without one
        return Charset::Auto;
    return std::nullopt;
}

// Quoted-printable characters a piece at a time; a piece never ends inside
// an "=XX", so that each decodes as it would within the whole value.
class QuotedPrintablePieces
{
public:
    QuotedPrintablePieces(const QChar *chars, qsizetype end) : FChars(chars), FEnd(end) {}

    qsizetype next(qsizetype at) const
    {
        qsizetype to = std::min(at + kPieceChars, FEnd);
        if (to < FEnd) {
            if (FChars[to - 1] == QLatin1Char('='))
                to -= 1;
            else if (FChars[to - 2] == QLatin1Char('='))
                to -= 2;
        }
        return to;
    }

    void decode(qsizetype at, qsizetype to, QByteArray &bytes)
    {
        FAscii.resize(to - at);
        for (qsizetype i = at; i < to; ++i)
            FAscii[i - at] = char(FChars[i].unicode());
        bytes.resize(0);
        FDecoder.StartDecoding(&bytes);
        FDecoder.DecodeLine(FAscii, false, false); // the blanks at the end are gone already
        FDecoder.FinishDecoding();
    }

private:
    const QChar *FChars;
    qsizetype FEnd;
    QByteArray FAscii;
    TIdDecoderQuotedPrintable FDecoder;
};

// Base64 characters a piece of whole groups at a time; only the last group
// of all may be padded.
class Base64Pieces
{
public:
    Base64Pieces(const QChar *chars, qsizetype end) : FChars(chars), FEnd(end) {}

    qsizetype next(qsizetype at) const { return std::min(at + kPieceChars, FEnd); }

    void decode(qsizetype at, qsizetype to, QByteArray &bytes) const
    {
        bytes.resize((to - at) / 4 * 3);
        char *out = bytes.data();
        for (qsizetype i = at; i < to; i += 4)
            out += DecodeBase64Group(FChars + i, i + 4 == FEnd, out);
        bytes.truncate(out - bytes.constData());
    }

private:
    const QChar *FChars;
    qsizetype FEnd;
};

// Gives the system back the whole pages of the text's room past its end,
// which held characters now decoded; read again they are zeros. squeeze()
// would copy a text that does not begin its room, and hold it twice.
void giveBackRoomPastEnd(QString &text)
{
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr start = quintptr(text.constData());
    const quintptr from = (start + quintptr(text.size()) * sizeof(QChar) + page - 1) / page * page;
    const quintptr to = (start + quintptr(text.capacity()) * sizeof(QChar)) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

// Decodes `text` from `from` to `end` a piece at a time into its own room
// from its start: the text written never passes the characters read, as no
// piece gives more bytes than it has characters, nor its bytes more units.
template <typename Pieces> void decodeInPlace(QString &text, qsizetype from, qsizetype end, Charset charset)
{
    QChar *d = text.data();
    Pieces pieces(d, end);
    QByteArray bytes;
    if (charset == Charset::Auto) { // a first pass finds whether the bytes are UTF-8
        QStringDecoder check(QStringConverter::Utf8);
        QString scratch;
        for (qsizetype at = from; at < end && !check.hasError();) {
            const qsizetype to = pieces.next(at);
            pieces.decode(at, to, bytes);
            // room for the sequence the piece before left unfinished, too
            scratch.resize(check.requiredSpace(bytes.size() + 4));
            check.appendToBuffer(scratch.data(), bytes);
            at = to;
        }
        charset = check.hasError() ? Charset::Win1250 : Charset::Utf8;
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    qsizetype written = 0;
    for (qsizetype at = from; at < end;) {
        const qsizetype to = pieces.next(at);
        pieces.decode(at, to, bytes);
        if (charset == Charset::Utf8) {
            written = utf8.appendToBuffer(d + written, bytes) - d;
        } else {
            const QString piece = zv::fromWin1250(bytes);
            std::copy(piece.cbegin(), piece.cend(), d + written);
            written += piece.size();
        }
        at = to;
    }
    text.truncate(written);
    giveBackRoomPastEnd(text);
}

} // namespace

bool DecodeQuotedPrintableInPlace(QString &text, qsizetype from, const QString &charset)
{
    const std::optional<Charset> kind = charsetOf(charset);
    if (!kind)
        return false;
    const QChar *chars = text.constData();
    if (std::any_of(chars + from, chars + text.size(), [](QChar c) { return c.unicode() >= 0x80; }))
        return false;
    qsizetype end = text.size();
    while (end > from && (chars[end - 1] == QLatin1Char(' ') || chars[end - 1] == QLatin1Char('\t')))
        --end;
    decodeInPlace<QuotedPrintablePieces>(text, from, end, *kind);
    return true;
}

void DecodeBase64InPlace(QString &text, qsizetype from)
{
    const QChar *chars = text.constData();
    qsizetype end = text.size();
    while (from < end && chars[from].isSpace())
        ++from;
    while (end > from && chars[end - 1].isSpace())
        --end;
    if ((end - from) % 4 != 0)
        throw EZarvoError(QStringLiteral("Base64: Incorrect string format"));
    decodeInPlace<Base64Pieces>(text, from, end, Charset::Auto);
}
