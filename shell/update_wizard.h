#pragma once

#include "platform/net/proxy.h"
#include "shell/identity_actions.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TZvDownloadMgr;

// The update wizard ("Aktualizacja"): fetches the update information over
// HTTPS, tells whether a newer release exists, downloads it over HTTPS,
// checks its SHA-256 against the one in the information and then shows the
// user the folder that holds it. A downloaded file is never run: on Linux
// the user installs it (or updates through the package manager).
class TUpdateWizardDlg : public QDialog
{
public:
    enum TPage { pgStart, pgChecking, pgInformation, pgDownloading, pgFinish, pgError };

    explicit TUpdateWizardDlg(QWidget *owner = nullptr);
    ~TUpdateWizardDlg() override;

    // Address of the update information (the program INI's "Update" of
    // "Service" by default) and where its copy is kept.
    QString UpdateURL;
    QString InfoFileName;
    // Folder the release is downloaded into (the system's temporary folder).
    QString DownloadFolder;
    TZvProxySettings Proxy;
    // Opens the release page through the program's link policy.
    std::function<void(const QString &url)> OpenURL;
    // Shows the folder of the verified download.
    std::function<void(const QString &folder)> OpenFolder;
    // The backup asked for on the last page; false when it could not begin
    // (the identity could not be closed), which ends the finish step.
    std::function<bool()> BackupIdentity;

    TPage Page() const;
    const TUpdateInfo &Info() const { return FInfo; }
    // The local file of the release download (empty until one is offered).
    const QString &SetupFileName() const { return FSetupFileName; }

    void Back();
    void Next();
    void Finish();
    // "Anuluj": asks first; true when the wizard closes.
    bool CancelWizard();

protected:
    void reject() override;

private:
    void ShowPage(TPage page);
    void StartInfoDownload();
    void InfoDownloaded(const QString &fileName);
    void StartSetupDownload();
    void SetupDownloaded();
    void Progress(qint64 pos, qint64 max);
    void Fail(const QString &reason);
    TZvDownloadMgr &Manager();

    QStackedWidget *FPages = nullptr;
    QLabel *FInfoText = nullptr, *FMoreInfo = nullptr, *FStatus = nullptr;
    QProgressBar *FBar = nullptr;
    QCheckBox *FBackup = nullptr;
    QPushButton *FBackButton = nullptr, *FNextButton = nullptr, *FFinishButton = nullptr,
                *FCancelButton = nullptr;
    TZvDownloadMgr *FMgr = nullptr;
    TUpdateInfo FInfo;
    QString FSetupFileName;
    bool FNewer = false;
};

// The SHA-256 of a file as lower-case hex; empty when it cannot be read.
QString FileSha256(const QString &fileName);
