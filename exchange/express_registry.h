#pragma once

#include <QList>
#include <QString>

// The other mail program's identities and accounts, read from the current
// user's registry (our stand-in, platform/os/user_registry.h). Read only:
// keys are never created. Key names come back as the stand-in keeps them.

struct TWinIdentity
{
    QString UserID;
    QString UserName;
    // The identity's mail-store folder, or empty.
    QString GetStoreFolder() const;
};

class TWinIdentities
{
public:
    void Load();
    int Count() const { return static_cast<int>(FItems.size()); }
    const TWinIdentity &GetItem(int index) const { return FItems.at(index); }
    int DefaultIndex = -1;

private:
    QList<TWinIdentity> FItems;
};

struct TAccountSource;

struct TOutlookAccount
{
    QString AccountName;
    int ExpireDays = 0;
    bool LeaveMailOnServer = false;
    int POP3Port = 110;
    bool POP3SecureConnection = false;
    QString POP3Server;
    bool POP3SkipAccount = false;
    int POP3Timeout = 0;
    QString POP3UserName;
    bool RemoveWhenDeleted = false, RemoveWhenExpired = false;
    QString SMTPDisplayName, SMTPEmailAddress, SMTPOrganization;
    int SMTPPort = 25;
    bool SMTPSecureConnection = false;
    QString SMTPServer;
    int SMTPTimeout = 0;
    QString SMTPUserName;
};

class TOutlookAccounts
{
public:
    // Lists the accounts with a POP3 server. A value of the wrong kind is
    // logged and left at its default; the other values are read.
    void Load();
    // The same from the registry exports (".reg") of the other system's
    // account manager copied into `folder`.
    void LoadFromFolder(const QString &folder);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TOutlookAccount &GetItem(int index) const { return FItems.at(index); }
    int DefaultIndex = -1;

private:
    void loadFrom(const TAccountSource &source);
    QList<TOutlookAccount> FItems;
};
