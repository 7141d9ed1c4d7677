#pragma once

#include "ui_default_identity_dialog.h"

#include <QDialog>

class TZvIdentityList;

// Chooses the default identity and whether it opens at start without asking.
// The caller sets cbAutoLogin before showing and stores both after OK.
class TDefaultIdentityDlg : public QDialog, public Ui::TDefaultIdentityDlg
{
public:
    explicit TDefaultIdentityDlg(const TZvIdentityList &identities, QWidget *parent = nullptr);

    // The selected name; empty when none is selected.
    QString SelectedName() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    const TZvIdentityList &FIdentities;
};
