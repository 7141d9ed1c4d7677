#pragma once

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;

// The question before a version-2 identity is converted: OK or Cancel, and
// whether a backup is made first. "Pomiń Sejf" is shown but never enabled;
// the conversion does not read it.
class TUpgradeIdentityDlg : public QDialog
{
public:
    explicit TUpgradeIdentityDlg(QWidget *parent = nullptr);

    QCheckBox *Backup = nullptr;
    QCheckBox *SkipSafe = nullptr;
    QLabel *Picture = nullptr;
};

// Shows the dialog modally: nothing for Cancel, else the Backup box.
std::optional<bool> ExecuteUpgradeIdentityDialog(QWidget *parent = nullptr);

// Makes the conversion ask through this dialog.
void InstallUpgradeIdentityDialog();
