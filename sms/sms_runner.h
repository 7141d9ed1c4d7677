#pragma once

#include "sms/sms_engine.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// Starts the sending engine's runs one at a time (the main window's
// StartSMSThread): a request while a run is active is dropped; one that
// comes after the run's thread ended but before the module is freed starts
// a new module once the old one is gone, never reusing it.
class TSmsRunner : public QObject
{
    Q_OBJECT

public:
    // `setup` gives the engine's folder, password, settings and port for
    // each new run.
    explicit TSmsRunner(std::function<TSMSDM::Setup()> setup, QObject *parent = nullptr);
    // Asks a running engine to stop and serves the event loop until it ended.
    ~TSmsRunner() override;

    // False when the request was dropped.
    bool StartSMSThread(TSmsRunMode mode, qint64 smsId = 0);
    bool Active() const { return FModule && !FFinishing; }
    // The progress window's Cancel.
    void CancelRun();
    TSMSDM *Module() const { return FModule.get(); }

signals:
    void RunStarted(int mode);
    // The module was freed (the data module's SMS dataset re-reads now).
    void RunFinished();

private:
    void threadEnded();
    void release();

    std::function<TSMSDM::Setup()> FSetup;
    std::unique_ptr<TSMSDM> FModule;
    std::unique_ptr<QThread> FThread;
    bool FFinishing = false;
    std::optional<std::pair<TSmsRunMode, qint64>> FPending;
};
