#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The records of a CSV file, kept compact: every value's UTF-8 bytes one
// after another and where each value ends, so a big file takes about its own
// size in memory instead of a string object per value.
class TZvCsvRows
{
public:
    qsizetype size() const { return FRowStarts.size(); }
    bool isEmpty() const { return FRowStarts.isEmpty(); }
    void clear();
    QStringList at(qsizetype row) const;
    qsizetype fieldCount(qsizetype row) const;
    // The value of a field; empty when the row or the field is missing.
    QString value(qsizetype row, qsizetype field) const;
    // The same as the UTF-8 bytes held, valid while the rows are unchanged.
    QByteArrayView utf8(qsizetype row, qsizetype field) const;

    void append(const QStringList &row);
    TZvCsvRows &operator<<(const QStringList &row)
    {
        append(row);
        return *this;
    }

    // For readers: the bytes of the field being read go straight in.
    void appendBytes(QByteArrayView bytes) { FText.append(bytes); }
    qsizetype pendingBytes() const { return FText.size() - FFieldStart; }
    void endField();
    qsizetype pendingFields() const { return FEnds.size() - FRowStart; }
    // The memory the record being read takes: its bytes and its field ends.
    qsizetype pendingRowCost() const;
    // Ends the record being read; dropped records leave nothing behind.
    void endRow();
    void dropRow();
    QStringList pendingRow() const;
    // False when the values no longer fit the 32-bit offsets (4 GiB).
    bool fits() const;
    // Room for the records of a file of that size, taken at once: growing
    // step by step would copy, and for a moment hold, everything read.
    void reserveFor(qint64 fileBytes);

    friend bool operator==(const TZvCsvRows &a, const TZvCsvRows &b);
    friend bool operator==(const TZvCsvRows &a, const QList<QStringList> &b);

private:
    QString field(qsizetype index) const;

    QByteArray FText;
    QList<quint32> FEnds;      // end of each field in FText
    QList<quint32> FRowStarts; // first field of each row in FEnds
    qsizetype FFieldStart = 0; // start of the field being read in FText
    qsizetype FRowStart = 0;   // first field of the record being read in FEnds
};

// Comma-separated values by RFC 4180: fields with the separator, a quote or
// a line break are quoted and their quotes doubled; quoted fields may span
// lines. Values are never cut. Files are UTF-8 (a BOM is dropped; bytes that
// are not UTF-8 read as windows-1250), read a piece at a time.
class TZvCsvData
{
public:
    QChar Separator = QLatin1Char(',');
    bool HasHeader = true;

    // Columns named by the header row (or set before writing).
    QStringList Columns;
    TZvCsvRows Rows;

    // The reports of records left out for a field or a record longer than
    // kMaxImportFieldBytes, in Polish (by the last read).
    QStringList Refused;

    // Parses CSV text; without a header row the columns are empty.
    void Parse(const QString &text);
    // False (nothing read) when the file cannot be read.
    bool LoadFromFile(const QString &fileName);
    QString ToText() const;
    // Raises EZarvoError when the file cannot be written.
    void SaveToFile(const QString &fileName) const;

    int RecordCount() const { return static_cast<int>(Rows.size()); }
    int ColumnIndex(const QString &name) const;
    // The value of a column in a row; empty when either is missing.
    QString Value(int row, const QString &column) const;
    // The same as the UTF-8 bytes held, valid while the data is unchanged: a
    // huge value is then read without a copy.
    QByteArrayView Utf8(int row, const QString &column) const;
};

QString CsvQuote(const QString &value, QChar separator);
