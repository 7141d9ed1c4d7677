/*
 * Checks how a newly started copy of the program passes its command line to the one already
 * running and then ends. The test process plays the running copy: it takes the single-instance
 * lock, starts the request server on a main form and reports start-up as finished, then launches
 * the real program with some arguments. What arrives is read from the form's
 * instanceRequestHandled signal, where the restore request comes first and the request made from
 * the switch, if any, follows it. The last tests also call the mailto text helper and the MAPI
 * send entry directly, with no second process.
 */
#include "datastore/doc_dm.h"
#include "datastore/ui/login_identity_dialog.h"
#include "mail/ui/message_windows.h"
#include "platform/os/single_instance.h"
#include "shell/command_dispatcher.h"
#include "shell/instance_messages.h"
#include "shell/instance_request_handler.h"
#include "shell/main_form.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zv::shell;

namespace {

struct Received
{
    // Compared with the signal's first argument; the text below is compared with its second.
    QString name;
    QString text;
};

struct HandoverCase
{
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores, as GoogleTest requires.
    const char *label;
    QStringList args;
    QList<Received> expected; // after "Restore", in order
};

// The test process is the running copy: it holds the lock, and its main
// window listens. The real program is started as the second copy.
class Handover : public ::testing::TestWithParam<HandoverCase>
{
protected:
    // Runs before each table row. A failed ASSERT here makes GoogleTest skip the test body, so no
    // second program is started unless this process holds the lock and listens.
    void SetUp() override
    {
        ASSERT_TRUE(CheckSingleInstance()) << "the test must be the first copy";
        form = std::make_unique<TZvMainForm>();
        ASSERT_TRUE(form->RequestHandler().StartServer());
        // Requests other than the restore are held back until this call, so without it the rows
        // that expect a forwarded switch would time out.
        form->StartupFinished();
    }
    std::unique_ptr<TZvMainForm> form;
};

} // namespace

// The spy is attached before the process starts so that the restore cannot be missed. Both the
// signal count and the process state are waited for, since the second program runs at its own
// pace.
TEST_P(Handover, SecondCopyForwardsItsSwitchAndEnds)
{
    QSignalSpy handled(form.get(), &TZvMainForm::instanceRequestHandled);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(zv::test::programDir() + QStringLiteral("/zarvo"), GetParam().args);
    ASSERT_TRUE(second.waitForStarted(10000));

    // The extra one is the restore: "NoParameter" waits for 1 signal, "Calendar" for 2.
    const int expectedCount = 1 + int(GetParam().expected.size());
    ZV_TRY_COMPARE_WITH_TIMEOUT(handled.size(), expectedCount, 20000);
    ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    // QProcess gives a meaningful exit code only after a normal exit, so the status is checked as
    // well.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(handled[0][0].toString(), msg::kRestore);
    // Index 0 is the restore, so expected entry i is matched with signal i + 1.
    for (int i = 0; i < GetParam().expected.size(); ++i) {
        EXPECT_EQ(handled[i + 1][0].toString(), GetParam().expected[i].name);
        EXPECT_EQ(handled[i + 1][1].toString(), GetParam().expected[i].text);
    }
    // Nothing more arrives, and this copy keeps running with its window.
    QTest::qWait(100);
    EXPECT_EQ(handled.size(), expectedCount);
    EXPECT_TRUE(form->isVisible());
}

// Rows with an empty expected list must yield the restore alone: an unknown switch is dropped, and
// so is "/Repair", because switches are case-sensitive. "/dial" forwards just the parameter after
// it and drops the "x", while "/mailto" joins its parameters with a space, giving
// "...subject=Spotkanie jutro".
INSTANTIATE_TEST_SUITE_P(
    Switches, Handover,
    ::testing::Values(
        HandoverCase{"NoParameter", {}, {}},
        HandoverCase{"Calendar", {QStringLiteral("/calendar")}, {{msg::kCalendar, {}}}},
        HandoverCase{"Mail", {QStringLiteral("/mail")}, {{msg::kInbox, {}}}},
        HandoverCase{"Address", {QStringLiteral("/address")}, {{msg::kAddress, {}}}},
        HandoverCase{"Repair", {QStringLiteral("/repair")}, {{msg::kRepair, {}}}},
        HandoverCase{"RepairCapitalised", {QStringLiteral("/Repair")}, {}},
        HandoverCase{"DialWithoutNumber", {QStringLiteral("/dial")}, {{msg::kDial, QString()}}},
        HandoverCase{"DialSecondParameterOnly",
                     {QStringLiteral("/dial"), QStringLiteral("+48 601 234 567"), QStringLiteral("x")},
                     {{msg::kDial, QStringLiteral("+48 601 234 567")}}},
        HandoverCase{"Sms",
                     {QStringLiteral("/sms"), QStringLiteral("601234567")},
                     {{msg::kSMS, QStringLiteral("601234567")}}},
        HandoverCase{"Attachment",
                     {QStringLiteral("/attachment"), QStringLiteral("/tmp/raport ą.pdf")},
                     {{msg::kSendAttachment, QStringLiteral("/tmp/raport ą.pdf")}}},
        HandoverCase{"Mailto",
                     {QStringLiteral("/mailto"), QStringLiteral("mailto:jan@example.pl?subject=Spotkanie"),
                      QStringLiteral("jutro")},
                     {{msg::kMailto, QStringLiteral("mailto:jan@example.pl?subject=Spotkanie jutro")}}},
        HandoverCase{"Unknown", {QStringLiteral("/whatever"), QStringLiteral("x")}, {}}),
    [](const auto &p) { return std::string(p.param.label); });

// A plain TEST does not run the fixture's SetUp, so the lock and server are set up here, with
// StartupFinished deliberately left until later.
TEST(Handover, CopyDataDuringStartUpRunsOnceStarted)
{
    ASSERT_TRUE(CheckSingleInstance());
    TZvMainForm form;
    ASSERT_TRUE(form.RequestHandler().StartServer());
    QSignalSpy handled(&form, &TZvMainForm::instanceRequestHandled);
    QProcess second;
    second.start(zv::test::programDir() + QStringLiteral("/zarvo"),
                 {QStringLiteral("/sms"), QStringLiteral("1")});
    // The restore is served at once; the request waits for the end of start-up.
    ZV_TRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    // A full second is allowed to pass so that a request served too early would show up as a
    // second signal.
    QTest::qWait(1000);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled[0][0].toString(), msg::kRestore);
    // The second copy does not wait for the end of start-up (a wizard or a
    // login may keep it minutes).
    ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    // Releases the waiting "/sms" request, by which time its sender has already ended; the running
    // copy must therefore have kept the text "1" itself.
    form.StartupFinished();
    ZV_TRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 20000);
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled[1][0].toString(), msg::kSMS);
    EXPECT_EQ(handled[1][1].toString(), QStringLiteral("1"));
    ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
}

TEST(Handover, SecondStartWithAMessageFileOpensItInTheRunningCopy)
{
    ASSERT_TRUE(CheckSingleInstance());
    TZvMainForm form;
    TDocDM dm;
    ConnectMainForm(form, dm);
    InstallProgramSections(form);
    // No identity is open: coming forward asks for one, declined here.
    QTimer declineLogin;
    // The dialog is modal, so the code after its opening cannot dismiss it; the timer keeps firing
    // while it is open. On ticks where no login dialog is active the cast gives null and nothing
    // happens.
    QObject::connect(&declineLogin, &QTimer::timeout, &declineLogin, [] {
        if (auto *login = dynamic_cast<TLoginIdentityDlg *>(QApplication::activeModalWidget()))
            login->reject();
    });
    declineLogin.start(20);
    ASSERT_TRUE(form.RequestHandler().StartServer());
    form.StartupFinished();
    QStringList viewed;
    // The replacement hook holds a reference to the local list, so it must not outlive this test.
    // The guard is declared after the list and therefore runs before the list is destroyed, also
    // when an ASSERT returns early.
    const auto previous = MessageWindowHooks().ViewMessageFile;
    MessageWindowHooks().ViewMessageFile = [&viewed](const QString &f) { viewed << f; };
    const auto restore = qScopeGuard([&] { MessageWindowHooks().ViewMessageFile = previous; });

    QTemporaryDir dir;
    // Spaces and double quotes in the name check that it reaches the running copy unchanged.
    const QString file = dir.filePath(QStringLiteral("list \"od\" Jana.eml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("From: jan@example.pl\r\nSubject: x\r\n\r\ntekst\r\n");
    out.close();

    QSignalSpy handled(&form, &TZvMainForm::instanceRequestHandled);
    QProcess second;
    // The program gets a bare file name that is valid only in this directory, yet the hook must
    // see the full path, so the name has to be resolved against the second copy's working
    // directory and not the running copy's.
    second.setWorkingDirectory(dir.path());
    second.start(zv::test::programDir() + QStringLiteral("/zarvo"), {QFileInfo(file).fileName()});
    ZV_TRY_COMPARE_WITH_TIMEOUT(viewed.size(), 1, 20000);
    EXPECT_EQ(viewed.first(), file);
    ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled[1][0].toString(), msg::kShellCommand);
}

// Blanks around the text go, but "%20" stays encoded, and only the first switch is cut off, so a
// later "/mailto" remains part of the text.
TEST(Startup, MailtoTextIsWhatFollowsTheSwitchTrimmed)
{
    EXPECT_EQ(MailtoText(QStringLiteral("/mailto  mailto:a@b.pl?body=x%20y \t")),
              QStringLiteral("mailto:a@b.pl?body=x%20y"));
    // QString treats null and empty as equal, so this accepts either.
    EXPECT_EQ(MailtoText(QStringLiteral("/mailto")), QString());
    EXPECT_EQ(MailtoText(QStringLiteral("/mailto a /mailto b")), QStringLiteral("a /mailto b"));
}

// Counterpart of the start-up case above: StartupFinished has already been called when the second
// copy starts, so restore and "/sms" both arrive without a further step.
TEST(Startup, CommandRequestsReachTheRunningCopyOnceStarted)
{
    TZvMainForm form;
    ASSERT_TRUE(CheckSingleInstance());
    ASSERT_TRUE(form.RequestHandler().StartServer());
    form.StartupFinished();
    QSignalSpy handled(&form, &TZvMainForm::instanceRequestHandled);
    QProcess second;
    second.start(zv::test::programDir() + QStringLiteral("/zarvo"),
                 {QStringLiteral("/sms"), QStringLiteral("601")});
    ZV_TRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, 20000);
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled[1][0].toString(), msg::kSMS);
    EXPECT_EQ(handled[1][1].toString(), QStringLiteral("601"));
    ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
}

TEST(Startup, MAPISendMailWithoutAnIdentityIsALoginFailure)
{
    TZvMainForm form;
    // The explicit length of 6 keeps the trailing NUL in the request; without it QByteArray would
    // stop at the NUL and hold 5 bytes.
    EXPECT_EQ(form.HandleMAPISendMail(QByteArray("#####\0", 6)), msg::kMapiELoginFailure);
}
