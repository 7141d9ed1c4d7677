/*
 * Checks a dated list of addresses that is held in memory and mirrored to an INI file. Each test
 * works on a file in its own temporary directory, then opens a second history on that file, so the
 * counts come from what was written and not from the first object's memory.
 */
#include "infocentre/ui/summary_history.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString &file, const QByteArray &text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(SummaryHistory, PruneErasesItemsOlderThan30DaysAndUnreadableDates)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.ini"));
    // Thirty days before 11 December 09:00 is 11 November 09:00. The entry dated exactly then must
    // stay, so the age limit is inclusive.
    write(file, "[https://a.example/31]\nDate=2026-11-10 08:59:00\n"
                "[https://a.example/29]\nDate=2026-11-12 09:00:00\n"
                "[https://a.example/bad]\nDate=wczoraj\n"
                "[https://a.example/exact]\nDate=2026-11-11 09:00:00\n");
    TSummaryHistory h;
    h.Open(file);
    ASSERT_EQ(h.Count(), 4);
    // The clock moved on to 11 December.
    h.Prune(QDateTime(QDate(2026, 12, 11), QTime(9, 0)));
    EXPECT_FALSE(h.Contains(QStringLiteral("https://a.example/31")));
    EXPECT_FALSE(h.Contains(QStringLiteral("https://a.example/bad")));
    EXPECT_TRUE(h.Contains(QStringLiteral("https://a.example/29")));
    EXPECT_TRUE(h.Contains(QStringLiteral("https://a.example/exact")));

    TSummaryHistory reread;
    reread.Open(file);
    EXPECT_EQ(reread.Count(), 2);
}

TEST(SummaryHistory, KeptInMemoryAndWrittenOnChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.ini"));
    TSummaryHistory h;
    h.Open(file);
    const QDateTime when(QDate(2026, 12, 11), QTime(9, 30));
    h.Add(QStringLiteral("https://a.example/x?a=1&b=[2]"), when); // not a section name
    h.Add(QStringLiteral("https://a.example/1"), when);
    EXPECT_FALSE(h.Contains(QStringLiteral("https://a.example/x?a=1&b=[2]")));
    // No file existed at the start, so adding the valid address must have created it.
    ASSERT_TRUE(QFile::exists(file));
    // Lookups never go back to the file.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(h.Contains(QStringLiteral("https://a.example/1")));

    // The file was removed just before. Finding both addresses afterwards shows that a change
    // writes the whole list and does not append one entry.
    h.Add(QStringLiteral("https://a.example/2"), when);
    TSummaryHistory reread;
    reread.Open(file);
    EXPECT_EQ(reread.Count(), 2);
    EXPECT_EQ(reread.Date(QStringLiteral("https://a.example/2")), when);
    reread.Clear();
    TSummaryHistory cleared;
    cleared.Open(file);
    EXPECT_EQ(cleared.Count(), 0);
}

} // namespace
