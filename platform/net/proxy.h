#pragma once

#include <QString>

// The proxy every HTTP request of the program goes through; the identity's
// settings hold it and hand a copy to each request.
struct TZvProxySettings
{
    QString Server;
    int Port = 0;
    QString Username;
    QString Password;
    bool BasicAuthentication = false;
    friend bool operator==(const TZvProxySettings &, const TZvProxySettings &) = default;
};
