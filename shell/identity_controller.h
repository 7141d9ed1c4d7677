#pragma once

#include "shell/settings_wizard.h"

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class TIdentityWindow;
class TLoginIdentityDlg;
class TSectionList;
class TZvAppStorage;
class TZvIdentityList;
class TZvSettings;

// Linux has no drive letters: true when the folder lies on the program
// folder's file system (or has no absolute path).
bool IsOnProgramDrive(const QString &Folder);

// The identities of the main window: logging in with the repair dialog when
// an identity will not open, the login dialog, repairing and opening again,
// the identities menu with its switch, delete and default-identity commands,
// and what the settings wizard asks of the window.
class TZvIdentityController : public QObject, public TSettingsWizardHost
{
    Q_OBJECT
public:
    TZvIdentityController(TIdentityWindow &window, TZvIdentityList &identities, TZvSettings &settings,
                          TZvAppStorage &appStorage, TSectionList &sections, QObject *parent = nullptr);
    ~TZvIdentityController() override;

    // Opens the identity (the default one, or the one chosen at the login,
    // when Name is empty); on failure offers the repair dialog until it opens
    // or the user gives up. With CloseOnCancel giving up ends the program.
    bool OpenIdentity(QString Name, QString Folder, bool CloseOnCancel);
    bool ChooseIdentity(QString &Name, QString &Folder, int &Position);
    bool RepairAndOpenIdentity();
    // Forced log-out, repair, log-in again and the document opened (a mail
    // run found the tables damaged).
    void RunRepairCycle();
    bool RunSettingsWizard(bool ForNewIdentity);
    void DeleteIdentityExecute();
    void DefaultIdentityExecute();
    void BuildIdentitiesMenu();
    void SwitchIdentityExecute(QAction *Sender);
    // The identity list: whether it names the identity; its "shared
    // database" mark changed and the list saved.
    bool IsListed(const QString &Name) const;
    void SetSharedDatabase(const QString &Name, bool Shared);
    // The open identity closed, its folder copied and checked, the old one
    // removed, and opened again from where it is now.
    void MoveOpenIdentity(const QString &NewFolder);
    // The open identity closed and opened again with its document.
    void ReopenIdentity();
    // The login dialog on screen, or none.
    static TLoginIdentityDlg *LoginDialog();

    // ---- the settings wizard's host ----
    TZvIdentityList &WizardIdentities() override;
    TZvSettings &WizardSettings() override;
    TZvAppStorage &WizardAppStorage() override;
    TSectionList &WizardSectionList() override;
    void CreateSections() override;
    bool CloseIdentityForWizard() override;
    QString ChooseBackupFile(const QString &folder) override;
    QString OpenIdentityName() const override;
    QString OpenIdentityFolder() const override;
    bool IsDefaultMailClient() override;
    void MakeDefaultMailClient() override;
    void RemoveOldIdentityFolder(const QString &folder) override;

signals:
    // The identity's data module opened it (its document is not open yet).
    void identityOpened(const QString &name);
    // The identities menu and its copy in the tray's menu were rebuilt.
    void identitiesMenuBuilt();

private:
    bool RepairDialog(QString &Name, QString &Folder, int &Position);
    void CloseMainWindowOnCancel();

    TIdentityWindow &FWindow;
    TZvIdentityList &FIdentities;
    TZvSettings &FSettings;
    TZvAppStorage &FAppStorage;
    TSectionList &FSections;
    QActionGroup *FIdentityGroup = nullptr;
};
