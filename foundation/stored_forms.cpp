/*
 * Converts booleans, integers, enumerations, sets, times and date-times to and from settings text,
 * and builds the element names of lists. Writers give one fixed spelling; readers trim their input
 * and return nullopt when nothing fits, so the caller can keep its default. The readers lean on
 * each other: booleans and enumerations fall back to ParseInt, and times fall back to
 * ParseDateTime. No state is kept, so calls may come in any order.
 */
#include "foundation/stored_forms.h"

namespace zv::stored {

QString BoolText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

std::optional<bool> ParseBool(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    if (t == u"TRUE" || t == u"YES" || t == u"Y")
        return true;
    if (t == u"FALSE" || t == u"NO" || t == u"N")
        return false;
    if (const auto i = ParseInt(t))
        return *i != 0;
    return std::nullopt;
}

QString IntText(int value) { return QString::number(value); }

std::optional<int> ParseInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

QString EnumText(int ordinal, const QStringList &names)
{
    return ordinal >= 0 && ordinal < names.size() ? names.at(ordinal) : QString();
}

// Names are tried before ordinals. The range check matters because the typed wrapper casts the
// result straight to the enumeration: with five names, "4" reads as 4 but "5" gives nullopt.
std::optional<int> ParseEnum(const QString &text, const QStringList &names)
{
    const QString t = text.trimmed();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(t, Qt::CaseInsensitive) == 0)
            return i;
    if (const auto i = ParseInt(t); i && *i >= 0 && *i < names.size())
        return *i;
    return std::nullopt;
}

// Bit i stands for names[i], so bits 5 with fsBold, fsItalic, fsUnderline gives
// "[fsBold,fsUnderline]". Bits beyond the names are dropped.
QString SetText(quint32 bits, const QStringList &names)
{
    QStringList members;
    for (int i = 0; i < names.size() && i < 32; ++i)
        if (bits & (quint32(1) << i))
            members << names.at(i);
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

std::optional<quint32> ParseSet(const QString &text, const QStringList &names)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('[')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char(']')))
        t.chop(1);
    quint32 bits = 0;
    const QStringList parts = t.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        int found = -1;
        for (int i = 0; i < names.size() && i < 32 && found < 0; ++i)
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        // One unknown member rejects the whole set rather than returning part of it; "[]" is still
        // a valid empty set.
        if (found < 0)
            return std::nullopt;
        bits |= quint32(1) << found;
    }
    return bits;
}

QString TimeText(const QTime &value)
{
    return value.isValid() ? value.toString(QStringLiteral("HH:mm:ss")) : QString();
}

std::optional<QTime> ParseTime(const QString &text)
{
    const QString t = text.trimmed();
    // Empty text must stop here, since ParseDateTime accepts it as a null date-time.
    if (t.isEmpty())
        return std::nullopt;
    for (const char *format : {"H:mm:ss.zzz", "H:mm:ss", "H:mm"}) {
        const QTime v = QTime::fromString(t, QLatin1String(format));
        if (v.isValid())
            return v;
    }
    if (const auto dt = ParseDateTime(t); dt && dt->isValid())
        return dt->time();
    return std::nullopt;
}

QString DateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::optional<QDateTime> ParseDateTime(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return QDateTime();
    // Index 10 is the place just after "yyyy-MM-dd", where the ISO reader expects the "T".
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime v = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!v.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            v = d.startOfDay();
    }
    if (!v.isValid())
        return std::nullopt;
    return v.toLocalTime();
}

QString ListCountName() { return QStringLiteral("Count"); }

QString ListItemName(int index) { return QStringLiteral("Item") + QString::number(index); }

} // namespace zv::stored
