#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

// The identities menu, its copy in the tray's menu and the commands at its
// foot.
struct TIdentityMenus
{
    QMenu *Identities = nullptr;
    QMenu *AgentIdentities = nullptr;
    QAction *NewIdentity = nullptr, *DeleteIdentity = nullptr, *DefaultIdentity = nullptr;
};

// What the identity controller asks of the main window.
class TIdentityWindow
{
public:
    virtual ~TIdentityWindow() = default;

    // The window the identity dialogs belong to.
    virtual QWidget *IdentityOwner() = 0;
    virtual TIdentityMenus IdentityMenus() = 0;
    // A backup or restore runs.
    virtual bool IdentityWindowBusy() const = 0;
    // True while the identity's settings load (it is being opened).
    virtual bool LoadingIdentitySettings() const = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // No section can be chosen while the repair dialog runs.
    virtual void EmptySectionChoice() = 0;
    // Start-up has not shown the window yet and the login was cancelled:
    // the program ends.
    virtual void CloseForExit() = 0;
    // The hooks start-up installs: the settings wizard, moving an identity's
    // folder and the restore file dialog.
    virtual bool RunSettingsWizardHook(bool newIdentity) = 0;
    virtual bool MoveIdentityFolderHook(const QString &name, QString &folder) = 0;
    virtual QString ChooseBackupFileHook(const QString &folder) = 0;
};
