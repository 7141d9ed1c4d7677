/*
 * Turns the SMS table's codes into display texts, counts the segments a text takes and checks a
 * message's number as it is set. CalcFields passes the current row's status and type through the
 * two text functions. Type handling goes through NormalisedType, which also keeps the array index
 * in range.
 */
#include "sms/sms_message.h"

#include "foundation/zv_types.h"
#include "platform/db/dataset.h"

namespace zv::sms {

int NormalisedType(int type) { return type >= TypePro && type <= TypeTwoWay ? type : TypePro; }

QString StatusText(const QVariant &status)
{
    if (!status.isValid() || status.isNull())
        return QString();
    static const char *const texts[] = {"Oczekuje",  "Zaplanowany", "Wysłany",      "Doręczony",
                                        "Odrzucony", "Anulowany",   "Niedoręczony", "Wygasły"};
    const int code = status.toInt();
    return code >= 1 && code <= 8 ? QString::fromUtf8(texts[code - 1]) : QStringLiteral("Nieznany");
}

QString TypeText(const QVariant &type, const QVariant &status)
{
    if (!type.isValid() || type.isNull() || !status.isValid() || status.isNull())
        return QString();
    static const char *const texts[] = {"PRO", "Flash", "ECO", "2 Way"};
    return QString::fromLatin1(texts[NormalisedType(type.toInt()) - 1]);
}

void CalcFields(TZvDataSet &sms)
{
    const QVariant status = sms.FieldByName(QStringLiteral("status")).Value();
    const QVariant type = sms.FieldByName(QStringLiteral("sms_type")).Value();
    sms.FieldByName(QStringLiteral("status_text")).SetAsString(StatusText(status));
    sms.FieldByName(QStringLiteral("sms_type_text")).SetAsString(TypeText(type, status));
}

namespace {

// GSM 03.38: the basic set, and the extension set whose characters take an
// escape and so count two.
bool isGsmExtension(QChar c) { return QStringLiteral("^{}\\[~]|€").contains(c); }

} // namespace

int SegmentCount(const QString &text, int type)
{
    if (text.isEmpty())
        return 0;
    if (NormalisedType(type) == TypeFlash) {
        int septets = 0;
        for (const QChar c : text)
            septets += isGsmExtension(c) ? 2 : 1;
        // Adding 152 rounds the division up: 161 septets give 313 / 153 = 2 segments, and 307 give
        // 459 / 153 = 3.
        return septets <= 160 ? 1 : (septets + 152) / 153;
    }
    // UCS-2 counts UTF-16 units: a character outside the basic plane takes two.
    const int units = int(text.size());
    // Rounded up the same way: 71 units give 137 / 67 = 2 segments, and 135 give 201 / 67 = 3.
    return units <= 70 ? 1 : (units + 66) / 67;
}

} // namespace zv::sms

void TZvSMS::SetNumber(const QString &value)
{
    FNumber = value;
    // Taking the last nine characters leaves out a country code: 48600100200 gives 600 and 100200.
    const QString last = value.right(9);
    Prefix = last.left(3);
    ShortNumber = last.mid(3, 6);
    // The fields are already set when this raises. An empty value passes and leaves both parts
    // empty.
    if (!value.isEmpty() && (Prefix.size() < 3 || ShortNumber.size() < 6))
        throw EZarvoError(QStringLiteral("Niepoprawny numer"));
}

void TZvSMS::Assign(const TZvSMS &source)
{
    Alert = source.Alert;
    AsPhone = source.AsPhone;
    Msg = source.Msg;
    // Goes through SetNumber so that Prefix and ShortNumber follow the number.
    SetNumber(source.Number());
    Recipient = source.Recipient;
    SendDate = source.SendDate;
    Signature = source.Signature;
}
