#pragma once

#include "platform/db/database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// A session: the passwords, lock settings and databases of one thread. Every
// thread that touches an identity makes its own session; nothing opened
// through a session may be used from another thread.
class TZvSession
{
public:
    // An empty name gets a unique one ("Session_N").
    explicit TZvSession(const QString &name = QString());
    ~TZvSession();
    TZvSession(const TZvSession &) = delete;
    TZvSession &operator=(const TZvSession &) = delete;

    const QString &SessionName() const { return FSessionName; }
    void SetSessionName(const QString &name);

    bool Active() const { return FActive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    // Closes every database of the session (and with them their datasets).
    void Close() { SetActive(false); }

    // Lock retry: a write waits LockRetryCount x LockWaitTime ms for another
    // session's lock before it fails with ZV_ERR_LOCKED.
    int LockRetryCount = 15;
    int LockWaitTime = 100;
    // When on, every commit reaches the disk before it returns.
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    QString PrivateDir;

    void AddPassword(const QString &password);
    void RemovePassword(const QString &password);
    void RemoveAllPasswords();
    const QStringList &Passwords() const { return FPasswords; }

    // Fired when a file needs a password that the session does not hold; the
    // handler may add one and set Continue to try again.
    std::function<void(TZvSession &sender, bool &Continue)> OnPassword;

    // The databases of the session, by name without regard to case; "Memory"
    // is the session's own in-memory database and always there.
    TZvDatabase *FindDatabase(const QString &name) const;
    TZvDatabase &MemoryDatabase();
    const std::vector<TZvDatabase *> &Databases() const { return FDatabases; }

    // A session of the process by name, or nullptr.
    static TZvSession *FindSession(const QString &name);

private:
    friend class TZvDatabase;
    void attach(TZvDatabase *db);
    void detach(TZvDatabase *db);

    QString FSessionName;
    bool FActive = false;
    QStringList FPasswords;
    std::vector<TZvDatabase *> FDatabases;
    std::unique_ptr<TZvDatabase> FMemory;
};
