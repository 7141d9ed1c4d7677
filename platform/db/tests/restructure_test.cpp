/*
 * Changes the structure of a filled people table and checks that rows, definition, auto-increment
 * counter and the indexes in the file agree afterwards. Each test starts from two rows, and the
 * usual path is to read the definition, alter that copy, hand it to RestructureTable and read it
 * back. Some tests also look into the SQLite schema, because several index definitions can share
 * one index there. The rest cover refusals, encryption, maintenance calls and definitions changed
 * by another connection or undone by a rollback.
 */
#include "db_fixture.h"

#include "platform/db/sql_statement.h"

#include <algorithm>

using namespace zv::test;

namespace {

class RestructureTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        addPeople({{QStringLiteral("Łukasz Długonazwisko"), 30, 1},
                   {QStringLiteral("adam"), 25, 1},
                   {QStringLiteral("Ewa"), 35, 2}});
        // The last id is above the highest row: it must survive.
        auto t = openTable(QStringLiteral("people"));
        // Ewa, id 3, goes. Rows 1 and 2 remain while the counter stays at 3.
        t->Last();
        t->Delete();
    }
};

TEST_F(RestructureTest, AddDropAndResizeFieldsKeepRowsAndTheLastAutoIncrement)
{
    EXPECT_EQ(db->LastAutoIncValue("people"), 3);
    TZvTableDef def = db->ReadTableDef("people");
    def.Fields.removeIf([](const TZvFieldDef &f) { return f.Name == QLatin1String("notes"); });
    // Six characters leave just Łukasz of the long name, so the names read back below show that
    // existing values are cut to the new size.
    for (auto &f : def.Fields)
        if (f.Name == QLatin1String("name"))
            f.Size = 6;
    def.Fields.append(TZvFieldDef::String("nip", 25));
    def.Indexes.append(TZvIndexDef("NipIndex", "nip", ixCaseInsensitive));
    def.UserMajorVersion = 4;
    def.Description = QStringLiteral("osoby");
    db->RestructureTable("people", def);

    const TZvTableDef back = db->ReadTableDef("people");
    EXPECT_EQ(back.UserMajorVersion, 4);
    EXPECT_EQ(back.Description, QStringLiteral("osoby"));
    EXPECT_FALSE(back.FindField("notes"));
    ASSERT_TRUE(back.FindIndex("NipIndex"));
    EXPECT_EQ(db->LastAutoIncValue("people"), 3);

    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    EXPECT_EQ(names(*t), (QStringList{"adam", QStringLiteral("Łukasz")}));
    t->Append();
    t->FieldByName("nip").SetAsString("123");
    t->Post();
    // A counter rebuilt from the highest remaining row would hand out 3 again; the kept one gives
    // 4.
    EXPECT_EQ(t->FieldByName("person_id").AsInteger(), 4);
    // Finding the age and then the group on the same row shows that the untouched fields stayed
    // together through the restructure.
    EXPECT_TRUE(t->Locate("age", 30));
    EXPECT_EQ(t->FieldByName("group_id").AsInteger(), 1);
}

TEST_F(RestructureTest, LowerCaseRenamesAndIndexesWork)
{
    TZvTableDef def = db->ReadTableDef("people");
    for (auto &f : def.Fields)
        if (f.Name == QLatin1String("age"))
            f.Name = QStringLiteral("AGE");
    // The index is replaced together with the field: it names the column by its new spelling and
    // turns descending, hence 30 before 25.
    def.Indexes.removeIf([](const TZvIndexDef &i) { return i.Name == QLatin1String("AgeIndex"); });
    def.Indexes.append(TZvIndexDef("AgeIndex", "AGE", ixDescending));
    db->RestructureTable("people", def);
    auto t = openTable(QStringLiteral("people"), QStringLiteral("AgeIndex"));
    EXPECT_EQ(t->Fields(3).FieldName(), QStringLiteral("AGE"));
    EXPECT_EQ(names(*t, "age"), (QStringList{"30", "25"}));
}

TEST_F(RestructureTest, AddAndDeleteIndexAndTheirErrors)
{
    db->AddIndex("people", TZvIndexDef("BirthdayIndex", "birthday"));
    // Index names are found without regard to case.
    EXPECT_TRUE(db->ReadTableDef("people").FindIndex("birthdayindex"));
    // A second index of the same name and an index on an unknown field are both refused.
    EXPECT_THROW(db->AddIndex("people", TZvIndexDef("BirthdayIndex", "birthday")), EZvEngineError);
    EXPECT_THROW(db->AddIndex("people", TZvIndexDef("X", "nosuch")), EZvEngineError);
    db->DeleteIndex("people", "BirthdayIndex");
    EXPECT_FALSE(db->ReadTableDef("people").FindIndex("BirthdayIndex"));
    // A unique index over duplicate values is refused and the table keeps its state.
    addPeople({{QStringLiteral("adam"), 1, 1}});
    try {
        db->AddIndex("people", TZvIndexDef("UniqueName", "name", ixUnique));
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
    }
    EXPECT_FALSE(db->ReadTableDef("people").FindIndex("UniqueName"));
    auto t = openTable(QStringLiteral("people"));
    // The two rows from SetUp and the second adam: the refused index cost no row.
    EXPECT_EQ(t->RecordCount(), 3);
}

// Index definitions that differ only in direction share one index of the
// file; the definition keeps every name.
TEST_F(RestructureTest, IndexesThatDifferOnlyInDirectionShareOneInTheFile)
{
    // Lists the indexes SQLite really holds for the table, named as table, dollar sign and index
    // name. ReadTableDef, by contrast, lists the definitions, which may be more.
    auto inFile = [this] {
        zv::db::Statement st(db->Handle(), QStringLiteral("SELECT name FROM tbl.sqlite_master WHERE type = "
                                                          "'index' AND tbl_name = 'people' ORDER BY name"));
        QStringList out;
        while (st.Step())
            out << st.Column(0, TZvFieldKind::Memo).toString();
        return out;
    };
    EXPECT_EQ(inFile(), (QStringList{"people$AgeIndex", "people$Group_id", "people$NameIndex"}));
    EXPECT_TRUE(db->ReadTableDef("people").FindIndex("NameDescIndex"));

    // Either direction is one walk of that index, rows of equal keys
    // included: the descending view is the ascending one reversed.
    addPeople({{QStringLiteral("Adam"), 1, 1}, {QStringLiteral("adam"), 2, 1}});
    // Reads the ids in the order of one index, then asks SQLite how it would run the same
    // ordering. The plan text is in column 3. It must mention an index and no TEMP B-TREE, which
    // is how SQLite reports that it sorts the rows itself.
    const TZvTableDef def = db->ReadTableDef("people");
    auto ids = [&](const QString &index) {
        auto t = openTable(QStringLiteral("people"), index);
        QList<qint64> out;
        for (t->First(); !t->Eof(); t->Next())
            out << t->FieldByName("person_id").AsLargeInt();
        zv::db::Statement explain(
            db->Handle(), QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM tbl.people ORDER BY %1")
                              .arg(zv::db::orderByForIndex(def, *def.FindIndex(index))));
        QString plan;
        while (explain.Step())
            plan += explain.Column(3, TZvFieldKind::Memo).toString() + QLatin1Char('\n');
        EXPECT_TRUE(plan.contains(QLatin1String("INDEX"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << qPrintable(index) << plan.toStdString();
        return out;
    };
    const QList<qint64> ascending = ids(QStringLiteral("NameIndex"));
    QList<qint64> descending = ids(QStringLiteral("NameDescIndex"));
    // Comparing the reversed list with the ascending one also checks ties: the two rows named adam
    // have equal keys and must swap places too. Sorting by name alone would not promise that.
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(descending, ascending);
    EXPECT_EQ(ascending.size(), 4);

    // The other direction of an index adds none to the file; deleting the
    // one it is named after keeps one for the other.
    db->AddIndex("people", TZvIndexDef("AgeDescIndex", "age", ixDescending));
    EXPECT_EQ(inFile(), (QStringList{"people$AgeIndex", "people$Group_id", "people$NameIndex"}));
    // The shared index carried this name, so after the deletion the file must hold one named after
    // AgeDescIndex, the definition still using it.
    db->DeleteIndex("people", "AgeIndex");
    EXPECT_EQ(inFile(), (QStringList{"people$AgeDescIndex", "people$Group_id", "people$NameIndex"}));
    {
        auto t = openTable(QStringLiteral("people"), QStringLiteral("AgeDescIndex"));
        EXPECT_EQ(names(*t, "age"), (QStringList{"30", "25", "2", "1"}));
        // The key is looked up in descending order: 30 comes first, so 25 is record 2.
        EXPECT_TRUE(t->FindKey({25}));
        EXPECT_EQ(t->RecNo(), 2);
    }
    // No definition on age is left, so its index leaves the file as well.
    db->DeleteIndex("people", "AgeDescIndex");
    EXPECT_EQ(inFile(), (QStringList{"people$Group_id", "people$NameIndex"}));

    // A file with an index per direction, as made before, loses the spare
    // one when it is optimised.
    db->Execute(QStringLiteral("CREATE INDEX tbl.\"people$NameDescIndex\" ON people (name COLLATE PL DESC)"));
    db->OptimizeTable("people");
    EXPECT_EQ(inFile(), (QStringList{"people$Group_id", "people$NameIndex"}));
}

TEST_F(RestructureTest, RestructureOfAnOpenTableIsRefused)
{
    auto t = openTable(QStringLiteral("people"));
    try {
        // Even an unchanged definition is refused while the table is open.
        db->RestructureTable("people", db->ReadTableDef("people"));
        FAIL();
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_INUSE);
    }
}

TEST_F(RestructureTest, RestructureWithPasswordEncryptsAndKeepsRows)
{
    db->RestructureTable("people", db->ReadTableDef("people"), QStringLiteral("tajne"));
    EXPECT_TRUE(db->TableEncrypted("people"));
    EXPECT_EQ(db->TablePassword("people"), QStringLiteral("tajne"));
    // Closing drops the open connection, so the next open has to find the password in the
    // session's list. It is therefore added before the table is opened.
    db->Close();
    session->AddPassword(QStringLiteral("tajne"));
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(db->LastAutoIncValue("people"), 3);
}

TEST_F(RestructureTest, OptimizeVerifyRepairAndEmpty)
{
    TZvTable scratch(db.get(), QStringLiteral("people"));
    QList<int> progress;
    scratch.OnOptimizeProgress = [&](TZvTable &, int percent) { progress << percent; };
    // Runs on a table object that was never opened.
    scratch.OptimizeTable();
    // Stops the test before first and last would read an empty list.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    QStringList messages;
    EXPECT_TRUE(db->VerifyTable("people", &messages));
    EXPECT_TRUE(messages.isEmpty());
    // Repairing an undamaged table must lose nothing: both rows are counted next.
    db->RepairTable("people");
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 2);
    // The table is closed before each call that empties or deletes it, and opened again in between
    // to count the rows.
    t->Close();
    db->EmptyTable("people");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();
    db->DeleteTable("people");
    EXPECT_FALSE(db->TableExists("people"));
}

// A definition read once is kept, yet a restructure through another
// connection and a rolled-back one here both show at the next read and in
// a query opened afterwards.
TEST_F(RestructureTest, KeptDefinitionsFollowOtherConnectionsAndRollbacks)
{
    // This read makes the connection keep a definition without nip, which the other connection
    // then makes stale.
    ASSERT_FALSE(db->ReadTableDef("people").FindField("nip"));
    {
        TZvSession otherSession;
        TZvDatabase other(&otherSession, QStringLiteral("OtherDB"));
        other.SetDirectory(dir.path());
        TZvTableDef def = other.ReadTableDef("people");
        def.Fields.append(TZvFieldDef::String("nip", 25));
        // The other connection commits its change and is gone at the end of this block, before the
        // first one reads again.
        other.RestructureTable("people", def);
    }
    EXPECT_TRUE(db->ReadTableDef("people").FindField("nip"));
    TZvQuery q(db.get(), QStringLiteral("SELECT * FROM people"));
    q.RequestLive = true;
    q.Open();
    EXPECT_TRUE(q.FindField("nip"));
    q.Close();

    db->StartTransaction();
    TZvTableDef def = db->ReadTableDef("people");
    def.Fields.append(TZvFieldDef::String("regon", 14));
    db->RestructureTable("people", def);
    EXPECT_TRUE(db->ReadTableDef("people").FindField("regon"));
    db->Rollback();
    // The rollback takes back regon only. The definition kept inside the transaction must be
    // dropped with it, while nip, committed earlier by the other connection, stays.
    EXPECT_FALSE(db->ReadTableDef("people").FindField("regon"));
    EXPECT_TRUE(db->ReadTableDef("people").FindField("nip"));
}

} // namespace
