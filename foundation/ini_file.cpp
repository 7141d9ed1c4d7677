/*
 * Parses INI text into ordered sections of ordered entries, answers lookups by linear search and
 * writes the whole set back as text. The constructor reads the file once; after that, changes stay
 * in memory until Save. Names are compared through sameName both when parsing and when looking up,
 * so the two agree on what a duplicate is. Comment lines and lines without '=' are not stored, so
 * ToText does not write them.
 */
#include "foundation/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString unquote(QString v)
{
    v = v.trimmed();
    // The size test keeps a lone quote from counting as its own pair. Blanks inside the quotes
    // survive, since trimming happens before the quotes go.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

TZvIniFile::TZvIniFile(const QString &fileName) : FFileName(fileName) { Reload(); }

void TZvIniFile::Reload()
{
    // Cleared first, so a file that can no longer be opened leaves no old values behind.
    FSections.clear();
    QFile f(FFileName);
    if (!FFileName.isEmpty() && f.open(QIODevice::ReadOnly))
        FromText(f.readAll());
}

void TZvIniFile::FromText(const QByteArray &text)
{
    FSections.clear();
    Section *current = nullptr;
    QString all = QString::fromUtf8(text);
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the '\r' that a Windows line end leaves after the split.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // Without a closing ']' the rest of the line is the name: "[General" reads like
            // "[General]".
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // Keys of a repeated section are not seen: the first one wins.
            if (findSection(name)) {
                current = nullptr;
            } else {
                FSections.push_back({name, {}});
                // Taken again after each push_back, which may move the sections and leave an older
                // pointer dangling.
                current = &FSections.back();
            }
            continue;
        }
        if (!current)
            continue;
        // The first '=' splits, so "a=b=c" is key "a" with value "b=c": a value may hold '=', a
        // key cannot.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        bool seen = false;
        for (const Entry &e : current->entries)
            seen = seen || sameName(e.key, key);
        if (!seen)
            current->entries.push_back({key, unquote(line.mid(eq + 1))});
    }
}

const TZvIniFile::Section *TZvIniFile::findSection(const QString &name) const
{
    for (const Section &s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

TZvIniFile::Section *TZvIniFile::findSection(const QString &name)
{
    // The cast is sound because this overload runs only on a non-const object.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

QString TZvIniFile::ReadString(const QString &section, const QString &key, const QString &fallback) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (sameName(e.key, key))
                return e.value;
    return fallback;
}

int TZvIniFile::ReadInteger(const QString &section, const QString &key, int fallback) const
{
    const QString v = ReadString(section, key).trimmed();
    qsizetype n = 0;
    if (n < v.size() && (v[n] == QLatin1Char('-') || v[n] == QLatin1Char('+')))
        ++n;
    // Remembers where the digits must begin, so a lone sign gives the fallback. "12 px" reads as
    // 12 and "-5x" as -5, while "99999999999" does not fit an int and gives the fallback.
    const qsizetype digitsFrom = n;
    while (n < v.size() && v[n].isDigit() && v[n].unicode() < 128)
        ++n;
    if (n == digitsFrom)
        return fallback;
    bool ok = false;
    const int i = v.left(n).toInt(&ok);
    return ok ? i : fallback;
}

bool TZvIniFile::ReadBool(const QString &section, const QString &key, bool fallback) const
{
    // A boolean is an integer value: anything else reads as the fallback.
    bool ok = false;
    // Unlike ReadInteger, the whole text must be a number: "2" is true, "0" is false, "1x" gives
    // the fallback.
    const int i = ReadString(section, key).trimmed().toInt(&ok);
    return ok ? i != 0 : fallback;
}

bool TZvIniFile::SectionExists(const QString &section) const { return findSection(section) != nullptr; }

bool TZvIniFile::ValueExists(const QString &section, const QString &key) const
{
    // Tells a key with an empty value from an absent one, which ReadString with its default
    // fallback cannot.
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (sameName(e.key, key))
                return true;
    return false;
}

QStringList TZvIniFile::Sections() const
{
    QStringList out;
    for (const Section &s : FSections)
        out << s.name;
    return out;
}

QStringList TZvIniFile::Keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            out << e.key;
    return out;
}

void TZvIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    // Values are single-line: a line break would start a new key.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (Entry &e : s->entries)
        if (sameName(e.key, key)) {
            // The key keeps its stored spelling and position; only the value changes.
            e.value = clean;
            return;
        }
    s->entries.push_back({key, clean});
}

void TZvIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TZvIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TZvIniFile::DeleteKey(const QString &section, const QString &key)
{
    // The section stays even when its last entry goes, and SectionExists still reports it.
    if (Section *s = findSection(section))
        std::erase_if(s->entries, [&](const Entry &e) { return sameName(e.key, key); });
}

void TZvIniFile::EraseSection(const QString &section)
{
    std::erase_if(FSections, [&](const Section &s) { return sameName(s.name, section); });
}

QByteArray TZvIniFile::ToText() const
{
    QByteArray out;
    for (const Section &s : FSections) {
        out += '[' + s.name.toUtf8() + "]\n";
        for (const Entry &e : s.entries)
            out += e.key.toUtf8() + '=' + e.value.toUtf8() + '\n';
        out += '\n';
    }
    return out;
}

bool TZvIniFile::Save() const
{
    if (FFileName.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // The new text sits in a temporary file until commit renames it. Returning early discards that
    // file and leaves the old one as it was.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = ToText();
    if (f.write(text) != text.size())
        return false;
    return f.commit();
}
