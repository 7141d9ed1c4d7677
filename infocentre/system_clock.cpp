/*
 * Moves the system clock by an offset, trying the direct system call first and the time-date
 * service on the system bus second. The service is asked only when the direct call fails for lack
 * of rights. AdjustBy blocks its caller until one of the ways has ended.
 */
#include "infocentre/system_clock.h"

#include "infocentre/logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Two minutes, since the call returns only after the user has answered the authorisation prompt.
constexpr int kAuthorisationWaitMs = 120000;

bool setClockDirectly(qint64 offsetMs, int &err)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        err = errno;
        return false;
    }
    // The offset is added to the clock as read just before, in whole nanoseconds, so that seconds
    // and fraction carry into each other.
    const qint64 ns = static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec + offsetMs * 1000000LL;
    timespec target{};
    target.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    target.tv_nsec = static_cast<long>(ns % 1000000000LL);
    if (clock_settime(CLOCK_REALTIME, &target) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// org.freedesktop.timedate1.SetTime with a relative offset in microseconds;
// "interactive" lets the authorisation agent ask the user.
bool setClockThroughService(qint64 offsetMs, QString &error)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
    // The first flag marks the offset as relative, the second allows the prompt; 1500 ms are sent
    // as 1500000.
    call << static_cast<qlonglong>(offsetMs * 1000) << true << true;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAuthorisationWaitMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

class TLinuxClockSetter : public TSystemClockSetter
{
public:
    bool AdjustBy(qint64 offsetMs, QString &error) override
    {
        int err = 0;
        if (setClockDirectly(offsetMs, err))
            return true;
        // With any error but missing rights the service is not tried, and the system's own text is
        // returned.
        if (err != EPERM) {
            error = QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
        QString serviceError;
        if (setClockThroughService(offsetMs, serviceError))
            return true;
        // The service's technical reason goes to the log; the user gets the general text.
        qCWarning(zvLogInfocentre) << "setting the clock through the time-date service:" << serviceError;
        error = NoClockRightsText();
        return false;
    }
};

} // namespace

std::unique_ptr<TSystemClockSetter> MakeSystemClockSetter() { return std::make_unique<TLinuxClockSetter>(); }

QString NoClockRightsText() { return QStringLiteral("Brak uprawnień do zmiany zegara systemowego."); }
