/*
 * Runs a POP3 session: it reads the greeting and capabilities, logs in, then sends commands and
 * takes their replies strictly in order. Each reply is parsed into one shared last reply, which
 * the next one overwrites. When the server offers pipelining, RETR and DELE can be written ahead;
 * a queue records them in the order their replies will arrive. An ordinary command first reads
 * what that queue still owes, so a reply is never matched to the wrong command.
 */
#include "mail/core/pop3_client.h"

#include "mail/core/logging.h"
#include "mail/core/message.h"

#include <QCryptographicHash>

#include <optional>

namespace {

const QStringList &enhancedCodes()
{
    static const QStringList codes{QStringLiteral("IN-USE"), QStringLiteral("LOGIN-DELAY"),
                                   QStringLiteral("SYS/PERM"), QStringLiteral("SYS/TEMP"),
                                   QStringLiteral("AUTH")};
    return codes;
}

// Returns the code in its standard spelling, so "+ok" becomes "+OK" and later comparisons can be
// case-sensitive. An empty result means that the text is no reply code.
QString recognised(const QString &code)
{
    for (const char *c : {"+OK", "-ERR", "+"})
        if (code.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c);
    return QString();
}

// Where the code of a reply line ends: the first blank or "-" (after the
// first character when the line begins with "-"), else the line's end.
qsizetype codeEnd(const QString &line)
{
    // Skipping the first character keeps the dash of "-ERR" from ending the code at once: "-ERR
    // no" gives 4, and "+OK-more" gives 3.
    const qsizetype from = line.startsWith(QLatin1Char('-')) ? 1 : 0;
    for (qsizetype i = from; i < line.size(); ++i)
        if (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('-'))
            return i;
    return line.size();
}

} // namespace

bool TIdReplyPOP3::IsValidCode(const QString &code)
{
    return code.trimmed().isEmpty() || !recognised(code).isEmpty();
}

// Accepts the code with or without brackets and in either case: "in-use" is stored as "[IN-USE]".
// The name must match a known one exactly, and a refused value leaves the former code in place.
void TIdReplyPOP3::SetEnhancedCode(const QString &value)
{
    if (value.isEmpty()) {
        FEnhancedCode.clear();
        return;
    }
    QString v = value.toUpper();
    if (!v.startsWith(QLatin1Char('[')))
        v.prepend(QLatin1Char('['));
    if (!v.endsWith(QLatin1Char(']')))
        v.append(QLatin1Char(']'));
    if (!enhancedCodes().contains(v.mid(1, v.size() - 2)))
        throw EIdPOP3ReplyInvalidEnhancedCode(QStringLiteral("Invalid Enhanced Code: ") + value);
    FEnhancedCode = v;
}

// The first line decides the reply's code; later lines only lose a recognised code from their
// text. Each line adds one entry to Text, an empty one for a bare "+OK". If no line has a
// recognised code, the reply counts as "-ERR".
void TIdReplyPOP3::SetReply(const QList<QByteArray> &lines)
{
    Code.clear();
    Text.clear();
    FEnhancedCode.clear();
    bool anyRecognised = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        const qsizetype end = codeEnd(line);
        const QString code = recognised(line.left(end));
        if (!code.isEmpty())
            anyRecognised = true;
        if (i == 0)
            Code = code;
        QString text = code.isEmpty() ? line : line.mid(end + 1);
        if (i == 0 && Code == QLatin1String("-ERR") && text.startsWith(QLatin1Char('['))) {
            const qsizetype close = text.indexOf(QLatin1Char(']'));
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            // A blank inside the brackets means that this is ordinary text. For "[IN-USE] Mailbox
            // locked" the bracket closes at 7 and the blank is at 8, so the code is split off and
            // "Mailbox locked" remains.
            if (close > 0 && (blank < 0 || close < blank)) {
                const QString inner = text.mid(1, close - 1).toUpper();
                for (const QString &known : enhancedCodes()) {
                    // Compared by prefix, so a longer code that begins with a known one is
                    // accepted too; it is stored as the server wrote it.
                    if (inner.startsWith(known)) {
                        FEnhancedCode = text.left(close + 1);
                        text = text.mid(close + 1).trimmed();
                        break;
                    }
                }
            }
        }
        Text.append(text);
    }
    if (Code.isEmpty() && !anyRecognised)
        Code = QStringLiteral("-ERR");
}

QStringList TIdReplyPOP3::FormattedReply() const
{
    QStringList out;
    if (Text.isEmpty()) {
        out << Code;
        return out;
    }
    for (qsizetype i = 0; i < Text.size(); ++i) {
        QString line = Code;
        // A dash after the code announces another line and a blank marks the last: two texts give
        // "+OK-a" and "+OK b", the form GetResponse reads.
        if (!Code.isEmpty())
            line += i + 1 < Text.size() ? QLatin1Char('-') : QLatin1Char(' ');
        if (Code == QLatin1String("-ERR") && !FEnhancedCode.isEmpty())
            line += FEnhancedCode + QLatin1Char(' ');
        out << line + Text.at(i);
    }
    return out;
}

// Copies the reply's parts, so the exception stays valid after the next command overwrites the
// last reply.
EIdReplyPOP3Error::EIdReplyPOP3Error(const TIdReplyPOP3 &reply)
    : EIdException(reply.Text.join(QLatin1Char('\n'))), FCode(reply.Code), FEnhancedCode(reply.EnhancedCode())
{}

TIdPOP3::TIdPOP3() : TIdMessageTransport(110, 995) {}

TIdPOP3::~TIdPOP3() = default;

// Returns a reference to the shared last reply, so a caller that needs it beyond the next command
// must copy it. With expectOK, the continuation code "+" is raised as an error as well.
const TIdReplyPOP3 &TIdPOP3::GetResponse(bool expectOK)
{
    QList<QByteArray> lines;
    for (;;) {
        QByteArray line = FConnection->ReadLine();
        lines.append(line);
        const QString s = QString::fromUtf8(line);
        const qsizetype end = codeEnd(s);
        // A reply continues only when its code is followed by "-".
        if (end >= s.size() || s.at(end) != QLatin1Char('-') || recognised(s.left(end)).isEmpty())
            break;
    }
    FLastReply.SetReply(lines);
    if (expectOK && FLastReply.Code != QLatin1String("+OK"))
        throw EIdReplyPOP3Error(FLastReply);
    return FLastReply;
}

const TIdReplyPOP3 &TIdPOP3::SendCmd(const QByteArray &command, bool expectOK)
{
    // Replies still owed to commands sent ahead come first.
    ReadPendingUpTo(-1);
    FConnection->WriteLine(command);
    return GetResponse(expectOK);
}

// Depends on the list that ReadCapabilities fills; while that is empty the commands go out one at
// a time.
bool TIdPOP3::CanPipeline() const
{
    for (const QString &c : Capabilities)
        if (c.section(u' ', 0, 0).compare(QLatin1String("PIPELINING"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Writes RETR without reading its reply; RetrieveRaw for the same number collects it later. False
// means that nothing was written. An ordinary command sent in between reads the waiting message
// and discards it.
bool TIdPOP3::RetrieveAhead(int messageNumber)
{
    if (!CanPipeline())
        return false;
    FConnection->WriteLine("RETR " + QByteArray::number(messageNumber));
    FPending.push_back({true, messageNumber});
    return true;
}

namespace {

// Takes the data lines of a message nobody asked for any more.
class TDiscardSink : public TIdMessageSink
{
public:
    void AddLine(QByteArrayView) override {}
};

} // namespace

// Returns true with the wanted RETR still at the head of the queue and its reply unread; the
// caller removes the entry. With RETR 5, DELE 4, RETR 6 queued, asking for 6 discards message 5,
// settles the deletion of 4 and stops. A number that is not queued, such as -1, empties the queue.
bool TIdPOP3::ReadPendingUpTo(int messageNumber)
{
    while (!FPending.empty()) {
        const TPendingCommand head = FPending.front();
        if (head.Retrieve && head.MessageNumber == messageNumber)
            return true;
        FPending.pop_front();
        GetResponse(false);
        if (head.Retrieve) {
            TDiscardSink discard;
            // Data lines follow only a "+OK"; reading them after a refusal would swallow the
            // replies to the next commands.
            if (FLastReply.Code == QLatin1String("+OK"))
                ReadDataLines(discard);
        } else if (FLastReply.Code != QLatin1String("+OK")) {
            qCDebug(zvLogMail) << "POP3 DELE" << head.MessageNumber
                               << "refused:" << FLastReply.Text.join(QLatin1Char(' '));
        } else {
            ++FDeletedCount;
        }
    }
    return false;
}

// With pipelining this returns before the server has answered: the deletions are counted, or their
// refusals logged, when the queue is read later. A refusal does not stop the remaining deletions
// in either mode.
void TIdPOP3::DeleteMessages(const QList<int> &messageNumbers)
{
    if (!CanPipeline()) {
        for (int n : messageNumbers) {
            if (SendCmd("DELE " + QByteArray::number(n), false).Code != QLatin1String("+OK"))
                qCDebug(zvLogMail) << "POP3 DELE" << n
                                   << "refused:" << FLastReply.Text.join(QLatin1Char(' '));
            else
                ++FDeletedCount;
        }
        return;
    }
    FConnection->OpenWriteBuffer();
    try {
        for (int n : messageNumbers) {
            FConnection->WriteLine("DELE " + QByteArray::number(n));
            FPending.push_back({false, n});
        }
        FConnection->CloseWriteBuffer();
    } catch (...) {
        FConnection->ClearWriteBuffer();
        throw;
    }
}

// Gives one size per number, in the order asked, with -1 where the reply holds no readable size.
QList<qint64> TIdPOP3::MessageSizes(const QList<int> &messageNumbers)
{
    QList<qint64> sizes;
    sizes.reserve(messageNumbers.size());
    if (!CanPipeline()) {
        for (int n : messageNumbers) {
            SendCmd("LIST " + QByteArray::number(n));
            sizes << lastListedSize();
        }
        return sizes;
    }
    // The LIST commands below are not entered in the queue, so older replies must be read before
    // theirs.
    ReadPendingUpTo(-1);
    // In groups, so that neither side's buffers fill up with replies
    // nobody reads while commands are still being written.
    constexpr qsizetype kGroup = 64;
    // 150 messages go out as groups of 64, 64 and 22, each group's replies being read before the
    // next is written.
    for (qsizetype from = 0; from < messageNumbers.size(); from += kGroup) {
        const qsizetype to = std::min(messageNumbers.size(), from + kGroup);
        FConnection->OpenWriteBuffer();
        try {
            for (qsizetype i = from; i < to; ++i)
                FConnection->WriteLine("LIST " + QByteArray::number(messageNumbers.at(i)));
            FConnection->CloseWriteBuffer();
        } catch (...) {
            FConnection->ClearWriteBuffer();
            throw;
        }
        // A refusal is raised once the group's replies are all read, so the
        // session stays in step.
        std::optional<TIdReplyPOP3> refused;
        for (qsizetype i = from; i < to; ++i) {
            // Keeps a copy of the first refusal, since the following replies overwrite the last
            // one. Later groups are then not sent.
            if (GetResponse(false).Code != QLatin1String("+OK") && !refused)
                refused = FLastReply;
            sizes << lastListedSize();
        }
        if (refused)
            throw EIdReplyPOP3Error(*refused);
    }
    return sizes;
}

void TIdPOP3::Connect()
{
    FAPOPToken.clear();
    FHasAPOP = false;
    FHasCAPA = false;
    // Replies owed on an earlier connection will not arrive on this one, so the queue starts
    // empty.
    FPending.clear();
    FDeletedCount = 0;
    OpenConnection();
    try {
        // The greeting is a reply without a command and must be read before CAPA, or it would be
        // taken for the answer to CAPA.
        GetResponse(true);
        const QString first = FLastReply.Text.value(0);
        const qsizetype lt = first.indexOf(QLatin1Char('<'));
        if (lt >= 0) {
            const qsizetype gt = first.indexOf(QLatin1Char('>'), lt);
            // The angle brackets stay in the token because the APOP digest covers them: "ready
            // <18.6@host>" yields "<18.6@host>".
            if (gt > lt)
                FAPOPToken = first.mid(lt, gt - lt + 1);
        }
        FHasAPOP = !FAPOPToken.isEmpty();
        ReadCapabilities();
        FHasCAPA = !Capabilities.isEmpty();
        if (AutoLogin)
            Login();
    } catch (...) {
        CloseConnection();
        throw;
    }
}

// The old list is cleared first, so a server that refuses CAPA leaves it empty and pipelining off.
bool TIdPOP3::ReadCapabilities()
{
    Capabilities.clear();
    if (SendCmd("CAPA", false).Code != QLatin1String("+OK"))
        return false;
    TIdLineListSink lines;
    ReadDataLines(lines);
    for (const QByteArray &l : lines.Lines)
        Capabilities.append(QString::fromUtf8(l));
    return true;
}

void TIdPOP3::Login()
{
    // The TLS upgrade is handled ahead of the login commands so that, once it succeeds, the
    // credentials travel encrypted.
    if (TLSPending()) {
        if (SupportsTLS()) {
            if (SendCmd("STLS", false).Code == QLatin1String("+OK"))
                StartTLS();
            else
                TLSCommandRefused(FLastReply.Text.join(QLatin1Char(' ')));
        } else {
            TLSNotOffered(QStringLiteral("no STLS among the capabilities"));
        }
    }
    switch (AuthType) {
    case patUserPass:
        SendCmd("USER " + Username.toUtf8());
        SendCmd("PASS " + Password.toUtf8());
        break;
    case patAPOP:
        if (FAPOPToken.isEmpty())
            throw EIdDoesNotSupportAPOP(QStringLiteral("Server do not support APOP (no timestamp)"));
        SendCmd("APOP " + Username.toUtf8() + ' ' + APOPDigest(FAPOPToken.toUtf8(), Password.toUtf8()));
        break;
    case patSASL: {
        if (SASLMechanisms.Count() == 0)
            throw EIdSASLMechNeeded(QStringLiteral("Need SASL mechanisms to login with it!!"));
        // "+" is the reply that asks for the next step of the exchange, and "+OK" the one that
        // ends it with success.
        SASLMechanisms.Negotiate(QStringLiteral("AUTH"), Host, QStringLiteral("pop"), QStringLiteral("SASL"),
                                 &Capabilities, *this, {QStringLiteral("+")}, {QStringLiteral("+OK")});
        break;
    }
    }
}

// The time stamp must come before the password, as the server hashes them in that order. The
// result is 32 lower-case hex digits.
QByteArray TIdPOP3::APOPDigest(const QByteArray &timeStamp, const QByteArray &password)
{
    return QCryptographicHash::hash(timeStamp + password, QCryptographicHash::Md5).toHex();
}

TIdSASLReply TIdPOP3::SASLCommand(const QByteArray &line)
{
    // Read without expecting "+OK", because a "+" in the middle of the exchange would otherwise be
    // raised as an error.
    SendCmd(line, false);
    return {FLastReply.Code, FLastReply.Text};
}

// Only the code and text are carried over, so the exception's enhanced code stays empty.
void TIdPOP3::RaiseSASLReplyError(const TIdSASLReply &reply)
{
    TIdReplyPOP3 r;
    r.Code = reply.Code;
    r.Text = reply.Text;
    throw EIdReplyPOP3Error(r);
}

// The count is what stands before the first blank: "2 320" gives 2. A text with no blank, or with
// something other than a number before it, raises an error.
int TIdPOP3::MessageCount()
{
    SendCmd("STAT");
    const QString first = FLastReply.Text.value(0).trimmed();
    if (FLastReply.Text.isEmpty())
        return 0;
    const qsizetype blank = first.indexOf(QLatin1Char(' '));
    bool ok = false;
    const int count = blank < 0 ? 0 : first.left(blank).toInt(&ok);
    if (!ok)
        throw EIdException(QStringLiteral("'%1' is not a valid integer value").arg(first));
    return count;
}

qint64 TIdPOP3::MessageSize(int messageNumber)
{
    SendCmd("LIST " + QByteArray::number(messageNumber));
    return lastListedSize();
}

// Reads the last reply, so it must be called before another command is sent. "1 120" gives 120; a
// missing or unreadable second word gives -1.
qint64 TIdPOP3::lastListedSize() const
{
    if (FLastReply.Text.isEmpty())
        return -1;
    const QStringList words = FLastReply.Text.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = false;
    const qint64 size = words.value(1).toLongLong(&ok);
    return ok ? size : -1;
}

// A negative number asks for the whole listing, which arrives as data lines; a single message is
// answered in the reply itself. Entries are appended to the list unsplit, and a refusal leaves the
// list untouched.
bool TIdPOP3::UniqueIds(QStringList &list, int messageNumber)
{
    const QByteArray cmd =
        messageNumber < 0 ? QByteArray("UIDL") : "UIDL " + QByteArray::number(messageNumber);
    if (SendCmd(cmd, false).Code != QLatin1String("+OK"))
        return false;
    if (messageNumber < 0) {
        TIdLineListSink lines;
        ReadDataLines(lines);
        for (const QByteArray &l : lines.Lines)
            list.append(QString::fromUtf8(l));
    } else {
        list.append(FLastReply.Text);
    }
    return true;
}

bool TIdPOP3::RetrieveHeader(int messageNumber, TIdMessageSink &message)
{
    // TOP with 0 body lines brings just the header, but it still arrives as data lines that must
    // be read to their end.
    SendCmd("TOP " + QByteArray::number(messageNumber) + " 0");
    ReadDataLines(message, true);
    return true;
}

bool TIdPOP3::RetrieveHeader(int messageNumber, TIdMessage &message)
{
    SendCmd("TOP " + QByteArray::number(messageNumber) + " 0");
    message.Clear();
    ReadMessage(message, true);
    return true;
}

bool TIdPOP3::Retrieve(int messageNumber, TIdMessage &message)
{
    if (SendCmd("RETR " + QByteArray::number(messageNumber), false).Code != QLatin1String("+OK"))
        return false;
    // Cleared only after "+OK", so a refused RETR leaves the caller's message as it was.
    message.Clear();
    ReadMessage(message);
    return true;
}

// Brings the count of deletions up to date; messages requested ahead and not yet collected are
// discarded.
void TIdPOP3::ReadPendingReplies() { ReadPendingUpTo(-1); }

bool TIdPOP3::RetrieveRaw(int messageNumber, TIdMessageSink &message)
{
    // On a match the message was already requested, so only its reply is read. Otherwise the queue
    // is now empty and a new RETR can be written. Collecting in the order of the requests avoids
    // discarding messages and asking for them twice.
    if (ReadPendingUpTo(messageNumber))
        FPending.pop_front();
    else
        FConnection->WriteLine("RETR " + QByteArray::number(messageNumber));
    return ReadRetrieveReply(message);
}

bool TIdPOP3::ReadRetrieveReply(TIdMessageSink &message)
{
    if (GetResponse(false).Code != QLatin1String("+OK"))
        return false;
    ReadDataLines(message, true);
    return true;
}

bool TIdPOP3::RetrieveRaw(int messageNumber, QList<QByteArray> &lines)
{
    TIdLineListSink sink;
    const bool ok = RetrieveRaw(messageNumber, sink);
    // Replaces the caller's lines even when the server refuses, in which case they become empty.
    lines = std::move(sink.Lines);
    return ok;
}

bool TIdPOP3::DeleteMessage(int messageNumber)
{
    SendCmd("DELE " + QByteArray::number(messageNumber));
    ++FDeletedCount;
    return true;
}

void TIdPOP3::KeepAlive() { SendCmd("NOOP"); }

void TIdPOP3::DisconnectNotifyPeer()
{
    // A refused QUIT means the server did not remove the deleted messages
    // (RFC 1939 6): raised so nobody takes the deletions for done. Replies
    // owed to commands sent ahead are read first (SendCmd).
    SendCmd("QUIT");
}
