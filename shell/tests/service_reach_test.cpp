#include "mail/ui/mail_form.h"
#include "shell/main_form.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/modal_dialogs.h"

#include <QAction>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The named services the windows ask for reach the mail section's own
// operations in the running program.
class ServiceReach : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        InstallProgramSections(*form);
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(form->ShowSection(sectMail));
    }
    void TearDown() override
    {
        EXPECT_TRUE(form->ShowSection(sectSummary));
        MainWindowOverIdentity::TearDown();
    }
    zv::test::ScriptedUi ui;
};

TEST_F(ServiceReach, MailCleanupOpensItsDialog)
{
    zv::test::LogCapture log;
    QString shown;
    zv::test::whenModal<QDialog>([&shown](QDialog &dialog) {
        shown = dialog.objectName();
        dialog.reject();
    });
    form->RequestService(QStringLiteral("MailCleanup"));
    EXPECT_EQ(shown, QStringLiteral("TMailCleanupDlg"));
    EXPECT_FALSE(log.Logged(QStringLiteral("not available")));
}

TEST_F(ServiceReach, MailViewServicesChangeTheView)
{
    TMailForm *mail = TMailForm::Instance();
    ASSERT_NE(mail, nullptr);
    zv::test::LogCapture log;
    form->RequestService(QStringLiteral("ShowUnreadMail"));
    EXPECT_TRUE(mail->DisplayUnread->isChecked());
    form->RequestService(QStringLiteral("ShowAllMessages"));
    EXPECT_TRUE(mail->DisplayAll->isChecked());
    form->RequestService(QStringLiteral("ShowMailResults"));
    EXPECT_FALSE(mail->DisplayAll->isChecked());
    for (const char *name : {"SelectFolder", "FillAccountFilter", "RefreshMailViews"})
        form->RequestService(QLatin1String(name), {QStringLiteral("1")});
    EXPECT_FALSE(log.Logged(QStringLiteral("not available")));
}

} // namespace
