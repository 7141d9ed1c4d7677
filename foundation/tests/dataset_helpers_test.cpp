/*
 * Checks the dataset helpers against real tables that the fixture creates in a fresh temporary
 * folder for each test, and against memory tables for the row-selection helpers. Many tests write
 * through one dataset and then read through a second one, so the assertions see what was posted
 * and not what the first dataset still holds in its buffers. Others look at what the helper leaves
 * behind: the dataset state, the current row and whether controls are enabled again. The session
 * must exist before the database, the database needs its directory before tables are created, and
 * a dataset opened earlier is refreshed before it is asked about rows added by another.
 */
#include "foundation/dataset_helpers.h"

#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TZvTableDef addressBookDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("address_book");
    d.Fields = {TZvFieldDef::AutoInc("address_id"),      TZvFieldDef::String("nickname", 15),
                TZvFieldDef::String("prefix", 20),       TZvFieldDef::String("first_name", 15),
                TZvFieldDef::String("second_name", 15),  TZvFieldDef::String("last_name", 25),
                TZvFieldDef::String("suffix", 10),       TZvFieldDef::String("firm", 100),
                TZvFieldDef::String("department", 100),  TZvFieldDef::String("search_name", 100),
                TZvFieldDef::String("display_name", 100)};
    // The unique index ignores case, so "nowak, anna" collides with "Nowak, Anna". The test of a
    // failed post depends on this.
    d.Indexes = {TZvIndexDef("Address_id", "address_id", ixPrimary),
                 TZvIndexDef("SearchNameIndex", "search_name", ixUnique | ixCaseInsensitive)};
    return d;
}

// A source and a destination shaped differently: other field order, fields
// only on one side, a unique name on the destination.
TZvTableDef sourceDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("src_rules");
    d.Fields = {TZvFieldDef::AutoInc("rule_id"),   TZvFieldDef::String("name", 30),
                TZvFieldDef::Integer("order_no"),  TZvFieldDef::Memo("notes"),
                TZvFieldDef::Blob("data"),         TZvFieldDef::Boolean("active"),
                TZvFieldDef::String("locked", 10), TZvFieldDef::Integer("only_in_source")};
    // Names are not unique here, so the source can hold rows that the destination refuses.
    d.Indexes = {TZvIndexDef("Rule_id", "rule_id", ixPrimary)};
    return d;
}

// The destination spells the field NAME where the source has name, so a copy succeeds only if
// fields are matched without regard to case. The label field is stored here, while the copy test
// gives the source a calculated field of that name.
TZvTableDef destinationDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("dst_rules");
    d.Fields = {TZvFieldDef::AutoInc("rule_id"),
                TZvFieldDef::Blob("data"),
                TZvFieldDef::String("NAME", 30),
                TZvFieldDef::Boolean("active"),
                TZvFieldDef::Integer("order_no"),
                TZvFieldDef::Memo("notes"),
                TZvFieldDef::String("label", 40),
                TZvFieldDef::String("locked", 10),
                TZvFieldDef::Integer("only_in_destination")};
    // Names given to this table must differ by more than case, or Post raises a key violation.
    d.Indexes = {TZvIndexDef("Rule_id", "rule_id", ixPrimary),
                 TZvIndexDef("NameIndex", "NAME", ixUnique | ixCaseInsensitive),
                 TZvIndexDef("OrderIndex", "order_no")};
    return d;
}

// Googletest builds a new fixture object for each test, so record numbering starts from 1 again
// and no rows carry over between tests. Tests may therefore compare rule_id or address_id with
// fixed numbers.
class DatasetHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder being there.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("files")));
        session = std::make_unique<TZvSession>();
        // The database receives a raw pointer to the session, so the session has to be created
        // first and outlive it.
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("HelpersDB"));
        // The directory is set before CreateTable so that the tables are created in the temporary
        // folder.
        db->SetDirectory(dir.path());
        db->CreateTable(addressBookDef());
        db->CreateTable(sourceDef());
        db->CreateTable(destinationDef());
    }
    void TearDown() override
    {
        // The database goes before the session it points to. Tables held in local variables of a
        // test are already destroyed by now, because the test body returns before TearDown runs.
        db.reset();
        session.reset();
    }

    // Each call gives a separate dataset over the same table, which is how tests get an
    // independent reader. The index is chosen before Open; with an empty name the table keeps its
    // default order.
    std::unique_ptr<TZvTable> open(const QString &name, const QString &index = QString())
    {
        auto t = std::make_unique<TZvTable>(db.get(), name);
        if (!index.isEmpty())
            t->SetIndexName(index);
        t->Open();
        return t;
    }

    // Rows of (name, order_no); a null order where `order` is not given.
    void addRules(const QString &table, const QList<std::pair<QString, std::optional<int>>> &rows)
    {
        // The rows go in through a dataset of their own, which is closed on return. A dataset the
        // test opened earlier needs Refresh before it is asked about them. The lookup by "name"
        // also serves the destination table, where the field is NAME.
        auto t = open(table);
        for (const auto &[name, order] : rows) {
            t->Append();
            t->FieldByName("name").SetAsString(name);
            if (order)
                t->FieldByName("order_no").SetAsInteger(*order);
            t->Post();
        }
    }

    // A memory table of selection rows: checked flag and a size.
    std::unique_ptr<TZvMemTable>
    selection(const QList<std::pair<std::optional<bool>, std::optional<int>>> &rows,
              const QString &index = QString(), const QString &name = QStringLiteral("selection"))
    {
        auto m = std::make_unique<TZvMemTable>();
        m->SessionName = session->SessionName();
        // Tables living at the same time in one session are given different names, which is why
        // the name is a parameter.
        m->TableName = name;
        m->TableDef.Fields = {TZvFieldDef::AutoInc("row_id"), TZvFieldDef::Boolean("checked"),
                              TZvFieldDef::Integer("size")};
        // The index is defined even when the view doesn't use it, so a test can ask for rows
        // ordered by the flag that it is about to change.
        m->TableDef.Indexes = {TZvIndexDef("CheckedIndex", "checked")};
        if (!index.isEmpty())
            m->SetIndexName(index);
        m->Open();
        for (const auto &[checked, size] : rows) {
            m->Append();
            // A missing value leaves the field unassigned, so the row holds null, which the tests
            // keep apart from false and from 0.
            if (checked)
                m->FieldByName("checked").SetAsBoolean(*checked);
            if (size)
                m->FieldByName("size").SetAsInteger(*size);
            m->Post();
        }
        // Appending leaves the cursor on the last row added; callers get the table standing on its
        // first row.
        m->First();
        return m;
    }

    // Files of the BLOB tests, apart from the database's own.
    QString path(const QString &name) const { return dir.filePath(QStringLiteral("files/") + name); }

    // Declared first and so destroyed last: the folder is removed only after the session and
    // database objects are gone.
    QTemporaryDir dir;
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
};

// ---------------------------------------------------------------- address book

struct TypedNameCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ between cases.
    const char *label;
    QString typed;
    // Expected field values. An empty QVariant means the field must be null, not an empty string.
    QVariant nickname, firstName, lastName, searchName, displayName;
};

// Joins the database fixture with a typed name as parameter, so each case runs on its own empty
// address book.
class AddContactFromNameTest : public DatasetHelpersTest, public ::testing::WithParamInterface<TypedNameCase>
{
};

// The first contact takes id 1 and sorts last in the search name view, so the tested contact has
// id 2 but stands before it. A helper that simply ended on the last row of the view would show id
// 1 here.
TEST_P(AddContactFromNameTest, InsertsOneRowAndStaysOnIt)
{
    const TypedNameCase &c = GetParam();
    auto book = open(QStringLiteral("address_book"), QStringLiteral("SearchNameIndex"));
    AddContactFromName(QStringLiteral("Żak, Zenon"), *book); // sorts after every case
    AddContactFromName(c.typed, *book);

    EXPECT_EQ(book->State(), dsBrowse);
    EXPECT_EQ(book->FieldByName("address_id").AsInteger(), 2);
    EXPECT_EQ(book->RecordCount(), 2);

    // What reached the file, read by another dataset.
    auto check = open(QStringLiteral("address_book"));
    // Looks the row up by id, since this dataset was opened separately and has its own position.
    ASSERT_TRUE(check->Locate("address_id", 2));
    EXPECT_EQ(check->FieldValues("nickname"), c.nickname);
    EXPECT_EQ(check->FieldValues("first_name"), c.firstName);
    EXPECT_EQ(check->FieldValues("last_name"), c.lastName);
    EXPECT_EQ(check->FieldValues("search_name"), c.searchName);
    EXPECT_EQ(check->FieldValues("display_name"), c.displayName);
}

// With a comma, the part before it is the last name and the part after it the first name, both
// trimmed, while the search name keeps the typed text with its spaces. Without a comma, the first
// word is the first name and the rest the last name, so "Jan Maria Rokita" is searched as "Maria
// Rokita, Jan". A single word becomes the nickname and leaves first and last name null.
INSTANTIATE_TEST_SUITE_P(TypedNames, AddContactFromNameTest,
                         ::testing::Values(TypedNameCase{"LastCommaFirst",
                                                         QStringLiteral(" Kowalska ,  Małgorzata "),
                                                         {},
                                                         QStringLiteral("Małgorzata"),
                                                         QStringLiteral("Kowalska"),
                                                         QStringLiteral(" Kowalska ,  Małgorzata "),
                                                         QStringLiteral("Małgorzata Kowalska")},
                                           TypedNameCase{"ThreeWords",
                                                         QStringLiteral("Jan Maria Rokita"),
                                                         {},
                                                         QStringLiteral("Jan"),
                                                         QStringLiteral("Maria Rokita"),
                                                         QStringLiteral("Maria Rokita, Jan"),
                                                         QStringLiteral("Jan Maria Rokita")},
                                           TypedNameCase{"OneWord",
                                                         QStringLiteral("Gżegżółka"),
                                                         QStringLiteral("Gżegżółka"),
                                                         {},
                                                         {},
                                                         QStringLiteral("Gżegżółka"),
                                                         QStringLiteral("Gżegżółka")}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(DatasetHelpersTest, AddContactFromNameThatCannotBePostedLeavesNoPendingRow)
{
    auto book = open(QStringLiteral("address_book"));
    AddContactFromName(QStringLiteral("Nowak, Anna"), *book);
    try {
        // Expected to raise at Post, through the case-insensitive unique index.
        AddContactFromName(QStringLiteral("nowak, anna"), *book); // same search name, other case
        FAIL() << "a duplicate search name was posted";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
    }
    // The helper has to cancel its own append before the error leaves it. If it didn't, the
    // dataset would stay in insert state with an unposted row.
    EXPECT_EQ(book->State(), dsBrowse);
    book->Refresh();
    EXPECT_EQ(book->RecordCount(), 1);
    // A further contact goes in normally, which shows the dataset is still usable after the
    // failure.
    AddContactFromName(QStringLiteral("Anna"), *book);
    EXPECT_EQ(book->RecordCount(), 2);
}

TEST_F(DatasetHelpersTest, NamesOfTheCurrentAddressRow)
{
    auto book = open(QStringLiteral("address_book"));
    // The first row has only a firm, so both names must fall back to it.
    book->Append();
    book->FieldByName("firm").SetAsString(QStringLiteral("Zakłady Azotowe"));
    book->Post();
    book->Append();
    // The second row fills the personal fields, so the checks show which ones each format uses and
    // in what order.
    book->FieldByName("nickname").SetAsString(QStringLiteral("Gosia"));
    book->FieldByName("first_name").SetAsString(QStringLiteral("Małgorzata"));
    book->FieldByName("second_name").SetAsString(QStringLiteral("Ewa"));
    book->FieldByName("last_name").SetAsString(QStringLiteral("Łęcka"));
    book->FieldByName("prefix").SetAsString(QStringLiteral("dr"));
    book->Post();

    book->First();
    EXPECT_EQ(BuildDisplayName(*book), QStringLiteral("Zakłady Azotowe"));
    EXPECT_EQ(BuildSearchName(*book), QStringLiteral("Zakłady Azotowe"));
    book->Next();
    EXPECT_EQ(BuildDisplayName(*book), QStringLiteral("dr Małgorzata Ewa Łęcka"));
    // The nickname takes precedence over the last name when the search name is built.
    EXPECT_EQ(BuildSearchName(*book), QStringLiteral("Gosia"));
    // The prefix "dr" is left out here although the display name includes it, and the nickname
    // follows in parentheses.
    EXPECT_EQ(FormatContactName(*book, 8), QStringLiteral("Łęcka, Małgorzata Ewa (Gosia)"));
}

// ---------------------------------------------------------------- copying rows

TEST_F(DatasetHelpersTest, AppendRecordCopyCopiesDataFieldsByNameOnly)
{
    // The length is given because the data begins with a zero byte; without it the constructor
    // would stop there and yield an empty array. The nine bytes are three control or high bytes, a
    // space, "zip", CR and LF.
    const QByteArray bytes("\x00\x01\xff zip\r\n", 9);
    {
        auto src = open(QStringLiteral("src_rules"));
        for (int i = 0; i < 3; ++i) { // the source's id runs ahead of the destination's
            src->Append();
            src->FieldByName("name").SetAsString(QStringLiteral("reguła %1").arg(i));
            src->FieldByName("order_no").SetAsInteger(7);
            src->FieldByName("notes").SetAsString(QStringLiteral("zażółć\ngęślą"));
            src->FieldByName("data").SetAsBytes(bytes);
            // An explicit false, so the later checks can tell a copied false from a field that was
            // never written.
            src->FieldByName("active").SetAsBoolean(false);
            src->FieldByName("locked").SetAsString(QStringLiteral("src"));
            src->FieldByName("only_in_source").SetAsInteger(5);
            src->Post();
        }
    }
    // Created directly and not through open(), because the calculated field has to be added before
    // the table is opened.
    TZvTable src(db.get(), QStringLiteral("src_rules"));
    src.AddCalculatedField(QStringLiteral("label"), TZvFieldKind::String, 40);
    src.OnCalcFields = [](TZvDataSet &ds) {
        ds.FieldByName("label").SetAsString(QStringLiteral("calculated"));
    };
    src.Open();
    // Stands on the third row, with rule_id 3. The copy must get rule_id 1 in the empty
    // destination, so a copied key would be noticed.
    src.Last();

    auto dst = open(QStringLiteral("dst_rules"));
    // A read-only destination field must be skipped without raising an error, although the source
    // has a value for it.
    dst->FieldByName("locked").ReadOnly = true;
    AppendRecordCopy(src, *dst);

    EXPECT_EQ(dst->State(), dsBrowse);
    auto check = open(QStringLiteral("dst_rules"));
    ASSERT_EQ(check->RecordCount(), 1);
    EXPECT_EQ(check->FieldByName("rule_id").AsInteger(), 1); // numbered by the destination
    EXPECT_EQ(check->FieldByName("NAME").AsString(), QStringLiteral("reguła 2"));
    EXPECT_EQ(check->FieldByName("order_no").AsInteger(), 7);
    EXPECT_EQ(check->FieldByName("notes").AsString(), QStringLiteral("zażółć\ngęślą"));
    EXPECT_EQ(check->FieldByName("data").AsBytes(), bytes);
    // Null and false are checked separately, since AsBoolean alone may not tell them apart.
    EXPECT_FALSE(check->FieldByName("active").IsNull());
    EXPECT_FALSE(check->FieldByName("active").AsBoolean());
    EXPECT_TRUE(check->FieldByName("label").IsNull());  // calculated in the source
    EXPECT_TRUE(check->FieldByName("locked").IsNull()); // cannot be modified
    EXPECT_TRUE(check->FieldByName("only_in_destination").IsNull());
}

TEST_F(DatasetHelpersTest, CopyRecordFieldsCopiesNullsOverValues)
{
    addRules(QStringLiteral("src_rules"), {{QStringLiteral("bez kolejności"), std::nullopt}});
    addRules(QStringLiteral("dst_rules"), {{QStringLiteral("stara"), 3}});
    auto src = open(QStringLiteral("src_rules"));
    auto dst = open(QStringLiteral("dst_rules"));
    // CopyRecordFields only fills the current record, so the caller puts the destination into edit
    // state and posts. AppendRecordCopy does both steps itself.
    dst->Edit();
    CopyRecordFields(*src, *dst);
    dst->Post();
    auto check = open(QStringLiteral("dst_rules"));
    EXPECT_EQ(check->FieldByName("rule_id").AsInteger(), 1);
    EXPECT_EQ(check->FieldByName("NAME").AsString(), QStringLiteral("bez kolejności"));
    // The null from the source replaces the 3 that was there; a copy that skipped null fields
    // would leave the old order number in place.
    EXPECT_TRUE(check->FieldByName("order_no").IsNull());
}

TEST_F(DatasetHelpersTest, FailedAppendIsCancelledSoTheMergeGoesOn)
{
    // "Spam" collides with the "SPAM" already in the destination, while "Praca" is free. One
    // failure followed by one success shows that the loop can go on after an error.
    addRules(QStringLiteral("src_rules"), {{QStringLiteral("Spam"), 1}, {QStringLiteral("Praca"), 2}});
    addRules(QStringLiteral("dst_rules"), {{QStringLiteral("SPAM"), 9}});
    auto src = open(QStringLiteral("src_rules"));
    auto dst = open(QStringLiteral("dst_rules"));
    int failures = 0;
    for (src->First(); !src->Eof(); src->Next()) {
        try {
            // On a key violation the helper cancels the append and passes the error on, so the
            // destination is ready for the next source row.
            AppendRecordCopy(*src, *dst);
        } catch (const EZvEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
            ++failures;
            dst->Refresh();
        }
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(dst->State(), dsBrowse);
    QStringList names;
    ReadFieldToStrings(*dst, QStringLiteral("NAME"), names);
    // The existing row keeps its own spelling, so the refused copy changed nothing.
    EXPECT_EQ(names, (QStringList{"SPAM", "Praca"}));
}

// ---------------------------------------------------------------- totals

TEST_F(DatasetHelpersTest, TotalsSkipNullsAndComeBackToTheCurrentRow)
{
    // The sum is 4 - 10 + 12 + 0 = 6 with the null of "b" skipped, and the largest value is 12.
    addRules(QStringLiteral("dst_rules"), {{"a", 4}, {"b", std::nullopt}, {"c", -10}, {"d", 12}, {"e", 0}});
    auto t = open(QStringLiteral("dst_rules"));
    // Starts in the middle of the table, so that returning to the current row differs from ending
    // on the first or last one.
    ASSERT_TRUE(t->Locate("NAME", QStringLiteral("c")));

    EXPECT_EQ(MaxFieldValue(*t, QStringLiteral("order_no")), 12);
    EXPECT_EQ(SumFieldValues(*t, QStringLiteral("order_no")), 6);
    EXPECT_EQ(t->FieldByName("NAME").AsString(), QStringLiteral("c"));
    // Controls disabled during the walk must be enabled again, or the dataset would stay cut off
    // from them.
    EXPECT_FALSE(t->ControlsDisabled());

    // Large values do not wrap.
    t->Edit();
    // Rows "c" and "a" both get the largest 32-bit integer. With the 12 of "d" the sum is
    // 4294967306, which needs a 64-bit total.
    t->FieldByName("order_no").SetAsInteger(2147483647);
    t->Post();
    ASSERT_TRUE(t->Locate("NAME", QStringLiteral("a")));
    t->Edit();
    t->FieldByName("order_no").SetAsInteger(2147483647);
    t->Post();
    EXPECT_EQ(SumFieldValues(*t, QStringLiteral("order_no")), 2LL * 2147483647 + 12);
    EXPECT_EQ(t->FieldByName("NAME").AsString(), QStringLiteral("a"));
}

// The maximum starts at 0, so an empty table gives 0 and so do the values -3 and -1. The sum has
// no such floor and gives -4.
TEST_F(DatasetHelpersTest, MaxFieldValueStartsFromZero)
{
    auto t = open(QStringLiteral("dst_rules"));
    EXPECT_EQ(MaxFieldValue(*t, QStringLiteral("order_no")), 0);
    EXPECT_EQ(SumFieldValues(*t, QStringLiteral("order_no")), 0);
    addRules(QStringLiteral("dst_rules"), {{"a", -3}, {"b", -1}});
    // The two rows were added through another dataset, so this one has to be refreshed to see
    // them.
    t->Refresh();
    EXPECT_EQ(MaxFieldValue(*t, QStringLiteral("order_no")), 0);
    EXPECT_EQ(SumFieldValues(*t, QStringLiteral("order_no")), -4);
}

TEST_F(DatasetHelpersTest, TotalsOfAnUnknownFieldRaise)
{
    auto t = open(QStringLiteral("dst_rules"));
    try {
        // The table has no rows, so the error also shows that the field is looked up even when
        // there is nothing to add.
        SumFieldValues(*t, QStringLiteral("no_such_field"));
        FAIL() << "no error";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_FIELDNOTFOUND);
    }
}

TEST_F(DatasetHelpersTest, CheckedRowsOfAMemoryTable)
{
    // Rows 1, 4 and 5 are checked, which makes the count 3; a null flag counts as unchecked. Their
    // sizes are 100, null and 800, so the sum is 900.
    auto m = selection({{true, 100}, {false, 200}, {std::nullopt, 400}, {true, std::nullopt}, {true, 800}});
    m->SetRecNo(2);
    EXPECT_EQ(CountCheckedRows(*m, QStringLiteral("checked")), 3);
    EXPECT_EQ(SumCheckedValues(*m, QStringLiteral("size"), QStringLiteral("checked")), 900);
    EXPECT_EQ(m->RecNo(), 2);

    // Named differently because the first memory table is still open in the same session.
    auto none = selection({}, QString(), QStringLiteral("empty_selection"));
    EXPECT_EQ(CountCheckedRows(*none, QStringLiteral("checked")), 0);
    EXPECT_EQ(SumCheckedValues(*none, QStringLiteral("size"), QStringLiteral("checked")), 0);
}

TEST_F(DatasetHelpersTest, SetFieldInAllRowsReachesEveryRowOfAViewOrderedByThatField)
{
    // Ordered by the flag being set: each edited row moves to the end of the view.
    auto m = selection({{false, 1}, {false, 2}, {std::nullopt, 3}, {true, 4}, {false, 5}, {false, 6}},
                       QStringLiteral("CheckedIndex"));
    // Remembers a row by its size, because its record number changes as the view is reordered.
    ASSERT_TRUE(m->Locate("size", 5));
    // A loop that edits the current row and then calls Next could skip rows here, because Post
    // moves the edited row within the view. The count of 6 proves that each row was reached once
    // the flag had been set.
    SetFieldInAllRows(*m, QStringLiteral("checked"), true);
    EXPECT_EQ(CountCheckedRows(*m, QStringLiteral("checked")), 6);
    EXPECT_EQ(m->FieldByName("size").AsInteger(), 5);
    EXPECT_EQ(m->State(), dsBrowse);
    EXPECT_FALSE(m->ControlsDisabled());

    // The same in the other direction: now the rows move from the true end of the view to the
    // false end.
    SetFieldInAllRows(*m, QStringLiteral("checked"), false);
    EXPECT_EQ(CountCheckedRows(*m, QStringLiteral("checked")), 0);
    EXPECT_EQ(SumCheckedValues(*m, QStringLiteral("size"), QStringLiteral("checked")), 0);
}

TEST_F(DatasetHelpersTest, ReadFieldToStringsFollowsTheViewAndEndsOnTheFirstRow)
{
    addRules(QStringLiteral("dst_rules"), {{"Żurawie", 1}, {"ananasy", 2}, {"Łosie", 3}});
    // The rows were added in a different order, so the expected list comes from the name index. It
    // also places "Łosie" after "ananasy" and before "Żurawie".
    auto t = open(QStringLiteral("dst_rules"), QStringLiteral("NameIndex"));
    t->Last();
    // The old entry must disappear: the helper replaces the list and doesn't add to it.
    QStringList list{QStringLiteral("stare")};
    ReadFieldToStrings(*t, QStringLiteral("NAME"), list);
    EXPECT_EQ(list, (QStringList{"ananasy", "Łosie", "Żurawie"}));
    // Unlike the totals, this helper doesn't return to the row it started from, so callers that
    // need their position must save it.
    EXPECT_EQ(t->RecNo(), 1);

    t->EmptyTable();
    t->Refresh();
    ReadFieldToStrings(*t, QStringLiteral("NAME"), list);
    EXPECT_TRUE(list.isEmpty());
}

// ---------------------------------------------------------------- BLOB fields

QByteArray readDataFile(const QString &name)
{
    QFile f(name);
    // The marker keeps a file that can't be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Fatal assertions need a function that returns void. They leave only this helper, so the test
// itself continues with the failure recorded.
void writeDataFile(const QString &name, const QByteArray &data)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

TEST_F(DatasetHelpersTest, BlobRoundTripThroughFiles)
{
    QByteArray bytes;
    // Since 7 is odd, the sequence runs through all 256 byte values, zero included, before
    // repeating. At 70000 bytes the data is also longer than 65536.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7 % 256));
    writeDataFile(path("in.dat"), bytes);

    auto t = open(QStringLiteral("dst_rules"));
    t->Append();
    t->FieldByName("NAME").SetAsString(QStringLiteral("x"));
    // Content already in the field must be replaced by the load, not extended.
    t->FieldByName("data").SetAsBytes("stare");
    LoadBlobFromFile(t->FieldByName("data"), path("in.dat"));
    writeDataFile(path("memo.txt"), QStringLiteral("zażółć gęślą jaźń\r\n").toUtf8());
    LoadBlobFromFile(t->FieldByName("notes"), path("memo.txt"));
    t->Post();

    auto check = open(QStringLiteral("dst_rules"));
    // The target exists already, so saving must replace its whole content.
    writeDataFile(path("out.dat"), "older and longer content that must go");
    SaveBlobToFile(check->FieldByName("data"), path("out.dat"));
    EXPECT_EQ(readDataFile(path("out.dat")), bytes);
    SaveBlobToFile(check->FieldByName("notes"), path("memo-out.txt"));
    EXPECT_EQ(readDataFile(path("memo-out.txt")), QStringLiteral("zażółć gęślą jaźń\r\n").toUtf8());
    // The four files are in.dat, memo.txt, out.dat and memo-out.txt. A fifth would be a leftover
    // from saving.
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files).size(), 4); // nothing left aside
}

TEST_F(DatasetHelpersTest, EmptyBlobWritesNoFile)
{
    addRules(QStringLiteral("dst_rules"), {{"x", 1}});
    auto t = open(QStringLiteral("dst_rules"));
    // The data field was never assigned, so it is null and no file is created.
    SaveBlobToFile(t->FieldByName("data"), path("null.dat"));
    EXPECT_FALSE(QFile::exists(path("null.dat")));

    t->Edit();
    // Set but empty, as opposed to null. Saving it must leave an existing file as it is.
    t->FieldByName("data").SetAsBytes(QByteArray(""));
    t->Post();
    writeDataFile(path("kept.dat"), "kept");
    SaveBlobToFile(t->FieldByName("data"), path("kept.dat"));
    EXPECT_EQ(readDataFile(path("kept.dat")), QByteArray("kept"));
}

TEST_F(DatasetHelpersTest, BlobFileFailuresRaiseAndLoseNothing)
{
    addRules(QStringLiteral("dst_rules"), {{"x", 1}});
    auto t = open(QStringLiteral("dst_rules"));
    t->Edit();
    t->FieldByName("data").SetAsBytes("content");
    t->Post();

    writeDataFile(path("plain-file"), "a file, not a folder");
    // A path that passes through a plain file, and then one through a folder that doesn't exist.
    // Both saves must raise, and the plain file must stay unchanged.
    EXPECT_THROW(SaveBlobToFile(t->FieldByName("data"), path("plain-file/out.dat")), EZarvoError);
    EXPECT_THROW(SaveBlobToFile(t->FieldByName("data"), path("missing-folder/out.dat")), EZarvoError);
    EXPECT_EQ(readDataFile(path("plain-file")), QByteArray("a file, not a folder"));

    t->Edit();
    try {
        LoadBlobFromFile(t->FieldByName("data"), path("missing.dat"));
        FAIL() << "a missing file was loaded";
    } catch (const EZarvoError &e) {
        // The message has to name the file, so the user can tell which one failed.
        EXPECT_TRUE(e.Message().contains(path("missing.dat"))) << e.Message().toStdString();
    }
    EXPECT_THROW(LoadBlobFromFile(t->FieldByName("data"), path(QString())), EZarvoError); // a folder
    // The record is still being edited, so this shows that failed loads don't clear or partly fill
    // the field.
    EXPECT_EQ(t->FieldByName("data").AsBytes(), QByteArray("content"));
    // Returns to browse state, which the last part of the test needs.
    t->Cancel();

    // Outside edit or insert state the field is not written.
    writeDataFile(path("in.dat"), "new");
    try {
        LoadBlobFromFile(t->FieldByName("data"), path("in.dat"));
        FAIL() << "loaded in browse state";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_NOTEDITING);
    }
    EXPECT_EQ(t->FieldByName("data").AsBytes(), QByteArray("content"));
}

} // namespace
