/*
 * Runs checkpoints on one worker thread, steered by flags under a single mutex. A request raises a
 * flag and wakes the worker, which lowers it, marks itself busy and copies outside the lock.
 * Waiters sleep on the same condition variable until both flags are down, and the destructor
 * raises the quit flag and joins.
 */
#include "platform/db/background_checkpoint.h"

#include "platform/db/database.h"
#include "platform/db/logging.h"
#include "platform/db/session.h"

#include <memory>

namespace zv::db {

TZvBackgroundCheckpoint::TZvBackgroundCheckpoint(const QString &folder, const QStringList &tables,
                                                 std::function<void(TZvSession &)> setUpSession)
    : FFolder(folder), FTables(tables), FSetUpSession(std::move(setUpSession))
{}

TZvBackgroundCheckpoint::~TZvBackgroundCheckpoint()
{
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TZvBackgroundCheckpoint::Request()
{
    {
        std::lock_guard lock(FMutex);
        FRequested = true;
        // Started on the first request: a run that commits nothing costs no
        // thread and no session.
        if (!FThread.joinable())
            FThread = std::thread([this] { run(); });
    }
    FChanged.notify_all();
}

void TZvBackgroundCheckpoint::Wait()
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FRequested && !FBusy; });
}

int TZvBackgroundCheckpoint::Copies() const
{
    std::lock_guard lock(FMutex);
    return FCopies;
}

void TZvBackgroundCheckpoint::run()
{
    // The session and its connection belong to this thread alone.
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FRequested || FQuit; });
            // Quitting wins over a pending request, so destruction starts no further copy.
            if (FQuit)
                break;
            // Lowered before the copy starts: a request made meanwhile raises it again and leads
            // to one more pass, however many requests there were.
            FRequested = false;
            FBusy = true;
        }
        try {
            if (!db) {
                session = std::make_unique<TZvSession>();
                if (FSetUpSession)
                    FSetUpSession(*session);
                session->Open();
                db = std::make_unique<TZvDatabase>(session.get());
                db->SetDirectory(FFolder);
                // The joined names are not SQL. PrepareForSql only searches the text for table
                // names to decide which files to attach, and a checkpoint covers attached files
                // alone.
                db->PrepareForSql(FTables.join(u' '));
            }
            db->Checkpoint();
        } catch (const std::exception &e) {
            // The writer's own checkpoint at the end copies what is left.
            qCWarning(zvLogDb) << "copying the logs into the table files in the background:" << e.what();
        }
        {
            std::lock_guard lock(FMutex);
            FBusy = false;
            ++FCopies;
        }
        FChanged.notify_all();
    }
    // The database goes first, as it still detaches itself from its session.
    db.reset();
    session.reset();
}

} // namespace zv::db
