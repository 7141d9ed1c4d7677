#pragma once

// A busy calendar for the calendar benchmarks: single appointments, daily,
// weekly and monthly series over ten years (a rule row and one row per
// occurrence, as the editor stores them), tasks and anniversaries, written
// with plain inserts in one transaction. Everything is spread around `today`.

#include "platform/db/database.h"
#include "platform/db/session.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

struct TCalendarBenchSizes
{
    int Appointments = 5000;
    int Series = 200;
    int Tasks = 2000;
    int Anniversaries = 1000;
};

// Returns the number of appointment rows written (singles and occurrences).
inline int FillCalendarBenchIdentity(const QString &folder, const QDate &today, const TCalendarBenchSizes &n)
{
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("FillDB"));
    db.SetDirectory(folder);
    QRandomGenerator rng(7);
    const QString appointment = QStringLiteral(
        "INSERT INTO appointments (created_on, last_modify, appointm_date, duration, subject, place, "
        "cal_category_id, repeat_id, alarm_on, daylong, private) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)");
    const QDateTime created(today.addYears(-2), QTime(8, 0));
    int rows = 0;

    db.StartTransaction();
    // Singles over three years around today, in working hours.
    for (int i = 0; i < n.Appointments; ++i) {
        const QDate d = today.addDays(int(rng.bounded(3 * 365)) - 3 * 365 / 2);
        const QTime t(8 + int(rng.bounded(10)), int(rng.bounded(4)) * 15);
        db.Execute(appointment,
                   {created, created, QDateTime(d, t), QTime(0, 0).addSecs(1800 * (1 + int(rng.bounded(4)))),
                    QStringLiteral("Spotkanie %1").arg(i), QStringLiteral("Sala %1").arg(i % 12),
                    1 + int(rng.bounded(12)), QVariant()});
        ++rows;
    }
    // Series: a third each daily, weekly (on the first day's weekday) and
    // monthly (on its day of the month), each for ten years from a day of
    // the last year.
    for (int s = 0; s < n.Series; ++s) {
        const int kind = s % 3;
        const QDate first = today.addDays(-int(rng.bounded(365)));
        const QDate until = first.addYears(10);
        const QTime t(7 + s % 12, (s % 4) * 15);
        const QString frequency = kind == 0   ? QStringLiteral("D")
                                  : kind == 1 ? QStringLiteral("W")
                                              : QStringLiteral("MD");
        const QString modifier =
            kind == 0   ? QString()
            : kind == 1 ? QStringList{QStringLiteral("MO"), QStringLiteral("TU"), QStringLiteral("WE"),
                                      QStringLiteral("TH"), QStringLiteral("FR"), QStringLiteral("SA"),
                                      QStringLiteral("SU")}[first.dayOfWeek() - 1]
                        : QString::number(first.day());
        db.Execute(
            QStringLiteral("INSERT INTO repeat_entry (frequency, interval, freq_modifier, begin_repeat, "
                           "repeat, occurr_num, repeat_until, repeat_for, repeat_for_unit) "
                           "VALUES (?, 1, ?, ?, 'U', 1, ?, 1, 'W')"),
            {frequency, modifier, first, until});
        const qint64 repeatId =
            db.QueryValue(QStringLiteral("SELECT MAX(repeat_id) FROM repeat_entry")).toLongLong();
        for (QDate d = first; d <= until;) {
            db.Execute(appointment, {created, created, QDateTime(d, t), QTime(1, 0),
                                     QStringLiteral("Seria %1").arg(s), QString(), 1 + s % 12, repeatId});
            ++rows;
            d = kind == 0 ? d.addDays(1) : kind == 1 ? d.addDays(7) : d.addMonths(1);
        }
    }
    // Tasks: most with a span around today, some open without dates, some done.
    for (int i = 0; i < n.Tasks; ++i) {
        const QDate b = today.addDays(int(rng.bounded(730)) - 365);
        const bool undated = i % 20 == 0;
        const bool done = i % 3 == 0;
        db.Execute(
            QStringLiteral("INSERT INTO tasks (created_on, last_modify, state, priority, complete_level, "
                           "completed_on, begin_date, end_date, subject, cal_category_id, alarm_on, private) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)"),
            {created, created, done ? 3 : 1, 1 + i % 3, done ? 100 : 0,
             done ? QVariant(QDateTime(b.addDays(2), QTime(12, 0))) : QVariant(),
             undated ? QVariant() : QVariant(QDateTime(b, QTime(9, 0))),
             undated ? QVariant() : QVariant(QDateTime(b.addDays(int(rng.bounded(14))), QTime(17, 0))),
             QStringLiteral("Zadanie %1").arg(i), 1 + i % 12});
    }
    // Anniversaries on every day of the year, years back.
    for (int i = 0; i < n.Anniversaries; ++i) {
        const QDate d = QDate(1950 + int(rng.bounded(70)), 1, 1).addDays(int(rng.bounded(365)));
        db.Execute(QStringLiteral("INSERT INTO anniversaries (created_on, last_modify, address_id, "
                                  "annivers_type_id, annivers_date, count_annivers, alarm) "
                                  "VALUES (?, ?, NULL, ?, ?, ?, 0)"),
                   {created, created, 1 + i % 3, d, i % 2});
    }
    db.Commit();
    return rows;
}
