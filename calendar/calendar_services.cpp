/*
 * Gives the data module's calendar datasets their behaviour: defaults for new rows, time stamps,
 * display texts and calculated values. AttachDataSets hangs handlers on the datasets, and from
 * then on dataset events drive most of the code; CalcFields is entered separately, with the name
 * of the dataset whose current row needs its values. New rows take their dates from the context
 * supplied by ViewContext and fall back to today. The handlers and the views' callbacks share the
 * single object returned by CalendarServices.
 */
#include "calendar/calendar_services.h"

#include "calendar/calendar_entry.h"
#include "calendar/doc_calendar_operations.h"
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"

namespace {

// Empty for an invalid value. Midnight is read as "no time given": 2024-05-10 00:00 gives
// "2024-05-10", while 08:30 on that day gives "2024-05-10 08:30:00".
QString dateTimeText(const QDateTime &d)
{
    if (!d.isValid())
        return QString();
    if (d.time() == QTime(0, 0))
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The handler keeps its own copy of fn, so callers can pass a temporary lambda; anything that
// lambda captures by reference must still live when the text is asked for.
void getText(TZvDataSet &ds, const char *field, std::function<void(TZvField &, QString &)> fn)
{
    ds.DeclareField(QLatin1String(field)).OnGetText = [fn](TZvField &f, QString &text, bool) { fn(f, text); };
}

void taskTexts(TZvDataSet &ds)
{
    getText(ds, "completed",
            [](TZvField &f, QString &t) { t = f.AsBoolean() ? QString(QChar(0xFC)) : QStringLiteral(" "); });
    getText(ds, "description", [](TZvField &f, QString &t) { t = f.AsString(); });
}

void endDateText(TZvDataSet &ds)
{
    getText(ds, "end_date", [](TZvField &f, QString &t) {
        if (f.IsNull()) {
            t.clear();
            return;
        }
        const QDateTime d = f.AsDateTime();
        t = d.toString(d.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                               : QStringLiteral("yyyy-MM-dd HH:mm"));
    });
}

void alarmAndSoundTexts(TZvDataSet &ds)
{
    getText(ds, "alarm_on",
            [](TZvField &f, QString &t) { t = f.AsBoolean() ? QStringLiteral("%") : QStringLiteral(" "); });
    getText(ds, "sound_descr",
            [](TZvField &f, QString &t) { t = f.IsNull() ? QStringLiteral(" ") : QStringLiteral(">"); });
}

// The year shows only when the row's count_annivers is set: 1980-12-24 gives "1980-12-24" or
// "12-24". The handler reads that second field from the current row of ds, so an empty dataset is
// ruled out first.
void anniversDateText(TZvDataSet &ds, const char *field)
{
    getText(ds, field, [&ds](TZvField &f, QString &t) {
        if (ds.IsEmpty() || f.IsNull()) {
            t.clear();
            return;
        }
        const bool counted = ds.FieldByName(QStringLiteral("count_annivers")).AsBoolean();
        t = f.AsDate().toString(counted ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd"));
    });
}

void stampTasks(TZvDataSet &ds)
{
    ds.BeforePost = [](TZvDataSet &d) {
        // One reading of the clock serves both fields, so a new task starts with equal stamps; an
        // edit moves only last_modify.
        const QDateTime now = zv::now();
        if (d.State() == dsInsert)
            d.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
        d.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    };
}

// Years since the anniversary's year when it is counted and lies before `year`.
void setAnniversCount(TZvDataSet &d, const char *field, int year)
{
    // For year 2024, a counted date in 1990 gives 34. The same or a later year, an invalid date or
    // an uncounted row clears the field, so 0 is never set.
    TZvField &count = d.FieldByName(QLatin1String(field));
    const QDate date = d.FieldByName(QStringLiteral("annivers_date")).AsDate();
    if (d.FieldByName(QStringLiteral("count_annivers")).AsBoolean() && date.isValid() && date.year() < year)
        count.SetAsInteger(year - date.year());
    else
        count.Clear();
}

} // namespace

TCalendarViewContext TZvCalendarServices::context() const
{
    // The default context has section -1, which matches none of the sections tested by the new-row
    // methods, so they use today.
    return ViewContext ? ViewContext() : TCalendarViewContext{};
}

void TZvCalendarServices::TasksNewRecord(TZvDataSet &ds) const
{
    const TCalendarViewContext c = context();
    const QDate reference =
        (c.Section == 2 || c.Section == 3) && c.FirstShownDate.isValid() ? c.FirstShownDate : zv::today();
    auto f = [&ds](const char *n) -> TZvField & { return ds.FieldByName(QLatin1String(n)); };
    // ToggleTaskCompleted puts back the same state 1 and complete_level 0 when it reopens a task;
    // keep the two in step.
    f("state").SetAsInteger(1);
    f("priority").SetAsInteger(2);
    f("complete_level").SetAsInteger(0);
    f("description").SetAsString(EmptyEntryDescription());
    f("alarm_on").SetAsBoolean(false);
    f("alarm").SetAsString(QStringLiteral("D"));
    f("alarm_date").SetAsDateTime(QDateTime(reference, QTime(0, 0)));
    f("alarm_before").SetAsInteger(1);
    f("alarm_before_unit").SetAsString(QStringLiteral("D"));
    f("alarm_action").SetAsString(QStringLiteral("A"));
}

void TZvCalendarServices::AppointmNewRecord(TZvDataSet &ds) const
{
    const TCalendarViewContext c = context();
    QDateTime start(zv::today(), QTime(0, 0));
    qint64 length = 3600000;
    if (c.Section == 2) {
        // Selected cells give both start and length. Without them the row takes the first shown
        // date at midnight, if valid, and one step of the day view: 30 minutes make 1800000 ms.
        if (c.SelectionStart) {
            start = *c.SelectionStart;
            length = c.SelectionMSecs;
        } else {
            if (c.FirstShownDate.isValid())
                start = QDateTime(c.FirstShownDate, QTime(0, 0));
            length = qint64(c.GranularityMinutes) * 60000;
        }
    }
    auto f = [&ds](const char *n) -> TZvField & { return ds.FieldByName(QLatin1String(n)); };
    f("appointm_date").SetAsDateTime(start);
    // The remainder keeps the length within what a QTime can hold: 5400000 ms become 01:30, and
    // exactly 24 hours become 00:00.
    f("duration").SetAsTime(QTime::fromMSecsSinceStartOfDay(int(length % 86400000)));
    f("description").SetAsString(EmptyEntryDescription());
    f("alarm_on").SetAsBoolean(true);
    f("alarm").SetAsString(QStringLiteral("B"));
    f("alarm_date").SetAsDateTime(start);
    f("alarm_before").SetAsInteger(15);
    f("alarm_before_unit").SetAsString(QStringLiteral("M"));
    f("alarm_action").SetAsString(QStringLiteral("A"));
}

void TZvCalendarServices::AnniversNewRecord(TDocDM &dm, TZvDataSet &ds) const
{
    const TCalendarViewContext c = context();
    const QDate reference = c.Section == 2 && c.FirstShownDate.isValid() ? c.FirstShownDate : zv::today();
    auto f = [&ds](const char *n) -> TZvField & { return ds.FieldByName(QLatin1String(n)); };
    // The lookup needs the types dataset open; when no type matches the setting, annivers_type_id
    // is left unset.
    if (dm.Settings && dm.Settings->UseDefaultVal && dm.AnniversTypes.Active()) {
        const QVariant type =
            dm.AnniversTypes.Lookup(QStringLiteral("annivers_type"), {dm.Settings->DefaultAnnivers},
                                    QStringLiteral("annivers_type_id"));
        if (!type.isNull())
            f("annivers_type_id").SetValue(type);
    }
    f("annivers_date").SetAsDate(reference);
    f("count_annivers").SetAsBoolean(true);
    f("alarm").SetAsBoolean(true);
    // DueAnniversariesSql takes only rows whose alarm_year is below the current year, so the year
    // before lets the reminder come due in the reference year itself: 2024-05-10 stores 2023, 5
    // and 10.
    f("alarm_year").SetAsInteger(reference.year() - 1);
    f("alarm_month").SetAsInteger(reference.month());
    f("alarm_day").SetAsInteger(reference.day());
    f("alarm_action").SetAsString(QStringLiteral("A"));
}

// The handlers keep this object's address, and the anniversary ones also a reference to dm, so
// both must live as long as the datasets can raise events.
void TZvCalendarServices::AttachDataSets(TDocDM &dm)
{
    for (TZvDataSet *ds : {static_cast<TZvDataSet *>(&dm.Tasks), static_cast<TZvDataSet *>(&dm.DayTasks),
                           static_cast<TZvDataSet *>(&dm.SelTasks)})
        ds->OnNewRecord = [this](TZvDataSet &d) { TasksNewRecord(d); };
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm.Appointm), static_cast<TZvDataSet *>(&dm.DayAppointm)})
        ds->OnNewRecord = [this](TZvDataSet &d) { AppointmNewRecord(d); };
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm.Annivers), static_cast<TZvDataSet *>(&dm.AddressAnnivers)})
        ds->OnNewRecord = [this, &dm](TZvDataSet &d) { AnniversNewRecord(dm, d); };
    dm.Invitations.OnNewRecord = [](TZvDataSet &d) {
        d.FieldByName(QStringLiteral("status")).SetAsString(QStringLiteral("I"));
    };
    stampTasks(dm.Tasks);

    for (TZvDataSet *ds : {static_cast<TZvDataSet *>(&dm.DayTasks), static_cast<TZvDataSet *>(&dm.SelTasks),
                           static_cast<TZvDataSet *>(&dm.AddressTasks)})
        taskTexts(*ds);
    endDateText(dm.DayTasks);
    endDateText(dm.SelTasks);
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm.DayTasks), static_cast<TZvDataSet *>(&dm.DayAppointm),
          static_cast<TZvDataSet *>(&dm.SelTasks)})
        alarmAndSoundTexts(*ds);
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&dm.DayAppointm), static_cast<TZvDataSet *>(&dm.AddressAppointm)})
        getText(*ds, "description", [](TZvField &f, QString &t) { t = f.AsString(); });
    getText(dm.DayAppointm, "appointm_date", [](TZvField &f, QString &t) {
        t = f.IsNull() ? QString() : f.AsDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    });
    // The callback is tested at each event rather than here, so a view can set it after this call
    // and clear it when it goes away.
    for (TZvDataSet::TNotifyEvent *e : {&dm.SelTasks.AfterScroll, &dm.SelTasks.AfterRefresh})
        e->Add([this](TZvDataSet &) {
            if (TasksViewUpdate)
                TasksViewUpdate();
        });
    for (TZvDataSet::TNotifyEvent *e : {&dm.SelAnnivers.AfterScroll, &dm.SelAnnivers.AfterRefresh})
        e->Add([this](TZvDataSet &) {
            if (AnniversViewUpdate)
                AnniversViewUpdate();
        });
    anniversDateText(dm.DayAnnivers, "annivers_date");
    anniversDateText(dm.SelAnnivers, "ANNIVERS_DATE");
    anniversDateText(dm.AddressAnnivers, "annivers_date");
}

// The leading :: is needed: without it the name finds this method, and the call would recurse
// without end.
void TZvCalendarServices::SetDefaultCategoryColors(TDocDM &dm) { ::SetDefaultCategoryColors(dm); }

void TZvCalendarServices::CalcFields(TDocDM &dm, const QString &name)
{
    TZvDataSet *ds = dm.DataSetByName(name);
    if (!ds)
        return;
    TZvDataSet &d = *ds;
    if (name == QLatin1String("DayTasks") || name == QLatin1String("SelTasks") ||
        name == QLatin1String("AddressTasks")) {
        const TZvField &completedOn = d.FieldByName(QStringLiteral("completed_on"));
        d.FieldByName(QStringLiteral("completed")).SetAsBoolean(!completedOn.IsNull());
        // The text is built only where duration exists as a calculated field. With an end date it
        // reads like "2024-05-10 - 2024-05-12", without one it is the begin alone.
        if (TZvField *duration = d.FindField(QStringLiteral("duration"));
            duration && duration->FieldKind() == fkCalculated) {
            const QDateTime begin = d.FieldByName(QStringLiteral("begin_date")).AsDateTime();
            const TZvField &end = d.FieldByName(QStringLiteral("end_date"));
            duration->SetAsString(end.IsNull() ? dateTimeText(begin)
                                               : dateTimeText(begin) + QStringLiteral(" - ") +
                                                     dateTimeText(end.AsDateTime()));
        }
    } else if (name == QLatin1String("DayAnnivers")) {
        // Counts up to the year of the day being shown, which OpenDayQueries records before it
        // opens the query; the other two lists count up to today's year.
        setAnniversCount(d, "annivers",
                         dm.DayQueriesDate.isValid() ? dm.DayQueriesDate.year() : zv::today().year());
    } else if (name == QLatin1String("SelAnnivers") || name == QLatin1String("AddressAnnivers")) {
        setAnniversCount(d, "annivers", zv::today().year());
    }
}

// Built on the first call and kept until the program exits, so the pointer stored by
// InstallCalendarServices stays valid while it runs.
TZvCalendarServices &CalendarServices()
{
    static TZvCalendarServices services;
    return services;
}

void InstallCalendarServices() { InstalledDocDMServices().Calendar = &CalendarServices(); }
