#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// Single-instance stand-in: the named mutex is a lock file held for the life of
// the process, and the main window's message hook is a per-user local socket
// that carries the registered message names and the copy-data requests.
namespace zv::os {

// The user's private folder for the lock and the socket: a "zarvo-tessarium"
// folder in $XDG_RUNTIME_DIR, or without one a folder named after the user's
// id in the temporary folder. It is made with mode 0700 and used only when it
// is a real folder (no symbolic link) of this user that no one else may
// enter. Empty when it cannot be made or checked; `error` then says why, in
// words for the user.
QString instanceFolder(QString *error = nullptr);

class InstanceLock;

// What the attempt to take the named mutex found.
struct InstanceLockResult
{
    // Set when this process now holds the lock.
    std::unique_ptr<InstanceLock> lock;
    // Why the lock could not be made or checked (empty otherwise), in words
    // for the user. A failure never counts as another copy running.
    QString error;
    bool heldElsewhere() const { return !lock && error.isEmpty(); }
};

// The named mutex. Held until the object dies or the process ends.
class InstanceLock
{
public:
    static InstanceLockResult acquire(const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

private:
    explicit InstanceLock(int fd) : FFd(fd) {}
    int FFd;
};

// One request: a plain message (no data) or a copy-data request whose data is
// the text in UTF-8 followed by a zero byte.
struct InstanceRequest
{
    QString name;
    bool hasData = false;
    QByteArray data;

    static InstanceRequest message(const QString &name) { return {name, false, {}}; }
    static InstanceRequest copyData(const QString &name, const QString &text);
    // The text of a copy-data request, read up to its zero byte.
    QString text() const;
};

// Reply code sent for a request that could not be read.
constexpr qint32 kMalformedRequest = -1;

// The receiving side, owned by the main window.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<qint32(const InstanceRequest &)>;
    // A handler that may answer later: it calls `reply` once, now or after
    // the request has run (the peer may have gone by then).
    using Reply = std::function<void(qint32)>;
    using AsyncHandler = std::function<void(const InstanceRequest &, const Reply &)>;

    explicit InstanceServer(const QString &name, QObject *parent = nullptr);
    ~InstanceServer() override;

    void setHandler(Handler handler) { FHandler = std::move(handler); }
    void setAsyncHandler(AsyncHandler handler) { FAsyncHandler = std::move(handler); }
    // Starts listening; only the user can connect: the socket lies in the
    // user's private folder, and a peer of another user id is turned away.
    // Replaces a stale socket.
    bool listen(QString *error = nullptr);
    QString socketPath() const;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString FName;
    QLocalServer *FServer;
    Handler FHandler;
    AsyncHandler FAsyncHandler;
};

// The user id of the process at the other end of a connected local socket;
// -1 when it cannot be read.
qint64 peerUserId(const QLocalSocket &socket);

// Sends one request to the running copy and waits for its reply code (the
// handler may show modal windows, so the wait is long). Nothing when no copy
// listens or it did not answer within `timeoutMs`.
std::optional<qint32> sendInstanceRequest(const QString &name, const InstanceRequest &request,
                                          int timeoutMs = 300000);

} // namespace zv::os
