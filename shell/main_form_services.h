#pragma once

class TZvMainForm;

namespace zv::shell {

// Hands the main window the dialogs it opens through hooks: the settings
// wizard, the backup-file choice of the repair path and the folder move.
void InstallMainFormServices(TZvMainForm &mainForm);

} // namespace zv::shell
