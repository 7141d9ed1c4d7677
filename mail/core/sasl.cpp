/*
 * Runs the client side of a SASL login over any line protocol that implements TIdSASLConnection.
 * Negotiate picks the usable mechanisms from the entries, sends the command for each in turn and
 * passes decoded challenges to the mechanism until the server accepts or refuses. User-name
 * mechanisms take their credentials from a shared provider, which has to be assigned before an
 * answer is computed. Mechanisms also enter themselves in a process-wide list guarded by a mutex.
 */
#include "mail/core/sasl.h"

#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

QMutex &registryLock()
{
    // A local static is built on first use, so a mechanism that is itself a global object can
    // register whatever the initialization order.
    static QMutex lock;
    return lock;
}

QList<TIdSASL *> &registry()
{
    static QList<TIdSASL *> list;
    return list;
}

QByteArray decodeChallenge(const QStringList &text)
{
    // Reply lines are joined into one Base64 text. Trailing blanks are cut because the strict
    // decoding below rejects them.
    QString joined = text.join(QString());
    while (joined.endsWith(QLatin1Char(' ')))
        joined.chop(1);
    const auto decoded =
        QByteArray::fromBase64Encoding(joined.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EIdSASLException(QStringLiteral("The server sent a challenge that is not valid Base64."));
    return *decoded;
}

} // namespace

TIdSASL::TIdSASL()
{
    QMutexLocker lock(&registryLock());
    registry().append(this);
}

TIdSASL::~TIdSASL()
{
    QMutexLocker lock(&registryLock());
    registry().removeAll(this);
}

QList<TIdSASL *> TIdSASL::RegisteredMechanisms()
{
    QMutexLocker lock(&registryLock());
    // Returns a copy of the list made under the lock; the pointers in it do not keep the
    // mechanisms alive.
    return registry();
}

QByteArray TIdSASL::ContinueAuthenticate(const QByteArray &, const QString &, const QString &)
{
    return QByteArray();
}

bool TIdSASL::IsAuthProtocolAvailable(const QStringList &announced) const
{
    // The comparison is case-sensitive, which works because ParseMechanisms turns the announced
    // names into upper case.
    return announced.contains(MechanismName());
}

QString TIdSASLUserPass::GetUsername() const
{
    if (!UserPassProvider)
        throw EIdUserPassProviderUnassigned(QStringLiteral("Unassigned UserPassProvider!"));
    return UserPassProvider->Username;
}

QString TIdSASLUserPass::GetPassword() const
{
    if (!UserPassProvider)
        throw EIdUserPassProviderUnassigned(QStringLiteral("Unassigned UserPassProvider!"));
    return UserPassProvider->Password;
}

bool TIdSASLUserPass::IsReady() const { return UserPassProvider && !UserPassProvider->Username.isEmpty(); }

QByteArray TIdSASLUserPass::StartAuthenticate(const QByteArray &challenge, const QString &, const QString &)
{
    return ChallengeResponse(challenge);
}

QByteArray TIdSASLCRAMBase::ChallengeResponse(const QByteArray &challenge)
{
    // An empty challenge gets an empty answer without touching the provider. Otherwise the answer
    // is the user name, a blank and the digest keyed with the password.
    if (challenge.isEmpty())
        return QByteArray();
    return GetUsername().toUtf8() + ' ' + ComputeDigest(GetPassword().toUtf8(), challenge);
}

QByteArray TIdSASLCRAMMD5::ComputeDigest(const QByteArray &key, const QByteArray &text) const
{
    return QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Md5).toHex();
}

QString TIdSASLListEntry::DisplayName() const
{
    return SASL ? SASL->MechanismName() : QStringLiteral("TIdSASLListEntry");
}

TIdSASLListEntry &TIdSASLEntries::Add()
{
    FItems.emplace_back();
    return FItems.back();
}

void TIdSASLEntries::RemoveMechanism(const TIdSASL *mechanism)
{
    std::erase_if(FItems, [mechanism](const TIdSASLListEntry &e) { return e.SASL.get() == mechanism; });
}

std::optional<QStringList> TIdSASLEntries::ParseMechanisms(const QStringList *capabilities,
                                                           const QString &keyword)
{
    // No capability list is different from an empty result: nullopt lets Negotiate try everything,
    // while an empty list rules out each mechanism that checks its name there.
    if (!capabilities)
        return std::nullopt;
    QStringList result;
    for (const QString &line : *capabilities) {
        // With the keyword AUTH, "AUTH=LOGIN CRAM-MD5" yields LOGIN and CRAM-MD5, while "AUTHX"
        // fails the separator test and a bare "AUTH" is too short.
        if (line.size() <= keyword.size() || !line.startsWith(keyword, Qt::CaseInsensitive))
            continue;
        const QChar after = line.at(keyword.size());
        if (after != QLatin1Char(' ') && after != QLatin1Char('='))
            continue;
        QString rest = line.mid(keyword.size()).toUpper();
        rest.replace(QLatin1Char('='), QLatin1Char(' '));
        for (const QString &word : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!result.contains(word))
                result.append(word);
    }
    return result;
}

bool TIdSASLEntries::Negotiate(const QString &command, const QString &host, const QString &protocolName,
                               const QString &keyword, const QStringList *capabilities,
                               TIdSASLConnection &connection, const QStringList &continuationCodes,
                               const QStringList &successCodes)
{
    const std::optional<QStringList> announced = ParseMechanisms(capabilities, keyword);
    std::vector<TIdSASL *> candidates;
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        TIdSASL *m = it->SASL.get();
        if (!m)
            continue;
        if (announced && !m->IsAuthProtocolAvailable(*announced))
            continue;
        // A mechanism entered twice is tried once, at the place of its latest entry.
        if (std::find(candidates.begin(), candidates.end(), m) != candidates.end())
            continue;
        if (!m->IsReady())
            continue;
        candidates.push_back(m);
    }
    if (candidates.empty())
        return false;

    std::optional<TIdSASLReply> firstRefusal;
    for (TIdSASL *m : candidates) {
        TIdSASLReply reply =
            connection.SASLCommand((command + QLatin1Char(' ') + m->MechanismName()).toUtf8());
        bool ok = false;
        // The server may accept at once, without any challenge; then neither StartAuthenticate nor
        // FinishAuthenticate is called.
        if (successCodes.contains(reply.Code)) {
            ok = true;
        } else if (continuationCodes.contains(reply.Code)) {
            QByteArray answer = m->StartAuthenticate(decodeChallenge(reply.Text), host, protocolName);
            reply = connection.SASLCommand(answer.toBase64());
            while (continuationCodes.contains(reply.Code)) {
                answer = m->ContinueAuthenticate(decodeChallenge(reply.Text), host, protocolName);
                reply = connection.SASLCommand(answer.toBase64());
            }
            m->FinishAuthenticate();
            ok = successCodes.contains(reply.Code);
        }
        if (ok)
            return true;
        // Only the first refusal is kept, so the error raised belongs to the mechanism tried
        // first.
        if (!firstRefusal)
            firstRefusal = reply;
    }
    // There was at least one candidate and none succeeded, so firstRefusal is set here.
    connection.RaiseSASLReplyError(*firstRefusal);
    return false; // not reached: the connection raises
}
