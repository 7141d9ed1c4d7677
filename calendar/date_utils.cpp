/*
 * Computes calendar dates: month and year limits, shifts by months or years, and rounding of a
 * date-time to a time step. The month routines build on DaysInMonth and IsLeapYear, and their
 * date-time forms change the date and carry the time over. Rounding turns the value into whole
 * seconds since kDayZero, works in integers and turns the result back.
 */
#include "calendar/date_utils.h"

#include "foundation/zv_types.h"

#include <cstdlib>

namespace {

const QDate kDayZero(1899, 12, 30);

// a / b rounded to the nearest integer, halves to the even neighbour.
qint64 divideRoundingToEven(qint64 a, qint64 b)
{
    if (b < 0) {
        a = -a;
        b = -b;
    }
    qint64 q = a / b;
    qint64 r = a % b;
    // C++ division truncates toward zero, so a negative remainder is moved up into range: -7 / 2
    // gives q = -3, r = -1, corrected to q = -4, r = 1.
    if (r < 0) {
        --q;
        r += b;
    }
    // Now a = q * b + r with 0 <= r < b.
    const qint64 twice = 2 * r;
    // On a tie only an odd q moves up: 5 / 2 stays at 2, 7 / 2 goes from 3 to 4.
    if (twice > b || (twice == b && (q & 1) != 0))
        ++q;
    return q;
}

} // namespace

int DateDay(const QDate &date) { return date.day(); }

int DateYear(const QDate &date) { return date.year(); }

int IsoDayOfWeek(const QDate &date) { return date.dayOfWeek(); }

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

QDate FirstDayOfMonth(const QDate &date) { return QDate(date.year(), date.month(), 1); }

QDateTime FirstDayOfMonth(const QDateTime &value)
{
    return QDateTime(FirstDayOfMonth(value.date()), value.time());
}

int DaysInMonth(const QDate &date)
{
    switch (date.month()) {
    case 2:
        return IsLeapYear(date.year()) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

int DaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }

QDate LastDayOfMonth(const QDate &date) { return QDate(date.year(), date.month(), DaysInMonth(date)); }

QDateTime LastDayOfMonth(const QDateTime &value)
{
    return QDateTime(LastDayOfMonth(value.date()), value.time());
}

QDate FirstDayOfYear(int year) { return QDate(year, 1, 1); }

QDate IncMonth(const QDate &date, int months) { return date.addMonths(months); }

// Going through months lowers the day where needed: 29 February 2024 plus one year is 28 February
// 2025.
QDate IncYear(const QDate &date, int years) { return date.addMonths(12 * years); }

QDateTime RoundDateTimeToStep(const QDateTime &value, qint64 stepMSecs)
{
    const qint64 days = kDayZero.daysTo(value.date());
    const qint64 msecs = days * 86400000 + value.time().msecsSinceStartOfDay();
    const qint64 v = divideRoundingToEven(msecs, 1000);
    const qint64 s = divideRoundingToEven(stepMSecs, 1000);
    qint64 seconds = v;
    // Steps up to 500 ms round to 0 seconds and must not reach the division. With a step of 900 s,
    // 10:07:30 is a tie and goes to 10:00, while 10:22:30 goes to 10:30.
    if (s != 0) {
        const qint64 q = divideRoundingToEven(v, s);
        if (__builtin_mul_overflow(q, s, &seconds))
            throw EZarvoError(QStringLiteral("Przepełnienie przy zaokrąglaniu daty."));
    }
    // Rounds down before day zero too, so rest stays within 0 to 86399: -1 second is day -1 with
    // 86399 left, 23:59:59 on 1899-12-29.
    const qint64 wholeDays = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 rest = seconds - wholeDays * 86400;
    return QDateTime(kDayZero.addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(int(rest * 1000)));
}
