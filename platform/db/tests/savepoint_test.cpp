#include "db_fixture.h"

#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

using namespace zv::test;
using zv::db::TZvRepeatedSavepoint;
using zv::db::TZvSavepoint;

namespace {

class SavepointTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(groupsDef());
    }
    void add(const QString &name)
    {
        db->Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES (?)"), {name});
    }
    QStringList groups()
    {
        zv::db::Statement st(db->Handle(), QStringLiteral("SELECT group_name FROM groups ORDER BY group_id"));
        QStringList out;
        while (st.Step())
            out << st.Column(0, TZvFieldKind::String).toString();
        return out;
    }
};

TEST_F(SavepointTest, OutsideATransactionItIsTheTransaction)
{
    {
        TZvSavepoint work(*db);
        add(QStringLiteral("kept"));
        EXPECT_TRUE(db->InTransaction());
        work.Release();
    }
    EXPECT_FALSE(db->InTransaction());
    {
        TZvSavepoint work(*db);
        add(QStringLiteral("dropped"));
    }
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(groups(), QStringList{"kept"});
}

TEST_F(SavepointTest, InsideATransactionItUndoesOnlyItsOwnWork)
{
    db->StartTransaction();
    add(QStringLiteral("before"));
    auto t = openTable(QStringLiteral("groups"));
    try {
        TZvSavepoint work(*db);
        add(QStringLiteral("failed"));
        t->Refresh();
        EXPECT_EQ(t->RecordCount(), 2);
        add(QStringLiteral("before")); // the unique index refuses it
        work.Release();
        FAIL() << "a duplicate was written";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
    }
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(t->RecordCount(), 1); // an open view sees the rollback
    {
        TZvSavepoint work(*db);
        add(QStringLiteral("released"));
        work.Release();
    }
    EXPECT_EQ(groups(), (QStringList{"before", "released"}));
    db->Rollback(); // a released savepoint is still part of the transaction
    EXPECT_EQ(groups(), QStringList());
}

// The engine's own changes to the schema are savepoints too: a table that
// fails half-way leaves nothing behind, also inside a transaction.
TEST_F(SavepointTest, TableThatFailsHalfWayInsideATransactionLeavesNothing)
{
    TZvTableDef def = groupsDef();
    def.Name = QStringLiteral("broken");
    // Something of the name its index takes: the table is made, the index not.
    db->Execute(QStringLiteral("CREATE TABLE tbl.\"broken$GroupNameIndex\" (x)"));
    db->StartTransaction();
    add(QStringLiteral("kept"));
    EXPECT_THROW(db->CreateTable(def), EZvEngineError);
    EXPECT_TRUE(db->InTransaction());
    EXPECT_FALSE(db->TableExists(QStringLiteral("broken")));
    db->Commit();
    EXPECT_EQ(groups(), QStringList{"kept"});
}

// A bulk write takes the same savepoint once per row: a row that fails is
// undone alone (the rows before and after it stay), open views see the
// rollback, and the savepoint can be taken again afterwards.
TEST_F(SavepointTest, RepeatedSavepointUndoesOnlyTheFailedRow)
{
    auto t = openTable(QStringLiteral("groups"));
    db->StartTransaction();
    TZvRepeatedSavepoint row(*db);
    const QStringList names{"a", "b", "a", "c"}; // the second "a" breaks the unique index
    int failed = 0;
    for (const QString &name : names) {
        row.Begin();
        try {
            add(name + QStringLiteral("-first"));
            t->Refresh();
            add(name);
            row.Release();
        } catch (const EZvEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ZV_ERR_KEYVIOL);
            row.Rollback();
            EXPECT_EQ(t->RecordCount(), 4); // the view saw "a-first" a second time
            ++failed;
        }
    }
    EXPECT_EQ(failed, 1);
    db->Commit();
    EXPECT_EQ(groups(), (QStringList{"a-first", "a", "b-first", "b", "c-first", "c"}));
}

} // namespace
