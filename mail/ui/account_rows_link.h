#pragma once

#include <functional>

class QWidget;
class TDocDM;

// What the account and rule dialogs call on in the data module and the main
// window: the data module's account-row operations (SetDefaultAccount,
// DeleteAccount of the mail core) and the main window's wizard command. The
// program binds them at start-up; unset ones do nothing (DeleteAccount then
// reports failure).
struct TAccountRowsLink
{
    // The current `Accounts` row becomes the only default account.
    std::function<void(TDocDM &)> SetDefaultAccount;
    // Deletes the current `Accounts` row with its server list; its messages
    // stay without an account. False when a step failed.
    std::function<bool(TDocDM &)> DeleteAccount;
    // The main window's RunAccountWizard with an owner window.
    std::function<void(TDocDM &, QWidget *owner)> RunAccountWizard;
    // The mail folder dialog in its choose mode: returns the chosen folder id
    // (0: cancelled), starting on `selected`.
    std::function<int(TDocDM &, QWidget *owner, int selected)> ChooseFolder;
};
TAccountRowsLink &AccountRowsLink();
