/*
 * Checks the message list against a second, simpler reckoning of what it should hold. The fixtures
 * insert messages with regular patterns, keep a copy of each in rows, and compare what the
 * filtered table yields with the rows a C++ condition keeps. The small mailbox covers views,
 * folders and accounts together and the kind of filter chosen; the large one also checks the exact
 * order. Time is fixed to kNow, so the views for today and yesterday give the same result on any
 * day. Contacts are written with SQL, so the fixtures refresh the contact table before they
 * filter.
 */
#include "mail/core/tests/mail_identity.h"

#include "foundation/key_list.h"
#include "foundation/text_utils.h"
#include "platform/core/clock.h"
#include "platform/db/polish_collation.h"

#include <algorithm>
#include <functional>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using namespace zv::mail;

// At noon, an hour earlier is still the same day: the first sent date of the small mailbox is
// 11:00 today.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

// A stored message with the values it was made from. Conditions read the copy, and results are
// compared by id.
struct Row
{
    qint64 id;
    MessageRow message;
};

class MailListFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        account = id.addAccount("A", false);
        const char *froms[] = {"Jan Kowalski <jan@example.pl>", "Łukasz Żak <lukasz@example.pl>",
                               "promocje@sklep.pl", "Anna <an@example.pl>"};
        const char *subjects[] = {"Raport kwartalny", "Zaproszenie na spotkanie", "Zniżka 50% dziś",
                                  "re_test wynik", "Gęś i żółw"};
        // The last date is invalid: a quarter of the messages have no sent date, and the views for
        // today and yesterday must leave them out.
        const QDateTime dates[] = {kNow.addSecs(-3600), kNow.addDays(-1), kNow.addDays(-5), QDateTime()};
        // Fields with the same period go together. Sender and sent date both follow i % 4, so
        // Jan's messages are the ones sent today; odd messages are both read and on the account.
        // Changing a period changes which rows a view and an account have in common.
        for (int i = 0; i < 40; ++i) {
            MessageRow m;
            m.folder = i % 3 == 0 ? kInbox : i % 3 == 1 ? kSent : kTrash;
            m.read = i % 2;
            m.flagged = i % 5 == 0;
            m.attachments = i % 4 == 0;
            m.account = i % 2 ? account : 0;
            m.from = QString::fromUtf8(froms[i % 4]);
            m.fromSort = m.from.toUpper();
            m.subject = QString::fromUtf8(subjects[i % 5]);
            m.recipients = i % 6 == 0 ? QStringLiteral("Zofia Łęcka <zofia@example.pl>")
                                      : QStringLiteral("biuro@firma.pl");
            m.ccList = i % 7 == 0 ? QStringLiteral("kopia@firma.pl") : QString();
            m.sent = dates[i % 4];
            // One minute apart, so no two messages share a received time. The condition for view
            // 11 relies on this to recognise a message.
            m.received = kNow.addSecs(-60 * i);
            // 37 and 50 have no common factor, so the forty sizes all differ and are out of order:
            // 0, 3700 and 2400 for the first three.
            m.size = 100 * ((i * 37) % 50);
            m.priority = i % 3 == 0 ? "H" : i % 3 == 1 ? "L" : "N";
            rows.push_back({id.addMessage(m), m});
        }
        id.db().Execute("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (999, 'P', "
                        "3, 'JAN@example.pl')");
        id.dm->AllContacts.Refresh();
        id.dm->Results.Open();
        // View 11 must show exactly these messages; its condition in the test repeats the indexes.
        for (int i : {3, 4, 9}) {
            id.dm->Results.Append();
            id.dm->Results.FieldByName("Result_id").SetAsLargeInt(rows[size_t(i)].id);
            id.dm->Results.Post();
        }
        id.dm->MailMessages.Open();
    }

    // Leaves the cursor at the end of the list, so a test that reads the current row afterwards
    // has to call First again.
    std::set<qint64> shown()
    {
        std::set<qint64> out;
        TZvTable &m = id.dm->MailMessages;
        for (m.First(); !m.Eof(); m.Next())
            out.insert(m.FieldByName("mail_msg_id").AsLargeInt());
        return out;
    }
    // Takes nothing but the ids from the database, so a mistake in the filter cannot appear on
    // both sides of the comparison.
    std::set<qint64> expected(const std::function<bool(const MessageRow &)> &pred)
    {
        std::set<qint64> out;
        for (const Row &r : rows)
            if (pred(r.message))
                out.insert(r.id);
        return out;
    }

    // Declared before id, so the fixed time is in force while the identity opens and until it has
    // closed.
    zv::FixedClock clock{kNow};
    zv::ScopedClock scopedClock{clock};
    MailIdentity id;
    TDocMail &mail = *id.mail;
    int account = 0;
    std::vector<Row> rows;
};

TEST_F(MailListFilterTest, EveryViewAgreesWithAPlainEvaluation)
{
    const QDate today = kNow.date();
    // Qt's upper-casing covers Polish letters, so łęcka finds Łęcka.
    auto has = [](const QString &field, const QString &text) {
        return field.toUpper().contains(text.toUpper());
    };
    struct Case
    {
        int view;
        QString text;
        std::function<bool(const MessageRow &)> pred;
    };
    // Read as a LIKE pattern, e%t would match re_test wynik; read literally it is in no subject,
    // so its case expects an empty list. View 9 searches the copy list as well as the recipients.
    const std::vector<Case> cases = {
        {0, {}, [](const MessageRow &) { return true; }},
        {1, {}, [&](const MessageRow &m) { return m.sent.isValid() && m.sent.date() == today; }},
        {2, {}, [&](const MessageRow &m) { return m.sent.isValid() && m.sent.date() == today.addDays(-1); }},
        {3, {}, [](const MessageRow &m) { return !m.read; }},
        {4, {}, [](const MessageRow &m) { return m.read; }},
        {5, {}, [](const MessageRow &m) { return m.flagged; }},
        {6, {}, [](const MessageRow &m) { return m.attachments; }},
        {7, {}, [](const MessageRow &m) { return m.from.contains("jan@example.pl"); }},
        {8, "kowal", [&](const MessageRow &m) { return has(m.fromSort, "kowal"); }},
        {8, QString::fromUtf8("łukasz"),
         [&](const MessageRow &m) { return has(m.from, QString::fromUtf8("łukasz")); }},
        {9, QString::fromUtf8("ŁĘCKA"),
         [&](const MessageRow &m) { return has(m.recipients, QString::fromUtf8("łęcka")); }},
        {9, "kopia",
         [&](const MessageRow &m) { return has(m.recipients, "kopia") || has(m.ccList, "kopia"); }},
        {10, "spotkanie", [&](const MessageRow &m) { return has(m.subject, "spotkanie"); }},
        {10, QString::fromUtf8("gęś"),
         [&](const MessageRow &m) { return has(m.subject, QString::fromUtf8("gęś")); }},
        // LIKE's wildcards in a search text are plain characters.
        {10, "50%", [&](const MessageRow &m) { return has(m.subject, "50%"); }},
        {10, "re_t", [&](const MessageRow &m) { return has(m.subject, "re_t"); }},
        {10, "e%t", [](const MessageRow &) { return false; }},
        {11,
         {},
         [&](const MessageRow &m) {
             // The condition gets a message without its id, so the received time identifies it.
             for (int i : {3, 4, 9})
                 if (rows[size_t(i)].message.received == m.received)
                     return true;
             return false;
         }},
    };
    for (const Case &c : cases)
        for (int folder : {kLocalFolders, kInbox})
            for (int acc : {0, account}) {
                SCOPED_TRACE(QStringLiteral("view %1 text '%2' folder %3 account %4")
                                 .arg(c.view)
                                 .arg(c.text)
                                 .arg(folder)
                                 .arg(acc)
                                 .toStdString());
                mail.FilterMessages(acc, folder, quint8(c.view), 1, true, c.text);
                // kLocalFolders and account 0 mean no limit, so the condition drops that part for
                // them.
                const std::set<qint64> want = expected([&](const MessageRow &m) {
                    return (folder == kLocalFolders || m.folder == folder) &&
                           (acc == 0 || m.account == acc) && c.pred(m);
                });
                EXPECT_EQ(shown(), want);
                // The selection holds the first row only (none for an empty list).
                id.dm->MailMessages.First();
                // Fatal on a mismatch, since GetKey(0) below needs a key to exist.
                ASSERT_EQ(mail.MailSelection().Count(), want.empty() ? 0 : 1);
                if (!want.empty()) {
                    EXPECT_EQ(mail.MailSelection().GetKey(0),
                              id.dm->MailMessages.FieldByName("mail_msg_id").AsInteger());
                }
                EXPECT_EQ(mail.CurrentMailFolder, folder);
            }
    // With no limit by folder, account or view there is nothing to filter, and the table must be
    // left with an empty filter and filtering off.
    mail.FilterMessages(0, kLocalFolders, 0, 1, true, {});
    EXPECT_TRUE(id.dm->MailMessages.Filter().isEmpty());
    EXPECT_FALSE(id.dm->MailMessages.Filtered());
    // ASCII searches use the upper-cased sort column, others the whole
    // field; a text with LIKE's wildcards is tested in program code.
    mail.FilterMessages(0, kLocalFolders, 8, 1, true, "kowal");
    EXPECT_TRUE(id.dm->MailMessages.Filter().contains("FROM_SORT"));
    EXPECT_FALSE(id.dm->MailMessages.OnFilterRecord);
    mail.FilterMessages(0, kLocalFolders, 8, 1, true, QString::fromUtf8("łukasz"));
    EXPECT_TRUE(id.dm->MailMessages.Filter().contains("UPPER(FROM)"));
    // The search text is remembered in capitals, Polish letters included.
    EXPECT_EQ(mail.MailFilterText, QString::fromUtf8("ŁUKASZ"));
    mail.FilterMessages(0, kLocalFolders, 10, 1, true, "50%");
    EXPECT_TRUE(id.dm->MailMessages.OnFilterRecord);
}

// Checks the list against its own values sorted in C++. Just the values are compared, so the order
// among equal ones is left to the generated mailbox.
TEST_F(MailListFilterTest, SortIndexesOrderTheListBothWays)
{
    // Indexed by the sort column number that FilterMessages takes: 0 is priority and 6 is size.
    const char *fields[] = {"priority",       "sent_date",    "received_date", "from_sort",
                            "recipient_sort", "subject_sort", "size"};
    for (int column = 0; column <= 6; ++column)
        for (bool descending : {false, true}) {
            // Packs both loop variables into one number: 7 means column 3, descending.
            SCOPED_TRACE(column * 2 + descending);
            mail.FilterMessages(0, kLocalFolders, 0, quint8(column), descending, {});
            EXPECT_EQ(id.dm->MailMessages.IndexName(), TDocMail::GetSortIndexName(column, descending));
            QVariantList values;
            TZvTable &m = id.dm->MailMessages;
            for (m.First(); !m.Eof(); m.Next())
                values << m.FieldByName(QLatin1String(fields[column])).Value();
            // A list that had lost rows could still be in order, so the count is checked first.
            ASSERT_EQ(values.size(), 40);
            QVariantList sorted = values;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [descending](const QVariant &a, const QVariant &b) {
                                 // The indexes sort text the Polish way, without regard to case.
                                 int c = 0;
                                 if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
                                     c = zv::db::comparePolish(a.toString(), b.toString(), true);
                                 else
                                     c = QVariant::compare(a, b) == QPartialOrdering::Less      ? -1
                                         : QVariant::compare(a, b) == QPartialOrdering::Greater ? 1
                                                                                                : 0;
                                 // Strict in both directions, as std::stable_sort requires; equal
                                 // values give false and keep their places.
                                 return descending ? c > 0 : c < 0;
                             });
            EXPECT_EQ(values, sorted);
        }
}

TEST(MailDisplayTexts, IconsSizesDatesAndAddresses)
{
    struct IconCase
    {
        bool read, answered, forwarded;
        const char *priority;
        int icon;
    };
    // Priority alone can change the icon: a plain unread message gives 1 with N and 2 with H.
    for (const IconCase &c : {IconCase{false, false, false, "H", 2}, IconCase{true, false, false, "L", 3},
                              IconCase{true, true, true, "N", 13}, IconCase{false, true, false, "", 7},
                              IconCase{false, false, true, "L", 9}, IconCase{false, false, false, "N", 1}})
        EXPECT_EQ(TDocMail::MessageIconIndex(c.read, c.answered, c.forwarded, c.priority), c.icon);

    // SentDateText depends on the current day: a moment today is shown as a time with seconds, an
    // earlier one as the date alone.
    zv::FixedClock clock(kNow);
    zv::ScopedClock scoped(clock);
    EXPECT_EQ(TDocMail::SentDateText(QDateTime(kNow.date(), QTime(8, 5, 9))), "08:05:09");
    EXPECT_EQ(TDocMail::SentDateText(QDateTime(QDate(2026, 1, 2), QTime(8, 5))), "2026-01-02");
    EXPECT_EQ(TDocMail::SentDateText(QVariant()), "");
    // Midnight on 30 December 1899 is day zero of Delphi and OLE dates, and is shown as empty,
    // like a missing date.
    EXPECT_EQ(TDocMail::SentDateText(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), "");
    EXPECT_EQ(TDocMail::SizeText(QVariant()), "");
    EXPECT_EQ(TDocMail::SizeText(2048), FormatByteSize(2048));
    // The comma inside the quotes belongs to the name, so there are two recipients, not three. The
    // first is shown by name, the second, having none, by address.
    EXPECT_EQ(TDocMail::RecipientsText("\"Nowak, Anna\" <anna@x.pl>, b@c.pl"), "Nowak, Anna; b@c.pl");
    EXPECT_EQ(TDocMail::RecipientsText(""), "");
    EXPECT_EQ(TDocMail::AttachmentFileNameText("a.pdf", 2048, false), "a.pdf (" + FormatByteSize(2048) + ")");
}

// Sorting the Inbox by received date, newest first, puts message 0 on top: unread, priority H,
// from Jan Kowalski. Its icon is therefore 2, as in the icon table above.
TEST_F(MailListFilterTest, ListFieldsShowTheirTexts)
{
    mail.FilterMessages(0, kInbox, 0, 2, true, {});
    TZvTable &m = id.dm->MailMessages;
    m.First();
    EXPECT_EQ(m.FieldByName("from").DisplayText(),
              TDocMail::RecipientsText(m.FieldByName("from").AsString()));
    // Answered and forwarded are passed as false because addMessage writes 0 for both.
    EXPECT_EQ(m.FieldByName("icon_index").AsInteger(),
              TDocMail::MessageIconIndex(m.FieldByName("read").AsBoolean(), false, false,
                                         m.FieldByName("priority").AsString()));
    EXPECT_EQ(m.FieldByName("sent_date").DisplayLabel, QString::fromUtf8("Wysłano"));
}

// A contact's mail list matches whole addresses, not parts of them.
TEST_F(MailListFilterTest, ContactMailComparesParsedAddresses)
{
    id.db().Execute("INSERT INTO address_book (display_name, search_name) VALUES ('Anna', 'ANNA')");
    const qint64 person = id.lastId();
    id.db().Execute("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?, 'P', 3, "
                    "'AN@example.pl')",
                    {person});
    id.dm->SelAddress.ParamByName("SEARCH_NAME").SetAsString("%");
    id.dm->SelAddress.Close();
    id.dm->SelAddress.Open();
    // The test names no person to AddressMail itself. The person is the current row of SelAddress,
    // so that row has to be found before the table is reopened.
    ASSERT_TRUE(id.dm->SelAddress.Locate("address_id", person));
    TZvTable &a = id.dm->AddressMail;
    a.Close();
    a.Open();
    std::set<qint64> got;
    for (a.First(); !a.Eof(); a.Next())
        got.insert(a.FieldByName("mail_msg_id").AsLargeInt());
    EXPECT_EQ(got, expected([](const MessageRow &m) { return m.from.contains("<an@example.pl>"); }));
    // Two empty sets would also be equal, so the list must hold something.
    EXPECT_FALSE(got.empty());

    // A person without e-mail contacts has an empty list.
    id.db().Execute("DELETE FROM contacts WHERE address_id=?", {person});
    a.Refresh();
    EXPECT_TRUE(a.IsEmpty());
}

} // namespace

namespace {

// A mailbox large enough that a view's first screen, its later batches and
// the engine's choice between walking the sort index and its own plan all
// matter: the Inbox holds the oldest messages only, unread and flagged ones
// are common, a few senders are contacts, and some texts are Polish.
class GeneratedMailboxTest : public ::testing::Test
{
protected:
    static constexpr int kMessages = 6000;

    void SetUp() override
    {
        const char *names[] = {"Anna", "Bartosz", "Łucja", "Zenon", "Ewa", "Marek", "Żaneta", "Kamil"};
        const char *words[] = {"raport", "faktura", "spotkanie", "oferta", "zamówienie", "projekt"};
        user = id.addFolder("Projekty");
        // One transaction spans the inserts; SQLite would otherwise commit each statement on its
        // own, which is slow for thousands of rows.
        id.db().StartTransaction();
        for (int i = 0; i < kMessages; ++i) {
            MessageRow m;
            // Sorted newest first, the Inbox starts after 4500 messages of other folders, so its
            // first row lies deep in the index.
            m.folder = i < 1500 ? kInbox : i % 3 == 0 ? user : i % 3 == 1 ? kSent : kTrash;
            m.read = i % 4 != 0;
            m.flagged = i % 29 == 0;
            m.attachments = i % 9 == 0;
            // "an" is a contact and "jan" is not: parsed addresses, not substrings.
            const QString address = i % 50 == 7   ? QStringLiteral("jan@x.pl")
                                    : i % 50 == 8 ? QStringLiteral("AN@x.pl")
                                                  : QStringLiteral("n%1@example.pl").arg(i % 300);
            // Sender texts recur, which gives the sender order ties to settle: 8 names and 300
            // numbers repeat together after 600, so message 600 has the same sender as message 0.
            m.from = QString::fromUtf8(names[i % 8]) + QStringLiteral(" %1 <%2>").arg(i % 300).arg(address);
            m.fromSort = QString::fromUtf8(names[i % 8]).toUpper() + QStringLiteral(" %1").arg(i % 300);
            m.subject = QStringLiteral("%1 %2").arg(QString::fromUtf8(words[i % 6])).arg(i);
            m.recipients =
                i % 5 == 0 ? QStringLiteral("Ja <ja@example.pl>") : QStringLiteral("biuro@firma.pl");
            m.ccList = i % 11 == 0 ? QStringLiteral("an@x.pl") : QString();
            // Ten minutes apart and rising with i: message 5999 came ten minutes before kNow,
            // message 0 about 41 days before.
            m.received = kNow.addSecs(-600 * qint64(kMessages - i));
            // Every 97th message is sent today or yesterday whatever its received date: message
            // 194 gets kNow, message 97 a day earlier. This gives the old Inbox rows for views 1
            // and 2.
            m.sent = i % 97 == 0 ? kNow.addDays(-(i % 2)) : m.received.addSecs(-30);
            m.priority = i % 3 == 0 ? "H" : "N";
            rows.push_back({id.addMessage(m), m});
            senders.push_back(address.toLower());
        }
        // Makes contacts of n0, n10 and so on up to n290, with a capital N, so the match has to
        // ignore case.
        for (int i = 0; i < 300; i += 10)
            id.db().Execute("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                            "VALUES (999, 'P', 3, ?)",
                            {QStringLiteral("N%1@example.pl").arg(i)});
        id.db().Execute("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                        "VALUES (999, 'P', 3, 'an@x.pl')");
        id.db().Commit();
        id.dm->AllContacts.Refresh();
        id.dm->Results.Open();
        for (size_t i = 0; i < rows.size(); i += 7) {
            id.dm->Results.Append();
            id.dm->Results.FieldByName("Result_id").SetAsLargeInt(rows[i].id);
            id.dm->Results.Post();
        }
        id.dm->MailMessages.Open();
    }

    // Every message in an order written out in SQL, then kept by a plain
    // C++ evaluation of the condition.
    std::vector<qint64> expected(const QString &orderBy, const std::function<bool(size_t)> &keep)
    {
        // Leads from a message id back to its index in rows, which is what the conditions take.
        std::map<qint64, size_t> index;
        for (size_t i = 0; i < rows.size(); ++i)
            index[rows[i].id] = i;
        const QString sql = QStringLiteral("SELECT mail_msg_id FROM mail_messages ORDER BY ") + orderBy;
        zv::db::Statement st = id.db().Prepare(sql);
        std::vector<qint64> out;
        for (qint64 msg : st.ColumnInt64List(0)) {
            const auto it = index.find(msg);
            // A message that a test adds by itself is not in rows and is skipped here.
            if (it != index.end() && keep(it->second))
                out.push_back(msg);
        }
        return out;
    }
    // Reads row ids in list order through the base class, so it serves both the message list and a
    // contact's mail.
    static std::vector<qint64> walk(TZvDataSet &ds)
    {
        std::vector<qint64> out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.push_back(*ds.CurrentRowId());
        return out;
    }

    zv::FixedClock clock{kNow};
    zv::ScopedClock scopedClock{clock};
    MailIdentity id;
    TDocMail &mail = *id.mail;
    int user = 0;
    std::vector<Row> rows;
    std::vector<QString> senders;
};

TEST_F(GeneratedMailboxTest, EveryViewListsTheRowsOfAPlainEvaluationInTheSortOrder)
{
    auto has = [](const QString &field, const char *text) {
        return field.toUpper().contains(QString::fromUtf8(text).toUpper());
    };
    // The contacts of SetUp written out again in lower case, to match senders, which is
    // lower-cased too.
    std::set<QString> contacts{QStringLiteral("an@x.pl")};
    for (int i = 0; i < 300; i += 10)
        contacts.insert(QStringLiteral("n%1@example.pl").arg(i));
    std::set<qint64> results;
    for (size_t i = 0; i < rows.size(); i += 7)
        results.insert(rows[i].id);
    const QDate today = kNow.date();
    struct Case
    {
        int view;
        const char *text;
        std::function<bool(size_t)> pred;
    };
    const std::vector<Case> cases = {
        {0, "", [](size_t) { return true; }},
        {1, "", [&](size_t i) { return rows[i].message.sent.date() == today; }},
        {2, "", [&](size_t i) { return rows[i].message.sent.date() == today.addDays(-1); }},
        {3, "", [&](size_t i) { return !rows[i].message.read; }},
        {4, "", [&](size_t i) { return rows[i].message.read; }},
        {5, "", [&](size_t i) { return rows[i].message.flagged; }},
        {6, "", [&](size_t i) { return rows[i].message.attachments; }},
        {7, "", [&](size_t i) { return contacts.count(senders[i]) > 0; }},
        {8, "ann", [&](size_t i) { return has(rows[i].message.fromSort, "ann"); }},
        {8, "łu", [&](size_t i) { return has(rows[i].message.from, "łu"); }},
        {9, "ja@",
         [&](size_t i) {
             return has(rows[i].message.recipients, "ja@") || has(rows[i].message.ccList, "ja@");
         }},
        {10, "ofe", [&](size_t i) { return has(rows[i].message.subject, "ofe"); }},
        {10, "ówi", [&](size_t i) { return has(rows[i].message.subject, "ówi"); }},
        {11, "", [&](size_t i) { return results.count(rows[i].id) > 0; }},
    };
    struct Sort
    {
        int column;
        bool descending;
        const char *orderBy;
    };
    // Each orderBy says in SQL what the column number and direction ask of FilterMessages, with
    // the id breaking ties in the same direction. Ties matter: priority is H or N here, so within
    // each of the two the ids alone decide.
    const Sort sorts[] = {{2, true, "received_date DESC, mail_msg_id DESC"},
                          {3, false, "from_sort COLLATE PL, mail_msg_id"},
                          {0, true, "priority COLLATE PL DESC, mail_msg_id DESC"}};
    for (const Case &c : cases)
        for (int folder : {kLocalFolders, kInbox, user})
            for (const Sort &s : sorts) {
                SCOPED_TRACE(QStringLiteral("view %1 '%2' folder %3 order %4")
                                 .arg(c.view)
                                 .arg(QString::fromUtf8(c.text))
                                 .arg(folder)
                                 .arg(QLatin1String(s.orderBy))
                                 .toStdString());
                mail.FilterMessages(0, folder, quint8(c.view), quint8(s.column), s.descending,
                                    QString::fromUtf8(c.text));
                const std::vector<qint64> want = expected(QLatin1String(s.orderBy), [&](size_t i) {
                    return (folder == kLocalFolders || rows[i].message.folder == folder) && c.pred(i);
                });
                EXPECT_EQ(walk(id.dm->MailMessages), want);
                // The count must match the rows that the walk has just gone through.
                EXPECT_EQ(id.dm->MailMessages.RecordCount(), int(want.size()));
            }
}

TEST_F(GeneratedMailboxTest, AContactsMailListsEveryMessageWithOneOfItsAddressesNewestFirst)
{
    id.db().Execute("INSERT INTO address_book (display_name, search_name) VALUES ('Anna', 'ANNA')");
    const qint64 person = id.lastId();
    // A sender written with the Kelvin sign, whose lower case is "k".
    MessageRow kelvin;
    kelvin.from = QStringLiteral("Kasia <") + QChar(0x212a) + QStringLiteral("asia@x.pl>");
    kelvin.received = kNow.addDays(-400);
    const qint64 kelvinId = id.addMessage(kelvin);
    for (const char *number : {"AN@x.pl", "n20@example.pl", "kasia@x.pl"})
        id.db().Execute(
            "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?, 'P', 3, ?)",
            {person, QString::fromLatin1(number)});
    id.dm->SelAddress.ParamByName("SEARCH_NAME").SetAsString("%");
    id.dm->SelAddress.Close();
    id.dm->SelAddress.Open();
    ASSERT_TRUE(id.dm->SelAddress.Locate("address_id", person));
    TZvTable &a = id.dm->AddressMail;
    a.Close();
    a.Open();
    const std::vector<qint64> want =
        expected(QStringLiteral("received_date DESC, mail_msg_id DESC"), [&](size_t i) {
            return senders[i] == QLatin1String("an@x.pl") || senders[i] == QLatin1String("n20@example.pl") ||
                   rows[i].message.ccList == QLatin1String("an@x.pl");
        });
    ASSERT_FALSE(want.empty());
    // expected leaves this message out because it is not in rows, so it is added by hand. At 400
    // days old it comes after the generated ones, which go back about 41 days.
    std::vector<qint64> withKelvin = want;
    withKelvin.push_back(kelvinId); // the oldest message
    EXPECT_EQ(walk(a), withKelvin);
}

} // namespace
