// Opening and closing identities in the main window: the login loop with the
// repair dialog, "/repair", the settings wizard's results, the identity's
// settings and skin, and the first show.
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
#include "shell/identity_actions.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/section_list.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStorageInfo>
#include <QToolBar>

#include <sys/stat.h>

namespace {

// The one place that knows the login dialog on screen. ChooseIdentity and RepairAndOpenIdentity
// consult it so that a second login dialog does not open over the first. QPointer turns null by
// itself if the dialog is destroyed.
QPointer<TLoginIdentityDlg> &loginDialog()
{
    static QPointer<TLoginIdentityDlg> dialog;
    return dialog;
}

QString withSlash(QString folder)
{
    // An empty folder stays empty; with a slash added it would name the root directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The device of a path, or of its nearest existing parent.
dev_t deviceOf(QString path)
{
    struct stat st
    {
    };
    // A folder that does not exist yet is judged by where it would be created. For
    // /mnt/disk/new/data with only /mnt/disk present, stat fails twice and answers on the third
    // step. The counter bounds the walk.
    for (int depth = 0; depth < 256 && !path.isEmpty(); ++depth) {
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return st.st_dev;
        const QString parent = QFileInfo(path).absolutePath();
        // The root is its own parent, so the walk ends there.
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
    // A destructor clears the entry on every way out, including an exception thrown while the
    // dialog runs.
    ~LoginDialogMark() { loginDialog() = nullptr; }
};

const QString kMoveQuestionTail = QStringLiteral("Czy chcesz przenieść tożsamość do innego folderu?");

} // namespace

bool IsOnProgramDrive(const QString &Folder)
{
    // Linux has no drive letters: the same file system as the program.
    if (Folder.isEmpty() || QDir::isRelativePath(Folder))
        return true;
    return deviceOf(Folder) == deviceOf(GetProgramFolder());
}

TLoginIdentityDlg *TZvMainForm::LoginDialog() { return loginDialog().data(); }

QString TZvMainForm::GetSettingsFileName() const
{
    const TDocDM *dm = Doc();
    if (!dm)
        return QString();
    return IdentitySettingsFileName(dm->Identity(), dm->Identity().SharedDatabase);
}

void TZvMainForm::CloseMainWindowOnCancel()
{
    // Start-up has not shown the window yet: there is nothing to hide, the
    // program ends.
    FExitRequested = true;
    close();
    // The flag is up for this one close() and comes down even if the window refused, so a later
    // close is not mistaken for this one.
    FExitRequested = false;
}

// True means that the identity is open and marked in the menu; the document is not opened here, so
// callers follow up with OpenDocument. False covers a cancelled login as well as a refused closing
// or folder move, and CloseOnCancel acts just on the cancelled ones.
bool TZvMainForm::OpenIdentity(QString Name, QString Folder, bool CloseOnCancel)
{
    TDocDM *dm = Doc();
    if (!dm)
        return false;
    int position = -1;
    if (Name.isEmpty()) {
        position = FIdentities.IndexOfName(FIdentities.DefaultIdentity);
        // Without a usable default the only identity in the list is taken. With two identities and
        // no default, position stays -1 and the user has to choose.
        if (position < 0 && FIdentities.Count() == 1)
            position = 0;
        if (position >= 0) {
            Name = FIdentities.GetItem(position)->Name;
            Folder = FIdentities.GetItem(position)->Folder;
        }
        // The dialog is skipped when automatic login is on and an entry was found. Otherwise the
        // entry found, if there is one, is merely preselected in it.
        if (!FIdentities.AutoLogin || position < 0) {
            if (!ChooseIdentity(Name, Folder, position)) {
                if (CloseOnCancel)
                    CloseMainWindowOnCancel();
                return false;
            }
        }
    }

    // Returns false so that the loop can leave with one statement; ending the program is left to
    // CloseOnCancel.
    const auto cancelled = [&] {
        if (CloseOnCancel)
            CloseMainWindowOnCancel();
        return false;
    };
    // No is the default button. A declined question, a missing hook or a failed move gives false
    // and ends the opening; after true the same attempt carries on.
    const auto offerMove = [&](const QString &question) {
        if (zv::ui::question(question, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                             zv::ui::Button::No, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return false;
        return MoveIdentityFolder && MoveIdentityFolder(*this, Name, Folder);
    };

    // One turn is one attempt. A cancelled password or a failed opening leads to a dialog, and the
    // next turn tries whatever Name and Folder hold after it.
    for (;;) {
        bool failed = false;
        try {
            // The open identity stays when its closing was refused.
            if (!dm->CloseIdentity(false))
                return false;
            if (FIdentities.Portable && !IsOnProgramDrive(Folder)) {
                // The "drive" is the program's file system, named by where it is mounted.
                const QString drive = QStorageInfo(GetProgramFolder()).rootPath();
                if (!offerMove(QStringLiteral("Folder przechowywania danych musi się znajdowac na dysku ") +
                               drive + QStringLiteral("\n\r") + kMoveQuestionTail))
                    return false;
            }
            // Just an existing folder is tested for writing; one that is not there yet is left to
            // the document module.
            if (QFileInfo(Folder).isDir() && !IsFolderWritable(Folder)) {
                if (!offerMove(QStringLiteral("Brak uprawnień do zapisu danych.\n\r") + kMoveQuestionTail))
                    return false;
            }
            // The two kinds of failure arrive differently: false for a cancelled password, an
            // exception for an identity that cannot be opened. The first leads back to the choice
            // of identity, the second to the repair dialog.
            if (!dm->OpenIdentity(Name, Folder, true)) {
                // The password question was cancelled.
                if (ChooseIdentity(Name, Folder, position))
                    continue;
                return cancelled();
            }
            for (QAction *a : miIdentities->actions())
                if (a->isCheckable())
                    a->setChecked(a->text() == Name);
            UpdateActionStates();
            return true;
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "opening the identity" << Name << "failed:" << e.text();
            failed = true;
        }
        // The dialog runs after the catch block and not inside it, so the exception is finished
        // with before another event loop starts.
        if (failed && !RepairDialog(Name, Folder, position))
            return cancelled();
    }
}

// True asks the caller for another attempt with Name and Folder, either of which may have changed
// here; false means that the user gave up.
bool TZvMainForm::RepairDialog(QString &Name, QString &Folder, int &Position)
{
    TDocDM *dm = Doc();
    EmptySectionChoice();
    int index = FIdentities.IndexOfName(Name);
    if (index < 0) {
        // A folder outside the list (a tool's re-open): the dialog works on
        // a list entry, so it gets one for the time it runs.
        TZvIdentity *added = FIdentities.Add();
        added->Name = Name;
        added->Folder = Folder;
        index = FIdentities.Count() - 1;
    }
    const auto restore = [this, dm] {
        const QString file = ChooseBackupFile ? ChooseBackupFile(dm->IdentityFolder()) : QString();
        // An empty file name means that no backup was chosen. The backup is restored only after
        // the identity has been closed, and a refused closing leaves the data as it is.
        if (!file.isEmpty() && dm->CloseIdentity(false))
            dm->RestoreBackup(file);
    };
    const bool chosen = ExecuteRepairIdentityDialog(*dm, FIdentities, index, restore, nullptr);
    // The dialog works on the list itself, so the index is used again only if the name still
    // stands at that position. The folder is then read back, as it may have been changed there.
    if (FIdentities.IndexOfName(Name) == index && index < FIdentities.Count())
        Folder = withSlash(FIdentities.GetItem(index)->Folder);
    if (chosen)
        return true;
    return ChooseIdentity(Name, Folder, Position);
}

// The three references are written only after the dialog was accepted, so on false the caller
// still has its old values.
bool TZvMainForm::ChooseIdentity(QString &Name, QString &Folder, int &Position)
{
    // A login dialog is already running further up the call stack. It comes to the front and this
    // request counts as cancelled; the user answers the first one.
    if (TLoginIdentityDlg *open = LoginDialog()) {
        QApplication::setActiveWindow(open);
        open->raise();
        open->activateWindow();
        return false;
    }
    TDocDM *dm = Doc();
    TLoginIdentityDlg dlg;
    // Declared after the dialog, the mark is destroyed before it, so the entry is cleared while
    // the dialog still exists.
    LoginDialogMark mark(&dlg);
    dlg.SetIdentities(FIdentities);
    // A name that is not in the list gives -1, which leaves nothing selected.
    dlg.IdentityList->setCurrentIndex(FIdentities.IndexOfName(Name));
    dlg.NewIdentity = [this] { return RunSettingsWizard(true); };
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (dlg.NewIdentityCreated) {
        BuildIdentitiesMenu();
        // After the wizard the name comes from the document module, because the list's current
        // text may still be the earlier selection.
        Name = dm ? dm->IdentityName() : QString();
    } else {
        Name = dlg.IdentityList->currentText();
    }
    if (dlg.cbSetDefault->isChecked()) {
        // Making an identity the default here also turns on automatic login, so the next opening
        // without a name skips this dialog. If the list cannot be written, the choice still holds
        // until the program ends.
        FIdentities.AutoLogin = true;
        FIdentities.DefaultIdentity = Name;
        if (!FIdentities.SaveToFile(FIdentities.FileName))
            qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
    }
    // A name missing from the list gives position -1 and an empty folder, and still counts as
    // accepted.
    Position = FIdentities.IndexOfName(Name);
    Folder = Position >= 0 ? FIdentities.GetItem(Position)->Folder : QString();
    return true;
}

// The result tells whether the repair was done, not whether the identity opened afterwards.
bool TZvMainForm::RepairAndOpenIdentity()
{
    if (FBusy)
        return false;
    TDocDM *dm = Doc();
    if (!dm || LoginDialog())
        return false;
    TLoginIdentityDlg dlg;
    LoginDialogMark mark(&dlg);
    dlg.SetIdentities(FIdentities);
    dlg.NewIdentity = [this] { return RunSettingsWizard(true); };
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QString name = dlg.NewIdentityCreated ? dm->IdentityName() : dlg.IdentityList->currentText();
    const int position = FIdentities.IndexOfName(name);
    if (position < 0)
        return false;
    const QString folder = FIdentities.GetItem(position)->Folder;
    bool result = false;
    try {
        if (dm->CloseIdentity(false)) {
            // The default changes here, but automatic login stays as it was, unlike in
            // ChooseIdentity.
            if (dlg.cbSetDefault->isChecked()) {
                FIdentities.DefaultIdentity = name;
                if (!FIdentities.SaveToFile(FIdentities.FileName))
                    qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
            }
            if (!RepairIdentityShowingErrors(*dm, folder))
                return false;
            // Set before the opening, so a cancelled login or an error after the repair does not
            // turn the result back to false.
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

bool TZvMainForm::RunSettingsWizard(bool ForNewIdentity)
{
    if (!SettingsWizard || !Doc()) {
        qCWarning(zvLogShell) << "no settings wizard is installed";
        return false;
    }
    return SettingsWizard(*this, ForNewIdentity);
}

void TZvMainForm::LoadIdentitySettings()
{
    FLoadingSettings = true;
    // The guard lowers the flag on every exit, even if a step below throws.
    const auto done = qScopeGuard([this] { FLoadingSettings = false; });
    const QString fileName = GetSettingsFileName();
    if (QFileInfo::exists(fileName)) {
        AppStorage.SetFileName(QString());
    } else {
        // The wizard writes the identity's settings into its file.
        RunSettingsWizard(false);
    }
    AppStorage.SetFileName(fileName);
    // The settings come before the rest because the skin name, the maximized state and the four
    // toggles are taken from them.
    FSettings.Load();
    FSectionList->Load();
    ApplySkin(FSettings.SkinName, false);
    RestoreWindowPlacement();
    // The stored placement is the rectangle of the normal window; the maximized state is laid over
    // it. The bit operations leave the window's other states untouched.
    if (FSettings.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~Qt::WindowMaximized);
    BuildSectionMenu();
    BuildSectionBar();
    SyncToggle(ToolBarCaptions, FSettings.ToolBarCaptions);
    SyncToggle(SectionDescr, FSettings.SectionDescr);
    SyncToggle(ShowToolBar, FSettings.ToolBar);
    SyncToggle(ShowStatusBar, FSettings.StatusBar);
    // If the wizard left no file, one is written now, so that the next load finds it and does not
    // start the wizard again.
    if (!QFileInfo::exists(fileName))
        SaveIdentitySettings();
}

void TZvMainForm::SyncToggle(QAction *action, bool setting)
{
    // trigger() flips the action and also runs what is connected to it, so the window follows the
    // setting. It is called only on a difference: with both already true it would switch the
    // option off.
    if (action->isChecked() != setting)
        action->trigger();
}

void TZvMainForm::SaveIdentitySettings()
{
    // No file is bound before the first load and again after logging out, so a late save cannot
    // land in the file of the identity just left.
    if (AppStorage.FileName().isEmpty())
        return;
    // Taken from the window before Save(), otherwise the previous state would be written.
    FSettings.Maximized = isMaximized();
    FSettings.Save();
    StoreWindowPlacement();
    FSectionList->Save();
    if (!AppStorage.Flush())
        qCWarning(zvLogShell) << "the identity's settings cannot be written to" << AppStorage.FileName();
    // Logging out unbinds the storage from the identity's file.
    if (TDocDM *dm = Doc(); dm && dm->Closing())
        AppStorage.SetFileName(QString());
}

void TZvMainForm::StoreWindowPlacement()
{
    const QString previous = AppStorage.Path();
    AppStorage.SetPath(QStringLiteral("FormStorage\\"));
    // For a maximized window this is the rectangle it returns to, not the size of the screen. The
    // current geometry stands in when Qt knows no normal one.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    AppStorage.WriteInteger(QStringLiteral("Left"), r.left());
    AppStorage.WriteInteger(QStringLiteral("Top"), r.top());
    AppStorage.WriteInteger(QStringLiteral("Width"), r.width());
    AppStorage.WriteInteger(QStringLiteral("Height"), r.height());
    AppStorage.SetPath(previous);
}

void TZvMainForm::RestoreWindowPlacement()
{
    const QString previous = AppStorage.Path();
    AppStorage.SetPath(QStringLiteral("FormStorage\\"));
    const int w = AppStorage.ReadInteger(QStringLiteral("Width"), 0);
    const int h = AppStorage.ReadInteger(QStringLiteral("Height"), 0);
    // A missing width or height reads as 0 and leaves the window where it is. Left and top are not
    // tested, since 0 and negative values are valid positions.
    if (w > 0 && h > 0)
        setGeometry(AppStorage.ReadInteger(QStringLiteral("Left"), 0),
                    AppStorage.ReadInteger(QStringLiteral("Top"), 0), w, h);
    // The storage has one current path for all its users, so it is put back as it was found.
    AppStorage.SetPath(previous);
}

void TZvMainForm::ApplySkin(const QString &Name, bool Force)
{
    FSkinFolder = GetProgramFolder() + QStringLiteral("Skins/") + Name + QLatin1Char('/');
    const QString config = FSkinFolder + QStringLiteral("Skin.ini");
    if (QFileInfo::exists(config)) {
        if (SkinMgr->NeedsLoad(config, Force)) {
            try {
                SkinMgr->LoadSkin(config);
            } catch (const zv::Error &e) {
                qCWarning(zvLogShell) << "the skin" << Name << "cannot be loaded:" << e.text();
                zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
            }
        }
    } else {
        qCWarning(zvLogShell) << "the skin" << Name << "is missing:" << config;
        zv::ui::messageBox(TZvSkinMgr::MissingSkinMessage(Name), zv::ui::Icon::Warning);
    }
    // Runs after a failed or missing skin too: the window then takes whatever pictures the lists
    // hold.
    ApplySkinImages();
}

void TZvMainForm::ApplySkinImages()
{
    const TZvImageList &tool = ImageLists[TZvSkinMgr::Toolbar];
    // The search goes down through all child objects, so it also reaches actions that belong to
    // widgets inside the window.
    for (QAction *a : findChildren<QAction *>())
        ApplyActionImage(a);
    // The tool bar recomputes its buttons from the new pictures.
    ToolBar->setIconSize(QSize(tool.Width(), tool.Height()));
    BuildSectionBar();
    BuildSectionMenu();
}

void TZvMainForm::ApplyActionImage(QAction *Action) const
{
    // A section view's actions name their pictures the same way.
    const QVariant toolImage = Action->property("toolImage");
    const QVariant menuImage = Action->property("menuImage");
    // The tool bar picture wins when an action names both. An action that names neither keeps its
    // icon.
    if (toolImage.isValid())
        Action->setIcon(ImageLists[TZvSkinMgr::Toolbar].Icon(toolImage.toInt()));
    else if (menuImage.isValid())
        Action->setIcon(ImageLists[TZvSkinMgr::Menu].Icon(menuImage.toInt()));
}

void TZvMainForm::ShowAtStartup(bool Load)
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    if (Load && dm->Descriptor().Active() && !dm->IdentityOpen())
        dm->OpenDocument();
    // The start-up command needs an open document, so it is dropped if the login was cancelled or
    // nothing was loaded.
    if (!dm->IdentityOpen())
        return;
    // value() gives an empty string past the end of the list, so fewer than two parameters need no
    // special case.
    RunCommand(FCommandLineParams.value(0), FCommandLineParams.value(1), FRawCommandLine);
}

void TZvMainForm::DeleteIdentityExecute()
{
    TDocDM *dm = Doc();
    if (!dm || !dm->Descriptor().Active())
        return;
    bool deleteData = false;
    {
        TDeleteIdentityDlg dlg(zv::ui::VisibleOwner(this));
        dlg.SetIdentityName(dm->IdentityName());
        if (dlg.exec() != QDialog::Accepted)
            return;
        deleteData = dlg.DeleteDB->isChecked();
    }
    // Read while the identity is open. If the closing is then refused, nothing has been removed
    // yet.
    const QString name = dm->IdentityName();
    if (!dm->CloseIdentity(false))
        return;
    const int index = FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    // Copied before Delete() removes the entry it belongs to.
    const QString folder = FIdentities.GetItem(index)->Folder;
    FIdentities.Delete(index);
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
    BuildIdentitiesMenu();
    // Only the identity's own files go; a folder the user chose keeps the rest.
    if (deleteData && !folder.isEmpty() && !DeleteIdentityData(folder, GetProgramFolder()))
        qCWarning(zvLogShell) << "the identity's data could not be deleted whole:" << folder;
    // With no name given, the default or the only remaining identity is taken, or the user
    // chooses. Cancelling leaves the window up without an identity, as the last argument is false.
    if (OpenIdentity(QString(), QString(), false))
        dm->OpenDocument();
}

void TZvMainForm::DefaultIdentityExecute()
{
    TDefaultIdentityDlg dlg(FIdentities, zv::ui::VisibleOwner(this));
    dlg.cbAutoLogin->setChecked(FIdentities.AutoLogin);
    // Accepting with nothing selected changes nothing, just like cancelling.
    if (dlg.exec() != QDialog::Accepted || dlg.SelectedName().isEmpty())
        return;
    FIdentities.AutoLogin = dlg.cbAutoLogin->isChecked();
    FIdentities.DefaultIdentity = dlg.SelectedName();
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
}
