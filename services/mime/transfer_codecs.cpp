/*
 * Converts bytes to mail-safe text and back for base64, quoted-printable, uuencode, xxencode and
 * BinHex 4.0. The encoders are stateless and mostly share one routine that turns three bytes into
 * four characters, varying only the table and the tail handling. A decoder is used in a fixed
 * order: StartDecoding binds a destination, DecodePiece is called for the text, and FinishDecoding
 * writes what is still held back. Decoded bytes go through Emit, EmitByte or the pair Reserve and
 * Commit, which append straight to a byte array or collect in a buffer for a device.
 */
#include "services/mime/transfer_codecs.h"

#include "services/mime/id_exception.h"

#include <QBuffer>
#include <QIODevice>

#include <array>

namespace {

const char kBase64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUUETable[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const char kXXETable[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kBinHexTable[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// Reverse of a 64-character alphabet: the index is a character, the value its six bits, or -1 when
// the character is not in the alphabet. The decoders test the sign to tell data from noise, so the
// element type has to stay signed.
struct DecodeTable
{
    std::array<signed char, 256> values{};
    explicit DecodeTable(const char *table, bool uue = false)
    {
        // Must come before the loop, since the array starts as zeros and 0 is a valid code.
        values.fill(-1);
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(table[i])] = static_cast<signed char>(i);
        // uuencoders differ in what they write for 0: the grave accent or a blank.
        if (uue)
            values[' '] = 0;
    }
};

const DecodeTable &base64Decode()
{
    // Built once, on first use. Decoders keep a bare pointer into this table, so it needs static
    // lifetime; the same holds for the three tables below.
    static const DecodeTable t(kBase64Table);
    return t;
}
const DecodeTable &uueDecode()
{
    static const DecodeTable t(kUUETable, true);
    return t;
}
const DecodeTable &xxeDecode()
{
    static const DecodeTable t(kXXETable);
    return t;
}
const DecodeTable &binhexDecode()
{
    static const DecodeTable t(kBinHexTable);
    return t;
}

constexpr qsizetype kFlushSize = 64 * 1024;

const char kHex[] = "0123456789ABCDEF";

// CRC-16 with polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 becomes
// 0x0100, is shifted seven times to 0x8000, and the eighth step gives 0x1021. Passing an earlier
// result as crc continues the sum over further data.
quint16 binhexCrc(const QByteArray &data, quint16 crc = 0)
{
    for (const char ch : data) {
        crc ^= static_cast<quint16>(static_cast<unsigned char>(ch) << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// Writes the lowest `bytes` bytes of value, highest first: 0x1234 with 2 gives 12 34.
void appendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// ---------------------------------------------------------------------------

void TIdEncoder::EncodePiece(QIODevice &source, QIODevice &destination, qint64 count)
{
    // A negative count reads to the end. The input is read whole and encoded in one call, because
    // encoding it in chunks could put padding in the middle of the text.
    const QByteArray data = count < 0 ? source.readAll() : source.read(count);
    destination.write(Encode(data));
}

TIdDecoder::~TIdDecoder() = default;

// The destination is borrowed, not owned, and must stay alive until FinishDecoding lets go of it.
// The two overloads each null the other's pointer, so at most one destination is set at a time.
void TIdDecoder::StartDecoding(QIODevice *destination)
{
    FDevice = destination;
    FTarget = nullptr;
    FBuffer.clear();
    FDecodedSize = 0;
    // Lets a subclass drop its own carried state, so a decoder can be used again for a new text.
    Reset();
}

void TIdDecoder::StartDecoding(QByteArray *destination)
{
    FDevice = nullptr;
    FTarget = destination;
    FBuffer.clear();
    FDecodedSize = 0;
    Reset();
}

void TIdDecoder::FinishDecoding()
{
    // Has to run before FDevice is cleared, because Flush empties the buffer even when there is no
    // device to write to. FDecodedSize is left alone, so the count can still be read afterwards.
    Flush();
    FDevice = nullptr;
    FTarget = nullptr;
}

// A byte array receives the bytes at once. For a device they gather in FBuffer and go out when it
// reaches kFlushSize, which spares the device many tiny writes.
void TIdDecoder::Emit(QByteArrayView bytes)
{
    FDecodedSize += bytes.size();
    if (FTarget) {
        AppendBytes(*FTarget, bytes);
    } else if (FDevice) {
        AppendBytes(FBuffer, bytes);
        if (FBuffer.size() >= kFlushSize)
            Flush();
    }
}

void TIdDecoder::EmitByte(char c)
{
    ++FDecodedSize;
    if (FTarget) {
        AppendBytes(*FTarget, QByteArrayView(&c, 1));
    } else if (FDevice) {
        FBuffer.append(c);
        if (FBuffer.size() >= kFlushSize)
            Flush();
    }
}

// Extends the output by n bytes and returns a pointer to the new part. Until the matching Commit
// the output holds unwritten bytes, and anything else that appends may move the storage, so no
// Emit may come between the two calls.
char *TIdDecoder::Reserve(qsizetype n)
{
    QByteArray &target = FTarget ? *FTarget : FBuffer;
    const qsizetype size = target.size();
    // Capacity at least doubles when it runs out, so many small pieces don't cause a reallocation
    // each.
    if (size + n > target.capacity())
        target.reserve(std::max<qsizetype>(size + n, target.capacity() * 2));
    target.resize(size + n);
    return target.data() + size;
}

void TIdDecoder::Commit(qsizetype reserved, qsizetype used)
{
    QByteArray &target = FTarget ? *FTarget : FBuffer;
    // Cuts the unused end off again: 12 reserved and 9 used removes the last 3 bytes. `reserved`
    // must be the number given to Reserve.
    target.truncate(target.size() - (reserved - used));
    FDecodedSize += used;
    if (!FTarget && FDevice && FBuffer.size() >= kFlushSize)
        Flush();
}

void TIdDecoder::Flush()
{
    if (FDevice && !FBuffer.isEmpty())
        FDevice->write(FBuffer);
    FBuffer.clear();
}

// ---------------------------------------------------------------------------

void TIdEncoder3to4::EncodeInto(QByteArrayView bytes, QByteArray &out, bool fill) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    const qsizetype start = out.size();
    // The exact output size, counting a partial group as a full one: 4 bytes give (4 + 2) / 3 * 4
    // = 8 characters. The write pointer is taken after the resize because resizing may move the
    // data.
    out.resize(start + (n + 2) / 3 * 4);
    char *o = out.data() + start;
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = CodingTable[(v >> 18) & 63];
        *o++ = CodingTable[(v >> 12) & 63];
        *o++ = CodingTable[(v >> 6) & 63];
        *o++ = CodingTable[v & 63];
    }
    // One or two bytes remain. In base64 the byte 0x4D splits into 19 and 16, giving "TQ==".
    // Without fill the last places hold the character for 0 instead, and the reader must learn the
    // true length elsewhere, from the uuencode length character or the BinHex header.
    if (const qsizetype rest = n - i) {
        const quint32 v = (p[i] << 16) | (rest == 2 ? (p[i + 1] << 8) : 0);
        *o++ = CodingTable[(v >> 18) & 63];
        *o++ = CodingTable[(v >> 12) & 63];
        *o++ = rest == 2 ? CodingTable[(v >> 6) & 63] : (fill ? FillChar : CodingTable[0]);
        *o++ = fill ? FillChar : CodingTable[0];
    }
}

QByteArray TIdEncoder3to4::Encode(QByteArrayView bytes) const
{
    QByteArray out;
    EncodeInto(bytes, out);
    return out;
}

// Expects text already filtered to alphabet and fill characters, because full groups are looked up
// without a check for -1. One to three characters after the last whole group are ignored.
bool TIdDecoder4to3::DecodeGroups(QByteArrayView clean)
{
    const qsizetype n = clean.size() / 4 * 4;
    const auto *s = reinterpret_cast<const unsigned char *>(clean.data());
    // The size is a multiple of 3, so full groups land exactly on the end and the equality test
    // below is enough to catch a full buffer.
    char buf[3 * 256];
    int used = 0;
    const auto fill = static_cast<unsigned char>(FFill);
    for (qsizetype i = 0; i < n; i += 4) {
        // With fill in the first or second place there are fewer than 12 bits, which is not enough
        // to rely on for a byte. Groups decoded earlier are still written.
        if (s[i] == fill || s[i + 1] == fill) {
            if (used)
                Emit(QByteArrayView(buf, used));
            return false;
        }
        // Fill in the third place leaves one byte, fill only in the fourth leaves two. "TQ==" has
        // a = 19 and b = 16, so (19 << 2) | (16 >> 4) = 77, the letter M.
        if (s[i + 2] == static_cast<unsigned char>(FFill) || s[i + 3] == static_cast<unsigned char>(FFill)) {
            const int a = std::max<int>(FTable[s[i]], 0), b = std::max<int>(FTable[s[i + 1]], 0);
            const int c =
                s[i + 2] == static_cast<unsigned char>(FFill) ? 0 : std::max<int>(FTable[s[i + 2]], 0);
            buf[used++] = static_cast<char>((a << 2) | (b >> 4));
            if (s[i + 2] != static_cast<unsigned char>(FFill))
                buf[used++] = static_cast<char>(((b & 15) << 4) | (c >> 2));
            Emit(QByteArrayView(buf, used));
            return false;
        }
        const quint32 v =
            (FTable[s[i]] << 18) | (FTable[s[i + 1]] << 12) | (FTable[s[i + 2]] << 6) | FTable[s[i + 3]];
        buf[used++] = static_cast<char>(v >> 16);
        buf[used++] = static_cast<char>(v >> 8);
        buf[used++] = static_cast<char>(v);
        if (used == sizeof buf) {
            Emit(QByteArrayView(buf, used));
            used = 0;
        }
    }
    if (used)
        Emit(QByteArrayView(buf, used));
    return true;
}

// Each call stands alone, with nothing carried over, so a piece must contain whole groups:
// "TWFuTQ" yields only "Man". TIdDecoderMIMELineByLine is the variant for text cut at arbitrary
// places.
void TIdDecoder4to3::DecodePiece(QByteArrayView text)
{
    // Skip characters outside the alphabet (line breaks, blanks, garbage).
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : text)
        if (c == FFill || FTable[static_cast<unsigned char>(c)] >= 0)
            clean.append(c);
    DecodeGroups(clean);
}

TIdEncoderMIME::TIdEncoderMIME() : TIdEncoder3to4(kBase64Table, '=') {}
TIdDecoderMIME::TIdDecoderMIME() : TIdDecoder4to3(base64Decode().values.data(), '=') {}

void TIdDecoderMIMELineByLine::DecodePiece(QByteArrayView text)
{
    // Fast path: whole groups of alphabet characters, decoded in place until
    // anything else (fill, blanks, garbage) turns up.
    if (FLeftover.isEmpty()) {
        // Allowed only with no leftover; otherwise the groups of this piece would not start at its
        // first character.
        const qsizetype groups = text.size() / 4;
        if (groups > 0) {
            const auto *s = reinterpret_cast<const unsigned char *>(text.data());
            char *out = Reserve(groups * 3);
            qsizetype g = 0;
            for (; g < groups; ++g) {
                // A -1 in any of the four places makes the combined value negative, so a single
                // test covers all four characters. Four valid codes stay within 24 bits and are
                // never negative. The fill character is not in the table and also ends the loop.
                const int v =
                    (FTable[s[0]] << 18) | (FTable[s[1]] << 12) | (FTable[s[2]] << 6) | FTable[s[3]];
                if (v < 0)
                    break;
                out[0] = static_cast<char>(v >> 16);
                out[1] = static_cast<char>(v >> 8);
                out[2] = static_cast<char>(v);
                out += 3;
                s += 4;
            }
            // Runs on both ways out of the loop, so the output keeps just the g groups that were
            // decoded.
            Commit(groups * 3, g * 3);
            if (g == groups && text.size() % 4 == 0)
                return;
            // Continue with the group that stopped the loop, or with the one to three characters
            // after the last group.
            text = text.sliced(g * 4);
        }
    }
    // Slow path: the carried characters go in front of the new ones, then everything outside the
    // alphabet is dropped. With "TW" left over and "Fu" arriving, the group "TWFu" is complete and
    // decodes to "Man".
    FScratch = FLeftover;
    for (const char c : text)
        if (c == '=' || FTable[static_cast<unsigned char>(c)] >= 0)
            FScratch.append(c);
    const qsizetype whole = FScratch.size() / 4 * 4;
    // A fill group ends the decoding of this piece only; the next call starts afresh.
    DecodeGroups(QByteArrayView(FScratch).first(whole));
    FLeftover = FScratch.mid(whole);
}

void TIdDecoderMIMELineByLine::FinishDecoding()
{
    // Between one and three characters are left. "TQ" is padded to "TQ==" and gives one byte,
    // while a lone "T" becomes "T===" and is discarded.
    if (!FLeftover.isEmpty()) {
        while (FLeftover.size() % 4)
            FLeftover.append('=');
        // A lone character cannot make a byte.
        if (FLeftover.at(1) != '=')
            DecodeGroups(FLeftover);
        FLeftover.clear();
    }
    // Must be last: the base version releases the destination, and bytes emitted after that would
    // be lost.
    TIdDecoder::FinishDecoding();
}

// ---------------------------------------------------------------------------

QByteArray TIdEncoderQuotedPrintable::Encode(QByteArrayView bytes) const
{
    QByteArray out;
    // A guess that suits mostly plain text; the array still grows when many characters need
    // escaping.
    out.reserve(bytes.size() + bytes.size() / 8 + 16);
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && p[end] != '\n' && p[end] != '\r')
            ++end;
        const bool hasLineEnd = end < n;
        int column = 0;
        for (qsizetype k = i; k < end; ++k) {
            const unsigned char c = static_cast<unsigned char>(p[k]);
            const bool last = k + 1 == end;
            // A blank is escaped only at the end of a line, where decoders strip it as padding.
            // Elsewhere it stays readable.
            if (c == ' ' || c == '\t') {
                if (last) {
                    out.append('=').append(kHex[c >> 4]).append(kHex[c & 15]);
                    column += 3;
                } else {
                    out.append(static_cast<char>(c));
                    ++column;
                }
            } else if (c >= '!' && c <= '~' && c != '=' && !(c == '.' && column == 0)) {
                out.append(static_cast<char>(c));
                ++column;
            } else {
                out.append('=').append(kHex[c >> 4]).append(kHex[c & 15]);
                column += 3;
            }
            // The column can reach 72 at most (69 plus a three-character escape), and the "="
            // makes 73, below the limit of 76. The break is left out after the final character of
            // unterminated input, because the code below adds one anyway.
            if (column >= 70 && !(last && !hasLineEnd)) {
                out.append("=\r\n");
                column = 0;
            }
        }
        if (hasLineEnd) {
            out.append("\r\n");
            i = end + 1;
            // CR LF counts as one line end; without this step the LF would produce a second, empty
            // line.
            if (p[end] == '\r' && i < n && p[i] == '\n')
                ++i;
        } else {
            // Content without a final line end keeps it so.
            out.append("=\r\n");
            i = end;
        }
    }
    return out;
}

bool TIdDecoderQuotedPrintable::DecodeLine(QByteArrayView line, bool appendLineEnd, bool stripPadding)
{
    // Transport padding: blanks at the end of a line are not data (RFC 2045 6.7 (3)).
    qsizetype n = line.size();
    const char *p = line.data();
    // Done before looking for "=", so a soft break followed by blanks is still recognised.
    while (stripPadding && n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        --n;
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && p[j] != '=')
            ++j;
        if (j > i)
            Emit(QByteArrayView(p + i, j - i));
        if (j >= n)
            break;
        // At a "=".
        int digits = 0, value = 0;
        // Reads up to two hex digits and accepts a single one: "=41" gives "A", and "=4G" gives
        // the byte 4 followed by a literal "G".
        for (; digits < 2 && j + 1 + digits < n; ++digits) {
            const int h = HexDigitValue(static_cast<unsigned char>(p[j + 1 + digits]));
            if (h < 0)
                break;
            value = value * 16 + h;
        }
        if (digits == 0) {
            if (j + 1 >= n)
                return true; // soft line break
            i = j + 1;       // a stray "=" is dropped
            continue;
        }
        EmitByte(static_cast<char>(value));
        i = j + 1 + digits;
    }
    if (appendLineEnd)
        Emit("\r\n");
    return false;
}

// Splits at LF, CR or CR LF and passes each line on without its ending; DecodeLine then writes CR
// LF whatever the ending was. No state is kept between calls, so a longer text should be cut only
// after a complete line end.
void TIdDecoderQuotedPrintable::DecodePiece(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != '\n' && text[end] != '\r')
            ++end;
        if (end >= n) {
            // The last piece without a line end: decode without adding one.
            DecodeLine(text.sliced(i), false);
            return;
        }
        DecodeLine(text.sliced(i, end - i));
        i = end + 1;
        if (text[end] == '\r' && i < n && text[i] == '\n')
            ++i;
    }
}

// ---------------------------------------------------------------------------

QByteArray TIdEncoder00E::Encode(QByteArrayView bytes) const
{
    // A full line carries 45 bytes, which become 60 characters after the length character. Callers
    // with more data must split it themselves.
    const QByteArrayView data = bytes.first(std::min<qsizetype>(bytes.size(), 45));
    QByteArray out;
    out.reserve(1 + (data.size() + 2) / 3 * 4);
    // The byte count written as one character of the alphabet; 45 is "M" in uuencode and "h" in
    // xxencode.
    out.append(CodingTable[data.size()]);
    // No fill character is needed, because the length tells the decoder how many bytes count.
    // "Cat" is encoded as "#0V%T" in uuencode.
    EncodeInto(data, out, false);
    return out;
}

// Takes exactly one line. The length character decides how many bytes are kept, and characters
// outside the alphabet count as 0 here instead of being skipped, which keeps the groups aligned.
void TIdDecoder00E::DecodePiece(QByteArrayView line)
{
    if (line.isEmpty())
        return;
    const int length = std::max<int>(FTable[static_cast<unsigned char>(line[0])], 0);
    const auto *s = reinterpret_cast<const unsigned char *>(line.data());
    // The length is at most 63, so the loop writes no more than 21 groups, or 63 bytes.
    char buf[66];
    int used = 0;
    for (qsizetype i = 1; used < length && i < line.size(); i += 4) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k) {
            // Characters missing from the last group read as 0, so a uuencoded group that lost its
            // trailing blanks still decodes.
            const int t = i + k < line.size() ? FTable[s[i + k]] : 0;
            v = (v << 6) | static_cast<quint32>(std::max(t, 0));
        }
        buf[used++] = static_cast<char>(v >> 16);
        buf[used++] = static_cast<char>(v >> 8);
        buf[used++] = static_cast<char>(v);
    }
    // Cuts the surplus of the last group: length 4 decodes two groups to 6 bytes and keeps 4. If
    // the line ended early, only the decoded bytes are written.
    Emit(QByteArrayView(buf, std::min(used, length)));
}

TIdEncoderUUE::TIdEncoderUUE() : TIdEncoder00E(kUUETable, '`') {}
TIdDecoderUUE::TIdDecoderUUE() : TIdDecoder00E(uueDecode().values.data(), '`') {}
TIdEncoderXXE::TIdEncoderXXE() : TIdEncoder00E(kXXETable, '+') {}
TIdDecoderXXE::TIdDecoderXXE() : TIdDecoder00E(xxeDecode().values.data(), '+') {}

// ---------------------------------------------------------------------------

TIdEncoderBinHex4::TIdEncoderBinHex4() : TIdEncoder3to4(kBinHexTable, '\0') {}

// Builds header, header CRC, data, data CRC and the CRC of an empty resource fork, then escapes,
// encodes and wraps the result. The field order must match the offsets used in
// TIdDecoderBinHex4::DecodePiece.
QByteArray TIdEncoderBinHex4::EncodeFile(const QString &fileName, QByteArrayView data) const
{
    // The header stores the name length in one byte, hence the cut at 255.
    QByteArray name = fileName.toLatin1().left(255);
    QByteArray header;
    header.append(static_cast<char>(name.size())).append(name).append('\0');
    // Two four-byte fields left blank, then two zero bytes. With the lengths that follow, the
    // header takes 20 bytes plus the name.
    header.append("    ").append("    ").append('\0').append('\0');
    appendBigEndian(header, static_cast<quint32>(data.size()), 4);
    appendBigEndian(header, 0, 4);
    QByteArray stream = header;
    appendBigEndian(stream, binhexCrc(header), 2);
    const QByteArray dataBytes = data.toByteArray();
    stream.append(dataBytes);
    appendBigEndian(stream, binhexCrc(dataBytes), 2);
    // The resource fork is empty, and the CRC of no bytes is 0.
    appendBigEndian(stream, 0, 2);

    QByteArray escaped;
    escaped.reserve(stream.size() + 8);
    for (const char c : stream) {
        // 0x90 introduces a run in BinHex, so a literal one is followed by a zero byte. Runs are
        // not compressed here.
        escaped.append(c);
        if (static_cast<unsigned char>(c) == 0x90)
            escaped.append('\0');
    }
    // Filling up to whole groups of three leaves EncodeInto no partial group. The extra zeros lie
    // beyond the lengths given in the header, so a decoder ignores them.
    while (escaped.size() % 3)
        escaped.append('\0');

    QByteArray text = ":";
    EncodeInto(escaped, text, false);
    text.append(':');

    QByteArray out = "(This file must be converted with BinHex 4.0)\r\n";
    // The opening colon is part of the text, so it counts towards the first 64 characters.
    for (qsizetype i = 0; i < text.size(); i += 64)
        out.append(text.mid(i, 64)).append("\r\n");
    return out;
}

void TIdEncoderBinHex4::EncodeFile(const QString &fileName, QIODevice &source, QIODevice &destination) const
{
    destination.write(EncodeFile(fileName, source.readAll()));
}

TIdDecoderBinHex4::TIdDecoderBinHex4() : TIdDecoder4to3(binhexDecode().values.data(), '\0') {}

void TIdDecoderBinHex4::DecodePiece(QByteArrayView block)
{
    const qsizetype first = block.indexOf(':');
    if (first < 0)
        throw EIdMissingColon(
            QStringLiteral("Block passed to TIdDecoderBinHex4.Decode is missing a starting colon :"));
    const qsizetype second = block.indexOf(':', first + 1);
    if (second < 0)
        throw EIdMissingColon(
            QStringLiteral("Block passed to TIdDecoderBinHex4.Decode is missing a terminating colon :"));

    // Four characters to three bytes; a last partial group gives what it holds.
    QByteArray packed;
    packed.reserve((second - first) * 3 / 4 + 3);
    quint32 acc = 0;
    int bits = 0;
    for (qsizetype i = first + 1; i < second; ++i) {
        // Line breaks and other characters outside the alphabet are skipped.
        const int v = FTable[static_cast<unsigned char>(block[i])];
        if (v < 0)
            continue;
        acc = (acc << 6) | static_cast<quint32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            packed.append(static_cast<char>((acc >> bits) & 0xFF));
        }
    }

    // Run-length expansion, stopped once the forks the header declares are in.
    QByteArray plain;
    plain.reserve(packed.size());
    // Total size of the expanded stream, or -1 while the header is still incomplete.
    qint64 needed = -1;
    for (qsizetype i = 0; i < packed.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(packed[i]);
        if (c == 0x90 && i + 1 < packed.size()) {
            // The count includes the byte already written, so n - 1 copies are added: 41 90 04
            // expands to four 41 bytes. A run with nothing before it is dropped.
            const unsigned char n = static_cast<unsigned char>(packed[++i]);
            if (n == 0) {
                plain.append(static_cast<char>(0x90));
            } else if (!plain.isEmpty()) {
                const char last = plain.back();
                // Once the total is known, a run cannot grow the output past it.
                const qint64 add =
                    std::min<qint64>(n - 1, needed >= 0 ? std::max<qint64>(needed - plain.size(), 0) : n - 1);
                plain.append(static_cast<qsizetype>(add), last);
            }
        } else {
            plain.append(static_cast<char>(c));
        }
        if (needed < 0 && !plain.isEmpty()) {
            const int nameLength = static_cast<unsigned char>(plain[0]);
            const qsizetype headerEnd = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
            if (plain.size() >= headerEnd) {
                auto be32 = [&](qsizetype at) {
                    quint32 v = 0;
                    for (int k = 0; k < 4; ++k)
                        v = (v << 8) | static_cast<unsigned char>(plain[at + k]);
                    return v;
                };
                // Header, data and resource fork, each followed by a two-byte CRC. A 5-character
                // name and 10 data bytes give 25 + 2 + 10 + 2 + 0 + 2 = 41. The 64-bit sum keeps
                // two large lengths from wrapping.
                needed = headerEnd + 2 + qint64(be32(headerEnd - 8)) + 2 + qint64(be32(headerEnd - 4)) + 2;
            }
        }
        if (needed >= 0 && plain.size() >= needed)
            break;
    }

    if (plain.isEmpty())
        return;
    const int nameLength = static_cast<unsigned char>(plain[0]);
    const qsizetype headerEnd = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
    if (plain.size() < headerEnd + 2)
        return;
    auto be32 = [&](qsizetype at) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | static_cast<unsigned char>(plain[at + k]);
        return v;
    };
    const qint64 dataLength = be32(headerEnd - 8);
    const qint64 resourceLength = be32(headerEnd - 4);
    qint64 start = headerEnd + 2;
    qint64 length = dataLength;
    // With an empty data fork the resource fork is delivered; it starts after the header CRC and
    // the data CRC.
    if (dataLength == 0) {
        start = headerEnd + 2 + 2;
        length = resourceLength;
    }
    if (start >= plain.size())
        return;
    // A block cut short yields the bytes that are there.
    length = std::min<qint64>(length, plain.size() - start);
    Emit(QByteArrayView(plain).sliced(start, length));
}

// ---------------------------------------------------------------------------

QByteArray DecodeTextWith(TIdDecoder &decoder, QByteArrayView text)
{
    QByteArray out;
    decoder.StartDecoding(&out);
    decoder.DecodeText(text);
    // Needed even for a byte array, as a decoder may still hold an incomplete group that is only
    // written here.
    decoder.FinishDecoding();
    return out;
}

QByteArray EncodeTextWith(const TIdEncoder &encoder, QByteArrayView text)
{
    // An empty text stays empty; the uuencode and xxencode encoders would otherwise return a lone
    // length character.
    if (text.isEmpty())
        return {};
    return encoder.Encode(text);
}

QByteArray EncodeStreamText(TIdEncoder &encoder, QIODevice &stream, qint64 count)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    encoder.EncodePiece(stream, buffer, count);
    return out;
}

// Encodes the text as a whole and then splits the result at LF, dropping a CR before it. A line
// end at the very end adds no empty entry, but empty lines in between are kept.
QList<QByteArray> EncodeTextLines(const TIdEncoder &encoder, QByteArrayView text)
{
    QList<QByteArray> lines;
    const QByteArray out = EncodeTextWith(encoder, text);
    qsizetype i = 0;
    while (i < out.size()) {
        qsizetype end = out.indexOf('\n', i);
        if (end < 0)
            end = out.size();
        qsizetype stop = end;
        if (stop > i && out[stop - 1] == '\r')
            --stop;
        lines.append(out.mid(i, stop - i));
        i = end + 1;
    }
    return lines;
}

QByteArray EncodeBase64(QByteArrayView bytes) { return TIdEncoderMIME().Encode(bytes); }

QByteArray DecodeBase64(QByteArrayView text)
{
    // The plain decoder is enough because the whole text arrives in one piece.
    TIdDecoderMIME decoder;
    return DecodeTextWith(decoder, text);
}
