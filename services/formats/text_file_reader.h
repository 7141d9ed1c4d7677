#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

// The longest value an import takes from another program's file: a longer
// one is left out (never held whole) and reported.
constexpr qsizetype kMaxImportFieldBytes = qsizetype(16) << 20;
// The report of such a value: `record` names where it was ("karta 3"),
// `field` the field (its name; empty when not known).
QString FieldTooLongText(const QString &record, QStringView field);

// A text file of another program, read in pieces that end at line ends so
// that a big address book never sits in memory whole. The charset is the one
// zv::decodeTextFileBytes picks for the whole file: UTF-8 (a leading byte
// order mark dropped) when all its bytes are valid UTF-8, else windows-1250;
// a first pass over the bytes decides it.
class TTextFileReader
{
public:
    // Raises EZarvoError when the file cannot be opened.
    explicit TTextFileReader(const QString &fileName);

    bool IsUtf8() const { return FUtf8; }
    qint64 Size() const { return FFile.size(); }
    // Bytes of the file handed out so far (for progress).
    qint64 Position() const { return FFileRead - (FFilled - FCut); }

    // The next piece as UTF-8 bytes: whole lines (the last one may lack its
    // end at the file's end). False at the end. Valid until the next call.
    bool NextUtf8(QByteArrayView &piece);
    // The next piece as text, with the same bounds.
    bool NextText(QStringView &piece);
    // The next line without its end (LF, CR LF or CR): the lines that
    // QString::split gives for the whole text, so a file that ends with a
    // line end ends with an empty line. False after the last one.
    bool NextLine(QStringView &line);

    // Whether a lone CR ends a line (true) or only LF and CR LF do.
    void SetCrEndsLines(bool crEnds) { FCrEndsLines = crEnds; }

    // A line longer than `bytes` is never held whole: only its first bytes
    // (up to kCutLineHead) are handed out, as a piece of its own, and the rest
    // up to its end is skipped. 0 = no limit.
    void SetLineLimit(qsizetype bytes) { FLineLimit = bytes; }
    static constexpr qsizetype kCutLineHead = 256;
    // Whether the last piece was such a head, or the last line from NextLine.
    bool PieceCut() const { return FPieceCut; }
    bool LineCut() const { return FLineCut; }
    // A line longer than a piece is handed out a piece at a time, none of
    // them held whole (before the line limit applies): LineGoesOn() tells
    // that the last line from NextLine goes on in the next one.
    void SetLongLinesInPieces(bool pieces) { FLinePieces = pieces; }
    bool LineGoesOn() const { return FLineGoesOn; }

    // Back to the beginning, for a second pass.
    void Rewind();

private:
    bool nextRaw(QByteArrayView &piece);
    void skipLongLine();

    QFile FFile;
    bool FUtf8 = true;
    qint64 FStart = 0;    // after the byte order mark
    qint64 FFileRead = 0; // bytes read from the file
    bool FEof = false;
    QByteArray FBuffer; // FFilled bytes read, the first FCut of them handed out
    qsizetype FFilled = 0;
    qsizetype FCut = 0;
    QStringDecoder FDecoder;
    QString FText;
    QByteArray FUtf8Piece;
    qsizetype FLinePos = 0;
    bool FLastLineDone = false;
    bool FCrEndsLines = true;
    qsizetype FLineLimit = 0;
    bool FPieceCut = false;
    bool FLineCut = false;
    bool FLinePieces = false;
    bool FPieceGoesOn = false; // the last piece ends inside a line
    bool FLineGoesOn = false;
};
