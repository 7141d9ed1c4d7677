#pragma once

#include "foundation/zv_types.h"
#include "platform/os/single_instance.h"

#include <QObject>

#include <deque>
#include <functional>

class TCommandDispatcher;

// What the handler of other processes' requests needs of the main window.
class TInstanceRequestHost
{
public:
    virtual ~TInstanceRequestHost() = default;

    // A backup or restore runs: restore and repair requests do nothing.
    virtual bool Busy() const = 0;
    virtual bool IdentityOpen() const = 0;
    virtual bool DataOpen() const = 0;
    virtual TZarvoSection CurrentSection() const = 0;
    virtual void ShowSectionByRequest(TZarvoSection section) = 0;
    virtual void RestoreMainWindow() = 0;
    virtual void RepairAndOpenIdentity() = 0;
    // The window's own exit path, with every question the user would get
    // when ending the program from the menu; it may be refused.
    virtual void CloseAppByRequest() = 0;
    virtual bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) = 0;
    // A composer for the data of a "MAPISendMail" request.
    virtual void NewMessageFromMAPI(const QByteArray &data) = 0;
};

// Serves the requests of other processes: the plain messages (close,
// restore, repair, show a section) and the copy-data requests (dial, SMS,
// mailto, attachment, the shell's open commands, "MAPISendMail"). Requests that arrive while the
// program starts are kept and run, in order, once start-up has finished;
// only "Restore" is served at once.
class TInstanceRequests : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(qint32)>;

    TInstanceRequests(TInstanceRequestHost &host, TCommandDispatcher &dispatcher, QObject *parent = nullptr);

    // Set while start-up runs (FStarting).
    bool Starting() const { return FStarting; }
    // Ends start-up and runs the requests kept meanwhile.
    void StartupFinished();

    // Handles one request; `reply` gets the result code, at once or, for a
    // "MAPISendMail" kept during start-up, when it has run (other kept
    // requests answer 0 at once).
    void HandleRequest(const zv::os::InstanceRequest &request, const Reply &reply);
    // The synchronous form (a kept request answers 0 here).
    qint32 HandleRequest(const zv::os::InstanceRequest &request);

    qint32 HandleRegisteredMessage(const QString &name);
    qint32 WMCopyData(const zv::os::InstanceRequest &request);
    int HandleMAPISendMail(const QByteArray &data);
    // The shell's open commands ("[Open "file"]" lines) of a second copy.
    void RunShellCommands(const QString &text);

    // The most requests kept during start-up; further ones are refused.
    static constexpr int kMaxPending = 32;

signals:
    void requestHandled(const QString &name, const QString &text, int result);

private:
    qint32 Run(const zv::os::InstanceRequest &request);
    void ShowSectionOnRequest(TZarvoSection section);

    struct Pending
    {
        zv::os::InstanceRequest request;
        Reply reply;
    };

    TInstanceRequestHost &FHost;
    TCommandDispatcher &FDispatcher;
    bool FStarting = true;
    std::deque<Pending> FPending;
};
