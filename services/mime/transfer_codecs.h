#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>

class QIODevice;

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int HexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

// Transfer codecs of internet mail: base64 (RFC 4648 / RFC 2045), quoted-
// printable (RFC 2045 6.7), uuencode, xxencode and BinHex 4.0.
//
// Decoders work on pieces of text and write bytes either into a QByteArray or
// into a QIODevice (buffered, flushed by FinishDecoding); they never fail on
// bad input except where noted. Encoders turn bytes into text.

class TIdEncoder
{
public:
    virtual ~TIdEncoder() = default;
    // Encodes `count` bytes (-1: up to the end) from the source's position.
    virtual void EncodePiece(QIODevice &source, QIODevice &destination, qint64 count = -1);
    // The encoding of the bytes as one text.
    virtual QByteArray Encode(QByteArrayView bytes) const = 0;
};

class TIdDecoder
{
public:
    virtual ~TIdDecoder();
    void StartDecoding(QIODevice *destination);
    void StartDecoding(QByteArray *destination);
    virtual void FinishDecoding();
    virtual void DecodePiece(QByteArrayView text) = 0;
    void DecodeText(QByteArrayView text) { DecodePiece(text); }
    // Bytes written since StartDecoding.
    qint64 DecodedSize() const { return FDecodedSize; }

protected:
    virtual void Reset() {}
    void Emit(QByteArrayView bytes);
    void EmitByte(char c);
    void Flush();
    // Room for up to n bytes written in place; Commit says how many were used.
    char *Reserve(qsizetype n);
    void Commit(qsizetype reserved, qsizetype used);

private:
    QIODevice *FDevice = nullptr;
    QByteArray *FTarget = nullptr;
    QByteArray FBuffer; // pending output for a device
    qint64 FDecodedSize = 0;
};

// Three bytes to four characters with a 64-character coding table.
class TIdEncoder3to4 : public TIdEncoder
{
public:
    TIdEncoder3to4(const char *codingTable, char fillChar) : CodingTable(codingTable), FillChar(fillChar) {}
    QByteArray Encode(QByteArrayView bytes) const override;
    void EncodeInto(QByteArrayView bytes, QByteArray &out, bool fill = true) const;

    const char *CodingTable;
    char FillChar;
};

// Four characters to three bytes; characters outside the table are skipped.
// The first group holding the fill character ends the piece.
class TIdDecoder4to3 : public TIdDecoder
{
public:
    TIdDecoder4to3(const signed char *decodeTable, char fillChar) : FTable(decodeTable), FFill(fillChar) {}
    void DecodePiece(QByteArrayView text) override;

protected:
    // Decodes whole groups of clean text (alphabet and fill only); returns false
    // when a fill group ended the data.
    bool DecodeGroups(QByteArrayView clean);
    const signed char *FTable;
    char FFill;
};

class TIdEncoderMIME : public TIdEncoder3to4
{
public:
    TIdEncoderMIME();
};

class TIdDecoderMIME : public TIdDecoder4to3
{
public:
    TIdDecoderMIME();
};

// Base64 over pieces of any length: what does not fill a group of four is
// carried over to the next piece; FinishDecoding pads and decodes the rest.
class TIdDecoderMIMELineByLine : public TIdDecoderMIME
{
public:
    void DecodePiece(QByteArrayView text) override;
    void FinishDecoding() override;

protected:
    void Reset() override { FLeftover.clear(); }

private:
    QByteArray FLeftover;
    QByteArray FScratch;
};

class TIdEncoderQuotedPrintable : public TIdEncoder
{
public:
    // Every input line (ended by LF, CR or CR LF) gives output lines ending in
    // CR LF; a last line without a line end ends in a soft break instead, so
    // the decoded bytes equal the input.
    QByteArray Encode(QByteArrayView bytes) const override;
};

class TIdDecoderQuotedPrintable : public TIdDecoder
{
public:
    void DecodePiece(QByteArrayView text) override;
    // Decodes one line given without its line end; a CR LF follows unless the
    // line ends in a soft break or appendLineEnd is false. True for a soft break.
    bool DecodeLine(QByteArrayView line, bool appendLineEnd = true, bool stripPadding = true);
};

// One uuencode/xxencode line: a length character, then the data encoded three
// bytes to four characters.
class TIdEncoder00E : public TIdEncoder3to4
{
public:
    using TIdEncoder3to4::TIdEncoder3to4;
    // Encodes at most 45 bytes as one line (without line end).
    QByteArray Encode(QByteArrayView bytes) const override;
};

class TIdDecoder00E : public TIdDecoder4to3
{
public:
    using TIdDecoder4to3::TIdDecoder4to3;
    // Decodes one encoded line.
    void DecodePiece(QByteArrayView line) override;
};

class TIdEncoderUUE : public TIdEncoder00E
{
public:
    TIdEncoderUUE();
};
class TIdDecoderUUE : public TIdDecoder00E
{
public:
    TIdDecoderUUE();
};
class TIdEncoderXXE : public TIdEncoder00E
{
public:
    TIdEncoderXXE();
};
class TIdDecoderXXE : public TIdDecoder00E
{
public:
    TIdDecoderXXE();
};

class TIdEncoderBinHex4 : public TIdEncoder3to4
{
public:
    TIdEncoderBinHex4();
    // The whole BinHex 4.0 file of the source's remaining bytes, with the
    // "(This file must be converted with BinHex 4.0)" line, in lines of 64.
    void EncodeFile(const QString &fileName, QIODevice &source, QIODevice &destination) const;
    QByteArray EncodeFile(const QString &fileName, QByteArrayView data) const;
};

class TIdDecoderBinHex4 : public TIdDecoder4to3
{
public:
    TIdDecoderBinHex4();
    // Decodes a whole block (everything from the first ":" to the next ":");
    // raises EIdMissingColon when a colon is missing. Writes the data fork, or
    // the resource fork when the data fork is empty.
    void DecodePiece(QByteArrayView block) override;
};

// Appends with geometric growth (plain QByteArray appends may reallocate to
// the exact size every time, which makes large decodes quadratic).
inline void AppendBytes(QByteArray &target, QByteArrayView bytes)
{
    const qsizetype needed = target.size() + bytes.size();
    if (needed > target.capacity())
        target.reserve(std::max<qsizetype>(needed, target.capacity() * 2));
    target.append(bytes);
}

// Text helpers.
QByteArray DecodeTextWith(TIdDecoder &decoder, QByteArrayView text);
QByteArray EncodeTextWith(const TIdEncoder &encoder, QByteArrayView text);
QByteArray EncodeStreamText(TIdEncoder &encoder, QIODevice &stream, qint64 count = -1);
QList<QByteArray> EncodeTextLines(const TIdEncoder &encoder, QByteArrayView text);

// Plain base64 of RFC 4648 (no line breaks), for logins and other callers.
QByteArray EncodeBase64(QByteArrayView bytes);
QByteArray DecodeBase64(QByteArrayView text);
