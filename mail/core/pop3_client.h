#pragma once

#include "mail/core/message_transport.h"
#include "mail/core/sasl.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

enum TIdPOP3AuthenticationType { patUserPass, patAPOP, patSASL };

// A POP3 reply (RFC 1939, with the response codes of RFC 2449 and RFC 3206).
class TIdReplyPOP3
{
public:
    QString Code = QStringLiteral("+OK");
    QStringList Text;

    QString EnhancedCode() const { return FEnhancedCode; }
    // Upper-cased, bracketed; only the five known codes; empty clears it.
    void SetEnhancedCode(const QString &value);

    // Parses the reply's lines.
    void SetReply(const QList<QByteArray> &lines);
    QStringList FormattedReply() const;
    static bool IsValidCode(const QString &code);

private:
    QString FEnhancedCode;
};

class EIdReplyPOP3Error : public EIdException
{
public:
    EIdReplyPOP3Error(const TIdReplyPOP3 &reply);
    const QString &ReplyCode() const noexcept { return FCode; }
    const QString &EnhancedCode() const noexcept { return FEnhancedCode; }

private:
    QString FCode;
    QString FEnhancedCode;
};

class EIdDoesNotSupportAPOP : public EIdException
{
public:
    using EIdException::EIdException;
};

class EIdPOP3ReplyInvalidEnhancedCode : public EIdException
{
public:
    using EIdException::EIdException;
};

// The POP3 client (RFC 1939, CAPA of RFC 2449, STLS of RFC 2595, SASL of
// RFC 5034). Blocks the calling thread; one thread at a time.
class TIdPOP3 : public TIdMessageTransport, private TIdSASLConnection
{
public:
    TIdPOP3();
    ~TIdPOP3() override;

    TIdPOP3AuthenticationType AuthType = patUserPass;
    bool AutoLogin = true;
    QString Username;
    QString Password;
    TIdSASLEntries SASLMechanisms;

    void Connect();
    void Login();
    int MessageCount();
    qint64 MessageSize(int messageNumber);
    // messageNumber < 0: the whole list ("number uid" lines).
    bool UniqueIds(QStringList &list, int messageNumber = -1);
    // The header lines of a message ("TOP n 0") up to the end line.
    [[nodiscard]] bool RetrieveHeader(int messageNumber, TIdMessageSink &message);
    // The same into a message object, which is cleared first.
    [[nodiscard]] bool RetrieveHeader(int messageNumber, TIdMessage &message);
    // The whole message read into the message object as it arrives (parts
    // are decoded on the way, attachments into their content files); false
    // (nothing read, the message untouched) on a negative reply. A message
    // text that cannot be parsed raises after the data was read to its end,
    // so the session can go on.
    [[nodiscard]] bool Retrieve(int messageNumber, TIdMessage &message);
    // The whole message; false (nothing read) on a negative reply. A broken
    // connection mid-message raises, and the sink holds an incomplete copy.
    [[nodiscard]] bool RetrieveRaw(int messageNumber, TIdMessageSink &message);
    [[nodiscard]] bool RetrieveRaw(int messageNumber, QList<QByteArray> &lines);
    [[nodiscard]] bool DeleteMessage(int messageNumber);
    void KeepAlive();
    bool ReadCapabilities();

    // Sending ahead (PIPELINING of RFC 2449): the next commands go out
    // before the replies to earlier ones were read, so the server works
    // while the client stores. Only when the server announced PIPELINING.
    bool CanPipeline() const;
    // Sends "RETR n" now; RetrieveRaw(n, ...) reads its reply later. False
    // (nothing sent) without PIPELINING.
    bool RetrieveAhead(int messageNumber);
    // Sends "DELE n" for each number; with PIPELINING in one write and their
    // replies read later, else one command and reply at a time. A refused
    // DELE is logged, not raised.
    void DeleteMessages(const QList<int> &messageNumbers);
    // "LIST n" for each number, sent in groups with PIPELINING; -1 for a
    // size that cannot be read. A refused LIST raises EIdReplyPOP3Error.
    QList<qint64> MessageSizes(const QList<int> &messageNumbers);
    // Commands sent ahead whose replies were not read yet.
    qsizetype PendingReplies() const { return qsizetype(FPending.size()); }
    // Reads the replies of every command sent ahead.
    void ReadPendingReplies();
    // The DELE commands the server accepted since the connection was made.
    int DeletedCount() const { return FDeletedCount; }

    QString APOPToken() const { return FAPOPToken; }
    bool HasAPOP() const { return FHasAPOP; }
    bool HasCAPA() const { return FHasCAPA; }
    const TIdReplyPOP3 &LastCmdResult() const { return FLastReply; }

    // "+OK" expected; any other reply raises EIdReplyPOP3Error.
    const TIdReplyPOP3 &SendCmd(const QByteArray &command, bool expectOK = true);
    const TIdReplyPOP3 &GetResponse(bool expectOK = true);

    // MD5 of time stamp and password as 32 lower-case hexadecimal digits.
    static QByteArray APOPDigest(const QByteArray &timeStamp, const QByteArray &password);

protected:
    QString TLSCapability() const override { return QStringLiteral("STLS"); }
    void DisconnectNotifyPeer() override;

private:
    // The size in the last "+OK n size" reply of LIST; -1 when it cannot be read.
    qint64 lastListedSize() const;
    TIdSASLReply SASLCommand(const QByteArray &line) override;
    [[noreturn]] void RaiseSASLReplyError(const TIdSASLReply &reply) override;
    // Reads the replies of commands sent ahead, up to the RETR of
    // `messageNumber` (true: its reply is next) or all of them (false).
    // Messages sent ahead and not asked for are read past.
    bool ReadPendingUpTo(int messageNumber);
    bool ReadRetrieveReply(TIdMessageSink &message);

    struct TPendingCommand
    {
        bool Retrieve = false;
        int MessageNumber = 0;
    };
    std::deque<TPendingCommand> FPending;
    int FDeletedCount = 0;
    TIdReplyPOP3 FLastReply;
    QString FAPOPToken;
    bool FHasAPOP = false;
    bool FHasCAPA = false;
};
