#pragma once

#include "mail/core/message_transport.h"
#include "mail/core/sasl.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TIdEMailAddressList;
class TIdMessage;

enum TIdSMTPAuthenticationType { satNone, satDefault, satSASL };

class EIdSMTPReplyInvalidReplyString : public EIdException
{
public:
    using EIdException::EIdException;
};

class EIdSMTPReplyInvalidClass : public EIdException
{
public:
    using EIdException::EIdException;
};

// An address that cannot go into an envelope command as it is.
class EIdSMTPInvalidAddress : public EIdException
{
public:
    using EIdException::EIdException;
};

// The enhanced status code of RFC 3463 ("5.1.1").
class TIdSMTPEnhancedCode
{
public:
    int StatusClass() const { return FStatusClass; }
    void SetStatusClass(int value);
    int Subject = 0;
    int Details = 0;
    bool Available() const { return FAvailable; }
    void SetAvailable(bool value);

    QString ReplyAsStr() const;
    void SetReplyAsStr(const QString &text);
    static bool IsValidReplyCode(const QString &text);

private:
    int FStatusClass = 2;
    bool FAvailable = false;
};

class TIdReplySMTP
{
public:
    QString Code;
    QStringList Text;
    TIdSMTPEnhancedCode EnhancedCode;

    int NumericCode() const { return Code.toInt(); }
    void SetReply(const QList<QByteArray> &lines);
    QStringList FormattedReply() const;
};

class EIdSMTPReplyError : public EIdException
{
public:
    explicit EIdSMTPReplyError(const TIdReplySMTP &reply);
    int ErrorCode() const noexcept { return FCode; }
    const TIdSMTPEnhancedCode &EnhancedCode() const noexcept { return FEnhanced; }

private:
    int FCode;
    TIdSMTPEnhancedCode FEnhanced;
};

// The greeting, STARTTLS and the mail transaction (RFC 5321, RFC 3207, the
// pipelining of RFC 2920).
class TIdSMTPBase : public TIdMessageTransport
{
public:
    TIdSMTPBase();

    QString MailAgent;
    QString HeloName;
    bool UseEhlo() const { return FUseEhlo; }
    virtual void SetUseEhlo(bool value);
    bool PipeLine() const { return FPipeLine; }
    void SetPipeLine(bool value);
    std::function<void(TIdSMTPBase *sender, const QString &address, int code, const QString &text,
                       bool &VContinue)>
        OnFailedRecipient;

    const TIdReplySMTP &LastCmdResult() const { return FLastReply; }

    // Sends the message to its To, Cc and Bcc addresses (SendTo).
    void SendMessage(TIdMessage &message);
    virtual void SendTo(TIdMessage &message, const TIdEMailAddressList &recipients) = 0;
    // Any reply when `accepted` is empty; otherwise other codes raise.
    const TIdReplySMTP &SendCmd(const QByteArray &command, const QList<int> &accepted = {});
    const TIdReplySMTP &GetResponse(const QList<int> &accepted = {});

protected:
    QString TLSCapability() const override { return QStringLiteral("STARTTLS"); }
    void DisconnectNotifyPeer() override;
    void SendGreeting();
    void StartTLSIfDue();
    // The envelope and the data of one message; `writeData` writes the
    // message text after DATA (without the end line). `eightBitBody`
    // declares 8-bit text in MAIL FROM (RFC 6152).
    void SendTransaction(const QString &sender, const QStringList &recipients,
                         const std::function<void()> &writeData, bool eightBitBody = false);
    bool ServerTakes8BitMime() const;

    TIdReplySMTP FLastReply;
    bool FUseEhlo = true;
    bool FPipeLine = false;

private:
    void sendNoPipelining(const QByteArray &from, const QList<QByteArray> &to, const QStringList &recipients,
                          const std::function<void()> &writeData);
    void sendPipelined(const QByteArray &from, const QList<QByteArray> &to, const QStringList &recipients,
                       const std::function<void()> &writeData);
    void sendData(const std::function<void()> &writeData);
    bool acceptFailedRecipient(const QString &address);
};

class TIdSMTP : public TIdSMTPBase, private TIdSASLConnection
{
public:
    TIdSMTP();

    TIdSMTPAuthenticationType AuthType = satDefault;
    QString Username;
    QString Password;
    TIdSASLEntries SASLMechanisms;

    void SetUseEhlo(bool value) override;
    void SetUseTLS(TIdUseTLS value) override;

    void Connect();
    void Disconnect(bool notifyPeer = true) override;
    bool Authenticated() const { return FDidAuthenticate; }
    [[nodiscard]] bool EnsureAuthenticated();
    // Sends message text (internet message format, any line ends) from the
    // envelope sender to the recipients.
    void SendRaw(const QString &sender, const QStringList &recipients, const QByteArray &message);
    // Authenticates when due, sets the "X-Mailer" header to MailAgent and
    // sends the message from its From address to the recipients.
    void SendTo(TIdMessage &message, const TIdEMailAddressList &recipients) override;
    QString VerifyAddress(const QString &address);
    void ExpandList(const QString &address);

private:
    TIdSASLReply SASLCommand(const QByteArray &line) override;
    [[noreturn]] void RaiseSASLReplyError(const TIdSASLReply &reply) override;

    bool FDidAuthenticate = false;
};
