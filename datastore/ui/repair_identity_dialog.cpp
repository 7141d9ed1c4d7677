/*
 * Runs the repair choices for an identity that cannot be opened. ExecuteRepairIdentityDialog shows
 * the dialog in a loop and hands the checked choice to one of four helpers, which report their own
 * failures and answer with a TChoiceOutcome. AskAgain brings the dialog back, while Done ends the
 * loop and lets the caller try to open the identity. The identity in the list is shared by the
 * rounds, so a folder selected here changes the list itself.
 */
#include "datastore/ui/repair_identity_dialog.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "datastore/ui/delete_identity_dialog.h"
#include "datastore/ui/logging.h"
#include "foundation/file_utils.h"
#include "foundation/identity_list.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/window_placement.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace {

// The folder browser of the identity dialogs: folders only, starting at `start`.
QFileDialog *folderBrowser(QWidget *parent)
{
    auto *dlg = new QFileDialog(parent, QStringLiteral("Folder przechowywania danych"));
    dlg->setObjectName(QStringLiteral("BrowseFolderDlg"));
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    return dlg;
}

// Done means the caller may try to open the identity, not that the operation succeeded: a reported
// failure can end as Done too.
enum class TChoiceOutcome { Done, AskAgain };

// A failure is shown to the user and still ends as Done. EIdentityInUse has to be caught before
// the general handler, as its text tells the user the real reason.
TChoiceOutcome repairDatabase(TDocDM &docDM, const QString &folder)
{
    try {
        docDM.RepairIdentity(folder);
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
    } catch (...) {
        qCWarning(zvLogDatastoreUi) << "repairing the identity in" << folder
                                    << "failed:" << zv::currentExceptionText();
        zv::ui::messageBox(QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."),
                           zv::ui::Icon::Warning);
    }
    return TChoiceOutcome::Done;
}

// Refusals come in a fixed order: first the identity being open elsewhere, then the user's answer
// about losing data, then a failed creation. The first two leave the folder's files as they were.
TChoiceOutcome newDatabase(TDocDM &docDM, const QString &folder)
{
    // Held until the new files are in place: another copy with the identity
    // open keeps its data, and the user hears why before the question.
    std::optional<TIdentityAlone> alone;
    // The guard is in an optional so that it can be built inside the try block and still live
    // until the function returns.
    try {
        alone.emplace(folder);
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
        return TChoiceOutcome::AskAgain;
    }
    // The question is asked just when a descriptor is there to lose. Cancel is the default button,
    // so a hasty Enter does not destroy data.
    if (QFileInfo::exists(WithTrailingSlash(folder) + QStringLiteral("zarvo_db.dat"))) {
        const zv::ui::Button answer = zv::ui::question(
            QStringLiteral(
                "Utworzenie nowej bazy danych spowoduje utratę przechowywanych w tej tożsamości "
                "danych!\n\rWcześniej należy skorzystać z opcji naprawy tożsamości.\n\rCzy na pewno "
                "chcesz kontynuwać?"),
            zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Cancel,
            zv::ui::Icon::Warning);
        if (answer != zv::ui::Button::Ok)
            return TChoiceOutcome::AskAgain;
    }
    try {
        // Nothing to open yet: the user chooses again.
        if (!docDM.CreateDatabase(folder)) {
            zv::ui::messageBox(QStringLiteral("Nie można utworzyć bazy danych."), zv::ui::Icon::Warning);
            return TChoiceOutcome::AskAgain;
        }
    } catch (...) {
        // Unlike a false result, an exception ends as Done after the message, so the dialog is not
        // offered again.
        qCWarning(zvLogDatastoreUi) << "creating a new database in" << folder
                                    << "failed:" << zv::currentExceptionText();
        zv::ui::messageBox(QStringLiteral("Nie można utworzyć bazy danych."), zv::ui::Icon::Warning);
    }
    return TChoiceOutcome::Done;
}

// An empty function does nothing and counts as done. Exceptions from the callback stop here and
// become messages, so they do not reach the dialog loop.
TChoiceOutcome restoreDatabase(const TRestoreIdentityFromBackup &restore)
{
    try {
        if (restore)
            restore();
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
    } catch (...) {
        qCWarning(zvLogDatastoreUi) << "restoring the identity from a backup failed:"
                                    << zv::currentExceptionText();
        zv::ui::messageBox(QStringLiteral("Nie można utworzyć bazy danych."), zv::ui::Icon::Warning);
    }
    return TChoiceOutcome::Done;
}

// Cancelling the browser leaves the folder unchanged and still ends as Done.
TChoiceOutcome selectDatabase(TRepairIdentityDlg &dlg, TZvIdentityList &identities, TZvIdentity &identity)
{
    dlg.BrowseFolderDlg->setDirectory(identity.Folder);
    if (dlg.BrowseFolderDlg->exec() != QDialog::Accepted || dlg.BrowseFolderDlg->selectedFiles().isEmpty())
        return TChoiceOutcome::Done;
    // Changes the identity inside the list, which is why saving the list stores the new folder. A
    // list that cannot be saved is just logged, and the new folder holds in memory.
    identity.Folder = WithTrailingSlash(QDir::cleanPath(dlg.BrowseFolderDlg->selectedFiles().constFirst()));
    if (!identities.SaveToFile(identities.FileName))
        qCWarning(zvLogDatastoreUi) << "the identity list could not be saved to" << identities.FileName;
    return TChoiceOutcome::Done;
}

} // namespace

TRepairIdentityDlg::TRepairIdentityDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    zv::ui::makeOwnTaskbarWindow(this);
    LoadWarningPicture(Picture);
    BrowseFolderDlg = folderBrowser(this);
}

void TRepairIdentityDlg::SetIdentity(const QString &name, const QString &folder)
{
    Identity->setText(name);
    Folder->setText(folder);
    const QString dir = WithTrailingSlash(folder);
    // Either descriptor file name makes a repair possible. With neither, the choice moves to
    // restoring, since the repair button is disabled; with one of them the present choice is left
    // alone.
    const bool hasDescriptor = QFileInfo::exists(dir + QStringLiteral("zarvo_db.dat")) ||
                               QFileInfo::exists(dir + QStringLiteral("zarvo_db"));
    RepairDatabase->setEnabled(hasDescriptor);
    if (!hasDescriptor)
        RestoreDatabase->setChecked(true);
}

void TRepairIdentityDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnScreen(this);
}

// An index for which the list gives no identity returns false, as Cancel does. One dialog object
// serves the whole loop, so the user's last choice is still checked when it comes back.
bool ExecuteRepairIdentityDialog(TDocDM &docDM, TZvIdentityList &identities, int index,
                                 const TRestoreIdentityFromBackup &restore, QWidget *parent)
{
    TZvIdentity *identity = identities.GetItem(index);
    if (!identity)
        return false;
    TRepairIdentityDlg dlg(parent);
    for (;;) {
        // Filled anew in each round, because files in the folder may have changed since the last
        // one and with them the choices on offer.
        dlg.SetIdentity(identity->Name, identity->Folder);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        TChoiceOutcome outcome = TChoiceOutcome::Done;
        if (dlg.RepairDatabase->isChecked())
            outcome = repairDatabase(docDM, identity->Folder);
        else if (dlg.NewDatabase->isChecked())
            outcome = newDatabase(docDM, identity->Folder);
        else if (dlg.RestoreDatabase->isChecked())
            outcome = restoreDatabase(restore);
        else if (dlg.SelectDatabase->isChecked())
            outcome = selectDatabase(dlg, identities, *identity);
        if (outcome == TChoiceOutcome::Done)
            return true;
    }
}
