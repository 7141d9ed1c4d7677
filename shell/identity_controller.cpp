#include "shell/identity_controller.h"

#include "datastore/doc_dm.h"
#include "datastore/ui/default_identity_dialog.h"
#include "datastore/ui/delete_identity_dialog.h"
#include "datastore/ui/login_identity_dialog.h"
#include "datastore/ui/repair_identity_dialog.h"
#include "foundation/file_utils.h"
#include "foundation/program_ini.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "shell/default_mail_client.h"
#include "shell/identity_actions.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/menu_captions.h"
#include "shell/section_switcher.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QStorageInfo>

#include <sys/stat.h>

namespace {

QPointer<TLoginIdentityDlg> &loginDialog()
{
    static QPointer<TLoginIdentityDlg> dialog;
    return dialog;
}

// The device of a path, or of its nearest existing parent.
dev_t deviceOf(QString path)
{
    struct stat st
    {
    };
    for (int depth = 0; depth < 256 && !path.isEmpty(); ++depth) {
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return st.st_dev;
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    return dev_t(-1);
}

// Keeps a login dialog known as "on screen" while it runs.
struct LoginDialogMark
{
    explicit LoginDialogMark(TLoginIdentityDlg *dlg) { loginDialog() = dlg; }
    ~LoginDialogMark() { loginDialog() = nullptr; }
};

const QString kMoveQuestionTail = QStringLiteral("Czy chcesz przenieść tożsamość do innego folderu?");

} // namespace

TZvIdentityController::TZvIdentityController(TZvMainForm &form) : QObject(&form), F(form) {}

TZvIdentityController::~TZvIdentityController() = default;

bool IsOnProgramDrive(const QString &Folder)
{
    // Linux has no drive letters: the same file system as the program.
    if (Folder.isEmpty() || QDir::isRelativePath(Folder))
        return true;
    return deviceOf(Folder) == deviceOf(GetProgramFolder());
}

TLoginIdentityDlg *TZvIdentityController::LoginDialog() { return loginDialog().data(); }

void TZvIdentityController::CloseMainWindowOnCancel()
{
    // Start-up has not shown the window yet: there is nothing to hide, the
    // program ends.
    F.FExitRequested = true;
    F.close();
    F.FExitRequested = false;
}

bool TZvIdentityController::OpenIdentity(QString Name, QString Folder, bool CloseOnCancel)
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return false;
    int position = -1;
    if (Name.isEmpty()) {
        position = F.FIdentities.IndexOfName(F.FIdentities.DefaultIdentity);
        if (position < 0 && F.FIdentities.Count() == 1)
            position = 0;
        if (position >= 0) {
            Name = F.FIdentities.GetItem(position)->Name;
            Folder = F.FIdentities.GetItem(position)->Folder;
        }
        if (!F.FIdentities.AutoLogin || position < 0) {
            if (!ChooseIdentity(Name, Folder, position)) {
                if (CloseOnCancel)
                    CloseMainWindowOnCancel();
                return false;
            }
        }
    }

    const auto cancelled = [&] {
        if (CloseOnCancel)
            CloseMainWindowOnCancel();
        return false;
    };
    const auto offerMove = [&](const QString &question) {
        if (zv::ui::question(question, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                             zv::ui::Button::No, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return false;
        return F.MoveIdentityFolder && F.MoveIdentityFolder(F, Name, Folder);
    };

    for (;;) {
        bool failed = false;
        try {
            // The open identity stays when its closing was refused.
            if (!dm->CloseIdentity(false))
                return false;
            if (F.FIdentities.Portable && !IsOnProgramDrive(Folder)) {
                // The "drive" is the program's file system, named by where it is mounted.
                const QString drive = QStorageInfo(GetProgramFolder()).rootPath();
                if (!offerMove(QStringLiteral("Folder przechowywania danych musi się znajdowac na dysku ") +
                               drive + QStringLiteral("\n\r") + kMoveQuestionTail))
                    return false;
            }
            if (QFileInfo(Folder).isDir() && !IsFolderWritable(Folder)) {
                if (!offerMove(QStringLiteral("Brak uprawnień do zapisu danych.\n\r") + kMoveQuestionTail))
                    return false;
            }
            if (!dm->OpenIdentity(Name, Folder, true)) {
                // The password question was cancelled.
                if (ChooseIdentity(Name, Folder, position))
                    continue;
                return cancelled();
            }
            for (QAction *a : F.miIdentities->actions())
                if (a->isCheckable())
                    a->setChecked(a->text() == Name);
            F.UpdateActionStates();
            return true;
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "opening the identity" << Name << "failed:" << e.text();
            failed = true;
        }
        if (failed && !RepairDialog(Name, Folder, position))
            return cancelled();
    }
}

bool TZvIdentityController::RepairDialog(QString &Name, QString &Folder, int &Position)
{
    TDocDM *dm = F.Doc();
    F.Sections().EmptySectionChoice();
    int index = F.FIdentities.IndexOfName(Name);
    if (index < 0) {
        // A folder outside the list (a tool's re-open): the dialog works on
        // a list entry, so it gets one for the time it runs.
        TZvIdentity *added = F.FIdentities.Add();
        added->Name = Name;
        added->Folder = Folder;
        index = F.FIdentities.Count() - 1;
    }
    const auto restore = [this, dm] {
        const QString file = F.ChooseBackupFile ? F.ChooseBackupFile(dm->IdentityFolder()) : QString();
        if (!file.isEmpty() && dm->CloseIdentity(false))
            dm->RestoreBackup(file);
    };
    const bool chosen = ExecuteRepairIdentityDialog(*dm, F.FIdentities, index, restore, nullptr);
    if (F.FIdentities.IndexOfName(Name) == index && index < F.FIdentities.Count())
        Folder = WithTrailingSlash(F.FIdentities.GetItem(index)->Folder);
    if (chosen)
        return true;
    return ChooseIdentity(Name, Folder, Position);
}

bool TZvIdentityController::ChooseIdentity(QString &Name, QString &Folder, int &Position)
{
    if (TLoginIdentityDlg *open = LoginDialog()) {
        QApplication::setActiveWindow(open);
        open->raise();
        open->activateWindow();
        return false;
    }
    TDocDM *dm = F.Doc();
    TLoginIdentityDlg dlg;
    LoginDialogMark mark(&dlg);
    dlg.SetIdentities(F.FIdentities);
    dlg.IdentityList->setCurrentIndex(F.FIdentities.IndexOfName(Name));
    dlg.NewIdentity = [this] { return RunSettingsWizard(true); };
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (dlg.NewIdentityCreated) {
        BuildIdentitiesMenu();
        Name = dm ? dm->IdentityName() : QString();
    } else {
        Name = dlg.IdentityList->currentText();
    }
    if (dlg.cbSetDefault->isChecked()) {
        F.FIdentities.AutoLogin = true;
        F.FIdentities.DefaultIdentity = Name;
        if (!F.FIdentities.SaveToFile(F.FIdentities.FileName))
            qCWarning(zvLogShell) << "the identity list cannot be written to" << F.FIdentities.FileName;
    }
    Position = F.FIdentities.IndexOfName(Name);
    Folder = Position >= 0 ? F.FIdentities.GetItem(Position)->Folder : QString();
    return true;
}

bool TZvIdentityController::RepairAndOpenIdentity()
{
    if (F.FBusy)
        return false;
    TDocDM *dm = F.Doc();
    if (!dm || LoginDialog())
        return false;
    TLoginIdentityDlg dlg;
    LoginDialogMark mark(&dlg);
    dlg.SetIdentities(F.FIdentities);
    dlg.NewIdentity = [this] { return RunSettingsWizard(true); };
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QString name = dlg.NewIdentityCreated ? dm->IdentityName() : dlg.IdentityList->currentText();
    const int position = F.FIdentities.IndexOfName(name);
    if (position < 0)
        return false;
    const QString folder = F.FIdentities.GetItem(position)->Folder;
    bool result = false;
    try {
        if (dm->CloseIdentity(false)) {
            if (dlg.cbSetDefault->isChecked()) {
                F.FIdentities.DefaultIdentity = name;
                if (!F.FIdentities.SaveToFile(F.FIdentities.FileName))
                    qCWarning(zvLogShell)
                        << "the identity list cannot be written to" << F.FIdentities.FileName;
            }
            if (!RepairIdentityShowingErrors(*dm, folder))
                return false;
            result = true;
            if (OpenIdentity(name, folder, true))
                dm->OpenDocument();
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "opening the repaired identity failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    return result;
}

void TZvIdentityController::RunRepairCycle()
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    const QString name = dm->IdentityName();
    const QString folder = dm->IdentityFolder();
    if (!dm->CloseIdentity(true))
        return;
    try {
        dm->RepairIdentity(folder);
        if (OpenIdentity(name, folder, false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the repair after a mail run failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

bool TZvIdentityController::RunSettingsWizard(bool ForNewIdentity)
{
    if (!F.SettingsWizard || !F.Doc()) {
        qCWarning(zvLogShell) << "no settings wizard is installed";
        return false;
    }
    return F.SettingsWizard(F, ForNewIdentity);
}

void TZvIdentityController::DeleteIdentityExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm || !dm->Descriptor().Active())
        return;
    bool deleteData = false;
    {
        TDeleteIdentityDlg dlg(zv::ui::VisibleOwner(&F));
        dlg.SetIdentityName(dm->IdentityName());
        if (dlg.exec() != QDialog::Accepted)
            return;
        deleteData = dlg.DeleteDB->isChecked();
    }
    const QString name = dm->IdentityName();
    if (!dm->CloseIdentity(false))
        return;
    const int index = F.FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    const QString folder = F.FIdentities.GetItem(index)->Folder;
    F.FIdentities.Delete(index);
    if (!F.FIdentities.SaveToFile(F.FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << F.FIdentities.FileName;
    BuildIdentitiesMenu();
    // Only the identity's own files go; a folder the user chose keeps the rest.
    if (deleteData && !folder.isEmpty() && !DeleteIdentityData(folder, GetProgramFolder()))
        qCWarning(zvLogShell) << "the identity's data could not be deleted whole:" << folder;
    if (OpenIdentity(QString(), QString(), false))
        dm->OpenDocument();
}

void TZvIdentityController::DefaultIdentityExecute()
{
    TDefaultIdentityDlg dlg(F.FIdentities, zv::ui::VisibleOwner(&F));
    dlg.cbAutoLogin->setChecked(F.FIdentities.AutoLogin);
    if (dlg.exec() != QDialog::Accepted || dlg.SelectedName().isEmpty())
        return;
    F.FIdentities.AutoLogin = dlg.cbAutoLogin->isChecked();
    F.FIdentities.DefaultIdentity = dlg.SelectedName();
    if (!F.FIdentities.SaveToFile(F.FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << F.FIdentities.FileName;
}

void TZvIdentityController::BuildIdentitiesMenu()
{
    F.miIdentities->clear();
    delete FIdentityGroup;
    FIdentityGroup = new QActionGroup(this);
    FIdentityGroup->setExclusive(true);
    TDocDM *dm = F.Doc();
    const bool open = dm && dm->Descriptor().Active();
    if (F.FIdentities.Count() > 0) {
        for (int i = 0; i < F.FIdentities.Count(); ++i) {
            const QString name = F.FIdentities.GetItem(i)->Name;
            QAction *item = F.miIdentities->addAction(LiteralMenuCaption(name));
            item->setObjectName(QStringLiteral("IdentityItem"));
            item->setData(name);
            item->setCheckable(true);
            item->setChecked(open && name == dm->IdentityName());
            FIdentityGroup->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { SwitchIdentityExecute(item); });
        }
        F.miIdentities->addSeparator();
    }
    for (QAction *a : {F.NewIdentity, F.DeleteIdentity, F.DefaultIdentity})
        F.miIdentities->addAction(a);
    if (!open)
        F.SetCaption(QString());

    F.miAgentIdentities->clear();
    for (QAction *a : F.miIdentities->actions())
        F.miAgentIdentities->addAction(a);
    if (F.TrayAgent())
        F.TrayAgent()->RebuildIdentitiesMenu();
    F.UpdateActionStates();
}

void TZvIdentityController::SwitchIdentityExecute(QAction *Sender)
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return;
    const QString name = MenuItemName(Sender);
    // The open identity's item: nothing to switch. Qt has already moved the
    // check mark to the clicked item; the menu is rebuilt below either way.
    if (dm->Descriptor().Active() && name == dm->IdentityName())
        return;
    const int index = F.FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    if (!dm->CloseIdentity(false)) {
        BuildIdentitiesMenu();
        return;
    }
    const QString folder = F.FIdentities.GetItem(index)->Folder;
    try {
        if (OpenIdentity(name, folder, false) && F.isVisible())
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "switching to the identity" << name << "failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    BuildIdentitiesMenu();
}

// ---- settings wizard ----

TZvIdentityList &TZvIdentityController::WizardIdentities() { return F.FIdentities; }

TZvSettings &TZvIdentityController::WizardSettings() { return F.FSettings; }

TZvAppStorage &TZvIdentityController::WizardAppStorage() { return F.AppStorage; }

TSectionList &TZvIdentityController::WizardSectionList() { return *F.FSectionList; }

void TZvIdentityController::CreateSections() { F.CreateSections(); }

bool TZvIdentityController::CloseIdentityForWizard()
{
    TDocDM *dm = F.Doc();
    return !dm || dm->CloseIdentity(false);
}

QString TZvIdentityController::ChooseBackupFile(const QString &folder)
{
    return F.ChooseBackupFile ? F.ChooseBackupFile(folder) : QString();
}

// While the identity's settings load, its descriptor is not open yet, but
// the wizard's settings-only run is for that identity.
QString TZvIdentityController::OpenIdentityName() const
{
    TDocDM *dm = F.Doc();
    return dm && (dm->Descriptor().Active() || F.LoadingIdentitySettings()) ? dm->IdentityName() : QString();
}

QString TZvIdentityController::OpenIdentityFolder() const
{
    TDocDM *dm = F.Doc();
    return dm && (dm->Descriptor().Active() || F.LoadingIdentitySettings()) ? dm->IdentityFolder()
                                                                            : QString();
}

bool TZvIdentityController::IsDefaultMailClient() { return ::IsDefaultMailClient(); }

void TZvIdentityController::MakeDefaultMailClient() { ::MakeDefaultMailClient(); }

void TZvIdentityController::RemoveOldIdentityFolder(const QString &folder)
{
    ::RemoveOldIdentityFolder(folder);
}
