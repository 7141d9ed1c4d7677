/*
 * Runs the client side of SMTP: greeting, STARTTLS, login, then the envelope and data of a
 * message. Outside a pipelined transaction a command goes out through SendCmd, and GetResponse
 * gathers its reply into FLastReply, which the next reply overwrites; code that needs an earlier
 * reply keeps a copy. The EHLO reply fills Capabilities, which decides on TLS, the login,
 * pipelining and 8-bit bodies. Connect comes first, EnsureAuthenticated runs before each
 * transaction, and Disconnect forgets the login.
 */
#include "mail/core/smtp_client.h"

#include "mail/core/logging.h"
#include "mail/core/message.h"
#include "services/mime/email_address.h"

#include <optional>

namespace {

// A number too large for int fails like any other text, because toInt then clears ok.
bool isInteger(const QString &s)
{
    bool ok = false;
    s.toInt(&ok);
    return !s.isEmpty() && ok;
}

// An envelope address goes between "<" and ">" on one command line: nothing
// in it may end the line or the brackets early.
QByteArray envelopeAddress(const QString &address)
{
    for (const QChar c : address) {
        // The test sees the untrimmed text, so a trailing line break raises here instead of
        // vanishing in the trim below. In the error text, line breaks are written out as \r and \n
        // to keep it on one line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('<') || c == QLatin1Char('>'))
            throw EIdSMTPInvalidAddress(
                QStringLiteral("The address \"%1\" holds characters that cannot be sent.")
                    .arg(QString(address)
                             .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                             .replace(QLatin1Char('\n'), QLatin1String("\\n"))));
    }
    // An empty or all-blank address passes and gives "MAIL FROM:<>", the null return path of SMTP.
    return address.trimmed().toUtf8();
}

} // namespace

// --- enhanced status code ---------------------------------------------------

void TIdSMTPEnhancedCode::SetStatusClass(int value)
{
    // The classes are 2 for success, 4 for a temporary and 5 for a permanent failure. Another
    // value raises and leaves the stored class as it was.
    if (value != 2 && value != 4 && value != 5)
        throw EIdSMTPReplyInvalidClass(QStringLiteral("Invalid Reply Class."));
    FStatusClass = value;
}

void TIdSMTPEnhancedCode::SetAvailable(bool value)
{
    // Switching on starts from 2.0.0. Switching off keeps the numbers and only hides them from
    // ReplyAsStr.
    if (value) {
        FStatusClass = 2;
        Subject = 0;
        Details = 0;
    }
    FAvailable = value;
}

QString TIdSMTPEnhancedCode::ReplyAsStr() const
{
    if (!FAvailable)
        return QString();
    // Subject and Details are cut to three characters: 1234 would print as "123".
    return QString::number(FStatusClass).left(1) + QLatin1Char('.') + QString::number(Subject).left(3) +
           QLatin1Char('.') + QString::number(Details).left(3);
}

bool TIdSMTPEnhancedCode::IsValidReplyCode(const QString &text)
{
    // Blank text is valid because SetReplyAsStr uses it to switch the code off. A caller looking
    // for a real code has to rule out empty text itself, as TIdReplySMTP::SetReply does.
    if (text.trimmed().isEmpty())
        return true;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return false;
    const QString cls = parts.at(0);
    if (cls.isEmpty() ||
        (cls.at(0) != QLatin1Char('2') && cls.at(0) != QLatin1Char('4') && cls.at(0) != QLatin1Char('5')))
        return false;
    return isInteger(parts.at(1)) && isInteger(parts.mid(2).join(QLatin1Char('.')));
}

void TIdSMTPEnhancedCode::SetReplyAsStr(const QString &text)
{
    // The check comes before any field changes, so a refused text leaves the old code intact.
    if (!IsValidReplyCode(text))
        throw EIdSMTPReplyInvalidReplyString(QStringLiteral("Invalid Reply String."));
    if (text.trimmed().isEmpty()) {
        FAvailable = false;
        return;
    }
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    // Has to come before the three assignments, since it resets the numbers to 2.0.0.
    SetAvailable(true);
    FStatusClass = parts.at(0).left(1).toInt();
    Subject = parts.at(1).toInt();
    Details = parts.at(2).toInt();
}

// --- reply ------------------------------------------------------------------

void TIdReplySMTP::SetReply(const QList<QByteArray> &lines)
{
    // Nothing of the previous reply may survive. An empty list of lines leaves a reply whose
    // NumericCode is 0.
    Code.clear();
    Text.clear();
    EnhancedCode = TIdSMTPEnhancedCode();
    if (lines.isEmpty())
        return;
    const QString first = QString::fromUtf8(lines.first());
    // Four characters take in the separator: "250 " is trimmed to "250" and "250-" loses its dash
    // below. Only the first line supplies the code.
    Code = first.left(4).trimmed();
    if (Code.size() == 4 && Code.endsWith(QLatin1Char('-')))
        Code.chop(1);
    for (const QByteArray &raw : lines) {
        QString text = QString::fromUtf8(raw).mid(4);
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString word = blank < 0 ? text : text.left(blank);
        // "250 2.1.0 Ok" stores 2.1.0 and leaves "Ok" in Text. When several lines carry a code,
        // the last one stays. The test for an empty word matters: blank text counts as valid and
        // would switch off a code found on an earlier line.
        if (!word.isEmpty() && TIdSMTPEnhancedCode::IsValidReplyCode(word)) {
            EnhancedCode.SetReplyAsStr(word);
            text = blank < 0 ? QString() : text.mid(blank + 1);
        }
        Text.append(text);
    }
}

QStringList TIdReplySMTP::FormattedReply() const
{
    QStringList out;
    const QString enhanced =
        EnhancedCode.Available() ? EnhancedCode.ReplyAsStr() + QLatin1Char(' ') : QString();
    // Without a numeric code there is nothing to put in front, so the lines go out as they are.
    if (NumericCode() == 0)
        return Text;
    if (Text.isEmpty()) {
        out << (Code + (EnhancedCode.Available() ? QLatin1Char(' ') + EnhancedCode.ReplyAsStr() : QString()));
        return out;
    }
    // The dash marks a line that is followed by another: two lines under 250 give "250-first" and
    // "250 second", with the enhanced code, if there is one, before each text.
    for (qsizetype i = 0; i < Text.size(); ++i)
        out << Code + (i + 1 < Text.size() ? QLatin1Char('-') : QLatin1Char(' ')) + enhanced + Text.at(i);
    return out;
}

// Copies the code, text and enhanced code out of the reply, so the exception stays right when
// FLastReply is overwritten by an RSET sent before the rethrow.
EIdSMTPReplyError::EIdSMTPReplyError(const TIdReplySMTP &reply)
    : EIdException(reply.Text.join(QLatin1Char('\n'))), FCode(reply.NumericCode()),
      FEnhanced(reply.EnhancedCode)
{}

// --- base: greeting, STARTTLS, transaction -------------------------------------

TIdSMTPBase::TIdSMTPBase() : TIdMessageTransport(25, 465) {}

void TIdSMTPBase::SetUseEhlo(bool value)
{
    // Pipelining is announced only in an EHLO reply, so it cannot stay on without EHLO;
    // SetPipeLine switches EHLO on for the same reason.
    FUseEhlo = value;
    if (!value)
        FPipeLine = false;
}

void TIdSMTPBase::SetPipeLine(bool value)
{
    FPipeLine = value;
    if (value)
        SetUseEhlo(true);
}

const TIdReplySMTP &TIdSMTPBase::GetResponse(const QList<int> &accepted)
{
    QList<QByteArray> lines;
    // A dash as fourth character announces another line: "250-SIZE" reads on, "250 HELP" ends the
    // reply. A line of fewer than four characters, such as a bare "250", ends it too instead of
    // waiting for a line that may not come.
    for (;;) {
        const QByteArray line = FConnection->ReadLine();
        lines.append(line);
        if (line.size() < 4 || line.at(3) != '-')
            break;
    }
    FLastReply.SetReply(lines);
    // FLastReply is filled before this raises, so handlers can still read the server's answer.
    // With an empty list the caller has to judge the code.
    if (!accepted.isEmpty() && !accepted.contains(FLastReply.NumericCode()))
        throw EIdSMTPReplyError(FLastReply);
    return FLastReply;
}

const TIdReplySMTP &TIdSMTPBase::SendCmd(const QByteArray &command, const QList<int> &accepted)
{
    FConnection->WriteLine(command);
    return GetResponse(accepted);
}

void TIdSMTPBase::DisconnectNotifyPeer() { SendCmd("QUIT", {221}); }

void TIdSMTPBase::SendGreeting()
{
    // The greeting runs again after STARTTLS, and what the server announced before encryption no
    // longer counts.
    Capabilities.clear();
    QString name = HeloName;
    if (name.isEmpty())
        name = TZvMailConnection::LocalHostName();
    if (name.isEmpty())
        name = QStringLiteral("localhost");
    // No accepted codes are passed, so a server that refuses EHLO does not raise but is greeted
    // with HELO; Capabilities then stays empty.
    if (FUseEhlo && SendCmd("EHLO " + name.toUtf8()).NumericCode() == 250) {
        // The first line holds the server's name and greeting; the keywords start on the second.
        Capabilities = FLastReply.Text.mid(1);
        return;
    }
    SendCmd("HELO " + name.toUtf8(), {250});
}

void TIdSMTPBase::StartTLSIfDue()
{
    if (!TLSPending())
        return;
    try {
        // Whether the session may go on in plain text is settled in TLSNotOffered and
        // TLSCommandRefused: when they return instead of raising, this method returns normally and
        // the login follows.
        if (!SupportsTLS()) {
            TLSNotOffered(QStringLiteral("no STARTTLS in the EHLO reply"));
            return;
        }
        if (SendCmd("STARTTLS").NumericCode() == 220) {
            // The server starts afresh once TLS is up, so a new greeting has to fetch the
            // capabilities valid on the encrypted connection, the login mechanisms among them.
            StartTLS();
            SendGreeting();
        } else {
            TLSCommandRefused(FLastReply.Text.join(QLatin1Char(' ')));
        }
    } catch (...) {
        // A failed attempt ends the session. An error during the goodbye is only logged, so that
        // the caller gets the original one from the rethrow.
        if (Connected()) {
            try {
                Disconnect(true);
            } catch (...) {
                qCDebug(zvLogMail) << "saying goodbye after a failed STARTTLS:" << zv::currentExceptionText();
            }
        }
        throw;
    }
}

bool TIdSMTPBase::acceptFailedRecipient(const QString &address)
{
    // Has to be called right after the refused RCPT TO, because the handler gets code and text
    // from FLastReply. Without a handler, or when it leaves the flag alone, the refusal is fatal.
    bool goOn = false;
    if (OnFailedRecipient)
        OnFailedRecipient(this, address, FLastReply.NumericCode(), FLastReply.Text.join(QLatin1Char('\n')),
                          goOn);
    return goOn;
}

void TIdSMTPBase::SendMessage(TIdMessage &message)
{
    TIdEMailAddressList recipients;
    recipients.AddItems(&message.Recipients());
    recipients.AddItems(&message.CCList());
    recipients.AddItems(&message.BccList());
    SendTo(message, recipients);
}

void TIdSMTPBase::sendData(const std::function<void()> &writeData)
{
    try {
        writeData();
    } catch (...) {
        // The end line is never sent after a message that was not written
        // whole: with the connection gone the server drops the transaction
        // instead of delivering part of the message.
        CloseConnection();
        throw;
    }
}

bool TIdSMTPBase::ServerTakes8BitMime() const
{
    // The whole line must equal the keyword, letter case aside. After a plain HELO the list is
    // empty and the answer is false.
    return Capabilities.contains(QStringLiteral("8BITMIME"), Qt::CaseInsensitive);
}

void TIdSMTPBase::SendTransaction(const QString &sender, const QStringList &recipients,
                                  const std::function<void()> &writeData, bool eightBitBody)
{
    // Every address is checked before the first byte of the transaction.
    QByteArray from = "MAIL FROM:<" + envelopeAddress(sender) + '>';
    if (eightBitBody)
        from += " BODY=8BITMIME";
    // Commands and addresses keep the same order and length, since one index later serves both the
    // reply and the address reported as refused.
    QList<QByteArray> to;
    for (const QString &r : recipients)
        to.append("RCPT TO:<" + envelopeAddress(r) + '>');
    if (FPipeLine && Capabilities.contains(QStringLiteral("PIPELINING"), Qt::CaseInsensitive))
        sendPipelined(from, to, recipients, writeData);
    else
        sendNoPipelining(from, to, recipients, writeData);
}

void TIdSMTPBase::sendNoPipelining(const QByteArray &from, const QList<QByteArray> &to,
                                   const QStringList &recipients, const std::function<void()> &writeData)
{
    // Clears whatever an earlier transaction left open; any answer will do.
    SendCmd("RSET");
    SendCmd(from, {250});
    try {
        int refused = 0;
        for (qsizetype i = 0; i < to.size(); ++i) {
            const int code = SendCmd(to.at(i)).NumericCode();
            // 251 means that the server will forward the message for a user who is not local, so
            // it counts as accepted.
            if (code == 250 || code == 251)
                continue;
            ++refused;
            if (!acceptFailedRecipient(recipients.at(i)))
                throw EIdSMTPReplyError(FLastReply);
        }
        // Even if the handler lets each refusal pass, someone must be left to receive the message:
        // of three recipients, two refusals go on to DATA, three raise the last reply.
        if (!to.isEmpty() && refused == to.size())
            throw EIdSMTPReplyError(FLastReply);
        SendCmd("DATA", {354});
        sendData(writeData);
        // The lone dot ends the data, and only the 250 that answers it means the server has taken
        // the message.
        SendCmd(".", {250});
    } catch (const EIdSMTPReplyError &) {
        SendCmd("RSET");
        throw;
    }
}

void TIdSMTPBase::sendPipelined(const QByteArray &from, const QList<QByteArray> &to,
                                const QStringList &recipients, const std::function<void()> &writeData)
{
    // The commands up to DATA leave together and the replies come back in the same order. Each one
    // has to be read, even after a failure, or later commands would be paired with the wrong
    // answers.
    FConnection->OpenWriteBuffer();
    try {
        FConnection->WriteLine("RSET");
        FConnection->WriteLine(from);
        for (const QByteArray &r : to)
            FConnection->WriteLine(r);
        FConnection->WriteLine("DATA");
        FConnection->CloseWriteBuffer();
    } catch (...) {
        FConnection->ClearWriteBuffer();
        throw;
    }
    std::optional<TIdReplySMTP> failure;
    // Keeps a copy of the first failure only, as later refusals may just follow from it and each
    // reply overwrites FLastReply.
    const auto keep = [&failure, this] {
        if (!failure)
            failure = FLastReply;
    };
    // This answers RSET, the next one MAIL FROM.
    if (GetResponse().NumericCode() != 250)
        keep();
    if (GetResponse().NumericCode() != 250)
        keep();
    int refused = 0;
    for (qsizetype i = 0; i < to.size(); ++i) {
        const int code = GetResponse().NumericCode();
        if (code == 250 || code == 251)
            continue;
        ++refused;
        if (!acceptFailedRecipient(recipients.at(i)))
            keep();
    }
    // Has to run before the reply to DATA is read, while FLastReply still belongs to the last
    // recipient.
    if (!to.isEmpty() && refused == to.size())
        keep();
    if (GetResponse().NumericCode() == 354) {
        // The server takes the data whatever went wrong before; a kept
        // failure is still reported and the transaction reset.
        sendData(writeData);
        if (SendCmd(".").NumericCode() != 250)
            keep();
    } else {
        keep();
    }
    if (failure) {
        SendCmd("RSET");
        throw EIdSMTPReplyError(*failure);
    }
}

// --- client: authentication and sending -----------------------------------------

TIdSMTP::TIdSMTP() = default;

void TIdSMTP::SetUseEhlo(bool value)
{
    // Without EHLO no capabilities are known, so the settings that build on them fall back: the
    // login type to satDefault and the two TLS modes below to none.
    TIdSMTPBase::SetUseEhlo(value);
    if (!value) {
        AuthType = satDefault;
        if (FUseTLS == utUseRequireTLS || FUseTLS == utUseExplicitTLS)
            TIdSMTPBase::SetUseTLS(utNoTLSSupport);
    }
}

void TIdSMTP::SetUseTLS(TIdUseTLS value)
{
    TIdSMTPBase::SetUseTLS(value);
    // The counterpart of SetUseEhlo: these two modes depend on EHLO and bring it back. Other
    // values leave the EHLO setting alone.
    if (value == utUseRequireTLS || value == utUseExplicitTLS)
        TIdSMTPBase::SetUseEhlo(true);
}

void TIdSMTP::Connect()
{
    FDidAuthenticate = false;
    OpenConnection();
    try {
        // The server speaks first, with 220. If that or the greeting fails, the connection is
        // closed without a QUIT. Login is left to EnsureAuthenticated.
        GetResponse({220});
        SendGreeting();
    } catch (...) {
        CloseConnection();
        throw;
    }
}

void TIdSMTP::Disconnect(bool notifyPeer)
{
    // The login belongs to the connection, so the flag is cleared first, even if the base class
    // raises.
    FDidAuthenticate = false;
    TIdSMTPBase::Disconnect(notifyPeer);
}

bool TIdSMTP::EnsureAuthenticated()
{
    if (FDidAuthenticate)
        return true;
    // TLS comes before any login command, so that its new greeting also refreshes the Capabilities
    // read below.
    StartTLSIfDue();
    switch (AuthType) {
    // Counts as logged in, so later calls return at the top.
    case satNone:
        FDidAuthenticate = true;
        break;
    case satDefault: {
        // No user name, or no LOGIN among the announced mechanisms, is no error: the result is
        // false, the caller may send without a login, and the next call tries again.
        if (Username.isEmpty())
            break;
        const auto mechs = TIdSASLEntries::ParseMechanisms(&Capabilities, QStringLiteral("AUTH"));
        if (!mechs || !mechs->contains(QStringLiteral("LOGIN")))
            break;
        // 334 asks for the next part and 235 confirms the login. Any other code raises and leaves
        // FDidAuthenticate false.
        SendCmd("AUTH LOGIN", {334});
        SendCmd(Username.toUtf8().toBase64(), {334});
        SendCmd(Password.toUtf8().toBase64(), {235});
        FDidAuthenticate = true;
        break;
    }
    case satSASL:
        if (SASLMechanisms.Count() == 0)
            throw EIdSASLMechNeeded(QStringLiteral("Need SASL mechanisms to login with it!!"));
        FDidAuthenticate = SASLMechanisms.Negotiate(QStringLiteral("AUTH"), Host, QStringLiteral("smtp"),
                                                    QStringLiteral("AUTH"), &Capabilities, *this,
                                                    {QStringLiteral("334")}, {QStringLiteral("235")});
        break;
    }
    return FDidAuthenticate;
}

void TIdSMTP::SendRaw(const QString &sender, const QStringList &recipients, const QByteArray &message)
{
    // Without a login the server has its say at the envelope: a server that
    // wants one refuses the sender there.
    (void)EnsureAuthenticated();
    SendTransaction(sender, recipients, [this, &message] { WriteRawMessage(message); });
}

void TIdSMTP::SendTo(TIdMessage &message, const TIdEMailAddressList &recipients)
{
    // As in SendRaw: the server refuses the envelope when it wants a login.
    (void)EnsureAuthenticated();
    message.ExtraHeaders().SetHeaderValue(QStringLiteral("X-Mailer"), MailAgent);
    QStringList to;
    for (int i = 0; i < recipients.Count(); ++i)
        to.append(recipients.GetItem(i)->Address());
    // (From() would add an empty sender to a message without one.)
    const QString sender =
        message.FromList().Count() > 0 ? message.FromList().GetItem(0)->Address() : QString();
    // 8-bit text goes as it is only to a server that announced 8BITMIME.
    message.SetEightBitAllowed(ServerTakes8BitMime());
    // The body is declared as 8-bit only if the server takes it and the message needs it.
    // ServerTakes8BitMime is asked after EnsureAuthenticated, because a STARTTLS there renews the
    // capabilities.
    SendTransaction(
        sender, to, [this, &message] { WriteMessage(message); },
        message.EightBitAllowed() && message.HasEightBitText());
}

QString TIdSMTP::VerifyAddress(const QString &address)
{
    // Other codes raise, 252 (cannot verify) among them.
    SendCmd("VRFY " + envelopeAddress(address), {250, 251});
    return FLastReply.Text.value(0);
}

// The members of the list are left in LastCmdResult().Text, one for each reply line.
void TIdSMTP::ExpandList(const QString &address) { SendCmd("EXPN " + envelopeAddress(address), {250, 251}); }

TIdSASLReply TIdSMTP::SASLCommand(const QByteArray &line)
{
    // Passes no accepted codes, because the SASL exchange judges the code itself.
    SendCmd(line);
    return {FLastReply.Code, FLastReply.Text};
}

void TIdSMTP::RaiseSASLReplyError(const TIdSASLReply &reply)
{
    // Turns a refused SASL login into the same exception as any other refused command. The
    // enhanced code is not carried over and reads as unavailable.
    TIdReplySMTP r;
    r.Code = reply.Code;
    r.Text = reply.Text;
    throw EIdSMTPReplyError(r);
}
