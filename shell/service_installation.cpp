#include "shell/service_installation.h"

#include "contacts/contacts_services.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "infocentre/time_sync.h"
#include "shell/link_policy.h"
#include "shell/main_timers.h"
#include "sms/sms_services.h"

namespace zv::shell {

void InstallServices()
{
    InstallUpgradeIdentityDialog();
    InstallContactsServices();
    InstallSmsServices();
    InstallLinkPolicy();
    SetTimeSyncStarter(StartTimeSyncThread);
}

} // namespace zv::shell
