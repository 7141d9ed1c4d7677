/*
 * Runs StoreMailMerge against the fixture's database and checks what it leaves in the tables and
 * in the attachment folder. A test builds a letter, may first store it as a draft with an
 * attachment, gives it a recipient list and merges it. StoreDraft changes the letter it is handed,
 * so it has to run before the merge for the copies to carry the attachment. Results are read back
 * with plain SQL rather than through the mail classes, so a mistake in their loading code can't
 * hide one in storing.
 */
#include "mail/core/mail_merge.h"

#include "datastore/tests/test_helpers.h"
#include "mail/core/tests/mail_test_helpers.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using zv::test::writeFile;

class MailMergeTest : public zv::test::StoredMessageTest
{
protected:
    TOutgoingMessage Letter()
    {
        TOutgoingMessage o;
        o.Account = {1, QStringLiteral("\"Jan Kowalski\" <jan@example.pl>"), QStringLiteral("jan@example.pl"),
                     QString()};
        o.Subject = QStringLiteral("Zaproszenie");
        o.Body = {QStringLiteral("Zapraszamy.")};
        return o;
    }
    // A draft stored in Drafts with one attachment; returns its id.
    int StoreDraft(TIdDBMessage &m, TOutgoingMessage &o)
    {
        // The attachment is named below without a path, so the file must lie in the message's work
        // folder before Build runs.
        writeFile(m.WorkFolder() + QStringLiteral("plan.txt"), "plan");
        o.Attachments.push_back({QString(), QString(), QStringLiteral("plan.txt")});
        // The failure test expects the draft still in folder 4, while merged copies turn up in
        // folder 5.
        m.FolderId = 4;
        o.Build(m);
        const int id = StoreOutgoingMessage(*idb.db, m, mmtNew, 0);
        // The same message object is handed to the merge later, so it is emptied once the id is
        // known.
        m.Clear();
        return id;
    }
    // Reads a whole result set as text, so numbers compare as strings such as "5". Rows come in
    // the order the SQL gives, so callers that compare by index add ORDER BY.
    QList<QStringList> Rows(const QString &sql)
    {
        zv::db::Statement st(idb.db->Handle(), sql);
        QList<QStringList> rows;
        while (st.Step()) {
            QStringList r;
            for (int i = 0; i < st.ColumnCount(); ++i)
                r << st.ColumnAuto(i).toString();
            rows << r;
        }
        return rows;
    }
    // QList::value gives a default for a missing index, so a query without rows counts as 0
    // instead of failing.
    int Count(const QString &sql) { return Rows(sql).value(0).value(0).toInt(); }
};

TEST_F(MailMergeTest, OneOutboxCopyPerValidRecipientWithItsOwnIdsAndTheDraftGone)
{
    auto m = NewMessage();
    TOutgoingMessage o = Letter();
    const int draft = StoreDraft(*m, o);
    // The leading number picks the field: 1 ends up in recipients, 2 in cc_list, 3 in bcc_list.
    // The address with a blank in it and the empty one give no copy, so five rows make three
    // messages.
    o.Recipients = {{1, QStringLiteral("Anna Nowak"), QStringLiteral("anna@example.com")},
                    {2, QString(), QStringLiteral("zły adres")},
                    {2, QString(), QStringLiteral("piotr@example.com")},
                    {3, QString(), QString()},
                    {3, QStringLiteral("Ewa"), QStringLiteral("ewa@example.com")}};
    std::vector<int> steps;
    const std::vector<int> ids =
        StoreMailMerge(*idb.db, *m, o, draft, [&](int row) { steps.push_back(row); });
    // The callback is called for skipped rows too, so progress runs over the full list.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(ids.size(), 3u);

    const auto rows =
        Rows(QStringLiteral("SELECT folder_id, recipients, cc_list, bcc_list, message_id, state, "
                            "attachments FROM mail_messages ORDER BY mail_msg_id"));
    const QList<QStringList> expected{
        {"5", "Anna Nowak <anna@example.com>", "", ""},
        {"5", "", "piotr@example.com", ""},
        {"5", "", "", "Ewa <ewa@example.com>"},
    };
    ASSERT_EQ(rows.size(), 3); // the draft is gone
    // A set drops duplicates, so three entries mean three different ids; one of them could still
    // be empty, hence the separate check.
    QSet<QString> messageIds;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].mid(0, 4), expected[i]);
        messageIds << rows[i][4];
        EXPECT_TRUE(rows[i][5].isEmpty()); // copies are stored without a state
        EXPECT_EQ(rows[i][6], QStringLiteral("1"));
    }
    EXPECT_EQ(messageIds.size(), 3);
    EXPECT_FALSE(messageIds.contains(QString()));
    // Every copy has its own attachment row and file; the draft's are gone.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM message_parts")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM message_parts WHERE mail_msg_id = %1").arg(draft)),
              0);
    EXPECT_EQ(QDir(idb.AttachmentFolder()).entryList(QDir::Files).size(), 3);
}

TEST_F(MailMergeTest, EveryCopyGetsItsOwnDate)
{
    // Moves on one minute per reading: the first call gives 9:01, the second 9:02. Two copies
    // stored within the same real second would otherwise be able to share a date.
    class StepClock : public zv::Clock
    {
    public:
        QDateTime now() const override
        {
            return QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(++ticks * 60);
        }
        mutable int ticks = 0;
    } clock;
    const zv::ScopedClock use(clock);
    auto m = NewMessage();
    TOutgoingMessage o = Letter();
    o.Recipients = {{1, QString(), QStringLiteral("a@example.com")},
                    {1, QString(), QStringLiteral("b@example.com")}};
    // No draft was stored here, so the id passed is 0.
    StoreMailMerge(*idb.db, *m, o, 0);
    const auto dates = Rows(QStringLiteral("SELECT sent_date FROM mail_messages ORDER BY mail_msg_id"));
    ASSERT_EQ(dates.size(), 2);
    EXPECT_NE(dates[0][0], dates[1][0]);
}

TEST_F(MailMergeTest, AFailureStoresNothingAndKeepsTheDraft)
{
    auto m = NewMessage();
    TOutgoingMessage o = Letter();
    const int draft = StoreDraft(*m, o);
    const QStringList filesBefore = QDir(idb.AttachmentFolder()).entryList(QDir::Files);
    // Fixes the numbering the next step relies on: the draft's part is 1, so the first copy gets 2
    // and the second 3.
    ASSERT_EQ(filesBefore, QStringList{QStringLiteral("1.dat")});
    // The second copy's part file (part id 3) cannot be written: a folder
    // holds its name.
    ASSERT_TRUE(QDir().mkpath(idb.AttachmentFolder() + QStringLiteral("3.dat")));
    o.Recipients = {{1, QString(), QStringLiteral("a@example.com")},
                    {1, QString(), QStringLiteral("b@example.com")},
                    {1, QString(), QStringLiteral("c@example.com")}};
    EXPECT_ANY_THROW(StoreMailMerge(*idb.db, *m, o, draft));

    EXPECT_EQ(Rows(QStringLiteral("SELECT mail_msg_id, folder_id FROM mail_messages")),
              (QList<QStringList>{{QString::number(draft), "4"}}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM message_parts WHERE mail_msg_id = %1").arg(draft)),
              1);
    // The draft's file stays; the first copy's file went with the rollback.
    EXPECT_EQ(QDir(idb.AttachmentFolder()).entryList(QDir::Files), QStringList{QStringLiteral("1.dat")});
    // The message object is checked as well: after the failure it is again an edited message tied
    // to the draft's record.
    EXPECT_EQ(m->MsgType, mmtEdit);
    EXPECT_EQ(m->RecordId, draft);
}

} // namespace
