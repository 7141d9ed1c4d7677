/*
 * Exercises the calendar's two day lists, tasks and anniversaries, by opening them for a range of
 * days and checking rows, order, cell looks, actions and focus. Tests write rows through the
 * tables, then call OpenTasksRange or OpenAnniversariesRange, because a list shows new rows only
 * when it is read again. The lists don't own the calendar's selection: they ask for the first day
 * through FirstSelectedDay and request another day through ShowDay, and both callbacks are
 * supplied here. The last test draws the panel to a picture and runs only on request.
 */
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/calendar_day_lists.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/month_calendar.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/program_skin.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <cmath>

namespace {

// The caption and the task's first day the entry editor's dialog showed;
// the dialog is cancelled.
void onEditor(QString &caption, QDate &begin)
{
    // Only sets up the handler, so it is called before the action that opens the dialog. The
    // caller's variables are written later, while the dialog is open, and must still exist then.
    // Rejecting the dialog keeps the editor from saving a task.
    zv::test::whenModal<TCalendarEntryDlg>([&caption, &begin](TCalendarEntryDlg &dlg) {
        caption = dlg.windowTitle();
        begin = dlg.BeginDate->date();
        dlg.reject();
    });
}

} // namespace

namespace {

using zv::test::at;

// Owns one pair of lists without a parent widget. Today comes from the base fixture's clock, which
// the expected values place on 2 January 2024.
class DayListsTest : public zv::test::CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        lists = std::make_unique<TCalendarDayLists>(*dm, host, nullptr);
        // Reads the member at each call, so a test can change the first day after the lists are
        // built.
        lists->FirstSelectedDay = [this] { return firstSelected; };
    }
    void TearDown() override
    {
        // The lists were built on *dm, so they go before the base teardown.
        lists.reset();
        CalendarIdentityTest::TearDown();
    }
    // An invalid date means none: begin and end are then cleared and completed_on is not touched,
    // which leaves the task open. Category 0 is stored as null; another number is stored as given,
    // even if no such category exists.
    int addTask(const QString &subject, const QDateTime &begin, const QDateTime &end,
                const QDateTime &completed = QDateTime(), int priority = 2, int category = 0)
    {
        TZvTable &t = dm->Tasks;
        t.Append();
        t.FieldByName("subject").SetAsString(subject);
        if (begin.isValid())
            t.FieldByName("begin_date").SetAsDateTime(begin);
        else
            t.FieldByName("begin_date").Clear();
        if (end.isValid())
            t.FieldByName("end_date").SetAsDateTime(end);
        else
            t.FieldByName("end_date").Clear();
        if (completed.isValid())
            t.FieldByName("completed_on").SetAsDateTime(completed);
        t.FieldByName("priority").SetAsInteger(priority);
        if (category)
            t.FieldByName("cal_category_id").SetAsInteger(category);
        else
            t.FieldByName("cal_category_id").Clear();
        t.Post();
        // Read after Post, while the table still stands on the new row.
        return t.FieldByName("task_id").AsInteger();
    }
    int addAnniversary(const QDate &date, bool counted = false)
    {
        TZvTable &a = dm->Annivers;
        a.Append();
        a.FieldByName("annivers_date").SetAsDate(date);
        a.FieldByName("count_annivers").SetAsBoolean(counted);
        a.Post();
        return a.FieldByName("annivers_id").AsInteger();
    }
    // Collects display texts, which pass through the list's own formatting. It leaves the dataset
    // behind its last row, so a test that goes on to read fields moves to a row first.
    static QStringList column(TZvDataSet &ds, const char *field)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QLatin1String(field)).DisplayText();
        return out;
    }
    // Takes the stored date instead of the display text, because the displayed form differs
    // between counted and uncounted rows. The year is dropped, since ranges match by month and
    // day.
    QStringList listedDates()
    {
        QStringList out;
        TZvQuery &q = lists->AnniversQuery;
        for (q.First(); !q.Eof(); q.Next())
            out << q.FieldByName("annivers_date").AsDate().toString("MM-dd");
        return out;
    }

    // Declared before the lists that use it, so it is destroyed after them.
    zv::test::SectionHostStub host;
    std::unique_ptr<TCalendarDayLists> lists;
    // Stays invalid until a test sets it.
    QDate firstSelected;
};

// For 2 January, an open task is listed if its days cover that day or it has no dates; a done one
// is listed only on the day it was done. So the task done on 31 December is out although its dates
// run to 5 January, and the one done on the 2nd is in although it ended in December.
TEST_F(DayListsTest, TaskListHoldsOpenTasksOfTheDaysAndTasksDoneOnThem)
{
    addTask("Bez dat", {}, {});
    addTask("Bez dat, zrobione wczoraj", {}, {}, at(2024, 1, 1, 18));
    addTask("Przez dni", at(2023, 12, 30), at(2024, 1, 5));
    addTask("Przez dni, zrobione wcześniej", at(2023, 12, 30), at(2024, 1, 5), at(2023, 12, 31, 9));
    addTask("Zrobione dziś", at(2023, 12, 1), at(2023, 12, 2), at(2024, 1, 2, 10));
    addTask("Wcześniej", at(2023, 12, 1), at(2023, 12, 31, 23));
    addTask("Pilne", at(2024, 1, 2, 9), at(2024, 1, 2, 10), {}, 1);

    lists->OpenTasksRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    // Open tasks first, by priority and end (none first); done ones last.
    EXPECT_EQ(column(lists->TasksQuery, "subject"),
              QStringList({"Pilne", "Bez dat", "Przez dni", "Zrobione dziś"}));
    // Reading the texts left the query at its end, so the row to check is chosen again.
    lists->TasksQuery.Last();
    EXPECT_TRUE(lists->TasksQuery.FieldByName("completed").AsBoolean());
    lists->TasksQuery.First();
    EXPECT_FALSE(lists->TasksQuery.FieldByName("completed").AsBoolean());
    EXPECT_EQ(lists->TasksQuery.FieldByName("end_date").DisplayText(), "2024-01-02 10:00");

    // The task without dates is there on any other day too.
    lists->OpenTasksRange(QDate(2025, 6, 1), QDate(2025, 6, 7));
    // The task that ran to 5 January 2024 and the one done on 2 January are both outside this week
    // of 2025.
    EXPECT_EQ(column(lists->TasksQuery, "subject"), QStringList({"Bez dat"}));
    EXPECT_EQ(lists->TasksQuery.FieldByName("end_date").DisplayText(), "");
}

TEST_F(DayListsTest, TaskCellsShowCategoryColourDoneAndOverdue)
{
    // Locate puts the table on the category, and the edit below changes that row.
    ASSERT_TRUE(dm->CalCategories.Locate("cal_category", "Praca")); // a built-in category
    dm->CalCategories.Edit();
    dm->CalCategories.FieldByName("color").SetAsInteger(0x3366CC); // red 0xCC, green 0x66, blue 0x33
    dm->CalCategories.Post();
    const int work = dm->CalCategories.FieldByName("cal_category_id").AsInteger();
    addTask("Do wczoraj 23:00", at(2023, 12, 30), at(2024, 1, 1, 23), {}, 2, work);
    addTask("Do dziś 0:30", at(2023, 12, 30), at(2024, 1, 2, 0, 30), {}, 3);
    // No category has the key 99, which stands for one deleted after the task was given it.
    addTask("Zrobione, dawno po terminie", at(2023, 12, 1), at(2023, 12, 2), at(2024, 1, 2, 9), 2, 99);

    // The range starts a day early so that the task that ended on 1 January is listed as well.
    lists->OpenTasksRange(QDate(2024, 1, 1), QDate(2024, 1, 2));
    ASSERT_EQ(column(lists->TasksQuery, "subject"),
              QStringList({"Do wczoraj 23:00", "Do dziś 0:30", "Zrobione, dawno po terminie"}));
    // The argument is the row in the list, so the order checked above decides which task each
    // number means.
    const auto overdue = lists->TaskLookAt(0);
    EXPECT_TRUE(overdue.bold);
    EXPECT_FALSE(overdue.struckOut);
    // QColor takes red first, while the stored number keeps red in its lowest byte: 0x3366CC
    // becomes CC, 66, 33.
    EXPECT_EQ(overdue.background, QColor(0xCC, 0x66, 0x33));
    const auto dueToday = lists->TaskLookAt(1);
    EXPECT_FALSE(dueToday.bold);
    EXPECT_EQ(dueToday.background, QColor(Qt::white));
    // Its end date is a month back, yet a done task is struck out and not marked overdue.
    const auto done = lists->TaskLookAt(2);
    EXPECT_TRUE(done.struckOut);
    EXPECT_FALSE(done.bold);
    // A category that is gone paints white.
    EXPECT_EQ(done.background, QColor(Qt::white));
}

// A range of days and the month-day texts expected from it, in ascending text order.
struct AnniversRange
{
    const char *name;
    QDate first, last;
    QStringList listed;
};

class AnniversaryRanges : public DayListsTest, public testing::WithParamInterface<AnniversRange>
{
};

// The dates sit on and just beside the edges of the ranges: 28 March, 5 April, 4 January and 27
// December each miss a range by one day.
TEST_P(AnniversaryRanges, ListTheDaysOfTheRangeWhateverTheYear)
{
    for (const QDate &d : {QDate(1990, 1, 1), QDate(2001, 1, 3), QDate(1999, 1, 4), QDate(1970, 1, 31),
                           QDate(2010, 2, 15), QDate(1980, 3, 1), QDate(1981, 3, 2), QDate(1960, 3, 28),
                           QDate(1961, 3, 29), QDate(1962, 3, 31), QDate(1963, 4, 1), QDate(1964, 4, 4),
                           QDate(1965, 4, 5), QDate(1950, 12, 27), QDate(1951, 12, 28), QDate(1952, 12, 31)})
        addAnniversary(d);
    lists->OpenAnniversariesRange(GetParam().first, GetParam().last);
    QStringList listed = listedDates();
    // Sorted by text, so these cases check which days are listed and not their order. That is why
    // January stands before December in the week across the new year.
    listed.sort();
    EXPECT_EQ(listed, GetParam().listed);
}

// In the week across the new year the first day, 12-28, is greater than the last, 01-03, so a
// plain comparison between the two would find nothing. The 31 days from 31 January to 1 March 2024
// enclose all 29 days of February, so 15 February is found only if the middle month counts too.
INSTANTIATE_TEST_SUITE_P(
    DayLists, AnniversaryRanges,
    testing::Values(AnniversRange{"OneDay", QDate(2024, 1, 3), QDate(2024, 1, 3), {"01-03"}},
                    AnniversRange{"WeekAcrossTwoMonths",
                                  QDate(2021, 3, 29),
                                  QDate(2021, 4, 4),
                                  {"03-29", "03-31", "04-01", "04-04"}},
                    AnniversRange{"WeekAcrossTheNewYear",
                                  QDate(2024, 12, 28),
                                  QDate(2025, 1, 3),
                                  {"01-01", "01-03", "12-28", "12-31"}},
                    AnniversRange{"ThirtyOneDaysOverThreeMonths",
                                  QDate(2024, 1, 31),
                                  QDate(2024, 3, 1),
                                  {"01-31", "02-15", "03-01"}}),
    [](const testing::TestParamInfo<AnniversRange> &p) { return std::string(p.param.name); });

// A counted anniversary shows its full date and its number, 2024 - 1980 = 44. An uncounted one
// shows month and day only, with no number.
TEST_F(DayListsTest, AnniversaryTextsAndWhichAnniversary)
{
    addAnniversary(QDate(1980, 1, 3), true);
    addAnniversary(QDate(1990, 1, 4), false);
    // Set before the list is opened, as the lists learn the first shown day only through the
    // callback.
    firstSelected = QDate(2024, 1, 1);
    lists->OpenAnniversariesRange(QDate(2024, 1, 1), QDate(2024, 1, 7));
    EXPECT_EQ(column(lists->AnniversQuery, "annivers_date"), QStringList({"1980-01-03", "01-04"}));
    EXPECT_EQ(column(lists->AnniversQuery, "annivers"), QStringList({"44", ""}));
    EXPECT_EQ(lists->AnniversQuery.FieldByName("annivers").DisplayLabel, QStringLiteral("Która"));

    // An anniversary of a later year than the shown one has no count.
    addAnniversary(QDate(2030, 1, 5), true);
    // For 2030 the difference would be 2024 - 2030 = -6; the cell stays empty instead.
    lists->OpenAnniversariesRange(QDate(2024, 1, 1), QDate(2024, 1, 7));
    EXPECT_EQ(column(lists->AnniversQuery, "annivers"), QStringList({"44", "", ""}));
}

// An open task without dates belongs to every day, so today is shown for it. A done one is listed
// only on its completion day, hence 20 November and not 1 or 2 November.
TEST_F(DayListsTest, GoingToATaskShowsItsDayAndAnOpenTaskWithoutDatesToday)
{
    const int undated = addTask("Bez dat", {}, {});
    const int done = addTask("Zrobione", at(2023, 11, 1), at(2023, 11, 2), at(2023, 11, 20, 15));
    QList<QDate> shown;
    // Stands in for the calendar: it notes the day and reads the list for it, so that the task can
    // then be found there.
    lists->ShowDay = [this, &shown](const QDate &day) {
        shown << day;
        lists->OpenTasksRange(day, day);
    };
    lists->GotoTask(undated);
    lists->GotoTask(done);
    EXPECT_EQ(shown, QList<QDate>({QDate(2024, 1, 2), QDate(2023, 11, 20)}));
    // After the list has been read for the new day, the query must stand on the wanted task.
    EXPECT_EQ(lists->TasksQuery.FieldByName("task_id").AsInteger(), done);
    // An unknown task leaves the day as it is.
    lists->GotoTask(9999);
    // The callback wasn't called for the unknown key, so the count is still that of the two
    // earlier calls.
    EXPECT_EQ(shown.size(), 2);
}

// The year comes from the clock and the month and day from the anniversary, so 15 March 1980 leads
// to 15 March 2024.
TEST_F(DayListsTest, GoingToAnAnniversaryShowsItsDayOfThisYear)
{
    const int born = addAnniversary(QDate(1980, 3, 15), true);
    const int leap = addAnniversary(QDate(1984, 2, 29));
    QList<QDate> shown;
    // Moves the first selected day along with the list, as a calendar would, so that the number is
    // worked out for the shown day.
    lists->ShowDay = [this, &shown](const QDate &day) {
        shown << day;
        firstSelected = day;
        lists->OpenAnniversariesRange(day, day);
    };
    lists->GotoAnniversary(born);
    EXPECT_EQ(lists->AnniversQuery.FieldByName("annivers_id").AsInteger(), born);
    EXPECT_EQ(lists->AnniversQuery.FieldByName("annivers").DisplayText(), QStringLiteral("44"));
    lists->GotoAnniversary(leap);
    // A year without 29 February shows the 28th.
    clock.set(at(2025, 6, 1, 8));
    // On 1 June 2025 the day shown is 28 February 2025, already past: the current calendar year is
    // taken, not the next occurrence.
    lists->GotoAnniversary(leap);
    EXPECT_EQ(shown, QList<QDate>({QDate(2024, 3, 15), QDate(2024, 2, 29), QDate(2025, 2, 28)}));
    // An unknown one leaves the day as it is.
    lists->GotoAnniversary(9999);
    EXPECT_EQ(shown.size(), 3);
}

// Changes made from the list must reach the table and leave the list on the same row.
TEST_F(DayListsTest, PriorityCompletionAndDeletingAnAnniversary)
{
    const int id = addTask("Zadanie", at(2024, 1, 2), at(2024, 1, 3));
    lists->OpenTasksRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    ASSERT_TRUE(lists->EditTask->isEnabled());
    lists->HighTaskPriority->trigger();
    // Priority 1 is the high one; it is read by SQL to prove that it was stored and not just
    // displayed.
    EXPECT_EQ(value(QStringLiteral("SELECT priority FROM tasks WHERE task_id=%1").arg(id)).toInt(), 1);
    EXPECT_TRUE(lists->HighTaskPriority->isChecked());
    EXPECT_EQ(lists->TasksQuery.FieldByName("task_id").AsInteger(), id);

    // A click on the "done" column marks the task done; another click opens it again.
    const int completedColumn = int(lists->TasksGrid->ColumnFields().indexOf("completed"));
    lists->TasksGridCellClick(completedColumn);
    EXPECT_FALSE(value(QStringLiteral("SELECT completed_on FROM tasks WHERE task_id=%1").arg(id)).isNull());
    // A click on the neighbouring column must leave the completion alone; the third click, back on
    // the right column, clears it.
    lists->TasksGridCellClick(completedColumn - 1);
    EXPECT_FALSE(value(QStringLiteral("SELECT completed_on FROM tasks WHERE task_id=%1").arg(id)).isNull());
    lists->TasksGridCellClick(completedColumn);
    EXPECT_TRUE(value(QStringLiteral("SELECT completed_on FROM tasks WHERE task_id=%1").arg(id)).isNull());

    addAnniversary(QDate(1980, 1, 2), true);
    lists->OpenAnniversariesRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    // Created only now, so the signals of the task changes above aren't counted. Of the two
    // attempts below, just the confirmed one may report a change.
    QSignalSpy changed(lists.get(), &TCalendarDayLists::DataChanged);
    script->pushAnswer(zv::ui::Button::No);
    lists->DelAnnivers->trigger();
    EXPECT_EQ(lists->AnniversQuery.RecordCount(), 1);
    script->pushAnswer(zv::ui::Button::Yes);
    lists->DelAnnivers->trigger();
    EXPECT_EQ(lists->AnniversQuery.RecordCount(), 0);
    EXPECT_EQ(changed.count(), 1);
    QList<zv::ui::ScriptedUserInterface::Record> questions;
    for (const auto &r : script->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
            questions << r;
    // Stops the test if a question is missing, because the second one is read by index below.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions.at(1).text, QStringLiteral("Czy chcesz trwale usunąć zaznaczone rocznice?"));
    EXPECT_EQ(questions.at(1).icon, zv::ui::Icon::Warning);
    // The list is empty after the deletion, so there is no row for these actions to work on.
    EXPECT_FALSE(lists->DelAnnivers->isEnabled());
    EXPECT_FALSE(lists->FindAddress->isEnabled());
}

// The task list is opened on a day without tasks: adding is possible, while editing needs a row.
TEST_F(DayListsTest, ActionsMenusAndTheEditorCalls)
{
    EXPECT_EQ(lists->TaskMenu->title(), QStringLiteral("&Zadanie"));
    EXPECT_EQ(lists->AnniversMenu->title(), QStringLiteral("&Rocznica"));
    EXPECT_EQ(lists->NewTask->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(lists->DelAnnivers->toolTip(), QStringLiteral("Usuń rocznicę"));
    // With no task loaded yet, the normal priority is the checked one.
    EXPECT_TRUE(lists->NormalTaskPriority->isChecked());
    lists->OpenTasksRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    EXPECT_TRUE(lists->NewTask->isEnabled());
    EXPECT_FALSE(lists->EditTask->isEnabled());
    QString caption;
    QDate begin;
    onEditor(caption, begin);
    lists->NewTask->trigger();
    EXPECT_EQ(caption, QStringLiteral("Zadanie"));
    EXPECT_EQ(begin, QDate(2024, 1, 2));
    lists->CalendarCategories->trigger();
    lists->AnniversCategories->trigger();
    // The host is asked for the dictionaries by number: 0 from the task side and 2 from the
    // anniversary side.
    EXPECT_EQ(host.categoryDictionaries, QList<int>({0, 2}));
}

// Mouse and keyboard on the grids must lead to the same editor and deletion as the actions.
TEST_F(DayListsTest, DoubleClickAndDeleteKeyOnTheLists)
{
    lists->OpenTasksRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    addAnniversary(QDate(1980, 1, 2), true);
    lists->OpenAnniversariesRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    // An empty task list adds a task.
    QString caption;
    QDate begin;
    onEditor(caption, begin);
    // Without a position the click goes to the middle of the viewport, where an empty list has no
    // row.
    QTest::mouseDClick(lists->TasksGrid->viewport(), Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("Zadanie"));
    // Pushed before the key is released, because the question is asked within that call.
    script->pushAnswer(zv::ui::Button::Yes);
    QTest::keyRelease(lists->AnniversGrid, Qt::Key_Delete);
    EXPECT_EQ(lists->AnniversQuery.RecordCount(), 0);
    // Counted in the table too, so that a row merely hidden from the list would be noticed.
    EXPECT_EQ(value("SELECT count(*) FROM anniversaries").toInt(), 0);
}

// Entering a list makes the status panels its own and announces its delete action, so that the
// owner can connect the shared delete command.
TEST_F(DayListsTest, StatusPanelsFollowTheFocusedList)
{
    addTask("A", {}, {});
    addTask("B", {}, {});
    // Put straight into the key set: the panel counts the keys in it, whatever rows the list
    // shows.
    dm->SelTasksKeys().AddKey(7);
    lists->OpenTasksRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    lists->OpenAnniversariesRange(QDate(2024, 1, 2), QDate(2024, 1, 2));
    // Watches from before the window is shown, so that no entry into a list is missed.
    QSignalSpy entered(lists.get(), &TCalendarDayLists::ListEntered);
    lists->show();
    // A widget gets the keyboard focus only in an active window.
    lists->activateWindow();
    lists->TasksGrid->setFocus();
    // Focus arrives through the event loop, so the value is waited for; the checks after it can
    // then compare at once.
    ZV_TRY_COMPARE(host.panels.value(2), QStringLiteral("2"));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
    ASSERT_FALSE(entered.isEmpty());
    EXPECT_EQ(entered.last().at(0).value<QAction *>(), lists->DelTask);
    lists->AnniversGrid->setFocus();
    ZV_TRY_COMPARE(host.panels.value(2), QStringLiteral("0"));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 0"));
}

// The room to share is the height less both headers and the splitter's handle. Three quarters of
// it, rounded to the nearest whole pixel, go to the task grid.
TEST_F(DayListsTest, ThreeQuartersOfTheRoomGoToTheTasks)
{
    lists->resize(260, 421);
    lists->show();
    lists->Relayout(421);
    const int room = 421 - lists->TasksHeader->height() - lists->AnniversHeader->height() -
                     lists->findChild<QSplitter *>("ListsSplitter")->handleWidth();
    // With a room of 361 the grid gets 271, from 270.75. Exact halves go to the even number, as
    // nearbyint does by default: 358 gives 268.5 and so 268.
    ZV_TRY_COMPARE(lists->TasksGrid->height(), int(std::nearbyint(3.0 * room / 4.0)));
    EXPECT_EQ(lists->TasksHeader->text(), QStringLiteral("Zadania"));
    EXPECT_EQ(lists->AnniversHeader->text(), QStringLiteral("Rocznice"));
}

} // namespace

namespace {

// Compares no picture; it fills both lists with varied rows and saves what the panel looks like
// for a person to judge.
TEST_F(DayListsTest, Screenshot)
{
    // Skipped unless the variable names a folder, so ordinary runs neither open the window nor
    // write a file.
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the panel";
    // The program's skin, as the main window gives it.
    const zv::test::ProgramSkin skin;

    ASSERT_TRUE(dm->CalCategories.Locate("cal_category", "Praca"));
    dm->CalCategories.Edit();
    dm->CalCategories.FieldByName("color").SetAsInteger(0x77AEF1);
    dm->CalCategories.FieldByName("picture_id").SetAsInteger(5);
    dm->CalCategories.Post();
    const int work = dm->CalCategories.FieldByName("cal_category_id").AsInteger();
    // The fixture doesn't open this table itself, and Locate needs it open.
    if (!dm->AnniversTypes.Active())
        dm->AnniversTypes.Open();
    ASSERT_TRUE(dm->AnniversTypes.Locate("annivers_type", "Urodziny"));
    const int birthday = dm->AnniversTypes.FieldByName("annivers_type_id").AsInteger();
    addTask("Sprawozdanie kwartalne dla zarządu", at(2023, 12, 28), at(2024, 1, 1, 16), {}, 1, work);
    addTask("Zadzwonić do hydraulika", {}, {}, {}, 2);
    addTask("Zakupy świąteczne", at(2023, 12, 20), at(2023, 12, 22), at(2024, 1, 2, 9), 3);
    addTask("Przegląd samochodu", at(2024, 1, 3), at(2024, 1, 4), {}, 3, work);
    for (const QDate &d : {QDate(1980, 1, 3), QDate(1992, 1, 5)}) {
        addAnniversary(d, true);
        // addAnniversary leaves the table on the row it wrote, so this edits that same row to give
        // it a type.
        dm->Annivers.Edit();
        dm->Annivers.FieldByName("annivers_type_id").SetAsInteger(birthday);
        dm->Annivers.Post();
    }
    addAnniversary(QDate(2000, 1, 6), false);

    // The panel below builds its own lists on the same data module and host, so the fixture's pair
    // goes first.
    lists.reset();
    // Lives on the stack and owns the calendar and the lists as its children. They are deleted
    // with it, before the skin, which was created earlier.
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Kalendarz"));
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *calendar = new TZvMonthCalendar(&panel);
    calendar->SetMultiSelect(true);
    calendar->SetSelection(QDate(2024, 1, 1), QDate(2024, 1, 7));
    // The days of the three anniversaries added above: 3, 5 and 6 January.
    calendar->SetBoldDays({QDate(2024, 1, 3), QDate(2024, 1, 5), QDate(2024, 1, 6)});
    auto *dayLists = new TCalendarDayLists(*dm, host, &panel);
    // The calendar is captured by pointer, which holds because both widgets end with the same
    // panel.
    dayLists->FirstSelectedDay = [calendar] { return calendar->FirstDay(); };
    layout->addWidget(calendar);
    layout->addWidget(dayLists, 1);
    panel.resize(360, 640);
    panel.show();
    // The calendar's height, used below, is final only once the window has been laid out and
    // shown.
    ASSERT_TRUE(zv::test::waitForWindowExposed(&panel));
    dayLists->OpenTasksRange(calendar->FirstDay(), calendar->LastDay());
    dayLists->OpenAnniversariesRange(calendar->FirstDay(), calendar->LastDay());
    // The lists get the height that the calendar leaves below itself.
    dayLists->Relayout(panel.height() - calendar->height());
    // Lets pending layout and paint events run before the panel is grabbed.
    QTest::qWait(300);
    panel.grab().save(qEnvironmentVariable("ZV_SCREENSHOTS") + QStringLiteral("/day_lists.png"));
}

} // namespace
