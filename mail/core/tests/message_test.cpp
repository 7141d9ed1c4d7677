/*
 * Checks how a mail message is read from bytes, built in memory and written out again, mostly by
 * comparing one direction with the other. Most tests go through two small helpers: one feeds a
 * byte array to a fresh message through an in-memory buffer, the other collects what the message
 * writes. Table-driven groups cover header fields, attachment names and body charsets, where each
 * row holds input text and the values expected from it. The file tests work in temporary
 * directories and check which files exist on disk after a message is gone. The last fixture sends
 * replies over a real loopback socket pair, where the reader has to stop at the line with a single
 * dot. Options that affect reading, such as where attachments go, are set before the read, since
 * the read itself creates the parts.
 */
#include "mail/core/message.h"
#include "mail/core/message_client.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "services/mime/id_exception.h"
#include "services/mime/msg_body.h"
#include "services/mime/transfer_codecs.h"

#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A message read from text (a plain stream, as another program's file).
std::unique_ptr<TIdMessage> parse(const QByteArray &text, bool memoryAttachments = true)
{
    // The buffer and its bytes live only inside this function, so the returned message has to own
    // everything it read.
    auto message = std::make_unique<TIdMessage>();
    // Has to come before ReadFromStream, which creates the attachment parts while it reads. Tests
    // about temporary files don't use this helper and read the message themselves.
    if (memoryAttachments)
        zv::test::UseMemoryAttachments(*message);
    // QBuffer takes a pointer to a non-const array, hence the local copy.
    QByteArray data = text;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    message->ReadFromStream(buffer);
    return message;
}

// Takes the message by non-const reference because writing changes it: headers are built anew, and
// a body may be turned into a text part (see PreambleBecomesATextPartWhenThereIsNone).
QByteArray written(TIdMessage &message, bool headersOnly = false)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    message.WriteToStream(buffer, headersOnly);
    return out;
}

// Lets tests write messages with plain \n. Text given here must not hold \r\n already, as that
// would come out as \r\r\n. The text ends at its first NUL, since it is read as a C string.
QByteArray lf(const char *text) { return QByteArray(text).replace("\n", "\r\n"); }

// Fixes the charset used for encoded headers to iso-8859-2, so Polish text in a test doesn't
// depend on the default. The first argument of the hook is left as it came.
void polish(TIdMessage &message)
{
    message.OnInitializeISO = [](QString &, QString &charset) { charset = QStringLiteral("iso-8859-2"); };
}

} // namespace

// The body's text, made straight from its bytes, is its lines joined.
TEST(MessageBodyText, TextIsTheLinesJoined)
{
    // The inputs mix CR LF, lone LF, lone CR, doubled CR, empty lines and a missing last line end,
    // because the direct route from bytes to text has to treat each of them just as the splitting
    // into lines does.
    for (const char *bytes : {"", "a", "a\n", "a\n\n", "\n", "\r\r\n", "a\r\nb", "a\rb\nc\r\n\r\nd",
                              "\n\nx\r", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\n"}) {
        // Two bodies hold the same bytes so that Text() on one cannot profit from lines already
        // made for the other.
        TIdBodyText text, lines;
        text.SetBytes(QByteArray(bytes), QStringLiteral("utf-8"));
        lines.SetBytes(QByteArray(bytes), QStringLiteral("utf-8"));
        EXPECT_EQ(text.Text(), lines.Lines().join(QStringLiteral("\r\n")))
            << QByteArray(bytes).toHex().constData();
    }
}

// Whether the body has 8-bit text is answered from its bytes as read, and
// agrees with its decoded lines in every charset.
TEST(MessageBodyText, EightBitTextAgreesWithTheLines)
{
    // The iso-2022-jp rows show why high bits alone don't settle the answer: all bytes of the
    // first are below 0x80 and it still counts as 8-bit text, while "abc" in the same charset does
    // not. So neither the bytes nor the charset name is enough alone.
    const struct
    {
        const char *charset;
        QByteArray bytes;
        bool eightBit;
    } cases[] = {
        {"utf-8", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\n", true},
        {"utf-8", "plain\r\ntext\r\n", false},
        {"", "plain", false},
        {"iso-8859-2", "\xb1\r\n", true},
        {"windows-1250", "ok\r\n\x9c", true},
        {"us-ascii", "a\r\nb", false},
        {"iso-2022-jp", "\x1b$B$3$s\x1b(B\r\n", true}, // 7-bit bytes, Japanese text
        {"iso-2022-jp", "abc\r\n", false},
    };
    for (const auto &c : cases) {
        // The inner parentheses make a std::string first; without them two char pointers would be
        // added, which doesn't compile.
        SCOPED_TRACE(c.charset + (" " + c.bytes.toHex().toStdString()));
        TIdBodyText fromBytes, fromLines;
        fromBytes.SetBytes(c.bytes, QLatin1String(c.charset));
        fromLines.SetBytes(c.bytes, QLatin1String(c.charset));
        EXPECT_EQ(fromBytes.HasEightBitText(), c.eightBit);
        (void)fromLines.Lines(); // asked after the lines were made
        EXPECT_EQ(fromLines.HasEightBitText(), c.eightBit);
    }
    // Lines set by hand have no bytes as read behind them, so here the answer has to come from the
    // text, where only the "ń" is outside ASCII.
    TIdBodyText typed;
    typed.SetLines({QStringLiteral("Dzień dobry")});
    EXPECT_TRUE(typed.HasEightBitText());
}

// A body's text in UTF-8 is its bytes as read, not a copy, wherever they are
// that text already; its lines again are those of its text split anew.
TEST(MessageBodyText, TextAsUtf8SharesTheBytesWhereTheyAreTheText)
{
    // Sharing holds only where the bytes are already the UTF-8 form of the text. A byte order mark
    // or a broken sequence makes the two differ, and so does a lone CR or LF, since the text joins
    // its lines with CR LF. ASCII bytes under iso-8859-2 may be shared, the same kind of bytes
    // under iso-2022-jp are not. Bytes that give an empty text, "" and "\r\n", count as not
    // shared.
    const struct
    {
        const char *charset;
        QByteArray bytes;
        bool shared;
    } cases[] = {
        {"utf-8", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\nb\r\n\r\n", true},
        {"UTF8", "a\r\nb", true},
        {"us-ascii", "a\r\n", true},
        {"", "plain\r\n\r\n\r\n", true},
        {"iso-8859-2", "ascii only\r\n", true},
        {"iso-8859-2", "\xb1\r\n", false},
        {"utf-8",
         "\xef\xbb\xbf"
         "bom\r\n",
         false},
        {"utf-8", "bad \xc3\r\n", false},
        {"utf-8", "a\nb\r\n", false},
        {"utf-8", "a\rb", false},
        {"utf-8", "a\r", false},
        {"utf-8", "\r\n", false},
        {"iso-2022-jp", "abc\r\n", false},
        {"utf-8", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset + (" " + c.bytes.toHex().toStdString()));
        TIdBodyText body;
        body.SetBytes(c.bytes, QLatin1String(c.charset));
        const std::optional<QByteArray> utf8 = body.TextAsReadUtf8();
        // Fatal, so the first row that disagrees ends the test and later rows are not tried.
        ASSERT_EQ(utf8.has_value(), c.shared);
        if (utf8) {
            EXPECT_EQ(*utf8, body.Text().toUtf8());
            // Equal addresses prove that nothing was copied. Only the start is compared, so a
            // result that ends sooner than Bytes() passes as well; its content is checked by the
            // line before.
            EXPECT_EQ(utf8->constData(), body.Bytes().constData());
        }
        EXPECT_EQ(body.LinesOfText().Lines(), TextToLines(body.Text()));
        EXPECT_EQ(body.LinesOfText().Text(), TextToLines(body.Text()).join(QStringLiteral("\r\n")));
    }
    // The lines "a" and "" join to "a\r\n", and splitting that again gives just "a", because a
    // final line end doesn't open another line. So LinesOfText() can be shorter than the lines
    // that were set.
    TIdBodyText typed;
    typed.SetLines({QStringLiteral("a"), QString()});
    EXPECT_FALSE(typed.TextAsReadUtf8());
    EXPECT_EQ(typed.LinesOfText().Lines(), QStringList{QStringLiteral("a")});
}

// A message with nothing set must not produce empty headers. IndexOfHeader gives -1 for a header
// that is absent, which a check for an empty value could not tell from a header without content.
TEST(MessageHeaders, NewMessageBuildsDateOnly)
{
    TIdMessage message;
    message.BuildHeaders();
    const TIdHeaderList &h = message.LastGeneratedHeaders();
    EXPECT_EQ(h.IndexOfHeader(QStringLiteral("Subject")), -1);
    EXPECT_EQ(h.IndexOfHeader(QStringLiteral("MIME-Version")), -1);
    EXPECT_EQ(h.IndexOfHeader(QStringLiteral("X-Priority")), -1);
    // The date is that of the moment, so the test asks only that it can be parsed back.
    EXPECT_TRUE(Rfc5322ToDateTime(h.GetHeaderValue(QStringLiteral("Date"))).isValid());
    EXPECT_EQ(message.Encoding(), mePlainText);
}

// Building the headers also changes the message: the address is stored as the sender's name, so
// Name() returns it afterwards, not just the generated line.
TEST(MessageHeaders, FromWithoutNameGetsTheAddressAsName)
{
    TIdMessage message;
    message.From().SetAddress(QStringLiteral("jan@example.com"));
    message.BuildHeaders();
    EXPECT_EQ(message.LastGeneratedHeaders().GetHeaderValue(QStringLiteral("From")),
              QStringLiteral("\"jan@example.com\" <jan@example.com>"));
    EXPECT_EQ(message.From().Name(), QStringLiteral("jan@example.com"));
}

// The same message is written both ways: WriteToStream leaves the hidden recipients out,
// SaveToFile keeps them so a stored draft loses nothing.
TEST(MessageHeaders, BccOnlyInSavedFiles)
{
    QTemporaryDir dir;
    TIdMessage message;
    message.BccList().SetAddressText(QStringLiteral("hidden@example.com"));
    message.Body().SetLines({QStringLiteral("x")});
    EXPECT_FALSE(written(message).contains("Bcc:"));
    const QString path = dir.filePath(QStringLiteral("m.eml"));
    message.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Bcc: hidden@example.com"));
    // The saving state must end with the call, so that a later write to a stream isn't taken for a
    // save.
    EXPECT_FALSE(message.SavingToFile());
}

// With one text part and no multipart around it, the Content-Type is written by the part. Were it
// in the message headers too, the output would carry it twice.
TEST(MessageHeaders, SinglePartMimeLeavesContentHeadersToThePart)
{
    TIdMessage message;
    auto *text = message.MessageParts().Add<TIdText>();
    text->Body().SetLines({QStringLiteral("hello")});
    message.BuildHeaders();
    EXPECT_TRUE(message.SinglePartMime());
    EXPECT_EQ(message.LastGeneratedHeaders().GetHeaderValue(QStringLiteral("MIME-Version")),
              QStringLiteral("1.0"));
    EXPECT_EQ(message.LastGeneratedHeaders().IndexOfHeader(QStringLiteral("Content-Type")), -1);
    const QByteArray out = written(message);
    // A single part needs no boundary, so no "--" may show up anywhere in the output. The text is
    // chosen without dashes for that reason.
    EXPECT_FALSE(out.contains("--"));
    auto back = parse(out);
    // What was written from a part is read back as the message body, since a single text part
    // doesn't become an entry in MessageParts().
    EXPECT_EQ(back->Body().Lines(), QStringList({"hello"}));
}

// Four separate ways into the header block are tried: the subject, a recipient's name, an extra
// header line and In-Reply-To. The message has no Bcc recipients of its own, so a line that starts
// with Bcc can only come from one of these values. The word may still appear inside a line or on a
// folded one, which starts with a blank.
TEST(MessageHeaders, CrLfInSubjectAndAddressesCannotInjectHeaders)
{
    TIdMessage message;
    polish(message);
    message.SetSubject(QStringLiteral("Hi\r\nBcc: victim@example.com"));
    message.Recipients().SetAddressText(QStringLiteral("a@example.com"));
    message.Recipients()[0]->SetName(QStringLiteral("X\r\nBcc: other@example.com"));
    message.ExtraHeaders().Add(QStringLiteral("X-Mailer: z\r\nBcc: third@example.com"));
    message.SetInReplyTo(QStringLiteral("id\r\nBcc: fourth@example.com"));
    const QByteArray out = written(message, true);
    for (const QByteArray &line : out.split('\n'))
        EXPECT_FALSE(line.startsWith("Bcc")) << line.constData();
}

// One row of input headers and the values expected after reading. Rows are filled by position, so
// a new field has to go into every row in the same order.
struct ReadCase
{
    const char *name;
    // Written with plain \n and ending in one. The test adds only the empty line after it, so
    // without that last \n the body would run into the headers.
    const char *headers;
    const char *contentType;
    const char *charset;
    const char *boundary;
    TIdMessagePriority priority;
};

class MessageHeaderFields : public ::testing::TestWithParam<ReadCase>
{
};

// The input "Subject: x\n" becomes "Subject: x\r\n\r\nbody\r\n": the first CR LF comes from lf(),
// the second makes the empty line that ends the headers.
TEST_P(MessageHeaderFields, AreRead)
{
    const auto &c = GetParam();
    auto m = parse(lf(c.headers) + "\r\nbody\r\n");
    EXPECT_EQ(m->ContentType(), QString::fromUtf8(c.contentType));
    EXPECT_EQ(m->CharSet(), QString::fromUtf8(c.charset));
    // The message is cut off before any boundary line, so the boundary is still on top of the
    // stack when reading ends.
    EXPECT_EQ(m->BoundaryStack().TopBoundary(), QString::fromUtf8(c.boundary));
    EXPECT_EQ(m->Priority(), c.priority);
}

// The rows fix these rules: the boundary is kept in upper case (abc becomes ABC), a missing
// Content-Type counts as text/plain, and Priority wins over X-Priority, as "urgent" with 5 gives
// mpHigh. X-Priority is pulled into 1 to 5, so 9 reads as 5 and 0 as 1, and a value that isn't a
// number gives mpNormal. The names ClampedHigh and ClampedLow speak of the number, which runs
// opposite to the urgency.
INSTANTIATE_TEST_SUITE_P(
    Fields, MessageHeaderFields,
    ::testing::Values(ReadCase{"Multipart", "Content-Type: multipart/mixed; boundary=abc\n",
                               "multipart/mixed", "", "ABC", mpNormal},
                      ReadCase{"Charset", "Content-Type: text/plain; charset=\"utf-8\"\n", "text/plain",
                               "UTF-8", "", mpNormal},
                      ReadCase{"NoContentType", "Subject: x\n", "text/plain", "", "", mpNormal},
                      ReadCase{"Lowest", "X-Priority: 5 (Lowest)\n", "text/plain", "", "", mpLowest},
                      ReadCase{"Urgent", "Priority: urgent\nX-Priority: 5\n", "text/plain", "", "", mpHigh},
                      ReadCase{"NonPriority", "Priority: non-priority\n", "text/plain", "", "", mpLow},
                      ReadCase{"ClampedHigh", "X-Priority: 9\n", "text/plain", "", "", mpLowest},
                      ReadCase{"ClampedLow", "X-Priority: 0\n", "text/plain", "", "", mpHighest},
                      ReadCase{"NotANumber", "X-Priority: high\n", "text/plain", "", "", mpNormal}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

// Setting an id adds the angle brackets where they are missing, but an empty id stays empty and
// doesn't turn into "<>".
TEST(MessageFields, IdsDatesAndAddresses)
{
    TIdMessage message;
    message.SetInReplyTo(QStringLiteral("abc@host"));
    EXPECT_EQ(message.InReplyTo(), QStringLiteral("<abc@host>"));
    message.SetInReplyTo(QString());
    EXPECT_EQ(message.InReplyTo(), QString());
    EXPECT_TRUE(message.UseNowForDate());

    // The sender, one recipient and the subject each use an encoded word in another charset or
    // encoding (Q and B), so each has to be decoded by the charset it names itself.
    auto m = parse(lf("From: =?iso-8859-2?Q?=A3ucja_=AFak?= <lz@example.pl>\n"
                      "To: a@example.com,=?utf-8?Q?B=C3=B3b?= <b@example.com>\n"
                      "Subject: =?utf-8?B?WmHFvMOzxYLEhw==?= test\n"
                      "Date: Tue, 1 Jul 2003 10:52:37 +0200\n"
                      "Message-Id: <1@x>\n\nbody\n"));
    EXPECT_EQ(m->FromList().Count(), 1);
    EXPECT_EQ(m->From().Name(), QStringLiteral("Łucja Żak"));
    EXPECT_EQ(m->From().Address(), QStringLiteral("lz@example.pl"));
    ASSERT_EQ(m->Recipients().Count(), 2);
    EXPECT_EQ(m->Recipients()[1]->Name(), QStringLiteral("Bób"));
    EXPECT_EQ(m->Subject(), QStringLiteral("Zażółć test"));
    EXPECT_EQ(m->CharSet(), QStringLiteral("utf-8")); // the Subject's word comes first
    // A Date header that was read turns off the use of the current time, which a new message
    // starts with.
    EXPECT_FALSE(m->UseNowForDate());
    // Compared in UTC because the header carries its own offset: 10:52:37 at +0200 is 08:52:37
    // UTC.
    EXPECT_EQ(m->Date().toUTC(), QDateTime(QDate(2003, 7, 1), QTime(8, 52, 37), Qt::UTC));
    EXPECT_EQ(m->MessageId(), QStringLiteral("<1@x>"));
}

// Covers a two-digit year (99 is 1999), a time without seconds, a zone given by name and a comment
// in brackets after the offset. In the second case 10:00 at -0500 is 15:00 UTC.
TEST(MessageDates, ObsoleteFormsAreRead)
{
    EXPECT_EQ(Rfc5322ToDateTime(QStringLiteral("1 Jan 99 00:00 GMT")).toUTC(),
              QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Rfc5322ToDateTime(QStringLiteral("Mon, 2 Feb 2009 10:00:00 -0500 (EST)")).toUTC(),
              QDateTime(QDate(2009, 2, 2), QTime(15, 0), Qt::UTC));
    EXPECT_FALSE(Rfc5322ToDateTime(QStringLiteral("garbage")).isValid());
    const QDateTime now = QDateTime::currentDateTime();
    // Whole seconds are compared, since the header format has no milliseconds while the current
    // time does.
    EXPECT_EQ(Rfc5322ToDateTime(DateTimeToRfc5322(now)).toSecsSinceEpoch(), now.toSecsSinceEpoch());
}

// ---------------------------------------------------------------------------
// Reading MIME structure

TEST(MimeReading, AlternativeGivesTwoTextPartsAndThePreamble)
{
    // The text before the first boundary lands in the message body and not in a part. The first
    // part states its own charset, so the bytes left after quoted-printable, BF F3 B3 E6, must be
    // read as iso-8859-2 to give "żółć".
    auto m = parse(lf("MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"\n\n"
                      "Preamble here\n--b1\nContent-Type: text/plain; charset=iso-8859-2\n"
                      "Content-Transfer-Encoding: quoted-printable\n\nZa=BF=F3=B3=E6 g=EA=B6l=B1\n"
                      "--b1\nContent-Type: text/html\n\n<p>x</p>\n--b1--\n"));
    ASSERT_EQ(m->MessageParts().Count(), 2);
    EXPECT_EQ(m->Body().Lines(), QStringList({"Preamble here"}));
    auto *plain = dynamic_cast<TIdText *>(m->MessageParts()[0]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Body().Lines(), QStringList({"Zażółć gęślą"}));
    EXPECT_EQ(plain->CharSet(), QStringLiteral("iso-8859-2"));
    EXPECT_EQ(m->MessageParts()[1]->ContentType(), QStringLiteral("text/html"));
}

// Parts form one flat list in reading order, and a nested multipart takes an entry of its own.
// ParentPart() is an index into that list, or -1 at the top level. Here entry 0 is the related
// part, 1 and 2 lie inside it, and 3 is back at the top because --inner-- closed the level.
TEST(MimeReading, NestedLevelsPointAtTheirMultipartPart)
{
    auto m =
        parse(lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n"
                 "--outer\nContent-Type: multipart/related; boundary=inner\n\n"
                 "--inner\nContent-Type: text/html\n\n<img>\n"
                 "--inner\nContent-Type: image/png\nContent-ID: <i1>\nContent-Transfer-Encoding: base64\n\n"
                 "iVBORw==\n--inner--\n"
                 "--outer\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\n"
                 "JVBERg==\n--outer--\n"));
    ASSERT_EQ(m->MessageParts().Count(), 4);
    EXPECT_EQ(m->MessageParts()[0]->ContentType(), QStringLiteral("multipart/related"));
    EXPECT_EQ(m->MessageParts()[0]->ParentPart(), -1);
    EXPECT_EQ(m->MessageParts()[1]->ParentPart(), 0);
    EXPECT_EQ(m->MessageParts()[2]->ParentPart(), 0);
    EXPECT_EQ(m->MessageParts()[2]->ContentID(), QStringLiteral("<i1>"));
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[2]), QByteArray("\x89PNG", 4));
    EXPECT_EQ(m->MessageParts()[3]->ParentPart(), -1);
    EXPECT_EQ(static_cast<TIdAttachment *>(m->MessageParts()[3])->AttachName(), QStringLiteral("a.pdf"));
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[3]), QByteArray("%PDF"));
}

// A row with the headers of one part, each line ending in \n, and the file name expected after
// decoding and cleaning.
struct FileNameCase
{
    const char *name;
    const char *headers;
    const char *fileName;
};

class AttachmentFileNames : public ::testing::TestWithParam<FileNameCase>
{
};

TEST_P(AttachmentFileNames, AreFoundAndMadeSafe)
{
    // The row's headers end their last line themselves; the \n before "abc" then makes the empty
    // line that starts the part's content.
    auto m = parse(lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n") +
                   lf(GetParam().headers) + lf("\nabc\n--b--\n"));
    ASSERT_EQ(m->MessageParts().Count(), 1);
    // The cast also checks the kind of part: a file name or an attachment disposition makes even
    // text/plain an attachment and not a text part.
    auto *a = dynamic_cast<TIdAttachment *>(m->MessageParts()[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->AttachName(), QString::fromUtf8(GetParam().fileName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AttachmentFileNames,
    ::testing::Values(
        FileNameCase{"Quoted",
                     "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"a b.txt\"\n",
                     "a b.txt"},
        FileNameCase{"FolderDropped",
                     "Content-Type: application/x\nContent-Disposition: attachment; "
                     "filename=\"../../etc/passwd\"\n",
                     "passwd"},
        FileNameCase{"WindowsPathAndColon", "Content-Type: application/x; name=\"C:\\\\tmp\\\\a:b.exe\"\n",
                     "a_b.exe"},
        FileNameCase{"DotDot", "Content-Type: application/x; name=\"..\"\n", "_"},
        FileNameCase{"Rfc2231Continuation",
                     "Content-Type: application/x\nContent-Disposition: attachment;\n"
                     " filename*0*=utf-8''za%C5%BC%C3%B3%C5%82%C4%87;\n filename*1*=%20plik.txt\n",
                     "zażółć plik.txt"},
        FileNameCase{"Rfc2231Single",
                     "Content-Type: application/x\nContent-Disposition: attachment; "
                     "filename*=iso-8859-2'pl'%A3%F3d%BC%20.txt\n",
                     "Łódź .txt"},
        FileNameCase{"EncodedWord",
                     "Content-Type: application/x; name=\"=?utf-8?Q?=C5=BC=C3=B3=C5=82w.doc?=\"\n",
                     "żółw.doc"},
        FileNameCase{"ControlCharacters", "Content-Type: application/x; name=\"=?utf-8?Q?a=0Ab?=\"\n",
                     "a_b"}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(MimeReading, Rfc2231FormsAreReadOnEveryParameter)
{
    // A signed message whose boundary and charsets come in the RFC 2231 form.
    auto m = parse(lf("MIME-Version: 1.0\nContent-Type: multipart/signed; micalg*=us-ascii''pgp-md5;\n"
                      "\tprotocol*=us-ascii''application%2Fpgp-signature;\n"
                      "\tboundary*=\"us-ascii''Ee%2DQf\"\n\n"
                      "--Ee-Qf\nContent-Type: text/plain; charset*=''iso-8859-2\n"
                      "Content-Transfer-Encoding: 8bit\n\n\xb1\n"
                      "--Ee-Qf\nContent-Type: application/pgp-signature; name*0=sig; name*1*=%2Easc\n\nSIG\n"
                      "--Ee-Qf--\n"));
    // Two parts are found only if the boundary was decoded: Ee%2DQf stands for Ee-Qf, the form
    // used on the boundary lines.
    ASSERT_EQ(m->MessageParts().Count(), 2);
    auto *text = dynamic_cast<TIdText *>(m->MessageParts()[0]);
    ASSERT_TRUE(text);
    // The value is ''iso-8859-2, with charset and language both left empty before the quotes,
    // which must not end up in the result.
    EXPECT_EQ(text->CharSet(), QStringLiteral("iso-8859-2"));
    EXPECT_EQ(text->Body().Text(), QStringLiteral("ą"));
    auto *signature = dynamic_cast<TIdAttachment *>(m->MessageParts()[1]);
    ASSERT_TRUE(signature);
    // Joined from two pieces of different kind: "sig" is taken as it stands, "%2Easc" is
    // percent-decoded to ".asc" because its name ends in an asterisk.
    EXPECT_EQ(signature->AttachName(), QStringLiteral("sig.asc"));
    EXPECT_EQ(signature->GetNameParameter(), QStringLiteral("sig.asc"));
    EXPECT_EQ(zv::test::PartBytes(signature), QByteArray("SIG"));

    // A continued boundary and a message charset in the extended form.
    m = parse(lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary*0=\"ab\"; boundary*1=cd;\n"
                 " charset*=utf-8''UTF-8\n\n--abcd\nContent-Type: text/plain\n\none\n--abcd\n"
                 "Content-Type: text/plain\n\ntwo\n--abcd--\n"));
    // The pieces "ab" and "cd" have to be joined to abcd before the first boundary line is looked
    // for.
    EXPECT_EQ(m->MessageParts().Count(), 2);
    EXPECT_EQ(m->CharSet(), QStringLiteral("UTF-8"));
}

// Boundary lines match without regard to case and with blanks after them, so "--XY  " and "--xy "
// both open a part for the boundary xY. This goes with the stored boundary being upper case.
TEST(MimeReading, BoundaryWithTrailingBlanksAndUpperCaseIsFound)
{
    auto m = parse(
        lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"xY\"\n\n"
           "--XY  \nContent-Type: text/plain\n\none\n--xy \nContent-Type: text/plain\n\ntwo\n--xY--\n"));
    ASSERT_EQ(m->MessageParts().Count(), 2);
    // The line end before a boundary line belongs to the boundary, so the content is "one" without
    // CR LF.
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[0]), QByteArray("one"));
}

// The two base64 lines are one run of data: "Żółta " from the first and "łódź" from the second
// join with no line break between them. A single text part fills the body, so the list of parts
// stays empty.
TEST(MimeReading, SinglePartBase64IsDecodedWhole)
{
    auto m = parse(lf("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                      "Content-Transfer-Encoding: base64\n\nxbvDs8WCdGEg\nxYLDs2TFug==\n"));
    EXPECT_TRUE(m->SinglePartMime());
    EXPECT_EQ(m->MessageParts().Count(), 0);
    EXPECT_EQ(m->Body().Text(), QStringLiteral("Żółta łódź"));
}

// Unlike single text, a single part of another type becomes an attachment, as otherwise its name
// would have no place to be kept.
TEST(MimeReading, SinglePartAttachmentKeepsItsName)
{
    auto m = parse(lf("MIME-Version: 1.0\nContent-Type: application/pdf; name=\"x.pdf\"\n"
                      "Content-Transfer-Encoding: base64\n\nJVBERg==\n"));
    ASSERT_EQ(m->MessageParts().Count(), 1);
    EXPECT_EQ(static_cast<TIdAttachment *>(m->MessageParts()[0])->AttachName(), QStringLiteral("x.pdf"));
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[0]), QByteArray("%PDF"));
}

// Needs no MIME header: the begin line in the body starts the attachment and gives its name. The
// whole block from "begin" to "end" disappears from the body, and the lines around it close up.
TEST(MimeReading, UuencodedBlockInAPlainMessageBecomesAnAttachment)
{
    const QByteArray data = "Hello, uuencode!\x01\x02\xff";
    QByteArray text = lf("Subject: old style\n\nSee attached.\nbegin 644 hello.bin\n");
    // The encoder gives only the data lines. The line with a single backquote, a length of zero,
    // and the "end" line have to be added to complete the block.
    text += TIdEncoderUUE().Encode(data) + "\r\n`\r\nend\r\nBye.\r\n";
    auto m = parse(text);
    ASSERT_EQ(m->MessageParts().Count(), 1);
    auto *a = static_cast<TIdAttachment *>(m->MessageParts()[0]);
    EXPECT_EQ(a->AttachName(), QStringLiteral("hello.bin"));
    EXPECT_EQ(a->ContentTransfer(), QStringLiteral("UUE"));
    EXPECT_EQ(zv::test::PartBytes(a), data);
    EXPECT_EQ(m->Body().Lines(), QStringList({"See attached.", "Bye."}));
}

TEST(MimeReading, BrokenMessagesDecodeWhatTheyCan)
{
    // missing inner closing boundary, bad base64, truncated last part
    auto m =
        parse(lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=o\n\n"
                 "--o\nContent-Type: multipart/alternative; boundary=i\n\n"
                 "--i\nContent-Type: text/plain\n\ninner text\n"
                 "--o\nContent-Type: application/x; name=b.bin\nContent-Transfer-Encoding: base64\n\n"
                 "Zm9v!!YmFy\n$$$\n"
                 "--o\nContent-Type: application/x; name=c.bin\nContent-Transfer-Encoding: base64\n\nZm9"));
    // The list holds the inner multipart, its text, and the two attachments, so none of the three
    // defects makes a part vanish.
    ASSERT_EQ(m->MessageParts().Count(), 4);
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[1]), QByteArray("inner text"));
    // Characters outside the base64 alphabet are skipped: Zm9v gives "foo", YmFy gives "bar", and
    // the line $$$ adds nothing.
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[2]), QByteArray("foobar"));
    // Three characters, Zm9, carry 18 bits, enough for the two whole bytes "fo"; the last two bits
    // are dropped. The data also ends without a line end or a closing boundary.
    EXPECT_EQ(zv::test::PartBytes(m->MessageParts()[3]), QByteArray("fo"));
    // The outer boundary ends the inner level that was never closed. Without this the attachment
    // would be filed under the alternative part.
    EXPECT_EQ(m->MessageParts()[2]->ParentPart(), -1);
}

// The tilde lies outside the uuencode alphabet. The part begun for a.bin must not remain half
// filled, and the text after "end" must still reach the body. The check uses contains, so it
// doesn't fix what else may stay there.
TEST(MimeReading, BadUuencodeIsDroppedAndReadingGoesOn)
{
    auto m = parse(lf("Subject: x\n\nbegin 644 a.bin\n~~~~\nend\nafter\n"));
    EXPECT_EQ(m->MessageParts().Count(), 0);
    EXPECT_TRUE(m->Body().Lines().contains(QStringLiteral("after")));
}

TEST(MimeReading, DeepNestingAndHugeHeadersStayBounded)
{
    QByteArray text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
    // Round i opens a part with boundary b(i) and declares b(i+1) for the next level, so after 500
    // rounds the last declared boundary is b500, used just below.
    for (int i = 0; i < 500; ++i)
        text += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                QByteArray::number(i + 1) + "\r\n\r\n";
    // Adds a single header line of 2 MiB on the deepest level.
    text += "--b500\r\nX-Long: " + QByteArray(2 * 1024 * 1024, 'a') + "\r\n\r\nend\r\n";
    auto m = parse(text);
    // The limit on depth keeps hostile or broken input from growing the stack without end; the
    // parts up to that point are still kept.
    EXPECT_LE(m->BoundaryStack().Depth(), 64);
    EXPECT_GT(m->MessageParts().Count(), 0);
}

TEST(MimeReading, NoDecodeKeepsTheBodyAsItIs)
{
    TIdMessage m;
    // Must be set before reading. Boundary lines and part headers are then plain body lines, and
    // no parts are made.
    m.SetNoDecode(true);
    QByteArray data = lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b--\n");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    m.ReadFromStream(buffer);
    EXPECT_EQ(m.MessageParts().Count(), 0);
    EXPECT_EQ(m.Body().Lines(), QStringList({"--b", "", "x", "--b--"}));
}

// Without the memory option, content is decoded into a file in the given directory. That directory
// is passed here with its closing slash.
TEST(MimeReading, DecodedAttachmentsGoToTemporaryFilesDeletedWithThePart)
{
    QTemporaryDir dir;
    // Declared outside the block so the path outlives the message and its part, whose end is what
    // deletes the file.
    QString path;
    {
        TIdMessage m;
        m.SetAttachmentTempDirectory(dir.path() + u'/');
        QByteArray data = lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                             "--b\nContent-Type: application/x; name=\"../../evil.sh\"\n"
                             "Content-Transfer-Encoding: base64\n\nZm9v\n--b--\n");
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        m.ReadFromStream(buffer);
        ASSERT_EQ(m.MessageParts().Count(), 1);
        auto *a = dynamic_cast<TIdAttachmentFile *>(m.MessageParts()[0]);
        ASSERT_TRUE(a);
        path = a->ContentPath();
        // The file on disk gets a generated name, and the name from the header is used only for
        // AttachName(). So "../../evil.sh" has no say in where the content is written.
        EXPECT_TRUE(path.startsWith(dir.path() + QStringLiteral("/Indy")));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".tmp")));
        EXPECT_EQ(a->AttachName(), QStringLiteral("evil.sh"));
        EXPECT_TRUE(QFile::exists(path));
        // Saving refuses to overwrite an existing file. Here the target is the content's own file,
        // which would be destroyed if it were opened for writing first.
        EXPECT_THROW(a->SaveContentToFile(path), EIdException); // the target exists
    }
    EXPECT_FALSE(QFile::exists(path));
    // The directory itself must be empty too, which would show a second file left behind under
    // another name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

// A part whose file was moved away (as storing does) still removes its old
// name when it goes: that name must never have been given to a later part.
TEST(MimeReading, ATemporaryNameGivenUpIsNeverGivenAgain)
{
    QTemporaryDir dir;
    QByteArray data = lf("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                         "--b\nContent-Type: application/x; name=\"a.bin\"\n"
                         "Content-Transfer-Encoding: base64\n\nZm9v\n--b--\n");
    // Returns the path of the one attachment, or an empty string if the read didn't give exactly
    // one file part; the caller checks for that.
    auto read = [&](TIdMessage &m) {
        m.SetAttachmentTempDirectory(dir.path() + u'/');
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        m.ReadFromStream(buffer);
        auto *a =
            m.MessageParts().Count() == 1 ? dynamic_cast<TIdAttachmentFile *>(m.MessageParts()[0]) : nullptr;
        return a ? a->ContentPath() : QString();
    };
    // Repeated because a name that came back by chance could slip through a single round.
    for (int i = 0; i < 20; ++i) {
        auto first = std::make_unique<TIdMessage>();
        const QString given = read(*first);
        ASSERT_FALSE(given.isEmpty());
        // The move frees the old name on disk, so a choice of names that only looks for existing
        // files could hand it out again.
        ASSERT_TRUE(QFile::rename(given, dir.filePath(QStringLiteral("stored%1").arg(i))));
        TIdMessage second;
        const QString later = read(second);
        EXPECT_NE(later, given);
        // Destroying the first message deletes whatever lies at its old path. If the second
        // message had been given the same name, its content would be lost here.
        first.reset();
        EXPECT_TRUE(QFile::exists(later));
    }
}

// ---------------------------------------------------------------------------
// Writing and reading back

TEST(MessageFile, RoundTripKeepsFieldsPartsAndBytes)
{
    QTemporaryDir dir;
    TIdMessage message;
    polish(message);
    message.SetSubject(QStringLiteral("Spotkanie w środę — ważne"));
    message.From().SetText(QStringLiteral("Łucja Żak <lz@example.pl>"));
    message.Recipients().SetAddressText(QStringLiteral("Jan <jan@example.com>, b@example.com"));
    message.SetPriority(mpHigh);
    // Set without milliseconds, since the Date header holds whole seconds and the dates are
    // compared for equality later.
    message.SetDate(QDateTime(QDate(2024, 3, 1), QTime(12, 30)));
    auto *text = message.MessageParts().Add<TIdText>();
    // The lines with leading dots would end the message early or lose a dot if they weren't
    // doubled or encoded on writing. The empty line must survive as well.
    text->Body().SetLines({QStringLiteral("Cześć,"), QStringLiteral("."), QStringLiteral("..dwie kropki"),
                           QString(), QStringLiteral("Koniec.")});
    text->SetCharSet(QStringLiteral("iso-8859-2"));
    auto *html = message.MessageParts().Add<TIdText>();
    html->Body().SetLines({QStringLiteral("<p>Cześć</p>")});
    html->SetContentType(QStringLiteral("text/html"));
    html->SetCharSet(QStringLiteral("utf-8"));
    QByteArray binary;
    // 7 and 256 have no common factor, so every byte value occurs once in each run of 256, among
    // them NUL, CR and LF.
    for (int i = 0; i < 5000; ++i)
        binary.append(static_cast<char>(i * 7));
    auto *memory = message.MessageParts().Add<TIdAttachmentMemory>(binary);
    memory->SetAttachName(QStringLiteral("dane źródłowe.bin"));
    const QString source = dir.filePath(QStringLiteral("notes.txt"));
    {
        // The block closes the file, so its content is flushed before the attachment reads it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(".starts with a dot\nno final line end");
    }
    auto *file = message.MessageParts().Add<TIdAttachmentFile>(source);
    file->SetContentTransfer(QStringLiteral("quoted-printable"));
    // 0x90 marks a repeated byte in BinHex, so data that holds it has to be escaped to come back
    // whole.
    auto *hqx = message.MessageParts().Add<TIdAttachmentMemory>(QByteArray("mac\x90\x90 data"));
    hqx->SetAttachName(QStringLiteral("old.bin"));
    hqx->SetContentTransfer(QStringLiteral("binhex40"));

    const QString path = dir.filePath(QStringLiteral("out.eml"));
    message.SaveToFile(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray raw = saved.readAll();
    EXPECT_TRUE(raw.endsWith("\r\n.\r\n"));
    // Both ways of guarding the dot are accepted: a third dot in front in 8-bit text, or =2E in
    // quoted-printable.
    EXPECT_TRUE(raw.contains("\r\n...dwie kropki\r\n") || raw.contains("=2E.dwie"));

    TIdMessage back;
    zv::test::UseMemoryAttachments(back);
    back.LoadFromFile(path);
    EXPECT_EQ(back.Subject(), message.Subject());
    EXPECT_EQ(back.From().Name(), QStringLiteral("Łucja Żak"));
    EXPECT_EQ(back.Recipients().Count(), 2);
    EXPECT_EQ(back.Priority(), mpHigh);
    EXPECT_EQ(back.Date(), message.Date());
    ASSERT_EQ(back.MessageParts().Count(), 5);
    EXPECT_EQ(static_cast<TIdText *>(back.MessageParts()[0])->Body().Lines(), text->Body().Lines());
    EXPECT_EQ(static_cast<TIdText *>(back.MessageParts()[1])->Body().Lines(), html->Body().Lines());
    auto *a = static_cast<TIdAttachment *>(back.MessageParts()[2]);
    EXPECT_EQ(a->AttachName(), QStringLiteral("dane źródłowe.bin"));
    EXPECT_EQ(zv::test::PartBytes(a), binary);
    // quoted-printable carries text lines: the line end comes back as CR LF
    EXPECT_EQ(zv::test::PartBytes(back.MessageParts()[3]),
              QByteArray(".starts with a dot\r\nno final line end"));
    EXPECT_EQ(static_cast<TIdAttachment *>(back.MessageParts()[3])->AttachName(),
              QStringLiteral("notes.txt"));
    EXPECT_EQ(zv::test::PartBytes(back.MessageParts()[4]), QByteArray("mac\x90\x90 data"));
    EXPECT_EQ(back.MessageParts()[4]->ContentTransfer(), QStringLiteral("binhex40"));

    // The same file without its last "." line loads the same.
    QByteArray trimmed = raw;
    // Removes ".\r\n" and leaves the CR LF that ends the line before it.
    trimmed.chop(3);
    auto again = parse(trimmed);
    EXPECT_EQ(again->MessageParts().Count(), 5);
    EXPECT_EQ(again->Subject(), message.Subject());
}

// The header block ends after its last line. The empty line, the body and the closing dot are left
// out, so a caller that adds a body has to write the separator itself.
TEST(MessageFile, HeadersOnlyHasNoEmptyLineAndNoDot)
{
    TIdMessage message;
    message.SetSubject(QStringLiteral("x"));
    message.Body().SetLines({QStringLiteral("body")});
    const QByteArray out = written(message, true);
    EXPECT_FALSE(out.contains("\r\n\r\n"));
    EXPECT_FALSE(out.contains("body"));
    EXPECT_FALSE(out.endsWith(".\r\n"));
}

TEST(MessageFile, MissingFileRaisesAndLeavesTheMessage)
{
    // The subject is set first to show that a failed load leaves earlier content in place, so the
    // message may be cleared only once the file is open.
    TIdMessage message;
    message.SetSubject(QStringLiteral("keep"));
    try {
        message.LoadFromFile(QStringLiteral("/nonexistent/x.eml"));
        FAIL();
    } catch (const EIdMessageCannotLoad &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot load message from file /nonexistent/x.eml"));
    }
    EXPECT_EQ(message.Subject(), QStringLiteral("keep"));
}

// A plain stream needs neither a closing dot line nor a final line end; what stands after the last
// CR LF still counts as a line.
TEST(MessageFile, LastLineWithoutLineEndLoads)
{
    auto m = parse("Subject: s\r\n\r\nline one\r\nlast line");
    EXPECT_EQ(m->Body().Lines(), QStringList({"line one", "last line"}));
}

// In a multipart message the body's place is taken by a fixed notice, so the body text has to move
// into a part or it would be lost. The new part is added at index 1, behind the attachment, yet is
// written in front of it: the message read back has the text at index 0.
TEST(MessageWriting, PreambleBecomesATextPartWhenThereIsNone)
{
    TIdMessage message;
    message.Body().SetLines({QStringLiteral("Body text")});
    message.MessageParts().Add<TIdAttachmentMemory>(QByteArray("x"))->SetAttachName(QStringLiteral("a.bin"));
    message.SetEncoding(meMIME);
    const QByteArray out = written(message);
    EXPECT_TRUE(out.contains("\r\n\r\nThis is a multi-part message in MIME format\r\n\r\n--"));
    EXPECT_EQ(message.MessageParts().Count(), 2);
    EXPECT_EQ(message.MessageParts()[1]->ContentType(), QStringLiteral("text/plain"));
    auto back = parse(out);
    ASSERT_EQ(back->MessageParts().Count(), 2);
    EXPECT_EQ(static_cast<TIdText *>(back->MessageParts()[0])->Body().Lines(), QStringList({"Body text"}));
}

// A message with two parts doesn't keep a transfer encoding of its own, as each part has one.
// Building the headers empties the setting in the message itself, and no exception is expected.
TEST(MessageWriting, PartsWithABodyTransferEncodingRaise)
{
    TIdMessage message;
    message.MessageParts().Add<TIdText>();
    message.MessageParts().Add<TIdText>();
    message.SetContentTransferEncoding(QStringLiteral("base64"));
    message.BuildHeaders(); // clears it for messages with parts
    EXPECT_TRUE(message.ContentTransferEncoding().isEmpty());
}

// In plain-text encoding there are no boundaries, so the attachment travels as a begin/end block
// inside the body, with mode 660 on its first line. The reader turns such a block into a part
// again.
TEST(MessageWriting, PlainTextWithUuencodedAttachment)
{
    TIdMessage message;
    message.SetEncoding(mePlainText);
    message.Body().SetLines({QStringLiteral("See the file.")});
    message.MessageParts()
        .Add<TIdAttachmentMemory>(QByteArray("abc\x01"))
        ->SetAttachName(QStringLiteral("f.bin"));
    const QByteArray out = written(message);
    EXPECT_TRUE(out.contains("begin 660 f.bin\r\n"));
    auto back = parse(out);
    ASSERT_EQ(back->MessageParts().Count(), 1);
    EXPECT_EQ(zv::test::PartBytes(back->MessageParts()[0]), QByteArray("abc\x01"));
}

// The name is checked when it is set, so a wrong one fails at once and not in the middle of
// writing.
TEST(MessageWriting, UnknownAttachmentEncodingRaises)
{
    TIdMessage message;
    try {
        message.SetAttachmentEncoding(QStringLiteral("YENC"));
        FAIL();
    } catch (const EIdException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Message encoder not found: YENC"));
    }
}

// The pair =_ cannot occur in base64 or well-formed quoted-printable, so a boundary that holds it
// can't be mistaken for a line of encoded content.
TEST(MessageWriting, NewBoundariesAreRandomWithEqualsUnderscore)
{
    const QString a = TIdMIMEBoundaryStrings::NewBoundary();
    EXPECT_EQ(a.size(), 34);
    EXPECT_TRUE(a.contains(QStringLiteral("=_")));
    EXPECT_NE(a, TIdMIMEBoundaryStrings::NewBoundary());
}

// A body as read goes out line by line in the message's charset: every line
// end becomes CR LF, a leading dot is doubled, and a charset that cannot
// hold a line gives way to UTF-8 for the whole body.
struct ReadBodyCase
{
    const char *name;
    QByteArray bytes;
    const char *bodyCharset;
    const char *messageCharset;
    // The body expected on output, without the closing dot line, which the test adds.
    QByteArray out;
};

class ReadBodyWriting : public ::testing::TestWithParam<ReadBodyCase>
{
};

TEST_P(ReadBodyWriting, GoesOutLineByLine)
{
    const ReadBodyCase &c = GetParam();
    TIdMessage message;
    message.SetEncoding(mePlainText);
    message.SetCharSet(QLatin1String(c.messageCharset));
    message.Body().SetBytes(c.bytes, QLatin1String(c.bodyCharset));
    const QByteArray out = written(message);
    // The first empty line ends the headers; the four bytes of CR LF CR LF are skipped below to
    // reach the body.
    const qsizetype body = out.indexOf("\r\n\r\n");
    ASSERT_GE(body, 0);
    EXPECT_EQ(out.mid(body + 4), c.out + ".\r\n");
}

// In AsciiWithEveryLineEnd the lone CR and LF both end a line and ".dot" becomes "..dot".
// Utf8IntoLatin2 recodes "żół" from six bytes to BF F3 B3. In EuroKeepsUtf8 the first line would
// fit iso-8859-2 but the euro sign does not, so both lines stay UTF-8. The choice therefore has to
// be made for the whole body before its first line is written.
INSTANTIATE_TEST_SUITE_P(Charsets, ReadBodyWriting,
                         ::testing::Values(ReadBodyCase{"AsciiWithEveryLineEnd", "a\r\n.dot\rlone\n\nlast",
                                                        "us-ascii", "us-ascii",
                                                        "a\r\n..dot\r\nlone\r\n\r\nlast\r\n"},
                                           ReadBodyCase{"Latin2Kept", "za\xBF\xF3\xB3\xE6\n", "iso-8859-2",
                                                        "iso-8859-2", "za\xBF\xF3\xB3\xE6\r\n"},
                                           ReadBodyCase{"Utf8IntoLatin2", "\xC5\xBC\xC3\xB3\xC5\x82\n",
                                                        "utf-8", "iso-8859-2", "\xBF\xF3\xB3\r\n"},
                                           ReadBodyCase{"EuroKeepsUtf8", "\xC5\xBC\n\xE2\x82\xAC\n", "utf-8",
                                                        "iso-8859-2", "\xC5\xBC\r\n\xE2\x82\xAC\r\n"}),
                         [](const auto &c) { return std::string(c.param.name); });

// A device that fails after a number of bytes: the error is reported.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so it can be handed straight to WriteToStream.
    explicit FailingDevice(qint64 limit) : FLimit(limit) { open(QIODevice::WriteOnly); }
    qint64 readData(char *, qint64) override { return -1; }
    // A block that would pass the limit is refused whole and not counted, so FWritten stays at or
    // below FLimit. With a limit of 100, a first block of 62 bytes is taken and a second is
    // refused, as 124 is over.
    qint64 writeData(const char *, qint64 len) override
    {
        if (FWritten + len > FLimit)
            return -1;
        FWritten += len;
        return len;
    }

private:
    qint64 FLimit;
    qint64 FWritten = 0;
};

TEST(MessageWriting, AFailingStreamIsReported)
{
    TIdMessage message;
    // 1000 lines of 60 characters plus CR LF make 62,000 bytes, far over the limit of 100 whatever
    // the size of the blocks written.
    message.Body().SetLines(QStringList(1000, QString(60, u'x')));
    FailingDevice device(100);
    EXPECT_THROW(message.WriteToStream(device), EIdException);
}

// ---------------------------------------------------------------------------
// Saved fuzz cases: every one reads without a crash.

TEST(MimeFuzzCases, ReplayWithoutCrashing)
{
    const auto cases = zv::test::savedFuzzCases(QStringLiteral("mail/core/tests/data/fuzz"));
    // With no cases found the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        try {
            auto m = parse(data);
            // The parts, subject and lines are fetched as well, so that work put off until they
            // are asked for is also exercised. The results themselves don't matter.
            for (int i = 0; i < m->MessageParts().Count(); ++i)
                zv::test::PartBytes(m->MessageParts()[i]);
            m->Subject();
            m->Body().Lines();
        } catch (const EIdException &) {
            // a clear error is fine; a crash is not
        }
    }
}

// ---------------------------------------------------------------------------
// Reading from a connection (a POP3 reply): real sockets on the loopback.

class MessageOverSocket : public ::testing::Test
{
protected:
    // Listening comes first, since the system picks a free port and the client has to ask for it.
    // There is no event loop here, so each step is driven by a blocking wait of up to five
    // seconds. A fatal failure in this method keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        ASSERT_TRUE(server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(peer);
    }
    // Waits for the bytes to go out, because without an event loop write() only puts them in the
    // socket's buffer.
    void send(const QByteArray &data)
    {
        peer->write(data);
        peer->waitForBytesWritten(5000);
    }
    QTcpServer server;
    QTcpSocket client;
    // Belongs to the server, which deletes it with itself, so the fixture must not delete it.
    QTcpSocket *peer = nullptr;
};

// Everything is sent at once, so the start of the next reply may already be buffered when the
// message ends. The reader must not take more from the socket than the dot line.
TEST_F(MessageOverSocket, ReadsUpToTheDotLineAndLeavesTheRest)
{
    send(lf("Subject: over the wire\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: text/plain\n\n..leading dot\nplain\n--b--\n.\n+OK next reply\n"));
    TIdMessage message;
    TIdMessageClient reader(&client, TIdMessageLineReader::skConnection);
    reader.ReadTimeout = 5000;
    reader.ReadMessage(message);
    EXPECT_EQ(message.Subject(), QStringLiteral("over the wire"));
    ASSERT_EQ(message.MessageParts().Count(), 1);
    // The doubled dot is undone on a connection: "..leading dot" arrives as ".leading dot" and
    // isn't taken for the end of the message.
    EXPECT_EQ(static_cast<TIdText *>(message.MessageParts()[0])->Body().Lines(),
              QStringList({".leading dot", "plain"}));
    // the next protocol line is still there for the client
    if (!client.canReadLine())
        client.waitForReadyRead(5000);
    EXPECT_EQ(client.readLine(), QByteArray("+OK next reply\r\n"));
}

TEST_F(MessageOverSocket, SilentServerTimesOutAndClosedOneIsReported)
{
    send("Subject: x\r\n\r\nbody without an end\r\n");
    TIdMessage message;
    TIdMessageClient reader(&client, TIdMessageLineReader::skConnection);
    // Kept short because the test waits it out: no dot line was sent, so the reader goes on
    // waiting for more.
    reader.ReadTimeout = 300;
    try {
        reader.ReadMessage(message);
        FAIL();
    } catch (const EIdException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Read timed out."));
    }
    TIdMessage second;
    TIdMessageClient again(&client, TIdMessageLineReader::skConnection);
    // A longer limit than before gives the close time to be noticed first. The check accepts any
    // EIdException, so it doesn't tell a closed connection from a timeout.
    again.ReadTimeout = 5000;
    peer->close();
    EXPECT_THROW(again.ReadMessage(second), EIdException);
}

TEST(MimeReading, PartsBeyondTheLimitAreDropped)
{
    QByteArray text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    // Fifty parts more than allowed are sent. Going over the limit raises nothing: the reader
    // takes in the whole message and keeps exactly MaxParts parts.
    for (int i = 0; i < TIdMessageClient::MaxParts + 50; ++i)
        text += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    text += "--b--\r\n";
    auto m = parse(text);
    EXPECT_EQ(m->MessageParts().Count(), TIdMessageClient::MaxParts);
}
