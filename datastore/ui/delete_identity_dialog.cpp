/*
 * Asks for confirmation before an identity is deleted; the caller supplies the name through
 * SetIdentityName, and the dialog itself deletes nothing.
 */
#include "datastore/ui/delete_identity_dialog.h"

#include "foundation/program_ini.h"
#include "platform/ui/widgets/window_placement.h"

#include <QFileInfo>
#include <QIcon>

void LoadWarningPicture(QLabel *picture)
{
    const QString file = GetProgramFolder() + QStringLiteral("Images/warning.ico");
    // The picture is optional: if the icon file is missing or unreadable, the label is left as it
    // was.
    if (!QFileInfo::exists(file))
        return;
    const QPixmap pixmap = QIcon(file).pixmap(32, 32);
    if (!pixmap.isNull())
        picture->setPixmap(pixmap);
}

TDeleteIdentityDlg::TDeleteIdentityDlg(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    LoadWarningPicture(Picture);
}

void TDeleteIdentityDlg::SetIdentityName(const QString &name)
{
    Label1->setText(QStringLiteral("Czy na pewno chcesz usunąć tożsamość %1?").arg(name));
}

void TDeleteIdentityDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    zv::ui::centreOnScreen(this);
}
