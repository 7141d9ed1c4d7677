#include "shell/instance_request_handler.h"

#include "platform/os/single_instance.h"
#include "services/sections/mail_service.h"
#include "shell/instance_messages.h"
#include "shell/main_form.h"
#include "shell/main_form_hosts.h"

#include <QAction>

using namespace zv::shell;

TZvInstanceRequestHandler::TZvInstanceRequestHandler(TZvMainForm &form, TCommandDispatcher &commands)
    : QObject(&form), F(form)
{
    FRequests = new TInstanceRequests(*this, commands, this);
    connect(FRequests, &TInstanceRequests::requestHandled, this, &TZvInstanceRequestHandler::requestHandled);
}

bool TZvInstanceRequestHandler::StartServer(QString *error)
{
    if (!FServer) {
        FServer = new zv::os::InstanceServer(msg::kInstanceName, this);
        FServer->setAsyncHandler(
            [this](const zv::os::InstanceRequest &request, const zv::os::InstanceServer::Reply &reply) {
                FRequests->HandleRequest(request, reply);
            });
    }
    return FServer->listen(error);
}

void TZvInstanceRequestHandler::StartupFinished() { FRequests->StartupFinished(); }

int TZvInstanceRequestHandler::HandleMAPISendMail(const QByteArray &data)
{
    return FRequests->HandleMAPISendMail(data);
}

bool TZvInstanceRequestHandler::Busy() const { return F.Hosts().Busy(); }

bool TZvInstanceRequestHandler::IdentityOpen() const { return F.Hosts().IdentityOpen(); }

bool TZvInstanceRequestHandler::DataOpen() const { return F.DataOpen(); }

TZarvoSection TZvInstanceRequestHandler::CurrentSection() const { return F.CurrentSection(); }

void TZvInstanceRequestHandler::ShowSectionByRequest(TZarvoSection section) { F.ShowSectionExecute(section); }

void TZvInstanceRequestHandler::RestoreMainWindow() { F.RestoreMainWindow(); }

void TZvInstanceRequestHandler::RepairAndOpenIdentity() { F.RepairAndOpenIdentity(); }

void TZvInstanceRequestHandler::CloseAppByRequest()
{
    if (F.CloseApp->isEnabled())
        F.CloseAppExecute();
}

bool TZvInstanceRequestHandler::OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel)
{
    return F.OpenIdentity(name, folder, closeOnCancel);
}

void TZvInstanceRequestHandler::NewMessageFromMAPI(const QByteArray &data)
{
    if (TZvMailService *mail = F.MailService())
        mail->NewMessageFromMAPI(data);
}
