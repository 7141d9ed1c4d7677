/*
 * Manages the encryption of a mail client's connection, either from the first byte or by upgrading
 * a plain one. The mode is set before OpenConnection(); for an upgrade, TLSPending() tells that it
 * is still due and StartTLS() carries it out. FPassThrough is the state they share: true as long
 * as data goes unencrypted. The methods for a failed, refused or missing upgrade close the
 * connection before they throw.
 */
#include "mail/core/tls_client.h"

#include "mail/core/logging.h"

TIdExplicitTLSClient::TIdExplicitTLSClient(quint16 regularPort, quint16 implicitTLSPort)
    : Port(regularPort), FConnection(std::make_unique<TZvMailConnection>()), FRegularPort(regularPort),
      FImplicitTLSPort(implicitTLSPort)
{}

TIdExplicitTLSClient::~TIdExplicitTLSClient()
{
    // Closes the connection layer directly, without the goodbye that Disconnect() can send.
    if (FConnection)
        FConnection->Disconnect();
}

bool TIdExplicitTLSClient::Connected() const { return FConnection->Connected(); }

bool TIdExplicitTLSClient::SupportsTLS() const
{
    const QString capability = TLSCapability();
    if (capability.isEmpty())
        return false;
    // Compares whole entries, ignoring case and outer blanks, so a longer entry that merely
    // contains the capability does not match.
    for (const QString &c : Capabilities)
        if (c.trimmed().compare(capability, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TIdExplicitTLSClient::CheckIfCanUseTLS() const
{
    if (FIOHandler != TIdIOHandlerKind::SSL)
        throw EIdTLSClientSSLIOHandlerRequred(QStringLiteral("SSL IOHandler is required for this setting"));
}

void TIdExplicitTLSClient::SetUseTLS(TIdUseTLS value)
{
    if (Connected())
        throw EIdTLSClientCanNotSetWhileConnected(
            QStringLiteral("This value can not be set while the client is connected."));
    if (value != utNoTLSSupport)
        CheckIfCanUseTLS();
    if (value == FUseTLS)
        return;
    // The port follows the mode as long as it holds one of the two defaults. With 25 and 465, a
    // change to implicit TLS turns 25 into 465 and the way back restores 25, while 2525 is left
    // alone.
    if (value == utUseImplicitTLS) {
        if (Port == FRegularPort)
            Port = FImplicitTLSPort;
    } else if (Port == FImplicitTLSPort) {
        Port = FRegularPort;
    }
    FUseTLS = value;
}

void TIdExplicitTLSClient::SetIOHandler(TIdIOHandlerKind kind)
{
    FIOHandler = kind;
    // A TLS mode kept without the SSL handler would make OpenConnection() throw.
    if (kind != TIdIOHandlerKind::SSL && FUseTLS != utNoTLSSupport)
        FUseTLS = utNoTLSSupport;
}

void TIdExplicitTLSClient::OpenConnection()
{
    if ((FUseTLS == utUseRequireTLS || FUseTLS == utUseExplicitTLS || FUseTLS == utUseImplicitTLS) &&
        FIOHandler != TIdIOHandlerKind::SSL)
        throw EIdTLSClientSSLIOHandlerRequred(QStringLiteral("SSL IOHandler is required for this setting"));
    FPassThrough = FUseTLS != utUseImplicitTLS;
    FConnection->SetConnectTimeout(ConnectTimeout);
    FConnection->SetReadTimeout(ReadTimeout);
    try {
        FConnection->Connect(Host, Port, !FPassThrough);
    } catch (const EZvNetError &e) {
        // Other failures, such as a timeout, keep their own exception; HandshakeFailed() never
        // returns.
        if (e.Kind() == TZvNetErrorKind::Certificate || e.Kind() == TZvNetErrorKind::TlsFailed)
            HandshakeFailed(e);
        throw;
    }
}

bool TIdExplicitTLSClient::TLSPending() const
{
    return FIOHandler == TIdIOHandlerKind::SSL && FPassThrough &&
           (FUseTLS == utUseExplicitTLS || FUseTLS == utUseRequireTLS);
}

void TIdExplicitTLSClient::StartTLS()
{
    if (FIOHandler != TIdIOHandlerKind::SSL || !FPassThrough)
        return;
    try {
        FConnection->StartTLS();
        FPassThrough = false;
    } catch (const EZvNetError &e) {
        // A cancelled handshake is no TLS error and is passed on as it is.
        if (e.Kind() == TZvNetErrorKind::Cancelled)
            throw;
        HandshakeFailed(e);
    }
}

void TIdExplicitTLSClient::HandshakeFailed(const EZvNetError &error)
{
    // A failing goodbye is just logged, so that it cannot take the place of the handshake error.
    if (Connected()) {
        try {
            Disconnect(true);
        } catch (...) {
            qCDebug(zvLogMail) << "saying goodbye before closing for TLS:" << zv::currentExceptionText();
        }
    }
    CloseConnection();
    // The connection layer's text names the certificate and why it failed;
    // "SSL is not available" would hide a possible interception.
    throw EIdTLSClientTLSHandShakeFailed(error.Message(), error.Kind() == TZvNetErrorKind::Certificate);
}

void TIdExplicitTLSClient::TLSCommandRefused(const QString &serverReply)
{
    if (Connected()) {
        try {
            Disconnect(true);
        } catch (...) {
            qCDebug(zvLogMail) << "saying goodbye before closing for TLS:" << zv::currentExceptionText();
        }
    }
    CloseConnection();
    QString text = FUseTLS == utUseRequireTLS ? QStringLiteral("SSL is not available on this server.")
                                              : QStringLiteral("Start SSL negotiation command failed.");
    if (!serverReply.isEmpty())
        text += QStringLiteral(" The server answered: ") + serverReply;
    throw EIdTLSClientTLSNotAvailable(text);
}

void TIdExplicitTLSClient::TLSNotOffered(const QString &command)
{
    // An account that asks for encryption never sends its login in clear
    // text by default: only an explicit decision of the application may.
    bool goOn = false;
    // With required TLS the handler is not even asked. Otherwise goOn stays false unless the
    // handler sets it, so having no handler means refusal.
    if (FUseTLS != utUseRequireTLS && OnTLSNotAvailable)
        OnTLSNotAvailable(this, goOn);
    // The one way to return normally: the connection stays open and unencrypted.
    if (goOn)
        return;
    if (Connected()) {
        try {
            Disconnect(true);
        } catch (...) {
            qCDebug(zvLogMail) << "saying goodbye before closing for TLS:" << zv::currentExceptionText();
        }
    }
    CloseConnection();
    throw EIdTLSClientTLSNotAvailable(
        QStringLiteral("The server does not offer encryption (%1). The login was not sent in clear text.")
            .arg(command));
}

void TIdExplicitTLSClient::CloseConnection()
{
    FConnection->Disconnect();
    // Back to the state of a plain connection, so that an upgrade counts as due again after a
    // reconnect.
    FPassThrough = true;
}

void TIdExplicitTLSClient::Disconnect(bool notifyPeer)
{
    if (notifyPeer && Connected()) {
        try {
            DisconnectNotifyPeer();
        } catch (const EZvNetError &e) {
            // The connection is going away anyway.
            qCDebug(zvLogMail) << "saying goodbye:" << e.Message();
        } catch (...) {
            // Other exceptions are passed on, but the connection is closed first.
            CloseConnection();
            throw;
        }
    }
    CloseConnection();
}
