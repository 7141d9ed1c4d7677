#include "db_fixture.h"

#include "platform/db/query.h"
#include "platform/db/sql_statement.h"

using namespace zv::test;

namespace {

constexpr int kRows = 1000;

// A table larger than the first batch of a view, whose sort columns have
// ties, NULLs and names equal but for case, so that going on from the last
// row read must follow every rule of the order.
class ViewBatchesTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        auto t = openTable(QStringLiteral("people"));
        db->StartTransaction();
        for (int i = 0; i < kRows; ++i) {
            t->Append();
            if (i % 7 != 0) {
                const QString name = QStringLiteral("osoba %1").arg(i / 3, 3, 10, QLatin1Char('0'));
                t->FieldByName("name").SetAsString(i % 2 ? name.toUpper() : name);
            }
            if (i % 11 != 0)
                t->FieldByName("age").SetAsInteger(i % 10);
            t->FieldByName("group_id").SetAsInteger(i % 4);
            t->Post();
        }
        db->Commit();
    }

    // The ids of a view read whole at once.
    static std::vector<qint64> wholeView(TZvTable &t)
    {
        std::vector<qint64> ids;
        const int count = t.RecordCount();
        for (int i = 0; i < count; ++i)
            ids.push_back(t.RowIdAt(i));
        return ids;
    }

    // The ids met walking the view row by row.
    static std::vector<qint64> walk(TZvTable &t)
    {
        std::vector<qint64> ids;
        for (t.First(); !t.Eof(); t.Next())
            ids.push_back(*t.CurrentRowId());
        return ids;
    }

    std::unique_ptr<TZvTable> openOrdered(const QString &index, const QString &fieldNames)
    {
        auto t = std::make_unique<TZvTable>(db.get(), QStringLiteral("people"));
        if (!fieldNames.isEmpty())
            t->SetIndexFieldNames(fieldNames);
        else if (!index.isEmpty())
            t->SetIndexName(index);
        t->Open();
        return t;
    }
};

struct Order
{
    const char *index;
    const char *fieldNames;
};

class ViewBatchesOrderTest : public ViewBatchesTest, public ::testing::WithParamInterface<Order>
{
};

TEST_P(ViewBatchesOrderTest, WalkingInBatchesMeetsTheRowsOfTheWholeViewOnceInOrder)
{
    const QString index = QString::fromLatin1(GetParam().index);
    const QString fields = QString::fromLatin1(GetParam().fieldNames);
    auto whole = openOrdered(index, fields);
    const std::vector<qint64> expected = wholeView(*whole);
    ASSERT_EQ(int(expected.size()), kRows);

    auto t = openOrdered(index, fields);
    EXPECT_FALSE(t->ViewComplete());
    EXPECT_EQ(walk(*t), expected);
    EXPECT_TRUE(t->ViewComplete());

    // Moving to the end before anything else reads the rest at once.
    auto last = openOrdered(index, fields);
    last->Last();
    EXPECT_EQ(last->RecNo(), kRows);
    EXPECT_EQ(*last->CurrentRowId(), expected.back());
    last->Prior();
    EXPECT_EQ(*last->CurrentRowId(), expected[kRows - 2]);
}

INSTANTIATE_TEST_SUITE_P(Orders, ViewBatchesOrderTest,
                         ::testing::Values(Order{"NameIndex", ""}, Order{"NameDescIndex", ""},
                                           Order{"AgeIndex", ""}, Order{"", "group_id;name"},
                                           Order{"", "age;name"}, Order{"", ""}));

TEST_F(ViewBatchesTest, MovesSearchesAndCountsReadOnlyAsFarAsTheyNeed)
{
    auto whole = openOrdered(QStringLiteral("NameDescIndex"), QString());
    const std::vector<qint64> expected = wholeView(*whole);

    auto t = openOrdered(QStringLiteral("NameDescIndex"), QString());
    EXPECT_EQ(t->MoveBy(600), 600);
    EXPECT_EQ(t->RecNo(), 601);
    EXPECT_EQ(*t->CurrentRowId(), expected[600]);
    EXPECT_FALSE(t->ViewComplete());
    EXPECT_EQ(t->RowIdAt(800), expected[800]);
    EXPECT_EQ(t->RowIdAt(kRows), 0);

    // A row far past what was read, found by search and by bookmark.
    t = openOrdered(QStringLiteral("NameDescIndex"), QString());
    ASSERT_TRUE(t->Locate("person_id", expected[kRows - 3]));
    EXPECT_EQ(t->RecNo(), kRows - 2);
    t = openOrdered(QStringLiteral("NameDescIndex"), QString());
    EXPECT_TRUE(t->BookmarkValid(expected[900]));
    t->GotoBookmark(expected[900]);
    EXPECT_EQ(t->RecNo(), 901);
    EXPECT_FALSE(t->BookmarkValid(TZvBookmark(kRows + 5)));

    t = openOrdered(QStringLiteral("NameDescIndex"), QString());
    t->SetRecNo(700);
    EXPECT_EQ(*t->CurrentRowId(), expected[699]);
    t = openOrdered(QStringLiteral("NameDescIndex"), QString());
    EXPECT_FALSE(t->ViewComplete());
    EXPECT_EQ(t->RecordCount(), kRows);
    EXPECT_TRUE(t->ViewComplete());
    EXPECT_EQ(t->RecNo(), 1);
}

// A new order keeps the current row where the view has it; a current row
// gone from the view is not looked for to its end.
TEST_F(ViewBatchesTest, ANewViewLooksForTheCurrentRowOnlyWhereItIs)
{
    auto t = openOrdered(QStringLiteral("NameIndex"), QString());
    ASSERT_EQ(t->MoveBy(600), 600);
    const qint64 kept = *t->CurrentRowId();
    t->SetIndexName(QStringLiteral("AgeIndex"));
    EXPECT_EQ(*t->CurrentRowId(), kept);

    t = openOrdered(QStringLiteral("NameIndex"), QString());
    const qint64 gone = *t->CurrentRowId();
    db->Execute(QStringLiteral("DELETE FROM people WHERE person_id = ?"), {gone});
    t->Refresh();
    EXPECT_NE(*t->CurrentRowId(), gone);
    EXPECT_EQ(t->RecNo(), 1);
    EXPECT_FALSE(t->ViewComplete());

    // A caller that goes to the first row anyway: the new order starts there.
    ASSERT_EQ(t->MoveBy(600), 600);
    t->SetIndexName(QStringLiteral("NameDescIndex"), false);
    EXPECT_EQ(t->RecNo(), 1);
    EXPECT_FALSE(t->ViewComplete());
}

TEST_F(ViewBatchesTest, RangesAndFiltersGoOnInBatches)
{
    auto check = [&](const std::function<void(TZvTable &)> &setUp, int expectedCount) {
        auto whole = openOrdered(QStringLiteral("AgeIndex"), QString());
        setUp(*whole);
        const std::vector<qint64> expected = wholeView(*whole);
        EXPECT_EQ(int(expected.size()), expectedCount);
        auto t = openOrdered(QStringLiteral("AgeIndex"), QString());
        setUp(*t);
        EXPECT_EQ(walk(*t), expected);
    };
    check([](TZvTable &t) { t.SetRange({3}, {8}); }, 546);
    check(
        [](TZvTable &t) {
            t.SetFilter(QStringLiteral("group_id <> 1"));
            t.SetFiltered(true);
        },
        750);
    check(
        [](TZvTable &t) {
            t.OnFilterRecord = [](TZvDataSet &ds, bool &accept) {
                accept = ds.FieldByName("group_id").AsInteger() == 2;
            };
            t.SetFiltered(true);
        },
        250);
}

TEST_F(ViewBatchesTest, EditsOfAViewReadInBatchesKeepItsRowNumbers)
{
    auto t = openOrdered(QStringLiteral("NameIndex"), QString());
    const int first = TZvDataSet::PageSize * 2;
    // Deleting the last row read makes the first one not yet read current.
    t->SetRecNo(first);
    ASSERT_FALSE(t->ViewComplete());
    const qint64 deleted = *t->CurrentRowId();
    auto whole = openOrdered(QStringLiteral("NameIndex"), QString());
    std::vector<qint64> expected = wholeView(*whole);
    t->Delete();
    expected.erase(std::find(expected.begin(), expected.end(), deleted));
    EXPECT_EQ(t->RecNo(), first);
    EXPECT_EQ(*t->CurrentRowId(), expected[size_t(first) - 1]);
    EXPECT_EQ(walk(*t), expected);

    // A row inserted far past what was read is current at its place.
    t = openOrdered(QStringLiteral("NameIndex"), QString());
    t->Append();
    t->FieldByName("name").SetAsString(QStringLiteral("osoba 300"));
    t->Post();
    const qint64 added = *t->CurrentRowId();
    whole = openOrdered(QStringLiteral("NameIndex"), QString());
    expected = wholeView(*whole);
    const int at = int(std::find(expected.begin(), expected.end(), added) - expected.begin());
    ASSERT_GT(at, first);
    EXPECT_EQ(t->RecNo(), at + 1);
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("osoba 300"));
    EXPECT_EQ(walk(*t), expected);
}

TEST_F(ViewBatchesTest, ARowMovedByAnotherDataSetIsMetOnce)
{
    auto t = openOrdered(QStringLiteral("NameIndex"), QString());
    ASSERT_FALSE(t->ViewComplete());
    const qint64 moved = t->RowIdAt(5);
    // Another dataset gives a row already read a name at the end of the
    // order, and deletes one not yet read (the last row added, "OSOBA 333").
    auto other = openOrdered(QString(), QString());
    ASSERT_TRUE(other->Locate("person_id", moved));
    other->Edit();
    other->FieldByName("name").SetAsString(QStringLiteral("żółw"));
    other->Post();
    ASSERT_TRUE(other->Locate("person_id", qint64(kRows)));
    other->Delete();

    const std::vector<qint64> ids = walk(*t);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), moved), 1);
    EXPECT_EQ(ids[5], moved); // it keeps its first place
    EXPECT_EQ(std::count(ids.begin(), ids.end(), qint64(kRows)), 0);
    EXPECT_EQ(int(ids.size()), kRows - 1);
    EXPECT_EQ(t->RecordCount(), kRows - 1);
}

// Live queries read their views in batches as tables do, along their
// ORDER BY with ties going by row id.
class LiveQueryBatchesTest : public ViewBatchesTest, public ::testing::WithParamInterface<const char *>
{
protected:
    // The rows of the plain statement, ties by row id in the first term's
    // direction.
    std::vector<qint64> expectedIds(const QString &where, const QString &order)
    {
        const bool desc = order.section(QLatin1Char(','), 0, 0).contains(QLatin1String("DESC"));
        zv::db::Statement st(
            db->Handle(), QStringLiteral("SELECT p.person_id FROM people p WHERE %1 ORDER BY %2, p.rowid%3")
                              .arg(where, order, desc ? QStringLiteral(" DESC") : QString()));
        return st.ColumnInt64List(0);
    }
    std::unique_ptr<TZvQuery> openLive(const QString &where, const QString &order)
    {
        auto q = std::make_unique<TZvQuery>(
            db.get(), QStringLiteral("SELECT * FROM people p WHERE %1 ORDER BY %2").arg(where, order));
        q->RequestLive = true;
        return q;
    }
    static std::vector<qint64> walk(TZvDataSet &q)
    {
        std::vector<qint64> ids;
        for (q.First(); !q.Eof(); q.Next())
            ids.push_back(*q.CurrentRowId());
        return ids;
    }
};

TEST_P(LiveQueryBatchesTest, WalkingInBatchesMeetsTheRowsOfThePlainQueryOnceInOrder)
{
    const QString order = QString::fromLatin1(GetParam());
    // An OR in the query's own condition must stay apart from the
    // conditions that go on from the last row.
    const QString where = QStringLiteral("p.group_id = :G1 OR group_id = :G2");
    const std::vector<qint64> expected = expectedIds(QStringLiteral("p.group_id = 0 OR group_id = 3"), order);
    ASSERT_EQ(int(expected.size()), kRows / 2);

    auto q = openLive(where, order);
    q->ParamByName("G1").SetAsInteger(0);
    q->ParamByName("G2").SetAsInteger(3);
    q->Open();
    ASSERT_TRUE(q->Live());
    EXPECT_FALSE(q->ViewComplete());
    EXPECT_EQ(q->ViewRowCount(), kRows / 2);
    EXPECT_FALSE(q->ViewComplete());
    // Parameters changed while open take effect at the next refresh, not
    // half-way through the view.
    q->ParamByName("G2").SetAsInteger(1);
    EXPECT_EQ(walk(*q), expected);
    EXPECT_TRUE(q->ViewComplete());

    // A filter on top, and a move to the end before anything else.
    auto filtered = openLive(where, order);
    filtered->ParamByName("G1").SetAsInteger(0);
    filtered->ParamByName("G2").SetAsInteger(3);
    filtered->SetFilter(QStringLiteral("age < 7"));
    filtered->SetFiltered(true);
    filtered->Open();
    const std::vector<qint64> expectedFiltered =
        expectedIds(QStringLiteral("(p.group_id = 0 OR group_id = 3) AND age < 7"), order);
    EXPECT_EQ(filtered->ViewRowCount(), int(expectedFiltered.size()));
    filtered->Last();
    EXPECT_EQ(filtered->RecNo(), int(expectedFiltered.size()));
    EXPECT_EQ(walk(*filtered), expectedFiltered);
}

INSTANTIATE_TEST_SUITE_P(Orders, LiveQueryBatchesTest,
                         ::testing::Values("name", "name DESC", "age, name", "+age DESC, +name",
                                           "p.age DESC, p.name ASC", "name COLLATE BINARY", "group_id"));

TEST_F(LiveQueryBatchesTest, TheCountTakenWithTheFirstBatchFollowsALaterChange)
{
    // The order is sorted whole, so the first batch counts the view as well.
    const QString where = QStringLiteral("group_id = :G");
    auto q = openLive(where, QStringLiteral("+age DESC, +name"));
    q->ParamByName("G").SetAsInteger(1);
    q->Open();
    ASSERT_FALSE(q->ViewComplete());
    EXPECT_EQ(q->ViewRowCount(), kRows / 4);
    // Rows written after the batch, through another dataset, are counted.
    auto t = openTable(QStringLiteral("people"));
    for (int i = 0; i < 3; ++i) {
        t->Append();
        t->FieldByName("group_id").SetAsInteger(1);
        t->Post();
    }
    EXPECT_EQ(q->ViewRowCount(), kRows / 4 + 3);
    q->Close();
    q->Open();
    EXPECT_EQ(q->ViewRowCount(), kRows / 4 + 3);
    EXPECT_EQ(int(walk(*q).size()), kRows / 4 + 3);
}

TEST_F(LiveQueryBatchesTest, AnOrderTheKeyCannotFollowIsReadWhole)
{
    for (const char *sql : {"SELECT person_id, age * 2 AS name FROM people WHERE age > 2 ORDER BY name",
                            "SELECT * FROM people ORDER BY 4, 3",
                            "SELECT * FROM people ORDER BY age LIMIT 900", "SELECT * FROM people"}) {
        SCOPED_TRACE(sql);
        TZvQuery q(db.get(), QString::fromLatin1(sql));
        q.RequestLive = true;
        q.Open();
        EXPECT_TRUE(q.ViewComplete());
        zv::db::Statement st(db->Handle(), QString::fromLatin1(sql));
        EXPECT_EQ(q.RecordCount(), int(st.ColumnInt64List(0).size()));
    }
}

} // namespace

namespace {

// A table several times longer than the walk along the order's index that
// the first batch of a filtered view may try, so that both the walk and the
// engine's own plan (after a walk that finds too few rows) are taken.
constexpr int kLongRows = 6000;

struct ProbeCase
{
    const char *filter;  // the dataset's filter text
    const char *sql;     // the same condition in SQL
    const char *index;   // "" = record order
    const char *orderBy; // the order of that index in SQL
};

class FilteredViewStartTest : public DbFixture, public ::testing::WithParamInterface<ProbeCase>
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        db->StartTransaction();
        for (int i = 0; i < kLongRows; ++i)
            db->Execute(QStringLiteral("INSERT INTO people (name, age, group_id) VALUES (?, ?, ?)"),
                        {i % 13 == 0 ? QVariant() : QVariant(QStringLiteral("Osoba %1").arg(i / 5 % 700)),
                         i % 17 == 0 ? QVariant() : QVariant(i % 10),
                         // Group 5 only among the oldest rows: sparse from the other end.
                         i < 40 ? 5 : i % 4});
        db->Commit();
    }
};

TEST_P(FilteredViewStartTest, GivesTheRowsOfThePlainQueryInItsOrder)
{
    const ProbeCase &c = GetParam();
    zv::db::Statement st(db->Handle(), QStringLiteral("SELECT person_id FROM people WHERE %1 ORDER BY %2")
                                           .arg(QLatin1String(c.sql), QLatin1String(c.orderBy)));
    const std::vector<qint64> expected = st.ColumnInt64List(0);

    TZvTable t(db.get(), QStringLiteral("people"));
    if (*c.index)
        t.SetIndexName(QLatin1String(c.index));
    t.SetFilter(QLatin1String(c.filter));
    t.SetFiltered(true);
    t.Open();
    std::vector<qint64> walked;
    for (t.First(); !t.Eof(); t.Next())
        walked.push_back(*t.CurrentRowId());
    EXPECT_EQ(walked, expected);
    // Counted from a fresh start too.
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), int(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilteredViewStartTest,
    ::testing::Values(
        ProbeCase{"group_id <> 1", "group_id <> 1", "NameIndex", "name COLLATE PL, rowid"},
        ProbeCase{"group_id = 2", "group_id = 2", "NameDescIndex", "name COLLATE PL DESC, rowid DESC"},
        ProbeCase{"age = 3 AND group_id = 1", "age = 3 AND group_id = 1", "AgeIndex", "age, rowid"},
        ProbeCase{"group_id = 5", "group_id = 5", "NameDescIndex", "name COLLATE PL DESC, rowid DESC"},
        ProbeCase{"group_id = 5", "group_id = 5", "", "rowid"},
        ProbeCase{"age IS NULL", "age IS NULL", "AgeIndex", "age, rowid"},
        ProbeCase{"person_id < 0", "person_id < 0", "NameIndex", "name COLLATE PL, rowid"},
        ProbeCase{"person_id > 5990", "person_id > 5990", "", "rowid"}));

} // namespace
