#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class TDocDM;
class TSectionList;
class TZvAppStorage;
class TZvIdentityList;
class TZvSettings;
class QAbstractButton;
class QWidget;

namespace Ui {
class TSettingsWizardDlg;
}

// What the settings wizard needs of the main window.
class TSettingsWizardHost
{
public:
    virtual ~TSettingsWizardHost() = default;

    virtual TZvIdentityList &WizardIdentities() = 0;
    // The main window's settings, their storage and the section list.
    virtual TZvSettings &WizardSettings() = 0;
    virtual TZvAppStorage &WizardAppStorage() = 0;
    virtual TSectionList &WizardSectionList() = 0;
    // Fills the section list with the ten sections.
    virtual void CreateSections() = 0;
    // Logs the open identity out without force; false when refused.
    virtual bool CloseIdentityForWizard() = 0;
    // The main window's restore dialog, opening in `folder`; empty when
    // cancelled.
    virtual QString ChooseBackupFile(const QString &folder) = 0;
    // The open identity's name (empty when none is open).
    virtual QString OpenIdentityName() const = 0;
    virtual QString OpenIdentityFolder() const = 0;
    // The program as the system's mail client (set up by the mail client
    // registration).
    virtual bool IsDefaultMailClient() = 0;
    virtual void MakeDefaultMailClient() = 0;
    // Removes an identity's old folder after its data moved.
    virtual void RemoveOldIdentityFolder(const QString &folder) = 0;
};

// The page-by-page dialog that sets up an identity ("Kreator ustawień"): a
// new one, the open one again, or (reduced) the new folder of an identity
// whose data has to move.
class TSettingsWizardDlg : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { NewIdentity, OpenIdentity, Move };

    TSettingsWizardDlg(TSettingsWizardHost &host, Mode mode, const QString &identityName,
                       const QString &folder = QString(), QWidget *parent = nullptr);
    ~TSettingsWizardDlg() override;

    Mode WizardMode() const { return FMode; }
    bool FStopSearch = false;
    bool FMoveMode = false;
    bool FExistingIdentity = false;

    QWidget *WelcomePage() const;
    QWidget *CurrentPage() const;
    QString CurrentPageName() const;
    // The pages the route map shows now, by object name.
    QStringList RouteMap() const;

    // Buttons.
    void Next();
    void Back();

    QString IdentityName() const;
    // The chosen data folder with a trailing '/'.
    QString Folder() const;
    QString BackupFileName() const;
    bool RestoreBackup() const;
    bool ShareDatabase() const;

    // Writes the wizard's choices into the identity's settings file.
    void SaveSettings();

    // The folder search over the local file systems.
    bool FindDatabaseFolders();
    void SearchFolder(const QString &path);
    // Roots searched by FindDatabaseFolders (tests narrow them).
    void SetSearchRoots(const QStringList &roots) { FSearchRoots = roots; }
    // The descriptor version of `folder`'s "zarvo_db.dat"; raises its error
    // when unreadable.
    static QString ReadDescriptorVersion(const QString &folder);

    // The folder a radio button proposes for the current identity name.
    QString ProposedFolder(QAbstractButton *button) const;

    void done(int result) override;

private:
    void showEvent(QShowEvent *event) override;
    void setupMode();
    void loadPictures();
    void goTo(QWidget *page);
    void updateButtons();
    void updateButtonMnemonics();
    void updateRouteMap();
    void proposeFolder();
    void onFolderTextChanged(const QString &text);
    void onRadioChanged();
    void browseFolder();
    void browseBackup();
    bool checkUserPage();
    bool checkFolderPage();
    bool checkFindResultPage();
    bool finish();
    bool pageEnabled(QWidget *page) const;
    void setPageEnabled(QWidget *page, bool enabled);
    QWidget *nextEnabledPage(QWidget *from, int step) const;

    std::unique_ptr<Ui::TSettingsWizardDlg> ui;
    TSettingsWizardHost &FHost;
    Mode FMode;
    QString FOpenFolder;
    QStringList FSearchRoots;
    bool FSearching = false;
    bool FReachedEnd = false;
    bool FConfirmedCancel = false;
};

// Shows the wizard for a new identity or the open one; on OK prepares the
// folder (restores the backup or creates the database), saves the settings
// and gives the data module the identity. True on OK.
bool RunSettingsWizard(TSettingsWizardHost &host, TDocDM &docDM, bool newIdentity, QWidget *parent = nullptr);
// Asks for a new folder for the identity and moves its data there; `folder`
// becomes the new folder. False when cancelled or the copy failed.
bool MoveIdentityFolder(TSettingsWizardHost &host, const QString &name, QString &folder,
                        QWidget *parent = nullptr);
// The settings file of an identity: in its folder, or for a shared one in the
// user's data folder under "Settings/<name>/".
QString GetSettingsFileName(const QString &identityName, const QString &identityFolder, bool shared);
