#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// A phone that did not answer in time, refused a command or could not be
// reached; the text is the user's message.
class EPhoneError : public zv::Error
{
public:
    explicit EPhoneError(const QString &text) : zv::Error(0, text) {}
};

// One AT command at a time over a serial device: the command goes out with a
// carriage return and the reply lines are collected up to the final "OK" or
// error. Every exchange has its time-out, so a phone that goes silent ends
// the exchange with EPhoneError instead of a wait without end.
class TAtChannel
{
public:
    explicit TAtChannel(QIODevice &device, int timeoutMs = 3000) : FDevice(device), FTimeoutMs(timeoutMs) {}

    int TimeoutMs() const { return FTimeoutMs; }
    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }

    // Sends `command` (without line end; it must not hold one) and returns
    // the reply lines without the echo and the final result.
    QStringList Exchange(const QString &command);

    static QString SilentPhoneText();
    static QString RefusedText(const QString &command, const QString &reply);

private:
    // The next reply line, or throws when none comes in time.
    QString readLine();

    QIODevice &FDevice;
    int FTimeoutMs;
    QByteArray FBuffer;
};
