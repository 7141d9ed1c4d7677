#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <vector>

// Local wall-clock times turned into date-times against one system time zone,
// taken at the first conversion. A Qt::LocalTime date-time asks the C library
// for the zone on every value (mktime re-reads /etc/localtime), which
// dominates a reader that converts a date per record; keep one of these for
// the whole read instead. Taking the zone costs about one such conversion, so
// an object that converts nothing pays nothing. A wall time the clocks
// skipped is invalid, as in local time; one they passed twice is the later of
// its two instants (in local time the C library picks by the zone of its last
// conversion, so either may come).
class LocalTimeZone
{
public:
    QDateTime dateTime(QDate date, QTime time);

private:
    int offsetAt(qint64 msecs);

    bool FTaken = false;
    QTimeZone FZone; // invalid: fall back to Qt::LocalTime
    // The stretches between the zone's changes met so far, by their start:
    // an offset inside one is known without asking the zone again.
    struct Span
    {
        qint64 from, to; // UTC milliseconds, `to` not included
        int offset;
    };
    std::vector<Span> FSpans;
};
