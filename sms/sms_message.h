#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// The `sms` table's codes and texts, and the message handed to a gateway.

class TZvDataSet;

namespace zv::sms {

// Row states.
inline const QString StateQueued = QStringLiteral("Q");
inline const QString StateSent = QStringLiteral("S");
// A queued row that cannot be sent (no usable number): never handed over,
// never sent again, shown as rejected.
inline const QString StateFailed = QStringLiteral("F");

// Delivery status codes; 1 and 2 are pending.
enum Status {
    StatusQueued = 1,
    StatusScheduled = 2,
    StatusSent = 3,
    StatusDelivered = 4,
    StatusRejected = 5,
    StatusCancelled = 6,
    StatusUndelivered = 7,
    StatusExpired = 8,
    StatusUnknown = 9
};
inline bool IsPendingStatus(int status) { return status == StatusQueued || status == StatusScheduled; }

// Message types: 1 PRO, 2 Flash, 3 ECO, 4 2 Way; anything else counts as 1.
enum MessageType { TypePro = 1, TypeFlash = 2, TypeEco = 3, TypeTwoWay = 4 };
int NormalisedType(int type);

// The view's texts: a null status gives "", a value outside 1..8 "Nieznany".
QString StatusText(const QVariant &status);
// Empty when the type or the status is null.
QString TypeText(const QVariant &type, const QVariant &status);

// The SMS dataset's calculated fields `status_text` and `sms_type_text` for
// its current row (the data module's OnCalcFields of `SMS`).
void CalcFields(TZvDataSet &sms);

// Segments the gateway bills for a text in the encoding it is sent with:
// Flash goes as GSM 7-bit (160 characters, 153 a segment when longer, the
// extension characters counting two), every other type as Unicode (70,
// 67 a segment when longer). An empty text is no segment.
int SegmentCount(const QString &text, int type);

} // namespace zv::sms

// One message to send.
class TZvSMS
{
public:
    QString Prefix;
    QString ShortNumber;
    bool Alert = false;
    bool AsPhone = false;
    QString Msg;
    const QString &Number() const { return FNumber; }
    // Keeps the value and cuts its last nine characters into Prefix (3) and
    // ShortNumber (6); a value of 1 to 8 characters raises EZarvoError
    // "Niepoprawny numer" after that.
    void SetNumber(const QString &value);
    QString Recipient;
    QDateTime SendDate; // invalid: at once
    QString Signature;
    QString MsgId;
    int MsgType = 0;

    // Copies Alert, AsPhone, Msg, Number (through SetNumber), Recipient,
    // SendDate and Signature.
    void Assign(const TZvSMS &source);

private:
    QString FNumber;
};
