/*
 * Connects the main window to the dialogs it can open. The lambdas are stored in the form and keep
 * a plain pointer to it, so they are meant to live no longer than the form does. Those that pass
 * an owner window look it up when called, not when installed, so a dialog is parented to the
 * window that fits at that moment. Hooks are handed over as one set, while services are registered
 * one by one under a name and take their input as strings.
 */
#include "shell/main_form_services.h"

#include "datastore/backup_restore.h"
#include "platform/ui/widgets/desktop_windows.h"
#include "platform/ui/widgets/program_images.h"
#include "services/sections/service_names.h"
#include "shell/identity_controller.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/options/show_options.h"
#include "shell/settings_wizard.h"

#include <QFileDialog>

namespace zv::shell {

namespace {

// The restore dialog of the repair path ("RestoreBackupDlg").
QString ChooseBackupFile(QWidget *owner, const QString &folder)
{
    QFileDialog dlg(owner, QStringLiteral("Odzyskaj dane z kopii zapasowej"), folder);
    dlg.setObjectName(QStringLiteral("RestoreBackupDlg"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilters(BackupNameFilters());
    // The user's backups are most likely of the kind the settings make.
    dlg.selectNameFilter(AutoBackupNameFilter());
    // Cancelling and an empty selection both give a null string, so the caller has a single case
    // to test.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

} // namespace

void InstallMainFormServices(TZvMainForm &mainForm)
{
    TZvMainForm::TDialogHooks hooks;
    hooks.ChooseBackupFile = [form = &mainForm](const QString &folder) {
        return ChooseBackupFile(zv::ui::VisibleOwner(form), folder);
    };
    hooks.SettingsWizard = [form = &mainForm](bool newIdentity) {
        return RunSettingsWizard(form->Identities(), *form->Doc(), newIdentity, zv::ui::VisibleOwner(form));
    };
    hooks.MoveIdentityFolder = [form = &mainForm](const QString &name, QString &folder) {
        return ::MoveIdentityFolder(form->Identities(), name, folder, zv::ui::VisibleOwner(form));
    };
    mainForm.SetDialogHooks(std::move(hooks));
    // A missing or non-numeric first argument counts as 0: value(0) gives an empty string past the
    // end of the list, and toInt() turns that into 0.
    mainForm.RegisterService(zv::service::ShowOptions, [form = &mainForm](const QStringList &arguments) {
        // Asked from a window such as the dialler: it comes back in front.
        ShowOptions(form->OptionsHost(), zv::ui::ActiveOwner(form), arguments.value(0).toInt());
    });
    mainForm.RegisterService(zv::service::EditCategories, [form = &mainForm](const QStringList &arguments) {
        form->EditCategories(arguments.value(0).toInt());
    });
}

} // namespace zv::shell
