#include "shell/service_installation.h"

#include "datastore/ui/upgrade_identity_dialog.h"
#include "mail/core/identity_upgrade_services.h"
#include "shell/section_view.h"

namespace zv::shell {

void InstallServices()
{
    InstallIdentityUpgradeServices();
    InstallUpgradeIdentityDialog();
    // The data module's mail, calendar and contacts services keep their
    // do-nothing defaults (InstalledDocDMServices) until those libraries
    // implement them.
    InstallSectionViews();
}

void InstallSectionViews()
{
    // One line per section whose view exists, e.g.
    //   RegisterSectionView(sectNotes, [](QWidget *frame) { return new TNotesForm(frame); });
    // The others show their plain page.
}

} // namespace zv::shell
