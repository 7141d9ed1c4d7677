/*
 * Converts values between the form a field holds, the form the engine stores and plain text,
 * choosing the conversion by field kind. An invalid or null value stays null in the first two
 * forms and becomes empty text in the third. Storing a date or time passes through the field form
 * first, so both paths agree on how, say, a plain date becomes a date with time. Integer text that
 * cannot be read raises an engine error, while an invalid date or time quietly becomes null.
 */
#include "platform/db/field_values.h"

#include "platform/db/engine_error.h"
#include "platform/db/sql_statement.h"

#include <QDateTime>

#include <cmath>

namespace zv::db {

QVariant normaliseValue(TZvFieldKind kind, int size, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (kind) {
    case TZvFieldKind::AutoInc:
    case TZvFieldKind::Integer:
    case TZvFieldKind::SmallInt: {
        // Blank text means no value here; without this test it would fail the conversion below and
        // raise an error.
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        // Doubles are rounded, halves away from zero (2.5 gives 3, -2.5 gives -3). That branch
        // never sets ok, which is why the check below exempts doubles.
        const qint64 n =
            v.typeId() == QMetaType::Double ? qint64(std::llround(v.toDouble())) : v.toLongLong(&ok);
        if (!ok && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Bool)
            throw EZvEngineError(ZV_ERR_REQUIRED,
                                 QStringLiteral("'%1' is not a valid integer").arg(v.toString()));
        if (kind == TZvFieldKind::SmallInt && (n < -32768 || n > 32767))
            throw EZvEngineError(ZV_ERR_REQUIRED, QStringLiteral("%1 is out of range").arg(n));
        return QVariant(int(v.typeId() == QMetaType::Bool ? v.toBool() : n));
    }
    case TZvFieldKind::LargeInt:
        return QVariant(v.toLongLong());
    case TZvFieldKind::Boolean:
        // Only these words count as true. QVariant's own conversion would take nearly any
        // non-empty text, such as "no", for true.
        if (v.typeId() == QMetaType::QString) {
            const QString t = v.toString().trimmed().toLower();
            return QVariant(t == QLatin1String("true") || t == QLatin1String("1") ||
                            t == QLatin1String("tak"));
        }
        return QVariant(v.toBool());
    case TZvFieldKind::Currency:
        // Keeps four decimals, the precision of the stored form: 1.23456 becomes 12345.6, rounds
        // to 12346 and ends as 1.2346.
        return QVariant(std::round(v.toDouble() * 10000.0) / 10000.0);
    case TZvFieldKind::Float:
        return QVariant(v.toDouble());
    case TZvFieldKind::DateTime: {
        // A plain date becomes midnight of that day.
        QDateTime d = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TZvFieldKind::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TZvFieldKind::Time: {
        const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case TZvFieldKind::String: {
        QString s = v.toString();
        // The length is counted in UTF-16 units, and a size of 0 means no limit.
        if (size > 0 && s.size() > size)
            s.truncate(size);
        return QVariant(s);
    }
    case TZvFieldKind::Memo:
        // UTF-8 is kept as it is until written (SetAsUtf8Text).
        return v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString());
    case TZvFieldKind::Blob:
        return QVariant(v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray());
    }
    return v;
}

QVariant storageValueOf(TZvFieldKind kind, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (kind) {
    case TZvFieldKind::Boolean:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case TZvFieldKind::Currency:
        // Scaled to whole ten-thousandths, so 12.34 is stored as 123400; llround absorbs the
        // binary fraction a plain cast would cut off.
        return QVariant(qint64(std::llround(v.toDouble() * 10000.0)));
    case TZvFieldKind::DateTime:
        return QVariant(dateTimeToText(normaliseValue(kind, 0, v).toDateTime()));
    case TZvFieldKind::Date:
        return QVariant(dateToText(normaliseValue(kind, 0, v).toDate()));
    case TZvFieldKind::Time:
        return QVariant(timeToText(normaliseValue(kind, 0, v).toTime()));
    // The remaining kinds are passed on as they are, so the caller should hand in a value already
    // in field form.
    default:
        return v;
    }
}

QString valueText(TZvFieldKind kind, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (kind) {
    case TZvFieldKind::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case TZvFieldKind::Date:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case TZvFieldKind::Time:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case TZvFieldKind::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TZvFieldKind::Blob:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

} // namespace zv::db
