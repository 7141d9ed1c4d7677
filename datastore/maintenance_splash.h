#pragma once

#include "platform/ui/user_interface.h"

#include <QString>

#include <functional>
#include <memory>

// The splash window of the whole-database operations (verify, compact,
// password change, conversion): a text, a range and a position that moves
// by steps or is set outright. Closed when the object dies.
class TMaintenanceSplash
{
public:
    TMaintenanceSplash(const QString &text, qint64 range);
    ~TMaintenanceSplash();
    TMaintenanceSplash(const TMaintenanceSplash &) = delete;
    TMaintenanceSplash &operator=(const TMaintenanceSplash &) = delete;

    void SetText(const QString &text);
    void Step(qint64 count = 1);
    void SetPosition(qint64 position);
    qint64 Position() const { return FPosition; }

private:
    std::unique_ptr<zv::ui::Progress> FProgress;
    qint64 FPosition = 0;
};

// Services of the main window that the long operations call while they run.
// The main window installs them; without it they do nothing.
struct TMaintenanceHooks
{
    // One tick of the main window's one-second timer, run when that timer is
    // enabled, so the clock and timed jobs keep up.
    std::function<void()> MainTimerTick;
};
TMaintenanceHooks &MaintenanceHooks();
