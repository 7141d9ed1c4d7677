#include "db_fixture.h"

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
        t->Last();
        t->Delete();
    }
};

TEST_F(RestructureTest, AddDropAndResizeFieldsKeepRowsAndTheLastAutoIncrement)
{
    EXPECT_EQ(db->LastAutoIncValue("people"), 3);
    TZvTableDef def = db->ReadTableDef("people");
    def.Fields.removeIf([](const TZvFieldDef &f) { return f.Name == QLatin1String("notes"); });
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
    EXPECT_EQ(t->FieldByName("person_id").AsInteger(), 4);
    EXPECT_TRUE(t->Locate("age", 30));
    EXPECT_EQ(t->FieldByName("group_id").AsInteger(), 1);
}

TEST_F(RestructureTest, LowerCaseRenamesAndIndexesWork)
{
    TZvTableDef def = db->ReadTableDef("people");
    for (auto &f : def.Fields)
        if (f.Name == QLatin1String("age"))
            f.Name = QStringLiteral("AGE");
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
    EXPECT_TRUE(db->ReadTableDef("people").FindIndex("birthdayindex"));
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
    EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(RestructureTest, RestructureOfAnOpenTableIsRefused)
{
    auto t = openTable(QStringLiteral("people"));
    try {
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
    scratch.OptimizeTable();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    QStringList messages;
    EXPECT_TRUE(db->VerifyTable("people", &messages));
    EXPECT_TRUE(messages.isEmpty());
    db->RepairTable("people");
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 2);
    t->Close();
    db->EmptyTable("people");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();
    db->DeleteTable("people");
    EXPECT_FALSE(db->TableExists("people"));
}

} // namespace
