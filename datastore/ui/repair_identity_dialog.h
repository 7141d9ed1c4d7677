#pragma once

#include "ui_repair_identity_dialog.h"

#include <QDialog>

#include <functional>

class QFileDialog;
class TDocDM;
class TZvIdentityList;

// Offers the ways out when an identity cannot be opened: repair it, make a
// new database, restore a backup or point at another folder. Shown before
// the main window, so it has a taskbar button of its own.
class TRepairIdentityDlg : public QDialog, public Ui::TRepairIdentityDlg
{
public:
    explicit TRepairIdentityDlg(QWidget *parent = nullptr);

    // Fills Identity and Folder. A folder without a descriptor cannot be
    // repaired: restoring is offered instead.
    void SetIdentity(const QString &name, const QString &folder);

    QFileDialog *BrowseFolderDlg = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// The main window's restore: its restore file dialog, logging the identity
// out and, when both succeed, the restore itself, which raises on failure.
using TRestoreIdentityFromBackup = std::function<void()>;

// Shows the repair dialog for the identity at `index` of the list and
// carries out the choice made. True when a choice was carried out (the
// caller then tries to open the identity again), false for Cancel.
bool ExecuteRepairIdentityDialog(TDocDM &docDM, TZvIdentityList &identities, int index,
                                 const TRestoreIdentityFromBackup &restore, QWidget *parent = nullptr);
