#pragma once

#include <QDateTime>

// The day-count date-time of binary formats: days since 1899-12-30 in local
// time, the time of day as the fraction (for days before the base the
// fraction still counts forward from midnight). 0 is the base itself, which
// these formats use for "never".
double DateTimeToDayCount(const QDateTime &value);
// An invalid QDateTime for a value that is not a finite day count within
// years 1..9999.
QDateTime DayCountToDateTime(double days);
