#include "shell/service_installation.h"

#include "calendar/calendar_services.h"
#include "contacts/contacts_services.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "infocentre/time_sync.h"
#include "mail/core/identity_upgrade_services.h"
#include "shell/main_timers.h"

namespace zv::shell {

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    InstallCalendarServices();
    InstallContactsServices();
    SetTimeSyncStarter(StartTimeSyncThread);
    // The data module's mail services keep their do-nothing
    // defaults (InstalledDocDMServices) until those libraries implement them.
}

} // namespace zv::shell
