#pragma once

#include <QString>

class TZvAppStorage;

// The base of SMS gateway clients: the gateway account's credentials, kept
// in the settings under SectionPath ("Login" plain, "Password" through the
// stored-text cipher).
class TZvSMSGate
{
public:
    virtual ~TZvSMSGate() = default;

    TZvAppStorage *Storage = nullptr; // not owned
    QString SectionPath;
    QString Login;
    QString Password; // never logged or shown

    // True only when both values were stored; the storage's path is kept.
    bool LoadCredentials();
    void SaveCredentials();
};
