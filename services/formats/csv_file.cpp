#include "services/formats/csv_file.h"

#include "foundation/charset.h"
#include "foundation/zv_types.h"

#include <QFile>
#include <QSaveFile>

QString CsvQuote(const QString &value, QChar separator)
{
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
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, wasQuoted = false, any = false, recordQuoted = false;
    auto endField = [&] {
        record << field;
        field.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        // a line with nothing on it is no record; "" is one empty field
        if (!(record.size() == 1 && record.first().isEmpty() && !recordQuoted))
            records << record;
        record.clear();
        any = false;
        recordQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = recordQuoted = true;
        } else if (c == Separator) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRecord();
        } else {
            field += c; // a stray quote inside an unquoted field is kept
        }
    }
    if (any || !field.isEmpty() || !record.isEmpty())
        endRecord();
    if (HasHeader && !records.isEmpty())
        Columns = records.takeFirst();
    Rows = records;
}

bool TZvCsvData::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = zv::decodeTextFileBytes(file.readAll());
    Parse(text);
    return true;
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
    for (const QStringList &row : Rows)
        line(row);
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

int TZvCsvData::ColumnIndex(const QString &name) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns.at(i).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TZvCsvData::Value(int row, const QString &column) const
{
    const int c = ColumnIndex(column);
    if (row < 0 || row >= Rows.size() || c < 0)
        return {};
    return Rows.at(row).value(c);
}
