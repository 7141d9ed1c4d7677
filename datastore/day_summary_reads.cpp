#include "datastore/day_summary_reads.h"

#include "datastore/doc_dm.h"
#include "foundation/local_time_zone.h"
#include "platform/db/sql_statement.h"

#include <QHash>

namespace {

using zv::db::Statement;

QString text(const Statement &s, int column) { return QString::fromUtf8(s.ColumnUtf8(column)); }

QDateTime dateTime(const Statement &s, int column, LocalTimeZone &zone)
{
    if (s.ColumnIsNull(column))
        return QDateTime();
    QDate day;
    int msecs = 0;
    if (!zv::db::parseDateTimeText(s.ColumnUtf8(column), day, msecs)) {
        const QDate date = QDate::fromString(text(s, column).left(10), Qt::ISODate);
        return date.isValid() ? zone.dateTime(date, QTime(0, 0)) : QDateTime();
    }
    return zone.dateTime(day, QTime::fromMSecsSinceStartOfDay(msecs));
}

int optionalInt(const Statement &s, int column)
{
    return s.ColumnIsNull(column) ? -1 : int(s.ColumnInt64(column));
}

// folder id -> unread count: the mail section's counts while it keeps them,
// otherwise counted here.
QHash<qint64, int> unreadCounts(TDocDM &dm)
{
    QHash<qint64, int> counts;
    TZvMemTable &unread = dm.UnreadFolders;
    if (unread.Active()) {
        const TZvBookmark at = unread.GetBookmark();
        for (unread.First(); !unread.Eof(); unread.Next())
            counts.insert(unread.FieldByName(QStringLiteral("folder_id")).AsInteger(),
                          unread.FieldByName(QStringLiteral("unread_count")).AsInteger());
        if (unread.BookmarkValid(at))
            unread.GotoBookmark(at);
        return counts;
    }
    Statement s = dm.DocDB.Prepare(
        QStringLiteral("SELECT folder_id, COUNT(*) FROM mail_messages WHERE \"read\"=0 GROUP BY folder_id"));
    while (s.Step())
        counts.insert(s.ColumnInt64(0), int(s.ColumnInt64(1)));
    return counts;
}

TSummaryTask readTask(const Statement &s, LocalTimeZone &zone)
{
    TSummaryTask t;
    t.Id = s.ColumnInt64(0);
    t.Subject = text(s, 1);
    t.Priority = s.ColumnIsNull(2) ? 2 : int(s.ColumnInt64(2));
    t.CompleteLevel = int(s.ColumnInt64(3));
    t.Completed = !s.ColumnIsNull(4);
    t.BeginDate = dateTime(s, 5, zone);
    t.EndDate = dateTime(s, 6, zone);
    t.PictureId = optionalInt(s, 7);
    return t;
}

const QString kTaskColumns =
    QStringLiteral("SELECT t.task_id, t.subject, t.priority, t.complete_level, t.completed_on, t.begin_date, "
                   "t.end_date, c.picture_id FROM tasks t "
                   "LEFT JOIN cal_categories c ON c.cal_category_id=t.cal_category_id ");

} // namespace

std::vector<TSummaryFolder> ReadSummaryFolders(TDocDM &dm)
{
    std::vector<TSummaryFolder> folders;
    const QHash<qint64, int> counts = unreadCounts(dm);
    if (counts.isEmpty())
        return folders;
    Statement s = dm.DocDB.Prepare(QStringLiteral(
        "SELECT folder_id, folder_name FROM mail_folders ORDER BY folder_name COLLATE PL, folder_id"));
    while (s.Step()) {
        const qint64 id = s.ColumnInt64(0);
        const int n = counts.value(id);
        if (n > 0)
            folders.push_back({id, text(s, 1), n});
    }
    return folders;
}

TSummaryDay ReadSummaryDay(TDocDM &dm, const QDate &today)
{
    TSummaryDay rows;
    LocalTimeZone zone;
    const QString day = zv::db::dateToText(today);
    const QString nextDay = zv::db::dateToText(today.addDays(1));

    Statement a = dm.DocDB.Prepare(QStringLiteral(
        "SELECT a.appointm_id, a.appointm_date, a.subject, c.picture_id FROM appointments a "
        "LEFT JOIN cal_categories c ON c.cal_category_id=a.cal_category_id "
        "WHERE a.appointm_date>=? AND a.appointm_date<? ORDER BY a.appointm_date, a.appointm_id"));
    a.Bind(1, day);
    a.Bind(2, nextDay);
    while (a.Step())
        rows.Appointments.push_back({a.ColumnInt64(0), dateTime(a, 1, zone), text(a, 2), optionalInt(a, 3)});

    // Dates are ISO text, so a day's bounds compare as text: no date() of
    // every row, and the end date's index can serve the range.
    Statement o =
        dm.DocDB.Prepare(kTaskColumns + QStringLiteral("WHERE t.end_date<? AND t.completed_on IS NULL "
                                                       "ORDER BY t.priority, t.task_id"));
    o.Bind(1, day);
    while (o.Step())
        rows.OverdueTasks.push_back(readTask(o, zone));

    Statement t = dm.DocDB.Prepare(
        kTaskColumns +
        QStringLiteral("WHERE ((t.begin_date IS NULL OR (t.begin_date<?2 AND t.end_date>=?1)) "
                       "AND t.completed_on IS NULL) "
                       "OR (t.completed_on>=?1 AND t.completed_on<?2) "
                       "ORDER BY t.completed_on, t.priority, t.end_date, t.subject, t.task_id"));
    t.Bind(1, day);
    t.Bind(2, nextDay);
    while (t.Step())
        rows.Tasks.push_back(readTask(t, zone));

    Statement n = dm.DocDB.Prepare(QStringLiteral(
        "SELECT a.annivers_id, a.annivers_date, a.count_annivers, y.annivers_type, y.picture_id, "
        "b.display_name "
        "FROM anniversaries a LEFT JOIN annivers_types y ON y.annivers_type_id=a.annivers_type_id "
        "LEFT JOIN address_book b ON b.address_id=a.address_id "
        "WHERE substr(a.annivers_date, 6, 5)=? ORDER BY a.annivers_id"));
    n.Bind(1, today.toString(QStringLiteral("MM-dd")));
    while (n.Step()) {
        TSummaryAnniversary v;
        v.Id = n.ColumnInt64(0);
        const QDate date = dateTime(n, 1, zone).date();
        v.CountAnnivers =
            !n.ColumnIsNull(2) && n.ColumnInt64(2) != 0 && date.isValid() && today.year() > date.year();
        v.Annivers = v.CountAnnivers ? today.year() - date.year() : 0;
        v.Type = text(n, 3);
        v.IconIndex = optionalInt(n, 4);
        v.DisplayName = text(n, 5);
        rows.Anniversaries.push_back(v);
    }
    return rows;
}
