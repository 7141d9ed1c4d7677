/*
 * Ties databases and passwords to a session and keeps a process-wide list of sessions, guarded by
 * one mutex, so that FindSession can look them up by name. Databases enter and leave a session
 * through attach and detach; the session owns only its memory database, made at first use.
 * Deactivating a session closes the databases attached to it, and the destructor does so too
 * before it lets them go.
 */
#include "platform/db/session.h"

#include <QDir>
#include <QMutex>

#include <algorithm>

namespace {

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

std::vector<TZvSession *> &sessions()
{
    static std::vector<TZvSession *> s;
    return s;
}

} // namespace

TZvSession::TZvSession(const QString &name)
{
    PrivateDir = QDir::tempPath();
    SetSessionName(name);
}

TZvSession::~TZvSession()
{
    SetActive(false);
    // Runs over a copy, so that databases may leave the list during the loop. The memory database
    // is skipped because the session owns it and destroys it next.
    for (TZvDatabase *db : std::vector<TZvDatabase *>(FDatabases))
        if (db != FMemory.get())
            db->SetSession(nullptr);
    FMemory.reset();
    QMutexLocker lock(&registryMutex());
    auto &all = sessions();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TZvSession::SetSessionName(const QString &name)
{
    QMutexLocker lock(&registryMutex());
    auto &all = sessions();
    // Taken out first, so that a renamed session is listed once; it moves to the end.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    QString n = name;
    if (n.isEmpty()) {
        // The registry mutex held here guards this counter as well.
        static int counter = 0;
        n = QStringLiteral("Session_%1").arg(++counter);
    }
    FSessionName = n;
    all.push_back(this);
}

void TZvSession::SetActive(bool value)
{
    if (value == FActive)
        return;
    if (!value)
        for (TZvDatabase *db : std::vector<TZvDatabase *>(FDatabases))
            db->Close();
    FActive = value;
}

void TZvSession::AddPassword(const QString &password)
{
    if (!FPasswords.contains(password))
        FPasswords.append(password);
}

void TZvSession::RemovePassword(const QString &password) { FPasswords.removeAll(password); }

void TZvSession::RemoveAllPasswords() { FPasswords.clear(); }

TZvDatabase *TZvSession::FindDatabase(const QString &name) const
{
    // A lookup may be what first makes the memory database, hence the casts in a const method.
    if (name.compare(TZvDatabase::MemoryDatabaseName, Qt::CaseInsensitive) == 0)
        return const_cast<TZvSession *>(this)->FMemory ? FMemory.get()
                                                       : &const_cast<TZvSession *>(this)->MemoryDatabase();
    for (TZvDatabase *db : FDatabases)
        if (db->DatabaseName().compare(name, Qt::CaseInsensitive) == 0)
            return db;
    return nullptr;
}

TZvDatabase &TZvSession::MemoryDatabase()
{
    if (!FMemory) {
        FMemory = std::make_unique<TZvDatabase>(this, TZvDatabase::MemoryDatabaseName);
        FMemory->FMemory = true;
    }
    return *FMemory;
}

TZvSession *TZvSession::FindSession(const QString &name)
{
    QMutexLocker lock(&registryMutex());
    // Names need not be unique: the session listed first wins.
    for (TZvSession *s : sessions())
        if (s->FSessionName.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

void TZvSession::attach(TZvDatabase *db)
{
    if (std::find(FDatabases.begin(), FDatabases.end(), db) == FDatabases.end())
        FDatabases.push_back(db);
}

void TZvSession::detach(TZvDatabase *db)
{
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), db), FDatabases.end());
}
