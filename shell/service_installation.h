#pragma once

namespace zv::shell {

// Hands the lower libraries the services that the shell and the libraries
// without a section of their own provide: the upgrade dialog's part of the
// version-2 conversion, the data module's contacts services, the link policy
// and the clock synchronisation. Called once at start-up, before the main
// window (and with it the data module) is made; each section installs its
// own through its install entry.
void InstallServices();

} // namespace zv::shell
