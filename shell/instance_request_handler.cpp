/*
 * Connects the server that hears other processes with the TInstanceRequests object that runs or
 * keeps what they ask, and passes on its requestHandled signal. StartServer opens the connection;
 * StartupFinished must follow, or the kept requests would never run.
 */
#include "shell/instance_request_handler.h"

#include "platform/os/single_instance.h"
#include "shell/instance_messages.h"

using namespace zv::shell;

TZvInstanceRequestHandler::TZvInstanceRequestHandler(TInstanceRequestHost &host, TCommandDispatcher &commands,
                                                     QObject *parent)
    : QObject(parent)
{
    FRequests = new TInstanceRequests(host, commands, this);
    connect(FRequests, &TInstanceRequests::requestHandled, this, &TZvInstanceRequestHandler::requestHandled);
}

bool TZvInstanceRequestHandler::StartServer(QString *error)
{
    // Created once, so calling again after a failed listen retries with the same server and
    // handler.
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
