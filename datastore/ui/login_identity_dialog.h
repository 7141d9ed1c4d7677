#pragma once

#include "ui_login_identity_dialog.h"

#include <QDialog>

#include <functional>

class TZvIdentityList;

// Chooses the identity to open. Shown before the main window, so it has a
// taskbar button of its own and is centred on the screen.
class TLoginIdentityDlg : public QDialog, public Ui::TLoginIdentityDlg
{
public:
    explicit TLoginIdentityDlg(QWidget *parent = nullptr);

    // The names of the list in list order, the default one selected.
    void SetIdentities(const TZvIdentityList &list);

    // The main window's new-identity operation (the settings wizard): true
    // when an identity was created. "Nowa..." runs it and closes with OK.
    std::function<bool()> NewIdentity;
    bool NewIdentityCreated = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateOKBtn();
    void NewBtnClick();
};
