#include "shell/main_form_services.h"

#include "shell/logging.h"
#include "shell/main_form.h"

#include <QFileDialog>

namespace zv::shell {

namespace {

// The restore dialog of the repair path ("RestoreBackupDlg").
QString ChooseBackupFile(QWidget *owner)
{
    QFileDialog dlg(owner, QStringLiteral("Odzyskaj dane z kopii zapasowej"));
    dlg.setObjectName(QStringLiteral("RestoreBackupDlg"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilters(
        {QStringLiteral("Pliki kopii zapasowej (*.bak)"), QStringLiteral("Pliki kopii zapasowej (*.zip)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

} // namespace

void InstallMainFormServices(TZvMainForm &mainForm)
{
    mainForm.ChooseBackupFile = [form = &mainForm] {
        return ChooseBackupFile(form->isVisible() ? form : nullptr);
    };
    // The settings wizard and the folder move come with the wizard's own
    // library; without them a new identity cannot be made here.
}

} // namespace zv::shell
