/*
 * Converts between the QVariant a dataset holds for a field and the C++ types callers ask for.
 * Reads end in Value() and writes in SetValue(), which both hand over to the owning dataset. Text
 * is parsed by field kind in SetAsString, which throws on malformed dates, times and numbers,
 * while Text, DisplayText and SetText let handlers step in around the default conversion.
 */
#include "platform/db/dataset.h"

#include "platform/db/engine_error.h"
#include "platform/db/field_values.h"

bool TZvField::CanModify() const { return !ReadOnly && FDataSet->CanModify(); }

bool TZvField::IsNull() const
{
    const QVariant v = Value();
    return !v.isValid() || v.isNull();
}

QVariant TZvField::Value() const { return FDataSet->fieldValue(*this); }

void TZvField::SetValue(const QVariant &value) { FDataSet->setFieldValue(*this, value); }

QString TZvField::AsString() const { return zv::db::valueText(FDataType, Value()); }

void TZvField::SetAsString(const QString &value)
{
    // Empty text means no value for a number or a date, so it clears the field instead of failing
    // to parse; a text field keeps it as an empty string.
    if (value.isEmpty() && !isTextKind(FDataType)) {
        Clear();
        return;
    }
    switch (FDataType) {
    case TZvFieldKind::DateTime: {
        QDateTime d = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (!d.isValid())
            throw EZvEngineError(ZV_ERR_REQUIRED,
                                 QStringLiteral("'%1' is not a valid date and time").arg(value));
        SetValue(d);
        return;
    }
    case TZvFieldKind::Date: {
        const QDate d = QDate::fromString(value, Qt::ISODate);
        if (!d.isValid())
            throw EZvEngineError(ZV_ERR_REQUIRED, QStringLiteral("'%1' is not a valid date").arg(value));
        SetValue(d);
        return;
    }
    case TZvFieldKind::Time: {
        // Seconds are optional: '07:30' fails the first format and the second reads it as
        // 07:30:00.
        QTime t = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(value, QStringLiteral("HH:mm"));
        if (!t.isValid())
            throw EZvEngineError(ZV_ERR_REQUIRED, QStringLiteral("'%1' is not a valid time").arg(value));
        SetValue(t);
        return;
    }
    case TZvFieldKind::Currency:
    case TZvFieldKind::Float: {
        bool ok = false;
        // A decimal comma is accepted, so '12,5' is read as 12.5. Grouped digits are not:
        // '1,234.5' turns into '1.234.5' and throws.
        const double d = QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            throw EZvEngineError(ZV_ERR_REQUIRED, QStringLiteral("'%1' is not a valid number").arg(value));
        SetValue(d);
        return;
    }
    default:
        SetValue(value);
    }
}

int TZvField::AsInteger() const { return Value().toInt(); }

void TZvField::SetAsInteger(int value) { SetValue(value); }

qint64 TZvField::AsLargeInt() const { return Value().toLongLong(); }

void TZvField::SetAsLargeInt(qint64 value) { SetValue(value); }

bool TZvField::AsBoolean() const { return Value().toBool(); }

void TZvField::SetAsBoolean(bool value) { SetValue(value); }

double TZvField::AsFloat() const { return Value().toDouble(); }

void TZvField::SetAsFloat(double value) { SetValue(value); }

QDateTime TZvField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    // A bare time needs some date to fit in a QDateTime. AsTime drops it again, but AsDate on such
    // a value returns 1899-12-30.
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

void TZvField::SetAsDateTime(const QDateTime &value)
{
    // An invalid date-time is written as an empty QVariant, the form IsNull() reports as null.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

QDate TZvField::AsDate() const { return AsDateTime().date(); }

void TZvField::SetAsDate(const QDate &value) { SetValue(value.isValid() ? QVariant(value) : QVariant()); }

QTime TZvField::AsTime() const { return AsDateTime().time(); }

void TZvField::SetAsTime(const QTime &value) { SetValue(value.isValid() ? QVariant(value) : QVariant()); }

QByteArray TZvField::AsBytes() const
{
    const QVariant v = Value();
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

void TZvField::SetAsBytes(const QByteArray &value)
{
    SetValue(isTextKind(FDataType) ? QVariant(QString::fromUtf8(value)) : QVariant(value));
}

void TZvField::SetAsUtf8Text(const QByteArray &utf8)
{
    // A memo takes the bytes undecoded; other kinds are decoded and go through SetAsString, so bad
    // text for a date throws here too.
    if (FDataType == TZvFieldKind::Memo)
        SetValue(QVariant(utf8));
    else
        SetAsString(QString::fromUtf8(utf8));
}

QString TZvField::defaultText() const { return AsString(); }

QString TZvField::Text() const
{
    QString text = defaultText();
    // The handler may rewrite the default text in place. False sets this call apart from
    // DisplayText, which passes true.
    if (OnGetText)
        OnGetText(const_cast<TZvField &>(*this), text, false);
    return text;
}

QString TZvField::DisplayText() const
{
    QString text = defaultText();
    if (OnGetText)
        OnGetText(const_cast<TZvField &>(*this), text, true);
    return text;
}

void TZvField::SetText(const QString &text)
{
    // A handler replaces the default parsing completely: unless it stores something itself, the
    // field is left unchanged.
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}
