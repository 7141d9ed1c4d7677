#pragma once

#include "platform/ui/widgets/info_dialog.h"
#include "shell/identity_folder.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QTimer;
class QWidget;
class TZvDownloadMgr;
class TDocDM;
class TIdentityAlone;
class TToolActionsHost;

// Checks and repairs the identity in Folder; a failure is logged and shown
// to the user, and the result is false.
bool RepairIdentityShowingErrors(TDocDM &Dm, const QString &Folder);

// Keeps other copies of the program out of Folder from before the identity
// closes until `Alone` goes, so that work replacing its files is refused
// before anything is closed or asked. False, with the reason shown, while
// another copy has the identity open.
bool TakeIdentityAlone(std::optional<TIdentityAlone> &Alone, const QString &Folder);
// The same given up at once, for asking before such work's own questions.
bool IdentityAloneNow(const QString &Folder);

// ---- program versions ----

// Compares dotted versions number by number ("3.100.0" > "3.20.0"); missing
// parts count as 0, a part that is not a number as 0. -1, 0 or 1.
int CompareVersions(const QString &A, const QString &B);

// What the downloaded update file says.
struct TUpdateInfo
{
    QString NewVersion;
    // The release's address is SetupURL followed directly by FileName.
    QString SetupURL;
    QString FileName;
    // The release information page.
    QString InfoURL;
    // The release file's SHA-256 (hex); a download that does not match it
    // is thrown away.
    QString SHA256;
};
// Reads section "Zarvo Tessarium": "NewVersion", "SetupURL", "FileName",
// "InfoURL" and "SHA256".
TUpdateInfo ReadUpdateInfo(const QString &FileName);
// The text of the question shown for a newer version.
QString NewVersionQuestion(const QString &AppTitle, const QString &NewVersion);
// The notice of a newer version (OK, "Anuluj", "Pomoc" without a topic) with
// its "don't ask next time" box, captioned with the application title.
class TUpdateInfoDlg : public TInfoForm
{
public:
    explicit TUpdateInfoDlg(QWidget *Owner = nullptr);

    QLabel *InfoLabel = nullptr;
    QCheckBox *cbShowNextTime = nullptr;
};
// Shows the notice modally; true for OK, DontAsk from the box.
bool ShowUpdateInfoDlg(QWidget *Owner, const QString &Text, bool &DontAsk);

// ---- the main window's identity and tool actions ----

// The identity and tool actions of the main window (repair, the settings
// wizard, synchronisation, mailbox clean-up, the anti-spam set-up, skins,
// the section bar's "Konfiguruj"), their enabling rules and the automatic
// update check. A child of the main window, found by its object name.
class TIdentityActions : public QObject
{
public:
    explicit TIdentityActions(TToolActionsHost &Host);
    static TIdentityActions *Of(QObject &Window);

    QAction *RepairIdentity = nullptr, *SettingsWizard = nullptr, *Synchronize = nullptr,
            *MailCleanup = nullptr, *InitAntiSpam = nullptr, *SelectSkin = nullptr, *Options = nullptr;

    // The folder dialog of the repair without an open identity; empty for
    // Cancel.
    std::function<QString()> ChooseRepairFolder;
    // The update question; true for OK, DontAsk from its check box.
    std::function<bool(const QString &Text, bool &DontAsk)> UpdateInfoDialog;

    void RepairIdentityExecute();
    void SettingsWizardExecute();
    void SynchronizeExecute();
    void MailCleanupExecute();
    void InitAntiSpamExecute();
    void SelectSkinExecute();
    void OptionsExecute();
    void Konfiguruj1Click();
    // The enabling rules of this window's identity and tool actions.
    void ActionUpdate();

    // The automatic update check: starts the background download of
    // "update.inf"; its end runs UpdateMgrDownload.
    void StartUpdateCheck();
    void UpdateMgrDownload(const QString &FileName);

private:
    TToolActionsHost &F;
    TZvDownloadMgr *FUpdateMgr = nullptr;
};
