#include "db_fixture.h"

#include "platform/db/background_checkpoint.h"

#include <QDir>
#include <QFile>

using namespace zv::test;

namespace {

const QString kPassword = QStringLiteral("tło");

class BackgroundCheckpointTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef(), kPassword);
        session->AddPassword(kPassword);
        db->Checkpoint(); // the empty table is in the file
        db->SetDeferredFlush(true);
    }

    void addBatch(int batch)
    {
        db->StartTransaction();
        QList<std::tuple<QString, int, int>> rows;
        for (int i = 0; i < 200; ++i)
            rows.append({QStringLiteral("osoba %1/%2").arg(batch).arg(i), i % 90, batch});
        addPeople(rows);
        db->Commit();
    }

    // The rows a copy of the table file alone holds, without its log.
    int rowsInFileAlone()
    {
        QTemporaryDir alone;
        EXPECT_TRUE(alone.isValid());
        EXPECT_TRUE(QFile::copy(dir.filePath(TZvDatabase::TablesFileName),
                                alone.filePath(TZvDatabase::TablesFileName)));
        TZvSession s;
        s.AddPassword(kPassword);
        TZvDatabase d(&s, QStringLiteral("FileAlone"));
        d.SetDirectory(alone.path());
        return d.QueryValue(QStringLiteral("SELECT COUNT(*) FROM people")).toInt();
    }

    zv::db::TZvBackgroundCheckpoint checkpoint{
        dir.path(), {QStringLiteral("people")}, [](TZvSession &s) { s.AddPassword(kPassword); }};
};

// The encrypted file's pages are copied by a session of the copying
// thread's own, while the writer keeps its transaction mode.
TEST_F(BackgroundCheckpointTest, CommittedBatchesReachTheFileWhileTheWriterGoesOn)
{
    addBatch(1);
    EXPECT_EQ(rowsInFileAlone(), 0);

    checkpoint.Request();
    addBatch(2); // written while the first batch is being copied
    checkpoint.Wait();
    EXPECT_GE(rowsInFileAlone(), 200);

    checkpoint.Request();
    checkpoint.Wait();
    EXPECT_EQ(rowsInFileAlone(), 400);
    EXPECT_TRUE(db->DeferredFlush());
    EXPECT_EQ(db->QueryValue(QStringLiteral("SELECT COUNT(*) FROM people")).toInt(), 400);
}

TEST_F(BackgroundCheckpointTest, NothingRequestedStartsNothing)
{
    addBatch(1);
    checkpoint.Wait();
    EXPECT_EQ(checkpoint.Copies(), 0);
    EXPECT_EQ(rowsInFileAlone(), 0);
}

} // namespace
