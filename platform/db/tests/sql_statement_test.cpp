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

} // namespace
