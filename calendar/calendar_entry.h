#pragma once

// The non-visual editor of one task or appointment: what the entry dialog
// shows (TCalendarEntryState), and storing it with its alarm, recurrence rule
// and members, then generating, rewriting or deleting the other rows of its
// series. Every occurrence of a series is a row of its own carrying the
// rule's `repeat_id`.

#include "calendar/recurrence_generators.h"
#include "foundation/zv_types.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class TZvDatabase;
class TZvDataSet;
class TZvTable;
class TSeriesStatements;
struct TOccurrenceTemplate;
struct TSeriesRow;
struct TWallClock;

// The dialog's content as plain values (positions are those of its combo
// boxes).
struct TCalendarEntryState
{
    struct Member
    {
        QVariant RecordId; // null for a member added in the dialog
        int AddressId = 0;
        bool Required = true; // invitations only
        QString Status = "I"; // invitations only: "I", "A", "D", "C"
    };

    QString Subject;
    QString Description;
    QString Category; // the category combo's text; position 0 is "(Brak)"
    int CategoryPosition = 0;

    // Task page.
    bool BeginTask = false;
    QDateTime Begin, End, Completed;
    int TaskState = 0; // 0 "Nierozpoczęte" .. 3 "Odłożone"
    int Priority = 1;  // 0 "Wysoki", 1 "Normalny", 2 "Niski"
    int CompleteLevel = 0;

    // Appointment page.
    QString Place;
    QDateTime AppointmDate;
    QTime Duration;

    QList<Member> Members;

    // Alarm page.
    bool AlarmOn = false;
    QChar AlarmKind = 'B'; // 'D' at a date and time, 'B' before, 'A' after
    QDateTime AlarmDate;
    int AlarmBefore = 1;
    int AlarmBeforeUnit = 0; // 0 minutes, 1 hours, 2 days
    QChar AlarmAction = 'A'; // 'A' window, 'S' SMS, 'R' program
    QString AlarmFileName;

    // Repeat page.
    bool RepeatOn = false;
    int FrequencyPosition = 1; // FreqCodes position
    int IntervalPosition = 0;
    TModifierItems Modifier;
    QDate BeginRepeat;
    QChar RepeatEnd = '#'; // '#' count, 'U' until, 'F' for a period
    int OccurrNum = 1;
    QDate RepeatUntil;
    int RepeatFor = 1;
    int RepeatForUnit = 1; // RepeatForUnitCodes position

    bool IsSeriesMember = false;
    // For an edit of a series member: 0 only this row, 1 all, 2 earlier,
    // 3 later (the scope question's answer).
    int Scope = 0;

    // The day the entry falls on (appointment date or task begin).
    QDate EntryDate(TCalEntryType type) const;
    // `RepeatUntil` from the count or the period when one of them is the
    // active end condition, never before the entry date.
    void RecomputeRepeatUntil(TCalEntryType type);
    // Whether OK must be refused ("Nie określono modyfikatora powtórzeń."):
    // the summary is empty.
    bool MissingRepeatModifier() const;
    // The read-only summary of the repeat page (no lines when repetition is
    // off or no modifier is selected).
    QStringList RepeatSummary() const;
};

// The text of a new or description-less entry.
QString EmptyEntryDescription();

class TCalendarEntry
{
public:
    explicit TCalendarEntry(TCalEntryType type = etTask) : EntryType(type) {}

    TCalEntryType EntryType;
    TZvDatabase *Database = nullptr;
    TZvTable *Master = nullptr;       // `tasks` or `appointments`; works on its current row
    TZvTable *Detail = nullptr;       // its members table (flushed only)
    TZvTable *RepeatEntry = nullptr;  // `repeat_entry`
    TZvDataSet *Categories = nullptr; // `cal_categories`
    // Asks the scope of an edit or deletion of a series member: 0..3, or
    // nothing when cancelled. Without it the scope is 0.
    std::function<std::optional<int>(bool isAppointment, bool isDelete)> AskScope;
    // The engine's text of the last failed Store (empty after a successful
    // one, and when the edited row had vanished).
    QString LastError;

    // What the dialog shows for a new entry, and for the current row.
    TCalendarEntryState NewState(const QString &subject, const QDateTime &start, const QTime &duration,
                                 const QString &description) const;
    TCalendarEntryState LoadState();

    // The steps after the dialog ended with OK: inserts (New) or rewrites the
    // current row of Master with its rule and members in one transaction,
    // then extends, shortens or rewrites its series. False when the edited
    // row vanished meanwhile.
    [[nodiscard]] bool Store(bool newEntry, const TCalendarEntryState &state);

    // Deletes the current row of Master and, as chosen, more of its series;
    // with Confirm asks first. Shows "Rekord jest zablokowany." on failure.
    [[nodiscard]] bool Delete(bool confirm);
    [[nodiscard]] bool DeleteWithScope(int scope);

    QDateTime GetEntryDate() const;
    // Appointment: its duration; task: end - begin (milliseconds).
    qint64 GetEntryDuration() const;

    // Series operations (public for the benchmark and tests).
    void GenerateOccurrences(const TGenerationRange &range, qint64 alarmOffsetMSecs, const QDate &from);
    // alarmSwitchEdited: the edit changed whether the entry reminds at all.
    void UpdateSeries(int scope, qint64 alarmOffsetMSecs, qint64 durationMSecs, qint64 shiftMSecs,
                      bool alarmSwitchEdited = true);
    bool DeleteOccurrences(const std::optional<QDateTime> &from, const std::optional<QDateTime> &to);
    void FlushTables();

private:
    // Inserts one occurrence at Date, a copy of the template with its
    // members, in a savepoint of its own; false when it failed (logged).
    bool WriteOccurrence(TSeriesStatements &rows, const TOccurrenceTemplate &entry, qint64 alarmOffsetMSecs,
                         const QDate &date);
    bool isAppointment() const { return EntryType == etAppointm; }
    QString occurrenceTable() const;
    QString memberTable() const;
    QString keyField() const;
    QString dateField() const;
    QString memberKeyField() const;
    void saveCommonFields(const TCalendarEntryState &state);
    void SaveAppointment(const TCalendarEntryState &state);
    void SaveTask(const TCalendarEntryState &state);
    void SaveAlarm(const TCalendarEntryState &state);
    void SaveRepeat(const TCalendarEntryState &state);
    void SaveMembers(const TCalendarEntryState &state);
    QVariant categoryId(const TCalendarEntryState &state) const;
    QList<QVector<QVariant>> memberRowsOf(const QVariant &key) const;
    // Key and start of the series' rows starting within [from, to] (either
    // end open), but for the row `except`.
    std::vector<TSeriesRow> seriesRows(const std::optional<QDateTime> &from,
                                       const std::optional<QDateTime> &to,
                                       const std::optional<qint64> &except) const;
    // The alarm moments of the series' rows whose reminder was dismissed:
    // switched off once its moment had come.
    QHash<qint64, TWallClock> dismissedAlarms() const;
    // The series' rows whose reminder is off.
    QSet<qint64> rowsWithAlarmOff() const;
    bool DeleteSingle();
    // The rows a deletion of the given scope removes.
    bool deleteRows(int scope);
    bool storeEntry(bool newEntry, const TCalendarEntryState &state);
    void updateSeriesAfterStore(bool newEntry, const TCalendarEntryState &state, const QDateTime &oldDate,
                                bool changed, const QDate &refDate, bool alarmSwitchEdited);
};
