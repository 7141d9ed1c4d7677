#pragma once

class TZvMainForm;

namespace zv::shell {

// The mail windows' ties to the rest of the program: the composer and the
// viewer made by the data module's message operations, the dialogs of the
// mail view's commands, the account and folder dialogs of the rule editors,
// the mail timer and the dispatcher behind the data module's mail
// operations, and the PGP plug-in. Called once at start-up.
void InstallMailBinding();
// The parts that reach the main window (runs, open-window list, options,
// owner of the dialogs). Called when the window and the data module are
// connected; the last window bound is the one used.
void BindMailToMainWindow(TZvMainForm &mainForm);

} // namespace zv::shell
