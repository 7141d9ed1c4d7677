/*
 * Runs the calendar's database operations against rows each test inserts itself, and checks the
 * reminder date arithmetic without a database. Rows go in through the data module's tables, so the
 * new-row defaults apply; one operation is called, and the result is read back from a dataset or
 * by plain SQL. Datasets, selected keys, settings and the clock are shared through the fixture, so
 * the cursor position left by one step matters to the next. Hooks in CalendarServices() outlive a
 * test body and are reset by scope guards.
 */
#include "calendar/annivers_reminder.h"
#include "calendar/doc_calendar_operations.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/tests/oracle.h"
#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace {

using zv::test::CalendarIdentityTest;

using zv::test::at;

class CalendarOperationsTest : public CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        // Noon on a leap day is "now" for the fixture's tests. Overdue and today are judged
        // against it, and a completed task is stamped 2024-02-29 12:00:00.
        clock.set(at(2024, 2, 29, 12));
    }
    // A task through the data module's table (its new-row defaults apply).
    int addTask(const QString &subject, const QDateTime &begin, const QDateTime &end,
                const QDateTime &completed = QDateTime(), int priority = 2)
    {
        TZvTable &t = dm->Tasks;
        t.Append();
        t.FieldByName("subject").SetAsString(subject);
        // The begin date decides for both: without a valid one the end argument is ignored and
        // both fields are left as the defaults set them.
        if (begin.isValid()) {
            t.FieldByName("begin_date").SetAsDateTime(begin);
            t.FieldByName("end_date").SetAsDateTime(end);
        }
        if (completed.isValid())
            t.FieldByName("completed_on").SetAsDateTime(completed);
        t.FieldByName("priority").SetAsInteger(priority);
        t.Post();
        // Read after Post from the row that is still current. The toggling test relies on that
        // position too, as it calls Edit() straight after addTask().
        return t.FieldByName("task_id").AsInteger();
    }
    int addAnniversary(const QDate &date, bool counted)
    {
        TZvTable &a = dm->Annivers;
        a.Append();
        a.FieldByName("annivers_date").SetAsDate(date);
        a.FieldByName("count_annivers").SetAsBoolean(counted);
        a.Post();
        return a.FieldByName("annivers_id").AsInteger();
    }
    // Returns what a grid would show, not the stored values: an appointment time reads "2024-02-29
    // 10:15", without seconds. The walk leaves the dataset at its end, so callers that need a row
    // must move to it again.
    static QStringList column(TZvDataSet &ds, const char *field)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QLatin1String(field)).DisplayText();
        return out;
    }
};

TEST_F(CalendarOperationsTest, DayQueriesListTheDaysTasksAppointmentsAndAnniversaries)
{
    addTask("Bez dat", {}, {});
    addTask("Przez dzień", at(2024, 2, 28, 9), at(2024, 3, 1, 17));
    // Listed because it was completed on the day shown, although its own dates ended on the 21st.
    addTask("Zrobione dziś", at(2024, 2, 20), at(2024, 2, 21), at(2024, 2, 29, 18));
    // Its dates reach the 29th, but it was completed the day before, which keeps it off the list.
    addTask("Zrobione wcześniej", at(2024, 2, 28), at(2024, 2, 29), at(2024, 2, 28, 18));
    addTask("Jutro", at(2024, 3, 1), at(2024, 3, 2));
    // Still open and past its end, so it is missing from the day's list and appears only in the
    // overdue query below.
    addTask("Zaległe", at(2024, 2, 20), at(2024, 2, 27, 16));
    addAnniversary(QDate(1980, 2, 29), true);
    addAnniversary(QDate(1990, 2, 28), true);
    dm->Appointm.Append();
    dm->Appointm.FieldByName("appointm_date").SetAsDateTime(at(2024, 2, 29, 10, 15));
    dm->Appointm.Post();

    OpenDayQueries(*dm, QDate(2024, 2, 29));
    EXPECT_EQ(column(dm->DayTasks, "subject"), QStringList({"Bez dat", "Przez dzień", "Zrobione dziś"}));
    // An open task shows one blank, not an empty text; a completed one shows the character 0xFC.
    EXPECT_EQ(column(dm->DayTasks, "completed"), QStringList({" ", " ", QString(QChar(0xFC))}));
    // column() ran to the end, so the cursor is brought back and moved to the second row, "Przez
    // dzień".
    dm->DayTasks.First();
    dm->DayTasks.Next();
    EXPECT_EQ(dm->DayTasks.FieldByName("duration").AsString(), "2024-02-28 09:00:00 - 2024-03-01 17:00:00");
    EXPECT_EQ(dm->DayTasks.FieldByName("end_date").DisplayText(), "2024-03-01 17:00");
    EXPECT_EQ(column(dm->DayAppointm, "appointm_date"), QStringList({"2024-02-29 10:15"}));
    // 2024 - 1980 = 44. The anniversary of 28 February is not listed on the 29th.
    EXPECT_EQ(column(dm->DayAnnivers, "annivers"), QStringList({"44"}));

    OpenOverdueTasks(*dm);
    EXPECT_EQ(column(dm->Query, "subject"), QStringList({"Zaległe"}));

    // Counted from the year of the day shown.
    OpenDayQueries(*dm, QDate(2030, 2, 28));
    // 2030 - 1990 = 40, where the clock's year would give 34. The single row also shows that an
    // anniversary of 29 February is not moved to the 28th in a common year.
    EXPECT_EQ(column(dm->DayAnnivers, "annivers"), QStringList({"40"}));
}

struct FilterCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    // As the cases use it: 0 overdue, 1 today, 2 future, 3 done, 4 all, 5 the span of dates given
    // to ApplyTaskFilter.
    int filter;
    // As the cases use it: 1 by end, 2 by priority, 3 by subject.
    int sort;
    QStringList subjects;
};

class TaskFilter : public CalendarOperationsTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(TaskFilter, SelectsAndOrdersAndSelectsTheFirst)
{
    addTask("Bez dat", {}, {}, {}, 3);
    addTask("Zaległe", at(2024, 2, 20), at(2024, 2, 28), {}, 1);
    addTask("Dzisiejsze", at(2024, 2, 29, 8), at(2024, 3, 4), {}, 3);
    addTask("Przyszłe", at(2024, 3, 2), at(2024, 3, 5), {}, 2);
    addTask("Zrobione", at(2024, 2, 1), at(2024, 2, 2), at(2024, 2, 2, 12), 2);
    int updates = 0;
    CalendarServices().TasksViewUpdate = [&updates] { ++updates; };
    // The hook holds a reference to the local counter, so it must be gone before the counter is.
    // The guard also runs when an ASSERT leaves the test early.
    auto reset = qScopeGuard([] { CalendarServices().TasksViewUpdate = nullptr; });
    // The span of 3 to 10 March matters to the SpanByEnd case: the tasks ending on 4 and 5 March
    // touch it, while the undated one stays out.
    ApplyTaskFilter(*dm, GetParam().filter, GetParam().sort, QDate(2024, 3, 3), QDate(2024, 3, 10));
    EXPECT_GT(updates, 0); // the task view follows the list
    EXPECT_EQ(column(dm->SelTasks, "subject"), GetParam().subjects);
    // Filtering leaves exactly the first row selected, or no key at all when the list is empty.
    ASSERT_EQ(dm->SelTasksKeys().Count(), GetParam().subjects.isEmpty() ? 0 : 1);
    if (!GetParam().subjects.isEmpty()) {
        // Needed because column() left the cursor at the end, and the selected key is compared
        // with the first row's id.
        dm->SelTasks.First();
        EXPECT_EQ(dm->SelTasksKeys().GetKey(0), dm->SelTasks.FieldByName("task_id").AsInteger());
    }
}

// AllByPriority also fixes the order of ties: priority 1 gives "Zaległe"; priority 2 gives
// "Zrobione" (1 February) before "Przyszłe" (2 March); priority 3 gives the undated "Bez dat"
// before "Dzisiejsze".
INSTANTIATE_TEST_SUITE_P(
    Filters, TaskFilter,
    ::testing::Values(
        FilterCase{"Overdue", 0, 3, {"Zaległe"}},
        FilterCase{"TodayIncludesTasksWithoutDates", 1, 3, {"Bez dat", "Dzisiejsze"}},
        FilterCase{"Future", 2, 3, {"Przyszłe"}}, FilterCase{"Done", 3, 3, {"Zrobione"}},
        FilterCase{"AllByPriority", 4, 2, {"Zaległe", "Zrobione", "Przyszłe", "Bez dat", "Dzisiejsze"}},
        FilterCase{"AllBySubject", 4, 3, {"Bez dat", "Dzisiejsze", "Przyszłe", "Zaległe", "Zrobione"}},
        FilterCase{"SpanByEnd", 5, 1, {"Dzisiejsze", "Przyszłe"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CalendarOperationsTest, TogglingTwiceLeavesTheTaskOpenWithItsAlarmOff)
{
    const int id = addTask("Raport", at(2024, 2, 28), at(2024, 3, 1));
    dm->Tasks.Edit();
    // Switched on first, so that the "False" after completing is a change made by the toggle and
    // not a default.
    dm->Tasks.FieldByName("alarm_on").SetAsBoolean(true);
    dm->Tasks.Post();
    int reopened = 0;
    CalendarServices().ReopenCalendarTasks = [&reopened] { ++reopened; };
    auto reset = qScopeGuard([] { CalendarServices().ReopenCalendarTasks = nullptr; });
    ToggleTaskCompleted(*dm, id);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(rows("SELECT completed_on, state, complete_level, alarm_on FROM tasks"),
              QStringList({"2024-02-29 12:00:00|3|100|False"}));
    // Reopening clears the completion date and puts state and level back to 1 and 0, but does not
    // bring the alarm back: the user's earlier setting is lost.
    ToggleTaskCompleted(*dm, id);
    EXPECT_EQ(rows("SELECT completed_on IS NULL, state, complete_level, alarm_on FROM tasks"),
              QStringList({"1|1|0|False"}));
    ToggleTaskCompleted(*dm, id + 100); // unknown: nothing
    SetTaskPriority(*dm, id, 1);
    SetTaskPriority(*dm, id + 100, 3);
    // The table holds one task, so reading 1 also proves that the 3 sent to the unknown id did not
    // land on it.
    EXPECT_EQ(value("SELECT priority FROM tasks").toInt(), 1);
}

TEST_F(CalendarOperationsTest, DeletingSelectedAnniversariesKeepsTheKeysNotFound)
{
    const int a = addAnniversary(QDate(1980, 5, 1), true);
    const int b = addAnniversary(QDate(1981, 6, 2), false);
    addAnniversary(QDate(1982, 7, 3), true);
    dm->SelAnniversKeys().AddKey(a);
    // A key without a row, placed between two good ones, so the deletion has to carry on past a
    // miss. It is neither counted in the result nor dropped from the selection.
    dm->SelAnniversKeys().AddKey(9999);
    dm->SelAnniversKeys().AddKey(b);
    EXPECT_EQ(DeleteSelectedAnniversaries(*dm), 2);
    EXPECT_EQ(value("SELECT COUNT(*) FROM anniversaries").toInt(), 1);
    ASSERT_EQ(dm->SelAnniversKeys().Count(), 1);
    EXPECT_EQ(dm->SelAnniversKeys().GetKey(0), 9999);
}

TEST_F(CalendarOperationsTest, CategoryColoursGoToTheCategoriesThatExist)
{
    EXPECT_TRUE(dm->Settings->CategoriesColored); // the first opening ran it
    EXPECT_EQ(value("SELECT count(*) FROM cal_categories WHERE color IS NULL").toInt(), 0);
    // Some built-in categories deleted, the colours cleared and one of the user's own added.
    TZvTable &t = dm->CalCategories;
    for (int id : {4, 6, 7, 8, 9, 10, 11}) {
        // Delete() works on the current row, so a failed Locate() must stop the test before
        // another category is removed.
        ASSERT_TRUE(t.Locate("cal_category_id", id));
        t.Delete();
    }
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName("color").Clear();
        t.Post();
    }
    t.Append();
    t.FieldByName("cal_category_id").SetAsInteger(13);
    t.FieldByName("cal_category").SetAsString(QStringLiteral("Własna"));
    t.Post();
    SetDefaultCategoryColors(*dm);
    // Categories 1, 2, 3, 5 and 12 get their colours back, the deleted ones are not created again,
    // and the user's 13 keeps its null colour, shown as nothing after the bar.
    EXPECT_EQ(rows("SELECT cal_category_id, color FROM cal_categories ORDER BY 1"),
              QStringList({"1|7929084", "2|14069133", "3|9688988", "5|7843569", "12|32768", "13|"}));
}

TEST_F(CalendarOperationsTest, NewRowsTakeTheViewsDatesOrToday)
{
    // Defaults are filled in on Append(), so they can be read before any Post(); Cancel() then
    // discards the row.
    dm->Tasks.Append();
    EXPECT_EQ(dm->Tasks.FieldByName("state").AsInteger(), 1);
    EXPECT_EQ(dm->Tasks.FieldByName("priority").AsInteger(), 2);
    EXPECT_EQ(dm->Tasks.FieldByName("alarm").AsString(), "D");
    EXPECT_EQ(dm->Tasks.FieldByName("alarm_date").AsDateTime(), at(2024, 2, 29));
    EXPECT_TRUE(dm->Tasks.FieldByName("begin_date").IsNull());
    EXPECT_TRUE(dm->Tasks.FieldByName("description").AsString().contains("charset=windows-1250"));
    dm->Tasks.Cancel();

    // A day-view selection of 10:00-11:30 in 30-minute rows.
    CalendarServices().ViewContext = [] {
        TCalendarViewContext c;
        c.Section = 2;
        c.FirstShownDate = QDate(2024, 3, 4);
        c.SelectionStart = at(2024, 3, 5, 10);
        // The selection's last second is 11:29:59, so 5,399,000 ms plus the missing 1,000 makes
        // 5,400,000 ms, the 1:30 expected as the duration.
        c.SelectionMSecs =
            (QTime(11, 29, 59).msecsSinceStartOfDay() - QTime(10, 0).msecsSinceStartOfDay()) + 1000;
        return c;
    };
    auto reset = qScopeGuard([] { CalendarServices().ViewContext = nullptr; });
    dm->Appointm.Append();
    EXPECT_EQ(dm->Appointm.FieldByName("appointm_date").AsDateTime(), at(2024, 3, 5, 10));
    EXPECT_EQ(dm->Appointm.FieldByName("duration").AsTime(), QTime(1, 30));
    EXPECT_EQ(dm->Appointm.FieldByName("alarm_before").AsInteger(), 15);
    dm->Appointm.Cancel();

    dm->Settings->UseDefaultVal = true;
    // Name and id are both read from this row: the settings hold the type's name, and the new
    // anniversary must end up with the matching id.
    dm->AnniversTypes.First();
    dm->Settings->DefaultAnnivers = dm->AnniversTypes.FieldByName("annivers_type").AsString();
    const int type = dm->AnniversTypes.FieldByName("annivers_type_id").AsInteger();
    dm->Annivers.Append();
    // An anniversary takes the first date shown, 4 March, whereas the appointment above took the
    // start of the selection, 5 March.
    EXPECT_EQ(dm->Annivers.FieldByName("annivers_date").AsDate(), QDate(2024, 3, 4));
    // One year before the 2024 of its date, the same rule AnniversReminderFor() follows.
    EXPECT_EQ(dm->Annivers.FieldByName("alarm_year").AsInteger(), 2023);
    EXPECT_EQ(dm->Annivers.FieldByName("annivers_type_id").AsInteger(), type);
    dm->Annivers.Cancel();
}

TEST_F(CalendarOperationsTest, AnniversariesShowTheirCountOrHideTheirYear)
{
    addAnniversary(QDate(1990, 4, 2), true);
    addAnniversary(QDate(1985, 4, 9), false);
    dm->SelAnnivers.Close();
    // Month 0 does not narrow the list to a month: both April rows come back while the clock
    // stands in February. The query is closed first so that Open() runs it with the new value.
    dm->SelAnnivers.ParamByName("month").SetAsSmallInt(0);
    dm->SelAnnivers.Open();
    // 2024 - 1990 = 34. An uncounted anniversary has an empty count, and its date is shown without
    // the year, as "04-09".
    EXPECT_EQ(column(dm->SelAnnivers, "ANNIVERS"), QStringList({"34", ""}));
    EXPECT_EQ(column(dm->SelAnnivers, "ANNIVERS_DATE"), QStringList({"1990-04-02", "04-09"}));
}

TEST_F(CalendarOperationsTest, BoldDaysCoverTheNeighbouringMonthsOfTheCalendar)
{
    addAnniversary(QDate(1980, 2, 12), true);
    addAnniversary(QDate(1980, 2, 29), true);
    addAnniversary(QDate(1980, 4, 1), true);
    // December to February, edges included; the same month of another year
    // and the days just outside are never shown.
    for (const QDateTime &d :
         {at(2024, 11, 30, 23), at(2024, 12, 1, 0), at(2025, 1, 15, 9), at(2022, 1, 3, 9),
          at(2025, 2, 28, 23, 59, 59), at(2025, 3, 1, 0), at(2025, 1, 15, 18)}) {
        dm->Appointm.Append();
        dm->Appointm.FieldByName("appointm_date").SetAsDateTime(d);
        dm->Appointm.Post();
    }
    QList<QDate> bold = BoldDays(*dm, 2, QDate(2025, 1, 1));
    // Sorted so that the test does not depend on the order in which appointments and anniversaries
    // are gathered.
    std::sort(bold.begin(), bold.end());
    // Each appointment day once; anniversaries recur in the shown month's
    // year, and 29 February does not exist in 2025.
    EXPECT_EQ(bold,
              QList<QDate>({QDate(2024, 12, 1), QDate(2025, 1, 15), QDate(2025, 2, 12), QDate(2025, 2, 28)}));
    // Any day of the month asks for the same months.
    QList<QDate> fromMidMonth = BoldDays(*dm, 2, QDate(2025, 1, 31));
    std::sort(fromMidMonth.begin(), fromMidMonth.end());
    EXPECT_EQ(fromMidMonth, bold);
    // The appointments are still in range, so the empty result comes from the first argument being
    // 3 instead of 2.
    EXPECT_TRUE(BoldDays(*dm, 3, QDate(2025, 1, 1)).isEmpty());
}

struct ReminderCase
{
    const char *name;
    QDate annivers;
    int daysBefore;
    // Month and day are the stored alarm date; shown is the number of days worked out again from
    // it, which need not equal daysBefore.
    int month, day, shown;
};

class AnniversReminder : public ::testing::TestWithParam<ReminderCase>
{
};

TEST_P(AnniversReminder, StoresTheFirstDayAndShowsTheDaysBefore)
{
    const ReminderCase &c = GetParam();
    // The alarm day is counted back from the anniversary in 2024, while the stored year is the one
    // before, 2023, in every case.
    const TAnniversReminder r = AnniversReminderFor(c.annivers, c.daysBefore, 2024);
    EXPECT_EQ(r.AlarmYear, 2023);
    EXPECT_EQ(r.AlarmMonth, c.month);
    EXPECT_EQ(r.AlarmDay, c.day);
    EXPECT_EQ(AnniversAlarmBefore(c.annivers, r.AlarmMonth, r.AlarmDay), c.shown);
}

// Ten days before 5 January is 26 December, and reading it back gives 10 across the year's end.
// One day before 1 March 2024 is 29 February, stored as the 28th; read back against 1 March 1980,
// also a leap year, that is 2 days, not 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnniversReminder,
    ::testing::Values(ReminderCase{"ThreeDays", QDate(1980, 3, 10), 3, 3, 7, 3},
                      ReminderCase{"LeapDayStoredAsThe28th", QDate(1980, 3, 1), 1, 2, 28, 2},
                      ReminderCase{"PreviousYearKeepsItsLength", QDate(1985, 1, 5), 10, 12, 26, 10},
                      ReminderCase{"OnTheDay", QDate(1985, 6, 5), 0, 6, 5, 0}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST(AnniversReminderLoad, ADateThatDoesNotExistShowsZero)
{
    // Month 0 with day 0, and 30 February below, form no date, so the result is 0 instead of a
    // distance from an invalid day.
    EXPECT_EQ(AnniversAlarmBefore(QDate(1985, 1, 5), 0, 0), 0);
    EXPECT_EQ(AnniversAlarmBefore(QDate(1985, 3, 1), 2, 30), 0);
}

} // namespace
