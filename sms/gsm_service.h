#pragma once

#include "foundation/settings.h"
#include "sms/sms_gate.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

class TZvSMS;

// The client of the GSMService SMS gateway's HTTP API (version 5): send a
// message, ask a sent message's delivery status, ask the account balance.
// One Execute is one call over one HTTPS connection (TLS 1.2 or newer, the
// peer's chain and host name verified); it blocks its thread, which needs
// no event loop of its own, and never raises.
class TZvGSMService : public TZvSMSGate
{
public:
    // What went wrong in the last Execute.
    enum class Failure {
        None,
        Gateway,    // an "ERR" reply: ErrorCode
        Network,    // no reply: connection, TLS, time-out, HTTP error (NetworkError)
        Unreadable, // a reply that is neither a success nor an error
    };

    TZvGSMService();

    QString MsgId;
    double Balance = 0;
    double Cost = 0;
    QString CurrencyCode;
    int ErrorCode = 0;
    int StatusCode = 0;
    QDateTime StatusDate;
    // Whether the last balance reply was read (Balance and CurrencyCode are
    // the account's, not left-overs).
    bool BalanceKnown = false;
    Failure LastFailure = Failure::None;
    QString NetworkError;

    // Where the API lives; tests point it at a loopback gateway, whose CA
    // they add to the trusted ones.
    QUrl ApiBase;
    QList<QSslCertificate> ExtraCaCertificates;
    // The identity's proxy (none when its server is empty).
    TZvProxySettings Proxy;

    // A status call when the message has a MsgId, else a send call when it
    // has a Number (followed by a balance call), else a balance call alone.
    // A balance call alone succeeds only with a readable balance.
    [[nodiscard]] bool Execute(const TZvSMS &sms);

    // Reads a send reply into MsgId, Cost and ErrorCode.
    bool ParseSendReply(const QString &reply);
    // Read a status reply (StatusCode, StatusDate) and a balance reply
    // (Balance, CurrencyCode); true for a reply read as a success.
    bool ReadStatusReply(const QString &reply);
    bool ReadBalanceReply(const QString &reply);
    static int StatusFromText(const QString &word);
    // Sets `text` to the code's text; leaves it as passed for other codes.
    static void GetErrorText(int code, QString &text);
    // Codes 1 to 3 concern the login and the API access: the account dialog
    // answers them.
    static bool IsCredentialError(int code) { return code >= 1 && code <= 3; }

    // The request bodies, form-encoded from windows-1250 bytes.
    QByteArray SendBody(const TZvSMS &sms) const;
    QByteArray StatusBody(const TZvSMS &sms) const;
    QByteArray BalanceBody() const;
    // Pieces of a "|" reply: each trimmed, the empty ones dropped.
    static QStringList ReplyPieces(const QString &reply);

    static QString ServiceName();     // in domain form
    static QString SiteUrl();         // the gateway's web site
    static QString RegistrationUrl(); // its registration page
    static QString ActivationUrl();   // its API activation page
    static const char *UserAgent();

private:
    class Connection;
};
