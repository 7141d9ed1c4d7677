#include "platform/net/mail_connection.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <algorithm>
#include <cstring>

namespace {

// Blocking waits are cut into slices so that Cancel() is noticed quickly.
constexpr int SliceMs = 50;
// Writes are handed to the socket in pieces of this size.
constexpr qsizetype WriteChunk = 256 * 1024;
// The read buffer: filled from the socket in pieces of up to this size and
// reused whole, so a long download neither reallocates it nor touches fresh
// memory for every piece.
constexpr qsizetype ReadChunk = 256 * 1024;

QString hostPort(const QString &host, quint16 port) { return QStringLiteral("%1:%2").arg(host).arg(port); }

} // namespace

TZvMailConnection::TZvMailConnection() = default;

TZvMailConnection::~TZvMailConnection()
{
    if (FSocket)
        FSocket->abort();
}

void TZvMailConnection::SetConnectTimeout(int ms) { FConnectTimeout = ms > 0 ? ms : DefaultTimeoutMs; }

void TZvMailConnection::SetReadTimeout(int ms) { FReadTimeout = ms > 0 ? ms : DefaultTimeoutMs; }

void TZvMailConnection::SetMaxLineLength(qsizetype length) { FMaxLine = std::max<qsizetype>(length, 64); }

void TZvMailConnection::Cancel() { FCancel.store(true); }

void TZvMailConnection::ResetCancel() { FCancel.store(false); }

void TZvMailConnection::checkCancel()
{
    if (!FCancel.load())
        return;
    if (FSocket)
        FSocket->abort();
    dropInput();
    FOut.clear();
    throw EZvNetError(TZvNetErrorKind::Cancelled, QStringLiteral("The operation was cancelled."));
}

bool TZvMailConnection::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

bool TZvMailConnection::IsEncrypted() const { return FSocket && FSocket->isEncrypted(); }

QSslCertificate TZvMailConnection::PeerCertificate() const
{
    return FSocket ? FSocket->peerCertificate() : QSslCertificate();
}

QString TZvMailConnection::LocalHostName() { return QHostInfo::localHostName(); }

void TZvMailConnection::ensureSocket()
{
    FSocket = std::make_unique<QSslSocket>();
    QObject::connect(
        FSocket.get(), &QSslSocket::sslErrors, FSocket.get(), [this](const QList<QSslError> &errors) {
            // Only an explicit trust decision for exactly this certificate lets
            // a failed verification pass.
            bool allTrusted = !errors.isEmpty();
            for (const QSslError &e : errors) {
                const QSslCertificate cert =
                    e.certificate().isNull() ? FSocket->peerCertificate() : e.certificate();
                const QByteArray digest = cert.digest(QCryptographicHash::Sha256);
                if (cert.isNull() || !FTls.TrustedCertificateDigests.contains(digest))
                    allTrusted = false;
            }
            if (allTrusted) {
                FSocket->ignoreSslErrors(errors);
                return;
            }
            QStringList reasons;
            for (const QSslError &e : errors)
                reasons << e.errorString();
            const QSslCertificate cert = FSocket->peerCertificate();
            FCertificateError = true;
            FRejectedCertificate = cert;
            FTlsErrorText =
                QStringLiteral("The certificate of %1 was rejected: %2. %3")
                    .arg(hostPort(FHost, FPort), reasons.join(QStringLiteral("; ")), certificateText(cert));
        });
}

QString TZvMailConnection::certificateText(const QSslCertificate &cert) const
{
    if (cert.isNull())
        return QStringLiteral("The server sent no certificate.");
    const auto join = [](const QStringList &l) { return l.join(QStringLiteral(", ")); };
    QStringList names;
    const auto alt = cert.subjectAlternativeNames();
    for (auto it = alt.cbegin(); it != alt.cend(); ++it)
        names << it.value();
    return QStringLiteral("Certificate: subject \"%1\"%2, issuer \"%3\", valid %4 to %5, SHA-256 %6.")
        .arg(join(cert.subjectInfo(QSslCertificate::CommonName)),
             names.isEmpty() ? QString() : QStringLiteral(" (names %1)").arg(join(names)),
             join(cert.issuerInfo(QSslCertificate::CommonName)), cert.effectiveDate().toString(Qt::ISODate),
             cert.expiryDate().toString(Qt::ISODate),
             QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':')));
}

void TZvMailConnection::configureTls()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!FTls.ExtraCaCertificates.isEmpty())
        conf.addCaCertificates(FTls.ExtraCaCertificates);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::SecureProtocols);
    FSocket->setSslConfiguration(conf);
    FTlsErrorText.clear();
    FCertificateError = false;
}

void TZvMailConnection::Connect(const QString &host, quint16 port, bool tlsFromStart)
{
    if (FSocket)
        Disconnect();
    checkCancel();
    FHost = host;
    FPort = port;
    dropInput();
    FOut.clear();
    FBuffering = false;
    FBytesRead = FBytesWritten = 0;
    FRejectedCertificate = QSslCertificate();
    ensureSocket();

    QElapsedTimer timer;
    timer.start();
    if (tlsFromStart) {
        configureTls();
        const QString name = FTls.PeerVerifyName.isEmpty() ? host : FTls.PeerVerifyName;
        FSocket->connectToHostEncrypted(host, port, name);
    } else {
        FSocket->connectToHost(host, port);
    }
    while (FSocket->state() != QAbstractSocket::ConnectedState) {
        checkCancel();
        const int left = FConnectTimeout - int(timer.elapsed());
        if (left <= 0) {
            FSocket->abort();
            throw EZvNetError(TZvNetErrorKind::Timeout,
                              QStringLiteral("Connecting to %1 timed out.").arg(hostPort(host, port)));
        }
        if (!FSocket->waitForConnected(std::min(left, SliceMs)) &&
            FSocket->state() == QAbstractSocket::UnconnectedState)
            failSocket(QStringLiteral("Cannot connect to %1").arg(hostPort(host, port)));
    }
    if (tlsFromStart)
        waitEncrypted(std::max(1, FConnectTimeout - int(timer.elapsed())));
}

void TZvMailConnection::StartTLS()
{
    if (!Connected())
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    if (FSocket->isEncrypted())
        return;
    // Plain bytes that arrived after the TLS command are not trusted (they
    // could be injected by someone in the path); RFC 3207 section 4.
    dropInput();
    FSocket->readAll();
    configureTls();
    FSocket->setPeerVerifyName(FTls.PeerVerifyName.isEmpty() ? FHost : FTls.PeerVerifyName);
    FSocket->startClientEncryption();
    waitEncrypted(FConnectTimeout);
}

void TZvMailConnection::waitEncrypted(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!FSocket->isEncrypted()) {
        checkCancel();
        if (FSocket->state() != QAbstractSocket::ConnectedState)
            failTls();
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0) {
            FSocket->abort();
            throw EZvNetError(
                TZvNetErrorKind::Timeout,
                QStringLiteral("The TLS handshake with %1 timed out.").arg(hostPort(FHost, FPort)));
        }
        FSocket->waitForEncrypted(std::min(left, SliceMs));
    }
}

void TZvMailConnection::failTls()
{
    QString text = FTlsErrorText;
    const bool cert = FCertificateError;
    if (text.isEmpty())
        text = QStringLiteral("The TLS handshake with %1 failed: %2")
                   .arg(hostPort(FHost, FPort), FSocket ? FSocket->errorString() : QString());
    if (FSocket)
        FSocket->abort();
    throw EZvNetError(cert ? TZvNetErrorKind::Certificate : TZvNetErrorKind::TlsFailed, text);
}

void TZvMailConnection::failSocket(const QString &what)
{
    TZvNetErrorKind kind = TZvNetErrorKind::Socket;
    QString reason = FSocket ? FSocket->errorString() : QString();
    if (FSocket) {
        switch (FSocket->error()) {
        case QAbstractSocket::HostNotFoundError:
            kind = TZvNetErrorKind::HostNotFound;
            break;
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::NetworkError:
            kind = TZvNetErrorKind::ConnectFailed;
            break;
        case QAbstractSocket::RemoteHostClosedError:
            kind = TZvNetErrorKind::ClosedByPeer;
            reason = QStringLiteral("the server closed the connection");
            break;
        case QAbstractSocket::SslHandshakeFailedError:
            failTls();
        default:
            break;
        }
        FSocket->abort();
    }
    if (!FTlsErrorText.isEmpty() && FCertificateError)
        throw EZvNetError(TZvNetErrorKind::Certificate, FTlsErrorText);
    throw EZvNetError(kind, QStringLiteral("%1: %2.").arg(what, reason));
}

void TZvMailConnection::Disconnect()
{
    if (!FSocket)
        return;
    if (FSocket->state() == QAbstractSocket::ConnectedState && !FCancel.load()) {
        FSocket->disconnectFromHost();
        if (FSocket->state() != QAbstractSocket::UnconnectedState)
            FSocket->waitForDisconnected(1000);
    }
    FSocket->abort();
    FSocket.reset();
    dropInput();
    FIn = QByteArray();
    FOut.clear();
    FBuffering = false;
}

void TZvMailConnection::Write(const QByteArray &data)
{
    FOut.append(data);
    if (!FBuffering || FOut.size() >= WriteChunk)
        flushOut();
}

void TZvMailConnection::WriteLine(const QByteArray &line)
{
    if (line.contains('\r') || line.contains('\n'))
        throw EZvNetError(TZvNetErrorKind::BadLine,
                          QStringLiteral("A command line may not contain a line break."));
    FOut.reserve(FOut.size() + line.size() + 2);
    FOut.append(line);
    FOut.append("\r\n", 2);
    if (!FBuffering || FOut.size() >= WriteChunk)
        flushOut();
}

void TZvMailConnection::OpenWriteBuffer() { FBuffering = true; }

void TZvMailConnection::CloseWriteBuffer()
{
    FBuffering = false;
    flushOut();
}

void TZvMailConnection::ClearWriteBuffer()
{
    FBuffering = false;
    FOut.clear();
}

void TZvMailConnection::flushOut()
{
    checkCancel();
    if (!Connected()) {
        FOut.clear();
        if (FSocket && FSocket->error() == QAbstractSocket::RemoteHostClosedError)
            throw EZvNetError(TZvNetErrorKind::ClosedByPeer,
                              QStringLiteral("%1 closed the connection.").arg(hostPort(FHost, FPort)));
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    }
    if (FOut.isEmpty())
        return;
    const qint64 n = FSocket->write(FOut);
    const qint64 size = FOut.size();
    FOut.clear();
    if (n != size)
        failSocket(QStringLiteral("Writing to %1 failed").arg(hostPort(FHost, FPort)));
    QElapsedTimer timer;
    timer.start();
    while (FSocket->bytesToWrite() > 0 || FSocket->encryptedBytesToWrite() > 0) {
        checkCancel();
        const int left = FReadTimeout - int(timer.elapsed());
        if (left <= 0) {
            FSocket->abort();
            throw EZvNetError(TZvNetErrorKind::Timeout,
                              QStringLiteral("Writing to %1 timed out.").arg(hostPort(FHost, FPort)));
        }
        if (!FSocket->waitForBytesWritten(std::min(left, SliceMs)) &&
            FSocket->state() != QAbstractSocket::ConnectedState)
            failSocket(QStringLiteral("Writing to %1 failed").arg(hostPort(FHost, FPort)));
    }
    FBytesWritten += size;
    if (OnWork)
        OnWork(FBytesRead, FBytesWritten);
}

bool TZvMailConnection::fillBuffer()
{
    checkCancel();
    if (!FSocket)
        throw EZvNetError(TZvNetErrorKind::NotConnected, QStringLiteral("Not connected."));
    QElapsedTimer timer;
    timer.start();
    while (FSocket->bytesAvailable() <= 0) {
        checkCancel();
        if (FSocket->state() != QAbstractSocket::ConnectedState) {
            if (FSocket->error() == QAbstractSocket::RemoteHostClosedError ||
                FSocket->state() == QAbstractSocket::UnconnectedState)
                throw EZvNetError(TZvNetErrorKind::ClosedByPeer,
                                  QStringLiteral("%1 closed the connection.").arg(hostPort(FHost, FPort)));
        }
        const int left = FReadTimeout - int(timer.elapsed());
        if (left <= 0) {
            FSocket->abort();
            throw EZvNetError(TZvNetErrorKind::Timeout,
                              QStringLiteral("Reading from %1 timed out.").arg(hostPort(FHost, FPort)));
        }
        if (!FSocket->waitForReadyRead(std::min(left, SliceMs)) && FSocket->bytesAvailable() <= 0) {
            const auto err = FSocket->error();
            if (err != QAbstractSocket::SocketTimeoutError && err != QAbstractSocket::UnknownSocketError &&
                err != QAbstractSocket::RemoteHostClosedError)
                failSocket(QStringLiteral("Reading from %1 failed").arg(hostPort(FHost, FPort)));
        }
    }
    // The unread rest (a line's beginning) moves to the front; the buffer
    // grows only for a line longer than it.
    if (FInPos > 0) {
        std::memmove(FIn.data(), FIn.constData() + FInPos, size_t(FInEnd - FInPos));
        FInEnd -= FInPos;
        FInPos = 0;
    }
    if (FIn.size() - FInEnd < ReadChunk / 4)
        FIn.resize(std::max(FIn.size() * 2, ReadChunk));
    const qint64 wanted = std::min<qint64>(FSocket->bytesAvailable(), FIn.size() - FInEnd);
    const qint64 n = FSocket->read(FIn.data() + FInEnd, wanted);
    if (n > 0) {
        FInEnd += n;
        FBytesRead += n;
        if (OnWork)
            OnWork(FBytesRead, FBytesWritten);
    }
    return n > 0;
}

void TZvMailConnection::dropInput()
{
    FInPos = 0;
    FInEnd = 0;
}

QByteArray TZvMailConnection::ReadLine()
{
    qsizetype scanned = FInPos;
    for (;;) {
        const char *base = FIn.constData();
        const void *hit =
            scanned < FInEnd ? std::memchr(base + scanned, '\n', size_t(FInEnd - scanned)) : nullptr;
        if (hit) {
            const qsizetype end = static_cast<const char *>(hit) - base;
            qsizetype len = end - FInPos;
            if (len > 0 && base[end - 1] == '\r')
                --len;
            if (len > FMaxLine)
                break;
            QByteArray line(base + FInPos, len);
            FInPos = end + 1;
            if (FInPos == FInEnd)
                dropInput();
            return line;
        }
        if (FInEnd - FInPos > FMaxLine + 1)
            break;
        const qsizetype consumed = FInPos;
        scanned = FInEnd;
        fillBuffer();
        scanned -= consumed; // fillBuffer moved the unread bytes to the front
    }
    // The protocol is out of step after a line that long: end the connection.
    if (FSocket)
        FSocket->abort();
    dropInput();
    throw EZvNetError(
        TZvNetErrorKind::LineTooLong,
        QStringLiteral("%1 sent a line longer than %2 bytes.").arg(hostPort(FHost, FPort)).arg(FMaxLine));
}
