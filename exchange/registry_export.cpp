/*
 * Turns export text into two hashes, one with the values under lower-case key path and name, one
 * with each path's written spelling. Read decodes the bytes, walks the lines while remembering
 * which key they stand under, and merges into what earlier calls stored, so a later value replaces
 * an earlier one. Lookups put their path through normalKey and lower-case it just as Read does, so
 * callers may give it with or without the hive.
 */
#include "exchange/registry_export.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes.mid(3));
    // An 8-bit export is in the other system's code page; UTF-8 when it reads as such.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // hasError() tells something only after decode(), so the order matters. Plain ASCII passes
    // here; a stray byte such as 0xB3 is invalid UTF-8 and sends the text to windows-1250, or to
    // Latin-1 where Qt offers no such decoder.
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1250("windows-1250");
    return cp1250.isValid() ? QString(cp1250.decode(bytes)) : QString::fromLatin1(bytes);
}

// A quoted string from `at` (on the opening quote); `end` gets the position
// after the closing quote, -1 when there is none.
QString quoted(const QString &line, qsizetype at, qsizetype &end)
{
    QString out;
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\' && i + 1 < line.size()) {
            out += line.at(++i);
        } else if (c == u'"') {
            end = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    end = -1;
    return out;
}

} // namespace

QString TRegistryExport::normalKey(const QString &keyPath)
{
    // For example, "HKCU\Software\App\" becomes "Software\App".
    QString k = keyPath.trimmed();
    for (const QString &hive : {QStringLiteral("HKEY_CURRENT_USER\\"), QStringLiteral("HKCU\\")})
        if (k.startsWith(hive, Qt::CaseInsensitive))
            k = k.mid(hive.size());
    while (k.endsWith(u'\\'))
        k.chop(1);
    return k;
}

void TRegistryExport::Read(const QByteArray &bytes)
{
    const QStringList raw = decode(bytes).split(u'\n');
    QString key;
    bool inKey = false;
    for (qsizetype n = 0; n < raw.size(); ++n) {
        QString line = raw.at(n).trimmed();
        // Long hexadecimal values go on over lines ending in '\'.
        while (line.endsWith(u'\\') && !line.startsWith(u'[') && n + 1 < raw.size())
            line = line.chopped(1) + raw.at(++n).trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.lastIndexOf(u']');
            // "[-Key]" marks a deletion, so it and the lines below it are passed over until the
            // next key. An empty "[]" has close == 1 and is passed over too.
            inKey = close > 1 && !line.startsWith(QLatin1String("[-"));
            if (!inKey)
                continue;
            key = normalKey(line.mid(1, close - 1));
            // operator[] creates the entry, so a key without values still exists; for a repeated
            // key the values already read stay.
            FKeys[key.toLower()];
            FNames.insert(key.toLower(), key);
            continue;
        }
        if (!inKey || line.isEmpty() || line.startsWith(u';'))
            continue;
        QString name;
        qsizetype end = 0;
        // The name stays empty here, so a key's default value is looked up with an empty name.
        if (line.startsWith(u'@')) {
            end = 1;
        } else if (line.startsWith(u'"')) {
            name = quoted(line, 0, end);
            if (end < 0)
                continue;
        } else {
            continue;
        }
        if (end >= line.size() || line.at(end) != u'=')
            continue;
        const QString data = line.mid(end + 1).trimmed();
        QVariant value;
        if (data.startsWith(u'"')) {
            qsizetype after = 0;
            value = quoted(data, 0, after);
            if (after < 0)
                continue;
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const quint32 number = data.mid(6).trimmed().toUInt(&ok, 16);
            if (!ok)
                continue;
            // The number is taken as signed 32-bit: "dword:ffffffff" parses as 4294967295 and is
            // stored as -1.
            value = qint64(qint32(number));
        } else {
            continue; // binary, expandable and multi-string values are not needed
        }
        FKeys[key.toLower()].insert(name.toLower(), value);
    }
}

bool TRegistryExport::HasValue(const QString &keyPath, const QString &name) const
{
    const auto k = FKeys.constFind(normalKey(keyPath).toLower());
    return k != FKeys.cend() && k->contains(name.toLower());
}

QVariant TRegistryExport::Value(const QString &keyPath, const QString &name) const
{
    // A missing key and a missing name both give an invalid QVariant.
    return FKeys.value(normalKey(keyPath).toLower()).value(name.toLower());
}

QStringList TRegistryExport::SubKeyNames(const QString &keyPath) const
{
    const QString prefix = normalKey(keyPath).toLower() + u'\\';
    QStringList names;
    // Deeper keys count too: for "Software", the path "Software\App\Forms" yields "App" even when
    // "App" has no section of its own.
    for (auto k = FKeys.cbegin(); k != FKeys.cend(); ++k) {
        if (!k.key().startsWith(prefix))
            continue;
        const QString rest = FNames.value(k.key()).mid(prefix.size());
        const QString child = rest.section(u'\\', 0, 0);
        if (!child.isEmpty() && !names.contains(child, Qt::CaseInsensitive))
            names << child;
    }
    // QHash iterates in no fixed order, so the names need sorting.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool TRegistryExport::KeyExists(const QString &keyPath) const
{
    const QString k = normalKey(keyPath).toLower();
    return FKeys.contains(k) || !SubKeyNames(keyPath).isEmpty();
}
