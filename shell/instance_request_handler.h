#pragma once

#include "shell/instance_requests.h"

#include <QObject>

class TCommandDispatcher;

namespace zv::os {
class InstanceServer;
}

// The main window's side of other processes' requests: the server a second
// copy talks to and the queue that keeps requests during start-up; what a
// request asks of the window (restore, repair, close, a section, a MAPI
// composer) goes to the host.
class TZvInstanceRequestHandler : public QObject
{
    Q_OBJECT
public:
    TZvInstanceRequestHandler(TInstanceRequestHost &host, TCommandDispatcher &commands,
                              QObject *parent = nullptr);

    // Starts listening for a second copy; false (with the reason) when the
    // name is taken or the socket fails.
    bool StartServer(QString *error = nullptr);
    // End of start-up: the requests kept meanwhile run.
    void StartupFinished();
    TInstanceRequests *Requests() const { return FRequests; }
    // Result of a "MAPISendMail" request (simple-MAPI codes).
    int HandleMAPISendMail(const QByteArray &data);

signals:
    // Every request another process sent, after it was handled.
    void requestHandled(const QString &name, const QString &text, int result);

private:
    TInstanceRequests *FRequests = nullptr;
    zv::os::InstanceServer *FServer = nullptr;
};
