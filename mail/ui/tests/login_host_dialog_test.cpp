/*
 * Tests the prompt that asks for a mail server's user name and password. A table of cases checks
 * how SetLogin fills the name field and its list from the sender's address and the stored name.
 * Other tests check the text shown after a refusal, the global pointer to the living prompt, its
 * owner, and how it ends by a stop or by Enter. The modal parts prepare a callback first and then
 * call exec(), which doesn't return until the callback has ended the dialog.
 */
#include "mail/ui/login_host_dialog.h"
#include "mail/ui/new_messages_dialog.h"

#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using zv::test::whenModal;

namespace {

QStringList choices(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// One case for SetLogin: what goes in, then the text and the list expected in the name field. The
// label becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct LoginCase
{
    const char *label;
    QString sender;
    QString userName;
    QString shown;
    QStringList choices;
};

class LoginHostDialog : public ::testing::TestWithParam<LoginCase>
{
};

TEST_P(LoginHostDialog, FillsTheUserNameFromTheSenderAddress)
{
    TLoginHostDlg dlg;
    dlg.SetLogin(GetParam().sender, QStringLiteral("poczta.example.pl"), GetParam().userName,
                 QStringLiteral("hasło"));
    EXPECT_EQ(dlg.Host->text(), QStringLiteral("poczta.example.pl"));
    EXPECT_EQ(dlg.Username->currentText(), GetParam().shown);
    EXPECT_EQ(choices(dlg.Username), GetParam().choices);
    EXPECT_EQ(dlg.Password->text(), QStringLiteral("hasło"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginHostDialog,
    ::testing::Values(
        LoginCase{"NoStoredName",
                  QStringLiteral("jan.nowak@example.pl"),
                  QString(),
                  QStringLiteral("jan.nowak"),
                  {QStringLiteral("jan.nowak"), QStringLiteral("jan.nowak@example.pl")}},
        LoginCase{"StoredName",
                  QStringLiteral("jan.nowak@example.pl"),
                  QStringLiteral("jnowak"),
                  QStringLiteral("jnowak"),
                  {QStringLiteral("jan.nowak"), QStringLiteral("jan.nowak@example.pl")}},
        LoginCase{"SenderWithoutAt", QStringLiteral("jan.nowak"), QStringLiteral("jnowak"), QString(), {}},
        LoginCase{"FirstAtCounts",
                  QStringLiteral("a@b@example.pl"),
                  QString(),
                  QStringLiteral("a"),
                  {QStringLiteral("a"), QStringLiteral("a@b@example.pl")}}),
    [](const ::testing::TestParamInfo<LoginCase> &i) { return std::string(i.param.label); });

// After a refused password the prompt keeps its request and says why.
TEST(LoginHostPrompt, SaysWhenTheServerRefusedThePassword)
{
    TLoginHostDlg dlg;
    dlg.SetLogin(QStringLiteral("ola@example.pl"), QStringLiteral("pop3.example.pl"), QString(), QString());
    dlg.show();
    // isHidden() looks at the label's own flag, so the answer doesn't depend on whether the dialog
    // is on the screen yet.
    EXPECT_TRUE(dlg.Refusal->isHidden());
    const QString reason = QStringLiteral(
        "Niepoprawny identyfikator lub hasło.\nOdpowiedź serwera: -ERR [AUTH] Authentication failed.");
    // Only the refusal label takes the reason; the request above it has to keep its text. An empty
    // reason, used further down, hides the label again.
    dlg.SetRefusal(reason);
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Podaj nazwę użytkownika i hasło"));
    EXPECT_FALSE(dlg.Refusal->isHidden());
    EXPECT_EQ(dlg.Refusal->text(), reason);
    // Whole, with the dialog's own width.
    EXPECT_TRUE(zv::test::waitFor(
        [&] { return dlg.Refusal->height() >= dlg.Refusal->heightForWidth(dlg.Refusal->width()); }));
    dlg.SetRefusal(QString());
    EXPECT_TRUE(dlg.Refusal->isHidden());
}

TEST(LoginHostPrompt, IsKnownWhileItLivesAndTheStopCancelsIt)
{
    EXPECT_EQ(LoginHostDlg, nullptr);
    {
        TLoginHostDlg dlg;
        // The constructor sets the global pointer and the destructor clears it, as the checks
        // before and after this block show. The stop finds the open prompt without being given it.
        EXPECT_EQ(LoginHostDlg, &dlg);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Logowanie"));
        EXPECT_EQ(dlg.parentWidget(), nullptr);
        dlg.SetLogin(QStringLiteral("ola@example.pl"), QStringLiteral("pop3.example.pl"), QString(),
                     QString());
        // This has to be set up before exec(), which blocks; the callback runs inside the dialog's
        // own event loop. The name field is already filled with "ola", so the focus starts in the
        // password. A typed password doesn't save the prompt from the stop: exec() returns
        // Rejected.
        whenModal<TLoginHostDlg>([](TLoginHostDlg &shown) {
            EXPECT_EQ(shown.focusWidget(), shown.Password);
            QTest::keyClicks(shown.Password, QStringLiteral("sekret"));
            CancelMailPrompts();
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    }
    EXPECT_EQ(LoginHostDlg, nullptr);

    QWidget dispatcher;
    // The owner is read when the prompt is built, so clearing the pointer a few lines down doesn't
    // change the parent. The owner is declared before the prompt so that the prompt is destroyed
    // first; otherwise the parent would delete an object that lives on the stack.
    LoginHostOwner = &dispatcher;
    TLoginHostDlg owned;
    EXPECT_EQ(owned.parentWidget(), &dispatcher);
    LoginHostOwner = nullptr;
    whenModal<TLoginHostDlg>([](TLoginHostDlg &shown) {
        EXPECT_NE(shown.focusWidget(), shown.Password); // no user name yet
        shown.Username->setCurrentText(QStringLiteral("ola"));
        QTest::keyClicks(shown.Password, QStringLiteral("sekret"));
        zv::test::clickIndicator(shown.RememberPswd);
        // Enter in the password field accepts the dialog, and its fields can still be read after
        // exec() returns.
        QTest::keyClick(shown.Password, Qt::Key_Return);
    });
    EXPECT_EQ(owned.exec(), QDialog::Accepted);
    EXPECT_EQ(owned.Username->currentText(), QStringLiteral("ola"));
    EXPECT_EQ(owned.Password->text(), QStringLiteral("sekret"));
    EXPECT_TRUE(owned.RememberPswd->isChecked());
}

} // namespace
