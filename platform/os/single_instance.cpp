/*
 * Lets a later start of the program find the copy already running and hand it a request. Both
 * sides derive the lock and socket paths from the same name inside a private folder of the user;
 * an flock on the lock file tells whether another copy holds the name, and the holder listens on
 * the socket. A request is an 8-byte head and a payload, the answer 8 bytes with a code. The lock
 * must be taken before listening, because listening removes the socket file it finds.
 */
#include "platform/os/single_instance.h"

#include "platform/os/logging.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::os {
namespace {

// Frame: magic, payload length (32 bits), payload = name, hasData, data.
constexpr quint32 kMagic = 0x5a564931; // "ZVI1"
// A larger length is refused from the head alone, before the payload is complete. The sender does
// not check the limit; it gets kMalformedRequest back.
constexpr quint32 kMaxPayload = 4 * 1024 * 1024;

// Makes a name fit for a file name: "My App/2" becomes "my-app-2". Slashes and dots turn into
// dashes, so a name cannot lead out of the folder, but names differing only in case or in such
// characters share one lock and one socket.
QString baseName(const QString &name)
{
    QString s;
    for (QChar c : name.toLower())
        s += c.isLetterOrNumber() ? c : QChar('-');
    return s;
}

QString socketPathFor(const QString &name)
{
    const QString folder = instanceFolder();
    return folder.isEmpty() ? QString()
                            : folder + QLatin1Char('/') + baseName(name) + QStringLiteral(".sock");
}

// The payload is built first because the head carries its length. A plain message "a" takes 6
// bytes for the name, 1 for the flag and 4 for the empty data: 11, so the frame has 19. Both sides
// must keep the same stream version.
QByteArray encode(const InstanceRequest &r)
{
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        s << r.name << r.hasData << r.data;
    }
    QByteArray frame;
    QDataStream s(&frame, QIODevice::WriteOnly);
    s << kMagic << quint32(payload.size());
    frame += payload;
    return frame;
}

// False also when bytes are left over after the last field or the name is empty.
bool decode(const QByteArray &payload, InstanceRequest &r)
{
    QDataStream s(payload);
    s.setVersion(QDataStream::Qt_6_0);
    s >> r.name >> r.hasData >> r.data;
    return s.status() == QDataStream::Ok && !r.name.isEmpty() && s.atEnd();
}

// Reads errno, so call it before anything that may overwrite it, such as close.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Makes `folder` (mode 0700) unless it exists, then checks that it is safe to
// keep the lock and the socket in: a folder, not a symbolic link, owned by
// this user and closed to everyone else. A folder that fails is never
// repaired: whoever made it may have put something inside. Returns what is
// wrong, or nothing.
QString makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Nie można utworzyć folderu %1 (%2).").arg(folder, systemError());
    struct stat st
    {
    };
    // lstat looks at a link itself; stat would report the folder it points to and the next check
    // could not see the link.
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("Nie można sprawdzić folderu %1 (%2).").arg(folder, systemError());
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 jest dowiązaniem symbolicznym, a nie folderem.").arg(folder);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 nie jest folderem.").arg(folder);
    if (st.st_uid != ::getuid())
        return QStringLiteral("Folder %1 należy do innego użytkownika.").arg(folder);
    // Any permission bit for group or others is refused: 0700 passes, 0750 does not.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("Folder %1 jest dostępny dla innych użytkowników.").arg(folder);
    return {};
}

// Ends the exchange: the disconnect waits for unsent bytes, and the disconnected signal then frees
// the socket through the connection made in onNewConnection.
void reply(QLocalSocket *socket, qint32 code)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kMagic << code;
    socket->write(out);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

QString instanceFolder(QString *error)
{
    const QString root = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    QString folder;
    QString problem;
    // A variable that names no existing folder counts as unset. The temporary folder is shared
    // between users, hence the user id in the name there.
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        folder = root + QStringLiteral("/zarvo-tessarium");
    } else {
        // Empty when $TMPDIR names nothing; never fall back to the root folder.
        const QString temp = QDir::tempPath();
        if (temp.isEmpty())
            problem =
                QStringLiteral("Folder tymczasowy %1 nie istnieje.").arg(qEnvironmentVariable("TMPDIR"));
        else
            folder = temp + QStringLiteral("/zarvo-tessarium-") + QString::number(::getuid());
    }
    if (problem.isEmpty())
        problem = makePrivateFolder(folder);
    if (!problem.isEmpty()) {
        qCWarning(zvLogOs) << "instance folder" << folder << "refused:" << problem;
        if (error)
            *error = problem;
        return {};
    }
    return folder;
}

InstanceLockResult InstanceLock::acquire(const QString &name)
{
    InstanceLockResult result;
    const QString folder = instanceFolder(&result.error);
    if (folder.isEmpty())
        return result;
    const QString file = folder + QLatin1Char('/') + baseName(name) + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(file);
    // O_CLOEXEC keeps the descriptor out of programs started later; an inherited copy would hold
    // the lock after this process has ended. O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const QString reason = systemError();
        result.error = QStringLiteral("Nie można utworzyć pliku blokady %1 (%2).").arg(file, reason);
        qCWarning(zvLogOs) << "instance lock" << file << "not opened:" << reason;
        return result;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        result.error =
            QStringLiteral("Plik blokady %1 nie jest zwykłym plikiem bieżącego użytkownika.").arg(file);
        qCWarning(zvLogOs) << "instance lock" << file << "is not the user's own regular file";
        return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        const QString reason = systemError();
        ::close(fd);
        // When another process holds the lock, the error stays empty; that is how heldElsewhere
        // tells this case from a failure.
        if (code != EWOULDBLOCK) {
            result.error = QStringLiteral("Nie można zablokować pliku %1 (%2).").arg(file, reason);
            qCWarning(zvLogOs) << "instance lock" << file << "not locked:" << reason;
        }
        return result;
    }
    result.lock.reset(new InstanceLock(fd));
    return result;
}

// Closing releases the lock. The file stays: were it removed, two processes could each lock a
// different file under the same path.
InstanceLock::~InstanceLock() { ::close(FFd); }

InstanceRequest InstanceRequest::copyData(const QString &name, const QString &text)
{
    QByteArray data = text.toUtf8();
    data.append('\0');
    return {name, true, data};
}

QString InstanceRequest::text() const
{
    // Bytes after the first zero are ignored; without a zero the whole data is the text.
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

InstanceServer::InstanceServer(const QString &name, QObject *parent)
    : QObject(parent), FName(name), FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &InstanceServer::onNewConnection);
}

InstanceServer::~InstanceServer() = default;

QString InstanceServer::socketPath() const { return socketPathFor(FName); }

bool InstanceServer::listen(QString *error)
{
    const QString path = socketPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private folder for the instance socket");
        return false;
    }
    // The caller holds the instance lock, so a socket file left here is stale.
    QLocalServer::removeServer(path);
    if (!FServer->listen(path)) {
        if (error)
            *error = FServer->errorString();
        return false;
    }
    return true;
}

void InstanceServer::onNewConnection()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        // The folder's mode keeps others out; this also holds where it could not.
        const qint64 uid = peerUserId(*socket);
        if (uid != qint64(::getuid())) {
            qCWarning(zvLogOs) << "instance request from user id" << uid << "refused";
            // Dropped without a reply, so the sender gets no code. The connection that frees a
            // socket on disconnect is not made yet, hence the explicit deleteLater.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Bytes that came before readyRead was connected would not be announced again.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Runs anew as bytes arrive and takes nothing from the socket until the whole frame is there: with
// a length of 11 it waits for 19 bytes. The zvDone property limits a connection to one request.
void InstanceServer::onReadyRead(QLocalSocket *socket)
{
    if (socket->property("zvDone").toBool())
        return;
    if (socket->bytesAvailable() < 8)
        return;
    QDataStream head(socket->peek(8));
    quint32 magic = 0, length = 0;
    head >> magic >> length;
    if (magic != kMagic || length > kMaxPayload) {
        socket->setProperty("zvDone", true);
        reply(socket, kMalformedRequest);
        return;
    }
    // The sum is made in 32 bits; the limit checked above keeps it from wrapping.
    if (socket->bytesAvailable() < qint64(8 + length))
        return;
    socket->read(8);
    const QByteArray payload = socket->read(length);
    // Set before the handler runs, since its nested event loop may deliver readyRead for this
    // socket again.
    socket->setProperty("zvDone", true);
    InstanceRequest request;
    if (!decode(payload, request)) {
        reply(socket, kMalformedRequest);
        return;
    }
    // The handler may have run a nested event loop in which the peer went away.
    QPointer<QLocalSocket> peer(socket);
    auto answer = [peer](qint32 code) {
        if (peer && peer->state() == QLocalSocket::ConnectedState)
            reply(peer, code);
    };
    // The asynchronous handler wins when both are set. It may keep a copy of the answer function,
    // which does nothing once the peer has gone. Without a handler the code is 0.
    if (FAsyncHandler)
        FAsyncHandler(request, answer);
    else
        answer(FHandler ? FHandler(request) : 0);
}

qint64 peerUserId(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    struct ucred cred
    {
    };
    socklen_t length = sizeof cred;
    // The kernel recorded these credentials when the connection was made; they are not something
    // the peer sends.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return -1;
    return qint64(cred.uid);
}

// Blocks the calling thread: up to 3 seconds each for connecting and writing, then `timeoutMs` for
// each wait for more bytes.
std::optional<qint32> sendInstanceRequest(const QString &name, const InstanceRequest &request, int timeoutMs)
{
    const QString path = socketPathFor(name);
    if (path.isEmpty())
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return std::nullopt;
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(3000))
        return std::nullopt;
    while (socket.bytesAvailable() < 8) {
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    QDataStream s(socket.read(8));
    quint32 magic = 0;
    qint32 code = 0;
    s >> magic >> code;
    if (magic != kMagic)
        return std::nullopt;
    // A request the other side could not read comes back as the code kMalformedRequest, not as an
    // empty result.
    return code;
}

} // namespace zv::os
