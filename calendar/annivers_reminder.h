#pragma once

// The yearly reminder of an anniversary: `alarm_month`/`alarm_day` hold the
// first day of reminding, the anniversary's day moved back by 0..14 days.

#include <QDate>

struct TAnniversReminder
{
    int AlarmYear = 0; // the reminder is due in a year while this is less
    int AlarmMonth = 0;
    int AlarmDay = 0;
};

// What saving the anniversary editor stores: armed for currentYear, the
// first day `daysBefore` days before the anniversary. A 29 February is
// stored as the 28th unless the year before it is a leap year.
TAnniversReminder AnniversReminderFor(const QDate &anniversDate, int daysBefore, int currentYear);

// The editor's "days before" for stored fields, 0..14. A first day in
// December before a January anniversary counts across the year boundary;
// a date that does not exist (month 0) gives 0.
int AnniversAlarmBefore(const QDate &anniversDate, int alarmMonth, int alarmDay);
