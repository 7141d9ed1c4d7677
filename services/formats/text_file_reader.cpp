#include "services/formats/text_file_reader.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"

#include <cstring>

namespace {

constexpr qsizetype kPiece = 1 << 20;

// The same test as decoding the whole file with QStringDecoder, a piece at a
// time; the decoder keeps a sequence cut between two pieces.
bool isValidUtf8(QFile &file)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    QByteArray bytes(kPiece, Qt::Uninitialized);
    QString text(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(bytes.data(), kPiece);
        if (n <= 0)
            break;
        decoder.appendToBuffer(text.data(), QByteArrayView(bytes.constData(), n));
        if (decoder.hasError())
            return false;
    }
    return true;
}

} // namespace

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
}

// Whole lines of raw bytes: a piece never ends between CR and LF, so a line
// end is never split.
bool TTextFileReader::nextRaw(QByteArrayView &piece)
{
    // The bytes after the last piece go to the front; the buffer stays.
    const qsizetype rest = FFilled - FCut;
    if (rest > 0 && FCut > 0)
        std::memmove(FBuffer.data(), FBuffer.constData() + FCut, size_t(rest));
    FFilled = rest;
    FCut = 0;
    for (;;) {
        if (!FEof) {
            if (FBuffer.size() < FFilled + kPiece)
                FBuffer.resize(FFilled + kPiece);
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
        for (qsizetype i = FFilled - 1; i >= 0; --i) {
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
        // a line longer than a piece: read on
    }
    piece = QByteArrayView(FBuffer.constData(), FCut);
    return true;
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
    for (;;) {
        if (FLinePos < FText.size()) {
            const QChar *text = FText.constData();
            const qsizetype size = FText.size();
            qsizetype i = FLinePos;
            qsizetype end = size;
            if (FCrEndsLines) {
                while (i < size && text[i] != u'\n' && text[i] != u'\r')
                    ++i;
                end = i;
                if (i < size && text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                    ++i;
            } else {
                i = FText.indexOf(u'\n', FLinePos);
                if (i < 0)
                    i = size;
                end = i < size && i > FLinePos && text[i - 1] == u'\r' ? i - 1 : i;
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
    }
}
