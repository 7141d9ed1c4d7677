#pragma once

#include <QDate>
#include <QDateTime>

// Date routines of the recurrence generators, the entry editor and the views.
// Pure functions; the routines that take a date-time keep its time of day.

// Milliseconds in a day, for keys that pack a day and a time of day.
inline constexpr qint64 kDayMs = 86400000LL;

int DateDay(const QDate &date);
int DateYear(const QDate &date);
// Monday 1 .. Sunday 7.
int IsoDayOfWeek(const QDate &date);
bool IsLeapYear(int year);
QDate FirstDayOfMonth(const QDate &date);
QDateTime FirstDayOfMonth(const QDateTime &value);
QDate LastDayOfMonth(const QDate &date);
QDateTime LastDayOfMonth(const QDateTime &value);
// 1 January of the year.
QDate FirstDayOfYear(int year);
int DaysInMonth(const QDate &date);
int DaysInYear(int year);
// Moves by whole months, lowering the day to the target month's length.
QDate IncMonth(const QDate &date, int months);
QDate IncYear(const QDate &date, int years);

// Value rounded to the nearest multiple of Step counted from 1899-12-30
// midnight, ties to the even multiple. Both are taken in whole seconds first
// (half a second to the even second); a zero step only does that. Raises
// EZarvoError when the product overflows 64 bits.
QDateTime RoundDateTimeToStep(const QDateTime &value, qint64 stepMSecs);
