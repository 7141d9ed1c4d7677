#pragma once

#include <QString>

#include <memory>

// Moves the computer's clock. Changing it needs rights the program usually
// lacks; the setter asks for them where the system can grant them and says
// so when it cannot.
class TSystemClockSetter
{
public:
    virtual ~TSystemClockSetter() = default;
    // Moves the clock by offsetMs; false with a reason in `error` when it
    // could not.
    [[nodiscard]] virtual bool AdjustBy(qint64 offsetMs, QString &error) = 0;
};

// The system's setter: sets the clock directly when the process may
// (CAP_SYS_TIME), otherwise asks the time-date service on the system bus,
// which lets the user authorise the change.
std::unique_ptr<TSystemClockSetter> MakeSystemClockSetter();

// The text shown when no way of changing the clock was allowed.
QString NoClockRightsText();
