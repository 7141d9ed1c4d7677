// End-to-end: the POP3 and SMTP clients against real Dovecot and SMTP
// servers started on 127.0.0.1 by scripts/test-servers.
#include "mail/core/message.h"
#include "mail/core/pop3_client.h"
#include "mail/core/smtp_client.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "mail/core/tests/test_servers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using zv::test::MailTestServers;

namespace {

// Starts the servers on first use and shares them among the tests of this program. Mailbox and
// received messages therefore outlive a single test: the sending tests compare with a count taken
// beforehand, and the POP3 tests that deliver mail delete it again.
MailTestServers &servers()
{
    static std::unique_ptr<MailTestServers> s;
    if (!s)
        s = std::make_unique<MailTestServers>(QStringList{QStringLiteral("pop3"), QStringLiteral("smtp")});
    return *s;
}

// Plain has no TLS, StartTls connects in the clear and then upgrades, Implicit speaks TLS from the
// first byte. The first two use the same port.
enum class Kind { Plain, StartTls, Implicit };

// The names become part of the test names, so they may hold letters and digits but no blanks or
// dashes. The switch has no default, which lets a compiler warn when a new Kind is not handled.
const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Plain:
        return "Plain";
    case Kind::StartTls:
        return "StartTls";
    case Kind::Implicit:
        return "Implicit";
    }
    return "";
}

TIdUseTLS tlsOf(Kind k)
{
    return k == Kind::Implicit ? utUseImplicitTLS : k == Kind::StartTls ? utUseExplicitTLS : utNoTLSSupport;
}

// The number goes into both the subject and the Message-ID, so messages with different numbers can
// be told apart. The body is appended as it is; callers end it with CRLF.
QByteArray message(int n, const QByteArray &body)
{
    return "From: Jan <jan@example.org>\r\nTo: tester@example.org\r\nSubject: Test " + QByteArray::number(n) +
           "\r\nMessage-ID: <" + QByteArray::number(n) + ".e2e@example.org>\r\n\r\n" + body;
}

// A multipart message with a text part, a binary attachment and lines that
// need the dot transparency.
QByteArray messageWithAttachments()
{
    // 37 is odd, so each run of 256 bytes holds every byte value once, including zero, CR and LF.
    // Pop3ModelOverEveryConnection builds the same bytes again to compare, so both loops must
    // change together.
    QByteArray binary;
    for (int i = 0; i < 20000; ++i)
        binary.append(char((i * 37) & 0xFF));
    QByteArray b64 = binary.toBase64();
    QByteArray wrapped;
    // Base64 lines are cut at 76 characters: 20000 bytes give 26668 characters, which is 350 full
    // lines and one of 68.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        wrapped += b64.mid(i, 76) + "\r\n";
    // The CRLF right before a boundary line belongs to the boundary, not to the part. The text
    // part therefore ends after ". dot and blank" and its line break, without an empty line.
    return "From: Jan <jan@example.org>\r\nTo: tester@example.org\r\nSubject: "
           "=?UTF-8?Q?Za=C5=82=C4=85cznik?=\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_zv_1\"\r\n\r\n"
           "This is a multi-part message in MIME format\r\n\r\n"
           "--=_zv_1\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: "
           "8bit\r\n\r\n"
           "Dzie\xc5\x84 dobry,\r\n.\r\n..two dots\r\n. dot and blank\r\n\r\n"
           "--=_zv_1\r\nContent-Type: application/octet-stream; name=\"dane.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"dane.bin\"\r\n\r\n" +
           wrapped +
           "\r\n--=_zv_1\r\nContent-Type: text/plain; name=\"notatka.txt\"\r\n"
           "Content-Disposition: attachment; filename=\"notatka.txt\"\r\n\r\n.hidden line\r\nlast\r\n"
           "\r\n--=_zv_1--\r\n";
}

// Fills in a working connection; tests change single settings afterwards, but before Connect.
// StartTls goes to the plain port because the upgrade happens inside that connection.
void configure(TIdPOP3 &pop, Kind kind)
{
    MailTestServers &s = servers();
    zv::test::PointAtLoopback(
        pop, s.Port(kind == Kind::Implicit ? QStringLiteral("POP3S_PORT") : QStringLiteral("POP3_PORT")),
        tlsOf(kind), 10000);
    // Without this CA the server's certificate is refused, as the UnknownCa case shows.
    pop.TlsOptions().ExtraCaCertificates = s.Ca();
    pop.Username = s.User();
    pop.Password = s.Password();
}

// A given portKey overrides the choice by kind; it leads to the servers that offer no STARTTLS or
// drop the connection.
void configure(TIdSMTP &smtp, Kind kind, const QString &portKey = QString())
{
    MailTestServers &s = servers();
    zv::test::PointAtLoopback(smtp,
                              s.Port(!portKey.isEmpty()       ? portKey
                                     : kind == Kind::Implicit ? QStringLiteral("SMTP_IMPLICIT_PORT")
                                                              : QStringLiteral("SMTP_PLAIN_PORT")),
                              tlsOf(kind), 10000);
    smtp.TlsOptions().ExtraCaCertificates = s.Ca();
    smtp.Username = s.User();
    smtp.Password = s.Password();
    smtp.HeloName = QStringLiteral("client.example");
}

class MailServers : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a server that did not start is
    // reported once with its own error instead of as a failed connection.
    void SetUp() override { ASSERT_TRUE(servers().Started()) << servers().Error().toStdString(); }
};

class Pop3OverEveryConnection : public MailServers, public ::testing::WithParamInterface<Kind>
{
};

} // namespace

TEST_P(Pop3OverEveryConnection, ListsUidlTopRetrAndDelete)
{
    MailTestServers &s = servers();
    const QList<QByteArray> msgs{message(1, "first\r\n.starts with a dot\r\n"),
                                 message(2, QByteArray("x").repeated(100) + "\r\n"),
                                 message(3, "..\r\n.\r\nend\r\n")};
    // Gives each kind numbers of its own: 0 to 2 for Plain, 10 to 12 for StartTls, 20 to 22 for
    // Implicit.
    for (int i = 0; i < msgs.size(); ++i)
        s.Deliver(msgs.at(i), int(GetParam()) * 10 + i);

    TIdPOP3 pop;
    configure(pop, GetParam());
    pop.Connect();
    EXPECT_EQ(pop.IsEncrypted(), GetParam() != Kind::Plain);
    // The exact count needs an empty mailbox at the start, which is why the test deletes all three
    // messages by its end.
    ASSERT_EQ(pop.MessageCount(), 3);
    // POP3 counts messages from 1, the list from 0, so message 2 is msgs.at(1).
    EXPECT_EQ(pop.MessageSize(2), msgs.at(1).size());
    QStringList uids;
    ASSERT_TRUE(pop.UniqueIds(uids));
    EXPECT_EQ(uids.size(), 3);
    TIdByteArraySink header;
    ASSERT_TRUE(pop.RetrieveHeader(1, header));
    // indexOf finds the end of the last header line; the 2 added bytes keep its CRLF, and the
    // appended CRLF is the empty line that ends the header.
    EXPECT_EQ(header.Data, msgs.at(0).left(msgs.at(0).indexOf("\r\n\r\n") + 2) + "\r\n");
    for (int i = 0; i < 3; ++i) {
        TIdByteArraySink m;
        // Equal bytes show that the dot transparency was undone: the third body has lines that are
        // just "." and "..", and a lone dot taken for the end would cut it short.
        ASSERT_TRUE(pop.RetrieveRaw(i + 1, m));
        EXPECT_EQ(m.Data, msgs.at(i)) << "message " << i + 1;
    }
    EXPECT_TRUE(pop.DeleteMessage(1));
    pop.KeepAlive();
    // A POP3 server removes messages marked for deletion when the session ends properly, so the
    // result is checked from a second session.
    pop.Disconnect();

    TIdPOP3 again;
    configure(again, GetParam());
    again.Connect();
    EXPECT_EQ(again.MessageCount(), 2);
    QStringList left;
    ASSERT_TRUE(again.UniqueIds(left));
    // The unique id tells that the first message went, not just that one is missing.
    EXPECT_FALSE(left.contains(uids.first()));
    // Message numbers stay fixed during a session, so 2 is still right after 1 was deleted.
    for (int i = 1; i <= 2; ++i)
        EXPECT_TRUE(again.DeleteMessage(i));
    again.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Pop3OverEveryConnection,
                         ::testing::Values(Kind::Plain, Kind::StartTls, Kind::Implicit),
                         [](const auto &p) { return std::string(kindName(p.param)); });

TEST_F(MailServers, Pop3LogsInWithApopAndCramMd5)
{
    TIdPOP3 apop;
    configure(apop, Kind::StartTls);
    apop.AuthType = patAPOP;
    apop.Connect();
    // How many messages there are doesn't matter; the point is that the server answers a command
    // that needs a login.
    EXPECT_GE(apop.MessageCount(), 0);
    apop.Disconnect();

    TIdPOP3 sasl;
    configure(sasl, Kind::Plain);
    sasl.AuthType = patSASL;
    // The SASL mechanism takes its login from its own provider, so the user and password are set
    // here in addition to those on the client.
    auto cram = std::make_shared<TIdSASLCRAMMD5>();
    cram->UserPassProvider = std::make_shared<TIdUserPassProvider>();
    cram->UserPassProvider->Username = servers().User();
    cram->UserPassProvider->Password = servers().Password();
    sasl.SASLMechanisms.Add().SASL = cram;
    sasl.Connect();
    EXPECT_GE(sasl.MessageCount(), 0);
    sasl.Disconnect();
}

TEST_F(MailServers, Pop3WrongPasswordIsTheServersRefusal)
{
    TIdPOP3 pop;
    configure(pop, Kind::Implicit);
    // Replaces the password that configure has just set.
    pop.Password = QStringLiteral("wrong");
    // The login is part of Connect for POP3, so the refusal comes from there. Another kind of
    // exception is not caught and fails the test, which separates a server's refusal from a broken
    // connection.
    try {
        pop.Connect();
        FAIL() << "logged in with a wrong password";
    } catch (const EIdReplyPOP3Error &e) {
        EXPECT_EQ(e.ReplyCode(), QStringLiteral("-ERR"));
        EXPECT_EQ(e.EnhancedCode(), QStringLiteral("[AUTH]"));
    }
    EXPECT_FALSE(pop.Connected());
}

// One reason for a refused certificate per case: either the CA is known and the expected name is
// wrong, or the name fits and the CA is missing. A case with both would not show which check
// worked.
struct CertCase
{
    const char *name;
    Kind kind;
    const char *verifyName; // the name the client expects
    bool trustCa;
};

class CertificateRejected : public MailServers, public ::testing::WithParamInterface<CertCase>
{
};

TEST_P(CertificateRejected, NamesTheCertificateAndSendsNoLogin)
{
    const CertCase c = GetParam();
    TIdPOP3 pop;
    configure(pop, c.kind);
    pop.TlsOptions().PeerVerifyName = QString::fromLatin1(c.verifyName);
    // Takes away the CA that configure added, leaving the client no issuer to accept.
    if (!c.trustCa)
        pop.TlsOptions().ExtraCaCertificates.clear();
    try {
        pop.Connect();
        FAIL() << "an unverified certificate was accepted";
    } catch (const EIdTLSClientTLSHandShakeFailed &e) {
        // The message has to name the certificate's subject and its SHA-256 digest, so that a user
        // can decide about this very certificate.
        EXPECT_TRUE(e.CertificateRejected()) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("subject \"localhost\""))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SHA-256"))) << e.what();
    }
    EXPECT_FALSE(pop.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateRejected,
    ::testing::Values(CertCase{"OtherHostImplicit", Kind::Implicit, "mail.example.org", true},
                      CertCase{"OtherHostStartTls", Kind::StartTls, "mail.example.org", true},
                      CertCase{"UnknownCa", Kind::Implicit, "localhost", false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(MailServers, TrustingTheExactCertificateIsAnExplicitDecision)
{
    TIdPOP3 pop;
    configure(pop, Kind::Implicit);
    // With no CA left, the digest added below is what the acceptance rests on; the UnknownCa case
    // is refused with the same settings but without it.
    pop.TlsOptions().ExtraCaCertificates.clear();
    // The server's certificate lies in the same folder as the CA file.
    const auto chain = QSslCertificate::fromPath(QFileInfo(servers().Value(QStringLiteral("CA"))).path() +
                                                 QStringLiteral("/server.crt"));
    // fromPath gives an empty list when the file is missing or can't be read, and first() below
    // must not be called on that.
    ASSERT_EQ(chain.size(), 1);
    pop.TlsOptions().TrustedCertificateDigests << chain.first().digest(QCryptographicHash::Sha256);
    pop.Connect();
    EXPECT_TRUE(pop.IsEncrypted());
    pop.Disconnect();
}

// Describes one way of sending, for both SMTP suites: connection, login method and whether
// commands are sent without waiting for each reply. The name becomes the end of the test name.
struct SendCase
{
    const char *name;
    Kind kind;
    TIdSMTPAuthenticationType auth;
    bool pipeline;
};

class SmtpOverEveryConnection : public MailServers, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(SmtpOverEveryConnection, SendsAMessageWithAttachmentsByteForByte)
{
    const SendCase c = GetParam();
    // Received() grows with each test, so the old count is also the index of the message about to
    // arrive; Envelope uses it below.
    const int before = int(servers().Received().size());
    TIdSMTP smtp;
    configure(smtp, c.kind);
    smtp.AuthType = c.auth;
    smtp.SetPipeLine(c.pipeline);
    // With satSASL the client needs a mechanism with a login of its own; the default login uses
    // the Username and Password set by configure.
    if (c.auth == satSASL) {
        auto cram = std::make_shared<TIdSASLCRAMMD5>();
        cram->UserPassProvider = std::make_shared<TIdUserPassProvider>();
        cram->UserPassProvider->Username = smtp.Username;
        cram->UserPassProvider->Password = smtp.Password;
        smtp.SASLMechanisms.Add().SASL = cram;
    }
    smtp.Connect();
    const QByteArray msg = messageWithAttachments();
    smtp.SendRaw(QStringLiteral("jan@example.org"),
                 {QStringLiteral("tester@example.org"), QStringLiteral("ala@example.org")}, msg);
    // Checked after sending, since the login belongs to SendRaw and not to Connect, and before
    // Disconnect, while there is still a session to ask.
    EXPECT_TRUE(smtp.Authenticated());
    EXPECT_EQ(smtp.IsEncrypted(), c.kind != Kind::Plain);
    smtp.Disconnect();
    const QList<QByteArray> got = servers().Received();
    ASSERT_EQ(got.size(), before + 1);
    // Compared inside EXPECT_TRUE so that a failure prints a short note instead of two whole
    // messages with base64.
    EXPECT_TRUE(got.last() == msg) << "stored message differs";
    const QByteArray env = servers().Envelope(before);
    EXPECT_TRUE(env.contains("\"mail_from\": \"jan@example.org\"")) << env.toStdString();
    EXPECT_TRUE(env.contains("\"ala@example.org\"")) << env.toStdString();
    EXPECT_TRUE(env.contains("\"auth\": \"tester\"")) << env.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SmtpOverEveryConnection,
                         ::testing::Values(SendCase{"PlainLogin", Kind::Plain, satDefault, false},
                                           SendCase{"StartTlsLogin", Kind::StartTls, satDefault, false},
                                           SendCase{"ImplicitCramMd5", Kind::Implicit, satSASL, false},
                                           SendCase{"StartTlsCramMd5Pipelined", Kind::StartTls, satSASL,
                                                    true}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(MailServers, SmtpServerWithoutStartTlsGetsNoLoginAndNoMessage)
{
    const qsizetype before = servers().Received().size();
    TIdSMTP smtp;
    configure(smtp, Kind::StartTls, QStringLiteral("SMTP_NOTLS_PORT"));
    // Connect succeeds even though the server offers no STARTTLS; the error comes with SendRaw,
    // before anything is handed over.
    smtp.Connect();
    try {
        smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("tester@example.org")},
                     message(1, "x\r\n"));
        FAIL() << "sent without the encryption the account asks for";
    } catch (const EIdTLSClientTLSNotAvailable &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("STARTTLS"))) << e.what();
    }
    // The client must have closed the connection by itself, as the test doesn't call Disconnect.
    EXPECT_FALSE(smtp.Connected());
    EXPECT_EQ(servers().Received().size(), before);
}

TEST_F(MailServers, SmtpWrongPasswordIsRefusedAndNothingIsSent)
{
    const qsizetype before = servers().Received().size();
    TIdSMTP smtp;
    configure(smtp, Kind::Implicit);
    smtp.Password = QStringLiteral("wrong");
    // Outside the try block on purpose: an SMTP connection opens without a login, so a wrong
    // password shows up in SendRaw.
    smtp.Connect();
    try {
        smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("tester@example.org")},
                     message(1, "x\r\n"));
        FAIL();
    } catch (const EIdSMTPReplyError &e) {
        EXPECT_EQ(e.ErrorCode(), 535);
        EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), QStringLiteral("5.7.8"));
    }
    // Unlike the case without STARTTLS, the test ends the session itself here.
    smtp.Disconnect();
    EXPECT_EQ(servers().Received().size(), before);
}

TEST_F(MailServers, SmtpConnectionDroppedMidMessageIsAnErrorAndStoresNothing)
{
    const qsizetype before = servers().Received().size();
    TIdSMTP smtp;
    configure(smtp, Kind::Plain, QStringLiteral("SMTP_DROP_PORT"));
    // Leaves out the login, so the failure comes from the transfer and not from the
    // authentication.
    smtp.AuthType = satNone;
    smtp.Connect();
    try {
        smtp.SendRaw(QStringLiteral("jan@example.org"), {QStringLiteral("tester@example.org")},
                     messageWithAttachments());
        FAIL() << "a dropped transfer was taken for sent";
    } catch (const EZvNetError &e) {
        // Depending on the moment of the drop, the client may see an orderly close or a socket
        // error, so either kind is right.
        EXPECT_TRUE(e.Kind() == TZvNetErrorKind::ClosedByPeer || e.Kind() == TZvNetErrorKind::Socket)
            << e.what();
    }
    EXPECT_EQ(servers().Received().size(), before);
}

namespace {

// A message built in the model: a text part with lines that need the dot
// transparency, a binary attachment large enough to go out in several
// pieces, and a text attachment copied line by line.
struct ModelMessage
{
    // Stays the first member: members are destroyed in reverse order, so the folder with the
    // attachment files outlives the message that refers to them.
    QTemporaryDir dir;
    QByteArray binary;
    QByteArray note = ".hidden line\r\n..two dots\r\nlast\r\n";
    TIdMessage msg;

    ModelMessage()
    {
        // Adding i / 7 shifts the pattern so that it doesn't repeat every 256 bytes, and a lost or
        // swapped piece shows. For i = 7 the sum is 917 + 1 = 918, which gives byte 150.
        for (int i = 0; i < 300000; ++i)
            binary.append(char((i * 131 + i / 7) & 0xFF));
        QFile bin(dir.filePath(QStringLiteral("dane.bin")));
        bin.open(QIODevice::WriteOnly);
        bin.write(binary);
        bin.close();
        QFile txt(dir.filePath(QStringLiteral("notatka.txt")));
        txt.open(QIODevice::WriteOnly);
        txt.write(note);
        txt.close();

        msg.FromList().SetAddressText(QStringLiteral("Jan Kowalski <jan@example.org>"));
        msg.Recipients().SetAddressText(QStringLiteral("tester@example.org"));
        msg.CCList().SetAddressText(QStringLiteral("Ala <ala@example.org>"));
        // The hidden recipient must reach the envelope but not the text of the message.
        msg.BccList().SetAddressText(QStringLiteral("ukryty@example.org"));
        msg.SetSubject(QStringLiteral("Za\u0142\u0105czniki i kropki"));
        // A fixed date gives the message the same Date whenever it is written, which the
        // comparison of sent and written text needs.
        msg.SetDate(QDateTime(QDate(2024, 3, 1), QTime(10, 30)));
        // The order text, binary, note is what expectModelParts looks for at positions 0, 1 and 2.
        auto *text = msg.MessageParts().Add<TIdText>();
        text->Body().SetLines(TextLines());
        text->SetContentType(QStringLiteral("text/plain"));
        text->SetCharSet(QStringLiteral("utf-8"));
        text->SetContentTransfer(QStringLiteral("8bit"));
        auto *data = msg.MessageParts().Add<TIdAttachmentFile>(bin.fileName());
        data->SetContentType(QStringLiteral("application/octet-stream"));
        auto *notePart = msg.MessageParts().Add<TIdAttachmentFile>(txt.fileName());
        notePart->SetContentType(QStringLiteral("text/plain"));
        notePart->SetContentTransfer(QStringLiteral("7bit"));
    }

    // Used both to build the message and to check it. The empty last entry is a blank line at the
    // end, which has to survive the way there and back.
    static QStringList TextLines()
    {
        return {QStringLiteral("Dzie\u0144 dobry,"), QStringLiteral("."), QStringLiteral("..dwie kropki"),
                QStringLiteral(". kropka i spacja"), QString()};
    }

    // The text the model writes, as a server stores it: without the dot
    // transparency and the end line.
    QByteArray Written()
    {
        QByteArray wire;
        QBuffer buffer(&wire);
        buffer.open(QIODevice::WriteOnly);
        msg.WriteToStream(buffer);
        QByteArray out;
        // Splitting at LF leaves the CR on each line, so the end line reads ".\r". It is looked
        // for before a dot is removed: a text line "." is written as "..\r", passes the check and
        // only then becomes ".\r". In the same way "...dwie kropki" turns back into "..dwie
        // kropki".
        for (QByteArray line : wire.split('\n')) {
            if (line == ".\r")
                break;
            if (line.startsWith('.'))
                line.remove(0, 1);
            out += line + '\n';
        }
        return out;
    }
};

// Latin-1 maps each byte to one character and back, so 8-bit text around the boundary does no
// harm. Without a quoted boundary the result is empty, which callers have to check.
QByteArray boundaryOf(const QByteArray &text)
{
    return QRegularExpression(QStringLiteral("boundary=\"([^\"]+)\""))
        .match(QString::fromLatin1(text))
        .captured(1)
        .toLatin1();
}

// The parts of a message read back are those the model was built with.
void expectModelParts(TIdMessage &got, const ModelMessage &built)
{
    // A failed ASSERT in this helper leaves just the helper; the calling test carries on with its
    // next line.
    EXPECT_EQ(got.Subject(), QStringLiteral("Za\u0142\u0105czniki i kropki"));
    ASSERT_EQ(got.MessageParts().Count(), 3);
    // dynamic_cast gives null for a part of another type, so a text part read back as an
    // attachment fails the check below instead of crashing.
    auto *text = dynamic_cast<TIdText *>(got.MessageParts().GetPart(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Body().Lines(), ModelMessage::TextLines());
    auto *data = dynamic_cast<TIdAttachment *>(got.MessageParts().GetPart(1));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->AttachName(), QStringLiteral("dane.bin"));
    EXPECT_TRUE(zv::test::PartBytes(data) == built.binary) << "binary attachment differs";
    EXPECT_EQ(zv::test::PartBytes(got.MessageParts().GetPart(2)), built.note);
}

class SmtpModelOverEveryConnection : public MailServers, public ::testing::WithParamInterface<SendCase>
{
};

} // namespace

TEST_P(SmtpModelOverEveryConnection, StoresWhatTheModelWrites)
{
    const SendCase c = GetParam();
    const int before = int(servers().Received().size());
    TIdSMTP smtp;
    configure(smtp, c.kind);
    smtp.AuthType = c.auth;
    smtp.SetPipeLine(c.pipeline);
    if (c.auth == satSASL) {
        auto cram = std::make_shared<TIdSASLCRAMMD5>();
        cram->UserPassProvider = std::make_shared<TIdUserPassProvider>();
        cram->UserPassProvider->Username = smtp.Username;
        cram->UserPassProvider->Password = smtp.Password;
        smtp.SASLMechanisms.Add().SASL = cram;
    }
    smtp.MailAgent = QStringLiteral("Zarvo Tessarium 3.20.0");
    ModelMessage m;
    smtp.Connect();
    smtp.SendMessage(m.msg);
    EXPECT_EQ(smtp.IsEncrypted(), c.kind != Kind::Plain);
    smtp.Disconnect();

    const QList<QByteArray> got = servers().Received();
    ASSERT_EQ(got.size(), before + 1);
    const QByteArray stored = got.last();
    // Written() has to come after SendMessage: the stored text contains the X-Mailer header set
    // through MailAgent, and the comparison holds only if the model writes it as well.
    QByteArray written = m.Written();
    const QByteArray boundary = boundaryOf(stored);
    // Checked before the replacement, because the boundary is created anew for each writing and an
    // empty one here would make the comparison meaningless.
    ASSERT_FALSE(boundary.isEmpty()) << stored.left(2000).toStdString();
    written.replace(boundaryOf(written), boundary);
    EXPECT_TRUE(stored == written) << "stored:\n"
                                   << stored.left(3000).toStdString() << "\nwritten:\n"
                                   << written.left(3000).toStdString();
    EXPECT_TRUE(stored.contains("\r\nX-Mailer: Zarvo Tessarium 3.20.0\r\n"));
    // Together with the envelope check below, this shows the hidden recipient gets the mail while
    // the text doesn't give the address away.
    EXPECT_FALSE(stored.contains("ukryty"));
    const QByteArray env = servers().Envelope(before);
    EXPECT_TRUE(env.contains("\"mail_from\": \"jan@example.org\"")) << env.toStdString();
    for (const char *rcpt : {"\"tester@example.org\"", "\"ala@example.org\"", "\"ukryty@example.org\""})
        EXPECT_TRUE(env.contains(rcpt)) << env.toStdString();

    TIdMessage back;
    // QBuffer takes a pointer to a changeable array; as it is opened for reading only, the const
    // text stays as it is.
    QBuffer file(const_cast<QByteArray *>(&stored));
    file.open(QIODevice::ReadOnly);
    back.ReadFromStream(file);
    expectModelParts(back, m);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmtpModelOverEveryConnection,
                         ::testing::Values(SendCase{"PlainLogin", Kind::Plain, satDefault, false},
                                           SendCase{"StartTlsLogin", Kind::StartTls, satDefault, false},
                                           SendCase{"ImplicitCramMd5", Kind::Implicit, satSASL, false},
                                           SendCase{"StartTlsCramMd5Pipelined", Kind::StartTls, satSASL,
                                                    true}),
                         [](const auto &p) { return std::string(p.param.name); });

class Pop3ModelOverEveryConnection : public MailServers, public ::testing::WithParamInterface<Kind>
{
};

TEST_P(Pop3ModelOverEveryConnection, RetrievesThePartsIntoTheModel)
{
    MailTestServers &s = servers();
    ModelMessage m;
    // The numbers are 100 and 101 for Plain, 102 and 103 for StartTls, 104 and 105 for Implicit,
    // clear of the 0 to 22 used by the other POP3 suite.
    s.Deliver(m.Written(), 100 + int(GetParam()) * 2);
    s.Deliver(messageWithAttachments(), 101 + int(GetParam()) * 2);

    TIdPOP3 pop;
    configure(pop, GetParam());
    pop.Connect();
    ASSERT_EQ(pop.MessageCount(), 2);
    TIdMessage msg;
    // Attachments received go into the model's folder. msg is declared after m, so it is destroyed
    // before that folder is removed.
    msg.SetAttachmentTempDirectory(m.dir.path());
    ASSERT_TRUE(pop.Retrieve(1, msg));
    expectModelParts(msg, m);
    // This model was written without being sent, so no client has added the header.
    EXPECT_EQ(msg.RawHeaders().GetHeaderValue(QStringLiteral("X-Mailer")), QString());

    // Reads into the message object already filled above; three parts afterwards, not six, show
    // that Retrieve replaces the old content.
    ASSERT_TRUE(pop.Retrieve(2, msg));
    EXPECT_EQ(msg.Subject(), QStringLiteral("Za\u0142\u0105cznik"));
    ASSERT_EQ(msg.MessageParts().Count(), 3);
    auto *text = dynamic_cast<TIdText *>(msg.MessageParts().GetPart(0));
    ASSERT_NE(text, nullptr);
    // Four lines and no empty one at the end, because the last CRLF before the boundary isn't part
    // of the text.
    EXPECT_EQ(text->Body().Lines(),
              (QStringList{QStringLiteral("Dzie\u0144 dobry,"), QStringLiteral("."),
                           QStringLiteral("..two dots"), QStringLiteral(". dot and blank")}));
    QByteArray binary;
    for (int i = 0; i < 20000; ++i)
        binary.append(char((i * 37) & 0xFF));
    EXPECT_TRUE(zv::test::PartBytes(msg.MessageParts().GetPart(1)) == binary);
    EXPECT_EQ(zv::test::PartBytes(msg.MessageParts().GetPart(2)), QByteArray(".hidden line\r\nlast\r\n"));

    // The header alone must also clear the parts left from the retrieval before, hence the count
    // of 0.
    ASSERT_TRUE(pop.RetrieveHeader(1, msg));
    EXPECT_EQ(msg.Subject(), QStringLiteral("Za\u0142\u0105czniki i kropki"));
    EXPECT_EQ(msg.MessageParts().Count(), 0);
    // Empties the mailbox, as the next kind expects to find exactly its own two messages.
    for (int i = 1; i <= 2; ++i)
        EXPECT_TRUE(pop.DeleteMessage(i));
    pop.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Pop3ModelOverEveryConnection,
                         ::testing::Values(Kind::Plain, Kind::StartTls, Kind::Implicit),
                         [](const auto &p) { return std::string(kindName(p.param)); });
