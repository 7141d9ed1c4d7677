#pragma once

#include <QThread>

// A thread of one network transfer that usually frees itself when done. The
// application object's end asks the ones still running to stop and waits for
// them: a worker still inside the TLS library while Qt unloads it crashes the
// program on its way out.
class TNetWorkerThread : public QThread
{
    Q_OBJECT

public:
    explicit TNetWorkerThread(QObject *parent = nullptr);
    ~TNetWorkerThread() override;

    // Asks every running worker to stop and waits up to waitMs in all;
    // returns whether they all ended.
    static bool StopRunning(int waitMs);
};
