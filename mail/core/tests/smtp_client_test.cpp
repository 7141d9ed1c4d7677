/*
 * Plays both ends of an SMTP conversation and checks what passes between them. A test first
 * scripts the server's lines and the commands it expects, then Start() gives the port that
 * setUpSmtp() hands to the client, and Wait() comes before Failure() or Received() is read. The
 * tests of reply parsing and of coupled settings need no server.
 */
#include "mail/core/message.h"
#include "mail/core/smtp_client.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "testsupport/scripted_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using zv::test::ScriptedServer;

namespace {

void setUpSmtp(TIdSMTP &smtp, quint16 port, TIdUseTLS tls = utNoTLSSupport)
{
    zv::test::PointAtLoopback(smtp, port, tls, 5000);
    smtp.HeloName = QStringLiteral("client.example");
}

ScriptedServer &greet(ScriptedServer &s, const QList<QByteArray> &ehlo)
{
    s.Line("220 mx.example ESMTP").Expect("EHLO client.example");
    // In a reply of several lines all but the last have a hyphen after the code: {"mx.example",
    // "PIPELINING"} goes out as "250-mx.example" and "250 PIPELINING". An empty list would leave
    // the EHLO unanswered.
    for (qsizetype i = 0; i < ehlo.size(); ++i)
        s.Line((i + 1 < ehlo.size() ? "250-" : "250 ") + ehlo.at(i));
    return s;
}

} // namespace

TEST(SmtpReply, ParsesEnhancedCodesAndContinuedReplies)
{
    TIdReplySMTP r;
    r.SetReply({"550 5.1.1 No such user"});
    EXPECT_EQ(r.NumericCode(), 550);
    EXPECT_TRUE(r.EnhancedCode.Available());
    EXPECT_EQ(r.EnhancedCode.StatusClass(), 5);
    EXPECT_EQ(r.EnhancedCode.ReplyAsStr(), QStringLiteral("5.1.1"));
    EXPECT_EQ(r.Text, QStringList{QStringLiteral("No such user")});
    EXPECT_EQ(r.FormattedReply(), QStringList{QStringLiteral("550 5.1.1 No such user")});
    // Reusing the object shows that the enhanced code of the 550 reply does not linger: this reply
    // has none.
    r.SetReply({"250-first", "250 second"});
    EXPECT_EQ(r.Code, QStringLiteral("250"));
    EXPECT_EQ(r.Text, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_FALSE(r.EnhancedCode.Available());
    TIdSMTPEnhancedCode c;
    EXPECT_THROW(c.SetReplyAsStr(QStringLiteral("7.x.1")), EIdSMTPReplyInvalidReplyString);
    EXPECT_THROW(c.SetStatusClass(3), EIdSMTPReplyInvalidClass);
}

TEST(SmtpReply, MakingTheEnhancedCodeAvailableResetsItEvenWhenItWas)
{
    TIdSMTPEnhancedCode c;
    c.SetReplyAsStr(QStringLiteral("5.1.1"));
    ASSERT_TRUE(c.Available());
    // Not a no-op on a code that is already available: 5.1.1 falls back to 2.0.0.
    c.SetAvailable(true);
    EXPECT_EQ(c.ReplyAsStr(), QStringLiteral("2.0.0"));
    c.SetStatusClass(4);
    c.Subject = 7;
    c.SetAvailable(false);
    EXPECT_EQ(c.ReplyAsStr(), QString());
    c.SetAvailable(true);
    EXPECT_EQ(c.ReplyAsStr(), QStringLiteral("2.0.0"));
}

TEST(SmtpClient, FlagCouplings)
{
    TIdSMTP smtp;
    smtp.SetPipeLine(true);
    // Pipelining is announced in the EHLO reply, so it cannot stay on without EHLO.
    smtp.SetUseEhlo(false);
    EXPECT_FALSE(smtp.PipeLine());
    // STARTTLS is announced there too: explicit TLS turns EHLO on, and turning EHLO off again
    // drops TLS.
    smtp.SetUseTLS(utUseExplicitTLS);
    EXPECT_TRUE(smtp.UseEhlo());
    smtp.SetUseEhlo(false);
    EXPECT_EQ(smtp.UseTLS(), utNoTLSSupport);
    // The port still holds the regular default here, so the change to implicit TLS moves it to
    // 465; SetUseTLS() leaves a port set by hand alone.
    smtp.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(smtp.Port, 465);
}

TEST(SmtpClient, EhloRefusedFallsBackToHelo)
{
    ScriptedServer s;
    s.Line("220 old")
        .Expect("EHLO client.example")
        .Line("500 what")
        .Expect("HELO client.example")
        .Line("250 ok")
        .Expect("QUIT")
        .Line("221 bye");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.Connect();
    EXPECT_TRUE(smtp.Capabilities.isEmpty());
    smtp.Disconnect();
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

TEST(SmtpClient, SendsAuthLoginEnvelopeAndStuffedDataExactly)
{
    ScriptedServer s;
    // The spelling with an equals sign has to count as an offer of LOGIN, and the whole login
    // comes before the first RSET.
    greet(s, {"mx.example", "AUTH=LOGIN", "STARTTLS"})
        .Expect("AUTH LOGIN")
        .Line("334 VXNlcm5hbWU6")
        .Expect("amFu")
        .Line("334 UGFzc3dvcmQ6")
        .Expect("dGFqbmU=")
        .Line("235 2.7.0 ok")
        .Expect("RSET")
        .Line("250 ok")
        .Expect("MAIL FROM:<jan@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<ala@example.org>")
        .Line("250 ok")
        .Expect("DATA")
        .Line("354 go")
        .Expect("Subject: t")
        .Expect("")
        .Expect("..kropka")
        .Expect("bare lf")
        .Expect(".")
        .Line("250 queued")
        .Expect("QUIT")
        .Line("221 bye");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.Username = QStringLiteral("jan");
    smtp.Password = QStringLiteral("tajne");
    smtp.Connect();
    // Three lines came, but the first one names the server and is no capability.
    EXPECT_EQ(smtp.Capabilities.size(), 2);
    // The text has a leading dot, a bare LF and no final line break. On the wire ".kropka" becomes
    // "..kropka", the LF becomes CRLF, and a line break is added so that the closing dot stands on
    // a line of its own.
    smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("ala@example.org")},
                 "Subject: t\r\n\r\n.kropka\nbare lf");
    EXPECT_TRUE(smtp.Authenticated());
    smtp.Disconnect();
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

TEST(SmtpClient, AddressWithLineBreakIsRefusedBeforeTheTransaction)
{
    ScriptedServer s;
    greet(s, {"mx.example"});
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.AuthType = satNone;
    smtp.Connect();
    // The line break would end the RCPT command early and turn the rest of the address into a
    // command of its own.
    EXPECT_THROW(
        smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("a@b.c>\r\nRCPT TO:<evil@x.y")}, "x"),
        EIdSMTPInvalidAddress);
    EXPECT_THROW(smtp.SendRaw(QStringLiteral("jan@example.org\r\nDATA"), {QStringLiteral("a@b.c")}, "x"),
                 EIdSMTPInvalidAddress);
    smtp.Disconnect(false);
    s.Wait();
    // Not even RSET went out, so both addresses were checked before the transaction was begun.
    EXPECT_EQ(s.Received(), "EHLO client.example\r\n");
}

TEST(SmtpClient, RefusedRecipientResetsAndRaisesItsReply)
{
    ScriptedServer s;
    greet(s, {"mx.example"})
        .Expect("RSET")
        .Line("250 ok")
        .Expect("MAIL FROM:<jan@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<ala@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<nikt@example.org>")
        .Line("550 5.1.1 No such user")
        .Expect("RSET")
        .Line("250 ok");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.AuthType = satNone;
    smtp.Connect();
    try {
        smtp.SendRaw(QStringLiteral("jan@example.org"),
                     {QStringLiteral("ala@example.org"), QStringLiteral("nikt@example.org")}, "x");
        FAIL();
    } catch (const EIdSMTPReplyError &e) {
        EXPECT_EQ(e.ErrorCode(), 550);
        EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), QStringLiteral("5.1.1"));
        EXPECT_EQ(e.Message(), QStringLiteral("No such user"));
    }
    smtp.Disconnect(false);
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
    // One refused recipient stops the mail for the accepted one too.
    EXPECT_FALSE(s.Received().contains("DATA"));
}

TEST(SmtpClient, PipelinedCommandsGoTogetherAndRepliesAreMatched)
{
    ScriptedServer s;
    // The server says nothing until DATA has arrived, so a client waiting for the reply to RSET
    // would get stuck. The four answers then belong, in order, to RSET, MAIL, RCPT and DATA.
    greet(s, {"mx.example", "PIPELINING"})
        .ReadUntil("DATA\r\n")
        .Line("250 ok")
        .Line("250 ok")
        .Line("250 ok")
        .Line("354 go")
        .ReadUntil("\r\n.\r\n")
        .Line("250 queued");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.AuthType = satNone;
    smtp.SetPipeLine(true);
    smtp.Connect();
    smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("ala@example.org")},
                 "Subject: p\r\n\r\nbody\r\n");
    smtp.Disconnect(false);
    s.Wait();
    // The body ends in CRLF already, so the closing dot follows without an extra empty line.
    EXPECT_EQ(s.Received(), "EHLO client.example\r\nRSET\r\nMAIL FROM:<jan@example.org>\r\n"
                            "RCPT TO:<ala@example.org>\r\nDATA\r\nSubject: p\r\n\r\nbody\r\n.\r\n");
}

TEST(SmtpClient, ExplicitTlsWithoutStartTlsNeverAuthenticatesInClearText)
{
    ScriptedServer s;
    greet(s, {"mx.example", "AUTH LOGIN PLAIN"}).Expect("QUIT").Line("221 bye");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start(), utUseExplicitTLS);
    smtp.Username = QStringLiteral("jan");
    smtp.Password = QStringLiteral("tajne");
    smtp.Connect();
    // Connect() succeeds; the refusal comes at the login. With no OnTLSNotAvailable handler to
    // allow clear text, the client says QUIT, closes and throws.
    EXPECT_THROW((void)smtp.EnsureAuthenticated(), EIdTLSClientTLSNotAvailable);
    EXPECT_FALSE(smtp.Connected());
    s.Wait();
    EXPECT_FALSE(s.Received().contains("AUTH"));
}

namespace {

// The body holds both kinds of line that need stuffing, one starting with a dot and one that is
// just a dot. "ukryty" occurs in the blind copy address alone, so a search for it in the sent data
// is conclusive.
void fillMessage(TIdMessage &msg)
{
    msg.FromList().SetAddressText(QStringLiteral("Jan <jan@example.org>"));
    msg.Recipients().SetAddressText(QStringLiteral("ala@example.org"));
    msg.CCList().SetAddressText(QStringLiteral("Ola <ola@example.org>"));
    msg.BccList().SetAddressText(QStringLiteral("ukryty@example.org"));
    msg.SetSubject(QStringLiteral("Kropki"));
    msg.Body().SetLines({QStringLiteral("pierwsza"), QStringLiteral(".kropka"), QStringLiteral("."),
                         QStringLiteral("koniec")});
}

} // namespace

TEST(SmtpClient, SendMessageTakesTheEnvelopeFromTheMessageAndWritesItStuffed)
{
    ScriptedServer s;
    greet(s, {"mx.example"})
        .Expect("RSET")
        .Line("250 ok")
        .Expect("MAIL FROM:<jan@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<ala@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<ola@example.org>")
        .Line("250 ok")
        .Expect("RCPT TO:<ukryty@example.org>")
        .Line("250 ok")
        .Expect("DATA")
        .Line("354 go")
        .ReadUntil("\r\n.\r\n")
        .Line("250 queued")
        .Expect("QUIT")
        .Line("221 bye");
    TIdSMTP smtp;
    setUpSmtp(smtp, s.Start());
    smtp.AuthType = satNone;
    smtp.MailAgent = QStringLiteral("Zarvo Tessarium 3.20.0");
    // The first and last count the write phases, while the middle one keeps the last count
    // reported and is no sum.
    qint64 begun = 0, written = 0, ended = 0;
    smtp.OnWorkBegin = [&begun](TWorkMode mode, qint64) { begun += mode == wmWrite; };
    smtp.OnWork = [&written](TWorkMode, qint64 count) { written = count; };
    smtp.OnWorkEnd = [&ended](TWorkMode mode) { ended += mode == wmWrite; };
    smtp.Connect();
    TIdMessage msg;
    fillMessage(msg);
    smtp.SendMessage(msg);
    smtp.Disconnect();
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();

    const QByteArray received = s.Received();
    // Skips the 6 bytes of the DATA line. The end is found at the CRLF before the closing dot, and
    // the 2 keeps that CRLF in the data but leaves the dot out.
    const qsizetype start = received.indexOf("DATA\r\n") + 6;
    const QByteArray data = received.mid(start, received.indexOf("\r\n.\r\n", start) + 2 - start);
    EXPECT_TRUE(data.contains("\r\nX-Mailer: Zarvo Tessarium 3.20.0\r\n")) << data.toStdString();
    EXPECT_TRUE(data.contains("\r\n\r\npierwsza\r\n..kropka\r\n..\r\nkoniec\r\n")) << data.toStdString();
    EXPECT_FALSE(data.contains("ukryty")) << "the blind copy shows in the headers";
    EXPECT_EQ(msg.ExtraHeaders().GetHeaderValue(QStringLiteral("X-Mailer")), smtp.MailAgent);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);
    // The reported count includes the dots added by stuffing and excludes the closing dot line.
    EXPECT_EQ(written, data.size());
}

TEST(SmtpClient, MessageThatCannotBeWrittenWholeIsNeverEnded)
{
    for (const bool pipelined : {false, true}) {
        ScriptedServer s;
        if (pipelined)
            greet(s, {"mx.example", "PIPELINING"})
                .ReadUntil("DATA\r\n")
                .Line("250 ok")
                .Line("250 ok")
                .Line("250 ok")
                .Line("354 go");
        else
            greet(s, {"mx.example"})
                .Expect("RSET")
                .Line("250 ok")
                .Expect("MAIL FROM:<jan@example.org>")
                .Line("250 ok")
                .Expect("RCPT TO:<ala@example.org>")
                .Line("250 ok")
                .Expect("DATA")
                .Line("354 go");
        s.ReadUntil("\r\n.\r\n"); // never comes: the client closes
        TIdSMTP smtp;
        setUpSmtp(smtp, s.Start());
        smtp.AuthType = satNone;
        smtp.SetPipeLine(pipelined);
        smtp.Connect();
        QTemporaryDir dir;
        TIdMessage msg;
        msg.FromList().SetAddressText(QStringLiteral("jan@example.org"));
        msg.Recipients().SetAddressText(QStringLiteral("ala@example.org"));
        msg.Body().SetLines({QStringLiteral("see the attachment")});
        msg.MessageParts().Add<TIdText>()->Body().SetLines({QStringLiteral("text part")});
        // The directory exists but the file was never made, so writing fails at this part, after
        // the text part has gone out.
        msg.MessageParts().Add<TIdAttachmentFile>(dir.filePath(QStringLiteral("gone.pdf")));
        EXPECT_THROW(smtp.SendMessage(msg), EIdException);
        // After the 354 a lone dot would make the server accept a truncated mail, so the client
        // has to abandon it by closing the connection.
        EXPECT_FALSE(smtp.Connected());
        s.Wait();
        // Shows that the data had begun; without it the check below would also pass if nothing had
        // been sent.
        EXPECT_TRUE(s.Received().contains("text part")) << "pipelined " << pipelined;
        EXPECT_FALSE(s.Received().contains("\r\n.\r\n")) << "pipelined " << pipelined;
    }
}
