/*
 * Loads, saves, repeats and deletes appointments and tasks, the entry type choosing tables and
 * fields. LoadState and NewState fill a plain state; Store writes it back, entry, rule and members
 * first and the rest of the series after. Series work goes through prepared statements instead of
 * the datasets, which are told to reread afterwards. The methods share the positions of Master and
 * RepeatEntry: Master must stand on the entry, and on its posted values before a series method
 * copies them. Savepoints nest, one for the operation and one per row.
 */
#include "calendar/calendar_entry.h"

#include "calendar/date_utils.h"
#include "calendar/logging.h"
#include "foundation/zv_types.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <optional>

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

QString tr8(const char *text) { return QString::fromUtf8(text); }

QDateTime startOfDay(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// Older data wrote day zero (1899-12-30) where a moment was missing.
bool noMoment(const TZvField &f) { return f.IsNull() || f.AsDateTime().date() <= QDate(1899, 12, 30); }

// Milliseconds from a to b in local wall-clock terms (days count 24 hours).
qint64 spanMSecs(const QDateTime &a, const QDateTime &b)
{
    // From 23:00 to 01:00 the next day is one day, 86,400,000, less 22 hours, 79,200,000, which
    // gives 7,200,000 or two hours. A clock change between the two moments does not alter the
    // result.
    return a.date().daysTo(b.date()) * kMSecsPerDay +
           (b.time().msecsSinceStartOfDay() - a.time().msecsSinceStartOfDay());
}

} // namespace

// A moment in wall-clock terms, as the tables keep it: a day and the
// milliseconds since its midnight. Series rows are worked out in these terms
// so that no local QDateTime is made per row (each one asks the C library
// about the time zone).
struct TWallClock
{
    QDate Day; // invalid: no moment (a null field)
    int MSecs = 0;

    static TWallClock of(const QDateTime &d)
    {
        return d.isValid() ? TWallClock{d.date(), d.time().msecsSinceStartOfDay()} : TWallClock{};
    }
    bool isValid() const { return Day.isValid(); }
    // Adding to a missing moment gives a missing one, since QDate::addDays leaves an invalid date
    // invalid.
    TWallClock plus(qint64 msecs) const
    {
        const qint64 total = MSecs + msecs;
        qint64 days = total / kMSecsPerDay;
        qint64 rest = total % kMSecsPerDay;
        // Division rounds towards zero, so a negative rest must borrow a day. Ten past midnight
        // less 15 minutes is -300,000: the rest becomes 86,100,000, or 23:55, and the day goes
        // back by one.
        if (rest < 0) {
            rest += kMSecsPerDay;
            --days;
        }
        return {Day.addDays(days), int(rest)};
    }
    QDateTime toDateTime() const
    {
        return isValid() ? QDateTime(Day, QTime::fromMSecsSinceStartOfDay(MSecs)) : QDateTime();
    }
    // No moment comes before every moment.
    bool operator<(const TWallClock &o) const
    {
        // Two missing moments count as equal, neither being less than the other, which keeps the
        // order consistent.
        if (!isValid() || !o.isValid())
            return !isValid() && o.isValid();
        return Day != o.Day ? Day < o.Day : MSecs < o.MSecs;
    }
};

// One occurrence of a series as read for an edit or a deletion. Start stays invalid when the row
// has no date.
struct TSeriesRow
{
    qint64 Key = 0;
    TWallClock Start;
};

namespace {

// Shifts by wall-clock time: 10:00 plus 24 hours is 10:00 the next day, also where the clocks
// change in between.
QDateTime addSpan(const QDateTime &a, qint64 msecs) { return TWallClock::of(a).plus(msecs).toDateTime(); }

// Years 1 to 9999 are written straight as text, without making a QDateTime; other years take the
// general conversion, and a missing moment becomes null.
void bindMoment(zv::db::Statement &st, int index, const TWallClock &m)
{
    if (!m.isValid())
        st.BindNull(index);
    else if (m.Day.year() >= 1 && m.Day.year() <= 9999)
        st.BindText(index, zv::db::dateTimeText(m.Day, m.MSecs));
    else
        st.Bind(index, m.toDateTime(), TZvFieldKind::DateTime);
}

// The data fields' values of the current row.
QVector<QVariant> dataValues(const TZvDataSet &ds)
{
    // Fields that are not stored data are left out. The series code matches this list by position
    // with the table's definition, and an extra field would shift all values after it.
    QVector<QVariant> values;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i).FieldKind() == fkData)
            values << ds.Fields(i).Value();
    return values;
}

// The transaction of a series write that runs on its own. Inside the
// caller's transaction (an entry stored with its series) none is taken: the
// rows' savepoints then sit right under the transaction, so the engine drops
// the undo copies of each row's pages when the row is done, instead of
// keeping those of every row in memory until the whole series is written.
void beginSeriesTransaction(std::optional<zv::db::TZvSavepoint> &all, TZvDatabase &db)
{
    if (!db.InTransaction())
        all.emplace(db);
}

} // namespace

QString EmptyEntryDescription()
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><META "
                          "http-equiv=Content-Type content=\"text/html; charset=%1\"></HEAD><BODY><div><font "
                          "face=\"Arial\" size=2>&nbsp</font></div></BODY></HTML>")
        .arg(QStringLiteral("windows-1250"));
}

// ---------------------------------------------------------------- the state

QDate TCalendarEntryState::EntryDate(TCalEntryType type) const
{
    return type == etAppointm ? AppointmDate.date() : Begin.date();
}

void TCalendarEntryState::RecomputeRepeatUntil(TCalEntryType type)
{
    const int frequency = FrequencyPosition + 1;
    // Every second week, which is position 1, with 5 repetitions gives 2 * 5 = 10 steps, so the
    // series ends 70 days after its begin.
    const int steps = (IntervalPosition + 1) * OccurrNum;
    // The end is worked out for a number of repetitions ('#') and for a length of time ('F'). With
    // another mark, such as 'U', RepeatUntil stays as it was set, and so it does for a '#' rule on
    // custom dates, which have no regular step.
    if (RepeatEnd == QLatin1Char('#')) {
        switch (frequency) {
        case freqDaily:
            RepeatUntil = BeginRepeat.addDays(steps);
            break;
        case freqWeekly:
            RepeatUntil = BeginRepeat.addDays(7 * steps);
            break;
        case freqMonthDays:
        case freqMonthWeekDays:
            RepeatUntil = IncMonth(BeginRepeat, steps);
            break;
        case freqYearMonths:
        case freqYearDays:
            RepeatUntil = IncYear(BeginRepeat, steps);
            break;
        default:
            break;
        }
    } else if (RepeatEnd == QLatin1Char('F')) {
        switch (RepeatForUnit) {
        case 0:
            RepeatUntil = BeginRepeat.addDays(RepeatFor);
            break;
        case 1:
            RepeatUntil = BeginRepeat.addDays(7 * RepeatFor);
            break;
        case 2:
            RepeatUntil = IncMonth(BeginRepeat, RepeatFor);
            break;
        default:
            RepeatUntil = IncYear(BeginRepeat, RepeatFor);
            break;
        }
    }
    // This applies to each way of ending: the series never ends before the entry's own day. An
    // invalid end also compares below a valid day and is replaced.
    const QDate entry = EntryDate(type);
    if (entry.isValid() && RepeatUntil < entry)
        RepeatUntil = entry;
}

// Relies on RepeatSummary being empty, while repetition is on, just when no modifier is selected.
bool TCalendarEntryState::MissingRepeatModifier() const { return RepeatOn && RepeatSummary().isEmpty(); }

// Gives either nothing or exactly two texts: the interval, and the selected items followed by how
// the series ends. With '#' and 5 repetitions the second ends in "5 razy", with 1 in "1 raz".
QStringList TCalendarEntryState::RepeatSummary() const
{
    const int frequency = FrequencyPosition + 1;
    if (!RepeatOn || !HasSelectedModifier(frequency, Modifier))
        return {};
    QStringList selected;
    for (const TModifierItem &item : Modifier)
        if (item.Selected)
            selected << item.Text;
    QString second = selected.join(QStringLiteral(", "));
    if (RepeatEnd == QLatin1Char('#'))
        second += QStringLiteral(" %1 %2").arg(OccurrNum).arg(OccurrNum == 1 ? QStringLiteral("raz")
                                                                             : QStringLiteral("razy"));
    else if (RepeatEnd == QLatin1Char('U'))
        second += QStringLiteral(" od %1 do %2").arg(ShortDateText(BeginRepeat), ShortDateText(RepeatUntil));
    else if (RepeatEnd == QLatin1Char('F'))
        second +=
            QStringLiteral(" przez %1 %2").arg(RepeatFor).arg(RepeatForUnitCaptions().value(RepeatForUnit));
    return {QStringLiteral("Powtarzaj zadanie ") +
                IntervalCaptions(frequency).value(IntervalPosition).toLower(),
            second};
}

// ------------------------------------------------------------ names by type

QString TCalendarEntry::occurrenceTable() const
{
    // This name and those below are put into SQL text as they stand, so they have to remain plain
    // identifiers.
    return isAppointment() ? QStringLiteral("appointments") : QStringLiteral("tasks");
}
QString TCalendarEntry::memberTable() const
{
    return isAppointment() ? QStringLiteral("invitations") : QStringLiteral("workgroups");
}
QString TCalendarEntry::keyField() const
{
    return isAppointment() ? QStringLiteral("appointm_id") : QStringLiteral("task_id");
}
QString TCalendarEntry::dateField() const
{
    return isAppointment() ? QStringLiteral("appointm_date") : QStringLiteral("begin_date");
}
QString TCalendarEntry::memberKeyField() const
{
    return isAppointment() ? QStringLiteral("invitation_id") : QStringLiteral("workgroup_id");
}

QDateTime TCalendarEntry::GetEntryDate() const { return Master->FieldByName(dateField()).AsDateTime(); }

qint64 TCalendarEntry::GetEntryDuration() const
{
    // An appointment keeps its length as a time of day, so it is always below 24 hours. A task's
    // length is the span between its two moments and may cover days; with either of them missing
    // it is 0.
    if (isAppointment())
        return Master->FieldByName(QStringLiteral("duration")).AsTime().msecsSinceStartOfDay();
    const TZvField &begin = Master->FieldByName(QStringLiteral("begin_date"));
    const TZvField &end = Master->FieldByName(QStringLiteral("end_date"));
    if (begin.IsNull() || end.IsNull())
        return 0;
    return spanMSecs(begin.AsDateTime(), end.AsDateTime());
}

// ------------------------------------------------------------------ loading

TCalendarEntryState TCalendarEntry::NewState(const QString &subject, const QDateTime &at,
                                             const QTime &duration, const QString &description) const
{
    TCalendarEntryState s;
    s.Subject = subject;
    s.Description = description.isEmpty() ? EmptyEntryDescription() : description;
    const QDate today = zv::today();
    // A caller without a start gets today.
    const QDateTime start =
        at.isValid() ? at : QDateTime(today, at.time().isValid() ? at.time() : QTime(0, 0));
    s.AlarmDate = QDateTime(today, QTime(12, 0));
    // An appointment starts with its reminder on, 15 minutes ahead. A task starts with it off and
    // set to 1 day, unit 2, and its dates lose their time of day.
    if (isAppointment()) {
        s.AppointmDate = start;
        s.Duration = duration;
        s.AlarmOn = true;
        s.AlarmKind = 'B';
        s.AlarmBefore = 15;
        s.AlarmBeforeUnit = 0;
    } else {
        s.BeginTask = false;
        s.Begin = s.End = s.Completed = QDateTime(start.date(), QTime(0, 0));
        s.AlarmOn = false;
        s.AlarmBefore = 1;
        s.AlarmBeforeUnit = 2;
    }
    // Repetition off, weekly on the entry's weekday, one repetition.
    const QDate entry = s.EntryDate(EntryType);
    s.FrequencyPosition = freqWeekly - 1;
    s.Modifier = EmptyModifierItems(freqWeekly);
    // IsoDayOfWeek counts from 1 while the list counts from 0, so a Wednesday, 3, selects item 2.
    if (entry.isValid())
        s.Modifier[IsoDayOfWeek(entry) - 1].Selected = true;
    s.BeginRepeat = entry;
    s.RepeatUntil = entry.addDays(7);
    return s;
}

// Reads the entry Master stands on and, for a series member, moves RepeatEntry to its rule.
// Damaged or missing values are replaced by usable ones here, so what is saved later may differ
// from what was stored.
TCalendarEntryState TCalendarEntry::LoadState()
{
    TCalendarEntryState s;
    const TZvTable &m = *Master;
    auto f = [&m](const char *name) -> TZvField & { return m.FieldByName(QLatin1String(name)); };
    const QDate today = zv::today();
    s.Subject = f("subject").AsString();
    s.Description = f("description").IsNull() || f("description").AsString().isEmpty()
                        ? EmptyEntryDescription()
                        : f("description").AsString();
    if (isAppointment()) {
        s.AppointmDate = f("appointm_date").AsDateTime();
        s.Duration = f("duration").AsTime();
        s.Place = f("place").AsString();
    } else {
        // A task without a begin still gets today in both dates, so there is something to show;
        // BeginTask tells that they are not real and makes SaveTask clear them. A missing end is
        // taken as equal to the begin.
        s.BeginTask = !noMoment(f("begin_date"));
        if (s.BeginTask) {
            s.Begin = f("begin_date").AsDateTime();
            s.End = noMoment(f("end_date")) ? s.Begin : f("end_date").AsDateTime();
        } else {
            s.Begin = s.End = QDateTime(today, QTime(0, 0));
        }
        // The table counts states and priorities from 1, the state from 0. Values out of range are
        // pulled in: a stored 0 gives position 0 and a stored 9 gives 3.
        s.TaskState = qBound(0, f("state").AsInteger() - 1, 3);
        s.Priority = qBound(0, f("priority").AsInteger() - 1, 2);
        s.CompleteLevel = f("complete_level").AsInteger();
        s.Completed =
            noMoment(f("completed_on")) ? QDateTime(today, QTime(0, 0)) : f("completed_on").AsDateTime();
    }
    if (!f("cal_category_id").IsNull() && Categories) {
        const QVariant name =
            Categories->Lookup(QStringLiteral("cal_category_id"), {f("cal_category_id").Value()},
                               QStringLiteral("cal_category"));
        // When the category's row is gone the state keeps its defaults instead of naming a
        // category that does not exist.
        if (!name.isNull()) {
            s.Category = name.toString();
            s.CategoryPosition = 1;
        }
    }

    // Alarm.
    s.AlarmOn = f("alarm_on").AsBoolean();
    const QString kind = f("alarm").AsString();
    // An unknown or empty kind leaves the default of the state in place.
    if (kind == QLatin1String("D") || kind == QLatin1String("B") || kind == QLatin1String("A"))
        s.AlarmKind = kind.at(0);
    s.AlarmDate = noMoment(f("alarm_date")) ? QDateTime(today, QTime(12, 0)) : f("alarm_date").AsDateTime();
    s.AlarmBefore = f("alarm_before").AsInteger();
    const QString unit = f("alarm_before_unit").AsString().left(1);
    // The positions 0, 1 and 2 stand for M, H and D and must match the text "MHD" in SaveAlarm. An
    // unknown unit is read as minutes.
    s.AlarmBeforeUnit = unit == QLatin1String("D") ? 2 : unit == QLatin1String("H") ? 1 : 0;
    const QString action = f("alarm_action").AsString().left(1);
    s.AlarmAction = action == QLatin1String("R") ? 'R' : action == QLatin1String("S") ? 'S' : 'A';
    if (s.AlarmAction == QLatin1Char('R'))
        s.AlarmFileName = f("alarm_params").AsString();

    // Members.
    for (const QVector<QVariant> &row : memberRowsOf(f(keyField().toLatin1().constData()).Value())) {
        // Member rows are read by column position: 0 is the record's own key, 1 the link to the
        // entry, 2 the address, and for appointments 3 and 4 are required and status. A changed
        // column order in the table would break this.
        TCalendarEntryState::Member member;
        member.RecordId = row.value(0);
        member.AddressId = row.value(2).toInt();
        if (isAppointment()) {
            member.Required = row.value(3).toBool();
            member.Status = row.value(4).toString();
        }
        s.Members << member;
    }

    // Repetition (the defaults stand where the entry has no rule).
    const QDate entry = s.EntryDate(EntryType);
    s.IsSeriesMember = !f("repeat_id").IsNull();
    s.RepeatOn = s.IsSeriesMember;
    // An entry may carry a repeat_id whose rule can't be found. It still counts as a series
    // member, with repetition on, but takes the weekly defaults below.
    bool haveRule = false;
    if (s.IsSeriesMember && RepeatEntry) {
        haveRule = RepeatEntry->Locate(QStringLiteral("repeat_id"), f("repeat_id").Value());
    }
    // Called only once a rule has been found, because RepeatEntry may be null.
    auto r = [this](const char *name) -> TZvField & { return RepeatEntry->FieldByName(QLatin1String(name)); };
    const int frequency = haveRule ? FrequencyOfCode(r("frequency").AsString()) : 0;
    s.FrequencyPosition = (frequency > 0 ? frequency : int(freqWeekly)) - 1;
    s.Modifier = EmptyModifierItems(s.FrequencyPosition + 1);
    if (haveRule) {
        // Custom dates are stored with interval 0, which would give position -1; it becomes 0.
        s.IntervalPosition = qMax(0, r("interval").AsInteger() - 1);
        TModifierList values;
        ParseFreqModifier(r("frequency").AsString(), r("freq_modifier").AsString(), values);
        s.Modifier = ModifierItemsOf(s.FrequencyPosition + 1, values);
        s.BeginRepeat = r("begin_repeat").AsDate();
        s.OccurrNum = r("occurr_num").AsInteger();
        // An unknown unit gives -1 from indexOf and is then read as position 1, weeks.
        const int unitPos = int(RepeatForUnitCodes().indexOf(r("repeat_for_unit").AsString()));
        s.RepeatForUnit = unitPos >= 0 ? unitPos : 1;
        s.RepeatFor = r("repeat_for").AsInteger();
        s.RepeatUntil = r("repeat_until").AsDate();
        const QString end = r("repeat").AsString().left(1);
        s.RepeatEnd = end == QLatin1String("F") ? 'F' : end == QLatin1String("U") ? 'U' : '#';
    } else {
        // Without a rule the frequency is the weekly default, so the list has seven places and the
        // entry's weekday can be selected by its number, as NewState does.
        if (s.FrequencyPosition == freqWeekly - 1 && entry.isValid())
            s.Modifier[IsoDayOfWeek(entry) - 1].Selected = true;
        s.BeginRepeat = entry;
        s.RepeatUntil = entry.addDays(7);
    }
    // An older rule may end before the entry's day; the same lower limit as in
    // RecomputeRepeatUntil is applied.
    if (entry.isValid() && s.RepeatUntil < entry)
        s.RepeatUntil = entry;
    return s;
}

QList<QVector<QVariant>> TCalendarEntry::memberRowsOf(const QVariant &key) const
{
    QList<QVector<QVariant>> rows;
    // A null key means the entry has no row yet, so it cannot have members.
    if (key.isNull())
        return rows;
    TZvQuery q(Database, QStringLiteral("SELECT * FROM %1 WHERE %2=:key ORDER BY %3")
                             .arg(memberTable(), keyField(), memberKeyField()));
    q.ParamByName(QStringLiteral("key")).SetAsInteger(key.toInt());
    q.Open();
    // The values come in the table's column order, which both LoadState and InsertMembers rely on.
    for (q.First(); !q.Eof(); q.Next())
        rows << dataValues(q);
    return rows;
}

// ------------------------------------------------------------------- saving

QVariant TCalendarEntry::categoryId(const TCalendarEntryState &state) const
{
    // Position 0 means that no category is chosen. A name that is no longer in the list also ends
    // as null, so the entry is saved without a category.
    if (state.CategoryPosition < 1 || !Categories)
        return QVariant();
    const QVariant id = Categories->Lookup(QStringLiteral("cal_category"), {state.Category},
                                           QStringLiteral("cal_category_id"));
    return id.isNull() ? QVariant() : id;
}

// This and the Save methods below set fields without posting them. Master must already be in
// insert or edit state, and storeEntry posts when all are set.
void TCalendarEntry::saveCommonFields(const TCalendarEntryState &s)
{
    TZvTable &m = *Master;
    m.FieldByName(QStringLiteral("subject")).SetAsString(s.Subject);
    m.FieldByName(QStringLiteral("description")).SetAsString(s.Description);
    m.FieldByName(QStringLiteral("cal_category_id")).SetValue(categoryId(s));
}

void TCalendarEntry::SaveAppointment(const TCalendarEntryState &s)
{
    TZvTable &m = *Master;
    auto f = [&m](const char *name) -> TZvField & { return m.FieldByName(QLatin1String(name)); };
    saveCommonFields(s);
    f("place").SetAsString(s.Place);
    f("appointm_date").SetAsDateTime(s.AppointmDate);
    f("duration").SetAsTime(s.Duration);
}

void TCalendarEntry::SaveTask(const TCalendarEntryState &s)
{
    TZvTable &m = *Master;
    auto f = [&m](const char *name) -> TZvField & { return m.FieldByName(QLatin1String(name)); };
    saveCommonFields(s);
    if (s.BeginTask) {
        f("begin_date").SetAsDateTime(s.Begin);
        f("end_date").SetAsDateTime(s.End);
    } else {
        // Both dates go together. SaveAlarm then finds no end to count from and stores the
        // reminder's own date.
        f("begin_date").Clear();
        f("end_date").Clear();
    }
    f("state").SetAsInteger(s.TaskState + 1);
    f("priority").SetAsInteger(s.Priority + 1);
    f("complete_level").SetAsInteger(s.CompleteLevel);
    // The completion moment is kept only at state position 2; in another state an old one is
    // cleared.
    if (s.TaskState == 2)
        f("completed_on").SetAsDateTime(s.Completed);
    else
        f("completed_on").Clear();
}

// Must run after SaveAppointment or SaveTask, because it reads the start or end from the fields
// they have just set.
void TCalendarEntry::SaveAlarm(const TCalendarEntryState &s)
{
    TZvTable &m = *Master;
    auto f = [&m](const char *name) -> TZvField & { return m.FieldByName(QLatin1String(name)); };
    f("alarm").SetAsString(QString(s.AlarmKind));
    f("alarm_on").SetAsBoolean(s.AlarmOn);
    QDateTime alarm = s.AlarmDate;
    if (s.AlarmKind != QLatin1Char('D')) {
        // Tasks count from their end, appointments from their start.
        const TZvField &base = f(isAppointment() ? "appointm_date" : "end_date");
        if (!base.IsNull()) {
            static const qint64 unitMSecs[] = {60000, 3600000, kMSecsPerDay};
            // The unit is limited to the table's three entries. With 2 hours before, the offset is
            // 2 * 3,600,000, so a start at 10:00 gives a reminder at 08:00. Kind 'D' skips this
            // and keeps the date chosen, as does an entry without a base date.
            const qint64 offset = s.AlarmBefore * unitMSecs[qBound(0, s.AlarmBeforeUnit, 2)];
            alarm = addSpan(base.AsDateTime(), s.AlarmKind == QLatin1Char('B') ? -offset : offset);
        }
    }
    f("alarm_date").SetAsDateTime(alarm);
    f("alarm_before").SetAsInteger(s.AlarmBefore);
    f("alarm_before_unit").SetAsString(QStringLiteral("MHD").mid(qBound(0, s.AlarmBeforeUnit, 2), 1));
    f("alarm_action").SetAsString(QString(s.AlarmAction));
    // The parameter belongs to action 'R' alone; clearing it otherwise keeps an old file name from
    // staying behind another action.
    if (s.AlarmAction == QLatin1Char('R'))
        f("alarm_params").SetAsString(s.AlarmFileName);
    else
        f("alarm_params").Clear();
}

void TCalendarEntry::SaveRepeat(const TCalendarEntryState &s)
{
    // Does nothing when no rule is being edited. That happens when the entry named a rule that was
    // gone: storeEntry has cleared the link, although the state still has repetition on.
    if (RepeatEntry->State() != dsInsert && RepeatEntry->State() != dsEdit)
        return;
    TZvTable &r = *RepeatEntry;
    auto f = [&r](const char *name) -> TZvField & { return r.FieldByName(QLatin1String(name)); };
    const int frequency = s.FrequencyPosition + 1;
    const QString code = FreqCodes().value(s.FrequencyPosition);
    f("frequency").SetAsString(code);
    // "W wybrane dni" has no interval list.
    f("interval").SetAsInteger(frequency == freqCustomDates ? 0 : s.IntervalPosition + 1);
    // The selected items are written in the form ParseFreqModifier reads back for the same
    // frequency code.
    f("freq_modifier").SetAsString(FormatFreqModifier(code, ModifierValuesOf(frequency, s.Modifier)));
    f("begin_repeat").SetAsDate(s.BeginRepeat);
    f("repeat").SetAsString(s.RepeatEnd.isNull() ? QString() : QString(s.RepeatEnd));
    f("occurr_num").SetAsInteger(s.OccurrNum);
    f("repeat_until").SetAsDate(s.RepeatUntil);
    f("repeat_for").SetAsInteger(s.RepeatFor);
    f("repeat_for_unit").SetAsString(RepeatForUnitCodes().value(s.RepeatForUnit));
}

void TCalendarEntry::SaveMembers(const TCalendarEntryState &s)
{
    // The entry must be posted before this runs, since a new entry has its key only then and the
    // members are linked by it.
    const QVariant key = Master->FieldByName(keyField()).Value();
    TZvQuery q(Database, QStringLiteral("SELECT * FROM %1 WHERE %2=:key").arg(memberTable(), keyField()));
    q.RequestLive = true;
    q.ParamByName(QStringLiteral("key")).SetAsInteger(key.toInt());
    q.Open();
    // Members without a RecordId are new ones; the others name the rows that must stay.
    QSet<qint64> kept;
    for (const TCalendarEntryState::Member &member : s.Members)
        if (!member.RecordId.isNull())
            kept << member.RecordId.toLongLong();
    // Rows gone from the list go; listed rows are rewritten or added.
    q.First();
    while (!q.Eof()) {
        // After a delete the loop goes on without Next, testing the row the query then stands on;
        // one more step there would skip a row.
        if (!kept.contains(q.FieldByName(memberKeyField()).AsLargeInt()))
            q.Delete();
        else
            q.Next();
    }
    for (const TCalendarEntryState::Member &member : s.Members) {
        // A listed member whose row has disappeared meanwhile is added again rather than lost.
        if (member.RecordId.isNull() || !q.Locate(memberKeyField(), member.RecordId))
            q.Append();
        else
            q.Edit();
        q.FieldByName(keyField()).SetValue(key);
        q.FieldByName(QStringLiteral("address_id")).SetAsInteger(member.AddressId);
        if (isAppointment()) {
            q.FieldByName(QStringLiteral("required")).SetAsBoolean(member.Required);
            q.FieldByName(QStringLiteral("status")).SetAsString(member.Status);
        }
        q.Post();
    }
}

// Turns an exception into false with its text in LastError. False with an empty LastError means
// that the edited entry could no longer be found.
bool TCalendarEntry::Store(bool newEntry, const TCalendarEntryState &state)
{
    LastError.clear();
    try {
        return storeEntry(newEntry, state);
    } catch (...) {
        // Nothing of the entry was written (its transaction rolled back).
        LastError = zv::currentExceptionText();
        qCWarning(zvLogCalendar) << "saving an entry failed:" << LastError;
        return false;
    }
}

bool TCalendarEntry::storeEntry(bool newEntry, const TCalendarEntryState &state)
{
    zv::ui::BusyCursor busy;
    QVariant editKey;
    QDateTime oldDate;
    bool alarmSwitchEdited = true;
    if (!newEntry) {
        // The key and the old date are taken before Refresh, which may move Master or bring other
        // values. The key finds the entry again, and the old date gives the shift for the rest of
        // the series.
        editKey = Master->FieldByName(keyField()).Value();
        oldDate = GetEntryDate();
    }
    Master->Refresh();
    if (!newEntry && !Master->Locate(keyField(), editKey))
        return false;

    // changed says that the span of the series is new or has another end, and refDate is the last
    // day already covered. Both are handed on after the entry is posted.
    bool changed = false;
    QDate refDate, oldUntil;
    // The entry, its rule, members and the rest of its series in one
    // transaction (a savepoint when the caller has one open): a run killed
    // part-way leaves the whole old series or the whole new one.
    zv::db::TZvSavepoint work(*Database);
    {
        // Whatever is still being edited at the end is cancelled: everything
        // after a failure, and a member's rule when repetition came switched
        // off.
        auto cancelEdits = qScopeGuard([this] {
            // This runs at the end of the inner block, so the edits are cancelled before the outer
            // savepoint is undone on a failure and before the series is touched on success.
            if (Master->State() == dsInsert || Master->State() == dsEdit)
                Master->Cancel();
            if (RepeatEntry->State() == dsInsert || RepeatEntry->State() == dsEdit)
                RepeatEntry->Cancel();
        });
        if (newEntry) {
            Master->Insert();
            if (state.RepeatOn)
                RepeatEntry->Insert();
        } else {
            Master->Edit();
            // Compared before SaveAlarm overwrites the field. For a new entry the flag stays true.
            alarmSwitchEdited = Master->FieldByName(QStringLiteral("alarm_on")).AsBoolean() != state.AlarmOn;
            const TZvField &repeatId = Master->FieldByName(QStringLiteral("repeat_id"));
            if (repeatId.IsNull()) {
                if (state.RepeatOn)
                    RepeatEntry->Insert();
            } else if (RepeatEntry->Locate(QStringLiteral("repeat_id"), repeatId.Value())) {
                // The old end is read now because SaveRepeat is about to replace it.
                oldUntil = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
                RepeatEntry->Edit();
            } else {
                // The rule is gone: the entry is saved as a single one.
                Master->FieldByName(QStringLiteral("repeat_id")).Clear();
            }
        }
        if (isAppointment())
            SaveAppointment(state);
        else
            SaveTask(state);
        SaveAlarm(state);
        if (state.RepeatOn)
            SaveRepeat(state);
        if (state.RepeatOn && (RepeatEntry->State() == dsInsert || RepeatEntry->State() == dsEdit)) {
            // The rule is posted before the entry, as a new rule's repeat_id must go into the
            // entry's row before that row is posted in turn.
            RepeatEntry->Post();
            TZvField &repeatId = Master->FieldByName(QStringLiteral("repeat_id"));
            const QDate until = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
            // A new rule covers just the begin day, held by the entry itself. An existing one
            // covers all days to its old end, and only a moved end calls for rows to be added or
            // removed.
            if (repeatId.IsNull()) {
                repeatId.SetValue(RepeatEntry->FieldByName(QStringLiteral("repeat_id")).Value());
                refDate = state.BeginRepeat;
                changed = true;
            } else {
                refDate = oldUntil;
                changed = until != oldUntil;
            }
        }
        Master->Post();
        SaveMembers(state);
    }

    // Both tables are posted by now, so the series code can read the entry's final values. An
    // entry without a date has nothing to repeat from. An exception here leaves the savepoint
    // unreleased, and the entry is undone as well.
    if (state.RepeatOn && !GetEntryDate().isNull())
        updateSeriesAfterStore(newEntry, state, oldDate, changed, refDate, alarmSwitchEdited);
    work.Release();
    FlushTables();
    return true;
}

void TCalendarEntry::updateSeriesAfterStore(bool newEntry, const TCalendarEntryState &state,
                                            const QDateTime &oldDate, bool changed, const QDate &refDate,
                                            bool alarmSwitchEdited)
{
    const QDateTime entryDate = GetEntryDate();
    // Counted from the entry's start, negative for a reminder ahead of it: 15 minutes before is
    // -900,000. For a task it is also taken from the begin, although SaveAlarm counts from the
    // end, because each occurrence is built from its start.
    const qint64 alarmOffset =
        spanMSecs(entryDate, Master->FieldByName(QStringLiteral("alarm_date")).AsDateTime());
    // Existing rows are rewritten before others are added. Rows generated first already have the
    // new time and would be shifted a second time.
    if (!newEntry)
        UpdateSeries(state.Scope, alarmOffset, GetEntryDuration(), spanMSecs(oldDate, entryDate),
                     alarmSwitchEdited);
    if (changed) {
        const QDate newUntil = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
        // With the end moved from 30 June to 15 June, the rows from 16 June 00:00 to the end of 30
        // June are deleted. With the end moved to 31 July, generation starts on 1 July, so days
        // that have a row are not written twice.
        if (refDate >= newUntil) {
            // Shortened: every row after the new last day up to the old one;
            // when one cannot go, nothing of the edit is kept.
            if (!DeleteOccurrences(startOfDay(newUntil.addDays(1)),
                                   QDateTime(refDate, QTime(23, 59, 59, 999))))
                throw EZarvoError(tr8("Nie udało się usunąć wystąpień serii po jej nowym końcu."));
        } else {
            TGenerationRange range;
            range.Begin = state.BeginRepeat;
            range.Until = state.RepeatUntil;
            range.Frequency = state.FrequencyPosition + 1;
            range.Interval = state.IntervalPosition + 1;
            range.Modifier = state.Modifier;
            GenerateOccurrences(range, alarmOffset, refDate.addDays(1));
        }
    }
    // The rows were written past Master, which has to read them again.
    Master->Refresh();
}

// --------------------------------------------------------------- generation

// Prepared statements for the rows of a series and their members: a series
// writes thousands of rows, each in its own savepoint, without a dataset's
// view to keep up to date. The fields every row shares are bound once;
// a row binds only its own moments.
class TSeriesStatements
{
public:
    TSeriesStatements(TZvDatabase &db, const QString &table, const QString &key, const QString &memberTable,
                      const QString &link)
        : FDb(db), FRow(db)
    {
        FFields = tableFields(db, table);
        FMemberFields = tableFields(db, memberTable);
        QStringList columns, marks, sets;
        // Field 0 is the row's own key and is left out, which makes parameter i equal to field i.
        // With 5 fields, parameters 1 to 4 are the values and the update's key is parameter 5, the
        // number of fields. The table must keep its key as the first column.
        for (int i = 1; i < FFields.size(); ++i) {
            columns << FFields.at(i).Name;
            marks << QStringLiteral("?");
            sets << FFields.at(i).Name + QStringLiteral("=?");
        }
        FInsert = prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        FUpdate = prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(table, sets.join(QLatin1Char(',')), key));
        FDelete = prepare(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(table, key));
        QStringList memberColumns, memberMarks;
        for (int i = 1; i < FMemberFields.size(); ++i) {
            memberColumns << FMemberFields.at(i).Name;
            memberMarks << QStringLiteral("?");
        }
        FInsertMember = prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(memberTable, memberColumns.join(QLatin1Char(',')), memberMarks.join(QLatin1Char(','))));
        FDeleteMembers = prepare(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(memberTable, link));
    }

    // The position found is also the parameter number in the insert and the update; -1 means that
    // the table has no such field.
    int FieldIndex(const QString &name) const
    {
        for (int i = 0; i < FFields.size(); ++i)
            if (FFields.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    TZvFieldKind Kind(int field) const { return FFields.at(field).Kind; }

    // The insert and the update take field i at parameter i (the key, field
    // 0, is not written); their bindings stay until bound again.
    zv::db::Statement &InsertStatement() { return *FInsert; }
    zv::db::Statement &UpdateStatement() { return *FUpdate; }
    // `values`: every field in table order.
    void BindTemplate(zv::db::Statement &st, const QVector<QVariant> &values)
    {
        // A list shorter than the table binds null for the rest, as QVector::value gives an empty
        // variant there.
        for (int i = 1; i < FFields.size(); ++i)
            st.Bind(i, values.value(i), FFields.at(i).Kind);
    }

    qint64 Insert()
    {
        FInsert->Execute();
        // Read right after the insert, since adding a member row would replace it with that row's
        // id.
        return sqlite3_last_insert_rowid(FDb.Handle());
    }
    void Update(qint64 id)
    {
        FUpdate->BindInt64(int(FFields.size()), id);
        FUpdate->Execute();
    }
    void Delete(qint64 id)
    {
        FDelete->BindInt64(1, id);
        FDelete->Execute();
    }
    // Members of an entry: their record key and link are not copied.
    void InsertMembers(qint64 link, const QList<QVector<QVariant>> &members)
    {
        for (const QVector<QVariant> &m : members) {
            // The first parameter is the link, field 1, which points to the new entry instead of
            // the copied one. The record key, field 0, is not in the statement, so the database
            // gives a new one.
            FInsertMember->BindInt64(1, link);
            for (int i = 2; i < FMemberFields.size(); ++i)
                FInsertMember->Bind(i, m.value(i), FMemberFields.at(i).Kind);
            FInsertMember->Execute();
        }
    }
    void DeleteMembers(qint64 link)
    {
        FDeleteMembers->BindInt64(1, link);
        FDeleteMembers->Execute();
    }

    // Runs the work of one row in a savepoint of its own: when it fails,
    // only that row's work is undone, and the error goes on to the caller.
    template <class Work> void InRow(Work &&work)
    {
        // One savepoint object is used again for row after row, so calls must not be nested.
        FRow.Begin();
        try {
            work();
            FRow.Release();
        } catch (...) {
            FRow.Rollback();
            throw;
        }
    }

private:
    static QList<TZvFieldDef> tableFields(TZvDatabase &db, const QString &table)
    {
        return db.ReadTableDef(table).Fields;
    }
    std::unique_ptr<zv::db::Statement> prepare(const QString &sql)
    {
        // Held by pointer because the SQL depends on the field lists, which are read first in the
        // constructor's body.
        return std::make_unique<zv::db::Statement>(FDb.Prepare(sql));
    }

    // The database must outlive this object and the statements prepared on it.
    TZvDatabase &FDb;
    zv::db::TZvRepeatedSavepoint FRow;
    QList<TZvFieldDef> FFields, FMemberFields;
    std::unique_ptr<zv::db::Statement> FInsert, FUpdate, FDelete, FInsertMember, FDeleteMembers;
};

// What all occurrences take from the edited entry, worked out once before the loop. The indexes
// are table positions and so also parameter numbers; -1 stands for a field that is absent or not
// used.
struct TOccurrenceTemplate
{
    QList<QVector<QVariant>> Members;
    int DateIndex = -1, EndIndex = -1, AlarmIndex = -1;
    int StartMSecs = 0; // the entry's time of day
    qint64 Length = 0;  // task: end - begin
    bool HasEnd = false;
};

bool TCalendarEntry::WriteOccurrence(TSeriesStatements &rows, const TOccurrenceTemplate &entry,
                                     qint64 alarmOffsetMSecs, const QDate &date)
{
    const TWallClock start{date, entry.StartMSecs};
    zv::db::Statement &insert = rows.InsertStatement();
    // A start at 09:00 with a length of 90 minutes and an offset of -900,000 gives an end at 10:30
    // and a reminder at 08:45. These are bound anew for each row, while the other values stay from
    // the template. A failure is logged and returned as false, so the caller can go on with the
    // next day.
    try {
        bindMoment(insert, entry.DateIndex, start);
        if (entry.HasEnd)
            bindMoment(insert, entry.EndIndex, start.plus(entry.Length));
        bindMoment(insert, entry.AlarmIndex, start.plus(alarmOffsetMSecs));
        // The insert runs first and gives the key the members are linked to; the savepoint undoes
        // both when a member fails.
        rows.InRow([&] { rows.InsertMembers(rows.Insert(), entry.Members); });
        return true;
    } catch (...) {
        qCWarning(zvLogCalendar) << "writing the occurrence of" << date
                                 << "failed:" << zv::currentExceptionText();
        return false;
    }
}

void TCalendarEntry::GenerateOccurrences(const TGenerationRange &range, qint64 alarmOffsetMSecs,
                                         const QDate &from)
{
    // Master must stand on the posted entry with its date and repeat_id set: the rows are copies
    // of it, and the copied repeat_id is what makes them part of the series.
    TSeriesStatements rows(*Database, occurrenceTable(), keyField(), memberTable(), keyField());

    // The template: the edited entry, already posted, and its members (read
    // once: nothing else writes them meanwhile).
    const QVector<QVariant> values = dataValues(*Master);
    TOccurrenceTemplate entry;
    entry.Members = memberRowsOf(Master->FieldByName(keyField()).Value());
    entry.DateIndex = rows.FieldIndex(dateField());
    entry.EndIndex = isAppointment() ? -1 : rows.FieldIndex(QStringLiteral("end_date"));
    entry.AlarmIndex = rows.FieldIndex(QStringLiteral("alarm_date"));
    const QDateTime entryDate = values.value(entry.DateIndex).toDateTime();
    entry.StartMSecs = entryDate.time().msecsSinceStartOfDay();
    // Without an end the template's null stays bound in each row. Appointments have no such field
    // here, and their length is copied as it stands.
    entry.HasEnd = entry.EndIndex >= 0 && !values.value(entry.EndIndex).isNull();
    if (entry.HasEnd)
        entry.Length = spanMSecs(entryDate, values.value(entry.EndIndex).toDateTime());
    rows.BindTemplate(rows.InsertStatement(), values);

    // Custom dates skip the days the series has already (the entry's own day
    // among them), so lengthening such a series adds no second row.
    QSet<QDate> taken;
    if (range.Frequency == freqCustomDates)
        for (const TSeriesRow &row : seriesRows(std::nullopt, std::nullopt, std::nullopt))
            taken << row.Start.Day;

    // One transaction; a savepoint per occurrence, so that a failed one is
    // rolled back alone and the others go on.
    std::optional<zv::db::TZvSavepoint> all;
    beginSeriesTransaction(all, *Database);
    GenerateDates(range, from, [&](const QDate &day) {
        if (range.Frequency == freqCustomDates) {
            if (taken.contains(day))
                return;
            // Noted as soon as it comes up, so that a day listed twice in the custom dates gets
            // one row.
            taken << day;
        }
        WriteOccurrence(rows, entry, alarmOffsetMSecs, day);
    });
    // Empty inside a caller's transaction, where keeping the rows is left to the caller.
    if (all)
        all->Release();
    // The inserts bypassed the datasets, so whatever they hold of these tables is out of date.
    Database->InvalidateDataSets();
}

// ------------------------------------------------------------- series edits

std::vector<TSeriesRow> TCalendarEntry::seriesRows(const std::optional<QDateTime> &from,
                                                   const std::optional<QDateTime> &to,
                                                   const std::optional<qint64> &except) const
{
    // Both bounds are inclusive, and bounds are compared in the stored text form. A row without a
    // date meets no bound, so it is returned just when neither is given.
    QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE repeat_id=?")
                      .arg(keyField(), dateField(), occurrenceTable());
    if (from)
        sql += QStringLiteral(" AND %1>=?").arg(dateField());
    if (to)
        sql += QStringLiteral(" AND %1<=?").arg(dateField());
    if (except)
        sql += QStringLiteral(" AND %1<>?").arg(keyField());
    zv::db::Statement st = Database->Prepare(sql);
    // The values are bound in the order the conditions were added above; a new condition needs its
    // binding at the same place.
    int n = 1;
    st.BindInt64(n++, Master->FieldByName(QStringLiteral("repeat_id")).AsLargeInt());
    if (from)
        st.BindText(n++, zv::db::dateTimeToText(*from).toUtf8());
    if (to)
        st.BindText(n++, zv::db::dateTimeToText(*to).toUtf8());
    if (except)
        st.BindInt64(n++, *except);

    // All rows are collected before the statement is reset, so callers can change the table
    // without a read still running over it.
    std::vector<TSeriesRow> out;
    while (st.Step()) {
        TSeriesRow row{st.ColumnInt64(0), {}};
        // The stored text read as it stands; a QDateTime only for other forms.
        if (!st.ColumnIsNull(1) &&
            !zv::db::parseDateTimeText(st.ColumnUtf8(1), row.Start.Day, row.Start.MSecs))
            row.Start = TWallClock::of(st.Column(1, TZvFieldKind::DateTime).toDateTime());
        out.push_back(row);
    }
    st.Reset();
    return out;
}

QHash<qint64, TWallClock> TCalendarEntry::dismissedAlarms() const
{
    // A reminder counts as dismissed when it is off and its moment has passed; one switched off
    // ahead of its time is not included. The edited entry is among the rows looked at.
    zv::db::Statement st = Database->Prepare(
        QStringLiteral("SELECT %1, alarm_date FROM %2 WHERE repeat_id=? AND alarm_on=0 AND alarm_date<=?")
            .arg(keyField(), occurrenceTable()));
    st.BindInt64(1, Master->FieldByName(QStringLiteral("repeat_id")).AsLargeInt());
    st.BindText(2, zv::db::dateTimeToText(zv::now()).toUtf8());
    QHash<qint64, TWallClock> out;
    while (st.Step()) {
        TWallClock alarm;
        if (!zv::db::parseDateTimeText(st.ColumnUtf8(1), alarm.Day, alarm.MSecs))
            alarm = TWallClock::of(st.Column(1, TZvFieldKind::DateTime).toDateTime());
        out.insert(st.ColumnInt64(0), alarm);
    }
    st.Reset();
    return out;
}

QSet<qint64> TCalendarEntry::rowsWithAlarmOff() const
{
    // Unlike dismissedAlarms this takes rows whatever the moment of their reminder, as it records
    // the state of the switch alone.
    zv::db::Statement st =
        Database->Prepare(QStringLiteral("SELECT %1 FROM %2 WHERE repeat_id=? AND alarm_on=0")
                              .arg(keyField(), occurrenceTable()));
    st.BindInt64(1, Master->FieldByName(QStringLiteral("repeat_id")).AsLargeInt());
    QSet<qint64> out;
    while (st.Step())
        out.insert(st.ColumnInt64(0));
    st.Reset();
    return out;
}

// Rewrites the other rows of the series after the entry itself was posted: scope 1 takes all, 2
// the earlier ones, 3 the later ones, and another value does nothing. A row at the entry's very
// moment is in neither 2 nor 3; a row without a date sorts first and belongs to 2.
void TCalendarEntry::UpdateSeries(int scope, qint64 alarmOffsetMSecs, qint64 durationMSecs, qint64 shiftMSecs,
                                  bool alarmSwitchEdited)
{
    if (scope < 1 || scope > 3)
        return;
    // The entry, its members, the other rows and the reminder states are all read before the first
    // row is written, so no row is judged by values this loop has changed.
    QVector<QVariant> values = dataValues(*Master);
    const qint64 key = Master->FieldByName(keyField()).AsLargeInt();
    const QList<QVector<QVariant>> entryMembers = memberRowsOf(key);
    const TWallClock reference = TWallClock::of(GetEntryDate());
    const std::vector<TSeriesRow> others = seriesRows(std::nullopt, std::nullopt, key);
    // A reminder the user dismissed stays dismissed on a row whose reminder
    // keeps its moment: changing the place of the series must not bring it back.
    const QHash<qint64, TWallClock> dismissed = dismissedAlarms();

    TSeriesStatements rows(*Database, occurrenceTable(), keyField(), memberTable(), keyField());
    const int dateIndex = rows.FieldIndex(dateField());
    const int alarmIndex = rows.FieldIndex(QStringLiteral("alarm_date"));
    const int durationIndex = isAppointment() ? rows.FieldIndex(QStringLiteral("duration")) : -1;
    const int endIndex = isAppointment() ? -1 : rows.FieldIndex(QStringLiteral("end_date"));
    const int alarmOnIndex = rows.FieldIndex(QStringLiteral("alarm_on"));
    const QVariant alarmOn = values.value(alarmOnIndex);
    // An entry opened after its reminder was dismissed shows it off; saved
    // as it was, that says nothing of the other rows: each keeps its own.
    const bool keepOwnSwitch = !alarmSwitchEdited && dismissed.contains(key);
    const QSet<qint64> switchedOff = keepOwnSwitch ? rowsWithAlarmOff() : QSet<qint64>();

    if (durationIndex >= 0)
        values[durationIndex] = QTime::fromMSecsSinceStartOfDay(int(durationMSecs % kMSecsPerDay));
    zv::db::Statement &update = rows.UpdateStatement();
    // Binds the entry's values for all fields. The loop then replaces the date, the end, the
    // reminder's moment and its switch, and these must be bound again for each row or the previous
    // row's would be written.
    rows.BindTemplate(update, values);
    std::optional<zv::db::TZvSavepoint> all;
    beginSeriesTransaction(all, *Database);
    for (const TSeriesRow &row : others) {
        if ((scope == 2 && !(row.Start < reference)) || (scope == 3 && !(reference < row.Start)))
            continue;
        // The row keeps its own day moved by the edit's shift; everything
        // else is the edited entry's.
        const TWallClock start = row.Start.isValid() ? row.Start.plus(shiftMSecs) : TWallClock{};
        try {
            bindMoment(update, dateIndex, start);
            if (endIndex >= 0)
                bindMoment(update, endIndex, start.isValid() ? start.plus(durationMSecs) : TWallClock{});
            const TWallClock alarm = start.isValid() ? start.plus(alarmOffsetMSecs) : TWallClock{};
            if (start.isValid())
                bindMoment(update, alarmIndex, alarm);
            else
                update.Bind(alarmIndex, values.value(alarmIndex), rows.Kind(alarmIndex));
            // Neither moment being less than the other means that they are equal. A reminder
            // dismissed for 09:45 stays off when the row's new reminder is also 09:45; moved to
            // 11:15 it follows the rules below instead.
            const auto was = dismissed.constFind(row.Key);
            const bool keepDismissed =
                was != dismissed.cend() && alarm.isValid() && !(alarm < *was) && !(*was < alarm);
            QVariant rowAlarmOn = alarmOn;
            if (keepDismissed)
                rowAlarmOn = false;
            else if (keepOwnSwitch)
                rowAlarmOn = !switchedOff.contains(row.Key);
            update.Bind(alarmOnIndex, rowAlarmOn, rows.Kind(alarmOnIndex));
            // The row's members are replaced by copies of the entry's, so their own status is
            // replaced too. As this shares a savepoint with the update, a failed row keeps its
            // former members and values.
            rows.InRow([&] {
                rows.DeleteMembers(row.Key);
                rows.InsertMembers(row.Key, entryMembers);
                rows.Update(row.Key);
            });
        } catch (...) {
            // The row is left as it was and the others go on; a failure here does not make Store
            // fail.
            qCWarning(zvLogCalendar) << "rewriting an occurrence of the series failed:"
                                     << zv::currentExceptionText();
        }
    }
    if (all)
        all->Release();
    Database->InvalidateDataSets();
}

// ----------------------------------------------------------------- deletion

bool TCalendarEntry::DeleteOccurrences(const std::optional<QDateTime> &from,
                                       const std::optional<QDateTime> &to)
{
    // Without bounds this takes the whole series, the edited entry included. The list is read
    // before deleting starts, and a failed read returns false with nothing deleted.
    std::vector<TSeriesRow> doomed;
    try {
        doomed = seriesRows(from, to, std::nullopt);
    } catch (...) {
        qCWarning(zvLogCalendar) << "reading the rows of a series to delete failed:"
                                 << zv::currentExceptionText();
        return false;
    }
    TSeriesStatements rows(*Database, occurrenceTable(), keyField(), memberTable(), keyField());
    bool ok = true;
    {
        // The block ends the transaction, released or undone, before the datasets are told to read
        // again; otherwise they could load rows that are then restored.
        std::optional<zv::db::TZvSavepoint> all;
        beginSeriesTransaction(all, *Database);
        for (const TSeriesRow &row : doomed) {
            try {
                rows.InRow([&] {
                    // Members go first, so that none is left pointing to an entry that no longer
                    // exists.
                    rows.DeleteMembers(row.Key);
                    rows.Delete(row.Key);
                });
            } catch (...) {
                qCWarning(zvLogCalendar)
                    << "deleting an occurrence of the series failed:" << zv::currentExceptionText();
                ok = false;
                // One failed row is enough to give up the whole deletion, so going on would be
                // wasted work.
                break;
            }
        }
        // A failed row undoes the whole deletion, never leaving half a
        // series (inside the caller's transaction, the caller undoes it).
        if (ok && all)
            all->Release();
    }
    Database->InvalidateDataSets();
    return ok;
}

bool TCalendarEntry::DeleteSingle()
{
    try {
        zv::db::TZvSavepoint work(*Database);
        // The members go by SQL and the entry through Master, which keeps its own position; the
        // savepoint keeps one from going without the other.
        Database->Execute(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(memberTable(), keyField()),
                          {Master->FieldByName(keyField()).Value()});
        Master->Delete();
        work.Release();
        return true;
    } catch (...) {
        qCWarning(zvLogCalendar) << "deleting an entry failed:" << zv::currentExceptionText();
        return false;
    }
}

bool TCalendarEntry::deleteRows(int scope)
{
    // Read before anything is deleted. The bounds include this moment, so scopes 2 and 3 remove
    // the entry itself along with the earlier or later rows, unlike in UpdateSeries, which leaves
    // it out.
    const QDateTime at = GetEntryDate();
    switch (scope) {
    case 0:
        return DeleteSingle();
    case 1:
        return DeleteOccurrences(std::nullopt, std::nullopt);
    case 2:
        return DeleteOccurrences(std::nullopt, at);
    default:
        return DeleteOccurrences(at, std::nullopt);
    }
}

bool TCalendarEntry::DeleteWithScope(int scope)
{
    if (scope < 0 || scope > 3)
        return false;
    const QVariant repeatId = Master->FieldByName(QStringLiteral("repeat_id")).Value();
    bool ruleFound = false;
    if (!repeatId.isNull()) {
        // The rule is put into edit state to hold it while rows are deleted, also when just one of
        // them goes. If that fails, nothing has been deleted yet.
        try {
            ruleFound = RepeatEntry->Locate(QStringLiteral("repeat_id"), repeatId);
            if (ruleFound)
                RepeatEntry->Edit(); // fails while another session holds the rule
        } catch (...) {
            qCWarning(zvLogCalendar) << "taking the rule of a series failed:" << zv::currentExceptionText();
            return false;
        }
    }
    // Lets go of the rule on each way out, including an exception; after the rule was deleted
    // there is no edit left to cancel.
    auto releaseRule = qScopeGuard([this] {
        if (RepeatEntry->State() == dsEdit)
            RepeatEntry->Cancel();
    });
    bool ok = false;
    try {
        // The rows and the rule go in one transaction: a run killed part-way
        // leaves the whole series, never a rule without its rows.
        zv::db::TZvSavepoint work(*Database);
        ok = deleteRows(scope);
        // The rule goes only with the whole series; earlier or later rows may leave others that
        // still need it. The edit that held it is ended first.
        if (scope == 1 && ruleFound && ok) {
            RepeatEntry->Cancel();
            RepeatEntry->Delete();
        }
        // Without the release the savepoint undoes the rows and the rule together when the block
        // is left.
        if (ok)
            work.Release();
    } catch (...) {
        qCWarning(zvLogCalendar) << "deleting a series failed:" << zv::currentExceptionText();
        ok = false;
    }
    // DeleteOccurrences works past Master, which must read its rows again, also after a failure. A
    // single entry went through Master itself.
    if (scope != 0)
        Master->Refresh();
    return ok;
}

bool TCalendarEntry::Delete(bool confirm)
{
    if (!Master->Active() || Master->IsEmpty())
        return false;
    // Without confirmation only the entry itself is deleted, even when it belongs to a series. The
    // same holds for a series member when no AskScope is set, and then no question is asked
    // either.
    int scope = 0;
    if (confirm) {
        if (Master->FieldByName(QStringLiteral("repeat_id")).IsNull()) {
            const QString text = isAppointment() ? tr8("Czy chcesz trwale usunąć zaznaczone spotkania?")
                                                 : tr8("Czy chcesz trwale usunąć zaznaczone zadania?");
            if (zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                                 zv::ui::Button::Yes, zv::ui::Icon::Warning) != zv::ui::Button::Yes)
                return false;
        } else if (AskScope) {
            const std::optional<int> chosen = AskScope(isAppointment(), true);
            // No choice means that the user gave up, and nothing is deleted.
            if (!chosen)
                return false;
            scope = *chosen;
        }
    }
    zv::ui::BusyCursor busy;
    if (DeleteWithScope(scope))
        return true;
    zv::ui::messageBox(tr8("Rekord jest zablokowany."), zv::ui::Icon::Warning);
    return false;
}

void TCalendarEntry::FlushTables()
{
    // Called by storeEntry after its savepoint is released. Tables that are not set or not open
    // are passed over, so an editor without a detail table can use it too.
    for (TZvTable *t : {RepeatEntry, Master, Detail})
        if (t && t->Active())
            t->FlushBuffers();
}
