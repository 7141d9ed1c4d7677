#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated values by RFC 4180: fields with the separator, a quote or
// a line break are quoted and their quotes doubled; quoted fields may span
// lines. Values are never cut. Files are UTF-8 (a BOM is dropped; bytes that
// are not UTF-8 read as windows-1250).
class TZvCsvData
{
public:
    QChar Separator = QLatin1Char(',');
    bool HasHeader = true;

    // Columns named by the header row (or set before writing).
    QStringList Columns;
    QList<QStringList> Rows;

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
};

QString CsvQuote(const QString &value, QChar separator);
