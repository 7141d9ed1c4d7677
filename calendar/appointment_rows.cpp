/*
 * Reads and writes appointment rows on the database the caller passes in, keeping nothing between
 * calls. The range read and the single read share one column list and one conversion by column
 * position, and hand rows to the caller's sink while the statement still stands on them. Reads by
 * id report a missing row as false or an empty optional. The two writes run a single statement and
 * open no transaction, so grouping them is up to the caller.
 */
#include "calendar/appointment_rows.h"

#include "datastore/address_book_reads.h"
#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

namespace {

// The columns the views need, with the category's picture and colour.
const char *const kEventColumns =
    "SELECT a.appointm_id, a.appointm_date, a.duration, a.subject, a.alarm_on, a.daylong, c.picture_id, "
    "c.color "
    "FROM appointments a LEFT JOIN cal_categories c ON c.cal_category_id = a.cal_category_id ";

// The column numbers follow the order of kEventColumns, so a column put in the middle there shifts
// the ones here. The texts are views into the statement's current row and end with its next step
// or reset.
TAppointmentViewRow viewRow(const zv::db::Statement &st)
{
    TAppointmentViewRow row;
    row.id = st.ColumnInt64(0);
    row.start = st.ColumnUtf8(1);
    row.duration = st.ColumnUtf8(2);
    row.subject = st.ColumnUtf8(3);
    row.alarm = st.ColumnInt64(4) != 0;
    row.dayLong = st.ColumnInt64(5) != 0;
    // The left join gives nulls for an appointment without a category. They stay empty here,
    // because a 0 would pass for a real picture number and for black.
    if (!st.ColumnIsNull(6))
        row.picture = st.ColumnInt64(6);
    if (!st.ColumnIsNull(7))
        row.color = st.ColumnInt64(7);
    return row;
}

} // namespace

void ReadAppointmentsForViews(TZvDatabase &db, const QDate &first, const QDate &last, int perDay,
                              const TAppointmentViewRowSink &sink)
{
    // A limited read goes day by day, in the views' order (a longer one first
    // at one start), so the rows a crowded day does not show are never read.
    QString sql =
        QLatin1String(kEventColumns) +
        QStringLiteral("WHERE a.appointm_date >= ?1 AND a.appointm_date < ?2 ORDER BY a.appointm_date");
    // The id settles ties of start and duration, so the limit picks the same rows on each read.
    if (perDay > 0)
        sql += QStringLiteral(", a.duration DESC, a.appointm_id LIMIT ?3");
    zv::db::Statement st = db.Prepare(sql);
    if (perDay > 0)
        st.BindInt64(3, perDay);
    // Without a limit the first pass covers the whole range and ends the loop. With one, 1 to 3
    // May takes three passes. The upper bound is the next midnight, left out, so a start at 23:30
    // on the last day still counts. Nothing is read when first lies after last.
    for (QDate from = first; from <= last;) {
        const QDate to = perDay > 0 ? from.addDays(1) : last.addDays(1);
        st.BindText(1, zv::db::dateTimeText(from, 0));
        st.BindText(2, zv::db::dateTimeText(to, 0));
        while (st.Step())
            sink(viewRow(st));
        // The statement must be reset before its dates are bound again; the limit in parameter 3
        // stays bound.
        st.Reset();
        from = to;
    }
}

bool ReadAppointmentForViews(TZvDatabase &db, qint64 id, const TAppointmentViewRowSink &sink)
{
    zv::db::Statement st =
        db.Prepare(QLatin1String(kEventColumns) + QStringLiteral("WHERE a.appointm_id = ?1"));
    st.BindInt64(1, id);
    if (!st.Step())
        return false;
    sink(viewRow(st));
    return true;
}

std::optional<TAppointmentAlarm> ReadAppointmentAlarm(TZvDatabase &db, qint64 id)
{
    zv::db::Statement row = db.Prepare(QStringLiteral(
        "SELECT alarm, alarm_before, alarm_before_unit FROM appointments WHERE appointm_id = ?1"));
    row.BindInt64(1, id);
    if (!row.Step())
        return std::nullopt;
    // The texts are copied, since the views into the row would not outlive the statement.
    return TAppointmentAlarm{row.ColumnUtf8(0).toByteArray(), row.ColumnInt64(1),
                             row.ColumnUtf8(2).toByteArray()};
}

void InsertViewAppointment(TZvDatabase &db, const TAppointmentMove &row)
{
    db.Execute(QStringLiteral("INSERT INTO appointments (appointm_id, created_on, last_modify, "
                              "appointm_date, duration, subject, alarm_on) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {row.id, row.now, row.now, row.start, row.duration, row.subject, row.alarm ? 1 : 0});
}

void UpdateMovedAppointment(TZvDatabase &db, const TAppointmentMove &row)
{
    QVariantList values{row.now, row.start, row.duration, row.subject, row.alarm ? 1 : 0};
    QString sql = QStringLiteral("UPDATE appointments SET last_modify = ?, appointm_date = ?, duration = ?, "
                                 "subject = ?, alarm_on = ?");
    // Without a new reminder moment the stored one is left as it is. The values follow the order
    // of the question marks, so the id has to be added last.
    if (!row.alarmDate.isNull()) {
        sql += QStringLiteral(", alarm_date = ?");
        values << row.alarmDate;
    }
    sql += QStringLiteral(" WHERE appointm_id = ?");
    values << row.id;
    db.Execute(sql, values);
}

bool HasInvitations(TZvDatabase &db, qint64 appointmId)
{
    // The join makes the answer false for invitations whose appointment row is gone.
    return db.QueryValue(QStringLiteral("SELECT count(*) FROM appointments a JOIN invitations i ON "
                                        "i.appointm_id = a.appointm_id WHERE a.appointm_id = ?"),
                         {appointmId})
               .toLongLong() > 0;
}

std::optional<TInvitationText> ReadInvitationText(TZvDatabase &db, qint64 appointmId)
{
    zv::db::Statement row = db.Prepare(QStringLiteral(
        "SELECT appointm_date, subject, place, description FROM appointments WHERE appointm_id = ?1"));
    row.BindInt64(1, appointmId);
    if (!row.Step())
        return std::nullopt;
    return TInvitationText{row.ColumnUtf8(0).toByteArray(), QString::fromUtf8(row.ColumnUtf8(1)),
                           QString::fromUtf8(row.ColumnUtf8(2)), QString::fromUtf8(row.ColumnUtf8(3))};
}

QList<std::pair<QString, QString>> ReadInvitees(TZvDatabase &db, qint64 appointmId)
{
    return InviteeEmails(db, appointmId);
}
