/*
 * Reads and writes separated text with quoted fields. The parser works on UTF-8 bytes and puts
 * them straight into TZvCsvRows, which keeps the values in one buffer with the end offset of each
 * field and the first field of each row; a value becomes a QString only when asked for. The row
 * being read sits at the tail of these buffers until endRow() keeps it or dropRow() cuts it off. A
 * record that is too big is noted in Refused and left out, and reading goes on. Writing quotes
 * values so that the parser gets them back.
 */
#include "services/formats/csv_file.h"

#include "foundation/zv_types.h"
#include "services/formats/logging.h"
#include "services/formats/text_file_reader.h"

#include <QSaveFile>

#include <array>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace {

// Offsets are stored in 32 bits, so this bounds both the bytes of text and the number of fields.
constexpr qsizetype kMaxOffset = std::numeric_limits<quint32>::max();

// RFC 4180 over UTF-8 bytes, fed a piece at a time. Pieces end at line ends
// (or the end of the text), so a doubled quote or a CR LF is never split
// between two of them, nor is a character.
class CsvParser
{
public:
    // Holds references into `data` and fills its rows, columns and refusals as it reads, so `data`
    // must outlive the parser. The separator may take several bytes in UTF-8: § is C2 A7.
    explicit CsvParser(TZvCsvData &data)
        : FData(data), FRows(data.Rows), FSeparator(QString(data.Separator).toUtf8()),
          FHeaderPending(data.HasHeader)
    {
        FSpecial.fill(false);
        for (char c : {'"', '\r', '\n'})
            FSpecial[uchar(c)] = true;
        // Only the first byte of the separator is marked. isSeparatorAt() then decides whether the
        // rest follows.
        if (!FSeparator.isEmpty())
            FSpecial[uchar(FSeparator.at(0))] = true;
    }

    // False when the values outgrow what the rows can hold.
    bool feed(QByteArrayView bytes)
    {
        const char *p = bytes.data();
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        while (i < n) {
            // Inside quotes only another quote matters; separators and line ends are text. The
            // flag outlives the call, so a quoted field may run over several pieces.
            if (FQuoted) {
                const void *q = std::memchr(p + i, '"', size_t(n - i));
                const qsizetype at = q ? static_cast<const char *>(q) - p : n;
                append(QByteArrayView(p + i, at - i));
                // Two quotes stand for one: "a""b" is read as a"b. A single one closes the field's
                // quoting.
                if (at + 1 < n && p[at + 1] == '"') {
                    append("\"");
                    i = at + 2;
                } else {
                    // With no quote left in the piece `at` equals n: the field stays open and the
                    // loop ends.
                    FQuoted = at >= n;
                    i = at + 1;
                }
                continue;
            }
            FAny = true;
            const char c = p[i];
            // A quote opens quoting only as the first thing in a field, so ab"c keeps it as text.
            // While a record is skipped its bytes are not stored, and FSkippedAny tells instead
            // whether the field has begun.
            if (c == '"' && !FWasQuoted && (FSkipping ? !FSkippedAny : FRows.pendingBytes() == 0)) {
                FQuoted = FWasQuoted = FRecordQuoted = true;
                ++i;
            } else if (isSeparatorAt(p, n, i)) {
                endField();
                i += FSeparator.size();
            } else if (c == '\r' || c == '\n') {
                // CR LF is one line end. Counted as two it would add an empty record and shift the
                // record numbers in the refusals.
                if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                    ++i;
                ++i;
                if (!endRecord())
                    return false;
            } else {
                // a stray quote inside an unquoted field is kept
                qsizetype j = i + 1;
                // Starting one past i takes at least one byte even if it is special, such as a
                // stray quote or a byte that only looks like a separator. Without that the loop
                // would not move on.
                while (j < n && !FSpecial[uchar(p[j])])
                    ++j;
                append(QByteArrayView(p + i, j - i));
                i = j;
            }
        }
        return true;
    }

    // A line the reader cut for its length: its record is left out, and
    // what follows is read as the start of a new one.
    void refuseCutLine()
    {
        refuse(false);
        // The closing quote may have been in the part cut off. Left open, the field would swallow
        // the lines that follow.
        FQuoted = false;
        endRecord();
    }

    // Ends a last record that has no line end after it. When the text did end with one, nothing is
    // pending and no extra row appears.
    bool finish()
    {
        if (FSkipping)
            return endRecord();
        if (FAny || FRows.pendingBytes() > 0 || FRows.pendingFields() > 0)
            return endRecord();
        return true;
    }

private:
    bool isSeparatorAt(const char *p, qsizetype n, qsizetype i) const
    {
        const qsizetype len = FSeparator.size();
        if (len == 1) // the usual one-byte separator, tested for every special byte
            return p[i] == FSeparator.front();
        // The length is compared first, so that memcmp never reads past the end of the piece.
        return len > 0 && i + len <= n && std::memcmp(p + i, FSeparator.constData(), size_t(len)) == 0;
    }

    void append(QByteArrayView bytes)
    {
        // Skipped bytes are not stored, only the fact that the field has some.
        if (FSkipping) {
            FSkippedAny = FSkippedAny || !bytes.isEmpty();
            return;
        }
        FRows.appendBytes(bytes);
        if (FRows.pendingBytes() > kMaxImportFieldBytes)
            refuse();
    }

    void endField()
    {
        FWasQuoted = false;
        FSkippedAny = false;
        if (FSkipping)
            return;
        FRows.endField();
        // The row as a whole is limited too, offsets included: a record of nothing but separators
        // has no text but still costs four bytes a field.
        if (FRows.pendingRowCost() > kMaxImportFieldBytes)
            refuse();
    }

    // The record being read is too big: what was read of it goes, the rest
    // is read without being kept.
    void refuse(bool fieldKnown = true)
    {
        // Taken before dropRow() resets it. A field without a known column name is called by its
        // number counted from 1, so index 2 becomes "nr 3".
        const qsizetype field = FRows.pendingFields();
        const QString name =
            fieldKnown ? FData.Columns.value(field, QStringLiteral("nr %1").arg(field + 1)) : QString();
        FData.Refused << FieldTooLongText(QStringLiteral("wiersz %1").arg(FRecords + 1), name);
        FRows.dropRow();
        FSkipping = true;
    }

    bool endRecord()
    {
        ++FRecords;
        // Has to be read before endField(), after which the pending field is always empty.
        const bool emptyField = FRows.pendingBytes() == 0;
        endField();
        // Also reached when the endField() above has just refused the record. The flags are reset
        // so that the next record starts afresh.
        if (FSkipping) {
            FSkipping = false;
            FAny = false;
            FRecordQuoted = false;
            return true;
        }
        // a line with nothing on it is no record; "" is one empty field
        if (FRows.pendingFields() == 1 && emptyField && !FRecordQuoted) {
            FRows.dropRow();
        } else if (FHeaderPending) {
            // Empty lines are dropped by the branch above, so the header is the first record with
            // something in it.
            FData.Columns = FRows.pendingRow();
            FRows.dropRow();
            FHeaderPending = false;
        } else {
            FRows.endRow();
        }
        FAny = false;
        FRecordQuoted = false;
        return FRows.fits();
    }

    TZvCsvData &FData;
    TZvCsvRows &FRows;
    const QByteArray FSeparator;
    std::array<bool, 256> FSpecial;
    bool FHeaderPending;
    // In order: inside quotes now; this field has had its quotes; something was read in this
    // record; some field of this record was quoted.
    bool FQuoted = false, FWasQuoted = false, FAny = false, FRecordQuoted = false;
    bool FSkipping = false, FSkippedAny = false;
    qsizetype FRecords = 0; // records ended, the header and empty lines included
};

} // namespace

// ---------------------------------------------------------------- rows

void TZvCsvRows::clear()
{
    FText.clear();
    FEnds.clear();
    FRowStarts.clear();
    FFieldStart = 0;
    FRowStart = 0;
}

// The index counts fields through all rows, and a field starts where the one before it ends. The
// rows a,bc and d are stored as text "abcd", ends 1 3 4 and row starts 0 2, so field 1 is bytes 1
// to 3, "bc".
QString TZvCsvRows::field(qsizetype index) const
{
    const qsizetype start = index == 0 ? 0 : FEnds.at(index - 1);
    return QString::fromUtf8(FText.constData() + start, FEnds.at(index) - start);
}

qsizetype TZvCsvRows::fieldCount(qsizetype row) const
{
    if (row < 0 || row >= size())
        return 0;
    // The last kept row ends at FRowStart, not at the end of FEnds, which may already hold fields
    // of an unfinished row.
    const qsizetype end = row + 1 < size() ? FRowStarts.at(row + 1) : FRowStart;
    return end - FRowStarts.at(row);
}

QStringList TZvCsvRows::at(qsizetype row) const
{
    QStringList out;
    const qsizetype count = fieldCount(row);
    out.reserve(count);
    for (qsizetype k = 0; k < count; ++k)
        out << field(FRowStarts.at(row) + k);
    return out;
}

QString TZvCsvRows::value(qsizetype row, qsizetype index) const
{
    if (index < 0 || index >= fieldCount(row))
        return {};
    return field(FRowStarts.at(row) + index);
}

// Returns a view into the shared buffer without copying or decoding. It must not be used after the
// rows have changed.
QByteArrayView TZvCsvRows::utf8(qsizetype row, qsizetype index) const
{
    if (index < 0 || index >= fieldCount(row))
        return {};
    const qsizetype at = FRowStarts.at(row) + index;
    const qsizetype start = at == 0 ? 0 : FEnds.at(at - 1);
    return QByteArrayView(FText.constData() + start, FEnds.at(at) - start);
}

void TZvCsvRows::append(const QStringList &row)
{
    // Fields left from an unfinished row would otherwise become the start of this one.
    dropRow();
    for (const QString &v : row) {
        FText.append(v.toUtf8());
        endField();
    }
    endRow();
}

void TZvCsvRows::endField()
{
    // Clamped so that an offset never wraps round to a small number. fits() reports that the limit
    // was reached.
    FEnds.append(quint32(std::min(FText.size(), kMaxOffset)));
    FFieldStart = FText.size();
}

// Text bytes plus four for each ended field: after ab and c it is 3 + 2 * 4 = 11.
qsizetype TZvCsvRows::pendingRowCost() const
{
    const qsizetype start = FRowStart == 0 ? 0 : FEnds.at(FRowStart - 1);
    return FText.size() - start + pendingFields() * qsizetype(sizeof(quint32));
}

void TZvCsvRows::endRow()
{
    FRowStarts.append(quint32(std::min(FRowStart, kMaxOffset)));
    FRowStart = FEnds.size();
}

// Cuts both buffers back to the end of the last kept row. Kept rows are not touched.
void TZvCsvRows::dropRow()
{
    FText.truncate(FRowStart == 0 ? 0 : FEnds.at(FRowStart - 1));
    FEnds.resize(FRowStart);
    FFieldStart = FText.size();
}

QStringList TZvCsvRows::pendingRow() const
{
    QStringList out;
    for (qsizetype k = FRowStart; k < FEnds.size(); ++k)
        out << field(k);
    return out;
}

namespace {

// Asks for large pages under a big buffer that is about to be filled: a
// fault per 4 KiB page costs more than the parsing that fills it.
void adviseLargePages(void *data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kLarge = quintptr(2) << 20;
    // Start is rounded up and end down to 2 MiB, so only large pages wholly inside the buffer are
    // advised. A buffer from 3 MiB to 9 MiB gives 4 MiB to 8 MiB; one too small gives nothing.
    const quintptr from = (quintptr(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr to = (quintptr(data) + quintptr(bytes)) & ~(kLarge - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace

void TZvCsvRows::reserveFor(qint64 fileBytes)
{
    // Pages never written are never resident: an estimate too high costs
    // address space only.
    const qsizetype bytes = qsizetype(std::min<qint64>(fileBytes, kMaxOffset));
    FText.reserve(bytes);
    // and, past the estimate, for a record of separators alone up to the limit
    FEnds.reserve(bytes / 4 + kMaxImportFieldBytes / qsizetype(sizeof(quint32)));
    adviseLargePages(FText.data(), FText.capacity());
    adviseLargePages(FEnds.data(), FEnds.capacity() * qsizetype(sizeof(quint32)));
}

// The comparison is strict because an offset equal to the limit may be a clamped one.
bool TZvCsvRows::fits() const { return FText.size() < kMaxOffset && FEnds.size() < kMaxOffset; }

namespace {

template <typename Rows> bool sameRows(const TZvCsvRows &a, const Rows &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype r = 0; r < a.size(); ++r)
        if (a.at(r) != b.at(r))
            return false;
    return true;
}

} // namespace

bool operator==(const TZvCsvRows &a, const TZvCsvRows &b) { return sameRows(a, b); }

bool operator==(const TZvCsvRows &a, const QList<QStringList> &b) { return sameRows(a, b); }

// ---------------------------------------------------------------- data

QString CsvQuote(const QString &value, QChar separator)
{
    // Besides the characters that would break the format, white space at either end asks for
    // quotes. The value 5" pipe is written as "5"" pipe".
    const bool quote = value.contains(separator) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString v = value;
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

void TZvCsvData::Parse(const QString &text)
{
    Columns.clear();
    Rows.clear();
    Refused.clear();
    CsvParser parser(*this);
    // The whole text is one piece. If it does not fit, all rows go, so that no partial result is
    // taken for the full one.
    if (!parser.feed(text.toUtf8()) || !parser.finish())
        Rows.clear();
}

bool TZvCsvData::LoadFromFile(const QString &fileName)
{
    try {
        // Opened before the old contents are cleared: if this raises, they stay and the result is
        // false.
        TTextFileReader reader(fileName);
        reader.SetLineLimit(kMaxImportFieldBytes);
        Columns.clear();
        Rows.clear();
        Refused.clear();
        Rows.reserveFor(reader.Size());
        CsvParser parser(*this);
        QByteArrayView piece;
        while (reader.NextUtf8(piece))
            if (reader.PieceCut())
                parser.refuseCutLine();
            else if (!parser.feed(piece)) {
                qCWarning(zvLogFormats) << "CSV file too big to read:" << fileName;
                Columns.clear();
                Rows.clear();
                return false;
            }
        parser.finish();
        return true;
    } catch (const EZarvoError &e) {
        qCDebug(zvLogFormats) << "CSV file not read:" << e.text();
        return false;
    }
}

QString TZvCsvData::ToText() const
{
    QString out;
    auto line = [&](const QStringList &values) {
        QStringList quoted;
        for (const QString &v : values)
            quoted << CsvQuote(v, Separator);
        // A record of one empty field would read as an empty line, which is no record.
        if (quoted.size() == 1 && quoted.first().isEmpty())
            quoted.first() = QStringLiteral("\"\"");
        out += quoted.join(Separator) + QLatin1String("\r\n");
    };
    if (HasHeader)
        line(Columns);
    // Rows are decoded one at a time, but the finished text is held in memory as a whole.
    for (qsizetype r = 0; r < Rows.size(); ++r)
        line(Rows.at(r));
    return out;
}

void TZvCsvData::SaveToFile(const QString &fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZarvoError(QStringLiteral("Nie można utworzyć pliku %1.").arg(fileName));
    file.write(ToText().toUtf8());
    if (!file.commit())
        throw EZarvoError(QStringLiteral("Nie można zapisać pliku %1.").arg(fileName));
}

// Ignores case and surrounding spaces: " E-Mail " finds "e-mail". Of two columns with the same
// name the first wins, and -1 means none.
int TZvCsvData::ColumnIndex(const QString &name) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns.at(i).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown column or row gives an empty string, which cannot be told from an empty value. The
// name is searched for again on every call.
QString TZvCsvData::Value(int row, const QString &column) const
{
    const int c = ColumnIndex(column);
    if (row < 0 || row >= Rows.size() || c < 0)
        return {};
    return Rows.value(row, c);
}

// Like Value() but without decoding. The view lasts only as long as Rows stays unchanged.
QByteArrayView TZvCsvData::Utf8(int row, const QString &column) const
{
    const int c = ColumnIndex(column);
    if (row < 0 || row >= Rows.size() || c < 0)
        return {};
    return Rows.utf8(row, c);
}
