#pragma once

#include "infocentre/system_clock.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// One clock synchronisation: asks the time server over SNTP, and when the
// reply is sound moves the system clock by the measured offset.
class TTimeSyncThread : public QThread
{
    Q_OBJECT

public:
    explicit TTimeSyncThread(QObject *parent = nullptr);

    QString Host;
    quint16 Port = 123;
    // Seconds to wait for the answer ("NTPTimeout"); 0 or less means 30,
    // and no wait is longer than 300.
    int Timeout = 30;
    // Moves the clock; the system's setter unless replaced.
    std::unique_ptr<TSystemClockSetter> ClockSetter;

    // Results, read after the thread ended.
    bool Result = false;
    QString Error;
    qint64 OffsetMs = 0;
    qint64 DelayMs = 0;

protected:
    void run() override;

private:
    [[nodiscard]] bool Exchange(QString &error);
};

// Starts one synchronisation with the system's setter and calls `done` with
// its outcome on the calling thread; the thread frees itself.
void StartTimeSyncThread(const QString &host, int timeout, std::function<void(bool ok)> done);
