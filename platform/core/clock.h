#pragma once

#include <QDate>
#include <QDateTime>

namespace zv {

// Every read of the current date or time goes through here, so alarms,
// recurrence, backups and timers can be tested with fixed dates.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time.
    virtual QDateTime now() const = 0;
};

// The installed clock (the system's unless a test installed another).
const Clock &clock();
inline QDateTime now() { return clock().now(); }
inline QDate today() { return clock().now().date(); }
inline qint64 currentMSecsSinceEpoch() { return clock().now().toMSecsSinceEpoch(); }

// A clock that says what it is told; for tests and replays.
class FixedClock : public Clock
{
public:
    explicit FixedClock(const QDateTime &at) : FNow(at) {}
    QDateTime now() const override { return FNow; }
    void set(const QDateTime &at) { FNow = at; }
    void advanceSecs(qint64 secs) { FNow = FNow.addSecs(secs); }

private:
    QDateTime FNow;
};

// Installs `clock` for its own lifetime and puts the previous one back; the
// clock must outlive the guard. Not meant to be switched while other threads
// read the time.
class ScopedClock
{
public:
    explicit ScopedClock(const Clock &clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    const Clock *FPrevious;
};

} // namespace zv
