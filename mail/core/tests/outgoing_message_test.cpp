/*
 * Builds outgoing mail from a draft, stores it in a test database and checks what a recipient
 * would get. Draft() fills a TOutgoingMessage, Store() builds it into a TIdDBMessage and writes
 * the row, and AsSent() loads that row again, writes it out and has a Python script describe the
 * result as JSON. The SMTP tests send such a reloaded row to a scripted or a real test server and
 * compare the bytes. Files named in a draft must lie in the message's work folder before the
 * message is built and stored. Further tests cover ids, picture embedding, rollback of a failed
 * store and the PGP plug-in, which is loaded for the whole process and therefore unloaded after
 * each of its tests.
 */
#include "mail/core/outgoing_message.h"

#include "datastore/tests/test_helpers.h"
#include "mail/core/message_opening.h"
#include "mail/core/pgp_bridge.h"
#include "mail/core/smtp_client.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "mail/core/tests/test_servers.h"
#include "platform/db/sql_statement.h"
#include "testsupport/scripted_server.h"
#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// An absolute path, so that QFile::exists can tell whether the interpreter is there; tests that
// cannot do without it skip themselves.
const QString kPythonOutgoing = QStringLiteral("/usr/bin/python3");

using zv::test::ScriptedServer;
using zv::test::writeFile;

// The length is given because the data holds NUL bytes: without it the array would end after the
// first 8 bytes. It is just the start of a PNG, enough where the bytes are carried and not drawn.
const QByteArray kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The database (idb) and the table of messages come from the base fixture; this class adds the way
// from a draft to a stored row and back to the delivered text.
class OutgoingMessageTest : public zv::test::StoredMessageTest
{
protected:
    // Hides the base version so that each message made in these tests starts out in folder 4, the
    // value later read back from folder_id. A test that needs another folder sets it after this
    // call.
    std::unique_ptr<TIdDBMessage> NewMessage()
    {
        auto m = StoredMessageTest::NewMessage();
        m->FolderId = 4;
        return m;
    }

    // The recipient kinds 1, 2 and 3 are To, Cc and Bcc. Subject and body use Polish letters that
    // fit ISO-8859-2, so a draft left as it is goes out in that charset; tests for UTF-8 have to
    // replace the text. The domain of the sender's address, example.pl, is what the Message-ID
    // ends in.
    TOutgoingMessage Draft()
    {
        TOutgoingMessage o;
        o.Account = {1, QStringLiteral("\"Jan Kowalski\" <jan@example.pl>"), QStringLiteral("jan@example.pl"),
                     QString()};
        o.Recipients = {{1, QStringLiteral("Anna Nowak"), QStringLiteral("anna@example.com")},
                        {2, QString(), QStringLiteral("cc@example.com")},
                        {3, QString(), QStringLiteral("bcc@example.com")}};
        o.Subject = QStringLiteral("Zażółć gęślą jaźń");
        o.Body = {QStringLiteral("Dzień dobry,"), QStringLiteral("to jest test.")};
        return o;
    }

    // Builds and stores; returns the row id.
    int Store(TOutgoingMessage &o, TIdDBMessage &m, TMailMsgType original = mmtNew, int originalId = 0)
    {
        // Build only fills the message from the draft; the row is written by the next call.
        // Whether that call adds a row or replaces one depends on the message's MsgType and
        // RecordId, which the test sets beforehand. The defaults mean that there is no original to
        // mark as answered.
        o.Build(m);
        return StoreOutgoingMessage(*idb.db, m, original, originalId);
    }

    // The stored row as the sending side writes it, read by Python.
    QJsonObject AsSent(int id)
    {
        // LoadFromDatabase is given no id, so the table has to stand on the wanted row first. The
        // checks in this function are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
        auto m = NewMessage();
        m->LoadFromDatabase();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        m->WriteToStream(buffer);
        // As delivered: without the "." line and the dot stuffing.
        QByteArray delivered;
        // Splitting at "\n" leaves the "\r" on each line, so the closing line reads ".\r".
        // Stopping there also drops the empty piece that follows the last line break.
        for (QByteArray line : out.split('\n')) {
            if (line == ".\r")
                break;
            // Only one dot goes: "..x" on the wire was ".x" in the message.
            if (line.startsWith(".."))
                line.remove(0, 1);
            delivered += line + '\n';
        }
        // The row id is part of the name, so messages of one test do not overwrite each other.
        const QString path = tmp.filePath(QStringLiteral("m%1.eml").arg(id));
        writeFile(path, delivered);
        QProcess p;
        p.start(kPythonOutgoing,
                {zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/outgoing_summary.py"), path});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        // Output that is not JSON gives an empty object here, so the caller's checks fail on empty
        // values instead of crashing.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // Reads one column of a stored row as text, so a number such as 4 compares as "4". A column
    // name cannot be bound as a parameter, so it is quoted into the SQL and only the id is bound.
    // "(no row)" keeps an absent row apart from an empty value.
    QString Column(int id, const char *column)
    {
        zv::db::Statement st(idb.db->Handle(),
                             QStringLiteral("SELECT %1 FROM mail_messages WHERE mail_msg_id = ?")
                                 .arg(zv::db::quoteIdent(QLatin1String(column))));
        st.Bind(1, id);
        return st.Step() ? st.ColumnAuto(0).toString() : QStringLiteral("(no row)");
    }

    // Returns -1 when the query gives no row, which no COUNT(*) can return.
    int Count(const char *sql)
    {
        zv::db::Statement st(idb.db->Handle(), QLatin1String(sql));
        return st.Step() ? static_cast<int>(st.ColumnInt64(0)) : -1;
    }

    // The MIME structure from the script's summary, one entry per part in message order, with two
    // more spaces of indent for each level of nesting.
    QStringList Tree(const QJsonObject &o)
    {
        QStringList r;
        for (const auto &v : o[QStringLiteral("tree")].toArray())
            r << v.toString();
        return r;
    }

    // Holds the pictures, received messages and written-out mails of one test and is deleted
    // together with the fixture.
    QTemporaryDir tmp;
};

TEST(OutgoingMessageIds, ReferencesOfAReply)
{
    // The answered message's own id is added on a folded line after its References. In-Reply-To is
    // used only where References is empty: with "<r1@x> <r2@x>" present, "<a@x>" does not appear
    // in the result. Empty input adds no separator, so a lone id stays unfolded.
    struct Case
    {
        const char *inReplyTo, *references, *messageId, *expected;
    } cases[] = {
        {"<a@x>", "", "<m@x>", "<a@x>\r\n <m@x>"},
        {"<a@x>", "<r1@x> <r2@x>", "<m@x>", "<r1@x> <r2@x>\r\n <m@x>"},
        {"", "", "<m@x>", "<m@x>"},
        {"<a@x>", "", "", "<a@x>"},
        {"", "", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeReplyReferences(QLatin1String(c.inReplyTo), QLatin1String(c.references),
                                      QLatin1String(c.messageId)),
                  QLatin1String(c.expected))
            << c.inReplyTo << " / " << c.references;
}

TEST(OutgoingMessageIds, UniqueIdsEndInTheSendersDomainAndDiffer)
{
    const QString a = TOutgoingMessage::MakeUniqueId(QStringLiteral("jan@example.pl"));
    const QString b = TOutgoingMessage::MakeUniqueId(QStringLiteral("jan@example.pl"), 1);
    // The pattern has to match the whole string, so the id is 32 hex digits, "@" and the domain,
    // without the angle brackets that the Message-ID header puts around it.
    EXPECT_THAT(a.toStdString(), ::testing::MatchesRegex("[0-9a-f]{32}@example\\.pl"));
    EXPECT_NE(a, b);
    // An address without "@" serves as the domain as a whole.
    EXPECT_TRUE(
        TOutgoingMessage::MakeUniqueId(QStringLiteral("lokalny")).endsWith(QLatin1String("@lokalny")));
}

// Send workers of several accounts run at once, each making ids for the
// messages it sends: no two may get the same one.
TEST(OutgoingMessageIds, IdsMadeOnSeveralThreadsAtOnceNeverRepeat)
{
    constexpr int kThreads = 4;
    constexpr int kIds = 20000;
    // Sized before the threads start, and each thread appends only to the list at its own index,
    // so the lists need no lock and are never moved.
    std::vector<QStringList> made(kThreads);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, &go, t] {
            // Every thread waits here until all have been created. Without this the first could be
            // finished before the last one starts, and the ids would not really be made at the
            // same time.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kIds; ++i)
                made[t] << TOutgoingMessage::MakeUniqueId(QStringLiteral("jan@example.pl"));
        });
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    // The threads have been joined, so the lists can be read. A set drops duplicates, so one
    // repeated id would leave it below 4 * 20000 = 80000.
    QSet<QString> all;
    for (const QStringList &ids : made)
        for (const QString &id : ids)
            all.insert(id);
    EXPECT_EQ(all.size(), kThreads * kIds);
}

TEST(OutgoingMessageIds, PictureUrlsBecomeLocalPaths)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("a b.png"));
    writeFile(existing, kPng);
    // A file URL is decoded once, so "%25" becomes a plain "%". A path that is no URL comes back
    // as it is, space included. For http, cid and data the result is empty, which means there is
    // no local file to embed.
    struct Case
    {
        QString value, expected;
    } cases[] = {
        {QStringLiteral("file:///tmp/moje%20zdj%C4%99cia/%C5%82%C4%85ka.png"),
         QStringLiteral("/tmp/moje zdjęcia/łąka.png")},
        {QStringLiteral("file:///tmp/100%25.png"), QStringLiteral("/tmp/100%.png")},
        {existing, existing},
        {QStringLiteral("http://example.com/a.png"), QString()},
        {QStringLiteral("cid:abc@x"), QString()},
        {QStringLiteral("data:image/png;base64,AAAA"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TOutgoingMessage::UrlToLocalPath(c.value), c.expected) << c.value.toStdString();
}

TEST_F(OutgoingMessageTest, PlainMessageGoesOutAsOneTextPartAndWithAnAttachmentAsMixed)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    o.InReplyTo = QStringLiteral("<orig@example.com>");
    // The value is folded over two lines; the reader joins them again, so the check below expects
    // a single space between the ids.
    o.References = QStringLiteral("<root@example.com>\r\n <orig@example.com>");
    o.RequestReceipt = true;
    const int id = Store(o, *m);
    EXPECT_EQ(Column(id, "state"), QLatin1String("E"));
    EXPECT_EQ(Column(id, "folder_id"), QLatin1String("4"));
    QJsonObject sent = AsSent(id);
    EXPECT_EQ(Tree(sent), QStringList{QStringLiteral("text/plain")});
    const QJsonObject h = sent[QStringLiteral("headers")].toObject();
    EXPECT_EQ(h[QStringLiteral("Subject")].toString().trimmed(), o.Subject);
    EXPECT_EQ(h[QStringLiteral("To")].toString(), QStringLiteral("Anna Nowak <anna@example.com>"));
    EXPECT_EQ(h[QStringLiteral("Cc")].toString(), QStringLiteral("cc@example.com"));
    EXPECT_EQ(h[QStringLiteral("In-Reply-To")].toString(), QStringLiteral("<orig@example.com>"));
    EXPECT_EQ(h[QStringLiteral("References")].toString(),
              QStringLiteral("<root@example.com> <orig@example.com>"));
    // The domain comes from the account's address, and the closing bracket shows that the header
    // form of the id was written.
    EXPECT_TRUE(h[QStringLiteral("Message-ID")].toString().endsWith(QLatin1String("@example.pl>")));
    EXPECT_FALSE(h[QStringLiteral("Disposition-Notification-To")].toString().isEmpty());
    const QJsonObject leaf = sent[QStringLiteral("leaves")].toArray()[0].toObject();
    // The draft was not changed, and all its letters exist in ISO-8859-2, so there is no need for
    // UTF-8.
    EXPECT_EQ(leaf[QStringLiteral("charset")].toString(), QStringLiteral("iso-8859-2"));
    EXPECT_EQ(leaf[QStringLiteral("text")].toString().trimmed(),
              QStringLiteral("Dzień dobry,\nto jest test."));

    // The same window saves again, now with an attachment: one row, mixed.
    writeFile(m->WorkFolder() + QStringLiteral("raport.pdf"), QByteArray(5000, 'x'));
    // The part gives the bare name of the file just written into the work folder. Its content id
    // stays empty, as nothing in the text refers to it.
    o.Attachments.push_back({QStringLiteral("application/pdf"), QString(), QStringLiteral("raport.pdf")});
    // The attachment was written before this call and is read when the message is stored after it,
    // so Clear must leave the files of the work folder alone. MsgType mmtEdit and the RecordId
    // then make the store replace the row: the same id comes back and the count stays at 1.
    m->Clear();
    m->MsgType = mmtEdit;
    m->RecordId = id;
    EXPECT_EQ(Store(o, *m), id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mail_messages"), 1);
    sent = AsSent(id);
    EXPECT_EQ(Tree(sent), (QStringList{QStringLiteral("multipart/mixed"), QStringLiteral("  text/plain"),
                                       QStringLiteral("  application/pdf")}));
    const QJsonObject pdf = sent[QStringLiteral("leaves")].toArray()[1].toObject();
    EXPECT_EQ(pdf[QStringLiteral("filename")].toString(), QStringLiteral("raport.pdf"));
    EXPECT_EQ(pdf[QStringLiteral("size")].toInt(), 5000);
}

// A received text attachment is forwarded with its charset: without it the
// reader guesses, and Polish letters in UTF-8 come out garbled.
TEST_F(OutgoingMessageTest, ForwardedTextAttachmentKeepsItsCharset)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    const QString eml = tmp.filePath(QStringLiteral("in.eml"));
    // The body part names no charset while the attachment does, so the charset checked at the end
    // can only have come from the attachment's own header.
    writeFile(eml, QByteArray("From: anna@example.com\r\nSubject: notatka\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                              "--B\r\nContent-Type: text/plain\r\n\r\nw załączniku\r\n"
                              "--B\r\nContent-Type: text/plain; charset=UTF-8; name=\"notatka.txt\"\r\n"
                              "Content-Disposition: attachment; filename=\"notatka.txt\"\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                       QStringLiteral("Zażółć gęślą jaźń\r\n").toUtf8() + "--B--\r\n");
    auto received = NewMessage();
    received->LoadFromFile(eml);
    received->AnalyzeContent();
    received->SaveToDatabase();
    // After SaveToDatabase the table stands on the row just written, which is how the test learns
    // its id.
    const int receivedId = messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();

    // Forwarding takes the stored part's type and file as they are.
    zv::db::Statement st(idb.db->Handle(),
                         QStringLiteral("SELECT content_type, attachment_id FROM message_parts "
                                        "WHERE mail_msg_id = ? AND kind = 'A'"));
    st.Bind(1, receivedId);
    ASSERT_TRUE(st.Step());
    const QString storedType = st.ColumnAuto(0).toString();
    // A part's content lies in the attachment folder under its id with ".dat", not under its own
    // name; the name has to be given again when the file is copied.
    const QString storedFile = idb.AttachmentFolder() + st.ColumnAuto(1).toString() + QStringLiteral(".dat");
    auto m = NewMessage();
    ASSERT_TRUE(QFile::copy(storedFile, m->WorkFolder() + QStringLiteral("notatka.txt")));
    TOutgoingMessage o = Draft();
    // The type is passed on as stored, parameters included. Cutting it down to "text/plain" here
    // would lose the charset.
    o.Attachments.push_back({storedType, QString(), QStringLiteral("notatka.txt")});
    const QJsonObject sent = AsSent(Store(o, *m));
    const QJsonArray leaves = sent[QStringLiteral("leaves")].toArray();
    // Leaf 0 is the draft's own text and leaf 1 the forwarded file.
    ASSERT_EQ(leaves.size(), 2);
    const QJsonObject text = leaves[1].toObject();
    EXPECT_EQ(text[QStringLiteral("filename")].toString(), QStringLiteral("notatka.txt"));
    EXPECT_EQ(text[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(text[QStringLiteral("text")].toString().trimmed(), QStringLiteral("Zażółć gęślą jaźń"));
}

// Where a forward takes the received parts from: the stored rows (main
// window, preview), the window of a stored message, or the window of a
// message file that was never stored.
enum class ForwardSource { StoredRows, StoredMessageWindow, MessageFileWindow };

// Runs each test once for every source of parts. ReceivedParts() hides the difference, so a test
// body works with one list whatever the source.
class ForwardedPartsTest : public OutgoingMessageTest, public ::testing::WithParamInterface<ForwardSource>
{
protected:
    // The received parts as the forward hands them to the composer.
    QList<TPartFile> ReceivedParts(const QString &eml)
    {
        auto received = NewMessage();
        received->LoadFromFile(eml);
        received->AnalyzeContent();
        if (GetParam() == ForwardSource::MessageFileWindow) {
            // This message is not stored, so its attachments are saved to the work folder by hand,
            // before the list is made. The index i counts all parts, text parts included, and
            // PartFileNames is indexed the same way, so parts that are no attachments are skipped
            // without shifting the names.
            for (int i = 0; i < received->MessageParts().Count(); ++i)
                if (auto *a = dynamic_cast<TIdAttachment *>(received->MessageParts().GetPart(i)))
                    a->SaveContentToFile(received->WorkFolder() + received->PartFileNames.value(i));
            windowMessage = std::move(received);
            return LoadedPartFiles(*windowMessage, true);
        }
        received->SaveToDatabase();
        const int id = messages->FieldByName(QStringLiteral("mail_msg_id")).AsInteger();
        if (GetParam() == ForwardSource::StoredMessageWindow) {
            // A fresh message object is loaded from the row, as a window opened later would do;
            // nothing is left over from the parsing above.
            EXPECT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
            windowMessage = NewMessage();
            windowMessage->LoadFromDatabase();
            windowMessage->AnalyzeContent();
            return LoadedPartFiles(*windowMessage, true);
        }
        QList<TPartFile> out;
        // Sorting by attachment_id gives the parts in the order in which their ids were handed
        // out, which the caller relies on when it takes the text file first and the table second.
        zv::db::Statement st(
            idb.db->Handle(),
            QStringLiteral("SELECT content_type, attachment_id, file_name FROM message_parts "
                           "WHERE mail_msg_id = ? AND kind = 'A' ORDER BY attachment_id"));
        st.Bind(1, id);
        // The path ends in the id and ".dat", so the name shown to the reader comes from
        // file_name. The stored content_type is passed on whole.
        while (st.Step())
            out << TPartFile{idb.AttachmentFolder() + st.ColumnAuto(1).toString() + QStringLiteral(".dat"),
                             {},
                             st.ColumnAuto(2).toString(),
                             st.ColumnAuto(0).toString(),
                             {}};
        return out;
    }

    // Keeps the message behind the returned list until the test ends, since the caller copies the
    // listed files only after ReceivedParts() has returned.
    std::unique_ptr<TIdDBMessage> windowMessage;
};

// A forwarded part goes out with every Content-Type parameter it came with:
// without the charset a reader guesses and garbles Polish letters.
TEST_P(ForwardedPartsTest, TextAttachmentsKeepTheirContentTypeParameters)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    const QString eml = tmp.filePath(QStringLiteral("in.eml"));
    // The first attachment has its name only in the percent-escaped form and its content in
    // base64. The second is sent as 8bit and carries header=present, so a forward that kept
    // nothing but the charset would be noticed.
    writeFile(
        eml,
        QByteArray(
            "From: anna@example.com\r\nSubject: tabela\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
            "--B\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nw załączniku\r\n"
            "--B\r\nContent-Type: text/plain; charset=UTF-8;\r\n"
            " name*=UTF-8''Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20ja%C5%BA%C5%84.txt\r\n"
            "Content-Disposition: attachment;\r\n"
            " filename*=UTF-8''Za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20ja%C5%BA%C5%84.txt\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n") +
            QStringLiteral("Zażółć gęślą jaźń\r\n").toUtf8().toBase64() +
            "\r\n--B\r\nContent-Type: text/csv; charset=UTF-8; header=present; name=\"tabela.csv\"\r\n"
            "Content-Disposition: attachment; filename=\"tabela.csv\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n" +
            QStringLiteral("nazwa;kwota\r\nŁódź;12\r\n").toUtf8() + "--B--\r\n");
    const QList<TPartFile> forwarded = ReceivedParts(eml);
    // Two and not three: the text part that is the message body is not handed over as an
    // attachment.
    ASSERT_EQ(forwarded.size(), 2);

    // The composer copies each file into its work folder and keeps its type.
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    for (const TPartFile &p : forwarded) {
        // The copy gets the part's real name, because the composer looks for FileName in the work
        // folder. A copy that fails stops the test here, before a build without the file can blur
        // the cause.
        ASSERT_TRUE(QFile::copy(p.SourcePath, m->WorkFolder() + p.FileName)) << p.SourcePath.toStdString();
        o.Attachments.push_back({p.ContentType, QString(), p.FileName});
    }
    const QJsonArray leaves = AsSent(Store(o, *m))[QStringLiteral("leaves")].toArray();
    ASSERT_EQ(leaves.size(), 3);
    const QJsonObject txt = leaves[1].toObject(), csv = leaves[2].toObject();
    EXPECT_EQ(txt[QStringLiteral("filename")].toString(), QStringLiteral("Zażółć gęślą jaźń.txt"));
    EXPECT_EQ(txt[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
    // Charset names are compared in lower case because their case carries no meaning.
    EXPECT_EQ(txt[QStringLiteral("charset")].toString().toLower(), QStringLiteral("utf-8"));
    EXPECT_EQ(txt[QStringLiteral("text")].toString().trimmed(), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_EQ(csv[QStringLiteral("filename")].toString(), QStringLiteral("tabela.csv"));
    EXPECT_EQ(csv[QStringLiteral("type")].toString(), QStringLiteral("text/csv"));
    const QJsonObject csvParams = csv[QStringLiteral("params")].toObject();
    EXPECT_EQ(csvParams[QStringLiteral("charset")].toString().toLower(), QStringLiteral("utf-8"));
    EXPECT_EQ(csvParams[QStringLiteral("header")].toString(), QStringLiteral("present"));
    // The lines may come back with CRLF, so each "\r" is taken out before the comparison.
    EXPECT_EQ(csv[QStringLiteral("text")].toString().remove(u'\r').trimmed(),
              QStringLiteral("nazwa;kwota\nŁódź;12"));
}

// Gives the test runs readable names. The table is indexed by the enum's value, so a new
// ForwardSource needs its name here at the same position, written with letters, digits and
// underscores only.
std::string forwardSourceName(const ::testing::TestParamInfo<ForwardSource> &info)
{
    static const char *const names[] = {"StoredRows", "StoredMessageWindow", "MessageFileWindow"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Sources, ForwardedPartsTest,
                         ::testing::Values(ForwardSource::StoredRows, ForwardSource::StoredMessageWindow,
                                           ForwardSource::MessageFileWindow),
                         forwardSourceName);

TEST_F(OutgoingMessageTest, HtmlPicturesAreEmbeddedOnceUnderContentIdsOfTheSendersDomain)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    const QString picture = tmp.filePath(QStringLiteral("Zdjęcie 1.png"));
    writeFile(picture, kPng);
    // The name has a space and a Polish letter, so the URL contains "Zdj%C4%99cie%201.png" and has
    // to be decoded before the file can be found.
    const QString url = QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    o.IsHtml = true;
    QStringList failed;
    // The same picture is used twice, with upper-case and lower-case tags and with both kinds of
    // quotes. A single arg() call fills both places; a second call would take the "%20" inside the
    // URL for a place marker.
    const QString html =
        EmbedLocalPictures(QStringLiteral("<html><body><p>Obraz:</p><IMG SRC=\"%1\"><img alt=x src='%1'>"
                                          "<img src=\"http://example.com/remote.png\"></body></html>")
                               .arg(url),
                           m->WorkFolder(), o.Account.FromAddress, o.RelatedParts, failed);
    EXPECT_TRUE(failed.isEmpty());
    // One part for two uses: the second tag reuses the content id of the first instead of adding
    // the file again.
    ASSERT_EQ(o.RelatedParts.size(), 1u);
    const QString cid = o.RelatedParts[0].ContentId;
    EXPECT_TRUE(cid.endsWith(QLatin1String("@example.pl")));
    // Both references are found with double quotes, so the single-quoted one was rewritten with
    // them.
    EXPECT_EQ(html.count(QStringLiteral("\"cid:") + cid + u'"'), 2);
    EXPECT_TRUE(html.contains(QLatin1String("http://example.com/remote.png")));
    o.Body = {html};
    EXPECT_EQ(o.TopContentType(), QStringLiteral("multipart/related"));
    const int id = Store(o, *m);
    const QJsonObject sent = AsSent(id);
    // Related parts put multipart/related outside, with the text and HTML versions grouped as its
    // first child. There is no multipart/mixed because the draft has no attachments.
    EXPECT_EQ(Tree(sent),
              (QStringList{QStringLiteral("multipart/related"), QStringLiteral("  multipart/alternative"),
                           QStringLiteral("    text/plain"), QStringLiteral("    text/html"),
                           QStringLiteral("  image/png")}));
    const QJsonArray leaves = sent[QStringLiteral("leaves")].toArray();
    const QJsonObject image = leaves[2].toObject();
    // The part keeps the bare id, as used after "cid:" in the HTML; the brackets belong to the
    // header alone.
    EXPECT_EQ(image[QStringLiteral("cid")].toString(), u'<' + cid + u'>');
    EXPECT_EQ(image[QStringLiteral("disposition")].toString(), QStringLiteral("inline"));
    EXPECT_EQ(image[QStringLiteral("size")].toInt(), kPng.size());
    EXPECT_TRUE(
        leaves[1].toObject()[QStringLiteral("text")].toString().contains(QStringLiteral("cid:") + cid));
}

TEST_F(OutgoingMessageTest, PictureThatCannotBeEmbeddedIsReportedNotLinked)
{
    std::vector<TOutgoingPart> related;
    QStringList failed;
    const QString html =
        QStringLiteral("<body background=\"file:///nie/ma/t%C5%82o.gif\"><img src=\"/nie/ma/x.png\">");
    const QString out =
        EmbedLocalPictures(html, tmp.path() + u'/', QStringLiteral("a@b.pl"), related, failed);
    // A background attribute is treated like an img source. The failures are listed in the order
    // of the HTML and as decoded paths: "t%C5%82o.gif" is reported as "tło.gif".
    EXPECT_EQ(failed, (QStringList{QStringLiteral("/nie/ma/tło.gif"), QStringLiteral("/nie/ma/x.png")}));
    EXPECT_TRUE(related.empty());
    // With nothing embedded, the HTML has to come back unchanged, with no "cid:" link that leads
    // to no part.
    EXPECT_EQ(out, html);
}

TEST_F(OutgoingMessageTest, TextBeyondIso88592GoesOutInUtf8Unchanged)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    o.Subject = QStringLiteral("Cena 5 € – „promocja”");
    // The second line alone would fit ISO-8859-2, but the text part has one charset, and the first
    // line needs UTF-8.
    o.Body = {QStringLiteral("Привет, 東京 and €"), QStringLiteral("łąka")};
    EXPECT_EQ(o.ChooseCharset(), QStringLiteral("utf-8"));
    const QJsonObject sent = AsSent(Store(o, *m));
    EXPECT_EQ(sent[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString().trimmed(),
              o.Subject);
    const QJsonObject leaf = sent[QStringLiteral("leaves")].toArray()[0].toObject();
    EXPECT_EQ(leaf[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(leaf[QStringLiteral("text")].toString().trimmed(), o.Body.join(u'\n'));
}

// A plain message with 8-bit text goes out as MIME: 8bit where the server
// announced 8BITMIME (and the envelope says so), else quoted-printable; the
// text begins on the first line of the body.
TEST_F(OutgoingMessageTest, EightBitPlainTextGoesOutAsTheServerTakesIt)
{
    // Whether the server offers 8BITMIME decides three things together: the end of the MAIL FROM
    // line, the transfer encoding header and the body bytes. For "€" the bytes E2 82 AC go out as
    // they are in the first case and as "=E2=82=AC" in the second.
    const struct
    {
        const char *name;
        bool eightBitMime;
        QByteArray mailFrom, transfer, body;
    } cases[] = {
        {"8BITMIME", true, "MAIL FROM:<jan@example.pl> BODY=8BITMIME", "8bit",
         "Cena 5 \xe2\x82\xac\r\nZa\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 "
         "ja\xc5\xba\xc5\x84\r\n"},
        {"7bit", false, "MAIL FROM:<jan@example.pl>", "quoted-printable",
         "Cena 5 =E2=82=AC\r\nZa=C5=BC=C3=B3=C5=82=C4=87 g=C4=99=C5=9Bl=C4=85 ja=C5=BA=C5=84\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = NewMessage();
        TOutgoingMessage o = Draft();
        o.Body = {QStringLiteral("Cena 5 €"), QStringLiteral("Zażółć gęślą jaźń")};
        const int id = Store(o, *m);
        ASSERT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
        auto sent = NewMessage();
        sent->LoadFromDatabase();

        ScriptedServer server;
        // The script has to be complete before Start(), and the client must say these lines in
        // this order. In the EHLO reply "250-" means that more follows and "250 " ends it, so
        // 8BITMIME has to be announced before the HELP line.
        server.Line("220 mx.example ESMTP").Expect("EHLO client.example").Line("250-mx.example");
        if (c.eightBitMime)
            server.Line("250-8BITMIME");
        server.Line("250 HELP").Expect("RSET").Line("250 ok").Expect(c.mailFrom).Line("250 ok");
        // All three recipients are named in the envelope, the Bcc one as well.
        for (const char *to : {"anna@example.com", "cc@example.com", "bcc@example.com"})
            server.Expect(QByteArray("RCPT TO:<") + to + '>').Line("250 ok");
        server.Expect("DATA").Line("354 go").ReadUntil("\r\n.\r\n").Line("250 queued");
        server.Expect("QUIT").Line("221 bye");
        TIdSMTP smtp;
        // Start() returns the port to connect to. TLS is switched off because the script has no
        // answer for it.
        zv::test::PointAtLoopback(smtp, server.Start(), utNoTLSSupport, 5000);
        smtp.HeloName = QStringLiteral("client.example");
        smtp.Connect();
        smtp.SendMessage(*sent);
        smtp.Disconnect();
        // Waits for the server to finish, so that its failure text and the received bytes are
        // complete when they are read.
        server.Wait();
        ASSERT_TRUE(server.Failure().isEmpty()) << server.Failure().toStdString();

        const QByteArray received = server.Received();
        // The message starts after the 6 bytes of "DATA\r\n". It ends before the closing dot, and
        // the + 2 in the next line keeps the line break that belongs to the last line of text.
        const qsizetype start = received.indexOf("DATA\r\n") + 6;
        const QByteArray data = received.mid(start, received.indexOf("\r\n.\r\n", start) + 2 - start);
        // The first empty line ends the headers. The cut lies before the line break of the last
        // header, so every header but that one keeps its "\r", which the lines counted below
        // include.
        const qsizetype split = data.indexOf("\r\n\r\n");
        ASSERT_GT(split, 0);
        const QList<QByteArray> headers = data.left(split).split('\n');
        EXPECT_EQ(headers.count("MIME-Version: 1.0\r"), 1);
        EXPECT_EQ(headers.count("Content-Transfer-Encoding: " + c.transfer + '\r'), 1);
        // Skips the 4 bytes of the empty line. The body must match from its very first byte, so an
        // extra blank line at the top would fail here.
        EXPECT_EQ(data.mid(split + 4), c.body) << data.toStdString();

        // A second reader sees the same text.
        if (!QFile::exists(kPythonOutgoing))
            continue;
        const QString path = tmp.filePath(QStringLiteral("8bit-%1.eml").arg(QLatin1String(c.name)));
        writeFile(path, data);
        QProcess p;
        p.start(kPythonOutgoing,
                {zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/outgoing_summary.py"), path});
        p.waitForFinished(60000);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        const QJsonObject summary = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        const QJsonObject leaf = summary[QStringLiteral("leaves")].toArray()[0].toObject();
        EXPECT_EQ(leaf[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
        // Compared without trimming, so the final line break counts too and a blank line before or
        // after the text would show.
        EXPECT_EQ(leaf[QStringLiteral("text")].toString(), o.Body.join(u'\n') + u'\n');
    }
}

TEST_F(OutgoingMessageTest, ReplyMarksTheOriginalInTheSameTransaction)
{
    auto original = NewMessage();
    TOutgoingMessage first = Draft();
    // The original is simply another stored draft; what matters here is that its row exists and
    // has not been marked yet.
    const int originalId = Store(first, *original);
    auto reply = NewMessage();
    reply->MsgType = mmtReply;
    reply->FolderId = 5;
    TOutgoingMessage o = Draft();
    const int id = Store(o, *reply, mmtReply, originalId);
    EXPECT_EQ(Column(id, "folder_id"), QLatin1String("5"));
    // Storing the reply marks the original as both answered and read, while forwarded stays 0
    // because the type passed in was mmtReply.
    EXPECT_EQ(Column(originalId, "answered"), QLatin1String("1"));
    EXPECT_EQ(Column(originalId, "read"), QLatin1String("1"));
    EXPECT_EQ(Column(originalId, "forwarded"), QLatin1String("0"));
}

TEST_F(OutgoingMessageTest, FailedStoreLeavesNoRowsNoFilesAndKeepsTheOldParts)
{
    // A draft with one attachment, stored.
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    writeFile(m->WorkFolder() + QStringLiteral("a.txt"), "pierwszy");
    o.Attachments.push_back({QString(), QString(), QStringLiteral("a.txt")});
    auto original = NewMessage();
    TOutgoingMessage originalDraft = Draft();
    // Stored first but without attachments, so it uses up no part id: a.txt of the draft below
    // gets part id 1 and the file "1.dat".
    const int originalId = Store(originalDraft, *original);
    const int id = Store(o, *m);
    m->MsgType = mmtEdit;
    m->RecordId = id;
    // Lists files only. The folder "3.dat" made further down therefore does not show up when the
    // list is compared again.
    const QStringList before = QDir(idb.AttachmentFolder()).entryList(QDir::Files);
    ASSERT_EQ(before.size(), 1);

    // Saving again with a second file whose part file cannot be written:
    // the next two part ids are 2 and 3, and a folder "3.dat" is in the way.
    writeFile(m->WorkFolder() + QStringLiteral("b.txt"), "drugi");
    o.Attachments.push_back({QString(), QString(), QStringLiteral("b.txt")});
    // The repeated save writes a.txt as "2.dat" and then fails on "3.dat", because a folder cannot
    // be opened as a file. So the failure comes when one new file is already on the disk and has
    // to be removed again.
    ASSERT_TRUE(QDir().mkpath(idb.AttachmentFolder() + QStringLiteral("3.dat")));
    m->Clear();
    // Build is called on its own instead of through Store(), so that the throw expected below can
    // come only from the storing.
    o.Build(*m);
    EXPECT_ANY_THROW(StoreOutgoingMessage(*idb.db, *m, mmtReply, originalId));

    // The one part row of the first save is back, although the repeated save was already replacing
    // it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM message_parts"), 1);
    // The mark on the original is undone together with the rows, so a reply that was not stored
    // does not count as an answer.
    EXPECT_EQ(Column(originalId, "answered"), QLatin1String("0"));
    // The old file is still there and "2.dat" is gone.
    EXPECT_EQ(QDir(idb.AttachmentFolder()).entryList(QDir::Files), before);
    // The message still points to its old row, so saving it again would replace that row and not
    // add a second one.
    EXPECT_EQ(m->RecordId, id);
}

// ---------------------------------------------------------------------------
// The PGP plug-in

QString plugin(const char *variant)
{
    // The test plug-ins are built next to the test programs, one library for each behaviour, and
    // are named by their full path.
    return zv::test::binaryDir() + QStringLiteral("/tests/pgp/pgp_%1.so").arg(QLatin1String(variant));
}

class PgpBridgeTest : public OutgoingMessageTest
{
protected:
    // The loaded plug-in belongs to the process and not to the fixture, so without this the next
    // test would start with the one loaded here.
    void TearDown() override { UnloadPGPModule(); }
};

TEST_F(PgpBridgeTest, AbsentOrIncompletePluginLeavesEverythingAlone)
{
    // Loaded and available are separate answers: "init256" is loaded but cannot be used. "nosign"
    // is not even kept as loaded, which is the same result as for a file that does not exist.
    struct Case
    {
        QString path;
        bool loaded, available;
    } cases[] = {
        {QString(), false, false},
        {plugin("missing"), false, false},
        {QStringLiteral("pgp_ok.so"), false, false}, // never by a bare name
        {plugin("nosign"), false, false},
        {plugin("init256"), true, false},
        {plugin("ok"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Nothing is unloaded between the cases, so "ok" is loaded while "init256" is still in
        // place and has to replace it.
        LoadPGPModule(c.path);
        EXPECT_EQ(PGPModuleLoaded(), c.loaded);
        EXPECT_EQ(PGPAvailable(), c.available);
        if (!c.loaded) {
            // With no plug-in the three calls return 0 and leave the lines untouched. The 0 is all
            // that tells the caller that nothing was encrypted or signed.
            QStringList lines{QStringLiteral("tekst")};
            EXPECT_EQ(EncodePGPText(lines, true, QStringLiteral("a"), QStringLiteral("b")), 0);
            EXPECT_EQ(SignPGPText(lines, QStringLiteral("b")), 0);
            EXPECT_EQ(DecodePGPText(lines), 0);
            EXPECT_EQ(lines, QStringList{QStringLiteral("tekst")});
        }
    }
}

TEST_F(PgpBridgeTest, EncryptedHtmlGoesOutAsArmouredTextWithoutPictures)
{
    if (!QFile::exists(kPythonOutgoing))
        GTEST_SKIP() << "python3 is not installed";
    LoadPGPModule(plugin("ok"));
    ASSERT_TRUE(PGPAvailable());
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    o.IsHtml = true;
    o.Body = {QStringLiteral("<html><body><p>Tajne <b>łóżko</b></p><img src=\"cid:x@y\"></body></html>")};
    writeFile(m->WorkFolder() + QStringLiteral("x.png"), kPng);
    // The draft does have a related picture. It must not appear in the structure below, since it
    // would travel unencrypted beside the encrypted text.
    o.RelatedParts.push_back({QStringLiteral("image/png"), QStringLiteral("x@y"), QStringLiteral("x.png")});
    o.EncryptPGP = o.SignPGP = true;
    // The message reaches the plug-in only through these two functions, so a draft that asks for
    // PGP has to be given them.
    o.Pgp = {EncodePGPText, SignPGPText};
    const QJsonObject sent = AsSent(Store(o, *m));
    EXPECT_EQ(Tree(sent), (QStringList{QStringLiteral("multipart/alternative"),
                                       QStringLiteral("  text/plain"), QStringLiteral("  text/html")}));
    const QString plain =
        sent[QStringLiteral("leaves")].toArray()[0].toObject()[QStringLiteral("text")].toString();
    // The test plug-in writes the arguments it was given into its output. They show that the
    // sender's own address comes first in the list, followed by the To, Cc and Bcc recipients, and
    // that signing was asked for in the same call.
    EXPECT_TRUE(
        plain.contains(QLatin1String("-----BEGIN PGP MESSAGE-----\nsign=1 "
                                     "to=jan@example.pl;anna@example.com;cc@example.com;bcc@example.com "
                                     "from=jan@example.pl")))
        << plain.toStdString();
    // This plug-in leaves the text readable, so the test can see that the HTML was turned into
    // plain text, with the b tags gone, before it was passed on.
    EXPECT_TRUE(plain.contains(QStringLiteral("Tajne łóżko")));
}

TEST_F(PgpBridgeTest, RefusingPluginStopsTheMessage)
{
    LoadPGPModule(plugin("refuse"));
    ASSERT_TRUE(PGPAvailable());
    // One round asks only for encryption and the other only for a signature, so the refusal is
    // checked on both ways into the plug-in.
    for (const bool encrypt : {true, false}) {
        auto m = NewMessage();
        TOutgoingMessage o = Draft();
        o.EncryptPGP = encrypt;
        o.SignPGP = !encrypt;
        o.Pgp = {EncodePGPText, SignPGPText};
        EXPECT_THROW(o.Build(*m), EZarvoError);
    }
    // Asked for PGP while the plug-in is gone: refused as well.
    UnloadPGPModule();
    auto m = NewMessage();
    TOutgoingMessage o = Draft();
    o.SignPGP = true;
    // The functions are still set but now return 0. Build has to take that as a refusal; going on
    // would send the text without the signature that was asked for.
    o.Pgp = {EncodePGPText, SignPGPText};
    EXPECT_THROW(o.Build(*m), EZarvoError);
    // Build writes nothing to the database itself, so a refused message leaves no row behind in
    // any of the rounds above.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mail_messages"), 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Sending what was stored

namespace {

// Returns the quoted boundaries in the order in which they appear, outermost first. Going through
// Latin-1 turns each byte into one character and back, so 8-bit content does no harm to the
// search.
QList<QByteArray> boundariesOf(const QByteArray &text)
{
    QList<QByteArray> out;
    auto it =
        QRegularExpression(QStringLiteral("boundary=\"([^\"]+)\"")).globalMatch(QString::fromLatin1(text));
    while (it.hasNext())
        out << it.next().captured(1).toLatin1();
    return out;
}

class OutgoingMessageSmtp : public OutgoingMessageTest
{
protected:
    // Started at the first call and then shared by all tests of this fixture, so the cost is paid
    // once and only when such a test runs. Messages received earlier stay in the server's list.
    static zv::test::MailTestServers &servers()
    {
        static zv::test::MailTestServers s{QStringList{QStringLiteral("smtp")}};
        return s;
    }
};

} // namespace

TEST_F(OutgoingMessageSmtp, TheStoredMessageReachesTheServerByteForByteAsBuilt)
{
    ASSERT_TRUE(servers().Started()) << servers().Error().toStdString();
    auto m = NewMessage();
    m->FolderId = 5;
    TOutgoingMessage o = Draft();
    o.IsHtml = true;
    const QString picture = tmp.filePath(QStringLiteral("logo.png"));
    writeFile(picture, kPng);
    QStringList failed;
    // Here the picture is given by its plain path and not as a URL. A line that consists of a
    // single "." would end the transfer early if it went out without dot stuffing.
    o.Body = {EmbedLocalPictures(
        QStringLiteral("<html><body><p>Cena 5 €</p>\r\n<p>.</p><img src=\"%1\"></body></html>").arg(picture),
        m->WorkFolder(), o.Account.FromAddress, o.RelatedParts, failed)};
    QByteArray binary;
    // 31 is odd, so every run of 256 bytes holds each byte value once: 0, 31, 62, and at i = 9 the
    // value 279 & 0xFF = 23. Zero bytes, line breaks and dots are therefore all among the data.
    for (int i = 0; i < 30000; ++i)
        binary.append(char((i * 31) & 0xFF));
    writeFile(m->WorkFolder() + QStringLiteral("dane.bin"), binary);
    o.Attachments.push_back(
        {QStringLiteral("application/octet-stream"), QString(), QStringLiteral("dane.bin")});
    const int id = Store(o, *m);

    // The sending side reads the Outbox row back and writes it to the server.
    ASSERT_TRUE(messages->Locate(QStringLiteral("mail_msg_id"), id));
    auto sent = NewMessage();
    sent->LoadFromDatabase();
    TIdSMTP smtp;
    zv::test::PointAtLoopback(smtp, servers().Port(QStringLiteral("SMTP_PLAIN_PORT")), utUseExplicitTLS,
                              10000);
    // The connection switches to TLS, and the client accepts the test server's certificate only if
    // it knows the authority that signed it.
    smtp.TlsOptions().ExtraCaCertificates = servers().Ca();
    smtp.Username = servers().User();
    smtp.Password = servers().Password();
    smtp.HeloName = QStringLiteral("client.example");
    // The server is shared, so the new message is recognised by the count going up by one and not
    // by an absolute number.
    const int before = int(servers().Received().size());
    smtp.Connect();
    smtp.SendMessage(*sent);
    smtp.Disconnect();
    const QList<QByteArray> got = servers().Received();
    ASSERT_EQ(got.size(), before + 1);
    const QByteArray stored = got.last();

    QByteArray wire;
    QBuffer buffer(&wire);
    buffer.open(QIODevice::WriteOnly);
    // The same loaded message is written a second time, now into memory, to have something to
    // compare with what the server stored.
    sent->WriteToStream(buffer);
    QByteArray written;
    for (QByteArray line : wire.split('\n')) {
        if (line == ".\r")
            break;
        // Every line of the text that starts with a dot was sent with one more, so a single dot is
        // taken off wherever a line begins with one.
        if (line.startsWith('.'))
            line.remove(0, 1);
        written += line + '\n';
    }
    // Boundaries are drawn anew for every writing; the rest is the same.
    const QList<QByteArray> ours = boundariesOf(written), theirs = boundariesOf(stored);
    // Three levels: mixed around related around alternative. Ours and the server's are paired by
    // position, which works because both texts have the same structure.
    ASSERT_EQ(ours.size(), 3);
    ASSERT_EQ(theirs.size(), 3);
    for (int i = 0; i < 3; ++i)
        written.replace(ours[i], theirs[i]);
    // Compared as a bool so that a failure prints the first 3000 bytes of each side; a direct
    // comparison would print the whole encoded attachment.
    EXPECT_TRUE(stored == written) << "stored:\n"
                                   << stored.left(3000).toStdString() << "\nwritten:\n"
                                   << written.left(3000).toStdString();
    EXPECT_TRUE(stored.contains("Content-Type: multipart/mixed"));
    TIdMessage back;
    zv::test::UseMemoryAttachments(back);
    // QBuffer takes a pointer to a non-const array. It is opened for reading only, so the stored
    // bytes are not changed.
    QBuffer in(const_cast<QByteArray *>(&stored));
    in.open(QIODevice::ReadOnly);
    back.ReadFromStream(in);
    bool foundBinary = false;
    // Looks through all the parts, so the check does not depend on where in the structure the
    // attachment ends up.
    for (int i = 0; i < back.MessageParts().Count(); ++i)
        foundBinary = foundBinary || zv::test::PartBytes(back.MessageParts().GetPart(i)) == binary;
    EXPECT_TRUE(foundBinary);
}

TEST(OutgoingHtml, TheEditorsContentEditableLeavesTheBodyTagAndNothingElse)
{
    // When the attribute is removed the tag is written anew with an upper-case BODY, and the gap
    // stays: a space in the first case, a line break between the attributes in the second. The
    // word "contenteditable" in the text of the page is no attribute, so that body tag keeps its
    // lower case.
    struct Case
    {
        const char *in, *out;
    } cases[] = {
        {"<body contenteditable=\"true\"><div>x</div></body>", "<BODY ><div>x</div></body>"},
        {"<HEAD></HEAD><body bgcolor=\"white\" contenteditable=\"true\" text=\"black\"><p>a</p>",
         "<HEAD></HEAD><BODY bgcolor=\"white\"\r\ntext=\"black\"><p>a</p>"},
        // Nothing to take out: the HTML stays as it was.
        {"<body bgcolor=white><p>contenteditable</p></body>",
         "<body bgcolor=white><p>contenteditable</p></body>"},
        {"<p>no body</p>", "<p>no body</p>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveContentEditable(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
