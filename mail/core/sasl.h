#pragma once

#include "services/mime/id_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class EIdSASLException : public EIdException
{
public:
    using EIdException::EIdException;
};

class EIdSASLMechNeeded : public EIdSASLException
{
public:
    using EIdSASLException::EIdSASLException;
};

class EIdUserPassProviderUnassigned : public EIdSASLException
{
public:
    using EIdSASLException::EIdSASLException;
};

// A SASL mechanism (RFC 4422). Every mechanism object is listed in one
// process-wide registry for as long as it lives.
class TIdSASL
{
public:
    TIdSASL();
    virtual ~TIdSASL();
    TIdSASL(const TIdSASL &) = delete;
    TIdSASL &operator=(const TIdSASL &) = delete;

    // The answer to the server's first challenge (already Base64-decoded).
    virtual QByteArray StartAuthenticate(const QByteArray &challenge, const QString &host,
                                         const QString &protocolName) = 0;
    // The answer to each further challenge.
    virtual QByteArray ContinueAuthenticate(const QByteArray &challenge, const QString &host,
                                            const QString &protocolName);
    virtual void FinishAuthenticate() {}
    virtual bool IsReady() const { return true; }
    virtual bool IsAuthProtocolAvailable(const QStringList &announced) const;
    // The mechanism's name as servers announce it ("CRAM-MD5").
    virtual QString MechanismName() const { return QString(); }

    static QList<TIdSASL *> RegisteredMechanisms();
};

class TIdUserPassProvider
{
public:
    QString Username;
    QString Password;
};

// Mechanisms of the user-name/password family.
class TIdSASLUserPass : public TIdSASL
{
public:
    std::shared_ptr<TIdUserPassProvider> UserPassProvider;

    QString GetUsername() const;
    QString GetPassword() const;
    bool IsReady() const override;

    // The first challenge is answered by ChallengeResponse.
    QByteArray StartAuthenticate(const QByteArray &challenge, const QString &host,
                                 const QString &protocolName) override;
    // The initial response sent with the command; none for this family.
    virtual QByteArray StartResponse() { return QByteArray(); }
    virtual QByteArray ChallengeResponse(const QByteArray &challenge) = 0;
};

// The challenge-response frame of the CRAM family (RFC 2195).
class TIdSASLCRAMBase : public TIdSASLUserPass
{
public:
    QByteArray ChallengeResponse(const QByteArray &challenge) override;
    virtual QByteArray ComputeDigest(const QByteArray &key, const QByteArray &text) const
    {
        Q_UNUSED(key)
        Q_UNUSED(text)
        return QByteArray();
    }
};

class TIdSASLCRAMMD5 : public TIdSASLCRAMBase
{
public:
    // HMAC-MD5 (RFC 2104) as 32 lower-case hexadecimal digits.
    QByteArray ComputeDigest(const QByteArray &key, const QByteArray &text) const override;
    QString MechanismName() const override { return QStringLiteral("CRAM-MD5"); }
};

// A protocol reply as the SASL exchange sees it.
struct TIdSASLReply
{
    QString Code;
    QStringList Text;
};

// The protocol connection that carries the SASL exchange.
class TIdSASLConnection
{
public:
    virtual ~TIdSASLConnection() = default;
    // Sends one command line and reads its reply without checking it.
    virtual TIdSASLReply SASLCommand(const QByteArray &line) = 0;
    // Raises the protocol's reply error for this reply.
    [[noreturn]] virtual void RaiseSASLReplyError(const TIdSASLReply &reply) = 0;
};

class TIdSASLListEntry
{
public:
    std::shared_ptr<TIdSASL> SASL;
    QString DisplayName() const;
};

class TIdSASLEntries
{
public:
    TIdSASLListEntry &Add();
    qsizetype Count() const { return qsizetype(FItems.size()); }
    TIdSASLListEntry &Item(qsizetype index) { return FItems.at(size_t(index)); }
    // Deletes every entry that refers to this mechanism.
    void RemoveMechanism(const TIdSASL *mechanism);
    void Clear() { FItems.clear(); }

    // The mechanism names announced by capability lines that begin with the
    // keyword followed by a blank or "="; nothing when no lines are given.
    static std::optional<QStringList> ParseMechanisms(const QStringList *capabilities,
                                                      const QString &keyword);

    // Tries the usable mechanisms, the last added first; false when none is
    // usable (nothing is sent); raises the first refusal when all fail.
    bool Negotiate(const QString &command, const QString &host, const QString &protocolName,
                   const QString &keyword, const QStringList *capabilities, TIdSASLConnection &connection,
                   const QStringList &continuationCodes, const QStringList &successCodes);

private:
    std::vector<TIdSASLListEntry> FItems;
};
