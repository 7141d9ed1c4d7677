#include "datastore/doc_dm.h"

#include "datastore/identity_alone.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_upgrade.h"
#include "datastore/identity_verify.h"

bool DocDMUpgradeFromVersion2(TDocDM &docDM, const QString &folder)
{
    return UpgradeFromVersion2(docDM.DocDB, folder, docDM.IdentityName());
}

void DocDMCompactDatabase(TDocDM &docDM, const QString &folder)
{
    docDM.EndReminders();
    CompactDatabase(docDM.DocDB, folder);
}

void TDocDM::RepairIdentity(const QString &folder)
{
    const TIdentityAlone alone(folder);
    EndReminders();
    // Not the full check: it reads (and upgrades) the tables the repair is
    // about to mend, and a damaged file would fail it as a version it does
    // not know. The upgrades run when the repaired identity opens.
    if (!CheckDescriptorVersion(folder))
        throw EZarvoError(UnsupportedVersionText(Descriptor().DBVersion));
    // A folder converted just now has a descriptor the module has not read.
    ::VerifyDatabase(DocDB, folder, ::ReadFolderPassword(folder), true);
}

void TDocDM::VerifyDatabase(const QString &folder, const QString &password, bool full)
{
    EndReminders();
    ::VerifyDatabase(DocDB, folder, password, full);
}

bool TDocDM::ChangePassword(const QString &newPassword, bool safeOnly)
{
    EndReminders();
    return ::ChangePassword(DocDB, newPassword, safeOnly);
}

bool TDocDM::ChangeIdentityPassword(const QString &folder, const QString &newPassword, bool safeOnly)
{
    EndReminders();
    return ::ChangeIdentityPassword(DocDB, folder, newPassword, safeOnly);
}

bool TDocDM::ConfirmPassword(const QString &password) { return ::ConfirmPassword(password, IdentityName()); }

QString TDocDM::ReadFolderPassword(const QString &folder) const { return ::ReadFolderPassword(folder); }
