#include "calendar/calendar_entry.h"

#include "calendar/date_utils.h"
#include "calendar/logging.h"
#include "foundation/clock.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/savepoint.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QScopeGuard>
#include <QSet>

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

QString tr8(const char *text) { return QString::fromUtf8(text); }

QDateTime startOfDay(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// Milliseconds from a to b in local wall-clock terms (days count 24 hours).
qint64 spanMSecs(const QDateTime &a, const QDateTime &b)
{
    return a.date().daysTo(b.date()) * kMSecsPerDay +
           (b.time().msecsSinceStartOfDay() - a.time().msecsSinceStartOfDay());
}

QDateTime addSpan(const QDateTime &a, qint64 msecs)
{
    const qint64 total = a.time().msecsSinceStartOfDay() + msecs;
    qint64 days = total / kMSecsPerDay;
    qint64 rest = total % kMSecsPerDay;
    if (rest < 0) {
        rest += kMSecsPerDay;
        --days;
    }
    return QDateTime(a.date().addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

// The data fields' values of the current row.
QVector<QVariant> dataValues(const TZvDataSet &ds)
{
    QVector<QVariant> values;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i).FieldKind() == fkData)
            values << ds.Fields(i).Value();
    return values;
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
    const int steps = (IntervalPosition + 1) * OccurrNum;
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
    const QDate entry = EntryDate(type);
    if (entry.isValid() && RepeatUntil < entry)
        RepeatUntil = entry;
}

bool TCalendarEntryState::MissingRepeatModifier() const
{
    return RepeatOn && !HasSelectedModifier(FrequencyPosition + 1, Modifier);
}

// ------------------------------------------------------------ names by type

QString TCalendarEntry::occurrenceTable() const
{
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
    if (isAppointment())
        return Master->FieldByName(QStringLiteral("duration")).AsTime().msecsSinceStartOfDay();
    const TZvField &begin = Master->FieldByName(QStringLiteral("begin_date"));
    const TZvField &end = Master->FieldByName(QStringLiteral("end_date"));
    if (begin.IsNull() || end.IsNull())
        return 0;
    return spanMSecs(begin.AsDateTime(), end.AsDateTime());
}

// ------------------------------------------------------------------ loading

TCalendarEntryState TCalendarEntry::NewState(const QString &subject, const QDateTime &start,
                                             const QTime &duration, const QString &description) const
{
    TCalendarEntryState s;
    s.Subject = subject;
    s.Description = description.isEmpty() ? EmptyEntryDescription() : description;
    const QDate today = zv::today();
    s.AlarmDate = QDateTime(today, QTime(12, 0));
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
    if (entry.isValid())
        s.Modifier[IsoDayOfWeek(entry) - 1].Selected = true;
    s.BeginRepeat = entry;
    s.RepeatUntil = entry.addDays(7);
    return s;
}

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
        s.BeginTask = !f("begin_date").IsNull();
        if (s.BeginTask) {
            s.Begin = f("begin_date").AsDateTime();
            s.End = f("end_date").IsNull() ? s.Begin : f("end_date").AsDateTime();
        } else {
            s.Begin = s.End = QDateTime(today, QTime(0, 0));
        }
        s.TaskState = qBound(0, f("state").AsInteger() - 1, 3);
        s.Priority = qBound(0, f("priority").AsInteger() - 1, 2);
        s.CompleteLevel = f("complete_level").AsInteger();
        s.Completed =
            f("completed_on").IsNull() ? QDateTime(today, QTime(0, 0)) : f("completed_on").AsDateTime();
    }
    if (!f("cal_category_id").IsNull() && Categories) {
        const QVariant name =
            Categories->Lookup(QStringLiteral("cal_category_id"), {f("cal_category_id").Value()},
                               QStringLiteral("cal_category"));
        if (!name.isNull()) {
            s.Category = name.toString();
            s.CategoryPosition = 1;
        }
    }

    // Alarm.
    s.AlarmOn = f("alarm_on").AsBoolean();
    const QString kind = f("alarm").AsString();
    if (kind == QLatin1String("D") || kind == QLatin1String("B") || kind == QLatin1String("A"))
        s.AlarmKind = kind.at(0);
    s.AlarmDate = f("alarm_date").IsNull() ? QDateTime(today, QTime(12, 0)) : f("alarm_date").AsDateTime();
    s.AlarmBefore = f("alarm_before").AsInteger();
    const QString unit = f("alarm_before_unit").AsString().left(1);
    s.AlarmBeforeUnit = unit == QLatin1String("D") ? 2 : unit == QLatin1String("H") ? 1 : 0;
    const QString action = f("alarm_action").AsString().left(1);
    s.AlarmAction = action == QLatin1String("R") ? 'R' : action == QLatin1String("S") ? 'S' : 'A';
    if (s.AlarmAction == QLatin1Char('R'))
        s.AlarmFileName = f("alarm_params").AsString();

    // Members.
    for (const QVector<QVariant> &row : memberRowsOf(f(keyField().toLatin1().constData()).Value())) {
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
    bool haveRule = false;
    if (s.IsSeriesMember && RepeatEntry) {
        haveRule = RepeatEntry->Locate(QStringLiteral("repeat_id"), f("repeat_id").Value());
    }
    auto r = [this](const char *name) -> TZvField & { return RepeatEntry->FieldByName(QLatin1String(name)); };
    const int frequency = haveRule ? FrequencyOfCode(r("frequency").AsString()) : 0;
    s.FrequencyPosition = (frequency > 0 ? frequency : int(freqWeekly)) - 1;
    s.Modifier = EmptyModifierItems(s.FrequencyPosition + 1);
    if (haveRule) {
        s.IntervalPosition = qMax(0, r("interval").AsInteger() - 1);
        TModifierList values;
        ParseFreqModifier(r("frequency").AsString(), r("freq_modifier").AsString(), values);
        s.Modifier = ModifierItemsOf(s.FrequencyPosition + 1, values);
        s.BeginRepeat = r("begin_repeat").AsDate();
        s.OccurrNum = r("occurr_num").AsInteger();
        const int unitPos = int(RepeatForUnitCodes().indexOf(r("repeat_for_unit").AsString()));
        s.RepeatForUnit = unitPos >= 0 ? unitPos : 1;
        s.RepeatFor = r("repeat_for").AsInteger();
        s.RepeatUntil = r("repeat_until").AsDate();
        const QString end = r("repeat").AsString().left(1);
        s.RepeatEnd = end == QLatin1String("F") ? 'F' : end == QLatin1String("U") ? 'U' : '#';
    } else {
        if (s.FrequencyPosition == freqWeekly - 1 && entry.isValid())
            s.Modifier[IsoDayOfWeek(entry) - 1].Selected = true;
        s.BeginRepeat = entry;
        s.RepeatUntil = entry.addDays(7);
    }
    if (entry.isValid() && s.RepeatUntil < entry)
        s.RepeatUntil = entry;
    return s;
}

QList<QVector<QVariant>> TCalendarEntry::memberRowsOf(const QVariant &key) const
{
    QList<QVector<QVariant>> rows;
    if (key.isNull())
        return rows;
    TZvQuery q(Database, QStringLiteral("SELECT * FROM %1 WHERE %2=:key ORDER BY %3")
                             .arg(memberTable(), keyField(), memberKeyField()));
    q.ParamByName(QStringLiteral("key")).SetAsInteger(key.toInt());
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        rows << dataValues(q);
    return rows;
}

// ------------------------------------------------------------------- saving

QVariant TCalendarEntry::categoryId(const TCalendarEntryState &state) const
{
    if (state.CategoryPosition < 1 || !Categories)
        return QVariant();
    const QVariant id = Categories->Lookup(QStringLiteral("cal_category"), {state.Category},
                                           QStringLiteral("cal_category_id"));
    return id.isNull() ? QVariant() : id;
}

void TCalendarEntry::saveEntry(const TCalendarEntryState &s)
{
    TZvTable &m = *Master;
    auto f = [&m](const char *name) -> TZvField & { return m.FieldByName(QLatin1String(name)); };
    f("subject").SetAsString(s.Subject);
    f("description").SetAsString(s.Description);
    f("cal_category_id").SetValue(categoryId(s));
    if (isAppointment()) {
        f("place").SetAsString(s.Place);
        f("appointm_date").SetAsDateTime(s.AppointmDate);
        f("duration").SetAsTime(s.Duration);
        return;
    }
    if (s.BeginTask) {
        f("begin_date").SetAsDateTime(s.Begin);
        f("end_date").SetAsDateTime(s.End);
    } else {
        f("begin_date").Clear();
        f("end_date").Clear();
    }
    f("state").SetAsInteger(s.TaskState + 1);
    f("priority").SetAsInteger(s.Priority + 1);
    f("complete_level").SetAsInteger(s.CompleteLevel);
    if (s.TaskState == 2)
        f("completed_on").SetAsDateTime(s.Completed);
    else
        f("completed_on").Clear();
}

void TCalendarEntry::saveAlarm(const TCalendarEntryState &s)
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
            const qint64 offset = s.AlarmBefore * unitMSecs[qBound(0, s.AlarmBeforeUnit, 2)];
            alarm = addSpan(base.AsDateTime(), s.AlarmKind == QLatin1Char('B') ? -offset : offset);
        }
    }
    f("alarm_date").SetAsDateTime(alarm);
    f("alarm_before").SetAsInteger(s.AlarmBefore);
    f("alarm_before_unit").SetAsString(QStringLiteral("MHD").mid(qBound(0, s.AlarmBeforeUnit, 2), 1));
    f("alarm_action").SetAsString(QString(s.AlarmAction));
    if (s.AlarmAction == QLatin1Char('R'))
        f("alarm_params").SetAsString(s.AlarmFileName);
    else
        f("alarm_params").Clear();
}

void TCalendarEntry::saveRepeat(const TCalendarEntryState &s)
{
    if (RepeatEntry->State() != dsInsert && RepeatEntry->State() != dsEdit)
        return;
    TZvTable &r = *RepeatEntry;
    auto f = [&r](const char *name) -> TZvField & { return r.FieldByName(QLatin1String(name)); };
    const int frequency = s.FrequencyPosition + 1;
    const QString code = FreqCodes().value(s.FrequencyPosition);
    f("frequency").SetAsString(code);
    // "W wybrane dni" has no interval list.
    f("interval").SetAsInteger(frequency == freqCustomDates ? 0 : s.IntervalPosition + 1);
    f("freq_modifier").SetAsString(FormatFreqModifier(code, ModifierValuesOf(frequency, s.Modifier)));
    f("begin_repeat").SetAsDate(s.BeginRepeat);
    f("repeat").SetAsString(s.RepeatEnd.isNull() ? QString() : QString(s.RepeatEnd));
    f("occurr_num").SetAsInteger(s.OccurrNum);
    f("repeat_until").SetAsDate(s.RepeatUntil);
    f("repeat_for").SetAsInteger(s.RepeatFor);
    f("repeat_for_unit").SetAsString(RepeatForUnitCodes().value(s.RepeatForUnit));
}

void TCalendarEntry::saveMembers(const TCalendarEntryState &s)
{
    const QVariant key = Master->FieldByName(keyField()).Value();
    TZvQuery q(Database, QStringLiteral("SELECT * FROM %1 WHERE %2=:key").arg(memberTable(), keyField()));
    q.RequestLive = true;
    q.ParamByName(QStringLiteral("key")).SetAsInteger(key.toInt());
    q.Open();
    QSet<qint64> kept;
    for (const TCalendarEntryState::Member &member : s.Members)
        if (!member.RecordId.isNull())
            kept << member.RecordId.toLongLong();
    // Rows gone from the list go; listed rows are rewritten or added.
    q.First();
    while (!q.Eof()) {
        if (!kept.contains(q.FieldByName(memberKeyField()).AsLargeInt()))
            q.Delete();
        else
            q.Next();
    }
    for (const TCalendarEntryState::Member &member : s.Members) {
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

bool TCalendarEntry::Store(bool newEntry, const TCalendarEntryState &state)
{
    zv::ui::BusyCursor busy;
    QVariant editKey;
    QDateTime oldDate;
    if (!newEntry) {
        editKey = Master->FieldByName(keyField()).Value();
        oldDate = GetEntryDate();
    }
    Master->Refresh();
    if (!newEntry && !Master->Locate(keyField(), editKey))
        return false;

    bool changed = false;
    QDate refDate, oldUntil;
    {
        Database->StartTransaction();
        auto rollback = qScopeGuard([this] {
            if (Master->State() == dsInsert || Master->State() == dsEdit)
                Master->Cancel();
            if (RepeatEntry->State() == dsInsert || RepeatEntry->State() == dsEdit)
                RepeatEntry->Cancel();
            if (Database->InTransaction())
                Database->Rollback();
        });
        if (newEntry) {
            Master->Insert();
            if (state.RepeatOn)
                RepeatEntry->Insert();
        } else {
            Master->Edit();
            const TZvField &repeatId = Master->FieldByName(QStringLiteral("repeat_id"));
            if (repeatId.IsNull()) {
                if (state.RepeatOn)
                    RepeatEntry->Insert();
            } else if (RepeatEntry->Locate(QStringLiteral("repeat_id"), repeatId.Value())) {
                oldUntil = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
                RepeatEntry->Edit();
            } else {
                // The rule is gone: the entry is saved as a single one.
                Master->FieldByName(QStringLiteral("repeat_id")).Clear();
            }
        }
        saveEntry(state);
        saveAlarm(state);
        if (state.RepeatOn)
            saveRepeat(state);
        if (state.RepeatOn && (RepeatEntry->State() == dsInsert || RepeatEntry->State() == dsEdit)) {
            RepeatEntry->Post();
            TZvField &repeatId = Master->FieldByName(QStringLiteral("repeat_id"));
            const QDate until = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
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
        saveMembers(state);
        Database->Commit();
        rollback.dismiss();
    }

    if (state.RepeatOn && !GetEntryDate().isNull()) {
        const QDateTime entryDate = GetEntryDate();
        const qint64 alarmOffset =
            spanMSecs(entryDate, Master->FieldByName(QStringLiteral("alarm_date")).AsDateTime());
        if (!newEntry)
            UpdateSeries(state.Scope, alarmOffset, GetEntryDuration(), spanMSecs(oldDate, entryDate));
        if (changed) {
            const QDate newUntil = RepeatEntry->FieldByName(QStringLiteral("repeat_until")).AsDate();
            if (refDate >= newUntil) {
                // Shortened: every row after the new last day up to the old one.
                DeleteOccurrences(startOfDay(newUntil.addDays(1)),
                                  QDateTime(refDate, QTime(23, 59, 59, 999)));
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
        Master->Refresh();
    }
    FlushTables();
    return true;
}

// --------------------------------------------------------------- generation

void TCalendarEntry::GenerateOccurrences(const TGenerationRange &range, qint64 alarmOffsetMSecs,
                                         const QDate &from)
{
    TZvTable occurrences(Database, occurrenceTable());
    TZvTable members(Database, memberTable());
    occurrences.Open();
    members.Open();

    // The template: the edited entry, already posted, and its members.
    const QVector<QVariant> entry = dataValues(*Master);
    const QList<QVector<QVariant>> entryMembers = memberRowsOf(Master->FieldByName(keyField()).Value());
    const int dateIndex = Master->FieldByName(dateField()).Index();
    const QDateTime entryDate = entry.value(dateIndex).toDateTime();
    const int endIndex = isAppointment() ? -1 : Master->FieldByName(QStringLiteral("end_date")).Index();
    const qint64 length = endIndex < 0 || entry.value(endIndex).isNull()
                              ? 0
                              : spanMSecs(entryDate, entry.value(endIndex).toDateTime());
    const int alarmIndex = Master->FieldByName(QStringLiteral("alarm_date")).Index();

    // Custom dates skip the days the series has already (the entry's own day
    // among them), so lengthening such a series adds no second row.
    QSet<QDate> taken;
    if (range.Frequency == freqCustomDates) {
        TZvQuery q(Database, QStringLiteral("SELECT %1 FROM %2 WHERE repeat_id=:repeat_id")
                                 .arg(dateField(), occurrenceTable()));
        q.ParamByName(QStringLiteral("repeat_id"))
            .SetAsInteger(entry.value(Master->FieldByName(QStringLiteral("repeat_id")).Index()).toInt());
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            taken << q.Fields(0).AsDateTime().date();
    }

    // One outer transaction; a savepoint per occurrence, so that a failed
    // one is rolled back alone and the others go on.
    zv::db::TZvSavepoint all(*Database);
    GenerateDates(range, from, [&](const QDate &day) {
        if (range.Frequency == freqCustomDates) {
            if (taken.contains(day))
                return;
            taken << day;
        }
        try {
            zv::db::TZvSavepoint one(*Database);
            occurrences.Append();
            for (int i = 1; i < entry.size(); ++i)
                occurrences.Fields(i).SetValue(entry.at(i));
            const QDateTime start(day, entryDate.time());
            occurrences.Fields(dateIndex).SetAsDateTime(start);
            if (endIndex >= 0)
                occurrences.Fields(endIndex).SetAsDateTime(addSpan(start, length));
            occurrences.Fields(alarmIndex).SetAsDateTime(addSpan(start, alarmOffsetMSecs));
            occurrences.Post();
            const QVariant key = occurrences.Fields(0).Value();
            for (const QVector<QVariant> &member : entryMembers) {
                members.Append();
                members.Fields(1).SetValue(key);
                for (int i = 2; i < member.size(); ++i)
                    members.Fields(i).SetValue(member.at(i));
                members.Post();
            }
            one.Release();
        } catch (...) {
            qCWarning(zvLogCalendar) << "writing the occurrence of" << day
                                     << "failed:" << zv::currentExceptionText();
            if (occurrences.State() == dsInsert)
                occurrences.Cancel();
            if (members.State() == dsInsert)
                members.Cancel();
        }
    });
    all.Release();
}

// ------------------------------------------------------------- series edits

void TCalendarEntry::UpdateSeries(int scope, qint64 alarmOffsetMSecs, qint64 durationMSecs, qint64 shiftMSecs)
{
    if (scope < 1 || scope > 3)
        return;
    const QVector<QVariant> entry = dataValues(*Master);
    const QVariant key = Master->FieldByName(keyField()).Value();
    const QList<QVector<QVariant>> entryMembers = memberRowsOf(key);
    const QDateTime reference = GetEntryDate();

    TZvQuery rows(Database, QStringLiteral("SELECT * FROM %1 WHERE repeat_id=:repeat_id AND %2<>:key")
                                .arg(occurrenceTable(), keyField()));
    rows.RequestLive = true;
    rows.ParamByName(QStringLiteral("repeat_id"))
        .SetAsInteger(Master->FieldByName(QStringLiteral("repeat_id")).AsInteger());
    rows.ParamByName(QStringLiteral("key")).SetAsInteger(key.toInt());
    rows.Open();
    TZvTable members(Database, memberTable());
    members.Open();

    const int dateIndex = rows.FieldByName(dateField()).Index();
    const int alarmIndex = rows.FieldByName(QStringLiteral("alarm_date")).Index();
    const int durationIndex = isAppointment() ? rows.FieldByName(QStringLiteral("duration")).Index() : -1;
    const int endIndex = isAppointment() ? -1 : rows.FieldByName(QStringLiteral("end_date")).Index();

    zv::db::TZvSavepoint all(*Database);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QDateTime own = rows.Fields(dateIndex).AsDateTime();
        if ((scope == 2 && !(own < reference)) || (scope == 3 && !(own > reference)))
            continue;
        try {
            zv::db::TZvSavepoint one(*Database);
            const QVariant rowKey = rows.Fields(0).Value();
            Database->Execute(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(memberTable(), keyField()),
                              {rowKey});
            members.InvalidateData();
            for (const QVector<QVariant> &member : entryMembers) {
                members.Append();
                members.Fields(1).SetValue(rowKey);
                for (int i = 2; i < member.size(); ++i)
                    members.Fields(i).SetValue(member.at(i));
                members.Post();
            }
            rows.Edit();
            const QDateTime start = own.isValid() ? addSpan(own, shiftMSecs) : QDateTime();
            for (int i = 1; i < entry.size(); ++i) {
                if (i == dateIndex)
                    rows.Fields(i).SetAsDateTime(start);
                else if (i == durationIndex)
                    rows.Fields(i).SetAsTime(
                        QTime::fromMSecsSinceStartOfDay(int(durationMSecs % kMSecsPerDay)));
                else if (i == endIndex)
                    rows.Fields(i).SetAsDateTime(addSpan(start, durationMSecs));
                else if (i == alarmIndex)
                    rows.Fields(i).SetAsDateTime(addSpan(start, alarmOffsetMSecs));
                else
                    rows.Fields(i).SetValue(entry.at(i));
            }
            rows.Post();
            one.Release();
        } catch (...) {
            qCWarning(zvLogCalendar) << "rewriting an occurrence of the series failed:"
                                     << zv::currentExceptionText();
            if (rows.State() == dsEdit)
                rows.Cancel();
            if (members.State() == dsInsert)
                members.Cancel();
        }
    }
    all.Release();
}

// ----------------------------------------------------------------- deletion

bool TCalendarEntry::DeleteOccurrences(const std::optional<QDateTime> &from,
                                       const std::optional<QDateTime> &to)
{
    QStringList sql{QStringLiteral("SELECT * FROM %1").arg(occurrenceTable()),
                    QStringLiteral("WHERE repeat_id=:repeat_id")};
    if (from)
        sql << QStringLiteral("AND %1>=:from_date").arg(dateField());
    if (to)
        sql << QStringLiteral("AND %1<=:to_date").arg(dateField());
    TZvQuery rows(Database);
    rows.SetSQL(sql);
    rows.RequestLive = true;
    try {
        rows.ParamByName(QStringLiteral("repeat_id"))
            .SetAsInteger(Master->FieldByName(QStringLiteral("repeat_id")).AsInteger());
        if (from)
            rows.ParamByName(QStringLiteral("from_date")).SetAsDateTime(*from);
        if (to)
            rows.ParamByName(QStringLiteral("to_date")).SetAsDateTime(*to);
        rows.Open();
    } catch (...) {
        qCWarning(zvLogCalendar) << "opening the rows of a series to delete failed:"
                                 << zv::currentExceptionText();
        return false;
    }
    const QString deleteMembers = QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(memberTable(), keyField());
    zv::db::TZvSavepoint all(*Database);
    bool ok = true;
    rows.First();
    while (!rows.Eof()) {
        try {
            zv::db::TZvSavepoint one(*Database);
            Database->Execute(deleteMembers, {rows.Fields(0).Value()});
            rows.Delete();
            one.Release();
        } catch (...) {
            qCWarning(zvLogCalendar) << "deleting an occurrence of the series failed:"
                                     << zv::currentExceptionText();
            ok = false;
            break;
        }
    }
    all.Release();
    return ok;
}

bool TCalendarEntry::deleteSingle()
{
    try {
        zv::db::TZvSavepoint work(*Database);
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

bool TCalendarEntry::DeleteWithScope(int scope)
{
    if (scope < 0 || scope > 3)
        return false;
    const QVariant repeatId = Master->FieldByName(QStringLiteral("repeat_id")).Value();
    bool ruleFound = false;
    if (!repeatId.isNull()) {
        try {
            ruleFound = RepeatEntry->Locate(QStringLiteral("repeat_id"), repeatId);
            if (ruleFound)
                RepeatEntry->Edit(); // fails while another session holds the rule
        } catch (...) {
            qCWarning(zvLogCalendar) << "taking the rule of a series failed:" << zv::currentExceptionText();
            return false;
        }
    }
    auto releaseRule = qScopeGuard([this] {
        if (RepeatEntry->State() == dsEdit)
            RepeatEntry->Cancel();
    });
    bool ok = false;
    const QDateTime at = GetEntryDate();
    switch (scope) {
    case 0:
        ok = deleteSingle();
        break;
    case 1:
        ok = DeleteOccurrences(std::nullopt, std::nullopt);
        break;
    case 2:
        ok = DeleteOccurrences(std::nullopt, at);
        break;
    case 3:
        ok = DeleteOccurrences(at, std::nullopt);
        break;
    }
    if (scope == 1 && ruleFound && ok) {
        try {
            RepeatEntry->Cancel();
            RepeatEntry->Delete();
        } catch (...) {
            qCWarning(zvLogCalendar) << "deleting the rule of a series failed:" << zv::currentExceptionText();
        }
    }
    if (scope != 0)
        Master->Refresh();
    return ok;
}

bool TCalendarEntry::Delete(bool confirm)
{
    if (!Master->Active() || Master->IsEmpty())
        return false;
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
    for (TZvTable *t : {RepeatEntry, Master, Detail})
        if (t && t->Active())
            t->FlushBuffers();
}
