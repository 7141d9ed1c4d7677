/*
 * Exercises the SMS windows: the gateway account dialog, the progress window of a queue run, and
 * that progress window on its own. The fixture gives each test a gateway service whose settings
 * live in a temporary file. The account test drives a modal dialog through a callback set up
 * beforehand, while the queue test runs TSmsSending against a local SmsGateway and follows it
 * through the RunFinished signal and the callbacks for notices and refreshes. Credentials must be
 * saved and the sms table filled before the queue is started.
 */
#include "datastore/identity_tables.h"
#include "foundation/app_storage.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "sms/tests/sms_gateway.h"
#include "sms/ui/config_gsm_service_dialog.h"
#include "sms/ui/sms_sending.h"
#include "sms/ui/sms_stat_dialog.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// gate keeps a raw pointer to storage, and storage's file lies in dir. Members are destroyed in
// reverse order, so this order of declaration keeps each one valid for those after it.
class SmsUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storage = std::make_unique<TZvAppStorage>(dir.filePath(QStringLiteral("settings.xml")));
        gate.Storage = storage.get();
    }

    QTemporaryDir dir;
    std::unique_ptr<TZvAppStorage> storage;
    TZvGSMService gate;
};

TEST_F(SmsUiTest, AccountDialogShowsTheErrorInPlaceOfTheHintAndStoresOnlyOnOk)
{
    TConfigGSMServiceDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bramka gsmservice.pl"));
    dialog.Prepare(gate);
    EXPECT_EQ(dialog.HTMLabel->text(), TConfigGSMServiceDlg::HintText());
    EXPECT_EQ(dialog.LoginEdit->maxLength(), 11);
    EXPECT_NE(dialog.PasswordEdit->echoMode(), QLineEdit::Normal);
    gate.ErrorCode = 3;
    dialog.Prepare(gate);
    EXPECT_EQ(dialog.HTMLabel->text(),
              QStringLiteral("Dostęp do API z tego adresu IP jest zablokowany w konfiguracji API"));
    gate.ErrorCode = 150; // a code without a text leaves the label empty
    dialog.Prepare(gate);
    EXPECT_TRUE(dialog.HTMLabel->text().isEmpty());

    // The callback has to be set before EditGsmCredentials is called: that call does not return
    // until the dialog closes, and the callback is what closes it, from the dialog's own event
    // loop.
    whenModal<TConfigGSMServiceDlg>([](TConfigGSMServiceDlg &d) {
        d.LoginEdit->setText(QStringLiteral("konto"));
        d.PasswordEdit->setText(QStringLiteral("hasło"));
        d.CancelBtn->click();
    });
    EXPECT_FALSE(EditGsmCredentials(gate));
    // The left side asks a service with no storage set and the right side the real one. Both must
    // answer false, which shows that Cancel left no credentials behind.
    EXPECT_FALSE(TZvGSMService().LoadCredentials() || gate.LoadCredentials());

    whenModal<TConfigGSMServiceDlg>([](TConfigGSMServiceDlg &d) {
        d.LoginEdit->setText(QStringLiteral("konto"));
        d.PasswordEdit->setText(QStringLiteral("hasło"));
        d.OKBtn->click();
    });
    EXPECT_TRUE(EditGsmCredentials(gate));
    // A second service on the same storage has to read the values back, so they cannot come from
    // what gate still holds in memory.
    TZvGSMService again;
    again.Storage = storage.get();
    EXPECT_TRUE(again.LoadCredentials());
    EXPECT_EQ(again.Login, QStringLiteral("konto"));
    EXPECT_EQ(again.Password, QStringLiteral("hasło"));
}

TEST_F(SmsUiTest, QueueRunShowsItsProgressWindowUntilTheRunEnds)
{
    SmsGateway gateway;
    ASSERT_TRUE(gateway.Started()) << gateway.Error().toStdString();
    ScriptedUi ui;
    gate.Login = QStringLiteral("konto");
    gate.Password = QStringLiteral("hasło");
    gate.SaveCredentials();
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("Doc"));
    db.SetDirectory(dir.path());
    db.CreateTable(IdentityTableDef(QStringLiteral("sms")));
    {
        TZvTable t(&db, QStringLiteral("sms"));
        t.Open();
        // Two rows in state "Q" make the queue; the gateway must later count exactly two "send"
        // requests.
        for (const char *number : {"600100201", "600100202"}) {
            t.Append();
            t.FieldByName("state").SetAsString(QStringLiteral("Q"));
            t.FieldByName("number").SetAsString(QString::fromLatin1(number));
            t.FieldByName("message").SetAsString(QStringLiteral("Cześć"));
            t.FieldByName("status").SetAsInteger(1);
            t.Post();
        }
    }
    QStringList notices, shown;
    int refreshes = 0;
    // The callbacks hold references to notices, refreshes and gateway, so these are declared
    // earlier and outlive sending.
    TSmsSending sending({dir.path(),
                         QString(),
                         storage.get(),
                         {},
                         [&notices](const QString &text) { notices << text; },
                         [&refreshes] { ++refreshes; },
                         [&gateway](TZvGSMService &g) { gateway.Prepare(g); }});
    // Connected before the first start, so no RunFinished is missed; the same spy serves both
    // runs.
    QSignalSpy finished(&sending.Runner(), &TSmsRunner::RunFinished);

    // A balance check shows no progress window.
    ASSERT_TRUE(sending.StartSMSThread(TSmsRunMode::CheckBalance));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(notices, QStringList({"Stan konta: 12.5 PLN"}));
    ZV_TRY_VERIFY(!sending.ProgressWindow());

    ASSERT_TRUE(sending.StartSMSThread(TSmsRunMode::SendQueue));
    // A QPointer turns null when the window is deleted, so the checks below can watch for its end
    // without touching freed memory.
    QPointer<TSMSStatDlg> window = sending.ProgressWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(sending.StartSMSThread(TSmsRunMode::CheckBalance)); // dropped while running
    // A window already gone counts too, because a quick run may end before the wait looks again.
    ZV_TRY_VERIFY_WITH_TIMEOUT(!window || window->isVisible(), 30000);
    ASSERT_TRUE(finished.wait(60000));
    ZV_TRY_VERIFY(!window); // freed with the run
    // The balance check gave one notice, so the queue run added two.
    EXPECT_EQ(notices.size(), 3);
    EXPECT_GE(refreshes, 3);
    EXPECT_EQ(gateway.Paths().count(QStringLiteral("send")), 2);
}

// The button and the Escape key both go through OnCancel, hence two calls, and neither may hide
// the window.
TEST(SmsStatDlg, ShowsTheCountAndCancelAsksTheRunToStop)
{
    TSMSStatDlg dialog;
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Wysłano 0/1 SMS'ów"));
    int cancels = 0;
    dialog.OnCancel = [&cancels] { ++cancels; };
    dialog.ShowProgress(1, 3);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Status->text(), QStringLiteral("Wysłano 1/3 SMS'ów"));
    dialog.CancelBtn->click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(dialog.isVisible()); // stays until the run ends
}

} // namespace
