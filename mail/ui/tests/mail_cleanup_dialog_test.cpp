/*
 * Tests the dialog that works out how much mail a cleanup would remove and then removes it. The
 * fixture stores three messages in two folders, differing in age, size and flag, so each criterion
 * picks a different set. Changing a criterion starts a timer, and the sizes follow when it fires;
 * UpdateSizes does the same work at once.
 */
#include "mail/ui/mail_cleanup_dialog.h"

#include "foundation/text_utils.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "testsupport/qt_wait.h"

#include <QTimer>
#include <QtTest/QTest>

namespace {

class MailCleanupDialog : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        MailUiIdentityTest::SetUp();
        const QDateTime old(QDate(2020, 1, 1), QTime(10, 0));
        // Inbox (3): an old small and a new large message; Drafts (4): one old.
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_messages (folder_id, size, sent_date, flagged) VALUES "
                           "(3, 2000, ?, 0), (3, 900000, ?, 1), (4, 5000, ?, 0)"),
            {old, QDateTime::currentDateTime(), old});
        dm->DocDB.InvalidateDataSets();
    }
};

TEST_F(MailCleanupDialog, SizesFollowTheCriteriaAfterASecond)
{
    TMailCleanupDlg dlg(*dm, nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Oczyszczanie skrzynki pocztowej"));
    dlg.SetFolder(3, QStringLiteral("Odebrane"));
    dlg.show();
    dlg.UpdateSizes();
    // The total takes in every folder: 2000 + 900000 + 5000 = 907000. The size to delete covers
    // only the chosen folder, where the old message of 2000 is the one that matches.
    EXPECT_EQ(dlg.TotalSize->text(), FormatByteSize(907000));
    EXPECT_EQ(dlg.DeleteSize->text(), FormatByteSize(2000));

    dlg.OlderThen->setChecked(false);
    // Now size decides instead of age, which leaves the new message of 900000.
    dlg.GreaterThen->setChecked(true);
    EXPECT_TRUE(dlg.Timer->isActive());
    EXPECT_EQ(dlg.DeleteSize->text(), FormatByteSize(2000)); // not yet
    EXPECT_TRUE(zv::test::waitFor([&] { return dlg.DeleteSize->text() == FormatByteSize(900000); }, 3000));
    EXPECT_FALSE(dlg.Timer->isActive());

    // The large message is the flagged one, so skipping flagged mail leaves nothing to delete.
    dlg.SkipFlagged->setChecked(true);
    EXPECT_TRUE(zv::test::waitFor([&] { return dlg.DeleteSize->text() == FormatByteSize(0); }, 3000));
}

TEST_F(MailCleanupDialog, AllMailAndTheChosenTreatment)
{
    TMailCleanupDlg dlg(*dm, nullptr);
    dlg.SetFolder(TMailCleanupCriteria::kAllFolders, QStringLiteral("Foldery lokalne"));
    dlg.DelMailMsg->setChecked(true);
    EXPECT_EQ(dlg.Treatment(), TMailCleanupTreatment::Delete);
    EXPECT_EQ(dlg.RunCleanup(), 2); // the two old ones, in both folders
    // The message that stays is neither old nor unflagged; the default age criterion kept it.
    EXPECT_EQ(rows(QStringLiteral("SELECT size FROM mail_messages")), QStringList{QStringLiteral("900000")});
}

} // namespace
