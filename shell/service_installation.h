#pragma once

namespace zv::shell {

// Hands the lower libraries the services that the shell itself provides: the
// upgrade dialog's part of the version-2 conversion and the link policy.
// Called once at start-up, before the main window (and with it the data
// module) is made; each section installs its own services through its
// install entry, which runs before the data module is made too.
void InstallServices();

} // namespace zv::shell
