#pragma once

#include "ui_login_host_dialog.h"

#include <QDialog>
#include <QPointer>

// Asks for the user name and password of one account's server while a mail
// run waits. At most one exists: LoginHostDlg points at it while it lives.
class TLoginHostDlg : public QDialog, public Ui::TLoginHostDlg
{
public:
    // Owned by LoginHostOwner when the dispatcher left one there, else a
    // window of its own.
    TLoginHostDlg();
    ~TLoginHostDlg() override;

    // The host shown, and for a sender address with "@" the user-name
    // choices (the part before "@" and the whole address) with the given
    // user name, or the part before "@" when none is given.
    void SetLogin(const QString &senderAddress, const QString &host, const QString &userName,
                  const QString &password);

    // Says under the request why the server refused the last login; hidden
    // when `reason` is empty.
    void SetRefusal(const QString &reason);

protected:
    void showEvent(QShowEvent *event) override;
};

// The open login prompt, null when none is open.
extern TLoginHostDlg *LoginHostDlg;
// The window the next login prompt belongs to (the dispatcher window while
// it is visible); null for a window of its own.
extern QPointer<QWidget> LoginHostOwner;
