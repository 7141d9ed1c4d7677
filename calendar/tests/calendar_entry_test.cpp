/*
 * Checks how calendar entries are stored, repeated, edited and deleted, by driving the entry
 * editor against a real database and reading the tables back with SQL. A test takes a state from
 * NewState, or puts the data module's table on a row and calls LoadState, then changes fields and
 * hands the state to Store. LoadState, Store for an edit and Delete all work on the table's
 * current row, so positioning comes first. Where a series ends by count, RecomputeRepeatUntil runs
 * after the repeat fields are set and before Store. Unless a test moves the clock, today is 2
 * January 2024, 08:00.
 */
#include "calendar/calendar_entry.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/tests/oracle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/sqlite_api.h"

#include <algorithm>
#include <csignal>

namespace {

using zv::test::CalendarIdentityTest;

using zv::test::at;

// Adds a standard series and short ways to read it back. The helpers that assert return void, as
// gtest's fatal assertions require, and a failure inside them leaves only the helper: the calling
// test goes on.
class CalendarEntryTest : public CalendarIdentityTest
{
protected:
    // The weekly appointment on Wednesdays from 2024-01-03 10:00, one hour,
    // three repetitions, with one invitee.
    void makeWeeklySeries(int repetitions = 3)
    {
        TCalendarEntry e = editor(etAppointm);
        TCalendarEntryState s =
            e.NewState(QStringLiteral("Narada"), at(2024, 1, 3, 10), QTime(1, 0), QString());
        // NewState leaves place and members for the caller to fill in, and repetition is switched
        // on by hand below.
        s.Place = QStringLiteral("Sala 2");
        s.Members << TCalendarEntryState::Member{QVariant(), 7, true, QStringLiteral("A")};
        s.RepeatOn = true;
        // The count is of repetitions after the first row, so 3 gives four rows: 3, 10, 17 and 24
        // January.
        s.OccurrNum = repetitions;
        // Derives the last day from the count, here 3 January plus 3 weeks, which is 24 January.
        // It has to follow the change of OccurrNum, or RepeatUntil would still hold the day of the
        // earlier count.
        s.RecomputeRepeatUntil(etAppointm);
        ASSERT_EQ(s.RepeatUntil, QDate(2024, 1, 3).addDays(7 * repetitions));
        ASSERT_TRUE(e.Store(true, s));
    }
    QStringList appointments()
    {
        return rows(QStringLiteral("SELECT appointm_date, duration, alarm_date, subject FROM appointments "
                                   "ORDER BY appointm_date"));
    }
    QStringList appointmentDays()
    {
        // Cuts the stored text to its first ten characters, the date, for tests where the time of
        // day does not matter.
        return rows(
            QStringLiteral("SELECT substr(appointm_date, 1, 10) FROM appointments ORDER BY appointm_date"));
    }
    // Goes to the appointment of a day in the data module's table.
    void gotoAppointment(const QDate &day)
    {
        // Rows may have been written or removed since the table was last read, so it is refreshed
        // before the walk. On a match the cursor stays on that row, which is what LoadState and
        // Delete then use.
        dm->Appointm.Refresh();
        for (dm->Appointm.First(); !dm->Appointm.Eof(); dm->Appointm.Next())
            if (dm->Appointm.FieldByName(QStringLiteral("appointm_date")).AsDateTime().date() == day)
                return;
        FAIL() << "no appointment on " << day.toString(Qt::ISODate).toStdString();
    }
};

// The alarm fields are left as NewState gives them, which puts the reminder 15 minutes before the
// start: 10:00 gives 09:45 in each row.
TEST_F(CalendarEntryTest, NewWeeklySeriesWritesEveryOccurrenceWithRuleAndMembers)
{
    makeWeeklySeries();
    EXPECT_EQ(appointments(), QStringList({"2024-01-03 10:00:00|01:00:00|2024-01-03 09:45:00|Narada",
                                           "2024-01-10 10:00:00|01:00:00|2024-01-10 09:45:00|Narada",
                                           "2024-01-17 10:00:00|01:00:00|2024-01-17 09:45:00|Narada",
                                           "2024-01-24 10:00:00|01:00:00|2024-01-24 09:45:00|Narada"}));
    // One rule row describes the whole series: every 1 week on WE, ended by count (#) after 3
    // repetitions, with the derived last day stored next to the count.
    EXPECT_EQ(
        rows("SELECT frequency, interval, freq_modifier, begin_repeat, repeat, occurr_num, repeat_until "
             "FROM repeat_entry"),
        QStringList({"W|1|WE|2024-01-03|#|3|2024-01-24"}));
    // All rows must point to the same rule; two distinct ids here would mean that the series had
    // been split.
    EXPECT_EQ(value("SELECT COUNT(DISTINCT repeat_id) FROM appointments WHERE repeat_id IS NOT NULL").toInt(),
              1);
    // Each of the four occurrences owns its own copy of the invitation, so later edits and
    // deletions can treat the rows one by one.
    EXPECT_EQ(rows("SELECT address_id, required, status FROM invitations i JOIN appointments a "
                   "ON a.appointm_id=i.appointm_id ORDER BY a.appointm_date"),
              QStringList({"7|True|A", "7|True|A", "7|True|A", "7|True|A"}));
}

// Death tests fork: the child writes and is killed by SIGKILL at a chosen
// row, as kill -9 would; the test itself then reads what the file holds.
class CalendarEntryDeathTest : public CalendarEntryTest
{
protected:
    // From now on the n-th row the trigger event reports kills the process.
    void killAtRow(const char *event, int n)
    {
        // The counter is static because the callback below has to convert to a plain C function
        // pointer and so cannot capture anything. The forked child counts down in its own copy,
        // and the parent's value does not change.
        rowsLeft = n;
        // Registers an SQL function without arguments on this connection, so that a trigger can
        // call back into the process.
        sqlite3_create_function(
            dm->DocDB.Handle(), "kill_here", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context *context, int, sqlite3_value **) {
                // Counts down once per reported row: with n = 3 the first two rows pass and the
                // third raises the signal while its statement is still running.
                if (--rowsLeft == 0)
                    std::raise(SIGKILL);
                sqlite3_result_null(context);
            },
            nullptr, nullptr);
        // A temporary trigger belongs to the connection that made it and is not stored in the
        // database file. Since the tests call this inside the death statement, the parent's own
        // queries run without it.
        dm->DocDB.Execute(
            QStringLiteral("CREATE TEMP TRIGGER kill_here %1 BEGIN SELECT kill_here(); END").arg(event));
    }
    int seriesCount() { return value("SELECT COUNT(*) FROM repeat_entry").toInt(); }
    static inline int rowsLeft = 0;
};

// Twenty repetitions make 21 rows, and the child dies at the tenth insert. Finding no appointment,
// invitation or rule afterwards shows that the whole new series is written as one transaction.
TEST_F(CalendarEntryDeathTest, ANewSeriesKilledWhileWrittenLeavesNothing)
{
    EXPECT_EXIT(
        {
            killAtRow("AFTER INSERT ON appointments", 10);
            makeWeeklySeries(20);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 0);
    EXPECT_EQ(seriesCount(), 0);
}

// The series is made before the fork, so it is committed when the child starts. The child dies at
// the third of four updates, and the two subjects already changed must be undone with it.
TEST_F(CalendarEntryDeathTest, AWholeSeriesEditKilledPartWayLeavesEveryRowAsItWas)
{
    makeWeeklySeries();
    EXPECT_EXIT(
        {
            TCalendarEntry e = editor(etAppointm);
            gotoAppointment(QDate(2024, 1, 10));
            TCalendarEntryState s = e.LoadState();
            s.Subject = QStringLiteral("Zarząd");
            s.Scope = 1;
            killAtRow("AFTER UPDATE ON appointments", 3);
            (void)e.Store(false, s);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(rows("SELECT subject FROM appointments"),
              QStringList({"Narada", "Narada", "Narada", "Narada"}));
}

// The trigger fires once the rule row has been deleted but before the deletion is committed. Rule,
// appointments and invitations must all still be there, so they are removed in one transaction.
// DeleteWithScope takes the scope as an argument, which keeps questions out of the child.
TEST_F(CalendarEntryDeathTest, AWholeSeriesDeletionKilledBeforeTheRuleGoesKeepsTheRows)
{
    makeWeeklySeries();
    EXPECT_EXIT(
        {
            TCalendarEntry e = editor(etAppointm);
            gotoAppointment(QDate(2024, 1, 10));
            killAtRow("AFTER DELETE ON repeat_entry", 1);
            (void)e.DeleteWithScope(1);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(appointmentDays(), QStringList({"2024-01-03", "2024-01-10", "2024-01-17", "2024-01-24"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 4);
    EXPECT_EQ(seriesCount(), 1);
}

// The summary has two lines, the frequency and then the days with the end of the repetition. The
// weekday comes from the entry's own date, as 3 January 2024 is a Wednesday.
TEST_F(CalendarEntryTest, RepeatSummaryAndTheMissingModifier)
{
    TCalendarEntry e = editor(etTask);
    TCalendarEntryState s = e.NewState(QStringLiteral("Raport"), at(2024, 1, 3), QTime(), QString());
    s.RepeatOn = true;
    s.OccurrNum = 2;
    EXPECT_EQ(s.RepeatSummary(),
              QStringList({"Powtarzaj zadanie każdego tygodnia", QString::fromUtf8("Środa 2 razy")}));
    // With F the end is a length of time and the count is no longer shown: 3 of unit 2 reads as
    // three months.
    s.RepeatEnd = 'F';
    s.RepeatFor = 3;
    s.RepeatForUnit = 2;
    // Positions count from zero, so position 1 means every second week.
    s.IntervalPosition = 1;
    EXPECT_EQ(s.RepeatSummary().last(), QString::fromUtf8("Środa przez 3 miesiące"));
    EXPECT_EQ(s.RepeatSummary().first(), QString::fromUtf8("Powtarzaj zadanie co 2-gi tydzień"));
    // "Co rok (Daty)" with day 45 listed but not selected: OK is refused.
    s.FrequencyPosition = freqYearDays - 1;
    s.Modifier = {{"45", false}};
    EXPECT_TRUE(s.MissingRepeatModifier());
    s.Modifier[0].Selected = true;
    EXPECT_FALSE(s.MissingRepeatModifier());
}

// The edit is made from the second row, yet the rule and the set of rows change for the whole
// series. Raising the count from 3 to 5 moves the last day from 24 January to 7 February and adds
// two rows, each with its invitation.
TEST_F(CalendarEntryTest, ChangingTheCountLengthensAndShortensTheSeries)
{
    makeWeeklySeries();
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 10));
    TCalendarEntryState s = e.LoadState();
    EXPECT_TRUE(s.IsSeriesMember);
    EXPECT_EQ(s.OccurrNum, 3);
    s.OccurrNum = 5;
    s.RecomputeRepeatUntil(etAppointm);
    ASSERT_TRUE(e.Store(false, s));
    EXPECT_EQ(appointmentDays(), QStringList({"2024-01-03", "2024-01-10", "2024-01-17", "2024-01-24",
                                              "2024-01-31", "2024-02-07"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 6);

    // The last day never goes before the edited row's own day, so shortening
    // is done from an early row.
    gotoAppointment(QDate(2024, 1, 10));
    // The state is a copy of what was loaded, so it is read again for the row and rule as they
    // stand after the first save.
    s = e.LoadState();
    s.OccurrNum = 2;
    // Two repetitions end on 17 January, so the rows of 24 and 31 January and 7 February go, and
    // their three invitations with them.
    s.RecomputeRepeatUntil(etAppointm);
    ASSERT_TRUE(e.Store(false, s));
    EXPECT_EQ(appointmentDays(), QStringList({"2024-01-03", "2024-01-10", "2024-01-17"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 3);
    EXPECT_EQ(value("SELECT repeat_until FROM repeat_entry").toDate(), QDate(2024, 1, 17));
}

// Shortening from 5 to 2 repetitions has to delete three rows, and the trigger refuses the middle
// one, 31 January. Store must then fail as a whole: the row of 24 January, the old subject and the
// rule's last day all stay.
TEST_F(CalendarEntryTest, AShorteningWhoseRowCannotGoKeepsTheWholeSeries)
{
    makeWeeklySeries(5);
    dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON appointments "
                                     "WHEN OLD.appointm_date LIKE '2024-01-31%' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 10));
    TCalendarEntryState s = e.LoadState();
    s.Subject = QStringLiteral("Zarząd");
    s.OccurrNum = 2;
    s.RecomputeRepeatUntil(etAppointm);
    EXPECT_FALSE(e.Store(false, s));
    EXPECT_FALSE(e.LastError.isEmpty());
    EXPECT_EQ(appointmentDays(), QStringList({"2024-01-03", "2024-01-10", "2024-01-17", "2024-01-24",
                                              "2024-01-31", "2024-02-07"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments WHERE subject='Narada'").toInt(), 6);
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 6);
    EXPECT_EQ(value("SELECT repeat_until FROM repeat_entry").toDate(), QDate(2024, 2, 7));
}

// One choice of which rows an edit reaches: 0 the edited row alone, 1 the whole series, 2 the
// edited row and those before it, 3 the edited row and those after it.
struct ScopeCase
{
    const char *name;
    int scope;
    QStringList days;
    int renamed; // rows with the new subject
};

class SeriesEdit : public CalendarEntryTest, public ::testing::WithParamInterface<ScopeCase>
{
};

// The third row moves from 17 to 18 January, and the rows in scope move by the same one day
// instead of taking the edited date. With scope 2 the rows of 3 and 10 January become 4 and 11,
// while 24 January stays.
TEST_P(SeriesEdit, MovingOneRowRewritesTheChosenOthers)
{
    makeWeeklySeries();
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 17));
    TCalendarEntryState s = e.LoadState();
    s.AppointmDate = at(2024, 1, 18, 10);
    s.Subject = QStringLiteral("Narada przeniesiona");
    // An empty list is itself an edit: rows in scope lose their invitations, rows outside keep
    // theirs.
    s.Members.clear();
    s.Scope = GetParam().scope;
    ASSERT_TRUE(e.Store(false, s));
    EXPECT_EQ(appointmentDays(), GetParam().days);
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments WHERE subject='Narada przeniesiona'").toInt(),
              GetParam().renamed);
    // Rewritten rows take the edited entry's members (none now).
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), 4 - GetParam().renamed);
    // Characters 12 to 16 of the stored text are hours and minutes. Moving by whole days must
    // leave each reminder at 09:45, on moved and unmoved rows alike.
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments WHERE substr(alarm_date, 12, 5)<>'09:45'").toInt(), 0);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scopes, SeriesEdit,
    ::testing::Values(ScopeCase{"OnlyThis", 0, {"2024-01-03", "2024-01-10", "2024-01-18", "2024-01-24"}, 1},
                      ScopeCase{"All", 1, {"2024-01-04", "2024-01-11", "2024-01-18", "2024-01-25"}, 4},
                      ScopeCase{"Earlier", 2, {"2024-01-04", "2024-01-11", "2024-01-18", "2024-01-24"}, 3},
                      ScopeCase{"Later", 3, {"2024-01-03", "2024-01-10", "2024-01-18", "2024-01-25"}, 2}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// One deletion scope, numbered as for edits, with the days that remain and the number of rule rows
// left.
struct DeleteCase
{
    const char *name;
    int scope;
    QStringList days;
    int rules;
};

class SeriesDelete : public CalendarEntryTest, public ::testing::WithParamInterface<DeleteCase>
{
};

// Deletes from the row of 17 January, so every scope other than the whole series leaves rows on at
// least one side of it.
TEST_P(SeriesDelete, DeletesTheChosenRowsWithTheirMembers)
{
    makeWeeklySeries();
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 17));
    // Stands in for the dialog that asks which rows are meant, and checks that it is asked about
    // an appointment and a deletion. GetParam is static, so the lambda needs no capture.
    e.AskScope = [](bool isAppointment, bool isDelete) -> std::optional<int> {
        EXPECT_TRUE(isAppointment);
        EXPECT_TRUE(isDelete);
        return GetParam().scope;
    };
    ASSERT_TRUE(e.Delete(true));
    EXPECT_EQ(appointmentDays(), GetParam().days);
    // Each appointment has one invitee, so the invitations left must equal the days left.
    EXPECT_EQ(value("SELECT COUNT(*) FROM invitations").toInt(), GetParam().days.size());
    // The rule stays as long as some row of the series remains, even when the rows deleted are its
    // first three, and goes with the last one.
    EXPECT_EQ(value("SELECT COUNT(*) FROM repeat_entry").toInt(), GetParam().rules);
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, SeriesDelete,
    ::testing::Values(DeleteCase{"OnlyThis", 0, {"2024-01-03", "2024-01-10", "2024-01-24"}, 1},
                      DeleteCase{"All", 1, {}, 0}, DeleteCase{"Earlier", 2, {"2024-01-24"}, 1},
                      DeleteCase{"Later", 3, {"2024-01-03", "2024-01-10"}, 1}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// Covers the ways a deletion can end without deleting: a No to the question, a cancelled choice of
// scope and a scope that cannot be carried out. Each must return false and leave the row count as
// it was.
TEST_F(CalendarEntryTest, DeletionAsksAndACancelledScopeDeletesNothing)
{
    TCalendarEntry e = editor(etTask);
    TCalendarEntryState s = e.NewState(QStringLiteral("Raport"), at(2024, 1, 2), QTime(), QString());
    ASSERT_TRUE(e.Store(true, s));
    // Answers are queued before the call that will ask for them. The task just stored is still the
    // current row, so Delete needs no positioning.
    script->pushAnswer(zv::ui::Button::No);
    EXPECT_FALSE(e.Delete(true));
    ASSERT_FALSE(script->records().isEmpty());
    EXPECT_EQ(script->records().last().text,
              QString::fromUtf8("Czy chcesz trwale usunąć zaznaczone zadania?"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks").toInt(), 1);
    script->pushAnswer(zv::ui::Button::Yes);
    EXPECT_TRUE(e.Delete(true));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks").toInt(), 0);

    makeWeeklySeries();
    TCalendarEntry a = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 10));
    // An empty optional means the choice was cancelled, which is different from scope 0, the
    // single row.
    a.AskScope = [](bool, bool) -> std::optional<int> { return std::nullopt; };
    EXPECT_FALSE(a.Delete(true));
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments").toInt(), 4);
    // A deletion that fails says so.
    a.AskScope = [](bool, bool) -> std::optional<int> { return 9; };
    EXPECT_FALSE(a.Delete(true));
    const auto records = script->records();
    // Looks through all recorded messages, since the list still holds the question asked about the
    // task.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto &r) {
        return r.text == QString::fromUtf8("Rekord jest zablokowany.");
    }));
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments").toInt(), 4);
}

TEST_F(CalendarEntryTest, ASingleEntrySavedWithRepetitionBecomesTheFirstRowOfASeries)
{
    TCalendarEntry e = editor(etAppointm);
    ASSERT_TRUE(
        e.Store(true, e.NewState(QStringLiteral("Joga"), at(2024, 2, 5, 18), QTime(1, 0), QString())));
    // Store leaves the new row current, so it can be loaded straight away.
    TCalendarEntryState s = e.LoadState();
    EXPECT_FALSE(s.IsSeriesMember);
    s.RepeatOn = true;
    // The frequency constants count from 1 and the position in the list from 0, hence the
    // subtraction.
    s.FrequencyPosition = freqMonthWeekDays - 1;
    s.Modifier = ModifierItemsOf(freqMonthWeekDays, {1}); // first Monday
    // For a monthly rule the count sets the last day, not the number of rows. The first Mondays
    // after 5 February are 4 March, 1 April and 6 May, and the last day is 5 May, so two rows are
    // added instead of three.
    s.OccurrNum = 3;
    s.RecomputeRepeatUntil(etAppointm);
    ASSERT_TRUE(e.Store(false, s));
    // Three months on from 5 February is 5 May, before May's first Monday.
    EXPECT_EQ(appointmentDays(), QStringList({"2024-02-05", "2024-03-04", "2024-04-01"}));
    EXPECT_EQ(rows("SELECT frequency, freq_modifier, repeat_until FROM repeat_entry"),
              QStringList({"MP|1+ MO|2024-05-05"}));
}

// An edit must not bring back a row deleted elsewhere: Store returns false and inserts nothing.
TEST_F(CalendarEntryTest, AnEditWhoseRowVanishedWritesNothing)
{
    TCalendarEntry e = editor(etTask);
    ASSERT_TRUE(e.Store(true, e.NewState(QStringLiteral("Raport"), at(2024, 1, 2), QTime(), QString())));
    TCalendarEntryState s = e.LoadState();
    s.Subject = QStringLiteral("Zmieniony");
    {
        // Another session deletes it while the dialog is open.
        TZvSession other;
        TZvDatabase db(&other, QStringLiteral("Other"));
        db.SetDirectory(folder);
        db.Execute(QStringLiteral("DELETE FROM tasks"));
    }
    EXPECT_FALSE(e.Store(false, s));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks").toInt(), 0);
}

// B places the reminder before the reference moment and A after it. For the task, 2 units of 1
// (hours) before the end at 17:00 give 15:00; for the appointment, 30 minutes after the start at
// 10:00 give 10:30.
TEST_F(CalendarEntryTest, AlarmsCountFromTheTasksEndAndTheAppointmentsStart)
{
    TCalendarEntry t = editor(etTask);
    TCalendarEntryState s = t.NewState(QStringLiteral("Raport"), at(2024, 5, 10), QTime(), QString());
    s.BeginTask = true;
    s.Begin = at(2024, 5, 9, 9);
    s.End = at(2024, 5, 10, 17);
    s.AlarmOn = true;
    s.AlarmKind = 'B';
    s.AlarmBefore = 2;
    s.AlarmBeforeUnit = 1;
    ASSERT_TRUE(t.Store(true, s));
    EXPECT_EQ(value("SELECT alarm_date FROM tasks").toDateTime(), at(2024, 5, 10, 15));

    TCalendarEntry a = editor(etAppointm);
    TCalendarEntryState p = a.NewState(QStringLiteral("Obiad"), at(2024, 5, 10, 10), QTime(1, 0), QString());
    p.AlarmKind = 'A';
    p.AlarmBefore = 30;
    ASSERT_TRUE(a.Store(true, p));
    EXPECT_EQ(rows("SELECT alarm_date, alarm_before_unit FROM appointments"),
              QStringList({"2024-05-10 10:30:00|M"}));
}

// The reminder is set against the end, one hour before 11:30, and every occurrence must repeat the
// same times on its own day. Two repetitions make three rows, 4 to 6 March.
TEST_F(CalendarEntryTest, TaskSeriesKeepsSpanAndAlarmOffsetFromTheStart)
{
    TCalendarEntry t = editor(etTask);
    TCalendarEntryState s = t.NewState(QStringLiteral("Dyżur"), at(2024, 3, 4), QTime(), QString());
    s.BeginTask = true;
    s.Begin = at(2024, 3, 4, 9);
    s.End = at(2024, 3, 4, 11, 30);
    s.AlarmOn = true;
    s.AlarmKind = 'B';
    s.AlarmBefore = 1;
    s.AlarmBeforeUnit = 1;
    s.Members << TCalendarEntryState::Member{QVariant(), 3};
    s.RepeatOn = true;
    s.FrequencyPosition = freqDaily - 1;
    // A daily rule has no days to choose, so the modifier is emptied.
    s.Modifier = {};
    s.OccurrNum = 2;
    s.RecomputeRepeatUntil(etTask);
    ASSERT_TRUE(t.Store(true, s));
    EXPECT_EQ(rows("SELECT begin_date, end_date, alarm_date FROM tasks ORDER BY begin_date"),
              QStringList({"2024-03-04 09:00:00|2024-03-04 11:30:00|2024-03-04 10:30:00",
                           "2024-03-05 09:00:00|2024-03-05 11:30:00|2024-03-05 10:30:00",
                           "2024-03-06 09:00:00|2024-03-06 11:30:00|2024-03-06 10:30:00"}));
    // Members of tasks are kept in workgroups, one row per occurrence, as invitations are for
    // appointments.
    EXPECT_EQ(value("SELECT COUNT(*) FROM workgroups WHERE address_id=3").toInt(), 3);

    // The middle task moved to 10:00-13:00 for the whole series: every row
    // takes the new span and alarm offset, on its own day.
    dm->Tasks.Refresh();
    // LoadState reads the current row, so the cursor is put on the middle task by its start.
    ASSERT_TRUE(dm->Tasks.Locate("begin_date", at(2024, 3, 5, 9)));
    TCalendarEntryState edit = t.LoadState();
    // The alarm fields are not touched: one hour before the new end of 13:00 gives 12:00, on all
    // three days.
    edit.Begin = at(2024, 3, 5, 10);
    edit.End = at(2024, 3, 5, 13);
    edit.Scope = 1;
    ASSERT_TRUE(t.Store(false, edit));
    EXPECT_EQ(rows("SELECT begin_date, end_date, alarm_date FROM tasks ORDER BY begin_date"),
              QStringList({"2024-03-04 10:00:00|2024-03-04 13:00:00|2024-03-04 12:00:00",
                           "2024-03-05 10:00:00|2024-03-05 13:00:00|2024-03-05 12:00:00",
                           "2024-03-06 10:00:00|2024-03-06 13:00:00|2024-03-06 12:00:00"}));
}

// A reminder dismissed on one occurrence stays dismissed when the whole
// series is edited without moving it; moved, it is a new reminder.
TEST_F(CalendarEntryTest, ADismissedReminderStaysDismissedUnlessItsMomentMoves)
{
    // Five minutes after the reminder of 10 January, 09:45, when it would be on screen.
    clock.set(at(2024, 1, 10, 9, 50));
    makeWeeklySeries();
    ASSERT_EQ(value("SELECT COUNT(*) FROM appointments WHERE alarm_on=1").toInt(), 4);
    // "Odrzuć" on the reminder of 10 January.
    dm->DocDB.Execute(
        QStringLiteral("UPDATE appointments SET alarm_on=0 WHERE appointm_date LIKE '2024-01-10%'"));
    const auto alarms = [this] {
        return rows("SELECT substr(appointm_date, 1, 16), alarm_on FROM appointments ORDER BY appointm_date");
    };
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 17));
    TCalendarEntryState edit = e.LoadState();
    // Only the place changes. The whole series is rewritten, but each row keeps its own alarm
    // switch because its reminder moment is the same.
    edit.Place = QStringLiteral("Sala 5");
    edit.Scope = 1;
    ASSERT_TRUE(e.Store(false, edit));
    EXPECT_EQ(alarms(), QStringList({"2024-01-03 10:00|True", "2024-01-10 10:00|False",
                                     "2024-01-17 10:00|True", "2024-01-24 10:00|True"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments WHERE place='Sala 5'").toInt(), 4);

    // The dismissed occurrence itself opens with its reminder off; saved for
    // the whole series as it was, the other reminders stay on.
    gotoAppointment(QDate(2024, 1, 10));
    edit = e.LoadState();
    // The loaded state says off while the other rows say on. Saved without touching the switch,
    // that off must not spread to the series.
    EXPECT_FALSE(edit.AlarmOn);
    edit.Place = QStringLiteral("Sala 7");
    edit.Scope = 1;
    ASSERT_TRUE(e.Store(false, edit));
    EXPECT_EQ(alarms(), QStringList({"2024-01-03 10:00|True", "2024-01-10 10:00|False",
                                     "2024-01-17 10:00|True", "2024-01-24 10:00|True"}));

    gotoAppointment(QDate(2024, 1, 17));
    edit = e.LoadState();
    // Moving the start from 10:00 to 11:00 moves every reminder from 09:45 to 10:45, so the
    // dismissed one is switched on again.
    edit.AppointmDate = at(2024, 1, 17, 11);
    edit.Scope = 1;
    ASSERT_TRUE(e.Store(false, edit));
    EXPECT_EQ(alarms(), QStringList({"2024-01-03 11:00|True", "2024-01-10 11:00|True",
                                     "2024-01-17 11:00|True", "2024-01-24 11:00|True"}));
}

// A daily appointment of three days from 30 March 2024, when Poland moves
// its clocks (the tests run in Europe/Warsaw), at `hour`:30 for an hour.
bool storeDailyOverTheClockChange(TCalendarEntry &a, const QString &subject, int hour)
{
    // The start is given on 30 March, when every hour exists; only the repetition reaches the day
    // of the change.
    TCalendarEntryState s = a.NewState(subject, at(2024, 3, 30, hour, 30), QTime(1, 0), QString());
    s.RepeatOn = true;
    s.FrequencyPosition = freqDaily - 1;
    s.Modifier = {};
    s.OccurrNum = 2;
    s.RecomputeRepeatUntil(etAppointm);
    return a.Store(true, s);
}

TEST_F(CalendarEntryTest, TimesOfDayStayAcrossTheClockChange)
{
    // Poland moves its clocks on 31 March 2024 (the tests run in Europe/Warsaw).
    TCalendarEntry a = editor(etAppointm);
    // Steps of 24 elapsed hours would put the third row at 02:30 on 1 April, because 31 March has
    // only 23 hours. The rows must be 01:30 on all three days.
    ASSERT_TRUE(storeDailyOverTheClockChange(a, QStringLiteral("Bieg"), 1));
    EXPECT_EQ(
        rows("SELECT appointm_date, alarm_date FROM appointments ORDER BY appointm_date"),
        QStringList({"2024-03-30 01:30:00|2024-03-30 01:15:00", "2024-03-31 01:30:00|2024-03-31 01:15:00",
                     "2024-04-01 01:30:00|2024-04-01 01:15:00"}));
}

// Rows are written as wall-clock times: one whose time falls in the hour the
// clocks skip keeps the series' time of day, as it does in every edit.
TEST_F(CalendarEntryTest, ATimeInTheSkippedHourIsKeptAsWritten)
{
    TCalendarEntry a = editor(etAppointm);
    // The second row falls at 02:30 on 31 March, a time the clocks skip as they go from 02:00 to
    // 03:00.
    ASSERT_TRUE(storeDailyOverTheClockChange(a, QStringLiteral("Nocna zmiana"), 2));
    // The stored text itself (a reader may see the skipped hour otherwise).
    auto stored = [this] {
        // Joining the columns inside the query returns one plain text, so no date conversion can
        // move the skipped hour on reading.
        return rows("SELECT appointm_date || '|' || alarm_date FROM appointments ORDER BY appointm_id");
    };
    const QStringList written{"2024-03-30 02:30:00.000|2024-03-30 02:15:00.000",
                              "2024-03-31 02:30:00.000|2024-03-31 02:15:00.000",
                              "2024-04-01 02:30:00.000|2024-04-01 02:15:00.000"};
    EXPECT_EQ(stored(), written);

    // A series edit that changes only the subject must write the same texts back, including the
    // skipped time.
    gotoAppointment(QDate(2024, 3, 30));
    TCalendarEntryState edit = a.LoadState();
    edit.Subject = QStringLiteral("Zmiana");
    edit.Scope = 1;
    ASSERT_TRUE(a.Store(false, edit));
    EXPECT_EQ(stored(), written);
}

// An occurrence that cannot be written goes back whole (its row and its
// members); the others of the series are written all the same.
TEST_F(CalendarEntryTest, AFailedOccurrenceIsUndoneAloneWithItsMembers)
{
    // The trigger refuses the member, not the appointment: the row of 17 January is already
    // inserted when its invitation fails, so there is something to undo.
    dm->DocDB.Execute(QStringLiteral(
        "CREATE TEMP TRIGGER refuse_member BEFORE INSERT ON invitations WHEN (SELECT appointm_date FROM "
        "appointments WHERE appointm_id=NEW.appointm_id) LIKE '2024-01-17%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The helper asserts that Store succeeds, so a refused occurrence does not count as a failed
    // save.
    makeWeeklySeries();
    EXPECT_EQ(appointmentDays(), QStringList({"2024-01-03", "2024-01-10", "2024-01-24"}));
    // The left join would show an invitation left without its appointment as a row with an empty
    // date.
    EXPECT_EQ(rows("SELECT substr(a.appointm_date, 1, 10), i.address_id FROM invitations i "
                   "LEFT JOIN appointments a ON a.appointm_id=i.appointm_id ORDER BY a.appointm_date"),
              QStringList({"2024-01-03|7", "2024-01-10|7", "2024-01-24|7"}));
}

TEST_F(CalendarEntryTest, CustomDatesNeverRepeatADayTheSeriesHas)
{
    TCalendarEntry a = editor(etAppointm);
    TCalendarEntryState s = a.NewState(QStringLiteral("Wizyta"), at(2024, 4, 2, 8), QTime(0, 30), QString());
    s.RepeatOn = true;
    s.FrequencyPosition = freqCustomDates - 1;
    // Four listed dates give three rows: 2 April is the entry itself, 5 April and 20 May are
    // added, and 1 March lies before the start.
    s.Modifier = {{"2024-04-02", true}, {"2024-04-05", true}, {"2024-05-20", true}, {"2024-03-01", true}};
    s.RepeatEnd = 'U';
    s.RepeatUntil = QDate(2024, 4, 9);
    ASSERT_TRUE(a.Store(true, s));
    // The entry's own day is not written twice, a day before the series
    // begins is not written, a day after Until is.
    EXPECT_EQ(appointmentDays(), QStringList({"2024-04-02", "2024-04-05", "2024-05-20"}));

    // Lengthening writes no second row for the days it has.
    gotoAppointment(QDate(2024, 4, 2));
    TCalendarEntryState more = a.LoadState();
    // All four dates come back from the rule, including 1 March, for which no row was written.
    EXPECT_EQ(ModifierValuesOf(freqCustomDates, more.Modifier).size(), 4);
    more.RepeatUntil = QDate(2024, 6, 30);
    ASSERT_TRUE(a.Store(false, more));
    EXPECT_EQ(appointmentDays(), QStringList({"2024-04-02", "2024-04-05", "2024-05-20"}));
}

// The row still carries a repeat_id whose rule no longer exists. Saving it clears the link, and
// the other three rows are left alone.
TEST_F(CalendarEntryTest, AMemberWhoseRuleIsGoneIsSavedAsASingleEntry)
{
    makeWeeklySeries();
    dm->DocDB.Execute(QStringLiteral("DELETE FROM repeat_entry"));
    // The rule was deleted by plain SQL, so the data module's table must be read again to notice
    // it.
    dm->RepeatEntry.Refresh();
    TCalendarEntry e = editor(etAppointm);
    gotoAppointment(QDate(2024, 1, 10));
    TCalendarEntryState s = e.LoadState();
    s.Subject = QStringLiteral("Osobno");
    ASSERT_TRUE(e.Store(false, s));
    EXPECT_EQ(rows("SELECT substr(appointm_date, 1, 10), repeat_id IS NULL FROM appointments WHERE "
                   "subject='Osobno'"),
              QStringList({"2024-01-10|1"}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments").toInt(), 4);
}

TEST_F(CalendarEntryTest, ATaskWithoutDatesLoadsAsTodayAndIsShownOnToday)
{
    TCalendarEntry t = editor(etTask);
    // Without BeginTask the date given to NewState is not stored: begin_date is null in spite of
    // 20 January.
    ASSERT_TRUE(t.Store(true, t.NewState(QStringLiteral("Kiedyś"), at(2024, 1, 20), QTime(), QString())));
    EXPECT_TRUE(value("SELECT begin_date FROM tasks").isNull());
    const TCalendarEntryState s = t.LoadState();
    EXPECT_FALSE(s.BeginTask);
    EXPECT_EQ(s.Begin, at(2024, 1, 2));
    // The day shown is the start if there is one, otherwise the end, otherwise today; a start
    // after the end still wins.
    EXPECT_EQ(TaskDayToShow(QDateTime(), QDateTime()), QDate(2024, 1, 2));
    EXPECT_EQ(TaskDayToShow(QDateTime(), at(2024, 3, 1, 9)), QDate(2024, 3, 1));
    EXPECT_EQ(TaskDayToShow(at(2024, 3, 5, 9), at(2024, 3, 1, 9)), QDate(2024, 3, 5));
}

TEST_F(CalendarEntryTest, AFailedSaveReportsTheEnginesErrorAndKeepsTheTableAsItWas)
{
    dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON tasks "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    TCalendarEntry t = editor(etTask);
    TCalendarEntryState s = t.NewState(QStringLiteral("Raport"), at(2024, 1, 3), QTime(), QString());
    EXPECT_FALSE(t.Store(true, s));
    // The engine reports the trigger's abort as a constraint failure, which reaches the editor
    // under this text.
    EXPECT_THAT(t.LastError.toStdString(), testing::HasSubstr("Key violation"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks").toInt(), 0);
    // The failed insert must be cancelled, leaving the table browsing and not in the middle of a
    // new row.
    EXPECT_EQ(dm->Tasks.State(), dsBrowse);

    // Once the cause is gone the same values are stored, and the error is cleared.
    dm->DocDB.Execute(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_TRUE(t.Store(true, s));
    EXPECT_TRUE(t.LastError.isEmpty());
    EXPECT_EQ(rows("SELECT subject FROM tasks"), QStringList({"Raport"}));
}

// Day zero (1899-12-30) is what "no date" looked like in older data: it
// loads as no date, shown as today, never as a day of 1899.
TEST_F(CalendarEntryTest, DayZeroDatesLoadAsNoDateAndAMissingStartMeansToday)
{
    // Inserted by SQL because the row has to hold day zero in every date column, which the
    // editor's own fields would not produce here.
    dm->DocDB.Execute(QStringLiteral(
        "INSERT INTO tasks (subject, begin_date, end_date, completed_on, alarm_date, state, priority) "
        "VALUES ('Stare', '1899-12-30 00:00:00', '1899-12-30 00:00:00', '1899-12-30 00:00:00', "
        "'1899-12-30 00:00:00', 1, 2)"));
    TCalendarEntry t = editor(etTask);
    dm->Tasks.Refresh();
    dm->Tasks.First();
    const TCalendarEntryState loaded = t.LoadState();
    EXPECT_FALSE(loaded.BeginTask);
    EXPECT_EQ(loaded.Begin, at(2024, 1, 2));
    EXPECT_EQ(loaded.End, at(2024, 1, 2));
    EXPECT_EQ(loaded.Completed, at(2024, 1, 2));
    // A missing reminder date becomes noon today, while the other dates become midnight.
    EXPECT_EQ(loaded.AlarmDate, at(2024, 1, 2, 12));
    EXPECT_EQ(loaded.BeginRepeat, QDate(2024, 1, 2));

    // A null date given to NewState also means today for both kinds of entry, and the proposed
    // last day is a week later, 9 January.
    for (const TCalEntryType type : {etTask, etAppointm}) {
        const TCalendarEntryState fresh =
            editor(type).NewState(QString(), QDateTime(), QTime(1, 0), QString());
        EXPECT_EQ(fresh.EntryDate(type), QDate(2024, 1, 2));
        EXPECT_EQ(fresh.BeginRepeat, QDate(2024, 1, 2));
        EXPECT_EQ(fresh.RepeatUntil, QDate(2024, 1, 9));
    }
}

} // namespace
