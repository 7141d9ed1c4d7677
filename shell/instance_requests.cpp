#include "shell/instance_requests.h"

#include "shell/command_dispatcher.h"
#include "shell/file_types.h"
#include "shell/instance_messages.h"
#include "shell/logging.h"

using namespace zv::shell;

TInstanceRequests::TInstanceRequests(TInstanceRequestHost &host, TCommandDispatcher &dispatcher,
                                     QObject *parent)
    : QObject(parent), FHost(host), FDispatcher(dispatcher)
{}

void TInstanceRequests::HandleRequest(const zv::os::InstanceRequest &request, const Reply &reply)
{
    // "Restore" is the second copy's hand-shake and is served at once; the
    // rest waits until the window is up rather than being lost.
    if (FStarting && request.name != msg::kRestore) {
        if (int(FPending.size()) >= kMaxPending) {
            qCWarning(zvLogShell) << "request" << request.name << "refused: too many during start-up";
            if (reply)
                reply(0);
            return;
        }
        // The second copy ends at once; what it asked for runs once the
        // window is up. Only a mail request's sender waits for its result.
        if (request.name == msg::kMAPISendMail) {
            FPending.push_back({request, reply});
        } else {
            FPending.push_back({request, Reply()});
            if (reply)
                reply(0);
        }
        return;
    }
    const qint32 result = Run(request);
    if (reply)
        reply(result);
}

qint32 TInstanceRequests::HandleRequest(const zv::os::InstanceRequest &request)
{
    qint32 result = 0;
    HandleRequest(request, [&result](qint32 code) { result = code; });
    return result;
}

void TInstanceRequests::StartupFinished()
{
    FStarting = false;
    while (!FPending.empty()) {
        Pending p = std::move(FPending.front());
        FPending.pop_front();
        const qint32 result = Run(p.request);
        if (p.reply)
            p.reply(result);
    }
}

qint32 TInstanceRequests::Run(const zv::os::InstanceRequest &request)
{
    const qint32 result = request.hasData ? WMCopyData(request) : HandleRegisteredMessage(request.name);
    emit requestHandled(request.name, request.hasData ? request.text() : QString(), result);
    return result;
}

qint32 TInstanceRequests::HandleRegisteredMessage(const QString &name)
{
    if (name == msg::kClose) {
        // Anyone of this user may send it; it takes the path of the menu's
        // exit, so a running transfer or unsaved editor is asked about and
        // the identity is never closed behind the user's back.
        FHost.CloseAppByRequest();
    } else if (name == msg::kRestore) {
        if (!FHost.Busy())
            FHost.RestoreMainWindow();
    } else if (name == msg::kRepair) {
        if (!FHost.Busy())
            FHost.RepairAndOpenIdentity();
    } else if (name == msg::kInbox) {
        ShowSectionOnRequest(sectMail);
    } else if (name == msg::kCalendar) {
        ShowSectionOnRequest(sectCalendar);
    } else if (name == msg::kAddress) {
        ShowSectionOnRequest(sectAddress);
    }
    return 0;
}

void TInstanceRequests::ShowSectionOnRequest(TZarvoSection section)
{
    if (FHost.DataOpen() && FHost.CurrentSection() != section)
        FHost.ShowSectionByRequest(section);
}

qint32 TInstanceRequests::WMCopyData(const zv::os::InstanceRequest &request)
{
    // No foreground hand-shake is needed here: restoring the window raises
    // and activates it.
    FHost.RestoreMainWindow();
    const QString text = request.text();
    if (request.name == msg::kDial)
        FDispatcher.RunCommand(QStringLiteral("/dial"), text);
    else if (request.name == msg::kSMS)
        FDispatcher.RunCommand(QStringLiteral("/sms"), text);
    else if (request.name == msg::kMailto)
        FDispatcher.RunCommand(QStringLiteral("/mailto"), text);
    else if (request.name == msg::kSendAttachment)
        FDispatcher.RunCommand(QStringLiteral("/attachment"), text);
    else if (request.name == msg::kShellCommand)
        RunShellCommands(text);
    else if (request.name == msg::kMAPISendMail)
        return HandleMAPISendMail(request.data);
    return 0;
}

void TInstanceRequests::RunShellCommands(const QString &text)
{
    TShellCommandInterface shell;
    shell.OnCmdOpenFile = [this](const QString &fileName, const QString &options) {
        FDispatcher.ShellCmdInterfaceCmdOpenFile(fileName, options);
    };
    shell.ExecuteMacro(text.split(u'\n', Qt::SkipEmptyParts));
}

int TInstanceRequests::HandleMAPISendMail(const QByteArray &data)
{
    if (!FHost.IdentityOpen() && !FHost.OpenIdentity(QString(), QString(), true))
        return msg::kMapiELoginFailure;
    FHost.NewMessageFromMAPI(data);
    return msg::kSuccessSuccess;
}
