/*
 * Checks that a TZvRecordLock keeps one row of one table for a single holder, first between two
 * sessions of this process and then between two processes. Both sides open the same folder, and a
 * refused lock shows as ZV_ERR_LOCKED.
 */
#include "db_fixture.h"

#include "platform/db/record_lock.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

using namespace zv::test;

namespace {

class RecordLockTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        // Few and short retries keep the refusals quick.
        session->LockRetryCount = 2;
        session->LockWaitTime = 5;
        other = std::make_unique<TZvDatabase>(&otherSession, QStringLiteral("OtherDB"));
        other->SetDirectory(dir.path());
        otherSession.LockRetryCount = 0;
    }
    // Declared before the database that points to it, so it is destroyed after it.
    TZvSession otherSession;
    std::unique_ptr<TZvDatabase> other;
};

auto lockedError()
{
    return ::testing::Throws<EZvEngineError>(::testing::Property(&EZvEngineError::ErrorCode, ZV_ERR_LOCKED));
}

TEST_F(RecordLockTest, OneHolderPerRowWhileItLives)
{
    {
        zv::db::TZvRecordLock mine(*db, QStringLiteral("people"), 7);
        EXPECT_THAT([&] { zv::db::TZvRecordLock theirs(*other, QStringLiteral("people"), 7); },
                    lockedError());
        // Table names match without regard to case.
        EXPECT_THAT([&] { zv::db::TZvRecordLock theirs(*other, QStringLiteral("PEOPLE"), 7); },
                    lockedError());
        // Other rows and the same id of another table are free.
        EXPECT_NO_THROW(zv::db::TZvRecordLock(*other, QStringLiteral("people"), 8));
        EXPECT_NO_THROW(zv::db::TZvRecordLock(*other, QStringLiteral("groups"), 7));
    }
    EXPECT_NO_THROW(zv::db::TZvRecordLock(*other, QStringLiteral("people"), 7));
}

TEST_F(RecordLockTest, HeldByAnotherProcessUntilItEnds)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own connection, since an SQLite connection must not be carried
        // across a fork.
        TZvSession s;
        TZvDatabase d(&s, QStringLiteral("ChildDB"));
        d.SetDirectory(dir.path());
        zv::db::TZvRecordLock held(d, QStringLiteral("people"), 3);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // The byte is sent after the lock is taken, so the parent cannot try too early.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_THAT([&] { zv::db::TZvRecordLock mine(*db, QStringLiteral("people"), 3); }, lockedError());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructors, so the lock is free because its process ended.
    EXPECT_NO_THROW(zv::db::TZvRecordLock(*db, QStringLiteral("people"), 3));
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
