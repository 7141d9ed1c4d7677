/*
 * Converts between an anniversary with a number of days and the stored first day of reminding, and
 * back, using dates alone and keeping no state.
 */
#include "calendar/annivers_reminder.h"

#include "calendar/date_utils.h"

#include <QtGlobal>

TAnniversReminder AnniversReminderFor(const QDate &anniversDate, int daysBefore, int currentYear)
{
    const QDate first = anniversDate.addDays(-daysBefore);
    TAnniversReminder r;
    r.AlarmYear = currentYear - 1;
    r.AlarmMonth = first.month();
    // The month's length is taken a year earlier: for 29 February 2024 it is that of February
    // 2023, so 28 is stored.
    r.AlarmDay = qMin(first.day(), DaysInMonth(QDate(first.year() - 1, first.month(), 1)));
    return r;
}

int AnniversAlarmBefore(const QDate &anniversDate, int alarmMonth, int alarmDay)
{
    if (!anniversDate.isValid())
        return 0;
    // For 5 January 1980 and a stored 29 December, the first try is 29 December 1980; moved to
    // 1979 it gives 7 days.
    QDate first(anniversDate.year(), alarmMonth, alarmDay);
    if (!first.isValid())
        return 0;
    // The first day never lies after the anniversary: a later one is in the
    // year before.
    if (first > anniversDate)
        first = QDate(anniversDate.year() - 1, alarmMonth, alarmDay);
    if (!first.isValid())
        return 0;
    return int(qBound(qint64(0), first.daysTo(anniversDate), qint64(14)));
}
