/*
 * Reads and writes the gateway account's login and password in the settings section named by
 * SectionPath. Both directions move the shared storage to that section and put the caller's path
 * back on every way out. The password is decrypted on load and encrypted on save.
 */
#include "sms/sms_gate.h"

#include "foundation/app_storage.h"
#include "foundation/stored_password_cipher.h"

#include <QScopeGuard>

bool TZvSMSGate::LoadCredentials()
{
    if (!Storage)
        return false;
    const QString saved = Storage->Path();
    auto restore = qScopeGuard([this, saved] { Storage->SetPath(saved); });
    Storage->SetPath(SectionPath);
    bool complete = true;
    if (Storage->ValueStored(QStringLiteral("Login"))) {
        Login = Storage->ReadString(QStringLiteral("Login"));
    } else {
        // Cleared so that a login from an earlier load does not stay beside a newly read password.
        Login.clear();
        complete = false;
    }
    if (Storage->ValueStored(QStringLiteral("Password"))) {
        Password = DecryptStoredText(Storage->ReadString(QStringLiteral("Password")));
    } else {
        Password.clear();
        complete = false;
    }
    return complete;
}

void TZvSMSGate::SaveCredentials()
{
    if (!Storage)
        return;
    const QString saved = Storage->Path();
    auto restore = qScopeGuard([this, saved] { Storage->SetPath(saved); });
    Storage->SetPath(SectionPath);
    Storage->WriteString(QStringLiteral("Login"), Login);
    Storage->WriteString(QStringLiteral("Password"), EncryptStoredText(Password));
}
