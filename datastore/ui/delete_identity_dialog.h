#pragma once

#include "ui_delete_identity_dialog.h"

#include <QDialog>

// Asks before an identity is removed, and whether its folder goes too.
class TDeleteIdentityDlg : public QDialog, public Ui::TDeleteIdentityDlg
{
public:
    explicit TDeleteIdentityDlg(QWidget *parent = nullptr);

    // Label1 with the question naming the identity.
    void SetIdentityName(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
};

// The warning picture of the program folder on `picture`; nothing happens
// when the file is missing or unreadable.
void LoadWarningPicture(QLabel *picture);
