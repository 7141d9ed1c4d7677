/*
 * Drives the modal identity upgrade dialog without a user and checks what it returns. Since exec()
 * blocks, a test first queues an action with whenShown and then opens the dialog; the dialog's own
 * event loop runs the action, which clicks a button and so lets the blocked call return.
 */
#include "datastore/ui/upgrade_identity_dialog.h"

#include "datastore/identity_upgrade.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the dialog once it is shown modally.
void whenShown(const std::function<void(TUpgradeIdentityDlg &)> &act)
{
    QTimer::singleShot(0, qApp, [act] {
        auto *dlg = dynamic_cast<TUpgradeIdentityDlg *>(QApplication::activeModalWidget());
        // The timer can fire before the dialog is the active modal widget, so the same action is
        // queued again until it is.
        if (!dlg)
            return whenShown(act);
        act(*dlg);
    });
}

} // namespace

TEST(UpgradeIdentityDialog, ShowsTheChoicesAndReturnsTheBackupBox)
{
    whenShown([](TUpgradeIdentityDlg &dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zarvo Tessarium"));
        EXPECT_TRUE(dlg.Backup->isChecked());
        EXPECT_FALSE(dlg.SkipSafe->isEnabled());
        dlg.Backup->setChecked(false);
        dlg.findChild<QPushButton *>(QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(ExecuteUpgradeIdentityDialog(), std::optional<bool>(false));

    whenShown([](TUpgradeIdentityDlg &dlg) { dlg.findChild<QPushButton *>(QStringLiteral("OK"))->click(); });
    EXPECT_EQ(ExecuteUpgradeIdentityDialog(), std::optional<bool>(true));

    InstallUpgradeIdentityDialog();
    whenShown(
        [](TUpgradeIdentityDlg &dlg) { dlg.findChild<QPushButton *>(QStringLiteral("Cancel"))->click(); });
    EXPECT_EQ(UpgradeServices().AskUpgrade(), std::nullopt);
    // Puts default services back, so the installed dialog does not stay behind for other tests in
    // the process.
    UpgradeServices() = TUpgradeServices();
}
