#include "services/formats/text_file_reader.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"

#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype kPiece = 1 << 20;

// The length of the UTF-8 sequence a lead byte begins and the range of its
// second byte (no overlong forms, no surrogates, nothing above U+10FFFF);
// 0 for a byte that begins none.
struct Lead
{
    uchar length, low, high;
};

constexpr std::array<Lead, 256> leadTable()
{
    std::array<Lead, 256> t{};
    for (int b = 0xC2; b <= 0xDF; ++b)
        t[b] = {2, 0x80, 0xBF};
    for (int b = 0xE0; b <= 0xEF; ++b)
        t[b] = {3, 0x80, 0xBF};
    t[0xE0].low = 0xA0;
    t[0xED].high = 0x9F;
    for (int b = 0xF0; b <= 0xF4; ++b)
        t[b] = {4, 0x80, 0xBF};
    t[0xF0].low = 0x90;
    t[0xF4].high = 0x8F;
    return t;
}

constexpr std::array<Lead, 256> kLeads = leadTable();

bool isContinuation(uchar b) { return (b & 0xC0) == 0x80; }

// Checks UTF-8 bytes the way QStringDecoder does: the count of bytes at the
// end that begin a sequence the next bytes may finish, or -1 at the first
// byte that is no UTF-8. Text is mostly ASCII, so that is skipped by words.
qsizetype checkUtf8(const uchar *p, qsizetype n)
{
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    qsizetype i = 0;
    while (i < n) {
        if (n - i >= 16) {
            quint64 a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            if (((a | b) & kHighBits) == 0) {
                i += 16;
                continue;
            }
        }
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = kLeads[c];
        if (lead.length == 0)
            return -1;
        if (n - i < lead.length) {
            // unfinished: only what is there is checked
            for (qsizetype k = i + 1; k < n; ++k)
                if (!isContinuation(p[k]))
                    return -1;
            return n - i;
        }
        if (p[i + 1] < lead.low || p[i + 1] > lead.high)
            return -1;
        for (qsizetype k = 2; k < lead.length; ++k)
            if (!isContinuation(p[i + k]))
                return -1;
        i += lead.length;
    }
    return 0;
}

// The same test as decoding the whole file with QStringDecoder, a piece at a
// time: a sequence cut between two pieces is checked whole with the next
// one, and one the file's end cuts short is no error.
bool isValidUtf8(QFile &file)
{
    QByteArray buffer(kPiece + 4, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<uchar *>(buffer.data());
    qsizetype kept = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data() + kept, kPiece);
        if (n <= 0)
            return true;
        const qsizetype size = kept + n;
        const qsizetype rest = checkUtf8(bytes, size);
        if (rest < 0)
            return false;
        std::memmove(bytes, bytes + size - rest, size_t(rest));
        kept = rest;
    }
}

// Whether one of the four UTF-16 units at `p` is below 14 (CR is 13): the
// borrow of a unit below 14 sets its top bit where the unit's own is clear.
bool hasCharBelow14(const QChar *p)
{
    constexpr quint64 kOnes = 0x0001000100010001ULL;
    quint64 w;
    std::memcpy(&w, p, sizeof w);
    return ((w - kOnes * 14) & ~w & (kOnes * 0x8000)) != 0;
}

// The place of the first LF (or CR, when `crEnds`) at `i` or after, or
// `size`: eight characters at a time where the processor can, then four
// past those above both line ends.
qsizetype lineEndFrom(const QChar *text, qsizetype i, qsizetype size, bool crEnds)
{
    const auto isEnd = [crEnds](QChar c) { return c == u'\n' || (crEnds && c == u'\r'); };
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = crEnds ? _mm_set1_epi16('\r') : lf;
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        if (ends != 0)
            return i + qCountTrailingZeroBits(quint32(ends)) / 2;
    }
#endif
    for (;;) {
        while (i + 4 <= size && !hasCharBelow14(text + i))
            i += 4;
        const qsizetype stop = std::min(i + 4, size);
        while (i < stop && !isEnd(text[i]))
            ++i;
        if (i < stop || i >= size)
            return i;
    }
}

} // namespace

QString FieldTooLongText(const QString &record, QStringView field)
{
    const QString name = field.left(40).trimmed().toString();
    const int limit = int(kMaxImportFieldBytes >> 20);
    if (name.isEmpty())
        return QStringLiteral("%1: pominięto pole dłuższe niż %2 MB.").arg(record).arg(limit);
    return QStringLiteral("%1: pominięto pole %2, dłuższe niż %3 MB.").arg(record, name).arg(limit);
}

TTextFileReader::TTextFileReader(const QString &fileName) : FFile(fileName)
{
    if (!FFile.open(QIODevice::ReadOnly))
        throw EZarvoError(QStringLiteral("Nie można otworzyć pliku %1.").arg(fileName));
    char bom[3];
    if (FFile.read(bom, 3) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0)
        FStart = 3;
    FFile.seek(FStart);
    FUtf8 = isValidUtf8(FFile);
    Rewind();
}

void TTextFileReader::Rewind()
{
    FFile.seek(FStart);
    FFileRead = FStart;
    FEof = false;
    FFilled = 0;
    FCut = 0;
    FDecoder = QStringDecoder(QStringConverter::Utf8);
    FText.clear();
    FLinePos = 0;
    FLastLineDone = false;
    FPieceCut = false;
    FPieceGoesOn = false;
}

// Whole lines of raw bytes: a piece never ends between CR and LF, so a line
// end is never split.
bool TTextFileReader::nextRaw(QByteArrayView &piece)
{
    // The bytes after the last piece go to the front; the buffer stays. They
    // hold no line end (a CR at their end may yet be followed by its LF),
    // unless they came after a long line's end.
    const qsizetype rest = FFilled - FCut;
    if (rest > 0 && FCut > 0)
        std::memmove(FBuffer.data(), FBuffer.constData() + FCut, size_t(rest));
    FFilled = rest;
    FCut = 0;
    qsizetype scanned = FPieceCut ? 0 : rest;
    FPieceCut = false;
    FPieceGoesOn = false;
    for (;;) {
        if (!FEof) {
            if (FBuffer.size() < FFilled + kPiece) {
                // A line longer than a piece gets room up to the limit at
                // once: growing step by step would copy it, and for a moment
                // hold it twice. Room never filled takes no memory.
                if (FFilled >= kPiece && FLineLimit > 0 && FBuffer.capacity() < FLineLimit + 2 * kPiece)
                    FBuffer.reserve(FLineLimit + 2 * kPiece);
                FBuffer.resize(FFilled + kPiece);
            }
            const qint64 n = std::max<qint64>(FFile.read(FBuffer.data() + FFilled, kPiece), 0);
            FFilled += n;
            FFileRead += n;
            FEof = n == 0;
        }
        if (FFilled == 0)
            return false;
        if (FEof) {
            FCut = FFilled;
            break;
        }
        const char *data = FBuffer.constData();
        qsizetype cut = 0;
        // only the new bytes: a long line is not searched again at every read
        for (qsizetype i = FFilled - 1; i >= std::max<qsizetype>(scanned - 1, 0); --i) {
            const char c = data[i];
            // a CR at the very end may have its LF in the next read
            if (c == '\n' || (FCrEndsLines && c == '\r' && i + 1 < FFilled)) {
                cut = i + 1;
                break;
            }
        }
        if (cut > 0) {
            FCut = cut;
            break;
        }
        scanned = FFilled;
        // A line longer than a piece, when asked: what is read of it goes out
        // (a CR at its end may have its LF in the next read).
        if (FLinePieces && FFilled >= kPiece) {
            FCut = FFilled - (data[FFilled - 1] == '\r' ? 1 : 0);
            FPieceGoesOn = true;
            break;
        }
        // a line longer than a piece: read on, or past the limit only its head
        if (FLineLimit > 0 && FFilled > FLineLimit) {
            skipLongLine();
            break;
        }
    }
    piece = QByteArrayView(FBuffer.constData(), FCut);
    return true;
}

// The buffer holds nothing but the start of a line longer than the limit:
// its head stays, the rest of it is read and dropped up to its end.
void TTextFileReader::skipLongLine()
{
    qsizetype head = std::min(kCutLineHead, FFilled - 1);
    if (FUtf8) // a character is never cut
        while (head > 0 && isContinuation(uchar(FBuffer.at(head))))
            --head;
    FFilled = head;
    FCut = head;
    FPieceCut = true;
    for (;;) {
        const qint64 n = std::max<qint64>(FFile.read(FBuffer.data() + head, kPiece), 0);
        FFileRead += n;
        if (n == 0) { // the line ends with the file
            FEof = true;
            return;
        }
        char *from = FBuffer.data() + head;
        char *end = from + n;
        char *at = from;
        if (FCrEndsLines)
            while (at < end && *at != '\n' && *at != '\r')
                ++at;
        else
            at = static_cast<char *>(std::memchr(from, '\n', size_t(n)));
        if (!at || at == end)
            continue;
        char *after = at + 1;
        if (*at == '\r') {
            char next = 0;
            if (after < end) {
                after += *after == '\n';
            } else if (FFile.getChar(&next)) { // its LF may come with the next read
                if (next == '\n')
                    ++FFileRead;
                else
                    FFile.ungetChar(next);
            }
        }
        const qsizetype kept = end - after;
        std::memmove(from, after, size_t(kept));
        FFilled = head + kept;
        return;
    }
}

bool TTextFileReader::NextUtf8(QByteArrayView &piece)
{
    QByteArrayView raw;
    if (!nextRaw(raw))
        return false;
    if (FUtf8) {
        piece = raw;
        return true;
    }
    FUtf8Piece = zv::fromWin1250(QByteArray::fromRawData(raw.data(), raw.size())).toUtf8();
    piece = FUtf8Piece;
    return true;
}

bool TTextFileReader::NextText(QStringView &piece)
{
    QByteArrayView raw;
    if (!nextRaw(raw))
        return false;
    if (FUtf8) {
        FText.resize(raw.size());
        const QChar *end = FDecoder.appendToBuffer(FText.data(), raw);
        FText.truncate(end - FText.constData());
    } else {
        FText = zv::fromWin1250(QByteArray::fromRawData(raw.data(), raw.size()));
    }
    piece = FText;
    return true;
}

bool TTextFileReader::NextLine(QStringView &line)
{
    FLineCut = false;
    FLineGoesOn = false;
    for (;;) {
        if (FLinePos < FText.size()) {
            const QChar *text = FText.constData();
            const qsizetype size = FText.size();
            qsizetype i = lineEndFrom(text, FLinePos, size, FCrEndsLines);
            qsizetype end = i;
            if (FCrEndsLines) {
                if (i < size && text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                    ++i;
            } else if (i < size && i > FLinePos && text[i - 1] == u'\r') {
                end = i - 1;
            }
            line = QStringView(text + FLinePos, end - FLinePos);
            FLinePos = i + 1;
            // text after the last line end of the file is its last line
            if (i >= size)
                FLastLineDone = true;
            return true;
        }
        QStringView piece;
        if (!NextText(piece)) {
            if (FLastLineDone)
                return false;
            FLastLineDone = true;
            FText.clear();
            FLinePos = 0;
            line = QStringView();
            return true;
        }
        FLinePos = 0;
        if (FPieceGoesOn) { // a piece of a long line
            line = FText;
            FLinePos = FText.size();
            FLineGoesOn = true;
            return true;
        }
        if (FPieceCut) { // the head of a long line is a line of its own
            line = FText;
            FLinePos = FText.size();
            FLineCut = true;
            FLastLineDone = FEof;
            return true;
        }
    }
}
