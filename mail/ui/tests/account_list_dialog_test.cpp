/*
 * Drives the account list dialog on a test database and checks what clicks, actions and a double
 * click leave in the accounts table. The fixture inserts two accounts by SQL and refreshes the
 * shared dataset, so a dialog built afterwards finds them; the test of the empty list leaves that
 * step out. Answers to questions come from a script and have to be queued before the action that
 * asks.
 */
#include "mail/ui/account_list_dialog.h"

#include "mail/ui/account_editor_dialog.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "platform/ui/widgets/zv_db_grid.h"
#include "testsupport/qt_wait.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class AccountList : public zv::test::MailUiIdentityTest
{
protected:
    void addAccounts()
    {
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO accounts(account_name, skip, from_address, host_in, host_out) "
                           "VALUES('Dom', 0, 'a@b.pl', 'b.pl', 'b.pl'), ('Praca', 1, 'c@d.pl', "
                           "'d.pl', 'd.pl')"));
        // The insert goes past the Accounts dataset, so without the refresh it would not know the
        // new rows.
        dm->Accounts.Refresh();
    }
    QRect cell(TAccountsDlg &dlg, int row, int column)
    {
        return dlg.DBGrid->visualRect(dlg.DBGrid->model()->index(row, column));
    }
};

} // namespace

TEST_F(AccountList, WithoutAccountsOnlyAddingIsPossible)
{
    TAccountsDlg dlg(*dm);
    dlg.show();
    EXPECT_EQ(AccountsDlg, &dlg);
    EXPECT_TRUE(dlg.AddBtn->isEnabled());
    EXPECT_FALSE(dlg.DeleteBtn->isEnabled());
    EXPECT_FALSE(dlg.PropertiesBtn->isEnabled());
    dlg.DBGridDblClick(); // nothing opens
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(script->messages().isEmpty());
}

TEST_F(AccountList, ClickingTheSkipCellTogglesAndStoresIt)
{
    addAccounts();
    TAccountsDlg dlg(*dm);
    dlg.show();
    // The click positions come from the grid's cell rectangles, so the window has to be up first.
    ASSERT_TRUE(zv::test::waitForWindowExposed(&dlg));
    // Row 0 is Dom. A click on its name in column 0 must leave skip alone; only column 1 toggles
    // it.
    QTest::mouseClick(dlg.DBGrid->viewport(), Qt::LeftButton, {}, cell(dlg, 0, 0).center());
    EXPECT_EQ(rows(QStringLiteral("SELECT skip FROM accounts ORDER BY account_name")),
              (QStringList{"False", "True"}));
    QTest::mouseClick(dlg.DBGrid->viewport(), Qt::LeftButton, {}, cell(dlg, 0, 1).center());
    EXPECT_EQ(rows(QStringLiteral("SELECT skip FROM accounts ORDER BY account_name")),
              (QStringList{"True", "True"}));
    QTest::mouseClick(dlg.DBGrid->viewport(), Qt::LeftButton, {}, cell(dlg, 0, 1).center());
    EXPECT_EQ(rows(QStringLiteral("SELECT skip FROM accounts ORDER BY account_name")),
              (QStringList{"False", "True"}));
}

TEST_F(AccountList, DeleteAsksWithTheNameAndDefaultMarksOneAccount)
{
    addAccounts();
    TAccountsDlg dlg(*dm);
    dlg.show();
    // Both actions work on the dataset's current record, so moving to the last one makes Praca
    // their target without a click in the grid.
    dm->Accounts.Last();
    dlg.DefaultAccount->trigger();
    EXPECT_EQ(rows(QStringLiteral("SELECT account_name FROM accounts WHERE default_account")),
              QStringList{"Praca"});
    script->pushAnswer(zv::ui::Button::No);
    dlg.DeleteAccount->trigger();
    EXPECT_EQ(questions(), QStringList{"Czy na pewno chcesz usunąć konto Praca?"});
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM accounts")), QStringList{"2"});
    script->pushAnswer(zv::ui::Button::Yes);
    dlg.DeleteAccount->trigger();
    // The default one went, so the one left takes its place.
    EXPECT_EQ(rows(QStringLiteral("SELECT account_name, default_account FROM accounts")),
              QStringList{"Dom|True"});
}

TEST_F(AccountList, DoubleClickOpensTheEditorOnTheCurrentAccount)
{
    addAccounts();
    TAccountsDlg dlg(*dm);
    dlg.show();
    QString shown;
    // Registered before the double click, because the modal editor holds up that call until
    // reject() closes it.
    zv::test::whenModal<TMailAccountDlg>([&](TMailAccountDlg &editor) {
        shown = editor.AccountName->text();
        editor.reject();
    });
    dlg.DBGridDblClick();
    EXPECT_EQ(shown, QStringLiteral("Dom"));
}
