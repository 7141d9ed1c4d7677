/*
 * Builds the modal question shown before an identity is upgraded and turns its outcome into an
 * optional bool. The constructor lays out the widgets and wires both buttons to the dialog's
 * result; ExecuteUpgradeIdentityDialog runs it and reads the backup box.
 * InstallUpgradeIdentityDialog must run before the AskUpgrade hook leads here.
 */
#include "datastore/ui/upgrade_identity_dialog.h"

#include "datastore/identity_upgrade.h"
#include "foundation/program_ini.h"
#include "platform/ui/user_interface.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TUpgradeIdentityDlg::TUpgradeIdentityDlg(QWidget *parent) : QDialog(parent)
{
    // The object names are lookup keys: findChild finds the buttons by them, so renaming one
    // breaks such callers.
    setObjectName(QStringLiteral("UpgradeIdentityDlg"));
    setWindowTitle(zv::ui::applicationTitle());
    // A window of its own, with a taskbar button, even when a parent is given.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Picture = new QLabel(this);
    Picture->setObjectName(QStringLiteral("Picture"));
    const QString icon = GetProgramFolder() + QStringLiteral("Images/warning.ico");
    // A missing icon file is tolerated; the label then simply stays empty.
    if (QFileInfo::exists(icon))
        Picture->setPixmap(QIcon(icon).pixmap(32, 32));

    auto *text = new QLabel(UpgradeDialogText(), this);
    text->setObjectName(QStringLiteral("Text"));
    text->setWordWrap(true);

    Backup = new QCheckBox(UpgradeBackupCaption(), this);
    Backup->setObjectName(QStringLiteral("Backup"));
    Backup->setChecked(true);
    SkipSafe =
        new QCheckBox(QStringLiteral("Pomiń Sejf (zalecane tylko jeśli nie pamiętasz hasła do Sejfu)"), this);
    SkipSafe->setObjectName(QStringLiteral("SkipSafe"));
    SkipSafe->setEnabled(false);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(Picture, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Backup);
    layout->addWidget(SkipSafe);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // The size has to be settled before the move, because centring subtracts the middle of rect()
    // from the middle of the screen.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::optional<bool> ExecuteUpgradeIdentityDialog(QWidget *parent)
{
    TUpgradeIdentityDlg dlg(parent);
    // Closing the window or pressing Esc also rejects the dialog, so both count as Cancel.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Backup->isChecked();
}

void InstallUpgradeIdentityDialog()
{
    // The lambda calls with the default argument, so the dialog opened through the hook has no
    // parent.
    UpgradeServices().AskUpgrade = [] { return ExecuteUpgradeIdentityDialog(); };
}
