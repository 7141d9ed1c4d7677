/*
 * Exercises the dataset layer end to end against a real database: moving the cursor, editing,
 * searching, filtering, linking tables and reporting errors. Most tests open the people table,
 * often by an index, change it through fields between Edit or Append and Post, and then check the
 * current row, the order of names or the error code. A table keeps its own view of the rows, so
 * tests that write past it, by SQL, by a second table or by rolling back, call Refresh before they
 * look again. Error tests catch EZvEngineError and compare its code, not its text.
 */
#include "db_fixture.h"

#include "platform/db/blob_stream.h"
#include "platform/db/sql_statement.h"

using namespace zv::test;

namespace {

// Five people with name, age and group, whose ids run from 1 to 5 in the order given. By NameIndex
// they come as adam, Ewa, Łukasz, zenon, Żaneta; by age as zenon 19, adam 25, Łukasz 30, Ewa 35,
// Żaneta 41. Nearly every expected list, count and record number below rests on these rows, so
// changing one means checking them all.
class DataSetTest : public DbFixture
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
                   {QStringLiteral("Ewa"), 35, 2},
                   {QStringLiteral("zenon"), 19, 2}});
    }
};

TEST_F(DataSetTest, AppendAssignsIdsAndReadsBackEveryKind)
{
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 5);
    t->Append();
    t->FieldByName("name").SetAsString(QStringLiteral("A name that is much longer than twenty"));
    t->FieldByName("active").SetAsBoolean(true);
    t->FieldByName("birthday").SetAsDate(QDate(1990, 2, 28));
    t->FieldByName("alarm").SetAsTime(QTime(7, 30, 15, 250));
    t->FieldByName("balance").SetAsCurrency(1234.5678);
    t->FieldByName("created_on").SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
    t->FieldByName("notes").SetAsString(QStringLiteral("zażółć\ngęślą jaźń"));
    t->Post();
    // The five rows of the setup took ids 1 to 5.
    EXPECT_EQ(db->LastIdentity(), 6);

    ASSERT_TRUE(t->Locate("person_id", 6));
    // The name field holds 20 characters. Longer text is cut without an error, and the space that
    // ends up last is kept.
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("A name that is much "));
    EXPECT_TRUE(t->FieldByName("active").AsBoolean());
    EXPECT_EQ(t->FieldByName("birthday").AsDate(), QDate(1990, 2, 28));
    EXPECT_EQ(t->FieldByName("alarm").AsTime(), QTime(7, 30, 15, 250));
    EXPECT_DOUBLE_EQ(t->FieldByName("balance").AsCurrency(), 1234.5678);
    EXPECT_EQ(t->FieldByName("created_on").AsDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
    EXPECT_EQ(t->FieldByName("notes").AsString(), QStringLiteral("zażółć\ngęślą jaźń"));
    // Fields left unassigned are stored as null, not as zero or empty.
    EXPECT_TRUE(t->FieldByName("age").IsNull());
    EXPECT_TRUE(t->FieldByName("picture").IsNull());
}

TEST_F(DataSetTest, TextGivenAsUtf8IsStoredAsText)
{
    auto t = openTable(QStringLiteral("people"));
    // The repeated text is 28 bytes long in UTF-8, so the whole is 280,000 bytes, with line breaks
    // and two-byte letters throughout.
    const QByteArray notes = QStringLiteral("zażółć\r\ngęślą jaźń ").toUtf8().repeated(10000);
    t->Append();
    t->FieldByName("name").SetAsUtf8Text(QStringLiteral("Żaneta Kowalska-Nowakowska").toUtf8());
    t->FieldByName("notes").SetAsUtf8Text(notes);
    EXPECT_EQ(t->FieldByName("notes").AsString(), QString::fromUtf8(notes)); // while edited
    t->Post();
    // Taken before the next Append, whose Post replaces the last identity.
    const int id = int(db->LastIdentity());
    // The same writer then takes a text as usual.
    t->Append();
    t->FieldByName("notes").SetAsString(QStringLiteral("krótko"));
    t->Post();

    ASSERT_TRUE(t->Locate("person_id", id));
    // The limit counts characters, not bytes: these 20 characters take 21 bytes because Ż needs
    // two.
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Żaneta Kowalska-Nowa"));
    EXPECT_EQ(t->FieldByName("notes").AsString(), QString::fromUtf8(notes));
    // Asks SQLite for the storage class itself. Text handed over as bytes must not end up as a
    // blob, and reading it back through the field would not show the difference.
    zv::db::Statement st(db->Handle(),
                         QStringLiteral("SELECT typeof(notes) FROM people WHERE person_id = ?"));
    st.Bind(1, id);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.ColumnAuto(0).toString(), QStringLiteral("text"));
}

TEST_F(DataSetTest, CursorWalksIndexOrderWithPolishCollation)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    // The walk ends past the last row, which is why Eof holds afterwards.
    EXPECT_EQ(names(*t), (QStringList{"adam", "Ewa", "Łukasz", "zenon", "Żaneta"}));
    EXPECT_TRUE(t->Eof());
    t->SetIndexName(QStringLiteral("NameDescIndex"));
    EXPECT_EQ(names(*t), (QStringList{"Żaneta", "zenon", "Łukasz", "Ewa", "adam"}));
    t->SetIndexName(QString());
    // With no index the rows come in the order they were added.
    EXPECT_EQ(names(*t), (QStringList{"Łukasz", "adam", "Żaneta", "Ewa", "zenon"}));
    t->Last();
    EXPECT_EQ(t->RecNo(), 5);
    // Last sets Eof at once, with the last row still current. Going back from the first row
    // likewise sets Bof and stays on record 1.
    EXPECT_TRUE(t->Eof());
    t->Prior();
    EXPECT_EQ(t->RecNo(), 4);
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName("name").AsString(), "adam");
    t->First();
    t->Prior();
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->RecNo(), 1);
}

TEST_F(DataSetTest, EditPostKeepsTheRowCurrentAtItsNewPlace)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    ASSERT_TRUE(t->Locate("name", QStringLiteral("adam")));
    t->Edit();
    t->FieldByName("name").SetAsString(QStringLiteral("Zygmunt"));
    EXPECT_EQ(t->State(), dsEdit);
    t->Post();
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->FieldByName("name").AsString(), "Zygmunt");
    // The order is now Ewa, Łukasz, zenon, Zygmunt, Żaneta. The cursor follows the edited row from
    // place 1 to 4 instead of staying at its old number.
    EXPECT_EQ(t->RecNo(), 4); // after zenon, before Żaneta
    t->Edit();
    t->FieldByName("name").SetAsString(QStringLiteral("changed"));
    t->Cancel();
    EXPECT_EQ(t->FieldByName("name").AsString(), "Zygmunt");
}

TEST_F(DataSetTest, DeleteLandsOnTheNextRowAndOnThePreviousAtTheEnd)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    ASSERT_TRUE(t->Locate("name", QStringLiteral("Łukasz")));
    t->Delete();
    // The row after the deleted one becomes current. Below, Żaneta is deleted as the last row, so
    // the cursor falls back to the one before.
    EXPECT_EQ(t->FieldByName("name").AsString(), "zenon");
    EXPECT_EQ(t->RecordCount(), 4);
    t->Last();
    t->Delete();
    EXPECT_EQ(t->FieldByName("name").AsString(), "zenon");
    // Works without any move because Delete always leaves the cursor on a remaining row, until
    // none is left. One more Delete then raises an error.
    while (!t->IsEmpty())
        t->Delete();
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Bof());
    EXPECT_THROW(t->Delete(), EZvEngineError);
}

TEST_F(DataSetTest, EventsFireInTheirOrder)
{
    TZvTable t(db.get(), QStringLiteral("people"));
    QStringList log;
    t.BeforeOpen = [&](TZvDataSet &) { log << "BeforeOpen"; };
    t.AfterOpen = [&](TZvDataSet &) { log << "AfterOpen"; };
    // Runs while the new row is being set up, so values set here act as defaults.
    t.OnNewRecord = [&](TZvDataSet &ds) {
        log << "OnNewRecord";
        ds.FieldByName("age").SetAsInteger(1);
    };
    // Fields can still be written here and go into the same post; the check of created_on below
    // depends on it.
    t.BeforePost = [&](TZvDataSet &ds) {
        log << (ds.State() == dsInsert ? "BeforePost(insert)" : "BeforePost(edit)");
        ds.FieldByName("created_on").SetAsDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    };
    t.AfterPost = [&](TZvDataSet &) { log << "AfterPost"; };
    t.BeforeDelete = [&](TZvDataSet &) { log << "BeforeDelete"; };
    t.AfterDelete = [&](TZvDataSet &) { log << "AfterDelete"; };
    t.Open();
    // Attached after Open so that opening adds nothing to the log. It is in place for Append and
    // Post, yet the expected list has no scroll for them; the one scroll comes from Delete, after
    // AfterDelete.
    t.AfterScroll = [&](TZvDataSet &) { log << "AfterScroll"; };
    t.Append();
    t.Post();
    EXPECT_EQ(t.FieldByName("age").AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("created_on").AsDateTime().date(), QDate(2020, 1, 1));
    t.Delete();
    EXPECT_EQ(log, (QStringList{"BeforeOpen", "AfterOpen", "OnNewRecord", "BeforePost(insert)", "AfterPost",
                                "BeforeDelete", "AfterDelete", "AfterScroll"}));
}

TEST_F(DataSetTest, BeforePostThatRaisesKeepsTheEditOpen)
{
    auto t = openTable(QStringLiteral("people"));
    t->BeforePost = [](TZvDataSet &) { throw EZvEngineError(ZV_ERR_GENERAL, "refused"); };
    t->Edit();
    t->FieldByName("age").SetAsInteger(99);
    EXPECT_THROW(t->Post(), EZvEngineError);
    // The failed post keeps the typed values and the edit state, so the caller can correct them
    // and post again or cancel.
    EXPECT_EQ(t->State(), dsEdit);
    t->Cancel();
    // Reading the row again shows that 30 is what the database holds, not just what Cancel put
    // back in memory.
    t->Refresh();
    EXPECT_EQ(t->FieldByName("age").AsInteger(), 30);
}

// One search: field names joined by semicolons, with the values in the same order. Zero for the
// options asks for an exact match that respects case.
struct LocateCase
{
    const char *name;
    const char *fields;
    QVariantList values;
    int options;
    const char *expected; // name found, or nullptr
};

class LocateTest : public DataSetTest, public ::testing::WithParamInterface<LocateCase>
{
};

TEST_P(LocateTest, FindsTheFirstRowInViewOrder)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    const LocateCase &c = GetParam();
    // Starting at the last row shows that the search covers the view from its first row and not
    // from the cursor on.
    t->Last();
    const bool found = t->Locate(QString::fromLatin1(c.fields), c.values, c.options);
    EXPECT_EQ(found, c.expected != nullptr);
    // A failed search must leave the cursor where it was, on Żaneta.
    if (c.expected)
        EXPECT_EQ(t->FieldByName("name").AsString(), QString::fromUtf8(c.expected));
    else
        EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Żaneta")); // did not move
}

// Group 2 holds Żaneta, Ewa and zenon in the order added, but the search by group must find Ewa,
// who is first by name. Partial matches compare the start of the value: "ze" finds "zenon".
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateTest,
    ::testing::Values(
        LocateCase{"Exact", "name", {QStringLiteral("Ewa")}, 0, "Ewa"},
        LocateCase{"ExactIsCaseSensitive", "name", {QStringLiteral("ewa")}, 0, nullptr},
        LocateCase{"CaseInsensitive", "name", {QStringLiteral("ŁUKASZ")}, loCaseInsensitive, "Łukasz"},
        LocateCase{"PartialCaseInsensitive",
                   "name",
                   {QStringLiteral("ża")},
                   loCaseInsensitive | loPartialKey,
                   "Żaneta"},
        LocateCase{"PartialCaseSensitive", "name", {QStringLiteral("ze")}, loPartialKey, "zenon"},
        LocateCase{"TwoFields", "group_id;age", {2, 35}, 0, "Ewa"},
        LocateCase{"FirstInOrderOfSeveral", "group_id", {2}, 0, "Ewa"},
        LocateCase{"Missing", "age", {77}, 0, nullptr}),
    [](const auto &p) { return std::string(p.param.name); });

// One filter text with its options and the names it should leave, in NameIndex order.
struct FilterCase
{
    const char *name;
    const char *filter;
    int options;
    QStringList expected;
};

class FilterTest : public DataSetTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(FilterTest, ShowsOnlyMatchingRows)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    t->SetFilter(QString::fromUtf8(GetParam().filter));
    t->SetFilterOptions(GetParam().options);
    // Setting the text and options alone does not filter; this switch does. Turning it off brings
    // back all five rows with the text still set.
    t->SetFiltered(true);
    EXPECT_EQ(names(*t), GetParam().expected);
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), 5);
}

// A star at the end of a text matches any continuation, unless foNoPartialCompare makes it an
// ordinary character. In AndOr, Łukasz is in group 1 but fails age < 28, while zenon enters by
// name. In IsNull no birthday is set, so only adam, aged 25, drops out. The doubled quote stands
// for one quote inside the text: the filter is accepted and matches nobody.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        FilterCase{"Number", "age > 30", 0, {"Ewa", "Żaneta"}},
        FilterCase{"AndOr", "(group_id = 1 AND age < 28) OR name = 'zenon'", 0, {"adam", "zenon"}},
        FilterCase{"Text", "name = 'Ewa'", 0, {"Ewa"}},
        FilterCase{"TextCaseInsensitive", "name = 'EWA'", foCaseInsensitive, {"Ewa"}},
        FilterCase{"PrefixStar", "name = 'ż*'", foCaseInsensitive, {"Żaneta"}},
        FilterCase{"StarLiteralWithoutPartial", "name = 'ż*'", foNoPartialCompare, {}},
        FilterCase{"IsNull", "birthday IS NULL AND NOT age = 25", 0, {"Ewa", "Łukasz", "zenon", "Żaneta"}},
        FilterCase{"QuotesInText", "name = 'O''Brien'", 0, {}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(DataSetTest, FilterWithUnknownFieldOrInjectionIsRefused)
{
    auto t = openTable(QStringLiteral("people"));
    t->SetFilter(QStringLiteral("nosuch = 1"));
    // The text is taken as given above and examined when the filter is switched on, so the error
    // appears here.
    EXPECT_THROW(t->SetFiltered(true), EZvEngineError);
    t->SetFiltered(false);
    t->SetFilter(QStringLiteral("age = 1; DROP TABLE people"));
    try {
        t->SetFiltered(true);
        FAIL() << "accepted";
    } catch (const EZvEngineError &e) {
        // A filter is one condition; a second statement after a semicolon is refused as a filter
        // error, and the table is still there afterwards.
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_FILTER);
    }
    t->SetFiltered(false);
    EXPECT_TRUE(db->TableExists("people"));
}

TEST_F(DataSetTest, OnFilterRecordCallback)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("AgeIndex"));
    t->OnFilterRecord = [](TZvDataSet &ds, bool &accept) {
        accept = ds.FieldByName("age").AsInteger() % 2 == 1;
    };
    t->SetFiltered(true);
    // The odd ages 19, 25, 35 and 41 remain, in age order; Łukasz at 30 is left out.
    EXPECT_EQ(names(*t), (QStringList{"zenon", "adam", "Ewa", "Żaneta"}));
}

TEST_F(DataSetTest, RangesAndFindKeyUseTheCurrentIndex)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("AgeIndex"));
    // Both ends belong to the range: 25 and 35 are included, with 30 between them.
    t->SetRange({25}, {35});
    EXPECT_EQ(names(*t), (QStringList{"adam", "Łukasz", "Ewa"}));
    t->CancelRange();
    EXPECT_EQ(t->RecordCount(), 5);
    EXPECT_TRUE(t->FindKey({41}));
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Żaneta"));
    EXPECT_FALSE(t->FindKey({42}));
    // With no exact 33, the cursor goes to the next higher key, 35. FindKey above returns false
    // for a missing key instead.
    t->FindNearest({33});
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Ewa"));
    t->SetIndexName(QStringLiteral("NameIndex"));
    EXPECT_TRUE(t->FindKey({QStringLiteral("ŻANETA")})); // case-insensitive index
    // The upper bound is compared as a whole key, not as a prefix. "Łukasz" is longer than "ł" and
    // so sorts after it and falls outside; the bound "łz" in the next range lets it in because u
    // comes before z.
    t->SetRange({QStringLiteral("e")}, {QStringLiteral("ł")});
    EXPECT_EQ(names(*t), (QStringList{"Ewa"}));
    t->SetRange({QStringLiteral("e")}, {QStringLiteral("łz")});
    EXPECT_EQ(names(*t), (QStringList{"Ewa", "Łukasz"}));
}

TEST_F(DataSetTest, BookmarksStayValidUntilTheRowIsDeleted)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    ASSERT_TRUE(t->Locate("name", QStringLiteral("Ewa")));
    const TZvBookmark bm = t->GetBookmark();
    t->First();
    EXPECT_TRUE(t->BookmarkValid(bm));
    t->GotoBookmark(bm);
    EXPECT_EQ(t->FieldByName("name").AsString(), "Ewa");
    TZvTable other(db.get(), QStringLiteral("people"));
    other.Open();
    ASSERT_TRUE(other.Locate("name", QStringLiteral("Ewa")));
    // The delete goes through a second table object, so the first one learns of it at its Refresh.
    other.Delete();
    t->Refresh();
    EXPECT_FALSE(t->BookmarkValid(bm));
    EXPECT_THROW(t->GotoBookmark(bm), EZvEngineError);
    // A bookmark that was never taken from a row is not valid either.
    EXPECT_FALSE(t->BookmarkValid(TZvBookmark()));
}

TEST_F(DataSetTest, RefreshKeepsTheCurrentRowAndSeesOtherWriters)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    ASSERT_TRUE(t->Locate("name", QStringLiteral("Łukasz")));
    int refreshed = 0;
    t->AfterRefresh = [&](TZvDataSet &) { ++refreshed; };
    // A second session with its own database object on the same directory stands for another
    // program writing the same data.
    TZvSession otherSession;
    TZvDatabase otherDb(&otherSession, "Other");
    otherDb.SetDirectory(dir.path());
    TZvTable other(&otherDb, QStringLiteral("people"));
    other.Open();
    other.Append();
    other.FieldByName("name").SetAsString(QStringLiteral("Aaron"));
    other.Post();
    t->Refresh();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(t->RecordCount(), 6);
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Łukasz"));
    // "Aaron" sorts before "adam", so Łukasz moves from record 3 to 4 and stays current.
    EXPECT_EQ(t->RecNo(), 4);
}

TEST_F(DataSetTest, MasterDetailFollowsTheMasterAndCanBeSwitched)
{
    {
        auto g = openTable(QStringLiteral("groups"));
        // The two groups get ids 1 and 2, the numbers that the people rows already carry.
        for (const char *n : {"Rodzina", "Praca"}) {
            g->Append();
            g->FieldByName("group_name").SetAsString(QString::fromUtf8(n));
            g->Post();
        }
    }
    auto groups = openTable(QStringLiteral("groups"), QStringLiteral("Group_id"));
    TZvDataSource ds(groups.get());
    TZvTable people(db.get(), QStringLiteral("people"));
    // The detail table's index names the field to match, and MasterFields names the master's field
    // whose value it must equal.
    people.SetIndexName(QStringLiteral("Group_id"));
    people.SetMasterFields(QStringLiteral("group_id"));
    people.SetMasterSource(&ds);
    people.Open();
    // Group 1 has Łukasz and adam. Moving the master to group 2 switches the detail to the other
    // three, with no call on the detail table.
    EXPECT_EQ(people.RecordCount(), 2);
    groups->Next();
    EXPECT_EQ(people.RecordCount(), 3);
    people.Append();
    people.FieldByName("name").SetAsString(QStringLiteral("nowy"));
    people.Post();
    EXPECT_EQ(people.FieldByName("group_id").AsInteger(), 2); // takes the master's key
    EXPECT_EQ(people.RecordCount(), 4);
    people.SetMasterSource(nullptr);
    // Without a master all rows show: the five from the setup plus the one just added.
    EXPECT_EQ(people.RecordCount(), 6);
    TZvDataSource none;
    people.SetMasterSource(&none); // a source without a dataset shows nothing
    EXPECT_EQ(people.RecordCount(), 0);
}

TEST_F(DataSetTest, CalculatedAndLookupFields)
{
    {
        auto g = openTable(QStringLiteral("groups"));
        g->Append();
        g->FieldByName("group_name").SetAsString(QStringLiteral("Rodzina"));
        g->Post();
    }
    auto groups = openTable(QStringLiteral("groups"));
    TZvTable t(db.get(), QStringLiteral("people"));
    t.SetIndexName(QStringLiteral("NameIndex"));
    t.AddCalculatedField(QStringLiteral("label"), TZvFieldKind::String, 40);
    // The arguments after the size are the dataset to look in, its key field, the field to fetch
    // and the field of this table that holds the key.
    t.AddLookupField(QStringLiteral("group_name"), TZvFieldKind::String, 25, groups.get(), "group_id",
                     "group_name", "group_id");
    t.OnCalcFields = [](TZvDataSet &ds) {
        ds.FieldByName("label").SetAsString(ds.FieldByName("name").AsString() + " (" +
                                            ds.FieldByName("age").AsString() + ")");
    };
    t.Open();
    // The first row by name is adam, aged 25. His group 1 exists, so the lookup finds its name.
    EXPECT_EQ(t.FieldByName("label").AsString(), QStringLiteral("adam (25)"));
    EXPECT_EQ(t.FieldByName("group_name").AsString(), QStringLiteral("Rodzina"));
    EXPECT_EQ(t.FieldByName("label").FieldKind(), fkCalculated);
    t.Last();
    EXPECT_TRUE(t.FieldByName("group_name").IsNull()); // group 2 does not exist
    // A calculated field takes values from within OnCalcFields; assigning it from outside raises
    // an error.
    EXPECT_THROW(t.FieldByName("label").SetAsString("x"), EZvEngineError);
}

// Rows come from the database a page at a time, but a row's calculated
// fields are computed only when the row is first used: a list computes the
// rows it shows, and a row written meanwhile is read as written.
TEST_F(DataSetTest, CalculatedFieldsAreComputedForTheRowsUsed)
{
    TZvTable t(db.get(), QStringLiteral("people"));
    t.SetIndexName(QStringLiteral("NameIndex"));
    t.AddCalculatedField(QStringLiteral("label"), TZvFieldKind::String, 40);
    int computed = 0;
    t.OnCalcFields = [&computed](TZvDataSet &ds) {
        // Counts how often a row is computed, which shows whether rows are computed on first use
        // or as a whole page.
        ++computed;
        ds.FieldByName("label").SetAsString(ds.FieldByName("name").AsString() + " (" +
                                            ds.FieldByName("age").AsString() + ")");
    };
    t.Open();
    EXPECT_EQ(t.FieldByName("label").AsString(), QStringLiteral("adam (25)"));
    EXPECT_EQ(computed, 1);
    const int label = t.FieldByName("label").Index();
    // ValueAt takes a row number from 0, so row 3 is the fourth by name. The counter rises by one,
    // which shows that rows 1 and 2 were skipped.
    EXPECT_EQ(t.ValueAt(3, label).toString(), QStringLiteral("zenon (19)"));
    EXPECT_EQ(computed, 2);

    // This write goes past the table object. After Refresh the label of row 1 must be built from
    // the new age and not come from an earlier result.
    db->Execute(QStringLiteral("UPDATE people SET age = 50 WHERE name = 'Ewa'"));
    t.Refresh();
    EXPECT_EQ(t.ValueAt(1, label).toString(), QStringLiteral("Ewa (50)"));
    EXPECT_EQ(t.ValueAt(3, label).toString(), QStringLiteral("zenon (19)"));
}

// A folder tree whose rows look up their parent's name in the same dataset:
// computing one row reads its ancestors, and the rows read meanwhile must not
// move or drop the row being computed.
TEST_F(DataSetTest, LookupIntoItsOwnTableReadsTheWholeChainOfParents)
{
    TZvTableDef def;
    def.Name = QStringLiteral("folders");
    def.Fields = {TZvFieldDef::AutoInc("folder_id"), TZvFieldDef::Integer("parent_id"),
                  TZvFieldDef::String("name", 40)};
    def.Indexes = {TZvIndexDef("Folder_id", "folder_id", ixPrimary)};
    db->CreateTable(def);
    constexpr int kDepth = 200;
    {
        auto fill = openTable(QStringLiteral("folders"));
        db->StartTransaction();
        for (int i = 1; i <= kDepth; ++i) {
            fill->Append();
            // Folder 1 has folder 2 as parent and folder 2 has folder 1. A lookup that followed
            // parents without noticing a repeated row would never end.
            fill->FieldByName("parent_id").SetAsInteger(i == 1 ? 2 : i - 1); // 1 and 2: a cycle
            fill->FieldByName("name").SetAsString(QStringLiteral("folder %1").arg(i));
            fill->Post();
        }
        db->Commit();
    }
    TZvTable t(db.get(), QStringLiteral("folders"));
    // The lookup dataset is the table itself, so computing one row's parent name can require
    // reading another row of the same table.
    t.AddLookupField(QStringLiteral("parent_name"), TZvFieldKind::String, 40, &t, "folder_id", "name",
                     "parent_id");
    t.Open();
    t.Last(); // reads the whole chain of ancestors down to the cycle
    EXPECT_EQ(t.FieldByName("parent_name").AsString(), QStringLiteral("folder %1").arg(kDepth - 1));
    // Walks all 200 rows to show that reading parents on the way neither moves the cursor nor
    // mixes up rows. Each expected name is the folder one number lower, except for folder 1, whose
    // parent is 2.
    for (t.First(); !t.Eof(); t.Next()) {
        const int id = t.FieldByName("folder_id").AsInteger();
        SCOPED_TRACE(id);
        EXPECT_EQ(t.FieldByName("parent_name").AsString(),
                  QStringLiteral("folder %1").arg(id == 1 ? 2 : id - 1));
    }
}

TEST_F(DataSetTest, FieldTextEventsAndValueChecks)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    TZvField &notes = t->FieldByName("notes");
    // The flag is true when the text is wanted for display and false when it is wanted for
    // editing. Leaving the text alone in the second case gives the stored value, so Text() below
    // keeps its line breaks.
    notes.OnGetText = [](TZvField &f, QString &text, bool display) {
        if (display)
            text = f.AsString().split('\n').join(QStringLiteral("  "));
    };
    // SetText goes through this handler while SetAsInteger does not, so the handler can store its
    // result without calling itself. "21" is stored as 42.
    t->FieldByName("age").OnSetText = [](TZvField &f, const QString &text) {
        f.SetAsInteger(text.toInt() * 2);
    };
    t->Edit();
    notes.SetAsString(QStringLiteral("a\nb\nc"));
    t->FieldByName("age").SetText(QStringLiteral("21"));
    // Neither refused value may disturb the field: it must still hold 42 after the post.
    EXPECT_THROW(t->FieldByName("age").SetAsString(QStringLiteral("abc")), EZvEngineError);
    EXPECT_THROW(t->FieldByName("age").SetAsInteger(40000), EZvEngineError); // small integer
    t->Post();
    EXPECT_EQ(notes.DisplayText(), QStringLiteral("a  b  c"));
    EXPECT_EQ(notes.Text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(t->FieldByName("age").AsInteger(), 42);
    EXPECT_THROW(t->FieldByName("age").SetAsInteger(1), EZvEngineError); // not editing
    // An unknown field name raises an error instead of giving an empty field.
    EXPECT_THROW(t->FieldByName("nosuch"), EZvEngineError);
}

TEST_F(DataSetTest, BlobStreamWritesAndReadsBytes)
{
    auto t = openTable(QStringLiteral("people"));
    QByteArray bytes;
    // The values run from 0 to 250, zero bytes included, so text handling on the way would show.
    // As 50000 is not a multiple of 251, the two halves differ and a swapped or repeated half
    // would be noticed.
    for (int i = 0; i < 100000; ++i)
        bytes.append(char(i % 251));
    t->Edit();
    {
        // The inner block ends the stream before Post, and the two writes must join up into one
        // value.
        TZvBlobStream out(t->FieldByName("picture"), QIODevice::WriteOnly);
        out.write(bytes.left(50000));
        out.write(bytes.mid(50000));
    }
    t->Post();
    // Makes the read below come from the database and not from the row just edited.
    t->Refresh();
    TZvBlobStream in(t->FieldByName("picture"), QIODevice::ReadOnly);
    EXPECT_EQ(in.size(), bytes.size());
    EXPECT_EQ(in.readAll(), bytes);
    // Writing needs the row in edit or insert state, and after the post it is in neither.
    EXPECT_THROW(TZvBlobStream(t->FieldByName("picture"), QIODevice::WriteOnly), EZvEngineError);
}

TEST_F(DataSetTest, UniqueCaseInsensitiveIndexRefusesDuplicates)
{
    auto g = openTable(QStringLiteral("groups"));
    g->Append();
    g->FieldByName("group_name").SetAsString(QStringLiteral("Żółw"));
    g->Post();
    g->Append();
    // Differs from the first name in case alone, Polish letters included, so the unique index has
    // to fold ż, ó and ł to see the duplicate.
    g->FieldByName("group_name").SetAsString(QStringLiteral("żÓŁW"));
    try {
        g->Post();
        FAIL() << "duplicate accepted";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
    }
    // A key violation leaves the new row open like any other failed post. Cancel then drops it and
    // one group remains.
    EXPECT_EQ(g->State(), dsInsert);
    g->Cancel();
    EXPECT_EQ(g->RecordCount(), 1);
}

TEST_F(DataSetTest, RollbackUndoesEveryWriteOfTheTransaction)
{
    auto t = openTable(QStringLiteral("people"));
    db->StartTransaction();
    t->Append();
    t->FieldByName("name").SetAsString("temp");
    t->Post();
    t->First();
    t->Delete();
    // One row added and one deleted leaves five, the same count as after the rollback. That is why
    // the last two checks look for the rows by name.
    EXPECT_EQ(t->RecordCount(), 5);
    db->Rollback();
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), 5);
    EXPECT_FALSE(t->Locate("name", QStringLiteral("temp")));
    EXPECT_TRUE(t->Locate("name", QStringLiteral("Łukasz")));
}

TEST_F(DataSetTest, DiskFullGivesItsCodeAndLosesNothing)
{
    db->StartTransaction();
    // Limits the file to 40 pages, at most 2.6 MB even with SQLite's largest page of 65,536 bytes.
    // The loop below asks for 10000 rows of 500 characters, about 5 MB, so it must run out of
    // space.
    db->Execute(QStringLiteral("PRAGMA tbl.max_page_count = 40"));
    db->Commit();
    auto t = openTable(QStringLiteral("people"));
    db->StartTransaction();
    int code = 0;
    try {
        for (int i = 0; i < 10000; ++i) {
            t->Append();
            t->FieldByName("notes").SetAsString(QString(500, QLatin1Char('x')));
            t->Post();
        }
    } catch (const EZvEngineError &e) {
        code = e.ErrorCode();
        // The failed post left the new row open; it is given up before the transaction is rolled
        // back.
        t->Cancel();
    }
    db->Rollback();
    EXPECT_EQ(code, ZV_ERR_DISKFULL);
    t->Refresh();
    // The rows posted before the space ran out went with the rollback, and the original five are
    // still readable.
    EXPECT_EQ(t->RecordCount(), 5);
}

TEST_F(DataSetTest, DisableControlsHoldsNotificationsUntilEnabled)
{
    auto t = openTable(QStringLiteral("people"));
    // Counts the two kinds of notice separately: a change of the data and a mere move of the
    // cursor.
    struct Counter : TZvDataLink
    {
        int changed = 0, scrolled = 0;
        void DataSetChanged() override { ++changed; }
        void DataSetScrolled() override { ++scrolled; }
    } counter;
    t->AddLink(&counter);
    t->DisableControls();
    t->First();
    t->Next();
    t->Edit();
    t->FieldByName("age").SetAsInteger(3);
    t->Post();
    EXPECT_EQ(counter.changed + counter.scrolled, 0);
    t->EnableControls();
    // Everything held back arrives as a single change notice, however many moves and posts took
    // place.
    EXPECT_EQ(counter.changed, 1);
    t->Next();
    EXPECT_EQ(counter.scrolled, 1);
    // The counter is declared after the table and so destroyed before it; it is taken off the list
    // while it still exists.
    t->RemoveLink(&counter);
}

TEST_F(DataSetTest, ExclusiveOpenIsRefusedWhileTheTableIsOpen)
{
    auto shared = openTable(QStringLiteral("people"));
    TZvTable excl(db.get(), QStringLiteral("people"));
    excl.Exclusive = true;
    try {
        excl.Open();
        FAIL() << "opened";
    } catch (const EZvEngineError &e) {
        // An exclusive open fails while any other table object has the table open, and the error
        // code says it is in use.
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_INUSE);
    }
    shared->Close();
    excl.Open();
    // It works the other way round too: while the exclusive table is open, an ordinary open is
    // refused. Closing it lifts the refusal.
    EXPECT_THROW(openTable(QStringLiteral("people")), EZvEngineError);
    excl.Close();
    EXPECT_NO_THROW(openTable(QStringLiteral("people")));
}

TEST_F(DataSetTest, MissingTableAndIndexGiveTheirCodes)
{
    TZvTable t(db.get(), QStringLiteral("nosuch"));
    try {
        t.Open();
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_NOTFOUND);
    }
    TZvTable p(db.get(), QStringLiteral("people"));
    p.SetIndexName(QStringLiteral("NoIndex"));
    try {
        p.Open();
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_INDEXNOTFOUND);
    }
    // A failed open leaves the table closed, so the same object can be opened once the bad index
    // name is removed.
    EXPECT_FALSE(p.Active());
    p.SetIndexName(QString());
    EXPECT_NO_THROW(p.Open());
}

TEST_F(DataSetTest, EditingEveryRowKeepsTheViewUnlessTheOrderChanges)
{
    addPeople({});
    {
        TZvTable fill(db.get(), QStringLiteral("people"));
        fill.Open();
        db->StartTransaction();
        for (int i = 0; i < 2000; ++i) {
            fill.Append();
            fill.FieldByName("name").SetAsString(QStringLiteral("p%1").arg(i));
            fill.Post();
        }
        db->Commit();
    }
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    // The number of times the view has been built so far; an unchanged number after the loop
    // proves that the edits caused no rebuild.
    const qint64 builds = t->ViewBuilds();
    int visited = 0;
    // Notes are not part of NameIndex, so a post must leave the row in place. If posts moved rows
    // or the cursor, the walk would skip or repeat some and the count of 2005, the 2000 added plus
    // the first five, would be off.
    for (t->First(); !t->Eof(); t->Next(), ++visited) {
        t->Edit();
        t->FieldByName("notes").SetAsString(QStringLiteral("odwiedzony"));
        t->Post();
    }
    EXPECT_EQ(visited, 2005);
    EXPECT_EQ(t->ViewBuilds(), builds);
    // Counts by SQL, apart from the table's own view, that every row was really written.
    TZvQuery check(db.get(), QStringLiteral("SELECT count(*) AS n FROM people WHERE notes = 'odwiedzony'"));
    check.Open();
    EXPECT_EQ(check.FieldByName("n").AsInteger(), 2005);
    // A change of the sort key moves the row and rebuilds.
    t->First();
    t->Edit();
    t->FieldByName("name").SetAsString(QStringLiteral("żółw"));
    t->Post();
    // adam, first by name, becomes "żółw" and sorts after "Żaneta" because ó follows a, which
    // makes it the last of 2005.
    EXPECT_EQ(t->RecNo(), 2005);
    EXPECT_GT(t->ViewBuilds(), builds);
}

TEST_F(DataSetTest, StrictChangeDetectionSeesOtherSessionsWithoutRefresh)
{
    session->StrictChangeDetection = true;
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    EXPECT_EQ(t->RecordCount(), 5);
    TZvSession otherSession;
    TZvDatabase otherDb(&otherSession, "Other");
    otherDb.SetDirectory(dir.path());
    otherDb.Execute(QStringLiteral("INSERT INTO people (name) VALUES ('Aaron')"));
    // With strict detection on, going to the first row is enough to notice the other session's
    // insert. "Aaron" sorts before "adam" and is now first.
    t->First();
    EXPECT_EQ(t->RecordCount(), 6);
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Aaron"));
    session->StrictChangeDetection = false;
    otherDb.Execute(QStringLiteral("INSERT INTO people (name) VALUES ('Abel')"));
    EXPECT_EQ(t->RecordCount(), 6); // without it, only Refresh shows other writers
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), 7);
}

TEST_F(DataSetTest, DataSetOutlivesItsDatabase)
{
    TZvTable t(db.get(), QStringLiteral("people"));
    t.Open();
    // Destroying the database closes the tables that use it and clears their pointer to it, so a
    // later Open reports an error instead of reaching a deleted object.
    db.reset();
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Database(), nullptr);
    try {
        t.Open();
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_NOTOPEN);
    }
}

TEST_F(DataSetTest, MemoryTableLivesInTheSession)
{
    TZvMemTable m;
    // A memory table finds its session by name and needs no database object.
    m.SessionName = session->SessionName();
    m.TableName = QStringLiteral("unread_folders");
    m.TableDef.Fields = {TZvFieldDef::Integer("folder_id"), TZvFieldDef::Integer("parent_id"),
                         TZvFieldDef::Integer("unread_count")};
    m.TableDef.Indexes = {TZvIndexDef("FolderIdIndex", "folder_id")};
    m.Exclusive = true;
    m.SetIndexName(QStringLiteral("FolderIdIndex"));
    m.Open();
    // Added out of order so that the sorted list below can come from the index and not from the
    // order of adding.
    for (int id : {7, 3, 5}) {
        m.Append();
        m.FieldByName("folder_id").SetAsInteger(id);
        m.FieldByName("unread_count").SetAsInteger(id * 10);
        m.Post();
    }
    EXPECT_EQ(names(m, "folder_id"), (QStringList{"3", "5", "7"}));
    EXPECT_TRUE(m.FindKey({5}));
    EXPECT_EQ(m.FieldByName("unread_count").AsInteger(), 50);
    // The data directory must hold no file for the table.
    EXPECT_FALSE(QFile::exists(dir.filePath("unread_folders")));
    m.Close();
    // A memory table is deleted by name through the session's memory database, here after Close
    // has ended the exclusive use.
    session->MemoryDatabase().DeleteTable(QStringLiteral("unread_folders"));
    EXPECT_FALSE(session->MemoryDatabase().TableExists(QStringLiteral("unread_folders")));
}

} // namespace
