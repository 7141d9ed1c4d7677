#include "platform/net/worker_thread.h"

#include "platform/net/logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>

#include <vector>

namespace {

QMutex gMutex;
std::vector<TNetWorkerThread *> gWorkers;
bool gStopAtExit = false;

void stopAtExit()
{
    {
        QMutexLocker lock(&gMutex);
        gStopAtExit = false;
    }
    // A transfer notices the request within its poll interval.
    TNetWorkerThread::StopRunning(10000);
}

} // namespace

TNetWorkerThread::TNetWorkerThread(QObject *parent) : QThread(parent)
{
    QMutexLocker lock(&gMutex);
    gWorkers.push_back(this);
    if (!gStopAtExit && QCoreApplication::instance()) {
        qAddPostRoutine(stopAtExit);
        gStopAtExit = true;
    }
}

TNetWorkerThread::~TNetWorkerThread()
{
    QMutexLocker lock(&gMutex);
    std::erase(gWorkers, this);
}

bool TNetWorkerThread::StopRunning(int waitMs)
{
    // Workers are freed on the thread that created them, never while it
    // waits here, so the copied pointers stay valid.
    std::vector<TNetWorkerThread *> workers;
    {
        QMutexLocker lock(&gMutex);
        workers = gWorkers;
    }
    for (TNetWorkerThread *worker : workers)
        worker->requestInterruption();
    const QDeadlineTimer deadline(waitMs);
    bool allEnded = true;
    for (TNetWorkerThread *worker : workers)
        if (!worker->wait(deadline)) {
            qCWarning(zvLogNet) << "a network transfer did not stop in time";
            allEnded = false;
        }
    return allEnded;
}
