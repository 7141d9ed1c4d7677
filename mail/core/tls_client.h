#pragma once

#include "platform/net/mail_connection.h"
#include "services/mime/id_exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

enum TIdUseTLS { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };

// Which I/O handler a client talks through: the plain socket handler, or the
// TLS handler, which can pass bytes through unencrypted until TLS starts.
enum class TIdIOHandlerKind { Socket, SSL };

class EIdTLSClientException : public EIdException
{
public:
    using EIdException::EIdException;
};

class EIdTLSClientSSLIOHandlerRequred : public EIdTLSClientException
{
public:
    using EIdTLSClientException::EIdTLSClientException;
};

class EIdTLSClientCanNotSetWhileConnected : public EIdTLSClientException
{
public:
    using EIdTLSClientException::EIdTLSClientException;
};

class EIdTLSClientTLSNotAvailable : public EIdTLSClientException
{
public:
    using EIdTLSClientException::EIdTLSClientException;
};

// The TLS handshake failed; CertificateRejected() tells a certificate that
// did not verify from other handshake failures.
class EIdTLSClientTLSHandShakeFailed : public EIdTLSClientException
{
public:
    EIdTLSClientTLSHandShakeFailed(const QString &message, bool certificateRejected)
        : EIdTLSClientException(message), FCertificate(certificateRejected)
    {}
    bool CertificateRejected() const noexcept { return FCertificate; }

private:
    bool FCertificate;
};

// Base of the mail protocol clients: plain, implicit TLS or TLS started by a
// protocol command, over one blocking mail connection. Once encryption was
// asked for, the client never goes on in clear text without it.
class TIdExplicitTLSClient
{
public:
    TIdExplicitTLSClient(quint16 regularPort, quint16 implicitTLSPort);
    virtual ~TIdExplicitTLSClient();
    TIdExplicitTLSClient(const TIdExplicitTLSClient &) = delete;
    TIdExplicitTLSClient &operator=(const TIdExplicitTLSClient &) = delete;

    QString Host;
    quint16 Port;
    // Milliseconds; zero or less is the connection's default (never unbounded).
    int ConnectTimeout = 0;
    int ReadTimeout = 0;

    TIdUseTLS UseTLS() const { return FUseTLS; }
    virtual void SetUseTLS(TIdUseTLS value);
    TIdIOHandlerKind IOHandler() const { return FIOHandler; }
    void SetIOHandler(TIdIOHandlerKind kind);
    // CA certificates and trust decisions for the TLS handler.
    TZvTlsOptions &TlsOptions() { return FConnection->TlsOptions(); }

    QStringList Capabilities;
    // Asked when the server does not offer TLS in explicit mode. The
    // connection goes on in clear text only when the handler sets VContinue;
    // without a handler the login does not happen.
    std::function<void(TIdExplicitTLSClient *sender, bool &VContinue)> OnTLSNotAvailable;

    bool Connected() const;
    // Ends the connection; with notification the protocol's goodbye is sent
    // first. A refused goodbye is raised after the connection is closed.
    virtual void Disconnect(bool notifyPeer = true);
    // Thread-safe: ends a blocked call of the worker thread.
    void Cancel() { FConnection->Cancel(); }
    bool IsEncrypted() const { return FConnection->IsEncrypted(); }
    TZvMailConnection &Connection() { return *FConnection; }

    quint16 RegularPort() const { return FRegularPort; }
    quint16 ImplicitTLSPort() const { return FImplicitTLSPort; }

protected:
    // Opens the connection, TLS from the first byte in implicit mode.
    void OpenConnection();
    // The server offers TLS: one of its capability lines is the protocol's
    // TLS command (POP3 "STLS", SMTP "STARTTLS").
    bool SupportsTLS() const;
    // The capability that announces TLS; empty: the protocol has none.
    virtual QString TLSCapability() const { return {}; }
    // Switches the open plain connection to TLS.
    void StartTLS();
    // In explicit mode, still waiting for TLS to start.
    bool TLSPending() const;
    [[noreturn]] void TLSCommandRefused(const QString &serverReply);
    // Raises unless the application explicitly allowed clear text.
    void TLSNotOffered(const QString &command);
    [[noreturn]] void HandshakeFailed(const EZvNetError &error);
    // Sends the protocol's goodbye and reads its answer.
    virtual void DisconnectNotifyPeer() {}
    void CheckIfCanUseTLS() const;
    void CloseConnection();

    std::unique_ptr<TZvMailConnection> FConnection;
    TIdUseTLS FUseTLS = utNoTLSSupport;
    TIdIOHandlerKind FIOHandler = TIdIOHandlerKind::SSL;
    bool FPassThrough = true;
    quint16 FRegularPort;
    quint16 FImplicitTLSPort;
};
