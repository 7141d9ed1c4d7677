/*
 * Checks how requests from second copies of the program and from outside tools become calls on the
 * main window. A recording host takes the window's place: a request passes through
 * TInstanceRequests, or a command goes straight to TCommandDispatcher, and the resulting calls
 * appear in the host's log in their order. The host's flags decide whether an identity is open, a
 * login succeeds or the window is busy. Requests can be held until StartupFinished(), so the tests
 * of the receiver call it before sending, except the one about start-up itself. The last test
 * sends its requests from real child processes.
 */
#include "platform/os/single_instance.h"
#include "services/mime/email_address.h"
#include "services/sections/business_card_viewer.h"
#include "shell/command_dispatcher.h"
#include "shell/instance_messages.h"
#include "shell/instance_requests.h"
#include "shell/startup.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zv::shell;

namespace {

// Stands in for the main window: records what the requests asked of it.
class RecordingHost : public TCommandHost, public TInstanceRequestHost
{
public:
    // One entry for each call that would act on the window, in order. Queries such as Busy() leave
    // none, so comparing the whole list also proves that nothing else was asked for.
    QStringList log;
    // Answers both IdentityOpen() and DataOpen(), so in these tests the two cannot differ.
    bool identityOpen = true;
    bool loginSucceeds = true;
    bool busy = false;
    // Starts on a section that no test asks for, so the first request for another one has to
    // switch.
    TZarvoSection section = sectSummary;

    bool Busy() const override { return busy; }
    bool IdentityOpen() const override { return identityOpen; }
    bool DataOpen() const override { return identityOpen; }
    bool OpenIdentity(const QString &, const QString &, bool closeOnCancel) override
    {
        // The flag prints as 1 or 0, so an expected "closeOnCancel=1" means that cancelling the
        // login is to close the program.
        log << QStringLiteral("login closeOnCancel=%1").arg(closeOnCancel);
        // A successful login leaves the identity open for the commands after it; a failed one
        // leaves it closed.
        identityOpen = loginSucceeds;
        return loginSucceeds;
    }
    TZarvoSection CurrentSection() const override { return section; }
    void ShowSectionByRequest(TZarvoSection s) override
    {
        // Remembered so that a repeated request finds its section already current and adds no
        // second entry.
        section = s;
        log << QStringLiteral("section %1").arg(int(s));
    }
    void OpenDialer(const QString &, const QString &number) override { log << "dial " + number; }
    void NewSMS(const QString &, const QString &number, const QString &) override { log << "sms " + number; }
    void NewMessageTo(const QString &, const QString &text, const QString &, const QString &,
                      const QStringList &) override
    {
        // The prefix differs from the "link" of NewMessageFromLink(), so the log tells which of
        // the two ways a new message took.
        log << "mailto " + text;
    }
    void NewMessageWithFiles(const QStringList &files) override { log << "files " + files.join('|'); }
    bool DocumentModuleReady() const override { return true; }
    bool Terminating() const override { return false; }
    void ViewMessageFile(const QString &f) override { log << "view " + f; }
    void OpenAttachmentFile(const QString &f) override { log << "card " + f; }
    void RestoreMainWindow() override { log << QStringLiteral("restore"); }
    void RepairAndOpenIdentity() override { log << QStringLiteral("repair"); }
    void CloseAppByRequest() override { log << QStringLiteral("close through the window"); }
    void NewMessageFromLink(const QString &text) override { log << "link " + text; }
    void NewMessageFromMAPI(const QByteArray &data) override
    {
        // Reads up to the first zero byte, so a terminator at the end of the data does not show in
        // the log.
        log << "mapi " + QString::fromUtf8(data.constData());
    }
};

} // namespace

TEST(CommandDispatch, SwitchesReachTheirHandlers)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    d.RunCommand("/calendar", "");
    d.RunCommand("/calendar", ""); // already current: not shown again
    d.RunCommand("/MAIL", "");     // switches are case-sensitive
    d.RunCommand("/tray", "");
    d.RunCommand("/sms", "");
    d.RunCommand("/dial", "601");
    // The parameter is empty here, so the address comes from the whole command line in the third
    // argument. The switch and the blanks at both ends are dropped, while %20 stays encoded for
    // the host.
    d.RunCommand("/mailto", "", "/mailto  jan@x.pl?subject=a%20b ");
    d.RunCommand("/attachment", "/tmp/a.pdf\r\n/tmp/b.pdf");
    // Eight commands leave five entries: the second /calendar, /MAIL and /tray add none.
    EXPECT_EQ(host.log, QStringList({QStringLiteral("section %1").arg(int(sectCalendar)), "sms ", "dial 601",
                                     "link jan@x.pl?subject=a%20b", "files /tmp/a.pdf|/tmp/b.pdf"}));
}

TEST(CommandDispatch, NeedsAnIdentityAndNoBackup)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    // An identity is open here, so being busy is the sole reason for the refusal. The command is
    // dropped, not kept: the later logs hold no trace of it.
    host.busy = true;
    d.RunCommand("/sms", "1");
    EXPECT_TRUE(host.log.isEmpty());

    host.busy = false;
    host.identityOpen = false;
    host.loginSucceeds = false;
    d.RunCommand("/sms", "1");
    // The failed login ends the command, so no "sms" follows it.
    EXPECT_EQ(host.log, QStringList({"login closeOnCancel=1"}));

    host.log.clear();
    host.loginSucceeds = true;
    // The same call logs in and then goes on with the command; the user need not give it twice.
    d.RunCommand("/sms", "1");
    EXPECT_EQ(host.log, QStringList({"login closeOnCancel=1", "sms 1"}));
}

TEST(CommandDispatch, OpenFileByExtension)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    // The extension is compared without regard to case, and a .txt file is passed over without an
    // entry.
    d.ShellCmdInterfaceCmdOpenFile("/tmp/a.EML", "");
    d.ShellCmdInterfaceCmdOpenFile("/tmp/a.msg", "");
    d.ShellCmdInterfaceCmdOpenFile("/tmp/b.vcf", "");
    d.ShellCmdInterfaceCmdOpenFile("/tmp/c.txt", "");
    EXPECT_EQ(host.log, QStringList({"view /tmp/a.EML", "view /tmp/a.msg", "card /tmp/b.vcf"}));

    // With the address book's card view installed, a card goes there.
    QStringList shown;
    BusinessCardViewer() = [&shown](const QString &fileName) { shown << fileName; };
    host.log.clear();
    d.ShellCmdInterfaceCmdOpenFile("/tmp/b.VCF", "");
    // The viewer is shared by the whole program and the function holds the local list by
    // reference, so it has to be taken out before the test ends.
    BusinessCardViewer() = nullptr;
    EXPECT_EQ(shown, QStringList({"/tmp/b.VCF"}));
    EXPECT_TRUE(host.log.isEmpty());
}

TEST(InstanceRequests, RegisteredMessages)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    TInstanceRequests r(host, d);
    r.StartupFinished();
    using zv::os::InstanceRequest;
    r.HandleRequest(InstanceRequest::message(msg::kInbox));
    r.HandleRequest(InstanceRequest::message(msg::kInbox)); // already the mail section
    host.identityOpen = false;
    r.HandleRequest(InstanceRequest::message(msg::kAddress)); // nothing without data
    r.HandleRequest(InstanceRequest::message(msg::kRepair));
    // Outside tools' "Close" goes through the window's own exit path; the
    // identity is not closed from here.
    r.HandleRequest(InstanceRequest::message(msg::kClose));
    // Five messages give three entries. The address request asks for no login when the data is
    // closed, unlike /sms, while the repair runs without an open identity.
    EXPECT_EQ(host.log, QStringList({QStringLiteral("section %1").arg(int(sectMail)), "repair",
                                     "close through the window"}));
}

TEST(InstanceRequests, ShellOpenCommandsOpenTheirFiles)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    TInstanceRequests r(host, d);
    r.StartupFinished();
    // A quoted name with a blank and a doubled quote stays one file name;
    // a line that is no command is left alone.
    r.HandleRequest(zv::os::InstanceRequest::copyData(
        msg::kShellCommand, "[Open \"/tmp/moja poczta.eml\"]\n[Open \"/tmp/\"\"x\"\".vcf\"]\nnic\n"));
    // The window is restored once for the whole text, ahead of its first file, and not once for
    // each line.
    EXPECT_EQ(host.log, QStringList({"restore", "view /tmp/moja poczta.eml", "card /tmp/\"x\".vcf"}));
}

TEST(InstanceRequests, MAPISendMail)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    TInstanceRequests r(host, d);
    r.StartupFinished();
    using zv::os::InstanceRequest;
    // With no identity open the mail has to go through a login, whose failure becomes the reply
    // code.
    host.identityOpen = false;
    host.loginSucceeds = false;
    EXPECT_EQ(r.HandleRequest(InstanceRequest::copyData(msg::kMAPISendMail, "#####")),
              msg::kMapiELoginFailure);
    host.loginSucceeds = true;
    host.log.clear();
    EXPECT_EQ(r.HandleRequest(InstanceRequest::copyData(msg::kMAPISendMail, "Jan <SMTP:jan@x.pl>####Tekst#")),
              msg::kSuccessSuccess);
    // The identity was still closed, so the log starts with the login; that is why only its last
    // entry is compared.
    EXPECT_EQ(host.log.last(), "mapi Jan <SMTP:jan@x.pl>####Tekst#");
}

TEST(InstanceRequests, RequestsDuringStartUpRunOnceTheWindowIsUp)
{
    RecordingHost host;
    TCommandDispatcher d(host);
    TInstanceRequests r(host, d);
    using zv::os::InstanceRequest;
    // Collects the codes in the order they are given, which shows which senders are answered
    // before start-up ends.
    QList<qint32> replies;
    const auto reply = [&replies](qint32 code) { replies << code; };
    r.HandleRequest(InstanceRequest::copyData(msg::kSMS, "123"), reply);
    r.HandleRequest(InstanceRequest::message(msg::kRestore), reply); // the hand-shake: at once
    r.HandleRequest(InstanceRequest::message(msg::kCalendar), reply);
    host.identityOpen = false;
    host.loginSucceeds = false;
    r.HandleRequest(InstanceRequest::copyData(msg::kMAPISendMail, "#####"), reply);
    EXPECT_EQ(host.log, QStringList({"restore"}));
    // The second copies end at once rather than waiting for the login; only
    // the mail request waits for its result.
    EXPECT_EQ(replies, QList<qint32>({0, 0, 0}));

    // The identity opens between the sending and the running, so the held mail request needs no
    // login and succeeds.
    host.identityOpen = true;
    host.log.clear();
    r.StartupFinished();
    // The held requests run in the order they came. The SMS and mail requests, which carry data,
    // each restore the window first; the plain calendar message does not.
    EXPECT_EQ(host.log,
              QStringList({"restore", "sms 123", QStringLiteral("section %1").arg(int(sectCalendar)),
                           "restore", "mapi #####"}));
    EXPECT_EQ(replies, QList<qint32>({0, 0, 0, msg::kSuccessSuccess}));
}

TEST(InstanceRequests, SecondCopysSwitchesReachTheRunningReceiver)
{
    // The children must find a first copy already running, or they would start as the program
    // itself instead of handing over their switches and ending.
    ASSERT_TRUE(CheckSingleInstance()) << "the test must be the first copy";
    RecordingHost host;
    TCommandDispatcher d(host);
    TInstanceRequests r(host, d);
    zv::os::InstanceServer server(msg::kInstanceName);
    // The reply is passed on as a function because it may be given after the handler has returned,
    // as a mail request held during start-up shows.
    server.setAsyncHandler([&r](const zv::os::InstanceRequest &q, const zv::os::InstanceServer::Reply &a) {
        r.HandleRequest(q, a);
    });
    ASSERT_TRUE(server.listen());
    r.StartupFinished();
    QSignalSpy handled(&r, &TInstanceRequests::requestHandled);

    const QList<QStringList> runs = {
        {"/calendar"}, {"/mailto", "jan@x.pl?subject=Na%20jutro"}, {"/sms", "123"}};
    for (const QStringList &args : runs) {
        QProcess second;
        second.start(zv::test::programDir() + QStringLiteral("/zarvo"), args);
        ASSERT_TRUE(second.waitForStarted(10000));
        // Polls the state, because QProcess::waitForFinished() would block this thread without
        // running its event loop, and the requests are handled in this process.
        ZV_TRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        EXPECT_EQ(second.exitCode(), 0);
    }
    // Three runs with two requests each: a restore as the hand-shake, then the switch itself. The
    // log has eight entries, since /mailto and /sms carry data and restore the window once more: 2
    // + 3 + 3.
    ZV_TRY_COMPARE_WITH_TIMEOUT(handled.size(), 6, 10000);
    EXPECT_EQ(host.log,
              QStringList({"restore", QStringLiteral("section %1").arg(int(sectCalendar)), "restore",
                           "restore", "link jan@x.pl?subject=Na%20jutro", "restore", "restore", "sms 123"}));
}
