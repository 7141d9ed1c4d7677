#include "platform/db/sql_statement.h"

#include "platform/db/sqlite_api.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

struct StoredDate
{
    const char *name;
    const char *text;
    QDateTime expected; // invalid: read as null
};

class StoredDateTest : public ::testing::TestWithParam<StoredDate>
{
};

// Dates come back from their stored text, in the engine's own form and in
// the forms other writers leave.
TEST_P(StoredDateTest, ReadsAsItsDateAndTime)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    {
        zv::db::Statement st(db, QStringLiteral("SELECT ?"));
        st.Bind(1, QString::fromLatin1(GetParam().text), TZvFieldKind::Memo);
        ASSERT_TRUE(st.Step());
        const QVariant v = st.Column(0, TZvFieldKind::DateTime);
        if (GetParam().expected.isValid())
            EXPECT_EQ(v.toDateTime(), GetParam().expected);
        else
            EXPECT_TRUE(v.isNull()) << v.toDateTime().toString().toStdString();
        st.Reset();
    }
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredDateTest,
                         ::testing::Values(StoredDate{"Milliseconds", "2024-02-29 13:45:01.250",
                                                      QDateTime(QDate(2024, 2, 29), QTime(13, 45, 1, 250))},
                                           StoredDate{"Seconds", "2024-02-29 13:45:01",
                                                      QDateTime(QDate(2024, 2, 29), QTime(13, 45, 1))},
                                           StoredDate{"IsoWithT", "2024-02-29T13:45:01.250",
                                                      QDateTime(QDate(2024, 2, 29), QTime(13, 45, 1, 250))},
                                           StoredDate{"DayOnly", "2024-02-29",
                                                      QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
                                           StoredDate{"NoSuchDay", "2023-02-29 10:00:00.000", QDateTime()},
                                           // ISO 8601's end of the day is the next midnight.
                                           StoredDate{"HourTwentyFour", "2024-02-28 24:00:00.000",
                                                      QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
                                           StoredDate{"Letters", "2024-0a-29 10:00:00.000", QDateTime()}),
                         [](const auto &p) { return std::string(p.param.name); });

// The stored form written from a day and a time of day, and read back, as
// the general date formatter and reader give it.
TEST(DateTimeTextTest, WritesAndReadsTheStoredForm)
{
    const struct
    {
        QDate day;
        int msecs;
        const char *text;
    } cases[] = {
        {QDate(2024, 2, 29), 13 * 3600000 + 45 * 60000 + 1250, "2024-02-29 13:45:01.250"},
        {QDate(2025, 1, 6), 0, "2025-01-06 00:00:00.000"},
        {QDate(1899, 12, 30), 86399999, "1899-12-30 23:59:59.999"},
        {QDate(5, 3, 1), 60000, "0005-03-01 00:01:00.000"},
        {QDate(9999, 12, 31), 1, "9999-12-31 00:00:00.001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zv::db::dateTimeText(c.day, c.msecs), QByteArray(c.text));
        const QDateTime whole(c.day, QTime::fromMSecsSinceStartOfDay(c.msecs));
        EXPECT_EQ(zv::db::dateTimeToText(whole), QString::fromLatin1(c.text));
        EXPECT_EQ(zv::db::dateTimeToText(whole), whole.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        QDate day;
        int msecs = -1;
        ASSERT_TRUE(zv::db::parseDateTimeText(c.text, day, msecs));
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(msecs, c.msecs);
    }
    EXPECT_EQ(zv::db::dateTimeToText(QDateTime()), QString());

    QDate day(2000, 1, 1);
    int msecs = 7;
    ASSERT_TRUE(zv::db::parseDateTimeText("2024-02-29 13:45:01", day, msecs));
    EXPECT_EQ(msecs, (13 * 3600 + 45 * 60 + 1) * 1000);
    for (const char *bad : {"2023-02-29 10:00:00.000", "2024-02-28 24:00:00.000", "2024-0a-29 10:00:00.000",
                            "2024-02-29T13:45:01.250", "2024-02-29", "2024-02-29 13:45:01.25", ""}) {
        SCOPED_TRACE(bad);
        day = QDate(2000, 1, 1);
        msecs = 7;
        EXPECT_FALSE(zv::db::parseDateTimeText(bad, day, msecs));
        EXPECT_EQ(day, QDate(2000, 1, 1));
        EXPECT_EQ(msecs, 7);
    }
}

} // namespace
