/*
 * Keeps one process-wide atomic pointer to the installed clock; a guard swaps its own in and later
 * stores back the one it displaced, so nested guards must end in reverse order.
 */
#include "platform/core/clock.h"

#include <atomic>

namespace zv {
namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

const SystemClock systemClock;
std::atomic<const Clock *> installed{&systemClock};

} // namespace

const Clock &clock() { return *installed.load(std::memory_order_acquire); }

ScopedClock::ScopedClock(const Clock &clock)
    : FPrevious(installed.exchange(&clock, std::memory_order_acq_rel))
{}

ScopedClock::~ScopedClock() { installed.store(FPrevious, std::memory_order_release); }

} // namespace zv
