/*
 * Runs TZvQuery against four people in two groups that SetUp writes afresh for each test, so the
 * expected names, counts and sums follow from those rows. A test gives the SQL first, then binds
 * parameters and asks for a live result, and only then calls Open or ExecSQL. A live result on one
 * table is edited in place and its changes reach the table. Joins and aggregates open as read-only
 * results that can still be searched.
 */
#include "db_fixture.h"

using namespace zv::test;

namespace {

class QueryTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        db->CreateTable(groupsDef());
        addPeople({{QStringLiteral("Łukasz"), 30, 1},
                   {QStringLiteral("adam"), 25, 1},
                   {QStringLiteral("Żaneta"), 41, 2},
                   {QStringLiteral("Ewa"), 35, 2}});
        // The groups take the ids 1 and 2 in this order, so Łukasz and adam belong to Rodzina,
        // Żaneta and Ewa to Praca. Tests that add one more group rely on it getting id 3.
        auto g = openTable(QStringLiteral("groups"));
        for (const char *n : {"Rodzina", "Praca"}) {
            g->Append();
            g->FieldByName("group_name").SetAsString(QString::fromUtf8(n));
            g->Post();
        }
    }
};

TEST_F(QueryTest, NamedParametersIgnoreCaseAndBindByType)
{
    TZvQuery q(db.get(), QStringLiteral("SELECT * FROM people WHERE age >= :Min_Age AND group_id = :GROUP_ID "
                                        "AND (birthday IS NULL OR birthday < :min_age_date) ORDER BY name"));
    // A name counts as a whole: Min_Age and min_age_date are two parameters although one begins
    // with the other.
    ASSERT_EQ(q.Params().Count(), 3);
    q.ParamByName("min_age").SetAsInteger(30);
    q.ParamByName("group_id").SetAsInteger(2);
    q.ParamByName("MIN_AGE_DATE").SetAsDate(QDate(2000, 1, 1));
    q.Open();
    EXPECT_EQ(names(q), (QStringList{"Ewa", "Żaneta"})); // ORDER BY uses the Polish collation
    EXPECT_FALSE(q.CanModify());
    EXPECT_THROW(q.ParamByName("nosuch"), EZvEngineError);
}

TEST_F(QueryTest, ValuesNeverBecomeSql)
{
    TZvQuery q(db.get(), QStringLiteral("SELECT name FROM people WHERE name = :NAME"));
    // Pasted into the text, this value would close the quote and add a condition true for all four
    // rows. Bound, it is compared as one odd name and matches none.
    q.ParamByName("NAME").SetAsString(QStringLiteral("x' OR '1'='1"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(QueryTest, LiveQueryOnOneTableIsEditable)
{
    TZvQuery q(db.get(),
               QStringLiteral("SELECT * FROM people p WHERE p.group_id = :GROUP_ID ORDER BY age DESC"));
    q.RequestLive = true;
    q.ParamByName("GROUP_ID").SetAsInteger(1);
    q.Open();
    ASSERT_TRUE(q.Live());
    EXPECT_EQ(names(q), (QStringList{"Łukasz", "adam"}));
    q.First();
    q.Edit();
    // Łukasz drops from 30 to 20, below adam's 25, so posting must move the row to its new place
    // in the descending order.
    q.FieldByName("age").SetAsInteger(20);
    q.Post();
    EXPECT_EQ(names(q), (QStringList{"adam", "Łukasz"}));
    q.Append();
    q.FieldByName("name").SetAsString(QStringLiteral("Olek"));
    q.FieldByName("group_id").SetAsInteger(1);
    q.FieldByName("age").SetAsInteger(50);
    q.Post();
    EXPECT_EQ(q.FieldByName("name").AsString(), QStringLiteral("Olek"));
    // The cursor stays on the posted row, and at age 50 Olek sorts first; RecNo counts from 1.
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_TRUE(q.Locate("name", QStringLiteral("ADAM"), loCaseInsensitive));
    q.Delete();
    EXPECT_EQ(names(q), (QStringList{"Olek", "Łukasz"}));
    // Four rows plus Olek less adam is four again, counted through a separate table to show that
    // the edits left the query.
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(QueryTest, JoinsAndAggregatesAreReadOnlyResults)
{
    TZvQuery join(db.get(), QStringLiteral(
                                "SELECT p.name, g.group_name, p.group_id, g.group_id FROM people p, groups g "
                                "WHERE p.group_id = g.group_id ORDER BY 2, 1"));
    join.RequestLive = true;
    join.Open();
    EXPECT_FALSE(join.Live());
    EXPECT_EQ(join.FieldCount(), 4);
    // Both tables give a group_id; the second one gets a suffix so that lookups by name stay
    // unambiguous.
    EXPECT_EQ(join.Fields(3).FieldName(), QStringLiteral("group_id_1"));
    EXPECT_EQ(names(join), (QStringList{"Ewa", "Żaneta", "adam", "Łukasz"}));
    EXPECT_THROW(join.Edit(), EZvEngineError);
    EXPECT_TRUE(join.Locate("group_name", QStringLiteral("rodzina"), loCaseInsensitive));
    EXPECT_EQ(join.FieldByName("name").AsString(), QStringLiteral("adam"));

    TZvQuery count(
        db.get(),
        QStringLiteral("SELECT group_id, COUNT(*) AS n, SUM(age) AS total FROM people GROUP BY group_id"));
    count.Open();
    EXPECT_EQ(count.RecordCount(), 2);
    EXPECT_EQ(count.FieldByName("group_id").DataType(), TZvFieldKind::Integer);
    // Group 1 adds up to 30 + 25 = 55 and group 2 to 41 + 35 = 76, so the filter below keeps group
    // 2 alone and the cursor must land on it.
    EXPECT_EQ(count.FieldByName("total").AsInteger(), 55);
    count.SetFilter(QStringLiteral("total > 60"));
    count.SetFiltered(true);
    EXPECT_EQ(count.RecordCount(), 1);
    EXPECT_EQ(count.FieldByName("group_id").AsInteger(), 2);
}

TEST_F(QueryTest, KeptResultOpenedInsideARolledBackTransactionStaysReadable)
{
    // The kept result's temporary table is made inside the transaction, so
    // the rollback takes it; the query reads its rows again.
    db->StartTransaction();
    TZvQuery q(db.get(),
               QStringLiteral("SELECT name, COUNT(*) AS n FROM people GROUP BY name ORDER BY name"));
    q.Open();
    db->Rollback();
    // The names are all different, so grouping by name still gives one row per person.
    EXPECT_EQ(q.RecordCount(), 4);
    EXPECT_EQ(names(q), (QStringList{"adam", "Ewa", "Łukasz", "Żaneta"}));
}

TEST_F(QueryTest, QueryWithDataSourceFollowsItsMaster)
{
    auto groups = openTable(QStringLiteral("groups"), QStringLiteral("Group_id"));
    TZvDataSource src(groups.get());
    TZvQuery q(db.get(), QStringLiteral("SELECT name FROM people WHERE group_id = :group_id ORDER BY name"));
    // Nothing binds :group_id here: its value comes from the master's field of the same name, and
    // moving the master refreshes the open query.
    q.SetDataSource(&src);
    q.Open();
    EXPECT_EQ(names(q), (QStringList{"adam", "Łukasz"}));
    groups->Next();
    EXPECT_EQ(names(q), (QStringList{"Ewa", "Żaneta"}));
}

TEST_F(QueryTest, ExecSqlChangesRowsAndReportsThem)
{
    TZvQuery q(db.get(), QStringLiteral("UPDATE people SET age = age + 1 WHERE group_id = :G"));
    q.ParamByName("G").SetAsInteger(2);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    TZvQuery ins(db.get(), QStringLiteral("INSERT INTO groups (group_name) VALUES (:N)"));
    ins.ParamByName("N").SetAsString(QStringLiteral("Znajomi"));
    ins.ExecSQL();
    EXPECT_EQ(db->LastIdentity(), 3);
    TZvQuery bad(db.get(), QStringLiteral("SELEC nonsense"));
    try {
        bad.Open();
        // FAIL returns from the test and throws nothing here, so the handler below sees only the
        // engine's error.
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_SQL);
    }
}

TEST_F(QueryTest, StaticQueriesDoNotMoveTheLastIdentity)
{
    auto g = openTable(QStringLiteral("groups"));
    g->Append();
    g->FieldByName("group_name").SetAsString(QStringLiteral("Nowa"));
    g->Post();
    TZvQuery q(db.get(), QStringLiteral("SELECT * FROM people"));
    q.Open();
    // Nowa is the third group. An id taken from copying the four people into a result would be 4
    // instead.
    EXPECT_EQ(db->LastIdentity(), 3);
}

} // namespace

namespace {

TEST_F(QueryTest, BlobColumnsReadInLiveAndCopiedQueries)
{
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    const QByteArray bytes("\x00\xff\x10zdjęcie", 10);
    db->Execute(QStringLiteral("UPDATE people SET picture = ? WHERE name = 'Ewa'"), {bytes});
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        TZvQuery q(db.get(), QStringLiteral("SELECT * FROM people WHERE name = :NAME"));
        q.RequestLive = live;
        q.ParamByName("NAME").SetAsString(QStringLiteral("Ewa"));
        q.Open();
        EXPECT_EQ(q.FieldByName("picture").AsBytes(), bytes);
    }
}

} // namespace
