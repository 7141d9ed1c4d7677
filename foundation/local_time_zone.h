#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

// Local wall-clock times turned into date-times against the system time zone
// as it was when this object was made. A Qt::LocalTime date-time asks the C
// library for the zone on every value (mktime re-reads /etc/localtime), which
// dominates a reader that converts a date per record; keep one of these for
// the whole read instead. Results equal QDateTime(date, time) in local time:
// a wall time the clocks skipped is invalid, and one they passed twice is the
// earlier of its two instants.
class LocalTimeZone
{
public:
    LocalTimeZone();

    QDateTime dateTime(QDate date, QTime time) const;

private:
    int offsetAt(qint64 msecs) const;

    QTimeZone FZone; // invalid: fall back to Qt::LocalTime
};
