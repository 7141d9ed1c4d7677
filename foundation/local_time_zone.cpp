#include "foundation/local_time_zone.h"

#include <algorithm>

namespace {
constexpr qint64 kDayMSecs = 24 * 3600 * 1000;
}

int LocalTimeZone::offsetAt(qint64 msecs) const
{
    return FZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
}

QDateTime LocalTimeZone::dateTime(QDate date, QTime time)
{
    if (!FTaken) {
        FZone = QTimeZone::systemTimeZone();
        FTaken = true;
    }
    if (!FZone.isValid())
        return QDateTime(date, time);
    if (!date.isValid() || !time.isValid())
        return {};
    // The wall time read as UTC; the instant is that minus the offset in
    // force then. Offsets a day away on both sides give the candidates, the
    // later instant first (a wall time the clocks passed twice); none that
    // holds means the clocks skipped it. Qt's own local-to-zone rule misses
    // such gaps past the zone file's last transition, so it is not used.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const int before = offsetAt(wall - kDayMSecs);
    const int after = offsetAt(wall + kDayMSecs);
    for (const int offset : {std::min(before, after), std::max(before, after)}) {
        const qint64 at = wall - qint64(offset) * 1000;
        if (offsetAt(at) == offset)
            return QDateTime::fromMSecsSinceEpoch(at, FZone);
        if (before == after)
            break;
    }
    return {};
}
