/*
 * Checks the mailbox cleanup against a second evaluation of the same criteria in plain C++. SetUp
 * fills a test identity with 60 generated messages and keeps each row beside its id. Expected
 * filters those rows, and the tests compare the outcome with the ids and sums from SQL and with
 * what the treatments do to the mailbox. The treatments run one after another on the same data, so
 * each step builds on the one before.
 */
#include "mail/core/mail_cleanup.h"

#include "mail/core/tests/mail_identity.h"

#include <gmock/gmock.h>

#include <random>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;

const QDate kToday(2026, 6, 1);

struct Generated
{
    qint64 id;
    MessageRow row;
};

// A mailbox of three folders with dates and sizes around the limits of the
// default criteria (90 days before kToday, 500 KB), some flagged, some parked.
class MailCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        other = id.addFolder(QStringLiteral("Archiwum"));
        // The fixed seed gives the same mailbox on each run, as long as the draws below keep their
        // order.
        std::mt19937 random(26);
        const QDateTime limit(kToday.addDays(-90), QTime(0, 0));
        // 512000 is exactly 500 KB and must not count as greater. 512001 is a little over and
        // must, though whole-number division by 1024 would give 500 for both.
        const qint64 sizes[] = {0, 1000, 512000, 512001, 513024, 2000000};
        // Offsets in seconds from midnight on 2026-03-03: one second before it is older, the limit
        // itself is not.
        const qint64 seconds[] = {-86400 * 30, -1, 0, 1, 86400 * 10};
        const int folders[] = {3, 4, other};
        for (int i = 0; i < 60; ++i) {
            MessageRow m;
            m.folder = folders[i % 3];
            m.size = sizes[random() % 6];
            m.sent = limit.addSecs(seconds[random() % 5]);
            m.flagged = random() % 3 == 0;
            // Rows 0, 17, 34 and 51 are parked, which puts at least one in each of the three
            // folders.
            m.parked = i % 17 == 0;
            m.parts = i % 4 == 0 ? 2 : 0;
            m.read = true;
            rows.push_back({id.addMessage(m), m});
        }
    }
    // What the selection means, in plain C++.
    bool Matches(const MessageRow &m, const TMailCleanupCriteria &c) const
    {
        if (c.FolderId != TMailCleanupCriteria::kAllFolders && m.folder != c.FolderId)
            return false;
        if (c.OlderThen && !(m.sent < QDateTime(kToday.addDays(-c.Age), QTime(0, 0))))
            return false;
        if (c.GreaterThen && !(double(m.size) / 1024.0 > c.Size))
            return false;
        return !(c.SkipFlagged && m.flagged);
    }
    // Pass false for the treatments, which leave parked messages alone; the selection queries and
    // sizes include them.
    std::vector<qint64> Expected(const TMailCleanupCriteria &c, bool parkedToo = true) const
    {
        std::vector<qint64> ids;
        for (const Generated &g : rows)
            if (Matches(g.row, c) && (parkedToo || !g.row.parked))
                ids.push_back(g.id);
        return ids;
    }

    MailIdentity id;
    int other = 0;
    std::vector<Generated> rows;
};

TEST_F(MailCleanupTest, QueriesMatchThePlainEvaluation)
{
    for (const int folder : {TMailCleanupCriteria::kAllFolders, 3, other})
        for (int flags = 0; flags < 8; ++flags) {
            TMailCleanupCriteria c;
            c.FolderId = folder;
            // Each bit of flags turns on one criterion: 5 means older-than together with
            // skip-flagged.
            c.OlderThen = flags & 1;
            c.GreaterThen = flags & 2;
            c.SkipFlagged = flags & 4;
            SCOPED_TRACE(QStringLiteral("folder %1 flags %2").arg(folder).arg(flags).toStdString());
            const TMailCleanupQuery q = BuildCleanupQuery(c, true, kToday);
            std::vector<qint64> got = id.mail->SelectIds(q.Sql, q.Binds);
            // The vectors are compared by position. Expected lists ids as inserted, so this relies
            // on ids growing with each insert.
            std::sort(got.begin(), got.end());
            const std::vector<qint64> expected = Expected(c);
            EXPECT_EQ(got, expected);
            qint64 sum = 0;
            for (const Generated &g : rows)
                if (std::find(expected.begin(), expected.end(), g.id) != expected.end())
                    sum += g.row.size;
            EXPECT_EQ(CleanupSize(id.db(), c, kToday), sum);
        }
    TMailCleanupCriteria c;
    // With the age limit off as well, no criterion is left and the sum covers the whole mailbox.
    c.OlderThen = false;
    EXPECT_EQ(CleanupSize(id.db(), c, kToday), MailboxSize(id.db()));
}

TEST_F(MailCleanupTest, QueryTextKeepsTheConditionOrder)
{
    TMailCleanupCriteria c;
    c.FolderId = 4;
    c.GreaterThen = true;
    c.SkipFlagged = true;
    const TMailCleanupQuery q = BuildCleanupQuery(c, false, kToday);
    // IFNULL makes a null flag count as not flagged; a bare NOT would give null and drop the row.
    EXPECT_EQ(q.Sql, QStringLiteral("SELECT SUM(size) AS SUM_SIZE FROM mail_messages\nWHERE folder_id=?\n"
                                    "AND sent_date<?\nAND size/1024.0>?\nAND NOT IFNULL(flagged,0)"));
    // The values must follow the order of the question marks: folder, 90 days before June 1, size
    // in KB.
    EXPECT_EQ(q.Binds, (QVariantList{4, QDateTime(QDate(2026, 3, 3), QTime(0, 0)), 500}));
}

TEST_F(MailCleanupTest, TreatmentsActOnTheChoiceOnly)
{
    TMailCleanupCriteria c; // older than 90 days, all folders
    const std::vector<qint64> chosen = Expected(c, false);
    ASSERT_FALSE(chosen.empty());
    const auto folderOf = [this](qint64 m) { return id.field(m, "folder_id").toInt(); };

    // Moving: the chosen unparked messages go to the trash, nothing else moves.
    EXPECT_EQ(RunMailCleanup(*id.mail, c, TMailCleanupTreatment::MoveToTrash, kToday), int(chosen.size()));
    for (const Generated &g : rows) {
        const bool moved = std::find(chosen.begin(), chosen.end(), g.id) != chosen.end();
        EXPECT_EQ(folderOf(g.id), moved ? zv::mail::kTrash : g.row.folder) << g.id;
    }

    // Deleting only attachments of the trash: rows and files gone, messages as they were.
    c.FolderId = zv::mail::kTrash;
    c.OlderThen = false;
    // Picks a chosen message that has parts, so that the attachment checks below have something to
    // prove; 0 means there is none.
    const qint64 someWithParts = [&] {
        for (qint64 m : chosen)
            if (id.count(QStringLiteral("message_parts WHERE mail_msg_id=?"), {m}) > 0)
                return m;
        return qint64(0);
    }();
    ASSERT_NE(someWithParts, 0);
    const QVariant sizeBefore = id.field(someWithParts, "size");
    const QVariant bodyBefore = id.field(someWithParts, "body");
    RunMailCleanup(*id.mail, c, TMailCleanupTreatment::DeleteAttachments, kToday);
    EXPECT_EQ(id.count(QStringLiteral("message_parts m JOIN mail_messages s ON s.mail_msg_id=m.mail_msg_id "
                                      "WHERE s.folder_id=?"),
                       {zv::mail::kTrash}),
              0);
    EXPECT_EQ(id.field(someWithParts, "size"), sizeBefore);
    EXPECT_EQ(id.field(someWithParts, "body"), bodyBefore);
    EXPECT_EQ(folderOf(someWithParts), zv::mail::kTrash);
    // The files on disk still match the part rows: deleted rows leave no file behind, and other
    // folders keep theirs.
    EXPECT_EQ(id.partFiles(), id.partRowFiles());

    // Deleting for good empties the choice.
    RunMailCleanup(*id.mail, c, TMailCleanupTreatment::Delete, kToday);
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE folder_id=?"), {zv::mail::kTrash}), 0);
    // The total drops by the chosen messages alone, so parked and unchosen ones came through all
    // the steps.
    EXPECT_EQ(id.count(QStringLiteral("mail_messages")), qint64(rows.size() - chosen.size()));
}

} // namespace
