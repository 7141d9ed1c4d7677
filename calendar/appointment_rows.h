#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class TZvDatabase;

// The appointment rows the calendar's day and month views read and write,
// by name: the views keep no SQL of their own.

// One appointment as the views show it, with its category's picture and
// colour. The views are valid for the call that hands the row over.
struct TAppointmentViewRow
{
    qint64 id = 0;
    QByteArrayView start;    // the stored date-time text
    QByteArrayView duration; // the stored time text
    QByteArrayView subject;
    bool alarm = false;
    bool dayLong = false;
    std::optional<qint64> picture;
    std::optional<qint64> color; // 0x00BBGGRR
};
using TAppointmentViewRowSink = std::function<void(const TAppointmentViewRow &)>;

// The appointments starting from `first` to `last` (whole days), in start
// order; with `perDay` above 0, only the first `perDay` of each day.
void ReadAppointmentsForViews(TZvDatabase &db, const QDate &first, const QDate &last, int perDay,
                              const TAppointmentViewRowSink &sink);
// Appointment `id`; false when there is no such row.
bool ReadAppointmentForViews(TZvDatabase &db, qint64 id, const TAppointmentViewRowSink &sink);

// The reminder of a stored appointment: its kind ("B" before, "A" after the
// start, ...) and distance; none when there is no such row.
struct TAppointmentAlarm
{
    QByteArray kind;
    qint64 before = 0;
    QByteArray unit; // "M", "H" or "D"
};
std::optional<TAppointmentAlarm> ReadAppointmentAlarm(TZvDatabase &db, qint64 id);

// An appointment typed or moved in a view: its times as stored texts. A new
// row gets `now` as its creation time; `alarmDate` (when not null) moves the
// reminder with the start.
struct TAppointmentMove
{
    qint64 id = 0;
    QString now, start, duration, subject;
    bool alarm = false;
    QString alarmDate;
};
void InsertViewAppointment(TZvDatabase &db, const TAppointmentMove &row);
void UpdateMovedAppointment(TZvDatabase &db, const TAppointmentMove &row);

// The appointment has invited persons.
bool HasInvitations(TZvDatabase &db, qint64 appointmId);

// What an invitation by mail says of the appointment; none without the row.
struct TInvitationText
{
    QByteArray start; // the stored date-time text
    QString subject, place, description;
};
std::optional<TInvitationText> ReadInvitationText(TZvDatabase &db, qint64 appointmId);
// The invited persons with a default e-mail: {display name, address}, in
// the order they were invited.
QList<std::pair<QString, QString>> ReadInvitees(TZvDatabase &db, qint64 appointmId);
