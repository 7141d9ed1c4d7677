#pragma once

#include "foundation/settings.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class TAutoDiscoverRequest;

// One server of a discovery reply.
class TAutoDiscoverProtocol
{
public:
    enum TEncryption { encNone, encStartTls, encSsl };

    bool Found = false;
    QString Host;
    int Port = 0;
    bool FullAddressLogin = false;
    // Any TLS (STARTTLS or from the first byte); Encryption tells which.
    bool UseSSL = false;
    TEncryption Encryption = encNone;
    bool AuthRequired = false;

    void Clear() { *this = TAutoDiscoverProtocol(); }
};

// Where one discovery reply came from, for the user's decision on replies
// that were not fetched over verified HTTPS from the address asked.
struct TAutoDiscoverSource
{
    QUrl Asked;
    QUrl Answered; // after redirects
    bool Https = false;
    bool OtherHost = false;
    bool Trusted() const { return Https && !OtherHost; }
};

// Finds the POP3 and SMTP servers of a mail domain by asking six well-known
// configuration addresses in turn (autoconfiguration and Autodiscover
// formats). Requests run in a thread of their own; everything else, and both
// events, on the thread that owns the object.
//
// Safety: the address is sent (POST) only over HTTPS; plain HTTP asks with a
// GET. A reply that came over plain HTTP or from another host after a
// redirect is used only when ConfirmSource agrees (without it: never).
// Replies are capped at MaxReplyBytes and parsed without DTDs.
class TAutoDiscover : public QObject
{
    Q_OBJECT

public:
    explicit TAutoDiscover(QObject *parent = nullptr);
    ~TAutoDiscover() override;

    static constexpr qint64 MaxReplyBytes = 256 * 1024;
    static constexpr int AttemptCount = 6;

    QString Email;
    QString Domain;
    QString XML;
    TAutoDiscoverProtocol IMAP, POP3, SMTP;
    TZvProxySettings Proxy;
    int ReadTimeoutMs = 60000;
    // The source of the reply that filled the records.
    TAutoDiscoverSource Source;

    std::function<void()> OnGetConfig;
    std::function<void()> OnError;
    // Asked before a reply from an untrusted source is used.
    std::function<bool(const TAutoDiscover &sender)> ConfirmSource;
    // Where a logical address is really fetched (tests point every host at
    // loopback servers); unset: the address itself.
    std::function<QUrl(const QUrl &)> MapUrl;

    void Start();
    bool Running() const { return FRequest != nullptr; }

    // The address of request n (0..5), and whether it carries the address as
    // a POST body.
    QUrl RequestUrl(int n) const;
    static bool PostsAddress(int n) { return n < 4; }

    // Fills the records from a reply body alone (earlier ones are cleared);
    // false when it is unusable.
    bool ParseReply();

private:
    bool RequestNext();
    void RequestDone();

    int FAttempt = 0;
    bool FFailed = false;
    TAutoDiscoverRequest *FRequest = nullptr;
};
