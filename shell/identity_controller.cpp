/*
 * Opens, chooses, repairs, switches, moves and deletes identities, and gives the settings wizard
 * access to the lists and settings it works on. OpenIdentity is the centre: the other commands
 * close the open identity, change the list or the folder, then call it and open the document when
 * it returns true. Login, repair and retry questions happen inside its loop, which goes on until
 * an identity opens or the user gives up. Work that repairs or deletes an identity's files first
 * takes the folder alone through TIdentityAlone and gives it up before opening. Name and folder
 * are therefore copied into locals early.
 */
#include "shell/identity_controller.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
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
#include "shell/identity_folder.h"
#include "shell/identity_window.h"
#include "shell/logging.h"
#include "shell/menu_captions.h"
#include "shell/section_list.h"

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

// One pointer shared by the whole program, so a login dialog started from one command is seen by
// the others. As a QPointer it also turns null by itself if the dialog is destroyed.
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
    // The folder may not exist yet, so the walk climbs until something can be examined. For
    // "/mnt/a/b/" with only "/mnt" present, "/mnt/a/b/", "/mnt/a/b" and "/mnt/a" fail and "/mnt"
    // gives the device. The depth limit makes sure the loop ends.
    for (int depth = 0; depth < 256 && !path.isEmpty(); ++depth) {
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            return st.st_dev;
        const QString parent = QFileInfo(path).absolutePath();
        // The root is its own parent; without this check the loop would repeat it until the limit.
        if (parent == path)
            break;
        path = parent;
    }
    // Stands for "no device found".
    return dev_t(-1);
}

// Keeps a login dialog known as "on screen" while it runs.
struct LoginDialogMark
{
    explicit LoginDialogMark(TLoginIdentityDlg *dlg) { loginDialog() = dlg; }
    // Runs on every way out of the function that holds the mark, early returns and exceptions
    // included, so a finished dialog does not block the next one.
    ~LoginDialogMark() { loginDialog() = nullptr; }
};

const QString kMoveQuestionTail = QStringLiteral("Czy chcesz przenieść tożsamość do innego folderu?");

} // namespace

TZvIdentityController::TZvIdentityController(TIdentityWindow &window, TZvIdentityList &identities,
                                             TZvSettings &settings, TZvAppStorage &appStorage,
                                             TSectionList &sections, QObject *parent)
    : QObject(parent), FWindow(window), FIdentities(identities), FSettings(settings), FAppStorage(appStorage),
      FSections(sections)
{}

TZvIdentityController::~TZvIdentityController() = default;

bool IsOnProgramDrive(const QString &Folder)
{
    // Linux has no drive letters: the same file system as the program.
    if (Folder.isEmpty() || QDir::isRelativePath(Folder))
        return true;
    // Device numbers are compared, not paths, so a folder below another mount point counts as a
    // different drive even if its path begins with the program's folder.
    return deviceOf(Folder) == deviceOf(GetProgramFolder());
}

TLoginIdentityDlg *TZvIdentityController::LoginDialog() { return loginDialog().data(); }

void TZvIdentityController::CloseMainWindowOnCancel()
{
    // Start-up has not shown the window yet: there is nothing to hide, the
    // program ends.
    FWindow.CloseForExit();
}

// An empty Name asks for the default identity or a choice; a given Name is used with its Folder as
// passed, listed or not. True means the identity is open, but the document is not yet: the callers
// do that. Errors of the opening itself are handled here, while those thrown by the choice or
// repair dialogs reach the caller.
bool TZvIdentityController::OpenIdentity(QString Name, QString Folder, bool CloseOnCancel)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return false;
    int position = -1;
    if (Name.isEmpty()) {
        position = FIdentities.IndexOfName(FIdentities.DefaultIdentity);
        // With a single identity in the list there is nothing to choose, so it is taken even when
        // the default name matches none: IndexOfName gives -1 and position becomes 0.
        if (position < 0 && FIdentities.Count() == 1)
            position = 0;
        if (position >= 0) {
            Name = FIdentities.GetItem(position)->Name;
            Folder = FIdentities.GetItem(position)->Folder;
        }
        // Without automatic login the dialog still appears, and the Name found above only
        // preselects its entry. With automatic login it appears only when no entry was found.
        if (!FIdentities.AutoLogin || position < 0) {
            if (!ChooseIdentity(Name, Folder, position)) {
                if (CloseOnCancel)
                    CloseMainWindowOnCancel();
                return false;
            }
        }
    }

    // For the paths where the user gave up choosing an identity. A refused closing or a declined
    // move returns a plain false instead and does not end the program, even with CloseOnCancel.
    const auto cancelled = [&] {
        if (CloseOnCancel)
            CloseMainWindowOnCancel();
        return false;
    };
    // False both for "No", which is the preselected button, and for a move that did not succeed.
    // Either one ends the opening.
    const auto offerMove = [&](const QString &question) {
        if (zv::ui::question(question, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                             zv::ui::Button::No, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
            return false;
        return FWindow.MoveIdentityFolderHook(Name, Folder);
    };

    // A round tries the current Name and Folder from the start. Retry, another choice and a
    // finished repair lead to a new round, so the drive and write checks are repeated for whatever
    // was chosen.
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
            // Only an existing folder can be checked for writing; a missing one is left to the
            // opening below.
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
            for (QAction *a : FWindow.IdentityMenus().Identities->actions())
                if (a->isCheckable())
                    a->setChecked(a->text() == Name);
            emit identityOpened(Name);
            return true;
        } catch (const EIdentityInUse &e) {
            // Nothing is wrong with the identity: the other copy's work ends.
            qCInfo(zvLogShell) << "opening the identity" << Name << "waits:" << e.text();
            // Retry tries the same identity again. Cancel offers the login dialog, and only giving
            // that up too ends the opening.
            if (zv::ui::question(e.text(), zv::ui::Buttons(zv::ui::Button::Retry) | zv::ui::Button::Cancel,
                                 zv::ui::Button::Retry, zv::ui::Icon::Warning) == zv::ui::Button::Retry)
                continue;
            if (ChooseIdentity(Name, Folder, position))
                continue;
            return cancelled();
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "opening the identity" << Name << "failed:" << e.text();
            // Only noted here, so that the repair dialog runs after the handler has been left and
            // the error object is gone.
            failed = true;
        }
        // True means another round, with the repaired identity or with one chosen instead; Name
        // and Folder may have changed.
        if (failed && !RepairDialog(Name, Folder, position))
            return cancelled();
    }
}

// Returns true when the opening should be tried again. Name, Folder and Position are the caller's
// variables and are changed to fit what the user picked.
bool TZvIdentityController::RepairDialog(QString &Name, QString &Folder, int &Position)
{
    TDocDM *dm = DocDM();
    FWindow.EmptySectionChoice();
    int index = FIdentities.IndexOfName(Name);
    if (index < 0) {
        // A folder outside the list (a tool's re-open): the dialog works on
        // a list entry, so it gets one for the time it runs.
        TZvIdentity *added = FIdentities.Add();
        added->Name = Name;
        added->Folder = Folder;
        index = FIdentities.Count() - 1;
    }
    // Passed to the dialog as its restore action. The current identity is closed only once a file
    // has been chosen, so cancelling the file choice disturbs nothing, and a refused closing stops
    // the restore.
    const auto restore = [this, dm] {
        const QString file = FWindow.ChooseBackupFileHook(dm->IdentityFolder());
        if (!file.isEmpty() && dm->CloseIdentity(false))
            dm->RestoreBackup(file);
    };
    const bool chosen = ExecuteRepairIdentityDialog(*dm, FIdentities, index, restore, nullptr);
    // The dialog works on the list itself, so the folder is read back from it, but only while the
    // name still stands at the same index. Otherwise that index could belong to another identity,
    // and Folder keeps its value.
    if (FIdentities.IndexOfName(Name) == index && index < FIdentities.Count())
        Folder = WithTrailingSlash(FIdentities.GetItem(index)->Folder);
    if (chosen)
        return true;
    // Leaving the repair without a result still lets the user go on with another identity.
    return ChooseIdentity(Name, Folder, Position);
}

// On false the three variables are unchanged. On true Name holds the choice, and Position and
// Folder come from the list; a name that is not listed gives -1 and an empty folder, still with
// true.
bool TZvIdentityController::ChooseIdentity(QString &Name, QString &Folder, int &Position)
{
    // A second login dialog is not opened: the running one comes to the front, and this request
    // ends as if cancelled.
    if (TLoginIdentityDlg *open = LoginDialog()) {
        QApplication::setActiveWindow(open);
        open->raise();
        open->activateWindow();
        return false;
    }
    TDocDM *dm = DocDM();
    TLoginIdentityDlg dlg;
    // Declared after the dialog, so it is destroyed first and the shared pointer never names a
    // dialog that is being taken down.
    LoginDialogMark mark(&dlg);
    dlg.SetIdentities(FIdentities);
    dlg.IdentityList->setCurrentIndex(FIdentities.IndexOfName(Name));
    dlg.NewIdentity = [this] { return RunSettingsWizard(true); };
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The wizard ran from inside the dialog and changed the identities, so the menu is rebuilt,
    // and the name comes from the data module, not from the dialog's list.
    if (dlg.NewIdentityCreated) {
        BuildIdentitiesMenu();
        Name = dm ? dm->IdentityName() : QString();
    } else {
        Name = dlg.IdentityList->currentText();
    }
    // Here the box also switches automatic login on, so the next start opens this identity without
    // the dialog. A failed save is only logged; the choice holds for this run.
    if (dlg.cbSetDefault->isChecked()) {
        FIdentities.AutoLogin = true;
        FIdentities.DefaultIdentity = Name;
        if (!FIdentities.SaveToFile(FIdentities.FileName))
            qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
    }
    Position = FIdentities.IndexOfName(Name);
    Folder = Position >= 0 ? FIdentities.GetItem(Position)->Folder : QString();
    return true;
}

// The result tells whether the repair succeeded, not whether the identity is open afterwards.
// False covers a busy window, a login dialog already running, a cancelled choice, an unlisted
// name, a folder in use, a refused closing and a failed repair.
bool TZvIdentityController::RepairAndOpenIdentity()
{
    if (FWindow.IdentityWindowBusy())
        return false;
    TDocDM *dm = DocDM();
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
    std::optional<TIdentityAlone> alone;
    // Asked before the closing, so a folder in use by another copy leaves the open identity and
    // the default setting untouched.
    if (!TakeIdentityAlone(alone, folder))
        return false;
    try {
        if (dm->CloseIdentity(false)) {
            if (dlg.cbSetDefault->isChecked()) {
                FIdentities.DefaultIdentity = name;
                if (!FIdentities.SaveToFile(FIdentities.FileName))
                    qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
            }
            // The user has already seen the reason. `alone` gives the folder up on this return by
            // itself.
            if (!RepairIdentityShowingErrors(*dm, folder))
                return false;
            // Set before the opening, so an error there is shown below and the repair still counts
            // as done.
            result = true;
            alone.reset();
            // With true as the last argument, giving up at this point closes the main window.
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
    // Both are copied while the identity is open, because the closing comes before their use.
    const QString name = dm->IdentityName();
    const QString folder = dm->IdentityFolder();
    std::optional<TIdentityAlone> alone;
    if (!TakeIdentityAlone(alone, folder) || !dm->CloseIdentity(true))
        return;
    try {
        // Unlike the repair started from the menu, an error here goes straight to the handler
        // below, which skips the opening.
        dm->RepairIdentity(folder);
        alone.reset();
        if (OpenIdentity(name, folder, false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the repair after a mail run failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

bool TZvIdentityController::RunSettingsWizard(bool ForNewIdentity)
{
    if (!DocDM()) {
        qCWarning(zvLogShell) << "no settings wizard is installed";
        return false;
    }
    return FWindow.RunSettingsWizardHook(ForNewIdentity);
}

void TZvIdentityController::DeleteIdentityExecute()
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->Descriptor().Active())
        return;
    // The dialog lives in its own block and is gone before the deletion starts; only the state of
    // its box is carried out.
    bool deleteData = false;
    {
        TDeleteIdentityDlg dlg(zv::ui::VisibleOwner(FWindow.IdentityOwner()));
        dlg.SetIdentityName(dm->IdentityName());
        if (dlg.exec() != QDialog::Accepted)
            return;
        deleteData = dlg.DeleteDB->isChecked();
    }
    const QString name = dm->IdentityName();
    // The data goes only while no other copy has it open.
    std::optional<TIdentityAlone> alone;
    // Taking an identity off the list leaves its files alone, so the folder is held only when the
    // data is to go as well. In use elsewhere, it stops the command before anything is closed or
    // removed.
    if (deleteData && !TakeIdentityAlone(alone, dm->IdentityFolder()))
        return;
    if (!dm->CloseIdentity(false))
        return;
    const int index = FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    // Copied before Delete removes the entry it is read from.
    const QString folder = FIdentities.GetItem(index)->Folder;
    // The list is changed and saved before the files go, so a deletion that stops halfway does not
    // leave an entry pointing at incomplete data.
    FIdentities.Delete(index);
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
    BuildIdentitiesMenu();
    // Only the identity's own files go; a folder the user chose keeps the rest.
    if (deleteData && !folder.isEmpty() && !DeleteIdentityData(folder, GetProgramFolder()))
        qCWarning(zvLogShell) << "the identity's data could not be deleted whole:" << folder;
    alone.reset();
    // The empty name lets OpenIdentity pick what comes next. If one identity is left, it is
    // position 0 whether or not it is the default; if the list is empty, the login dialog appears.
    if (OpenIdentity(QString(), QString(), false))
        dm->OpenDocument();
}

void TZvIdentityController::DefaultIdentityExecute()
{
    TDefaultIdentityDlg dlg(FIdentities, zv::ui::VisibleOwner(FWindow.IdentityOwner()));
    dlg.cbAutoLogin->setChecked(FIdentities.AutoLogin);
    // OK without a selected name changes nothing, so an empty default is not stored.
    if (dlg.exec() != QDialog::Accepted || dlg.SelectedName().isEmpty())
        return;
    FIdentities.AutoLogin = dlg.cbAutoLogin->isChecked();
    FIdentities.DefaultIdentity = dlg.SelectedName();
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "the identity list cannot be written to" << FIdentities.FileName;
}

// Builds both menus anew from the list and the data module's state, so it can be called after any
// change to either. Callers also use it to put the check mark back where it belongs.
void TZvIdentityController::BuildIdentitiesMenu()
{
    const TIdentityMenus menus = FWindow.IdentityMenus();
    menus.Identities->clear();
    // The group is a child of the controller; without this an old one would stay behind at each
    // rebuild.
    delete FIdentityGroup;
    FIdentityGroup = new QActionGroup(this);
    FIdentityGroup->setExclusive(true);
    TDocDM *dm = DocDM();
    const bool open = dm && dm->Descriptor().Active();
    if (FIdentities.Count() > 0) {
        for (int i = 0; i < FIdentities.Count(); ++i) {
            const QString name = FIdentities.GetItem(i)->Name;
            QAction *item = menus.Identities->addAction(LiteralMenuCaption(name));
            item->setObjectName(QStringLiteral("IdentityItem"));
            // The plain name goes along as data, next to the caption made from it for display.
            item->setData(name);
            item->setCheckable(true);
            // The name alone does not show that an identity is open, so the descriptor's state is
            // checked as well. With none open, no item is ticked.
            item->setChecked(open && name == dm->IdentityName());
            FIdentityGroup->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { SwitchIdentityExecute(item); });
        }
        menus.Identities->addSeparator();
    }
    // clear() took these fixed commands off the menu, so they are put back below the names.
    for (QAction *a : {menus.NewIdentity, menus.DeleteIdentity, menus.DefaultIdentity})
        menus.Identities->addAction(a);
    if (!open)
        FWindow.SetCaption(QString());

    menus.AgentIdentities->clear();
    // The second menu shows the same QAction objects, not copies, so a tick or a click means the
    // same in both. It must therefore be filled after the first is complete.
    for (QAction *a : menus.Identities->actions())
        menus.AgentIdentities->addAction(a);
    emit identitiesMenuBuilt();
}

void TZvIdentityController::SwitchIdentityExecute(QAction *Sender)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    // Copied out at once: Sender is not used again, as the rebuild below clears the menus that
    // hold it.
    const QString name = MenuItemName(Sender);
    // The open identity's item: nothing to switch. Qt has already moved the
    // check mark to the clicked item; the menu is rebuilt below either way.
    if (dm->Descriptor().Active() && name == dm->IdentityName())
        return;
    const int index = FIdentities.IndexOfName(name);
    if (index < 0)
        return;
    // The click has already moved the check mark, but the old identity stays open; the rebuild
    // moves the mark back.
    if (!dm->CloseIdentity(false)) {
        BuildIdentitiesMenu();
        return;
    }
    const QString folder = FIdentities.GetItem(index)->Folder;
    try {
        // The document is opened only for a visible window; with the window hidden the identity is
        // switched all the same.
        if (OpenIdentity(name, folder, false) && FWindow.IdentityOwner()->isVisible())
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "switching to the identity" << name << "failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
    // Reached after success, cancel and error alike, so the check mark shows what is really open.
    BuildIdentitiesMenu();
}

bool TZvIdentityController::IsListed(const QString &Name) const { return FIdentities.IndexOfName(Name) >= 0; }

void TZvIdentityController::SetSharedDatabase(const QString &Name, bool Shared)
{
    const int index = FIdentities.IndexOfName(Name);
    // An unlisted name or an unchanged value ends here, which saves writing the list for nothing.
    if (index < 0 || FIdentities.GetItem(index)->SharedDatabase == Shared)
        return;
    FIdentities.GetItem(index)->SharedDatabase = Shared;
    if (!FIdentities.SaveToFile(FIdentities.FileName))
        qCWarning(zvLogShell) << "identity list not saved to" << FIdentities.FileName;
}

// Closes the identity, copies its folder and opens it again. `folder` ends up naming the place
// that holds the data: moving "/a/" to "/b/" opens "/b/" after a good copy and "/a/" after a
// failed one.
void TZvIdentityController::MoveOpenIdentity(const QString &NewFolder)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    const QString name = dm->Identity().Name;
    QString folder = dm->IdentityFolder();
    if (!dm->CloseIdentity(false))
        return;
    // The old folder goes only after the copy succeeded, and the list is changed after that, so a
    // failed copy leaves both as they were.
    if (CopyIdentityFolder(folder, NewFolder)) {
        ::RemoveOldIdentityFolder(folder);
        folder = NewFolder;
        const int index = FIdentities.IndexOfName(name);
        if (index >= 0)
            FIdentities.GetItem(index)->Folder = NewFolder;
        if (!FIdentities.SaveToFile(FIdentities.FileName))
            qCWarning(zvLogShell) << "identity list not saved to" << FIdentities.FileName;
    }
    if (OpenIdentity(name, folder, false))
        dm->OpenDocument();
}

void TZvIdentityController::ReopenIdentity()
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    const QString name = dm->Identity().Name, folder = dm->IdentityFolder();
    // The opening is tried only after a successful closing; a refused one leaves the identity as
    // it is.
    if (dm->CloseIdentity(false) && OpenIdentity(name, folder, false))
        dm->OpenDocument();
}

// ---- settings wizard ----

TZvIdentityList &TZvIdentityController::WizardIdentities() { return FIdentities; }

// These functions give the wizard the controller's own objects by reference, so what it changes
// there is what the controller sees next.
TZvSettings &TZvIdentityController::WizardSettings() { return FSettings; }

TZvAppStorage &TZvIdentityController::WizardAppStorage() { return FAppStorage; }

TSectionList &TZvIdentityController::WizardSectionList() { return FSections; }

void TZvIdentityController::CreateSections() { CreateDefaultSections(FSections, FWindow.IdentityOwner()); }

bool TZvIdentityController::CloseIdentityForWizard()
{
    TDocDM *dm = DocDM();
    // With no data module there is nothing to close, so the wizard may go on; false means only a
    // refused closing.
    return !dm || dm->CloseIdentity(false);
}

QString TZvIdentityController::ChooseBackupFile(const QString &folder)
{
    return FWindow.ChooseBackupFileHook(folder);
}

// While the identity's settings load, its descriptor is not open yet, but
// the wizard's settings-only run is for that identity.
QString TZvIdentityController::OpenIdentityName() const
{
    TDocDM *dm = DocDM();
    return dm && (dm->Descriptor().Active() || FWindow.LoadingIdentitySettings()) ? dm->IdentityName()
                                                                                  : QString();
}

QString TZvIdentityController::OpenIdentityFolder() const
{
    TDocDM *dm = DocDM();
    return dm && (dm->Descriptor().Active() || FWindow.LoadingIdentitySettings()) ? dm->IdentityFolder()
                                                                                  : QString();
}

// The leading :: is needed here and in the two functions below. Without it the name would mean the
// member itself, and the call would repeat without end.
bool TZvIdentityController::IsDefaultMailClient() { return ::IsDefaultMailClient(); }

void TZvIdentityController::MakeDefaultMailClient() { ::MakeDefaultMailClient(); }

void TZvIdentityController::RemoveOldIdentityFolder(const QString &folder)
{
    ::RemoveOldIdentityFolder(folder);
}
