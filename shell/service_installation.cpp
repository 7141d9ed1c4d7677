#include "shell/service_installation.h"

#include "calendar/calendar_services.h"
#include "contacts/contacts_services.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "mail/core/identity_upgrade_services.h"
#include "mail/core/mail_store_services.h"
#include "mail/ui/anti_spam_wizard_dialog.h"

namespace zv::shell {

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    InstallCalendarServices();
    InstallContactsServices();
    InstallMailStoreServices();
    InstallMailDialogs();
}

} // namespace zv::shell
