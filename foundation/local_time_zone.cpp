#include "foundation/local_time_zone.h"

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 kDayMSecs = 24 * 3600 * 1000;
}

int LocalTimeZone::offsetAt(qint64 msecs)
{
    auto it = std::upper_bound(FSpans.begin(), FSpans.end(), msecs,
                               [](qint64 at, const Span &s) { return at < s.from; });
    if (it != FSpans.begin() && msecs < std::prev(it)->to)
        return std::prev(it)->offset;
    // Asking the zone costs several lookups: the stretch between the changes
    // around the instant is kept, as the zone's own changes tell it.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    const int offset = FZone.offsetFromUtc(utc);
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 to = std::numeric_limits<qint64>::max();
    if (FZone.hasTransitions()) {
        const QDateTime before = FZone.previousTransition(utc).atUtc;
        const QDateTime after = FZone.nextTransition(utc).atUtc;
        if (before.isValid())
            from = before.toMSecsSinceEpoch();
        if (after.isValid())
            to = after.toMSecsSinceEpoch();
        // a change at the instant itself may be left out of the previous ones
        if (from >= msecs || (before.isValid() && FZone.offsetFromUtc(before) != offset))
            from = msecs;
        if (to <= msecs)
            to = msecs + 1;
    }
    // spans never overlap: both ends are changes next to the instant
    if (it != FSpans.begin())
        from = std::max(from, std::prev(it)->to);
    if (it != FSpans.end())
        to = std::min(to, it->from);
    FSpans.insert(it, Span{from, to, offset});
    return offset;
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
