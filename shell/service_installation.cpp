#include "shell/service_installation.h"

#include "datastore/ui/upgrade_identity_dialog.h"
#include "mail/core/identity_upgrade_services.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/anti_spam_wizard_dialog.h"

namespace zv::shell {

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    InstallMailStoreServices();
    InstallMailDialogs();
    // The data module's calendar and contacts services keep their
    // do-nothing defaults (InstalledDocDMServices) until those libraries
    // implement them.
}

} // namespace zv::shell
