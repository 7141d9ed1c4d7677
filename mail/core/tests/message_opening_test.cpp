/*
 * Tests what happens when a stored message is answered, forwarded, edited, exported or confirmed
 * as read. The first half calls pure functions with tables of strings; the second runs whole
 * operations against a MailIdentity and its database. There the fixture swaps the composer for a
 * RecordingEditor, which writes what it is handed into a Log that the test reads once the
 * operation has returned. Tests alter rows with SQL, so a message must be made current again
 * before an operation reads it from MailMessages.
 */
#include "mail/core/message_opening.h"

#include "mail/core/tests/mail_identity.h"
#include "services/mime/mail_strings.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zv::test;
using namespace zv::mail;

namespace {

// ---- pure steps ----

struct ReplyCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    bool all;
    QString from, replyTo, recipients, cc;
    // Expected bare addresses, joined by commas without blanks; their order counts.
    QString to, ccOut;
};

class ReplyAddresses : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(ReplyAddresses, OwnRemovedReplyToPreferred)
{
    const ReplyCase &c = GetParam();
    TStoredMessage m;
    m.From = c.from;
    m.ReplyTo = c.replyTo;
    m.Recipients = c.recipients;
    m.CcList = c.cc;
    TIdEMailAddressList to, cc;
    BuildReplyAddresses(
        m, c.all,
        [](const QString &a) { return a.compare(QLatin1String("ja@moja.pl"), Qt::CaseInsensitive) == 0; }, to,
        cc);
    QStringList toList, ccList;
    for (int i = 0; i < to.Count(); ++i)
        toList << to.GetItem(i)->Address();
    for (int i = 0; i < cc.Count(); ++i)
        ccList << cc.GetItem(i)->Address();
    EXPECT_EQ(toList.join(u','), c.to);
    EXPECT_EQ(ccList.join(u','), c.ccOut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyAddresses,
    ::testing::Values(ReplyCase{"SenderOnly", false, "Ala <ala@x.pl>", "", "ja@moja.pl, ola@x.pl", "ewa@x.pl",
                                "ala@x.pl", ""},
                      ReplyCase{"ReplyToWins", false, "Ala <ala@x.pl>", "lista@x.pl", "", "", "lista@x.pl",
                                ""},
                      ReplyCase{"AllWithoutOwnAnyCase", true, "ala@x.pl", "", "JA@moja.pl, ola@x.pl",
                                "ja@moja.pl, ewa@x.pl", "ola@x.pl,ala@x.pl", "ewa@x.pl"},
                      ReplyCase{"AllSenderNamedOnce", true, "ala@x.pl", "", "ala@x.pl, ola@x.pl", "ola@x.pl",
                                "ola@x.pl,ala@x.pl", ""}),
    [](const ::testing::TestParamInfo<ReplyCase> &p) { return std::string(p.param.name); });

TEST(UnsubscribeTarget, PiecesAndPrompt)
{
    // A web address wins over a mailto wherever it stands in the list, and among several mailto
    // entries the last is taken. The second row shows a malformed query being repaired: "subject:
    // unsubscribe me" turns into "subject=unsubscribeme". A value without angle brackets is taken
    // whole.
    struct Case
    {
        QString value, target;
    } cases[] = {
        {"<mailto:wypisz@x.pl>, <https://x.pl/wypisz?id=1>", "https://x.pl/wypisz?id=1"},
        {"<mailto:wypisz@x.pl?subject: unsubscribe me>", "mailto:wypisz@x.pl?subject=unsubscribeme"},
        {"<mailto:a@x.pl>, <mailto:b@x.pl>", "mailto:b@x.pl"},
        {"<mailto:lista@x.pl?subject=unsubscribe>, <https://x.pl/u?id=1>", "https://x.pl/u?id=1"},
        {"<https://x.pl/u>, <mailto:lista@x.pl>", "https://x.pl/u"},
        {"<https://a.pl/x>", "https://a.pl/x"},
        {"https://a.pl/bez-nawiasow", "https://a.pl/bez-nawiasow"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        TIdHeaderList h;
        // For the empty row the header is left out altogether, so GetUnsubscribeTarget meets a
        // missing header while UnsubscribeTargetOf gets an empty string.
        if (!c.value.isEmpty())
            h.SetHeaderValue(QStringLiteral("List-Unsubscribe"), c.value);
        EXPECT_EQ(GetUnsubscribeTarget(h), c.target);
        EXPECT_EQ(UnsubscribeTargetOf(c.value), c.target);
    }
    // The target is named in the question when it is a web page to be visited; for a mailto the
    // sentence ends before it.
    EXPECT_EQ(
        UnsubscribePrompt(QStringLiteral("https://x.pl")),
        QStringLiteral(
            "Czy chcesz wypisać się z listy mailingowej? Zostaniesz przekierowany do strony: https://x.pl"));
    EXPECT_EQ(UnsubscribePrompt(QStringLiteral("mailto:a@x.pl")),
              QStringLiteral("Czy chcesz wypisać się z listy mailingowej?"));
}

TEST(UniqueFilePath, NeverOverwritesNorLeavesTheFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString first = UniqueFilePath(folder, QStringLiteral("Faktura"), QStringLiteral(".eml"));
    EXPECT_EQ(first, folder + QStringLiteral("Faktura.eml"));
    // Creates an empty file, and the temporary QFile closes it at the end of the statement. The
    // next call must find the name taken, or it would return the same path again.
    QFile(first).open(QIODevice::WriteOnly);
    const QString second = UniqueFilePath(folder, QStringLiteral("Faktura"), QStringLiteral(".eml"));
    EXPECT_EQ(second, folder + QStringLiteral("Faktura (2).eml"));
    QFile(second).open(QIODevice::WriteOnly);
    EXPECT_EQ(UniqueFilePath(folder, QStringLiteral("Faktura"), QStringLiteral(".eml")),
              folder + QStringLiteral("Faktura (3).eml"));
    // Names that could climb out of the folder, hide the file, be empty or break a line. What they
    // turn into is left open; the test holds just the rules that the file stays directly in the
    // folder, is not hidden and has no line break in its path.
    for (const QString &odd :
         {QStringLiteral("../../etc/passwd"), QStringLiteral(".ukryty"), QString(), QStringLiteral("a\nb")}) {
        const QString p = UniqueFilePath(folder, odd, QStringLiteral(".eml"));
        EXPECT_EQ(QFileInfo(p).absolutePath(), QDir(dir.path()).absolutePath()) << p.toStdString();
        EXPECT_FALSE(QFileInfo(p).fileName().startsWith(u'.')) << p.toStdString();
        EXPECT_FALSE(p.contains(u'\n'));
    }
}

TEST(ReadReceipts, AddressAndDecision)
{
    EXPECT_EQ(ReceiptAddress(QStringLiteral("Ala <ala@x.pl>")), QStringLiteral("ala@x.pl"));
    // Two addresses count as none, so a receipt can't be sent to a list of collectors.
    EXPECT_EQ(ReceiptAddress(QStringLiteral("ala@x.pl, zbieracz@y.pl")), QString());
    EXPECT_EQ(ReceiptAddress(QStringLiteral("nie adres")), QString());
    EXPECT_EQ(ReceiptAddress(QString()), QString());

    using D = TReceiptDecision;
    // The rows read as a ladder. Setting 0 does nothing even when a receipt is requested, 1 offers
    // the bar, and 2 sends at once if the receipt address equals the sender's, ignoring case, and
    // known is true. If either condition fails, 2 falls back to asking. A missing request or an
    // empty address gives None.
    struct Case
    {
        int setting;
        bool requested;
        QString receipt, from;
        bool known;
        D expected;
    } cases[] = {
        {0, true, "ala@x.pl", "ala@x.pl", true, D::None},
        {1, false, "ala@x.pl", "ala@x.pl", true, D::None},
        {1, true, "ala@x.pl", "ala@x.pl", false, D::OfferBar},
        {2, true, "ala@x.pl", "Ala <ALA@x.pl>", true, D::SendNow},
        {2, true, "inny@y.pl", "ala@x.pl", true, D::Ask}, // another address than the sender's
        {2, true, "ala@x.pl", "ala@x.pl", false, D::Ask}, // mail from outside
        {2, true, "", "ala@x.pl", true, D::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.receipt.toStdString() + " " + std::to_string(c.setting));
        EXPECT_EQ(DecideReadReceipt(c.setting, c.requested, c.receipt, c.from, c.known), c.expected);
    }
}

// ---- operations on a real identity ----

// Records what an operation hands the composer.
class RecordingEditor : public TMessageEditorSeam
{
public:
    // Kept outside the editor so that it outlives it. The starting values of -1 and false let a
    // test tell a call that never came from a recorded one, since 0 is a real format.
    struct Log
    {
        TMailMsgType type = mmtNew;
        int recordId = -1, priority = 0;
        QStringList to, cc, bcc, attachments, related;
        QString inReplyTo, references, messageId, subject, from, charset, folder;
        QStringList body;
        int format = -1;
        bool shown = false;
    };
    explicit RecordingEditor(Log &log) : L(log) {}
    // Copies the bare addresses out as text, so the log does not depend on the caller's list after
    // the call.
    static QStringList texts(TIdEMailAddressList &l)
    {
        QStringList out;
        for (int i = 0; i < l.Count(); ++i)
            out << l.GetItem(i)->Address();
        return out;
    }
    // The address, attachment and related-part calls append, so a second call shows up as extra
    // entries instead of hiding the first.
    void AddToAddresses(TIdEMailAddressList &l) override { L.to << texts(l); }
    void AddCcAddresses(TIdEMailAddressList &l) override { L.cc << texts(l); }
    void AddBccAddresses(TIdEMailAddressList &l) override { L.bcc << texts(l); }
    void SetReplyReferences(const QString &i, const QString &r, const QString &m) override
    {
        L.inReplyTo = i;
        L.references = r;
        L.messageId = m;
    }
    // Fills two of the fields that SetReplyReferences also fills, and leaves messageId as it was.
    void SetThreadHeaders(const QString &i, const QString &r) override
    {
        L.inReplyTo = i;
        L.references = r;
    }
    void SetSubjectText(const QString &s) override { L.subject = s; }
    // The operation puts its copies of message parts here, which is why tests look for files such
    // as logo.png under log.folder.
    QString WorkFolder() const override { return L.folder; }
    void AddAttachmentFile(const QString &f, const QString &) override { L.attachments << f; }
    // File name and content id are kept as one string, for example "logo.png|logo1", so one
    // comparison covers the pair.
    void AddRelatedPart(const QString &f, const QString &, const QString &cid) override
    {
        L.related << f + u'|' + cid;
    }
    void LoadContent(const QString &from, const QStringList &body, int format,
                     const QString &charset) override
    {
        L.from = from;
        L.body = body;
        L.format = format;
        L.charset = charset;
    }
    void Show() override { L.shown = true; }
    // A reference, so the Log must live longer than the editor; the fixture owns it.
    Log &L;
};

class MessageOpeningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash matters, because file names are appended to this path directly.
        log.folder = work.path() + u'/';
        // Type, record and priority reach the composer through this factory alone, so they are
        // logged here and not in RecordingEditor. The editor is handed over to the operation,
        // leaving the log as the test's view of it.
        MessageOpeningHooks().CreateMessageEditor = [this](TDocDM &, TMailMsgType t, int rec, int prio) {
            log.type = t;
            log.recordId = rec;
            log.priority = prio;
            return std::make_unique<RecordingEditor>(log);
        };
        // Counts requests to send; nothing goes out to a mail server through this hook.
        MessageOpeningHooks().SendAllMessages = [this] { ++sendAll; };
        account = id.addAccount(QStringLiteral("Moje"), false, QStringLiteral("ja@moja.pl"));
        // The read receipt test expects this name in the body of the receipt.
        id.db().Execute(QStringLiteral("UPDATE accounts SET from_name='Jan Kowalski' WHERE account_id=?"),
                        {account});
    }
    // The hooks are shared beyond this fixture and their lambdas hold its this pointer, so they
    // must be cleared before the fixture is destroyed.
    void TearDown() override { MessageOpeningHooks() = {}; }

    // A message with one attachment and one inline part, current in MailMessages.
    qint64 richMessage(const QString &charset = QStringLiteral("iso-8859-2"))
    {
        MessageRow r;
        r.account = account;
        r.from = QStringLiteral("Ala <ala@x.pl>");
        r.recipients = QStringLiteral("ja@moja.pl, ola@x.pl");
        r.ccList = QStringLiteral("ewa@x.pl, JA@moja.pl");
        r.subject = QStringLiteral("Re: Zebranie");
        r.parts = 1;
        r.priority = QStringLiteral("H");
        const qint64 m = id.addMessage(r);
        id.db().Execute(QStringLiteral("UPDATE mail_messages SET message_id='<m2@x.pl>', "
                                       "\"references\"='<m1@x.pl>', headers=?, char_set=?, reply_to='' "
                                       "WHERE mail_msg_id=?"),
                        {QStringLiteral("From: ala@x.pl\r\nIn-Reply-To: <m1@x.pl>\r\n"), charset, m});
        id.db().Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, content_id, "
                                       "content_type) VALUES (?, 'R', 'logo.png', 'logo1', 'image/png')"),
                        {m});
        // The row has to be inserted first, since the file's path is made from the id it was
        // given.
        writeFile(id.partPath(id.lastId()), QByteArray("PNG"));
        // The SQL above changed rows without going through the table objects, so these are told to
        // drop what they hold before current() reads again.
        id.db().InvalidateDataSets();
        current(m);
        return m;
    }
    // Puts MailMessages on the given message, where the operations under test expect it. It
    // returns void because ASSERT_TRUE needs that; a failed assertion leaves this function only,
    // not the calling test.
    void current(qint64 m)
    {
        TZvTable &list = id.dm->MailMessages;
        list.Open();
        list.Refresh();
        ASSERT_TRUE(list.Locate("mail_msg_id", m));
        // Read after the message has been located, so that the part tables are refreshed for the
        // new current message and not the previous one.
        for (TZvTable *parts : {&id.dm->Attachments, &id.dm->RelatedParts}) {
            parts->Open();
            parts->Refresh();
        }
        id.mail->RecountUnread(0, 0);
    }

    MailIdentity id;
    QTemporaryDir work;
    RecordingEditor::Log log;
    int sendAll = 0;
    int account = 0;
};

TEST_F(MessageOpeningTest, ReplyAllCarriesInlinePartsNotAttachments)
{
    id.dm->Settings->IncludeReplyMsg = true;
    // No answer is queued in this test, so the question about including the text has to stay off.
    id.dm->Settings->AskBeforeInclude = false;
    id.dm->Settings->Quotation = true;
    id.dm->Settings->QuoteChar = '|';
    id.dm->Settings->MsgSendFormat = 0;
    id.dm->Settings->ReplyInOriginFormat = false;
    const qint64 m = richMessage();
    ReplyToMessage(*id.dm, true);

    EXPECT_TRUE(log.shown);
    EXPECT_EQ(log.type, mmtReply);
    EXPECT_EQ(log.recordId, m);
    // The source is marked "H", which a forward passes on as 1; a reply opens with 2 instead.
    EXPECT_EQ(log.priority, 2);
    EXPECT_EQ(log.to, (QStringList{"ola@x.pl", "ala@x.pl"}));
    EXPECT_EQ(log.cc, QStringList{"ewa@x.pl"});
    EXPECT_EQ(log.inReplyTo, QStringLiteral("<m1@x.pl>"));
    EXPECT_EQ(log.references, QStringLiteral("<m1@x.pl>"));
    EXPECT_EQ(log.messageId, QStringLiteral("<m2@x.pl>"));
    // An existing "Re:" is counted up rather than repeated.
    EXPECT_EQ(log.subject, QStringLiteral("Re[2]: Zebranie"));
    EXPECT_EQ(log.from, QStringLiteral("ja@moja.pl"));
    EXPECT_EQ(log.format, 0);
    // The bar is the QuoteChar set above, followed by a blank.
    EXPECT_TRUE(log.body.contains(QStringLiteral("| Treść wiadomości")))
        << log.body.join(u'\n').toStdString();
    // The quoted text may refer to the inline picture, so it goes along and is copied to the work
    // folder, while the attachment p0.txt stays behind.
    EXPECT_EQ(log.related, QStringList{"logo.png|logo1"});
    EXPECT_TRUE(log.attachments.isEmpty());
    EXPECT_TRUE(QFile::exists(log.folder + QStringLiteral("logo.png")));
}

TEST_F(MessageOpeningTest, ReplyIncludeQuestionCancelOpensNothing)
{
    id.dm->Settings->IncludeReplyMsg = true;
    id.dm->Settings->AskBeforeInclude = true;
    richMessage();
    // Must be queued before the call, as the question is asked while ReplyToMessage runs.
    id.script->pushAnswer(zv::ui::Button::Cancel);
    ReplyToMessage(*id.dm, false);
    EXPECT_FALSE(log.shown);
    // Still the starting value, so the composer was not even created, let alone shown.
    EXPECT_EQ(log.recordId, -1);

    // AskBeforeInclude is still on and no further answer is queued: with nothing to include, the
    // reply must open without asking.
    id.dm->Settings->IncludeReplyMsg = false;
    ReplyToMessage(*id.dm, false);
    EXPECT_TRUE(log.shown);
    EXPECT_FALSE(log.body.join(u'\n').contains(QStringLiteral("Treść wiadomości")));
}

TEST_F(MessageOpeningTest, ForwardCarriesAttachmentsAndPriority)
{
    id.dm->Settings->MsgSendFormat = 1;
    const qint64 m = richMessage(QStringLiteral("utf-8"));
    // A second attachment with the same name gets a name of its own.
    id.db().Execute(
        QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name) VALUES (?, 'A', 'p0.txt')"),
        {m});
    // Both parts are called p0.txt, but each has a file of its own in the store, found by its part
    // id.
    writeFile(id.partPath(id.lastId()), QByteArray("drugi"));
    id.db().InvalidateDataSets();
    current(m);
    ForwardMessage(*id.dm);
    EXPECT_EQ(log.type, mmtForward);
    EXPECT_EQ(log.priority, 1);
    EXPECT_TRUE(log.to.isEmpty());
    EXPECT_EQ(log.subject, QStringLiteral("Fw: Re: Zebranie"));
    // The clash is settled in the work folder, with the same " (2)" pattern that UniqueFilePath
    // gives.
    EXPECT_EQ(log.attachments, (QStringList{"p0.txt", "p0 (2).txt"}));
    EXPECT_EQ(log.related, QStringList{"logo.png|logo1"});
    EXPECT_EQ(log.format, 1);
    EXPECT_EQ(log.charset, QStringLiteral("utf-8"));
    // The text travels as HTML here and its blank arrives as &#160;, so a search for the plain
    // phrase would not find it.
    EXPECT_TRUE(log.body.join(u'\n').contains(QStringLiteral("Treść&#160;wiadomości")));
    // Saved part copies are never executable.
    EXPECT_FALSE(QFileInfo(log.folder + QStringLiteral("p0.txt")).permissions() & QFileDevice::ExeOwner);
}

TEST_F(MessageOpeningTest, Utf8HtmlSourceQuotedWithSpansOnLinesOfTheirOwn)
{
    id.dm->Settings->IncludeReplyMsg = true;
    // MsgSendFormat is not set here; the HTML format expected below comes from the message's own
    // body_format 'H'.
    id.dm->Settings->ReplyInOriginFormat = true;
    const qint64 m = richMessage(QStringLiteral("utf-8"));
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET body_format='H', body=? WHERE mail_msg_id=?"),
                    {QStringLiteral("<html><body><div><SPAN style=\"color:red\">Zażółć</span><span "
                                    "style=\"x\">gęślą</span></div></body></html>"),
                     m});
    // The message was already current, but the UPDATE came later, so it has to be read again.
    current(m);
    ReplyToMessage(*id.dm, false);
    EXPECT_EQ(log.format, 1);
    EXPECT_EQ(log.charset, QStringLiteral("utf-8"));
    const QString body = log.body.join(u'\n');
    EXPECT_TRUE(body.contains(QStringLiteral("charset=windows-1250"))) << body.toStdString();
    // Each span starts a line of its own, as written.
    EXPECT_TRUE(body.contains(QStringLiteral("\n<SPAN style=\"color:red\">"))) << body.toStdString();
    // The source has these two spans side by side, so the break was added between them while the
    // text around it kept its spelling.
    EXPECT_TRUE(body.contains(QStringLiteral("</span>\r\n<span style=\"x\">"))) << body.toStdString();
}

TEST_F(MessageOpeningTest, EditKeepsAddressesAndBody)
{
    const qint64 m = richMessage();
    // From is set to the user's own address, as in a message they wrote themselves.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET bcc_list='tajny@x.pl', body_format='H', "
                                   "\"from\"='Jan <ja@moja.pl>' WHERE mail_msg_id=?"),
                    {m});
    current(m);
    EditStoredMessage(*id.dm);
    EXPECT_EQ(log.type, mmtEdit);
    // Editing reopens the message as it was addressed, so the own address stays in To, where a
    // reply would remove it.
    EXPECT_EQ(log.to, (QStringList{"ja@moja.pl", "ola@x.pl"}));
    EXPECT_EQ(log.bcc, QStringList{"tajny@x.pl"});
    EXPECT_EQ(log.subject, QStringLiteral("Re: Zebranie"));
    EXPECT_EQ(log.from, QStringLiteral("ja@moja.pl"));
    EXPECT_EQ(log.format, 1);
    // The text comes back as one unquoted line, without added markup even though the body is
    // marked as HTML.
    EXPECT_EQ(log.body, QStringList{"Treść wiadomości"});
    EXPECT_EQ(log.attachments, QStringList{"p0.txt"});
}

TEST_F(MessageOpeningTest, ExportWritesUniqueFilesThatParse)
{
    MessageRow r;
    // Both messages share a subject on purpose: if file names are built from it, they collide, and
    // one export could overwrite the other.
    r.subject = QStringLiteral("Ta sama");
    const qint64 a = id.addMessage(r);
    const qint64 b = id.addMessage(r);
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET recognized=1, char_set='utf-8', "
                                   "content_type='text/plain' WHERE mail_msg_id IN (?, ?)"),
                    {a, b});
    id.select({a, b});
    QTemporaryDir out;
    QStringList files;
    ExportSelectedMessages(*id.dm, out.path() + u'/', files);
    ASSERT_EQ(files.size(), 2);
    EXPECT_NE(files[0], files[1]);
    // Python's email package serves as an independent reader. A failed assert ends the script with
    // a non-zero exit code, and the offending value lands on stderr, which the last check prints.
    const QString script =
        QStringLiteral("import email,sys\n"
                       "from email import policy\n"
                       "for p in sys.argv[1:]:\n"
                       "    m = email.message_from_binary_file(open(p,'rb'), policy=policy.default)\n"
                       "    assert m['Subject'] == 'Ta sama', m['Subject']\n"
                       "    assert 'Treść' in m.get_body().get_content(), m.get_body().get_content()\n");
    QProcess py;
    py.start(zv::test::python3(), QStringList{QStringLiteral("-c"), script} + files);
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

TEST_F(MessageOpeningTest, ReadReceiptGoesToTheNamedAddressOnly)
{
    MessageRow r;
    r.account = account;
    r.subject = QStringLiteral("Oferta");
    const qint64 m = id.addMessage(r);
    id.db().Execute(
        QStringLiteral("UPDATE mail_messages SET state='R', receipt_recipient=? WHERE mail_msg_id=?"),
        {QStringLiteral("Nadawca <nadawca@example.pl>"), m});
    // ReceiptRequested and SendReadReceipt are given the MailMessages table, so its current row
    // must be the updated one.
    current(m);
    EXPECT_TRUE(ReceiptRequested(*id.dm, id.dm->MailMessages));

    ASSERT_TRUE(SendReadReceipt(*id.dm, m, id.dm->MailMessages));
    EXPECT_EQ(sendAll, 1);
    // Answering uses up the request: the address is cleared from the original message.
    EXPECT_TRUE(id.field(m, "receipt_recipient").isNull());
    // The receipt is found by its folder, which starts out empty in this test. If nothing was
    // queued, the missing value converts to 0 and the assertion below stops the test.
    const qint64 receipt =
        id.value(QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE folder_id=5")).toLongLong();
    ASSERT_NE(receipt, 0);
    EXPECT_EQ(id.field(receipt, "subject").toString(), QStringLiteral("Przeczytane: Oferta"));
    EXPECT_EQ(id.field(receipt, "state").toString(), QStringLiteral("E"));
    EXPECT_EQ(ExtractEMailAddress(id.field(receipt, "recipients").toString()),
              QStringLiteral("nadawca@example.pl"));
    // The sender's name and address come from the account set up in SetUp, not from the message.
    EXPECT_TRUE(
        id.field(receipt, "body").toString().contains(QStringLiteral("\"Jan Kowalski\" <ja@moja.pl>")));
    EXPECT_MAIL_STORE_CONSISTENT(id);

    // Read back as the sending side does, it is a message any reader takes.
    id.mail->WorkMessages.Refresh();
    // WorkMessages is a separate table from MailMessages and needs the refresh above to see the
    // row just added.
    ASSERT_TRUE(id.mail->WorkMessages.Locate("mail_msg_id", receipt));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("receipt.eml"));
    SaveStoredMessageAsMime(*id.dm, id.mail->WorkMessages, id.mail->WorkParts, file);
    QProcess py;
    // Checks that the saved file has exactly one recipient, the bare address out of the "Nadawca"
    // entry, and that its body still reads as a confirmation.
    py.start(
        zv::test::python3(),
        {QStringLiteral("-c"),
         QStringLiteral("import email,sys\nfrom email import policy\n"
                        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
                        "assert m['Subject']=='Przeczytane: Oferta', m['Subject']\n"
                        "assert m['To'].addresses[0].addr_spec=='nadawca@example.pl', m['To']\n"
                        "assert len(m['To'].addresses)==1\n"
                        "assert 'ja@moja.pl' in m['From']\n"
                        "assert 'potwierdzenie' in m.get_body().get_content()\n"),
         file});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    // A request naming several addresses, or lying in Spam, queues nothing.
    const qint64 many = id.addMessage(r);
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET state='R', receipt_recipient='a@x.pl, b@y.pl' "
                                   "WHERE mail_msg_id=?"),
                    {many});
    current(many);
    EXPECT_FALSE(ReceiptRequested(*id.dm, id.dm->MailMessages));
    EXPECT_FALSE(SendReadReceipt(*id.dm, many, id.dm->MailMessages));
    const int spam = id.addFolder(QStringLiteral("Spam"));
    // The address is now a single valid one, which leaves the folder as the reason for refusing.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET folder_id=?, receipt_recipient='a@x.pl' "
                                   "WHERE mail_msg_id=?"),
                    {spam, many});
    current(many);
    EXPECT_FALSE(ReceiptRequested(*id.dm, id.dm->MailMessages));
    // The one message is the receipt from the first part of the test; neither refused request
    // added another.
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE folder_id=5")), 1);
}

} // namespace
