#pragma once

#include "ui_change_password_dialog.h"

#include <QDialog>

// Asks for the new database password and what it protects. OK checks that
// the password was confirmed; removing the password needs no typing.
class TChangePswdDlg : public QDialog, public Ui::TChangePswdDlg
{
public:
    static constexpr int HelpContext = 49;

    explicit TChangePswdDlg(QWidget *parent = nullptr);

    // What the password change takes after OK: empty and not safe-only
    // when removing, else the typed password and the safe-only choice.
    QString NewPassword() const;
    bool SafeOnly() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OKBtnClick();
};
