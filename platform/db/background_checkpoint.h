#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TZvSession;

namespace zv::db {

// Copies the pages of committed transactions from the logs into a folder's
// table files on a thread of its own, over a session of its own, while the
// writer goes on writing: a long run of unflushed commits then has little
// left to copy when it ends. The copy is passive (it never waits for the
// writer nor holds it up) and flushes the log and the file it copies.
class TZvBackgroundCheckpoint
{
public:
    // `tables` name the tables whose files are copied; `setUpSession` gives
    // the new session what it needs to open them (passwords, settings) and
    // runs on the copying thread.
    TZvBackgroundCheckpoint(const QString &folder, const QStringList &tables,
                            std::function<void(TZvSession &)> setUpSession);
    // Waits for a copy under way.
    ~TZvBackgroundCheckpoint();
    TZvBackgroundCheckpoint(const TZvBackgroundCheckpoint &) = delete;
    TZvBackgroundCheckpoint &operator=(const TZvBackgroundCheckpoint &) = delete;

    // Copies what is committed now. A request while a copy runs is met by
    // one more copy after it.
    void Request();
    // Returns once no copy is running or asked for.
    void Wait();
    // Copies made so far.
    int Copies() const;

private:
    void run();

    const QString FFolder;
    const QStringList FTables;
    const std::function<void(TZvSession &)> FSetUpSession;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FRequested = false;
    bool FBusy = false;
    bool FQuit = false;
    int FCopies = 0;
    std::thread FThread;
};

} // namespace zv::db
