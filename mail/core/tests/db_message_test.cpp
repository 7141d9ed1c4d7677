/*
 * Stores mail texts through a message object and checks the table row, the part files and the
 * message read back from them. Most tests go through Store, which writes a text to a file, loads,
 * analyses and saves it; Column, PartRows and PartIds then look at what was stored, and Load
 * builds a new message from the row. The table object "messages" is shared state: a save leaves it
 * on the stored row, Load and Column move it, and loading reads the row it stands on. Part content
 * is expected in files named after the attachment id, or in the row itself when the folder is
 * missing.
 */
#include "mail/core/db_message.h"

#include "foundation/charset.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"
#include "services/mime/msg_body.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file fails any comparison with
// content that is not empty.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds to the stored-message fixture a temporary folder for incoming texts and the helpers that
// the tests use to store, reload and inspect messages.
class DBMessageTest : public zv::test::StoredMessageTest
{
protected:
    // Parses a message text (lines joined with CR LF) and stores it as the
    // receive worker does; returns its mail_msg_id.
    int Store(const QByteArray &text, TIdDBMessage **keep = nullptr, bool reuseAnalysis = true)
    {
        // The counter gives each call a file of its own: in1.eml, in2.eml and so on. A test can
        // store several messages without one overwriting the text of another.
        const QString file = tmp.filePath(QStringLiteral("in%1.eml").arg(++counter));
        QFile f(file);
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns the id.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The file must be closed before the message loads it, as written bytes may still sit in
        // the buffer until then.
        f.close();
        auto m = NewMessage();
        m->LoadFromFile(file);
        m->AnalyzeContent();
        // With false here the save has to work the content out again instead of using the analysis
        // made one line above. Tests compare both ways.
        m->ContentAnalyzed = reuseAnalysis;
        m->SaveToDatabase();
        // Read from the row the table stands on after the save, so it has to be taken before
        // anything else moves the table.
        const int id = messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
        // With keep set, ownership passes to the caller, who must delete the message. Otherwise it
        // is freed on return, along with whatever it still holds on disk.
        if (keep)
            *keep = m.release();
        return id;
    }

    std::unique_ptr<TIdDBMessage> Load(int id)
    {
        // LoadFromDatabase takes no id; it reads the current row, so the table has to be placed
        // first.
        EXPECT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
        auto m = NewMessage();
        m->LoadFromDatabase();
        return m;
    }

    QString Column(int id, const QString &column)
    {
        // Moves the shared table to the message as a side effect. A test that relies on the
        // current row has to locate it again afterwards.
        EXPECT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
        return messages->FieldByName(column).AsString();
    }

    // Rows of message_parts of a message: "kind|file_name|content_id|size".
    QStringList PartRows(int id)
    {
        QStringList rows;
        // Reads with a statement of its own, so the shared parts table keeps its position.
        // Ordering by attachment id lists the parts in the order their ids were given.
        zv::db::Statement st(
            idb.db->Handle(),
            QStringLiteral("SELECT kind, file_name, content_id, file_size, attachment_id FROM "
                           "message_parts WHERE mail_msg_id = ? ORDER BY attachment_id"));
        st.Bind(1, id);
        while (st.Step())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(st.ColumnAuto(0).toString(), st.ColumnAuto(1).toString(),
                             st.ColumnAuto(2).toString(), st.ColumnAuto(3).toString());
        return rows;
    }

    // The ids name the part files: a part with id 12 has its content in "12.dat" in the attachment
    // folder.
    QList<qint64> PartIds(int id)
    {
        QList<qint64> ids;
        zv::db::Statement st(idb.db->Handle(),
                             QStringLiteral("SELECT attachment_id FROM message_parts WHERE mail_msg_id = ?"));
        st.Bind(1, id);
        while (st.Step())
            ids << st.ColumnInt64(0);
        return ids;
    }

    QTemporaryDir tmp;
    int counter = 0;
};

// The lengths are given because the data holds zero bytes, at which a plain C string would end.
// The result has 24 + 40 = 64 bytes.
const QByteArray kPngBytes =
    QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x08", 24) + QByteArray(40, '\x07');
// 3019 bytes in all: 15, which takes in the zero that closes the literal, then 3000 and 4. Zero
// and high bytes show whether content passes through unchanged.
const QByteArray kPdfBytes =
    QByteArray("%PDF-1.4\n\xe2\xe3\xcf\xd3\n", 15) + QByteArray(3000, 'x') + QByteArray("\0\1\2\3", 4);

// A message with an HTML body, an inline image and four attachments, made to strain the file
// naming. One name climbs out of its folder, one has characters that file systems refuse, two
// differ just in case, and the last part has no name at all. Tests count on five part rows in this
// order.
QByteArray related()
{
    return "From: =?iso-8859-2?Q?Pawe=B3_=A3=F3d=BF?= <pawel@example.pl>\r\n"
           "To: Anna <anna@example.pl>\r\n"
           "Subject: =?iso-8859-2?Q?Zdj=EAcie_=BFaby?=\r\n"
           "Date: Tue, 05 Mar 2024 14:07:00 +0100\r\n"
           "Message-ID: <abc@example.pl>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n"
           "\r\n"
           "--OUT\r\n"
           "Content-Type: multipart/related; boundary=\"REL\"\r\n"
           "\r\n"
           "--REL\r\n"
           "Content-Type: text/html; charset=iso-8859-2\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n"
           "<html><body><p>=AFaba:</p><img src=3D\"cid:frog@x\"></body></html>\r\n"
           "--REL\r\n"
           "Content-Type: image/png; name=\"../../frog.png\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-ID: <frog@x>\r\n"
           "Content-Disposition: inline\r\n"
           "\r\n" +
           kPngBytes.toBase64() +
           "\r\n--REL--\r\n"
           "--OUT\r\n"
           "Content-Type: application/pdf; name=\"raport:2024?.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"raport:2024?.pdf\"\r\n"
           "\r\n" +
           kPdfBytes.toBase64() +
           "\r\n--OUT\r\n"
           "Content-Type: text/plain; name=\"notes.txt\"\r\n"
           "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
           "\r\n"
           "one\r\n"
           "--OUT\r\n"
           "Content-Type: text/plain; name=\"NOTES.TXT\"\r\n"
           "Content-Disposition: attachment; filename=\"NOTES.TXT\"\r\n"
           "\r\n"
           "two\r\n"
           "--OUT\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment\r\n"
           "\r\n"
           "AAEC\r\n"
           "--OUT--\r\n";
}

TEST_F(DBMessageTest, PlainIso88592RoundTrip)
{
    QByteArray text = "From: =?iso-8859-2?Q?Pawe=B3?= <pawel@example.pl>\r\n"
                      "To: Ewa <ewa@example.pl>, ola@example.pl\r\n"
                      "Cc: szef@example.pl\r\n"
                      "Subject: =?iso-8859-2?Q?Re:_Za=BF=F3=B3=E6?=\r\n"
                      "Date: Tue, 05 Mar 2024 14:07:00 +0100\r\n"
                      "Message-ID: <p1@example.pl>\r\n"
                      "X-Priority: 1\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=iso-8859-2\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n"
                      "\r\n";
    // The body is encoded to the charset the header names, so a round trip that ignores the
    // charset would garble the Polish letters.
    text += zv::encodeCharset(QStringLiteral("iso-8859-2"), QStringLiteral("Gęślą jaźń\r\nDruga linia\r\n"));
    const int id = Store(text);
    EXPECT_EQ(Column(id, QStringLiteral("subject")), QStringLiteral("Re: Zażółć"));
    // The sort column drops the reply prefix, so an answer sorts next to the message it answers.
    EXPECT_EQ(Column(id, QStringLiteral("subject_sort")), QStringLiteral("Zażółć"));
    EXPECT_EQ(Column(id, QStringLiteral("from")), QStringLiteral("\"Paweł\" <pawel@example.pl>"));
    // Sorting goes by the display name alone, without quotes or address. For recipients it is the
    // name of the first one.
    EXPECT_EQ(Column(id, QStringLiteral("from_sort")), QStringLiteral("Paweł"));
    EXPECT_EQ(Column(id, QStringLiteral("recipient_sort")), QStringLiteral("Ewa"));
    // The stored text has line ends between lines but none after the last one.
    EXPECT_EQ(Column(id, QStringLiteral("body")), QStringLiteral("Gęślą jaźń\r\nDruga linia"));
    EXPECT_EQ(Column(id, QStringLiteral("body_format")), QStringLiteral("P"));
    EXPECT_EQ(Column(id, QStringLiteral("recognized")), QStringLiteral("True"));
    EXPECT_EQ(Column(id, QStringLiteral("char_set")), QStringLiteral("iso-8859-2"));
    // X-Priority 1 is stored as "H" and comes back as mpHigh from the loaded message below.
    EXPECT_EQ(Column(id, QStringLiteral("priority")), QStringLiteral("H"));
    EXPECT_EQ(Column(id, QStringLiteral("attachments")), QStringLiteral("False"));
    EXPECT_TRUE(PartRows(id).isEmpty());

    auto m = Load(id);
    EXPECT_EQ(m->Subject(), QStringLiteral("Re: Zażółć"));
    EXPECT_EQ(m->FromList().GetItem(0)->Name(), QStringLiteral("Paweł"));
    EXPECT_EQ(m->Recipients().Count(), 2);
    EXPECT_EQ(m->CCList().GetAddressText(), QStringLiteral("szef@example.pl"));
    EXPECT_EQ(m->Body().Lines(), (QStringList{"Gęślą jaźń", "Druga linia"}));
    EXPECT_EQ(m->PartList().Count(), 0);
    // The expected value is 14:07 in local time, as a QDateTime made from a date and a time alone
    // is.
    EXPECT_EQ(m->Date(), QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_EQ(m->Priority(), mpHigh);
    EXPECT_TRUE(m->MessageId().contains(QLatin1String("p1@example.pl")));
    // The semicolon shows that parameters still follow the type after loading.
    EXPECT_TRUE(m->ContentType().startsWith(QLatin1String("text/plain;")));
}

// One multipart message and the format it should be stored with: "P" for plain, "H" for HTML, "B"
// for both.
struct FormatCase
{
    const char *name;
    const char *contentType;
    // Each part starts with its own "--B" line; the test adds the closing "--B--".
    const char *parts;
    const char *format;
};

class BodyFormat : public DBMessageTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(BodyFormat, Stored)
{
    // The boundary is fixed to "B", which the delimiter lines in the parts have to match.
    QByteArray text = QByteArray("From: a@b.pl\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: ") +
                      GetParam().contentType + "; boundary=\"B\"\r\n\r\n" + GetParam().parts + "--B--\r\n";
    const int id = Store(text);
    EXPECT_EQ(Column(id, QStringLiteral("body_format")), QString::fromLatin1(GetParam().format));
    const QString body = Column(id, QStringLiteral("body"));
    // For "B" as well the body column must hold the HTML text; just a purely plain message has
    // none to show.
    if (QByteArray(GetParam().format) != "P") {
        EXPECT_TRUE(body.contains(QLatin1String("<b>html</b>"))) << qPrintable(body);
    }
    // In a mixed message the two parts are not alternatives, so the plain text has to be kept in
    // the body next to the HTML.
    if (QByteArray(GetParam().name) == "MixedPlainThenHtml") {
        EXPECT_TRUE(body.contains(QLatin1String("plain"))) << qPrintable(body);
    }
}

const char kPlainPart[] = "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n";
const char kHtmlPart[] =
    "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><b>html</b></body></html>\r\n";

// The same two parts give different results by container: "B" in multipart/alternative, where they
// are versions of one text, and "H" in multipart/mixed, where they are joined. Both cases spell
// the parts out because adjacent literals can be joined but two char arrays cannot.
INSTANTIATE_TEST_SUITE_P(
    Formats, BodyFormat,
    ::testing::Values(
        FormatCase{
            "AlternativeBoth", "multipart/alternative",
            "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n"
            "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><b>html</b></body></html>\r\n",
            "B"},
        FormatCase{"AlternativeHtmlOnly", "multipart/alternative", kHtmlPart, "H"},
        FormatCase{"AlternativePlainOnly", "multipart/alternative", kPlainPart, "P"},
        FormatCase{
            "MixedPlainThenHtml", "multipart/mixed",
            "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n"
            "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><b>html</b></body></html>\r\n",
            "H"}),
    [](const ::testing::TestParamInfo<FormatCase> &param) { return std::string(param.param.name); });

struct PlainBodyCase
{
    const char *name;
    const char *charset;
    // Raw bytes in the given charset; some cases are not valid in it on purpose.
    QByteArray body;
};

class PlainBody : public DBMessageTest, public ::testing::WithParamInterface<PlainBodyCase>
{
};

// A plain body is stored as the text of its lines joined, whether it goes to
// the table as its bytes as read or as a text, and reads back whole.
TEST_P(PlainBody, StoredAsItsTextAndReadBackWhole)
{
    const QByteArray text = QByteArray("From: a@b.pl\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                                       "Content-Type: text/plain; charset=") +
                            GetParam().charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                            GetParam().body;
    // Parsed straight from the file without touching the database. Its body text is the reference
    // for the stored and the reloaded body.
    TIdDBMessage parsed;
    {
        const QString file = tmp.filePath(QStringLiteral("parsed.eml"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        parsed.LoadFromFile(file);
    }
    const QString expected = parsed.Body().Text();
    // An empty reference would match an empty column and hide a body that was lost.
    ASSERT_FALSE(expected.isEmpty());
    // Both ways to save are checked against the same reference, as the body may reach the table by
    // a different route in each.
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "analysis reused" : "analysis redone");
        TIdDBMessage *kept = nullptr;
        const int id = Store(text, &kept, reuse);
        // Takes over the message that Store released, so it is freed at the end of each round even
        // if an ASSERT leaves the test.
        const std::unique_ptr<TIdDBMessage> stored(kept);
        // typeof tells how the value itself is stored. A body bound as bytes must still end up as
        // text and not as a blob.
        zv::db::Statement st(
            idb.db->Handle(),
            QStringLiteral("SELECT typeof(body), body FROM mail_messages WHERE mail_msg_id = ?"));
        st.Bind(1, id);
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.ColumnAuto(0).toString(), QStringLiteral("text"));
        // Compared inside EXPECT_TRUE so that a failure prints a short note; EXPECT_EQ would print
        // both bodies, which have over 3 MB in the "Huge" case.
        EXPECT_TRUE(st.ColumnUtf8(1) == expected.toUtf8()) << "stored body differs";
        // The message that was saved must still give its lines after the save, the same ones as
        // the reference.
        EXPECT_EQ(stored->BodyLines(), TextToLines(expected));
        EXPECT_EQ(stored->JoinedBodyText(), TextToLines(expected).join(QStringLiteral("\r\n")));
        EXPECT_EQ(Load(id)->Body().Text(), expected);
    }
}

// Adds numbered lines until at least 3 * 1024 * 1024 = 3145728 bytes are reached, then one empty
// line. The numbers make lost or repeated pieces show up in a comparison.
QByteArray hugeBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += "Wiersz " + QByteArray::number(i) + " raportu kwartalnego.\r\n";
    return body + "\r\n";
}

// The cases are texts whose bytes and stored form differ, or nearly do. In "Utf8NotValid" a lead
// byte is followed by a line end and 0xff occurs, which UTF-8 does not allow, so the bytes cannot
// be stored as read. "Utf8WithMark" begins with a byte order mark, "Latin2" needs conversion, and
// "CarriageReturnInALine" has a lone CR that is not a full line end.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PlainBody,
    ::testing::Values(PlainBodyCase{"Ascii", "us-ascii", "Linia pierwsza\r\nLinia druga\r\n\r\n"},
                      PlainBodyCase{"Utf8", "utf-8",
                                    "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\ng\xc4\x99\xc5\x9bl\xc4\x85\r\n"},
                      PlainBodyCase{"Utf8WithoutLastLineEnd", "utf-8", "jedna\r\ndwie"},
                      PlainBodyCase{"Utf8NotValid", "utf-8", "z\xc5\r\nb\xff\r\n"},
                      PlainBodyCase{"Utf8WithMark", "utf-8", "\xef\xbb\xbfznak\r\n"},
                      PlainBodyCase{"Latin2", "iso-8859-2", "G\xea\xb6l\xb1 ja\xbc\xf1\r\nDruga\r\n"},
                      PlainBodyCase{"CarriageReturnInALine", "utf-8", "a\rb\r\nc\r\n"},
                      PlainBodyCase{"Huge", "utf-8", hugeBody()}),
    [](const ::testing::TestParamInfo<PlainBodyCase> &param) { return std::string(param.param.name); });

TEST_F(DBMessageTest, PartsAndFilesRoundTrip)
{
    const int id = Store(related());
    const QStringList rows = PartRows(id);
    ASSERT_EQ(rows.size(), 5) << qPrintable(rows.join(u'\n'));
    // Kind "R" marks content the HTML refers to. The folders in "../../frog.png" are gone, the
    // content id has lost its angle brackets, and the size is that of the decoded bytes, 64.
    EXPECT_EQ(rows.at(0), QStringLiteral("R|frog.png|frog@x|%1").arg(kPngBytes.size()));
    // The colon and the question mark of "raport:2024?.pdf" each became an underscore.
    EXPECT_EQ(rows.at(1), QStringLiteral("A|raport_2024_.pdf||%1").arg(kPdfBytes.size()));
    EXPECT_TRUE(rows.at(2).startsWith(QLatin1String("A|notes.txt||")));
    // "NOTES.TXT" equals "notes.txt" when case is ignored, so it gets a number before its
    // extension.
    EXPECT_TRUE(rows.at(3).startsWith(QLatin1String("A|NOTES0.TXT||")));
    // A part without a name is called after its position in the part list. The size is 3 because
    // "AAEC" decodes to three bytes.
    EXPECT_TRUE(rows.at(4).startsWith(QLatin1String("A|6.att||3"))) << qPrintable(rows.at(4));
    EXPECT_EQ(Column(id, QStringLiteral("attachments")), QStringLiteral("True"));
    EXPECT_EQ(Column(id, QStringLiteral("body_format")), QStringLiteral("H"));
    EXPECT_EQ(Column(id, QStringLiteral("subject")), QStringLiteral("Zdjęcie żaby"));

    // One ".dat" per part row, holding the decoded bytes; BLOBs stay null.
    const QList<qint64> ids = PartIds(id);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(0)) + QStringLiteral(".dat")),
              kPngBytes);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(1)) + QStringLiteral(".dat")),
              kPdfBytes);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(4)) + QStringLiteral(".dat")),
              QByteArray("\0\1\2", 3));
    // The count has to be 0: with an attachment folder present, no content goes into the table.
    EXPECT_FALSE(
        zv::db::queryValue(idb.db->Handle(),
                           QStringLiteral("SELECT count(*) FROM message_parts WHERE attachment IS NOT NULL"))
            .toInt());

    auto m = Load(id);
    EXPECT_EQ(m->Subject(), QStringLiteral("Zdjęcie żaby"));
    QStringList names;
    QString html;
    for (int i = 0; i < m->PartList().Count(); ++i) {
        TIdMessagePart *part = m->PartList().GetPart(i);
        // Attachments are told from text parts by their class. The files must lie in the message's
        // own work folder, under the names stored in the rows.
        if (auto *file = dynamic_cast<TIdAttachmentFile *>(part)) {
            names << QFileInfo(file->ContentPath()).fileName();
            EXPECT_TRUE(file->ContentPath().startsWith(m->WorkFolder()));
        } else if (part->ContentType() == QLatin1String("text/html")) {
            html = static_cast<TIdText *>(part)->Body().Text();
        }
    }
    EXPECT_EQ(names, (QStringList{"frog.png", "raport_2024_.pdf", "notes.txt", "NOTES0.TXT", "6.att"}));
    EXPECT_EQ(readBytes(m->WorkFolder() + QStringLiteral("frog.png")), kPngBytes);
    EXPECT_EQ(readBytes(m->WorkFolder() + QStringLiteral("raport_2024_.pdf")), kPdfBytes);
    // The letter was the single byte AF in quoted-printable, so this checks both the transfer
    // decoding and the charset.
    EXPECT_TRUE(html.contains(QStringLiteral("Żaba"))) << qPrintable(html);
    EXPECT_EQ(m->RelatedIndex, 0);
    EXPECT_EQ(m->AlternativeIndex, 1);

    // The loaded message saves again as the same rows and files.
    const QString work = m->WorkFolder();
    // Edit mode together with the record id makes the save replace the existing row and its parts
    // instead of adding a message.
    m->MsgType = mmtEdit;
    m->RecordId = id;
    m->AnalyzeContent();
    m->SaveToDatabase();
    EXPECT_EQ(PartRows(id).size(), 5);
    // The parts got new ids in the second save, so the files of the old ids must be gone;
    // otherwise they would stay behind without a row.
    for (const qint64 old : ids)
        EXPECT_FALSE(QFile::exists(idb.AttachmentFolder() + QString::number(old) + QStringLiteral(".dat")));
    const QList<qint64> again = PartIds(id);
    ASSERT_EQ(again.size(), 5);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(again.at(0)) + QStringLiteral(".dat")),
              kPngBytes);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(again.at(1)) + QStringLiteral(".dat")),
              kPdfBytes);
    // Freeing the message removes its work folder. The path was copied beforehand because the
    // message can no longer be asked for it.
    m.reset();
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(DBMessageTest, PartFilesLeftByAKilledRunDoNotBlockTheNextStore)
{
    const QList<qint64> before = PartIds(Store(related()));
    // A run killed before its commit keeps its files while its rows, and so
    // the ids they took, roll back: the next message gets those ids again.
    const qint64 next = *std::max_element(before.begin(), before.end()) + 1;
    // Plants one stray file for each of the five parts that the next message will store.
    for (qint64 id = next; id < next + 5; ++id) {
        QFile stray(idb.AttachmentFolder() + QString::number(id) + QStringLiteral(".dat"));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("half written");
    }
    const int id = Store(related());
    const QList<qint64> ids = PartIds(id);
    ASSERT_EQ(ids.size(), 5);
    // Proves that the new parts really took the ids of the stray files. With other ids the test
    // would pass without having met one.
    EXPECT_EQ(ids.first(), next);
    // The full content must have replaced "half written", not been added to it or skipped.
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(0)) + QStringLiteral(".dat")),
              kPngBytes);
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(1)) + QStringLiteral(".dat")),
              kPdfBytes);
}

TEST_F(DBMessageTest, ContentGoneAfterTheSaveIsNotRemovedAgainWithTheMessage)
{
    // Parallel receive or import runs draw temporary names from one folder:
    // once the save has given a decoded part's name up, another run may take
    // it, and freeing this message must leave that run's file alone.
    TIdDBMessage *raw = nullptr;
    // The message is kept alive after the save, as the point of the test is what happens when it
    // is freed.
    const int id = Store(related(), &raw);
    std::unique_ptr<TIdDBMessage> m(raw);
    QStringList taken;
    // Picks the parts that still remember a path although the save has removed the file there, and
    // puts a foreign file in its place.
    for (int i = 0; i < m->PartList().Count(); ++i)
        if (auto *file = dynamic_cast<TIdAttachmentFile *>(m->PartList().GetPart(i));
            file && !file->ContentPath().isEmpty() && !QFileInfo::exists(file->ContentPath())) {
            QFile other(file->ContentPath());
            // NewOnly fails if the file exists, so this cannot overwrite content that still
            // belongs to the message.
            ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            other.write("another run's part");
            taken << file->ContentPath();
        }
    // At least one name must have been given up, or the checks below would loop over nothing.
    ASSERT_FALSE(taken.isEmpty());
    m.reset();
    for (const QString &path : std::as_const(taken)) {
        EXPECT_EQ(readBytes(path), QByteArray("another run's part")) << qPrintable(path);
        // The planted files belong to no message, so the test has to remove them itself.
        QFile::remove(path);
    }
    const QList<qint64> ids = PartIds(id);
    ASSERT_EQ(ids.size(), 5);
    // The stored content is a file of its own in the attachment folder, so it outlives the message
    // object.
    EXPECT_EQ(readBytes(idb.AttachmentFolder() + QString::number(ids.at(1)) + QStringLiteral(".dat")),
              kPdfBytes);
}

TEST_F(DBMessageTest, EditingDeletesOnlyItsOwnParts)
{
    const int first = Store(related());
    const int second = Store(related());
    const QList<qint64> secondIds = PartIds(second);
    // The shared, unfiltered table stands on the other message's rows.
    ASSERT_TRUE(parts->Locate(QStringLiteral("attachment_id"), secondIds.first()));
    // A new message without parts is saved over the first record, so all the old parts of that
    // record have to go.
    auto m = NewMessage();
    m->MsgType = mmtEdit;
    m->RecordId = first;
    m->SetSubject(QStringLiteral("nowy"));
    m->SaveToDatabase();
    EXPECT_TRUE(PartRows(first).isEmpty());
    // The ids are compared and not just counted, so parts deleted and written again would be
    // noticed too.
    EXPECT_EQ(PartIds(second), secondIds);
    for (const qint64 id : secondIds)
        EXPECT_TRUE(QFile::exists(idb.AttachmentFolder() + QString::number(id) + QStringLiteral(".dat")));
    EXPECT_EQ(Column(first, QStringLiteral("subject")), QStringLiteral("nowy"));
}

TEST_F(DBMessageTest, SpecialContent)
{
    // A top-level attached message without parts: one "message.msg" row,
    // holding the body; no attachment part, so no attachments flag.
    TIdDBMessage *kept = nullptr;
    // The outer type is message/rfc822, so the text after the first blank line is itself a
    // message.
    int id = Store("From: a@b.pl\r\nSubject: fwd\r\nContent-Type: message/rfc822\r\n\r\nFrom: "
                   "x@y.pl\r\nSubject: inner\r\n\r\nhi\r\n",
                   &kept);
    std::unique_ptr<TIdDBMessage> fwd(kept);
    QStringList rows = PartRows(id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().startsWith(QLatin1String("A|message.msg||")));
    EXPECT_TRUE(
        readBytes(idb.AttachmentFolder() + QString::number(PartIds(id).first()) + QStringLiteral(".dat"))
            .contains("Subject: inner"));
    EXPECT_EQ(Column(id, QStringLiteral("attachments")), QStringLiteral("False"));
    // Saved again over the row, with a folder: still no flag.
    fwd->MsgType = mmtEdit;
    // Points the edit at the same row, so the part has to be replaced and not doubled.
    fwd->RecordId = id;
    fwd->FolderId = 3;
    fwd->SaveToDatabase();
    EXPECT_EQ(PartRows(id).size(), 1);
    EXPECT_EQ(Column(id, QStringLiteral("attachments")), QStringLiteral("False"));
    EXPECT_EQ(Column(id, QStringLiteral("folder_id")), QStringLiteral("3"));

    // An unknown main type: the whole message text, no format.
    id = Store("From: a@b.pl\r\nSubject: odd\r\nContent-Type: x-custom/thing\r\n\r\nraw body\r\n");
    // With an unknown type the stored body includes the headers, which is why the subject line is
    // looked for in it.
    EXPECT_EQ(Column(id, QStringLiteral("recognized")), QStringLiteral("False"));
    EXPECT_TRUE(Column(id, QStringLiteral("body_format")).isEmpty());
    EXPECT_TRUE(Column(id, QStringLiteral("body")).contains(QLatin1String("Subject: odd")));

    // A calendar part becomes exactly one ".ics" attachment.
    id = Store("From: a@b.pl\r\nSubject: inv\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
               "boundary=\"B\"\r\n\r\n"
               "--B\r\nContent-Type: text/plain\r\n\r\nzaproszenie\r\n"
               "--B\r\nContent-Type: text/calendar; "
               "charset=utf-8\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n--B--\r\n");
    rows = PartRows(id);
    ASSERT_EQ(rows.size(), 1) << qPrintable(rows.join(u'\n'));
    // The part has no name in the message, so one is made from "calendar" and a number. The number
    // varies and is matched by pattern.
    EXPECT_TRUE(rows.first().contains(QRegularExpression(QStringLiteral("^A\\|calendar\\d+\\.ics\\|\\|"))));
    // The file ends with a line end after the last line, although the one before a boundary counts
    // as part of the boundary in MIME.
    EXPECT_EQ(
        readBytes(idb.AttachmentFolder() + QString::number(PartIds(id).first()) + QStringLiteral(".dat")),
        QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));

    // Editing a row that is gone inserts a new one.
    auto m = NewMessage();
    m->MsgType = mmtEdit;
    // No row has this id, so the edit finds nothing to replace. The message must not be lost, and
    // the new row gets an id of its own.
    m->RecordId = 9999;
    m->SetSubject(QStringLiteral("znowu"));
    m->SaveToDatabase();
    EXPECT_NE(messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger(), 9999);
}

// Saving after an analysis reuses it: the stored row and parts are those of
// a save that works everything out again.
TEST_F(DBMessageTest, ReusedAnalysisStoresTheSame)
{
    // A date of its own: a message without one is written with the moment
    // of saving, and the two saves may fall in different seconds.
    const QByteArray head = "From: a@b.pl\r\nSubject: s\r\nDate: Mon, 14 Dec 2026 10:00:00 "
                            "+0100\r\nMIME-Version: 1.0\r\nContent-Type: ";
    // The samples take different ways through the analysis: nested parts with files, two
    // alternatives, a calendar next to a text, a calendar as the sole alternative, an attached
    // message and an unknown type.
    const QByteArray samples[] = {
        related(),
        head + "multipart/alternative; boundary=\"B\"\r\n\r\n" + kPlainPart + kHtmlPart + "--B--\r\n",
        head + "multipart/mixed; boundary=\"B\"\r\n\r\n" + kPlainPart +
            "--B\r\nContent-Type: text/calendar; charset=utf-8\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
            "--B--\r\n",
        head + "multipart/alternative; boundary=\"B\"\r\n\r\n"
               "--B\r\nContent-Type: text/calendar; charset=utf-8\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
               "--B--\r\n",
        head + "message/rfc822\r\n\r\nFrom: x@y.pl\r\nSubject: inner\r\n\r\nhi\r\n",
        head + "x-custom/thing\r\n\r\nraw body\r\n",
    };
    for (const QByteArray &text : samples) {
        // The same text is stored twice as two separate messages, once with the analysis reused
        // and once with it redone.
        const int reused = Store(text, nullptr, true);
        const int worked = Store(text, nullptr, false);
        // The headers column is among those compared, and it includes the date; this is why the
        // samples carry a fixed one.
        for (const char *column :
             {"body", "body_format", "attachments", "recognized", "content_type", "char_set", "headers"})
            EXPECT_EQ(Column(reused, QLatin1String(column)), Column(worked, QLatin1String(column)))
                << column << "\n"
                << text.constData();
        QStringList a = PartRows(reused), b = PartRows(worked);
        // Calendar parts get numbered file names of their own.
        static const QRegularExpression number(QStringLiteral("calendar\\d+"));
        // Takes the numbers out, so "calendar3.ics" and "calendar4.ics" compare as equal while the
        // other fields still count.
        a.replaceInStrings(number, QStringLiteral("calendar"));
        b.replaceInStrings(number, QStringLiteral("calendar"));
        EXPECT_EQ(a, b) << text.constData();
    }
}

TEST_F(DBMessageTest, DatesComeFromTheClock)
{
    // The fixed clock must be in place before Store runs and stay until the comparison. The scoped
    // object ends its use with the test.
    zv::FixedClock clock(QDateTime(QDate(2024, 2, 29), QTime(12, 30)));
    zv::ScopedClock use(clock);
    // No Date header: the message is dated when it is stored.
    const int id = Store("From: a@b.pl\r\nSubject: s\r\n\r\nbody\r\n");
    ASSERT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
    // Without a Date header the sent date has no source in the message, so it too has to be the
    // moment of storing.
    for (const char *column : {"created_on", "last_modify", "received_date", "sent_date"})
        EXPECT_EQ(messages->FieldByName(QLatin1String(column)).AsDateTime(), clock.now()) << column;
}

TEST_F(DBMessageTest, PartFileNames)
{
    auto m = NewMessage();
    const QString content = tmp.filePath(QStringLiteral("c.bin"));
    QFile f(content);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Expected results in order: forbidden characters are dropped, giving "abc.txt"; "same.DOC"
    // and "same.doc" clash with "Same.doc" when case is ignored and get 0 and 1; the empty name at
    // position 4 and ".." at position 5 are replaced by their positions.
    for (const char *name : {"a:b*c?.txt", "Same.doc", "same.DOC", "same.doc", "", "..", "fwd"}) {
        // The seven parts share one content file, as just their names and types matter here.
        auto *part = m->PartList().Add<TIdAttachmentFile>(content);
        part->SetAttachName(QString::fromUtf8(name));
        // The type decides the extension that is added: ".msg" for an attached message, as in
        // "4.msg" and "fwd.msg", and ".att" for a nameless part of another type.
        part->SetContentType(QByteArray(name) == "fwd" || QByteArray(name).isEmpty()
                                 ? QStringLiteral("message/rfc822")
                                 : QStringLiteral("application/x"));
    }
    m->SetContentType(QStringLiteral("multipart/mixed"));
    // The names are worked out here and kept in PartFileNames, one for each part in list order.
    m->AnalyzeContent();
    EXPECT_EQ(m->PartFileNames,
              (QStringList{"abc.txt", "Same.doc", "same0.DOC", "same1.doc", "4.msg", "5.att", "fwd.msg"}));
}

TEST_F(DBMessageTest, ComputeSizeKeepsContentType)
{
    auto m = NewMessage();
    m->SetContentType(QStringLiteral("text/plain"));
    m->Body().SetLines({QStringLiteral("abc")});
    const qint64 size = m->ComputeSize();
    // The body alone has 3 characters, so a larger size shows that more than the bare text is
    // counted.
    EXPECT_GT(size, 3);
    // Working out the size must leave the message as it was, since it may still be saved
    // afterwards.
    EXPECT_EQ(m->ContentType(), QStringLiteral("text/plain"));
}

TEST_F(DBMessageTest, StoredFileNamesNeverLeaveTheWorkFolder)
{
    const int id = Store(related());
    // Writes a hostile name straight into the rows, past the cleaning that a normal save does. It
    // affects the four rows of kind "A".
    idb.db->Execute(
        QStringLiteral(
            "UPDATE message_parts SET file_name = '../../escape.pdf' WHERE mail_msg_id = ? AND kind = 'A'"),
        {id});
    // The update went around the table object, which has to read its rows again to see the new
    // name.
    parts->Refresh();
    auto m = Load(id);
    // The name climbs two levels, so both the parent and the folder above it are checked for the
    // file.
    const QString parent = QFileInfo(m->WorkFolder() + QStringLiteral("..")).canonicalFilePath();
    EXPECT_FALSE(QFile::exists(parent + QStringLiteral("/escape.pdf")));
    EXPECT_FALSE(QFile::exists(QFileInfo(parent + QStringLiteral("/..")).canonicalFilePath() +
                               QStringLiteral("/escape.pdf")));
    // The content is not thrown away: it is written into the work folder under the last piece of
    // the stored name.
    EXPECT_TRUE(QFile::exists(m->WorkFolder() + QStringLiteral("escape.pdf")));
}

TEST_F(DBMessageTest, WithoutAttachmentFolderContentGoesToBlob)
{
    TIdDBMessage *raw = nullptr;
    {
        const QString file = tmp.filePath(QStringLiteral("blob.eml"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(related());
        f.close();
        // Store cannot be used here, because the attachment folder has to be changed on the
        // message before it loads and saves.
        raw = NewMessage().release();
        raw->AttachmentFolder = tmp.filePath(QStringLiteral("missing/"));
        raw->LoadFromFile(file);
        raw->AnalyzeContent();
        raw->SaveToDatabase();
    }
    // Taken from the current row right after the save, since the table is used again further down.
    const int id = messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
    delete raw;
    EXPECT_EQ(zv::db::queryValue(idb.db->Handle(),
                                 QStringLiteral("SELECT attachment FROM message_parts WHERE mail_msg_id = ? "
                                                "AND file_name = 'raport_2024_.pdf'"),
                                 {id})
                  .toByteArray(),
              kPdfBytes);
    ASSERT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
    auto m = NewMessage();
    // The reading message gets the same missing folder, so the content can come just from the row
    // itself.
    m->AttachmentFolder = tmp.filePath(QStringLiteral("missing/"));
    m->LoadFromDatabase();
    EXPECT_EQ(readBytes(m->WorkFolder() + QStringLiteral("raport_2024_.pdf")), kPdfBytes);
}

} // namespace
