#pragma once

#include "mail/core/anti_spam_data.h"
#include "ui_anti_spam_wizard_dialog.h"

#include <QDateTime>
#include <QDialog>
#include <QTimer>

class QMovie;
class TDocDM;

// Prepares the spam filter of the open identity: downloads the starter word
// counts over HTTPS and installs them after checking their published
// SHA-256, trains the filter once with every stored message, and switches
// the filter on at the end. Run modally by RunAntiSpamWizard.
class TAntiSpamWizardDlg : public QDialog, public Ui::TAntiSpamWizardDlg
{
public:
    explicit TAntiSpamWizardDlg(TDocDM &dm, QWidget *owner = nullptr);
    ~TAntiSpamWizardDlg() override;

    // Where the data comes from ("Service" section of the program INI:
    // "AntiSpam" the address, "AntiSpamSHA256" its published checksum).
    QString Url;
    QString ExpectedSha256;
    // The downloaded archive: "anti_spam.dat" in the application-data folder.
    QString TargetFile;
    zv::mail::TAntiSpamDownload DownloadMgr;
    QTimer Timer;

    void SetPage(QWidget *page);
    QWidget *CurrentPage() const { return Wizard->currentWidget(); }
    bool Settled() const { return FSettled; }

    // Handlers.
    void WizardSelectNextPage();
    void WizardBackPage();
    void WizardFinishButtonClick();
    void WizardCancelButtonClick();
    void ScanPageCancelButtonClick();
    void DownloadPagePage();
    void DownloadMgrDownload();
    void DownloadMgrError(const QString &reason);
    void DownloadMgrProgress(qint64 position, qint64 size);
    void InstallPagePage();
    void ScanPagePage();
    void TimerTimer();
    void FinishPagePage();
    void PageErrorPage();
    void ShowInstallProgress(int percent);
    void ShowScanProgress(int done, int total);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    void updateButtons();
    void setAnimation(QLabel *target, const QString &file);

    TDocDM &FDM;
    bool FStopRequest = false;
    bool FSettled = true;
    QDateTime FStart;
    int FDone = 0;
    int FTotal = 0;
    QList<QMovie *> FMovies;
};

// Shows the wizard modally (the data module's wizard hook); true on finish.
bool RunAntiSpamWizardDialog(TDocDM &dm);

// Installs the trainer and the wizard as the mail core's dialogs.
void InstallMailDialogs();
