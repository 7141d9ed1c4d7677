#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TZvSettings;

// How a call leaves the program; tests replace both.
struct TPhoneCallLaunch
{
    // Opens an address with the desktop's handler; the shell's result (above
    // 32 is success).
    std::function<int(const QString &url)> OpenUrl;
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
