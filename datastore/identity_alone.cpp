/*
 * Turns a refused folder lock into EIdentityInUse with a text for the user, for exclusive and
 * shared holds alike.
 */
#include "datastore/identity_alone.h"

#include "platform/db/table_locks.h"

using zv::db::FolderUse;

QString IdentityOpenElsewhereText()
{
    return QStringLiteral("Ta tożsamość jest otwarta w innej kopii programu. Zamknij ją tam i spróbuj "
                          "ponownie.");
}

QString IdentityBusyElsewhereText()
{
    return QStringLiteral("Inna kopia programu zmienia teraz tę tożsamość (zmiana hasła, kompaktowanie, "
                          "odzyskiwanie lub naprawa). Spróbuj ponownie, gdy skończy.");
}

TIdentityAlone::TIdentityAlone(const QString &folder) : FFolder(folder)
{
    // Throwing from the constructor means the destructor never runs, so a refused hold is not
    // released.
    if (!FolderUse::Acquire(folder, true))
        throw EIdentityInUse(IdentityOpenElsewhereText());
}

TIdentityAlone::~TIdentityAlone() { FolderUse::Release(FFolder, true); }

void HoldIdentityShared(const QString &folder)
{
    if (!FolderUse::Acquire(folder, false))
        throw EIdentityInUse(IdentityBusyElsewhereText());
}

// Call it only after HoldIdentityShared has returned; when that threw, nothing was acquired.
void ReleaseIdentityShared(const QString &folder) { FolderUse::Release(folder, false); }
