#include "shell/service_installation.h"

#include "calendar/calendar_services.h"
#include "contacts/contacts_services.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "infocentre/time_sync.h"
#include "mail/core/identity_upgrade_services.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/anti_spam_wizard_dialog.h"
#include "shell/main_timers.h"

namespace zv::shell {

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    InstallCalendarServices();
    InstallContactsServices();
    InstallMailStoreServices();
    InstallMailDialogs();
    SetTimeSyncStarter(StartTimeSyncThread);
}

} // namespace zv::shell
