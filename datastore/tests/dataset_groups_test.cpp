/*
 * Checks how TDBDoc and TDBSection open, close, prepare and refresh a group of datasets as one
 * unit, and how OpenQuery and GetLastIdentity work on a database found by name. The fixture builds
 * a temporary database with tables t1 to t5, three rows in each, closes it and hands it to a
 * document that holds pointers to the five tables. The tests then open the group, or a section
 * built over the same tables, and look at the events, the connection and the cursor positions.
 */
#include "datastore/database_classes.h"
#include "datastore/dataset_groups.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The order of the members matters: they are destroyed from the last to the first, so the document
// goes before the tables it points to, then the database, the session and finally the folder.
class DataSetGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session = std::make_unique<TZvSession>(QStringLiteral("GroupsSession"));
        ApplySessionSettings(*session, false, false);
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("DocDB"));
        db->SetDirectory(dir.path());
        for (int i = 1; i <= 5; ++i) {
            TZvTableDef d;
            d.Name = QStringLiteral("t%1").arg(i);
            d.Fields = {TZvFieldDef::AutoInc("id"), TZvFieldDef::String("name", 20)};
            db->CreateTable(d);
            db->Execute(QStringLiteral("INSERT INTO t%1 (name) VALUES ('a'), ('b'), ('c')").arg(i));
        }
        // Closed again so that the document has to make the connection itself, which the tests
        // read back from Connected().
        db->Close();
        for (int i = 1; i <= 5; ++i) {
            tables.push_back(std::make_unique<TZvTable>());
            // Only the table name is set. The database and session come from the document when it
            // opens.
            tables.back()->TableName = QStringLiteral("t%1").arg(i);
            doc.DataSets.Add(tables.back().get());
        }
        doc.Database = db.get();
        doc.SessionName = session->SessionName();
    }

    QTemporaryDir dir;
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
    std::vector<std::unique_ptr<TZvTable>> tables;
    TDBDoc doc;
};

TEST_F(DataSetGroupsTest, DocOpensEveryDataSetWithProgressAndEvents)
{
    QStringList log;
    doc.BeforeOpen = [&](TDBDoc &) { log << "BeforeOpen"; };
    doc.OnProgress = [&](TDBDoc &, int i) { log << QString::number(i); };
    doc.AfterOpen = [&](TDBDoc &d) { log << (d.Active() ? "AfterOpen(active)" : "AfterOpen"); };
    int scrolls = 0;
    tables[0]->AfterScroll = [&](TZvDataSet &) { ++scrolls; };
    EXPECT_TRUE(doc.Open());
    // Seven entries: one before, one progress number for each of the five datasets and one after,
    // when the document already counts as active. The size check below relies on this number.
    EXPECT_EQ(log, (QStringList{"BeforeOpen", "0", "1", "2", "3", "4", "AfterOpen(active)"}));
    EXPECT_EQ(scrolls, 0); // detached while opening
    tables[0]->Next();
    EXPECT_EQ(scrolls, 1); // and restored
    EXPECT_TRUE(db->Connected());
    EXPECT_FALSE(doc.Open()); // already active: nothing changes
    EXPECT_EQ(log.size(), 7);
    doc.Close();
    EXPECT_FALSE(db->Connected());
    for (auto &t : tables)
        EXPECT_FALSE(t->Active());
}

TEST_F(DataSetGroupsTest, AFailingFifthDataSetClosesTheWholeGroup)
{
    // Progress is reported after a dataset has opened, so the failing fifth one leaves 0 to 3 in
    // the list. AfterOpen still runs once on failure, so a handler has to ask Active().
    tables[4]->TableName = QStringLiteral("missing");
    QList<int> progress;
    int afterOpen = 0;
    doc.OnProgress = [&](TDBDoc &, int i) { progress << i; };
    doc.AfterOpen = [&](TDBDoc &) { ++afterOpen; };
    EXPECT_FALSE(doc.Open());
    EXPECT_EQ(progress, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(afterOpen, 1);
    EXPECT_FALSE(doc.Active());
    EXPECT_FALSE(db->Connected());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(tables[i]->Active());
}

TEST_F(DataSetGroupsTest, AlreadyConnectedDatabaseStaysConnected)
{
    db->Open();
    EXPECT_TRUE(doc.Open());
    EXPECT_TRUE(db->Connected());
    TDBDoc noSession;
    noSession.Database = db.get();
    EXPECT_FALSE(noSession.Open()); // no session name: the connection counts as failed
}

TEST_F(DataSetGroupsTest, PrepareIsKeptOnlyForQueries)
{
    // Both queries are declared before the guard. Locals are destroyed in reverse order, so the
    // guard empties the document while the queries still exist, even when an assertion leaves the
    // test early.
    TZvQuery q;
    TZvQuery onDemand;
    // The document must forget the test's own queries before they go away.
    const auto forget = qScopeGuard([this] {
        doc.Close();
        doc.DataSets.Clear();
    });
    TDBDocItem &item = doc.DataSets.Items(0);
    // A table cannot be prepared, so its item drops the flag without an error, while a query item
    // or one with no dataset yet keeps it.
    item.SetPrepare(true);
    EXPECT_FALSE(item.Prepare());
    q.SetSQL(QStringLiteral("SELECT * FROM t1"));
    TDBDocItem &qi = doc.DataSets.Add(&q, true, true);
    EXPECT_TRUE(qi.Prepare());
    TDBDocItem &demand = doc.DataSets.Add(nullptr);
    demand.SetPrepare(true);
    EXPECT_TRUE(demand.Prepare()); // no dataset yet
    EXPECT_TRUE(doc.Open());       // an item without a dataset counts as opened
    doc.Close();
    doc.DataSets.Clear();
    doc.DataSets.Add(&q, true, true);
    onDemand.SetSQL(QStringLiteral("SELECT * FROM t2"));
    // False leaves the query closed when the document opens, true still prepares it.
    doc.DataSets.Add(&onDemand, false, true);
    EXPECT_TRUE(doc.Open());
    EXPECT_TRUE(q.Prepared());
    EXPECT_TRUE(onDemand.Prepared());
    EXPECT_FALSE(onDemand.Active());
    EXPECT_EQ(q.RecordCount(), 3);
    // The row is added behind the open query, which still holds three rows until RefreshAll()
    // reads it again.
    db->Execute(QStringLiteral("INSERT INTO t1 (name) VALUES ('d')"));
    doc.RefreshAll();
    EXPECT_EQ(q.RecordCount(), 4);
}

TEST_F(DataSetGroupsTest, SectionOpensOnlyClosedAutoDataSetsAndRestoresBookmarks)
{
    ASSERT_TRUE(doc.Open());
    // The section now meets all three cases: an automatic item already open, a demand item, and an
    // automatic item that is closed.
    tables[2]->Close();
    TDBSection section;
    section.DataSets.Add(tables[0].get()); // already open through the doc
    section.DataSets.Add(tables[1].get(), false);
    section.DataSets.Add(tables[2].get());
    int refreshed = 0;
    section.OnRefresh = [&](TDBSection &) { ++refreshed; };
    EXPECT_TRUE(section.Open());
    EXPECT_TRUE(tables[2]->Active());

    tables[0]->Last();
    tables[2]->SetRecNo(2);
    section.SaveBookmarks();
    tables[0]->First();
    tables[2]->First();
    // The saved row of t3 goes away: that dataset stays where it is.
    TZvTable other(db.get(), QStringLiteral("t3"));
    // Deleting row 2 leaves 'a' and 'c' in t3. Last() then stands on 'c' as record 2, and the
    // restore cannot find the saved row, so 'c' stays current. The first table does return to its
    // record 3.
    other.Open();
    other.SetRecNo(2);
    other.Delete();
    section.Refresh();
    EXPECT_EQ(refreshed, 1);
    tables[2]->Last();
    section.RestoreBookmarks();
    EXPECT_EQ(tables[0]->RecNo(), 3);
    EXPECT_EQ(tables[2]->RecNo(), 2);
    EXPECT_EQ(tables[2]->FieldByName("name").AsString(), QStringLiteral("c"));
    EXPECT_FALSE(section.DataSets.Items(0).Bookmark);

    section.Close();
    EXPECT_FALSE(tables[0]->Active()); // auto items close with the section
    EXPECT_TRUE(tables[1]->Active());  // demand items stay as they are
    EXPECT_TRUE(section.Open());       // an open section returns true again
    EXPECT_TRUE(section.Open());
}

TEST_F(DataSetGroupsTest, SectionOpenLetsADataSetErrorThrough)
{
    TZvTable missing;
    missing.SetDatabase(db.get());
    missing.TableName = QStringLiteral("missing");
    TDBSection section;
    section.DataSets.Add(tables[0].get());
    section.DataSets.Add(&missing);
    // The document is not opened in this test, so nothing has given this table its database yet.
    tables[0]->SetDatabase(db.get());
    // Unlike TDBDoc::Open(), which returns false, a section passes the exception on to its caller.
    EXPECT_THROW(section.Open(), EZvEngineError);
    EXPECT_FALSE(section.Active());
}

TEST_F(DataSetGroupsTest, OpenQueryAndLastIdentity)
{
    db->Open();
    // The table had ids 1 to 3, so the new row gets 4. Reading through OpenQuery in between does
    // not change the last identity.
    db->Execute(QStringLiteral("INSERT INTO t4 (name) VALUES ('x')"));
    EXPECT_EQ(GetLastIdentity("DocDB", session->SessionName()), 4);
    auto q = OpenQuery(QStringLiteral("SELECT count(*) AS n FROM t4"), "DocDB", session->SessionName());
    EXPECT_EQ(q->FieldByName("n").AsInteger(), 4);
    EXPECT_EQ(GetLastIdentity("DocDB", session->SessionName()), 4);
    EXPECT_THROW(OpenQuery(QStringLiteral("SELECT * FROM nosuch"), "DocDB", session->SessionName()),
                 EZvEngineError);
    EXPECT_THROW(GetLastIdentity("NoDB", session->SessionName()), EZvEngineError);
}

} // namespace
