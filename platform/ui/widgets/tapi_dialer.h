#pragma once

#include "platform/core/error.h"

#include <QString>
#include <QStringList>

#include <functional>

// A failure to hand a call over; the texts are the dialer's own.
class ETapiDialError : public zv::Error
{
public:
    explicit ETapiDialError(const QString &text) : zv::Error(0, text) {}
};

// How a call is handed over: a program with its arguments (never through a
// shell), or a "tel:"/"callto:" address for the desktop's handler.
struct TDialCommand
{
    QString Program;
    QStringList Arguments;
    QString Url;
};

// Hands a voice call to whatever places calls on this desktop: the configured
// dial program, else the handler of "tel:" links, else that of "callto:".
class TTapiDialer
{
public:
    struct Services
    {
        // The desktop entry handling a MIME type such as "x-scheme-handler/tel".
        std::function<QString(const QString &mimeType)> HandlerFor;
        // Starts a program without waiting; false when it could not start.
        std::function<bool(const QString &program, const QStringList &arguments)> Start;
        std::function<void(const QString &url)> OpenUrl;
    };

    TTapiDialer();

    QString PhoneNumber;
    // The called party's name, for dial programs that show it ("%name").
    QString PartyToCall;
    // The configured dial program; empty to use the desktop's link handler.
    QString DialProgram;
    // Its arguments; "%phone" and "%name" (any case) are replaced inside each
    // argument. Empty means the number alone.
    QStringList DialArguments;
    Services Dialing;

    // Raises ETapiDialError for a blank number or when nothing places calls.
    TDialCommand DialCommand() const;
    // Requests the call; the handler's answer is not examined.
    void Dial();

    static QString BlankNumberText();
    static QString NoTelephonyText();
};
