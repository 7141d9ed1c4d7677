#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

class QElapsedTimer;
struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;

// What went wrong on a mail connection; the clients above pass these through
// so that a worker can tell a time-out or a cancel from a refused login.
enum class TZvNetErrorKind {
    NotConnected, // an operation on a closed connection
    HostNotFound,
    ConnectFailed, // refused, unreachable
    Timeout,       // connect, read or write took longer than allowed
    Cancelled,     // Cancel() was called from another thread
    ClosedByPeer,  // the server closed the connection
    LineTooLong,   // a line longer than the bound
    BadLine,       // a command line holding CR or LF
    TlsFailed,     // the TLS handshake failed for another reason
    Certificate,   // the server certificate did not verify
    Socket,        // any other socket error
};

class EZvNetError : public zv::Error
{
public:
    EZvNetError(TZvNetErrorKind kind, const QString &message) : zv::Error(static_cast<int>(kind), message) {}
    TZvNetErrorKind Kind() const noexcept { return static_cast<TZvNetErrorKind>(code()); }
    const QString &Message() const noexcept { return text(); }
};

// How TLS peers are judged. Certificates are always verified against the
// system store (chain and host name); the two lists below only widen that.
struct TZvTlsOptions
{
    // CAs trusted in addition to the system store (a company CA, the tests' CA).
    QList<QSslCertificate> ExtraCaCertificates;
    // SHA-256 digests of server certificates the user explicitly chose to trust
    // although they do not verify.
    QList<QByteArray> TrustedCertificateDigests;
    // The name the certificate must carry; empty = the host connected to.
    QString PeerVerifyName;
};

// A blocking TCP/TLS connection for the mail protocols, used from one worker
// thread. Plain, TLS from the first byte, or plain upgraded by StartTLS.
// Every wait is bounded by the time-outs; Cancel() may be called from any
// thread and ends a blocked call within a fraction of a second.
//
// It talks to the socket and to OpenSSL directly: received bytes are
// decrypted straight into the line buffer, which a long download of many
// messages feels (no event loop, no intermediate buffers).
class TZvMailConnection
{
public:
    TZvMailConnection();
    ~TZvMailConnection();
    TZvMailConnection(const TZvMailConnection &) = delete;
    TZvMailConnection &operator=(const TZvMailConnection &) = delete;

    static constexpr int DefaultTimeoutMs = 60000;
    static constexpr qsizetype DefaultMaxLineLength = 16 * 1024 * 1024;

    // Milliseconds; zero or less means the default (never unbounded).
    void SetConnectTimeout(int ms);
    void SetReadTimeout(int ms);
    int ConnectTimeout() const { return FConnectTimeout; }
    int ReadTimeout() const { return FReadTimeout; }
    // The longest line ReadLine accepts (without its line break).
    void SetMaxLineLength(qsizetype length);

    TZvTlsOptions &TlsOptions() { return FTls; }
    const TZvTlsOptions &TlsOptions() const { return FTls; }

    void Connect(const QString &host, quint16 port, bool tlsFromStart);
    // Upgrades the open plain connection (after STLS / STARTTLS was accepted).
    void StartTLS();
    void Disconnect();
    bool Connected() const;
    bool IsEncrypted() const;
    QString Host() const { return FHost; }
    quint16 Port() const { return FPort; }
    QSslCertificate PeerCertificate() const;
    // The certificate that failed verification in the last connect or
    // StartTLS (null when none did), for the user's trust decision.
    QSslCertificate RejectedCertificate() const { return FRejectedCertificate; }
    // The host name of this machine, for HELO/EHLO.
    static QString LocalHostName();

    // Writes go out at once unless a write buffer is open; a buffer is sent
    // when it is closed (and in pieces when it grows large).
    void Write(const QByteArray &data);
    // A protocol line: CR LF is appended; a line holding CR or LF is refused
    // so that input can never smuggle a second command.
    void WriteLine(const QByteArray &line);
    void OpenWriteBuffer();
    void CloseWriteBuffer(); // sends what is buffered
    void ClearWriteBuffer(); // drops it (after an error)
    bool WriteBuffering() const { return FBuffering; }

    // One line without its CR LF (or bare LF).
    QByteArray ReadLine();
    // The same as a view into the read buffer, valid until the next read: no
    // copy for a caller that only passes the line on.
    QByteArrayView ReadLineView();

    // Thread-safe: makes the blocked or next call fail with Cancelled and
    // closes the connection. Stays set until ResetCancel().
    void Cancel();
    void ResetCancel();
    bool CancelRequested() const { return FCancel.load(); }

    qint64 BytesRead() const { return FBytesRead; }
    qint64 BytesWritten() const { return FBytesWritten; }
    // Called with the running byte count of reads and writes (progress).
    std::function<void(qint64 read, qint64 written)> OnWork;

private:
    void handshake(int timeoutMs);
    ssl_ctx_st *newTlsContext() const;
    // Waits until the socket is ready for `events` (poll flags), in slices
    // that notice a cancel; past `timeoutMs` since `timer` started the
    // connection is closed and a Timeout with `timeoutText` thrown.
    void waitReady(short events, const QElapsedTimer &timer, int timeoutMs, const QString &timeoutText);
    qint64 readSome(char *to, qint64 max);
    bool fillBuffer();
    void dropInput();
    void flushOut();
    void closeSocket();
    [[noreturn]] void failErrno(const QString &what, int error);
    [[noreturn]] void failTls(const QString &reason);
    [[noreturn]] void failClosed();
    void checkCancel();
    QString certificateText(const QSslCertificate &cert) const;
    static int verifyPeer(int ok, x509_store_ctx_st *store);

    int FFd = -1;
    ssl_ctx_st *FCtx = nullptr;
    ssl_st *FSsl = nullptr;
    bool FEncrypted = false;
    bool FPeerClosed = false;
    QSslCertificate FPeerCertificate;
    QList<QSslError> FVerifyErrors;
    TZvTlsOptions FTls;
    QString FHost;
    quint16 FPort = 0;
    int FConnectTimeout = DefaultTimeoutMs;
    int FReadTimeout = DefaultTimeoutMs;
    qsizetype FMaxLine = DefaultMaxLineLength;
    // Received bytes not read yet are FIn[FInPos, FInEnd); FIn's size is the
    // buffer's capacity.
    QByteArray FIn;
    qsizetype FInPos = 0;
    qsizetype FInEnd = 0;
    QByteArray FOut;
    bool FBuffering = false;
    QSslCertificate FRejectedCertificate;
    std::atomic<bool> FCancel{false};
    qint64 FBytesRead = 0;
    qint64 FBytesWritten = 0;
};
