/*
 * Installs the shell's upgrade dialog and link policy through their own install functions.
 */
#include "shell/service_installation.h"

#include "datastore/ui/upgrade_identity_dialog.h"
#include "shell/program_link_policy.h"

namespace zv::shell {

void InstallServices()
{
    InstallUpgradeIdentityDialog();
    InstallLinkPolicy();
}

} // namespace zv::shell
