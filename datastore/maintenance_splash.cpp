/*
 * Passes text and position on to a progress display and remembers the position, so that steps can
 * be added to it. It also holds the one shared set of maintenance hooks.
 */
#include "datastore/maintenance_splash.h"

TMaintenanceSplash::TMaintenanceSplash(const QString &text, qint64 range)
    : FProgress(zv::ui::userInterface().beginProgress(text, zv::ui::applicationTitle(), 0, range, false))
{}

TMaintenanceSplash::~TMaintenanceSplash() = default;

void TMaintenanceSplash::SetText(const QString &text) { FProgress->setText(text); }

void TMaintenanceSplash::Step(qint64 count) { SetPosition(FPosition + count); }

void TMaintenanceSplash::SetPosition(qint64 position)
{
    FPosition = position;
    FProgress->setPosition(position);
}

TMaintenanceHooks &MaintenanceHooks()
{
    static TMaintenanceHooks hooks;
    return hooks;
}
