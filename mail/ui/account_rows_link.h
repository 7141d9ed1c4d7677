#pragma once

#include <functional>

class QWidget;
class TDocDM;

// What the account and rule dialogs call on in higher layers: the main
// window's wizard command and the mail folder dialog. The program binds them
// at start-up; unset ones fall back to the plain wizard and to no choice.
struct TAccountRowsLink
{
    // The main window's RunAccountWizard with an owner window.
    std::function<void(TDocDM &, QWidget *owner)> RunAccountWizard;
    // The mail folder dialog in its choose mode: returns the chosen folder id
    // (0: cancelled), starting on `selected`.
    std::function<int(TDocDM &, QWidget *owner, int selected)> ChooseFolder;
};
TAccountRowsLink &AccountRowsLink();
