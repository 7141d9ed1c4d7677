/*
 * Writers in separate threads work on one database directory, and the tests check who gets the
 * write lock and what ends up stored. Each thread builds its own session and database object, so
 * the writers meet only through the files. Results travel back through captured variables, and the
 * final checks run after the thread has been waited for. Failures inside a thread are caught there
 * and handed over as a code or a message, since an exception must not leave the thread's function.
 */
#include "db_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

using namespace zv::test;

namespace {

class ThreadsTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        // The table is committed to the directory and this connection closed before a worker opens
        // its own.
        db->Close();
    }

    // A worker as the program has them: its own session and database.
    void writer(int worker, int rows, std::atomic<int> &locked, QString &error)
    {
        // A lock failure ends the whole loop, so a worker that meets one leaves fewer than its
        // full number of rows. Other engine errors go to the caller's string.
        try {
            TZvSession s;
            TZvDatabase d(&s, QStringLiteral("Worker"));
            d.SetDirectory(dir.path());
            TZvTable t(&d, QStringLiteral("people"));
            t.Open();
            for (int i = 0; i < rows; ++i) {
                // One transaction per row: the lock is given up after each commit, which gives the
                // other worker its chance between rows.
                d.StartTransaction();
                t.Append();
                t.FieldByName("name").SetAsString(QStringLiteral("w%1-%2").arg(worker).arg(i));
                t.FieldByName("group_id").SetAsInteger(worker);
                t.Post();
                d.Commit();
            }
        } catch (const EZvEngineError &e) {
            if (e.ErrorCode() == ZV_ERR_LOCKED)
                ++locked;
            else
                error = e.Message();
        }
    }
};

TEST_F(ThreadsTest, TwoSessionsWriteTheSameTable)
{
    std::atomic<int> locked{0};
    QString error1, error2;
    std::unique_ptr<QThread> a(QThread::create([&] { writer(1, 200, locked, error1); }));
    std::unique_ptr<QThread> b(QThread::create([&] { writer(2, 200, locked, error2); }));
    a->start();
    b->start();
    ASSERT_TRUE(a->wait(60000));
    ASSERT_TRUE(b->wait(60000));
    EXPECT_TRUE(error1.isEmpty()) << error1.toStdString();
    EXPECT_TRUE(error2.isEmpty()) << error2.toStdString();
    auto t = openTable(QStringLiteral("people"));
    // Every committed row is there; a writer that met the lock stopped cleanly.
    int one = 0, two = 0;
    // Rows of both workers are counted by walking, then compared with the table's own count.
    for (t->First(); !t->Eof(); t->Next())
        (t->FieldByName("group_id").AsInteger() == 1 ? one : two)++;
    EXPECT_EQ(one + two, t->RecordCount());
    // The full 2 × 200 rows can be expected only if neither worker gave up on the lock.
    if (locked == 0) {
        EXPECT_EQ(t->RecordCount(), 400);
    }
}

TEST_F(ThreadsTest, ALongTransactionMakesTheOtherWriterWaitThenFail)
{
    session->LockRetryCount = 3;
    session->LockWaitTime = 20;
    TZvDatabase holder(session.get(), QStringLiteral("Holder"));
    holder.SetDirectory(dir.path());
    holder.StartTransaction();
    holder.Execute(QStringLiteral("INSERT INTO people (name) VALUES ('held')"));
    int code = 0;
    std::unique_ptr<QThread> other(QThread::create([&] {
        TZvSession s;
        // The retry limits belong to a session, so the ones set on the fixture's session do not
        // reach this one.
        s.LockRetryCount = 3;
        s.LockWaitTime = 20;
        TZvDatabase d(&s, QStringLiteral("Other"));
        d.SetDirectory(dir.path());
        try {
            // No row is written here: starting the transaction must itself fail while the holder's
            // is open. If it succeeded, code would stay 0.
            d.StartTransaction();
        } catch (const EZvEngineError &e) {
            code = e.ErrorCode();
        }
    }));
    other->start();
    ASSERT_TRUE(other->wait(10000));
    EXPECT_EQ(code, ZV_ERR_LOCKED);
    // Committed only after the other thread has ended; an earlier commit could let it in.
    holder.Commit();
    auto t = openTable(QStringLiteral("people"));
    EXPECT_EQ(t->RecordCount(), 1);
}

// A writer in batches (a receive, an import) holds the lock far longer than
// another writer waits; it lets a waiting one in at the end of the row in
// hand, and takes the lock again only after that one got it.
TEST_F(ThreadsTest, ABatchWriterLetsAWaitingWriterInBeforeItsNextBatch)
{
    std::atomic<bool> inBatch{false};
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    QString error;
    std::unique_ptr<QThread> batcher(QThread::create([&] {
        try {
            TZvSession s;
            TZvDatabase d(&s, QStringLiteral("Batches"));
            d.SetDirectory(dir.path());
            while (!stop) {
                d.StartTransaction();
                int rows = 0;
                // Without a waiting writer a batch would run on for seconds.
                QElapsedTimer held;
                held.start();
                // At least one row goes into each batch, even when a writer is already waiting, so
                // inBatch gets set every time round unless the test is stopping.
                while (!stop && held.elapsed() < 10000 && (rows == 0 || !d.WritersWaiting())) {
                    d.Execute(QStringLiteral("INSERT INTO people (name, group_id) VALUES ('batch', 1)"));
                    // Set after the insert, when the lock is certainly held.
                    inBatch = true;
                    ++rows;
                }
                // Cleared before the commit, so the main thread does not take a batch that is
                // ending for one still holding the lock.
                inBatch = false;
                d.Commit();
                ++batches;
            }
        } catch (const EZvEngineError &e) {
            error = e.Message();
        }
    }));
    batcher->start();
    session->LockRetryCount = 3;
    session->LockWaitTime = 20;
    int failed = 0;
    for (int i = 0; i < 20; ++i) {
        // Each write meets a batch holding the lock.
        QDeadlineTimer deadline(60000);
        while (!inBatch && error.isEmpty() && !deadline.hasExpired())
            QThread::msleep(1);
        ASSERT_TRUE(inBatch) << i << error.toStdString();
        try {
            db->Execute(QStringLiteral("INSERT INTO people (name, group_id) VALUES ('user', 2)"));
        } catch (const EZvEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ZV_ERR_LOCKED);
            ++failed;
        }
    }
    // Ends the row loop as well as the outer one; the batch in hand is still committed.
    stop = true;
    ASSERT_TRUE(batcher->wait(60000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(failed, 0);
    // Each of the 20 writes started during a batch and could succeed only once that batch had
    // committed, so at least 20 batches ended.
    EXPECT_GE(batches, 20);
    auto t = openTable(QStringLiteral("people"));
    int users = 0;
    for (t->First(); !t->Eof(); t->Next())
        users += t->FieldByName("group_id").AsInteger() == 2;
    EXPECT_EQ(users, 20);
}

} // namespace
