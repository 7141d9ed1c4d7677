// The account test dialog against the project's Dovecot and SMTP servers.
#include "mail/ui/account_test_dialog.h"
#include "testsupport/qt_wait.h"

#include "mail/core/tests/test_servers.h"
#include "testsupport/modal_dialogs.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using zv::test::MailTestServers;

namespace {

// Starts the servers on first use and keeps them for the rest of the process, so the tests of this
// fixture share one start-up and the same ports.
MailTestServers &dialogServers()
{
    static std::unique_ptr<MailTestServers> s;
    if (!s)
        s = std::make_unique<MailTestServers>(QStringList{QStringLiteral("pop3"), QStringLiteral("smtp")});
    return *s;
}

class AccountTestDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dialogServers().Started()) << dialogServers().Error().toStdString();
        savedCheck = TTestAccountDlg::NetworkCheck();
        TTestAccountDlg::NetworkCheck() = [] { return true; };
        dlg.POP3 = TTestAccountDlg::Server(QStringLiteral("127.0.0.1"),
                                           dialogServers().Port(QStringLiteral("POP3S_PORT")), 2, true,
                                           dialogServers().User(), dialogServers().Password());
        dlg.SMTP = TTestAccountDlg::Server(QStringLiteral("127.0.0.1"),
                                           dialogServers().Port(QStringLiteral("SMTP_PLAIN_PORT")), 1, true,
                                           dialogServers().User(), dialogServers().Password());
        // Both servers need the test CA, or their certificates would fail verification. The 10
        // second timeout is shorter than the 30 seconds runToEnd waits, so a stalled server can
        // still end as a failed row.
        for (TAccountTestServer *s : {&dlg.POP3, &dlg.SMTP}) {
            s->ExtraCaCertificates = dialogServers().Ca();
            s->TimeoutMs = 10000;
        }
    }
    void TearDown() override { TTestAccountDlg::NetworkCheck() = savedCheck; }

    // Showing the dialog is what starts the run. The end needs both conditions: the Close button
    // is enabled and no work is running any more.
    void runToEnd()
    {
        dlg.show();
        ZV_TRY_VERIFY_WITH_TIMEOUT(dlg.CloseBtn->isEnabled() && !dlg.Running(), 30000);
    }
    // The rows' outcomes: S success, F failure, - not run.
    QString rowsDone() const
    {
        QString out;
        for (int i = 0; i < dlg.TestOutput->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = dlg.TestOutput->topLevelItem(i);
            // The outcome sits in the user data of column 0: no value while the row has not run,
            // then a bool. An icon must be there exactly when a value is. Five rows with a false
            // in the third read SSFSS.
            const QVariant ok = item->data(0, Qt::UserRole);
            EXPECT_EQ(item->icon(0).isNull(), !ok.isValid());
            out += !ok.isValid() ? '-' : ok.toBool() ? 'S' : 'F';
        }
        return out;
    }

    // Declared before dlg, so the scripted interface is built first and outlives the dialog that
    // puts its questions to it.
    zv::test::ScriptedUi script;
    std::function<bool()> savedCheck;
    TTestAccountDlg dlg;
};

} // namespace

TEST_F(AccountTestDialog, RightPasswordsReportSuccessOnce)
{
    EXPECT_FALSE(dlg.CloseBtn->isEnabled());
    runToEnd();
    EXPECT_EQ(dlg.TestStatus->text(), QStringLiteral("Test ustawień konta przebiegł pomyślnie."));
    EXPECT_EQ(rowsDone(), QStringLiteral("SSSSS"));
    // Shown again: no second run.
    dlg.hide();
    dlg.show();
    // Gives the event loop 50 ms, so that a second run started through a queued call would show up
    // in Running().
    QTest::qWait(50);
    EXPECT_FALSE(dlg.Running());
    EXPECT_TRUE(script->records().isEmpty());
}

TEST_F(AccountTestDialog, WrongPop3PasswordStillTestsSmtp)
{
    // Only the POP3 login gets the wrong password, which is the third row; the two SMTP rows after
    // it still run and succeed.
    dlg.POP3.Password = QStringLiteral("zle");
    runToEnd();
    EXPECT_EQ(dlg.TestStatus->text(), QStringLiteral("W trakcie wykonywania zadań wystąpiły błędy."));
    EXPECT_EQ(rowsDone(), QStringLiteral("SSFSS"));
}

TEST_F(AccountTestDialog, WithoutNetworkOnlyTheFirstRowFails)
{
    // Replaces the function SetUp installed. The first row then fails and the other four stay
    // unrun; TearDown restores the saved function here as well.
    TTestAccountDlg::NetworkCheck() = [] { return false; };
    runToEnd();
    EXPECT_EQ(dlg.TestStatus->text(), QStringLiteral("W trakcie wykonywania zadań wystąpiły błędy."));
    EXPECT_EQ(rowsDone(), QStringLiteral("F----"));
}

TEST_F(AccountTestDialog, RefusedCertificateIsTrustedOnlyByTheUsersDecision)
{
    // Both services of the host show the same certificate: one question,
    // naming both.
    dlg.POP3.VerifyName = dlg.SMTP.VerifyName = QStringLiteral("mail.example.org");
    // First refused, then trusted: the test runs again and passes.
    script->pushAnswer(zv::ui::Button::No);
    // The refusal is already queued, since the question comes up while runToEnd is turning the
    // event loop.
    runToEnd();
    EXPECT_EQ(dlg.TestStatus->text(), QStringLiteral("W trakcie wykonywania zadań wystąpiły błędy."));
    EXPECT_TRUE(dlg.TrustDecisions.isEmpty());
    // Fatal on a wrong count, because first() below needs a record.
    ASSERT_EQ(script->records().size(), 1);
    const QString question = script->records().first().text;
    EXPECT_TRUE(question.contains(QStringLiteral("SHA-256")));
    EXPECT_TRUE(question.contains(
        QStringLiteral("(POP3, port %1; SMTP, port %2)").arg(dlg.POP3.Port).arg(dlg.SMTP.Port)))
        << question.toStdString();

    // A dialog runs its test only once, so the second answer needs a new one. It copies the
    // servers with their changed VerifyName and therefore meets the same mismatch.
    TTestAccountDlg again;
    again.POP3 = dlg.POP3;
    again.SMTP = dlg.SMTP;
    script->pushAnswer(zv::ui::Button::Yes);
    again.show();
    ZV_TRY_COMPARE_WITH_TIMEOUT(again.TestStatus->text(),
                                QStringLiteral("Test ustawień konta przebiegł pomyślnie."), 30000);
    // The script keeps the record of the first dialog, so two means one question for each dialog
    // and none for the repeated run after Yes.
    EXPECT_EQ(script->records().size(), 2);
    ASSERT_EQ(again.TrustDecisions.size(), 1);
    // The decision is kept under the host connected to, not under VerifyName. A SHA-256 digest has
    // 32 bytes.
    EXPECT_EQ(again.TrustDecisions.first().Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(again.TrustDecisions.first().Digest.size(), 32);
}

// A dialog destroyed while its test runs stops the run and frees its thread.
TEST_F(AccountTestDialog, DestroyedDuringTheRunFreesItsThread)
{
    // Held by pointer, so the test can destroy it in the middle of the run.
    auto other = std::make_unique<TTestAccountDlg>();
    other->POP3 = dlg.POP3;
    other->SMTP = dlg.SMTP;
    other->show();
    ZV_TRY_VERIFY(other->Running());
    // Found as a child of the dialog. QPointer turns null when the thread object is deleted, so
    // the last check proves that reset() returned only after the thread was gone.
    QPointer<QThread> thread = other->findChild<QThread *>();
    ASSERT_FALSE(thread.isNull());
    other.reset();
    EXPECT_TRUE(thread.isNull());
}
