/*
 * Runs one engine module at a time on its own thread and frees it afterwards. The thread's
 * finished signal leads to threadEnded(), which marks the run as finishing and sets a short timer;
 * release() then frees the objects, emits RunFinished and starts a waiting request. These steps
 * need the event loop of the runner's thread.
 */
#include "sms/sms_runner.h"

#include <QEventLoop>
#include <QTimer>

TSmsRunner::TSmsRunner(std::function<TSMSDM::Setup()> setup, QObject *parent)
    : QObject(parent), FSetup(std::move(setup))
{}

TSmsRunner::~TSmsRunner()
{
    if (!FThread)
        return;
    FPending.reset();
    FModule->Terminate();
    // The worker may be waiting on a question to the main thread.
    if (FThread->isRunning()) {
        QEventLoop loop;
        connect(FThread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        if (FThread->isRunning())
            loop.exec();
    }
    FThread->wait();
}

bool TSmsRunner::StartSMSThread(TSmsRunMode mode, qint64 smsId)
{
    if (FModule) {
        // Between the thread's end and release() the old module still exists, so the first request
        // made then waits in FPending.
        if (FFinishing && !FPending)
            FPending = std::make_pair(mode, smsId);
        return FFinishing;
    }
    FModule = std::make_unique<TSMSDM>(FSetup());
    FModule->RunMode = mode;
    FModule->SmsId = smsId;
    TSMSDM *module = FModule.get();
    FThread.reset(QThread::create([module] { module->Run(); }));
    connect(FThread.get(), &QThread::finished, this, &TSmsRunner::threadEnded);
    FThread->start();
    emit RunStarted(int(mode));
    return true;
}

void TSmsRunner::CancelRun()
{
    if (FModule && !FFinishing)
        FModule->Terminate();
}

void TSmsRunner::threadEnded()
{
    FFinishing = true;
    // Freed from the event loop, not from the thread's own signal.
    QTimer::singleShot(10, this, &TSmsRunner::release);
}

void TSmsRunner::release()
{
    // The thread goes before the module, because its function holds a plain pointer to the module.
    FThread.reset();
    FModule.reset();
    FFinishing = false;
    emit RunFinished();
    if (FPending) {
        const auto [mode, smsId] = *FPending;
        FPending.reset();
        StartSMSThread(mode, smsId);
    }
}
