#pragma once

#include "shell/instance_requests.h"

#include <QObject>

class TCommandDispatcher;
class TZvMainForm;

namespace zv::os {
class InstanceServer;
}

// The main window's side of other processes' requests: the server a second
// copy talks to, the queue that keeps requests during start-up, and what a
// request asks of the window (restore, repair, close, a section, a MAPI
// composer).
class TZvInstanceRequestHandler : public QObject, public TInstanceRequestHost
{
    Q_OBJECT
public:
    TZvInstanceRequestHandler(TZvMainForm &form, TCommandDispatcher &commands);

    // Starts listening for a second copy; false (with the reason) when the
    // name is taken or the socket fails.
    bool StartServer(QString *error = nullptr);
    // End of start-up: the requests kept meanwhile run.
    void StartupFinished();
    TInstanceRequests *Requests() const { return FRequests; }
    // Result of a "MAPISendMail" request (simple-MAPI codes).
    int HandleMAPISendMail(const QByteArray &data);

    // What a request asks of the window.
    bool Busy() const override;
    bool IdentityOpen() const override;
    bool DataOpen() const override;
    TZarvoSection CurrentSection() const override;
    void ShowSectionByRequest(TZarvoSection section) override;
    void RestoreMainWindow() override;
    void RepairAndOpenIdentity() override;
    void CloseAppByRequest() override;
    bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) override;
    void NewMessageFromMAPI(const QByteArray &data) override;

signals:
    // Every request another process sent, after it was handled.
    void requestHandled(const QString &name, const QString &text, int result);

private:
    TZvMainForm &F;
    TInstanceRequests *FRequests = nullptr;
    zv::os::InstanceServer *FServer = nullptr;
};
