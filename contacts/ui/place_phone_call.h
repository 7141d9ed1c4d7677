#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TZvSettings;

// How a call leaves the program; tests replace both.
struct TPhoneCallLaunch
{
    // Opens an address with the desktop's handler, waiting for nothing: the
    // shell's result known at once (above 32 is handed over); a failure the
    // handler reports later goes to `failedLater`.
    std::function<int(const QString &url, const std::function<void(int result)> &failedLater)> OpenUrl;
    // Starts a program with its argument vector (no shell).
    std::function<int(const QString &program, const QStringList &arguments)> Start;
};

TPhoneCallLaunch DesktopPhoneCallLaunch();

// Places a call to `number` the way the settings choose (all but the serial
// phone, which the dialler window handles). System telephony does not exist
// here and raises ETapiDialError; a failed "tel:" link is retried as
// "callto:"; other failures are not reported.
void MakePhoneCall(const TZvSettings &settings, const QString &number,
                   const TPhoneCallLaunch &launch = DesktopPhoneCallLaunch());
