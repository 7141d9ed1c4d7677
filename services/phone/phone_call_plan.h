#pragma once

#include <QString>
#include <QStringList>

class TZvSettings;

// The ways a call can be placed (the setting PhoneType).
enum class TPhoneWay {
    SystemTelephony = 0,
    DesktopLink = 1, // the desktop's "tel:" handler, else its "callto:" handler
    VoiceCallLink = 2,
    Program = 3,
    SerialPhone = 4, // the dialler window's own way
};

// What placing one call hands over: addresses to open in order until one is
// taken, or a program with its argument vector. The number is always inside
// one argument or percent-encoded into the address, so it can neither add
// arguments nor change the link.
struct TPhoneCallPlan
{
    TPhoneWay Way = TPhoneWay::DesktopLink;
    QString Number;
    QStringList Urls;
    QString Program;
    QStringList Arguments;
};

// The number as it is dialled: reduced to digits ("+" as "00") when the
// settings ask for phone numbers, except for the voice-call link.
QString DialledNumber(const TZvSettings &settings, const QString &number);

// `fileExists` tells whether the configured program names a file.
TPhoneCallPlan PlanPhoneCall(const TZvSettings &settings, const QString &number,
                             bool (*fileExists)(const QString &) = nullptr);

// Whether the dialler's number field takes every key, or only digits, the
// blank and "+".
bool PhoneNumberTakesAnyKey(const TZvSettings &settings);
