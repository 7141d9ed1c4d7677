#include "platform/db/sql_statement.h"

#include "platform/db/sqlite_api.h"

#include <QDateTime>
#include <QTemporaryDir>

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

// A text read back as a column of the kind.
QVariant readAs(const char *text, TZvFieldKind kind)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        return QStringLiteral("no database");
    QVariant v;
    {
        zv::db::Statement st(db, QStringLiteral("SELECT ?"));
        st.Bind(1, QString::fromUtf8(text), TZvFieldKind::Memo);
        if (st.Step())
            v = st.Column(0, kind);
        st.Reset();
    }
    sqlite3_close(db);
    return v;
}

// Day columns read as the general ISO reader reads their first ten
// characters, whatever follows and whatever the separators.
TEST(StoredDayTest, ReadsAsTheIsoReaderReadsTheFirstTenCharacters)
{
    for (const char *text :
         {"2024-02-29", "2024-02-29 13:45:01.250", "0005-03-01", "9999-12-31", "2023-02-29", "0000-01-01",
          "2024-13-01", "2024/02/29", "2024-2-29", "+024-02-29", "2024-02-2", "2024-02-29T10:00", "24-02-29",
          "", "2024-0a-29", "x024-02-29", "２０２４-02-29"}) {
        SCOPED_TRACE(text);
        const QDate expected = QDate::fromString(QString::fromUtf8(text).left(10), Qt::ISODate);
        const QVariant v = readAs(text, TZvFieldKind::Date);
        EXPECT_EQ(v.isNull(), !expected.isValid());
        EXPECT_EQ(v.toDate(), expected);
    }
}

// Time columns read as the general readers read them: the stored form,
// ISO forms and what neither takes.
TEST(StoredTimeTest, ReadsAsTheGeneralReadersReadIt)
{
    for (const char *text :
         {"13:45:01.250", "00:00:00.000", "23:59:59.999", "24:00:00.000", "12:60:00.000", "13:45:01", "13:45",
          "13:45:01,250", "1:45:01.250", "13:45:01.2500", "x3:45:01.250", "13-45-01.250", ""}) {
        SCOPED_TRACE(text);
        QTime expected = QTime::fromString(QString::fromUtf8(text), QStringLiteral("HH:mm:ss.zzz"));
        if (!expected.isValid())
            expected = QTime::fromString(QString::fromUtf8(text), Qt::ISODate);
        const QVariant v = readAs(text, TZvFieldKind::Time);
        EXPECT_EQ(v.isNull(), !expected.isValid());
        EXPECT_EQ(v.toTime(), expected);
    }
}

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

namespace {

// Texts short and long (a long one is encoded into the engine's own memory)
// come back as they were bound, as UTF-8 in the file; text that is not
// valid UTF-16 is written as it always was.
TEST(BoundTextTest, ShortAndLongTextsComeBackWhole)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const QString mixed =
        QStringLiteral("zażółć 漢字 ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" a");
    QString lone = QStringLiteral("x");
    lone.append(QChar(0xD800)).append(QStringLiteral("y"));
    for (int repeat : {1, 40000}) {
        for (const QString &unit : {QStringLiteral("ascii "), mixed, lone}) {
            const QString text = unit.repeated(repeat);
            SCOPED_TRACE(text.left(12).toStdString() + " x" + std::to_string(repeat));
            zv::db::Statement st(db, QStringLiteral("SELECT ?, length(CAST(? AS BLOB))"));
            st.Bind(1, text, TZvFieldKind::Memo);
            st.Bind(2, text, TZvFieldKind::Memo);
            ASSERT_TRUE(st.Step());
            const QByteArray utf8 = text.toUtf8();
            if (unit != lone) {
                EXPECT_EQ(st.Column(0, TZvFieldKind::Memo).toString(), text);
            }
            EXPECT_EQ(st.Column(1, TZvFieldKind::LargeInt).toLongLong(), utf8.size());
            EXPECT_EQ(st.Column(0, TZvFieldKind::Memo).toString(), QString::fromUtf8(utf8));
        }
    }
    sqlite3_close(db);
}

// UTF-8 given as bytes is stored as text, the engine reading the bytes in
// place; bytes that are not UTF-8 are stored as they always were.
TEST(BoundTextTest, Utf8BytesAreStoredAsText)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const QByteArray whole = QStringLiteral("zażółć 漢字 ").toUtf8().repeated(20000) + "\r\n";
    for (const QByteArray &bytes : {whole.left(whole.size() - 2), QByteArray("a\xC3(b"), QByteArray("x")}) {
        SCOPED_TRACE(bytes.left(12).toStdString());
        const QString expected = QString::fromUtf8(bytes);
        zv::db::Statement st(db, QStringLiteral("SELECT typeof(?1), ?1, length(CAST(?1 AS BLOB))"));
        st.Bind(1, QVariant(bytes), TZvFieldKind::Memo);
        ASSERT_TRUE(st.Step());
        EXPECT_EQ(st.Column(0, TZvFieldKind::Memo).toString(), QStringLiteral("text"));
        EXPECT_EQ(st.Column(1, TZvFieldKind::Memo).toString(), expected);
        EXPECT_EQ(st.Column(2, TZvFieldKind::LargeInt).toLongLong(), expected.toUtf8().size());
    }
    sqlite3_close(db);
}

} // namespace

namespace {

// A text taken over is stored as its UTF-8 whatever character ends a piece
// of the encoding (a pair, two or three bytes, a lone surrogate); a text
// someone else still holds is left as it was.
TEST(BoundTextTest, ATextTakenOverIsStoredAsItsUtf8)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    QString lone = QStringLiteral("x");
    lone.append(QChar(0xD800)).append(QStringLiteral("y"));
    const QString units[] = {QString::fromUcs4(U"\U0001F600"), QStringLiteral("ż"), QStringLiteral("漢"),
                             QStringLiteral("ascii "), lone};
    for (const QString &lead : {QString(), QStringLiteral("a"), QStringLiteral("ab")}) {
        for (const QString &unit : units) {
            const QString text = lead + unit.repeated(700000 / unit.size());
            SCOPED_TRACE(text.mid(lead.size(), 2).toStdString() + " after " + std::to_string(lead.size()));
            const QByteArray utf8 = text.toUtf8();
            for (bool shared : {false, true}) {
                QString taken = shared ? text : QString(text.constData(), text.size());
                zv::db::Statement st(db, QStringLiteral("SELECT typeof(?1), CAST(?1 AS BLOB)"));
                st.TakeText(1, std::move(taken));
                ASSERT_TRUE(st.Step());
                EXPECT_EQ(st.Column(0, TZvFieldKind::Memo).toString(), QStringLiteral("text"));
                EXPECT_TRUE(st.Column(1, TZvFieldKind::Blob).toByteArray() == utf8);
            }
            EXPECT_TRUE(text.toUtf8() == utf8);
        }
    }
    sqlite3_close(db);
}

// A huge value is written with small page caches, each file's own size put
// back after; the value is stored whole.
TEST(BoundTextTest, AHugeValueIsWrittenWithSmallPageCaches)
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("a.db")).toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray attach = "ATTACH '" + dir.filePath(QStringLiteral("b.db")).toUtf8() + "' AS b";
    for (const char *sql : {attach.constData(), "PRAGMA main.cache_size=-16384", "PRAGMA b.cache_size=3000",
                            "CREATE TABLE b.notes (note TEXT)", "BEGIN"})
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    const QString note = QStringLiteral("zażółć gęślą jaźń ").repeated(500000);
    {
        zv::db::Statement st(db, QStringLiteral("INSERT INTO b.notes VALUES (?)"));
        st.TakeText(1, QString(note));
        st.Execute();
    }
    int used = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    EXPECT_LT(used, 4 << 20);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto value = [db](const QString &sql) {
        zv::db::Statement st(db, sql);
        return st.Step() ? st.ColumnAuto(0) : QVariant();
    };
    EXPECT_EQ(value(QStringLiteral("PRAGMA main.cache_size")).toLongLong(), -16384);
    EXPECT_EQ(value(QStringLiteral("PRAGMA b.cache_size")).toLongLong(), 3000);
    EXPECT_EQ(value(QStringLiteral("SELECT note FROM b.notes")).toString(), note);
    sqlite3_close(db);
}

} // namespace
