#pragma once

#include "mail/core/mail_cleanup.h"
#include "ui_mail_cleanup_dialog.h"

#include <QDialog>

#include <functional>

class QTimer;
class TDocDM;

// "Oczyszczanie skrzynki pocztowej": chooses messages by folder, age, size
// and flag, shows the mailbox size and the size of the choice about a
// second after the last change, and after OK treats the choice.
class TMailCleanupDlg : public QDialog, public Ui::TMailCleanupDlg
{
public:
    TMailCleanupDlg(TDocDM &dm, QWidget *owner);

    TMailCleanupCriteria Criteria() const;
    TMailCleanupTreatment Treatment() const;
    int FolderId() const { return FFolderId; }
    void SetFolder(int folderId, const QString &name);
    // Shows the two sizes now.
    void UpdateSizes();
    // Treats the chosen messages; returns how many.
    int RunCleanup();
    QTimer *Timer = nullptr;
    // The folder dialog in its choose mode; -1 when cancelled. Unset: the
    // program's folder dialog.
    std::function<int(QWidget *owner, int selected)> ChooseFolder;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void MailFolderBtnClick();
    void criteriaChanged();

    TDocDM &FDM;
    int FFolderId = 0;
    bool FShown = false;
};

// The main window's "Oczyść skrzynkę pocztową...": the dialog, the clean-up
// after OK, and the mail lists brought up to date. True after a clean-up.
bool RunMailCleanupDialog(TDocDM &dm, QWidget *owner);
// Binds RunMailCleanupDialog to the mail view's clean-up command.
void InstallMailCleanupDialog();
