/*
 * Runs TIdPOP3 against a scripted server on the loopback interface and checks both the values it
 * returns and the commands it sends. A script alternates Expect(), a command the client must send,
 * with Line(), a reply line, so its order fixes the order of the whole conversation. The script
 * has to be complete before Start(), whose port goes to setUp(); then come Connect(), the commands
 * under test and a disconnect. Wait() precedes the reading of Failure() and Received(), so that
 * the finished conversation is judged. Reply parsing and the choice of port are tested without a
 * server.
 */
#include "mail/core/message.h"
#include "mail/core/pop3_client.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "testsupport/scripted_server.h"

#include <QBuffer>

#include <gtest/gtest.h>

using zv::test::ScriptedServer;

namespace {

// Leaves the client ready to connect but not connected, so a test can still change the login type,
// the credentials or the callbacks before Connect().
void setUp(TIdPOP3 &pop, quint16 port, TIdUseTLS tls = utNoTLSSupport)
{
    zv::test::PointAtLoopback(pop, port, tls, 5000);
    // With automatic login off, Connect() stops after the greeting and CAPA. Scripts without USER
    // and PASS depend on this; tests that want the login inside Connect() turn it on again.
    pop.AutoLogin = false;
    pop.Username = QStringLiteral("jan");
    pop.Password = QStringLiteral("tajne");
}

// Builds a reply from raw lines without a connection, so the parser can be tested on input no
// script has to produce.
TIdReplyPOP3 parseReply(const QList<QByteArray> &lines)
{
    TIdReplyPOP3 r;
    r.SetReply(lines);
    return r;
}

} // namespace

TEST(Pop3Reply, ParsesCodesTextAndResponseCodes)
{
    // One line is split into three: the status "-ERR", the response code "[IN-USE]" with its
    // brackets, and the remaining text without either.
    TIdReplyPOP3 r = parseReply({"-ERR [IN-USE] mailbox locked"});
    EXPECT_EQ(r.Code, QStringLiteral("-ERR"));
    EXPECT_EQ(r.EnhancedCode(), QStringLiteral("[IN-USE]"));
    EXPECT_EQ(r.Text, QStringList{QStringLiteral("mailbox locked")});
    EXPECT_EQ(parseReply({"+OK 2 320"}).Text, QStringList{QStringLiteral("2 320")});
    // A bare "+" asks the client to continue an AUTH exchange, so it must stay distinct from
    // "+OK".
    EXPECT_EQ(parseReply({"+ PDEyMz4="}).Code, QStringLiteral("+"));
    // A line without a known status counts as an error, so garbage can't pass for success.
    EXPECT_EQ(parseReply({"garbage"}).Code, QStringLiteral("-ERR"));
    // An unknown code in brackets is ignored when it comes from a server, while the setter below
    // raises for an unknown code given by the caller.
    EXPECT_TRUE(parseReply({"-ERR [XYZ] other"}).EnhancedCode().isEmpty());
    EXPECT_THROW(r.SetEnhancedCode(QStringLiteral("NOPE")), EIdPOP3ReplyInvalidEnhancedCode);
    // The setter takes a code in lower case and without brackets, and stores it as "[SYS/TEMP]".
    // Status and text still come from the first reply, which is why FormattedReply() gives "-ERR
    // [SYS/TEMP] mailbox locked".
    r.SetEnhancedCode(QStringLiteral("sys/temp"));
    EXPECT_EQ(r.EnhancedCode(), QStringLiteral("[SYS/TEMP]"));
    EXPECT_EQ(r.FormattedReply(), QStringList{QStringLiteral("-ERR [SYS/TEMP] mailbox locked")});
}

// The port moves with the TLS mode only while it holds a default value: 110 becomes 995 for
// implicit TLS and goes back to 110 for explicit TLS, which starts on the plain port.
TEST(Pop3Client, PortFollowsTheTlsModeUnlessItWasChanged)
{
    TIdPOP3 pop;
    EXPECT_EQ(pop.Port, 110);
    pop.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(pop.Port, 995);
    pop.SetUseTLS(utUseExplicitTLS);
    EXPECT_EQ(pop.Port, 110);
    // 2110 is no default, so the following change to implicit TLS must leave it alone.
    pop.Port = 2110;
    pop.SetUseTLS(utUseImplicitTLS);
    EXPECT_EQ(pop.Port, 2110);
    // A plain socket handler can't do TLS: choosing it resets the mode, and asking for TLS
    // afterwards raises instead of being ignored.
    pop.SetIOHandler(TIdIOHandlerKind::Socket);
    EXPECT_EQ(pop.UseTLS(), utNoTLSSupport);
    EXPECT_THROW(pop.SetUseTLS(utUseExplicitTLS), EIdTLSClientSSLIOHandlerRequred);
}

TEST(Pop3Client, ConversationWithUserPassStatListUidlRetrDeleQuit)
{
    ScriptedServer s;
    // The part of the greeting in angle brackets becomes the APOP token, even though this session
    // logs in with USER and PASS. "UIDL" and "TOP" are capabilities here, ended by the lone dot.
    s.Line("+OK POP3 ready <1896.697170952@dbc.mtview.ca.us>")
        .Expect("CAPA")
        .Line("+OK")
        .Line("UIDL")
        .Line("TOP")
        .Line(".")
        .Expect("USER jan")
        .Line("+OK")
        .Expect("PASS tajne")
        .Line("+OK logged in")
        .Expect("STAT")
        .Line("+OK 2 320")
        .Expect("LIST 1")
        .Line("+OK 1 120")
        .Expect("UIDL")
        .Line("+OK")
        .Line("1 abc")
        .Line("2 def")
        .Line(".")
        .Expect("RETR 1")
        .Line("+OK")
        .Line("Subject: x")
        .Line("")
        .Line("..kropka")
        .Line(".x")
        .Line("end")
        .Line(".")
        .Expect("DELE 1")
        .Line("+OK")
        .Expect("QUIT")
        .Line("+OK bye");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.Connect();
    EXPECT_EQ(pop.APOPToken(), QStringLiteral("<1896.697170952@dbc.mtview.ca.us>"));
    EXPECT_TRUE(pop.HasCAPA());
    pop.Login();
    // STAT answers "2 320", count before total size, so the first number is taken. LIST answers "1
    // 120", message number before size, so there it is the second.
    EXPECT_EQ(pop.MessageCount(), 2);
    EXPECT_EQ(pop.MessageSize(1), 120);
    QStringList uids;
    EXPECT_TRUE(pop.UniqueIds(uids));
    // UIDL lines are handed over whole: the caller gets "1 abc" and has to separate number and id
    // itself.
    EXPECT_EQ(uids, (QStringList{QStringLiteral("1 abc"), QStringLiteral("2 def")}));
    TIdByteArraySink msg;
    EXPECT_TRUE(pop.RetrieveRaw(1, msg));
    // One leading dot is removed from each line that has one, so "..kropka" gives ".kropka" and
    // ".x" gives "x". The lone dot ends the message and isn't part of the data; the last line
    // keeps its CRLF.
    EXPECT_EQ(msg.Data, "Subject: x\r\n\r\n.kropka\r\nx\r\nend\r\n");
    EXPECT_TRUE(pop.DeleteMessage(1));
    pop.Disconnect();
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

// The digest is the MD5 of the time stamp, brackets included, followed directly by the password,
// written as lower-case hex.
TEST(Pop3Client, ApopSendsTheDigestOfTheGreetingTimeStamp)
{
    ScriptedServer s;
    s.Line("+OK <1896.697170952@dbc.mtview.ca.us>")
        .Expect("CAPA")
        .Line("-ERR")
        .Expect("APOP mrose c4c9334bac560ecc979e58001b3e22fb")
        .Line("+OK");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.AuthType = patAPOP;
    pop.AutoLogin = true;
    pop.Username = QStringLiteral("mrose");
    pop.Password = QStringLiteral("tanstaaf");
    // Automatic login is on, so APOP is sent within Connect(). The refused CAPA before it is no
    // error; it only leaves HasCAPA() false.
    pop.Connect();
    EXPECT_FALSE(pop.HasCAPA());
    pop.Disconnect(false);
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

TEST(Pop3Client, ApopWithoutTimeStampFailsBeforeSendingAnything)
{
    ScriptedServer s;
    // The greeting has no part in angle brackets, so there is nothing to build a digest from, and
    // Login() must not fall back to sending the password.
    s.Line("+OK ready").Expect("CAPA").Line("-ERR");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.AuthType = patAPOP;
    pop.Connect();
    try {
        pop.Login();
        FAIL();
    } catch (const EIdDoesNotSupportAPOP &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Server do not support APOP (no timestamp)"));
    }
    // Disconnect(false) closes without QUIT, so CAPA is the only command the server may have
    // received.
    pop.Disconnect(false);
    s.Wait();
    EXPECT_EQ(s.Received(), "CAPA\r\n");
}

TEST(Pop3Client, ExplicitTlsWithoutStlsNeverSendsTheLogin)
{
    ScriptedServer s;
    // The server announces USER but not STLS: a login would be possible, but only in plain text,
    // and explicit TLS forbids that.
    s.Line("+OK ready").Expect("CAPA").Line("+OK").Line("USER").Line(".").Expect("QUIT").Line("+OK");
    TIdPOP3 pop;
    setUp(pop, s.Start(), utUseExplicitTLS);
    pop.AutoLogin = true;
    try {
        pop.Connect();
        FAIL() << "logged in without TLS";
    } catch (const EIdTLSClientTLSNotAvailable &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("STLS"))) << e.what();
    }
    // The client has already ended the session with the QUIT in the script, so the test needs no
    // disconnect of its own.
    EXPECT_FALSE(pop.Connected());
    s.Wait();
    // Received() holds only what the client sent; the "USER" in the server's capability list
    // doesn't count.
    EXPECT_FALSE(s.Received().contains("USER")) << s.Received().toStdString();
    EXPECT_FALSE(s.Received().contains("PASS"));
}

TEST(Pop3Client, RefusedStlsEndsTheConnectionWithTheServersReason)
{
    ScriptedServer s;
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("+OK")
        .Line("STLS")
        .Line(".")
        .Expect("STLS")
        .Line("-ERR TLS is broken here")
        .Expect("QUIT")
        .Line("+OK");
    TIdPOP3 pop;
    setUp(pop, s.Start(), utUseExplicitTLS);
    // Connect() succeeds because automatic login is off; STLS is sent by Login(), just before the
    // credentials would follow.
    pop.Connect();
    try {
        pop.Login();
        FAIL();
    } catch (const EIdTLSClientTLSNotAvailable &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Start SSL negotiation command failed.")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("TLS is broken here")));
    }
    s.Wait();
    EXPECT_FALSE(s.Received().contains("USER"));
}

TEST(Pop3Client, ConnectionDroppedMidMessageRaisesAndDeletesNothing)
{
    ScriptedServer s;
    // Send() adds no line end, so the connection breaks in the middle of a line, and the closing
    // lone dot never arrives.
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("-ERR")
        .Expect("USER jan")
        .Line("+OK")
        .Expect("PASS tajne")
        .Line("+OK")
        .Expect("RETR 1")
        .Line("+OK")
        .Line("Subject: half")
        .Line("")
        .Send("first half of the bo")
        .Close();
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.AutoLogin = true;
    pop.Connect();
    TIdByteArraySink msg;
    try {
        (void)pop.RetrieveRaw(1, msg); // raises
        FAIL() << "an incomplete message was taken for complete";
    } catch (const EZvNetError &e) {
        EXPECT_EQ(e.Kind(), TZvNetErrorKind::ClosedByPeer);
    }
    s.Wait();
    // A caller that deletes what it has fetched would lose the message if the half were reported
    // as complete.
    EXPECT_FALSE(s.Received().contains("DELE"));
}

TEST(Pop3Client, NegativeRetrIsFalseAndRefusedQuitIsRaised)
{
    ScriptedServer s;
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("-ERR")
        .Expect("RETR 9")
        .Line("-ERR no such message")
        .Expect("DELE 9")
        .Line("-ERR no such message")
        .Expect("QUIT")
        .Line("-ERR some deleted messages not removed");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.Connect();
    QList<QByteArray> lines;
    // A refused RETR is an ordinary result, false, whereas a refused DELE raises.
    EXPECT_FALSE(pop.RetrieveRaw(9, lines));
    EXPECT_THROW((void)pop.DeleteMessage(9), EIdReplyPOP3Error);
    // The server uses this answer to say that deletions were not carried out, so it has to reach
    // the caller. The connection is closed all the same.
    EXPECT_THROW(pop.Disconnect(), EIdReplyPOP3Error);
    EXPECT_FALSE(pop.Connected());
}

TEST(Pop3Client, UserNameWithLineBreakIsRefusedBeforeItIsSent)
{
    ScriptedServer s;
    s.Line("+OK ready").Expect("CAPA").Line("-ERR");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    // Sent as it stands, this name would become two commands, "USER jan" and "DELE 1". Assigning
    // it is accepted; Login() refuses it before writing even the first part.
    pop.Username = QStringLiteral("jan\r\nDELE 1");
    pop.Connect();
    EXPECT_THROW(pop.Login(), EZvNetError);
    pop.Disconnect(false);
    s.Wait();
    EXPECT_EQ(s.Received(), "CAPA\r\n");
}

namespace {

// A MIME message as it travels in RETR: dot-stuffed lines in the text part,
// text before the first and after the last boundary.
const QList<QByteArray> kMimeMessage{
    "From: Jan <jan@example.org>",
    "To: ala@example.org",
    "Subject: =?utf-8?Q?Za=C5=82=C4=85cznik?=",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"b1\"",
    "",
    "preamble",
    "--b1",
    "Content-Type: text/plain; charset=\"utf-8\"",
    "Content-Transfer-Encoding: 8bit",
    "",
    "...two dots",
    "..",
    "Dzie\xc5\x84 dobry",
    "--b1",
    "Content-Type: application/octet-stream; name=\"a.bin\"",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=\"a.bin\"",
    "",
    "AAECAwQ=",
    "--b1--",
    "epilogue the parser has no use for",
    "..",
};

} // namespace

TEST(Pop3Client, RetrieveParsesTheMessageAsItArrivesAndKeepsTheSessionInStep)
{
    ScriptedServer s;
    s.Line("+OK ready").Expect("CAPA").Line("-ERR").Expect("RETR 1").Line("+OK 999 octets");
    qint64 size = 0;
    for (const QByteArray &line : kMimeMessage) {
        s.Line(line);
        // Counts the bytes after unstuffing: the line's length, 2 for CRLF, less 1 for a stuffed
        // dot. "...two dots" has 11 characters and counts 12. The progress must end at this sum,
        // not at the 999 the server announces.
        size += line.size() + 2 - (line.startsWith('.') ? 1 : 0);
    }
    s.Line(".")
        .Expect("NOOP")
        .Line("+OK")
        .Expect("TOP 1 0")
        .Line("+OK")
        .Line("Subject: only the header")
        .Line("X-Extra: 1")
        .Line("")
        .Line(".")
        .Expect("RETR 2")
        .Line("-ERR no such message")
        .Expect("QUIT")
        .Line("+OK");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    QList<std::pair<TWorkMode, qint64>> events;
    // -1 and -2 mark begin and end in the same list as the byte counts, which can't be negative,
    // so one list also shows the order of the callbacks.
    pop.OnWorkBegin = [&events](TWorkMode mode, qint64) { events.append({mode, -1}); };
    pop.OnWork = [&events](TWorkMode mode, qint64 count) { events.append({mode, count}); };
    pop.OnWorkEnd = [&events](TWorkMode mode) { events.append({mode, -2}); };
    pop.Connect();

    TIdMessage msg;
    ASSERT_TRUE(pop.Retrieve(1, msg));
    EXPECT_EQ(msg.Subject(), QStringLiteral("Za\u0142\u0105cznik"));
    EXPECT_EQ(msg.FromList().GetItem(0)->Address(), QStringLiteral("jan@example.org"));
    ASSERT_EQ(msg.MessageParts().Count(), 2);
    auto *text = dynamic_cast<TIdText *>(msg.MessageParts().GetPart(0));
    ASSERT_NE(text, nullptr);
    // The line ".." inside the part is a stuffed single dot and must not end the message.
    EXPECT_EQ(text->Body().Lines(), (QStringList{QStringLiteral("..two dots"), QStringLiteral("."),
                                                 QStringLiteral("Dzie\u0144 dobry")}));
    auto *attachment = dynamic_cast<TIdAttachment *>(msg.MessageParts().GetPart(1));
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->AttachName(), QStringLiteral("a.bin"));
    EXPECT_EQ(zv::test::PartBytes(attachment), QByteArray::fromHex("0001020304"));
    // Begin, at least one count and end are needed before the last but one event can be read.
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), std::make_pair(wmRead, qint64(-1)));
    EXPECT_EQ(events.at(events.size() - 2), std::make_pair(wmRead, size));
    EXPECT_EQ(events.last(), std::make_pair(wmRead, qint64(-2)));

    // Epilogue and end line were consumed: the next command gets its own reply.
    pop.KeepAlive();
    // The message object is used again: the header from TOP must replace the old one, and the two
    // parts of the earlier message must be gone.
    ASSERT_TRUE(pop.RetrieveHeader(1, msg));
    EXPECT_EQ(msg.Subject(), QStringLiteral("only the header"));
    EXPECT_EQ(msg.MessageParts().Count(), 0);
    EXPECT_EQ(msg.RawHeaders().GetHeaderValue(QStringLiteral("X-Extra")), QStringLiteral("1"));
    // A refused RETR leaves the message object untouched, so it still holds the header fetched
    // before.
    EXPECT_FALSE(pop.Retrieve(2, msg));
    EXPECT_EQ(msg.Subject(), QStringLiteral("only the header"));
    pop.Disconnect();
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

TEST(Pop3Client, ConnectionDroppedMidMessageIsAnErrorNotAShortMessage)
{
    ScriptedServer s;
    // The break comes inside the base64 data of an attachment, where the parser is still reading a
    // part and has seen neither a closing boundary nor the lone dot.
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("-ERR")
        .Expect("RETR 1")
        .Line("+OK")
        .Line("Subject: half")
        .Line("Content-Type: multipart/mixed; boundary=\"b1\"")
        .Line("")
        .Line("--b1")
        .Line("Content-Type: application/octet-stream")
        .Line("")
        .Send("AAECAw")
        .Close();
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.Connect();
    TIdMessage msg;
    try {
        (void)pop.Retrieve(1, msg); // raises
        FAIL() << "an incomplete message was taken for complete";
    } catch (const EZvNetError &e) {
        EXPECT_EQ(e.Kind(), TZvNetErrorKind::ClosedByPeer) << e.what();
    }
    s.Wait();
}

// With PIPELINING the commands go out before any reply is read: the server
// below answers only once it has all of them, so a client that waited would
// hang. Replies are matched in order: a refused LIST is raised after its
// group, a message sent ahead and not asked for is read past, and a refused
// DELE read later is not taken for the answer to QUIT.
TEST(Pop3Client, PipelinedCommandsKeepTheRepliesInStep)
{
    ScriptedServer s;
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("+OK")
        .Line("PIPELINING")
        .Line(".")
        .Expect("LIST 1")
        .Expect("LIST 2")
        .Expect("LIST 3")
        .Line("+OK 1 100")
        .Line("-ERR no such message")
        .Line("+OK 3 300")
        .Expect("STAT")
        .Line("+OK 2 400")
        .Expect("RETR 1")
        .Expect("RETR 2")
        .Expect("RETR 3")
        .Line("+OK")
        .Line("one")
        .Line(".")
        .Line("+OK")
        .Line("two")
        .Line(".")
        .Line("+OK")
        .Line("..three")
        .Line(".")
        .Expect("DELE 1")
        .Line("-ERR gone already")
        .Expect("QUIT")
        .Line("+OK bye");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.Connect();
    EXPECT_TRUE(pop.CanPipeline());
    EXPECT_THROW(pop.MessageSizes({1, 2, 3}), EIdReplyPOP3Error);
    // Had the raise left the reply to LIST 3 unread, STAT would take "3 300" for its own and the
    // count would be 3.
    EXPECT_EQ(pop.MessageCount(), 2);
    for (int n : {1, 2, 3})
        EXPECT_TRUE(pop.RetrieveAhead(n));
    TIdByteArraySink msg;
    EXPECT_TRUE(pop.RetrieveRaw(1, msg));
    EXPECT_EQ(msg.Data, "one\r\n");
    pop.DeleteMessages({1});
    EXPECT_TRUE(pop.RetrieveRaw(3, msg));
    EXPECT_EQ(msg.Data, ".three\r\n");
    // After message 1 the replies to RETR 2, RETR 3 and DELE 1 were outstanding. Fetching message
    // 3 used up the first two, so only that of DELE is left.
    EXPECT_EQ(pop.PendingReplies(), 1);
    EXPECT_NO_THROW(pop.Disconnect());
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
}

TEST(Pop3Client, WithoutPipeliningEachCommandWaitsForItsReply)
{
    ScriptedServer s;
    s.Line("+OK ready")
        .Expect("CAPA")
        .Line("+OK")
        .Line("UIDL")
        .Line(".")
        .Expect("LIST 1")
        .Line("+OK 1 100")
        .Expect("LIST 2")
        .Line("+OK 2 x")
        .Expect("DELE 1")
        .Line("-ERR gone already")
        .Expect("DELE 2")
        .Line("+OK")
        .Expect("RETR 2")
        .Line("+OK")
        .Line("two")
        .Line(".")
        .Expect("QUIT")
        .Line("+OK bye");
    TIdPOP3 pop;
    setUp(pop, s.Start());
    pop.Connect();
    EXPECT_FALSE(pop.CanPipeline());
    // "+OK 2 x" is a positive reply without a usable size: its place in the list is kept with -1,
    // so sizes still line up with the message numbers.
    EXPECT_EQ(pop.MessageSizes({1, 2}), (QList<qint64>{100, -1}));
    // The refusal of DELE 1 neither raises nor keeps DELE 2 from being sent, unlike
    // DeleteMessage(), which raises.
    pop.DeleteMessages({1, 2});
    // Without PIPELINING nothing is sent ahead: the result is false, and the single RETR 2 in the
    // final check comes from RetrieveRaw().
    EXPECT_FALSE(pop.RetrieveAhead(2));
    EXPECT_EQ(pop.PendingReplies(), 0);
    TIdByteArraySink msg;
    EXPECT_TRUE(pop.RetrieveRaw(2, msg));
    EXPECT_EQ(msg.Data, "two\r\n");
    EXPECT_NO_THROW(pop.Disconnect());
    s.Wait();
    EXPECT_TRUE(s.Failure().isEmpty()) << s.Failure().toStdString();
    EXPECT_EQ(s.Received(), "CAPA\r\nLIST 1\r\nLIST 2\r\nDELE 1\r\nDELE 2\r\nRETR 2\r\nQUIT\r\n");
}
