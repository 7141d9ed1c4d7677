/*
 * Drives the tasks form through its own actions and compares the list, the selection, the status
 * panels and the stored rows with results worked out by the test. Tests usually insert rows with
 * addTask, then call showForm and trigger actions; SelTasks and SelTasksKeys tell what the form
 * now lists and has selected. The expectations take 2024-01-02 as today. Answers to questions are
 * pushed to `script`, and handlers for modal dialogs are set with whenModal, in both cases before
 * the action that needs them.
 */
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/calendar_section.h"
#include "calendar/ui/month_calendar.h"
#include "calendar/ui/tasks_form.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/combo_box_img_clr.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_edit.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <algorithm>

namespace {

using zv::test::at;

// One generated task as the test knows it, to work out each view on its own.
struct TaskRow
{
    int id = 0;
    QString subject;
    // An invalid QDateTime stands for a column left null. A valid `completed` is what makes a task
    // done.
    QDateTime begin, end, completed;
    int priority = 2;
};

// Opens the tasks section in SetUp but leaves the form to showForm, so that a test can insert its
// rows first or work without the fixture's form.
class TasksFormTest : public zv::test::CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the lines after it already work on the inherited
        // `dm`.
        CalendarIdentityTest::SetUp();
        dm->BindSectionSources(sectTasks);
        dm->TasksSection.Open();
    }
    void TearDown() override
    {
        // The form was built on `*dm`, so it has to go before the base class takes its own state
        // down.
        form.reset();
        CalendarIdentityTest::TearDown();
    }
    void showForm()
    {
        form = std::make_unique<TTasksForm>(*dm, host, nullptr);
        form->resize(900, 600);
        form->show();
        // A failed ASSERT leaves only this helper, and the calling test runs on; it marks the
        // cause when later checks on SelTasks fail too.
        ASSERT_TRUE(dm->SelTasks.Active());
    }
    // Stores a task through the Tasks table and notes it in `generated`, from which expected()
    // works. The category is not noted there, so expected() cannot stand in for a category filter.
    // Returns the id of the new row.
    int addTask(const QString &subject, const QDateTime &begin, const QDateTime &end,
                const QDateTime &completed = QDateTime(), int priority = 2, int category = 0)
    {
        TZvTable &t = dm->Tasks;
        if (!t.Active())
            t.Open();
        t.Append();
        t.FieldByName("subject").SetAsString(subject);
        // A date that is not valid is written as null, which is how the rows express "no begin",
        // "no end" and "not done".
        const auto set = [&t](const char *field, const QDateTime &v) {
            if (v.isValid())
                t.FieldByName(QLatin1String(field)).SetAsDateTime(v);
            else
                t.FieldByName(QLatin1String(field)).Clear();
        };
        set("begin_date", begin);
        set("end_date", end);
        set("completed_on", completed);
        t.FieldByName("priority").SetAsInteger(priority);
        if (category)
            t.FieldByName("cal_category_id").SetAsInteger(category);
        else
            t.FieldByName("cal_category_id").Clear();
        t.Post();
        // Read after Post, so the id belongs to the stored row.
        const int id = t.FieldByName("task_id").AsInteger();
        generated.push_back({id, subject, begin, end, completed, priority});
        return id;
    }
    // A seeded spread of tasks around today (2024-01-02): open and done,
    // with and without dates, all priorities, a few on today's edges.
    void generateTasks(int count)
    {
        // The constant seed gives the same rows on every run, so a failing combination can be
        // repeated.
        QRandomGenerator random(37);
        const QDate today(2024, 1, 2);
        for (int i = 0; i < count; ++i) {
            // Zero padding makes the subjects sort as text in the order of creation, "Zadanie 009"
            // before "Zadanie 010", and keeps them distinct, so they settle ties between equal
            // dates and priorities.
            const QString subject = QStringLiteral("Zadanie %1").arg(i, 3, 10, QLatin1Char('0'));
            // Of the ten values, 0 gives no dates, 1 a begin only, and 2 to 9 both dates.
            const int kind = random.bounded(10);
            QDateTime begin, end, completed;
            if (kind > 0) {
                // The upper bound is exclusive: -20 to 20 days, so begins fall between 2023-12-13
                // and 2024-01-22. The end then follows 0 to 239 hours later and may equal the
                // begin.
                begin = QDateTime(today.addDays(random.bounded(-20, 21)), QTime(random.bounded(24), 0));
                // A begin without an end now and then.
                if (kind > 1)
                    end = begin.addSecs(3600 * random.bounded(0, 24 * 10));
            }
            // About one task in four is done, at noon on a day from 2023-12-28 to 2024-01-02. This
            // is drawn apart from the begin, so a task may be completed before it starts.
            if (random.bounded(4) == 0)
                completed = QDateTime(today.addDays(random.bounded(-5, 1)), QTime(12, 0));
            addTask(subject, begin, end, completed, 1 + random.bounded(3));
        }
    }
    // The generated tasks of a view in an order, worked out here.
    QList<int> expected(int view, int order, const QDate &first = {}, const QDate &last = {}) const
    {
        const QDate today(2024, 1, 2);
        std::vector<TaskRow> rows;
        for (const TaskRow &r : generated) {
            const bool open = !r.completed.isValid();
            // Invalid dates for missing ones.
            const QDate b = r.begin.date(), e = r.end.date();
            bool in = false;
            // Views 0 to 4 are overdue, current, future, completed and all; 5 is the range from
            // `first` to `last`. Dates count by day, so a task ending at any hour of 2024-01-02 is
            // still current. An open task that began by today and has no end fits only view 4. The
            // range asks for overlap: with 2023-12-28 to 2024-01-03, a task from 12-20 to 12-28 is
            // in.
            switch (view) {
            case 0:
                in = open && e.isValid() && e < today;
                break;
            case 1:
                in = open && (!r.begin.isValid() || (b.isValid() && e.isValid() && b <= today && e >= today));
                break;
            case 2:
                in = open && b.isValid() && b > today;
                break;
            case 3:
                in = !open;
                break;
            case 4:
                in = true;
                break;
            case 5:
                in = open && b.isValid() && e.isValid() && e >= first && b <= last;
                break;
            }
            if (in)
                rows.push_back(r);
        }
        // Null dates come first, as the engine sorts them.
        const auto key = [](const QDateTime &d) {
            return d.isValid() ? d : QDateTime(QDate(1, 1, 1), QTime());
        };
        // Orders 0 and 1 sort by begin or end, then priority, then subject; order 2 puts priority
        // before the end date; anything else sorts by subject alone. For example, two tasks with
        // the same end and priorities 3 and 1 come out with priority 1 first. Rows equal in the
        // whole key keep their insertion order.
        std::stable_sort(rows.begin(), rows.end(), [&](const TaskRow &a, const TaskRow &b) {
            switch (order) {
            case 0:
                return std::tuple(key(a.begin), a.priority, a.subject) <
                       std::tuple(key(b.begin), b.priority, b.subject);
            case 1:
                return std::tuple(key(a.end), a.priority, a.subject) <
                       std::tuple(key(b.end), b.priority, b.subject);
            case 2:
                return std::tuple(a.priority, key(a.end), a.subject) <
                       std::tuple(b.priority, key(b.end), b.subject);
            default:
                return a.subject < b.subject;
            }
        });
        QList<int> ids;
        for (const TaskRow &r : rows)
            ids << r.id;
        return ids;
    }
    // Ids in the order the query holds them, so a comparison checks the sorting as well as the
    // contents. Rows are read by number, without stepping through the query with Next.
    QList<int> listed()
    {
        QList<int> ids;
        TZvQuery &q = dm->SelTasks;
        const int rows = q.RecordCount();
        const int key = q.FieldByName("task_id").Index();
        for (int row = 0; row < rows; ++row)
            ids << q.ValueAt(row, key).toInt();
        return ids;
    }
    QStringList subjects()
    {
        QStringList out;
        TZvQuery &q = dm->SelTasks;
        const int rows = q.RecordCount();
        const int field = q.FieldByName("subject").Index();
        for (int row = 0; row < rows; ++row)
            out << q.ValueAt(row, field).toString();
        return out;
    }
    // Looks the column up by field name, so the tests do not depend on where the grid places it.
    // Without such a column the result is -1.
    int completedColumn() const
    {
        return int(form->TasksGrid->ColumnFields().indexOf(QStringLiteral("completed")));
    }
    // Counts the questions recorded since the last script->clear(); a test that checks a single
    // action has to clear the script before it.
    int questions() const
    {
        const QList<zv::ui::ScriptedUserInterface::Record> all = script->records();
        return int(std::count_if(all.begin(), all.end(), [](const auto &r) {
            return r.kind == zv::ui::ScriptedUserInterface::Kind::Question;
        }));
    }
    QList<int> selectedKeys()
    {
        QList<int> keys;
        for (int i = 0; i < dm->SelTasksKeys().Count(); ++i)
            keys << dm->SelTasksKeys().GetKey(i);
        // Sorted, because the order in which keys were added says nothing about the selection.
        // Expected lists are therefore written in ascending id order.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Declared ahead of `form`, so that it is destroyed after the form that was given a reference
    // to it.
    zv::test::SectionHostStub host;
    std::unique_ptr<TTasksForm> form;
    std::vector<TaskRow> generated;
};

// Runs 5 views by 4 orders, 20 combinations, over the same 80 rows, then the range view. The rows
// go in before the form opens, so the first check covers the state the form chooses by itself.
TEST_F(TasksFormTest, EveryViewAndOrderListsWhatTheRowsSay)
{
    generateTasks(80);
    showForm();
    // The view opens on the current tasks by end date.
    EXPECT_TRUE(form->DisplayCurrent->isChecked());
    EXPECT_TRUE(form->SortByEndDate->isChecked());
    EXPECT_EQ(listed(), expected(1, 1));

    // The position in this array is the view number that both GetTaskView and expected() use, and
    // the same holds for the orders below. Reordering either array would break the comparison.
    QAction *views[] = {form->DisplayOverdue, form->DisplayCurrent, form->DisplayFuture,
                        form->DisplayCompleted, form->DisplayAll};
    QAction *orders[] = {form->SortByBeginDate, form->SortByEndDate, form->SortByPriority,
                         form->SortBySubjet};
    for (int view = 0; view < 5; ++view) {
        views[view]->trigger();
        for (int order = 0; order < 4; ++order) {
            SCOPED_TRACE(testing::Message() << "view " << view << " order " << order);
            // Triggered after the view, so the list is checked with both settings in force and not
            // with the order left over from the previous view.
            orders[order]->trigger();
            EXPECT_EQ(form->GetTaskView(), view);
            EXPECT_EQ(form->GetTaskOrder(), order);
            EXPECT_EQ(listed(), expected(view, order));
            // The grid's model is checked apart from the query, so a grid that did not follow the
            // new result would show up here.
            EXPECT_EQ(form->TasksGrid->model()->rowCount(), expected(view, order).size());
            // The first row starts selected.
            EXPECT_EQ(dm->SelTasksKeys().Count(), expected(view, order).isEmpty() ? 0 : 1);
        }
    }

    // The range view takes the days picked in the month calendar.
    form->SortByEndDate->trigger();
    form->MonthCalendar->SetSelection(QDate(2023, 12, 28), QDate(2024, 1, 3));
    // The signal carries a single day while the expected list covers 2023-12-28 to 2024-01-03, so
    // the form has to take the range from the calendar's selection.
    emit form->MonthCalendar->SelChange(QDate(2023, 12, 28));
    EXPECT_TRUE(form->DisplayCustom->isChecked());
    EXPECT_EQ(listed(), expected(5, 1, QDate(2023, 12, 28), QDate(2024, 1, 3)));
    // Panel 2 carries the number of listed tasks, panel 3 the number selected, which is 1 because
    // the first row starts selected.
    EXPECT_EQ(host.panels.value(2),
              QString::number(expected(5, 1, QDate(2023, 12, 28), QDate(2024, 1, 3)).size()));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
}

// Compares the filter character by character, including the absent blank before AND; the closing
// parenthesis already ends the first condition. An invalid QVariant stands for no category, and an
// apostrophe in the text is doubled so that it stays inside the SQL literal.
TEST_F(TasksFormTest, FilterTextQuotesTheSearchAndJoinsTheCategory)
{
    struct Case
    {
        QString text;
        QVariant category;
        QString filter;
    } cases[] = {
        {"abc", 4, "UPPER(SUBJECT) LIKE UPPER('%abc%')AND CAL_CATEGORY_ID=4"},
        {"abc", {}, "UPPER(SUBJECT) LIKE UPPER('%abc%')"},
        {"", 4, "CAL_CATEGORY_ID=4"},
        {"", {}, ""},
        {"O'Hara", {}, "UPPER(SUBJECT) LIKE UPPER('%O''Hara%')"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TTasksForm::TaskFilterText(c.text, c.category), c.filter) << c.text.toStdString();
}

TEST_F(TasksFormTest, SearchAndCategoryFilterTheListAcrossViews)
{
    // Takes the category with the lowest id from the database instead of assuming one; without
    // categories the test stops at the assertion.
    const int work =
        value("SELECT cal_category_id FROM cal_categories ORDER BY cal_category_id LIMIT 1").toInt();
    ASSERT_GT(work, 0);
    const QString workName =
        value(QStringLiteral("SELECT cal_category FROM cal_categories WHERE cal_category_id=%1").arg(work))
            .toString();
    addTask("Zakupy u O'Hary", {}, {});
    addTask("Zakupy w pracy", {}, {}, {}, 2, work);
    addTask("Telefon", {}, {}, {}, 2, work);
    addTask("Zakupy zrobione", {}, {}, at(2024, 1, 1, 9));
    showForm();
    form->SortBySubjet->trigger();

    form->FindEdit->setText("zakupy");
    // Two conditions act here: the text matches regardless of case, and the current view leaves
    // out "Zakupy zrobione" because it is done.
    EXPECT_EQ(subjects(), QStringList({"Zakupy u O'Hary", "Zakupy w pracy"}));
    // An apostrophe does not break the filter.
    form->FindEdit->setText("o'h");
    EXPECT_EQ(subjects(), QStringList({"Zakupy u O'Hary"}));
    EXPECT_EQ(selectedKeys().size(), 1);

    form->FindEdit->setText("zakupy");
    form->Category->setCurrentIndex(form->Category->IndexOfText(workName));
    EXPECT_EQ(subjects(), QStringList({"Zakupy w pracy"}));
    // A view change keeps the filter.
    form->DisplayAll->trigger();
    EXPECT_EQ(subjects(), QStringList({"Zakupy w pracy"}));
    // "(Brak)" leaves the subject condition alone.
    form->Category->setCurrentIndex(0);
    // The done task appears now because the view was changed to all tasks above; the category had
    // kept it out until this point.
    EXPECT_EQ(subjects(), QStringList({"Zakupy u O'Hary", "Zakupy w pracy", "Zakupy zrobione"}));
    form->FindEdit->clear();
    // With neither text nor category left, the filter has to be switched off, and all four rows
    // are back.
    EXPECT_FALSE(dm->SelTasks.Filtered());
    EXPECT_EQ(subjects().size(), 4);
}

// The actions work on the current row of SelTasks, so B is located first. After a write the query
// must still stand on B; otherwise the next action would change another task.
TEST_F(TasksFormTest, CompletionClickAndPriorityActionsWriteTheRowAndKeepItCurrent)
{
    const int a = addTask("A", {}, {});
    const int b = addTask("B", {}, {});
    showForm();
    form->DisplayAll->trigger();
    ASSERT_TRUE(dm->SelTasks.Locate("task_id", b));
    form->LowTaskPriority->trigger();
    // Low priority is stored as 3, the highest of the numbers that generateTasks uses.
    EXPECT_EQ(value(QStringLiteral("SELECT priority FROM tasks WHERE task_id=%1").arg(b)).toInt(), 3);
    EXPECT_EQ(dm->SelTasks.FieldByName("task_id").AsInteger(), b);
    EXPECT_TRUE(form->LowTaskPriority->isChecked());

    // The handler is given only a column; the row is the current one, B. A second toggle would
    // clear completed_on again, which is what the check after the click on the next column would
    // reveal.
    form->TasksGridCellClick(completedColumn());
    EXPECT_FALSE(value(QStringLiteral("SELECT completed_on FROM tasks WHERE task_id=%1").arg(b)).isNull());
    EXPECT_EQ(dm->SelTasks.FieldByName("task_id").AsInteger(), b);
    EXPECT_TRUE(dm->SelTasks.FieldByName("completed").AsBoolean());
    // A click elsewhere in the row toggles nothing.
    form->TasksGridCellClick(completedColumn() + 1);
    EXPECT_FALSE(value(QStringLiteral("SELECT completed_on FROM tasks WHERE task_id=%1").arg(b)).isNull());

    // Done tasks leave the current view.
    form->DisplayCurrent->trigger();
    EXPECT_EQ(listed(), QList<int>({a}));
}

// Covers deletion of several selected tasks, refused and then confirmed, and of a single one.
// After the confirmed deletion the remaining task has to be both listed and selected.
TEST_F(TasksFormTest, DeletingSeveralTasksAsksOnceAndNoKeepsThem)
{
    addTask("A", {}, {});
    addTask("B", {}, {});
    addTask("C", {}, {});
    const int d = addTask("D", {}, {});
    showForm();
    form->SortBySubjet->trigger();
    // The form has already selected the first row, so a key that is present is skipped. A, B and C
    // end up selected and D stays out.
    for (const int id : listed())
        if (id != d && !dm->SelTasksKeys().ContainsKey(id))
            dm->SelTasksKeys().AddKey(id);
    ASSERT_EQ(dm->SelTasksKeys().Count(), 3);

    script->pushAnswer(zv::ui::Button::No);
    form->DelTask->trigger();
    EXPECT_EQ(value("SELECT count(*) FROM tasks").toInt(), 4);

    // Drops the records of the refused attempt, so that questions() counts only the confirmed one.
    script->clear();
    script->pushAnswer(zv::ui::Button::Yes);
    form->DelTask->trigger();
    EXPECT_EQ(rows("SELECT subject FROM tasks"), QStringList({"D"}));
    // One question for the three.
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(listed(), QList<int>({d}));
    EXPECT_EQ(selectedKeys(), QList<int>({d}));

    // One task: the editor asks, and No keeps it.
    script->clear();
    script->pushAnswer(zv::ui::Button::No);
    form->DelTask->trigger();
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(listed(), QList<int>({d}));
    EXPECT_EQ(selectedKeys(), QList<int>({d}));
}

// The task runs from 2023-12-30 to 2024-01-05 and so starts in the current view. Completing it
// takes it out of that view, and the form has to move to the completed tasks and keep it selected.
TEST_F(TasksFormTest, AnEditedTaskIsShownInTheViewThatHoldsIt)
{
    const int id = addTask("Raport", at(2023, 12, 30), at(2024, 1, 5));
    addTask("Inne", {}, {});
    showForm();
    ASSERT_TRUE(dm->SelTasks.Locate("task_id", id));
    // The form may have selected another row when it opened, so the selection is set to this task
    // alone.
    dm->SelTasksKeys().Clear();
    dm->SelTasksKeys().AddKey(id);
    // Set before the trigger, since the modal dialog blocks inside it and the test could not reach
    // the dialog afterwards.
    zv::test::whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        dlg.CompleteLevel->setValue(100);
        dlg.OKBtn->click();
    });
    form->EditTask->trigger();
    EXPECT_TRUE(form->DisplayCompleted->isChecked());
    EXPECT_EQ(listed(), QList<int>({id}));
    EXPECT_EQ(selectedKeys(), QList<int>({id}));

    // With every task shown the view stays.
    form->DisplayAll->trigger();
    ASSERT_TRUE(dm->SelTasks.Locate("task_id", id));
    // Going back to 0 opens the task again, but the view of all tasks holds it either way, so no
    // change of view is needed.
    zv::test::whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        dlg.CompleteLevel->setValue(0);
        dlg.OKBtn->click();
    });
    form->EditTask->trigger();
    EXPECT_TRUE(form->DisplayAll->isChecked());
    EXPECT_EQ(selectedKeys(), QList<int>({id}));
}

// Each step starts in the view the previous one left, so GotoTask has to choose the view from the
// task's own dates. "Zrobione" has dates in the future and a completion date, and the completion
// decides.
TEST_F(TasksFormTest, GoingToATaskPicksItsViewAndSelectsIt)
{
    struct Case
    {
        const char *subject;
        QDateTime begin, end, completed;
        TTasksForm::TTaskView view;
    } cases[] = {
        {"Przyszłe", at(2024, 1, 10), at(2024, 1, 11), {}, TTasksForm::tvFuture},
        {"Zaległe", at(2023, 12, 1), at(2023, 12, 2), {}, TTasksForm::tvOverdue},
        {"Bez dat", {}, {}, {}, TTasksForm::tvCurrent},
        {"Dziś", at(2024, 1, 2, 9), at(2024, 1, 2, 10), {}, TTasksForm::tvCurrent},
        {"Zrobione", at(2024, 1, 10), at(2024, 1, 11), at(2024, 1, 1), TTasksForm::tvCompleted},
    };
    QList<int> ids;
    for (const Case &c : cases)
        ids << addTask(QString::fromUtf8(c.subject), c.begin, c.end, c.completed);
    showForm();
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].subject);
        EXPECT_TRUE(form->GotoTask(ids[i]));
        EXPECT_EQ(form->GetTaskView(), cases[i].view);
        EXPECT_EQ(dm->SelTasks.FieldByName("task_id").AsInteger(), ids[i]);
        EXPECT_EQ(selectedKeys(), QList<int>({ids[i]}));
    }
    // A begin without an end counts as overdue, which lists only tasks with
    // an end: the whole list shows it.
    const int open = addTask("Bez końca", at(2024, 1, 1), {});
    EXPECT_TRUE(form->GotoTask(open));
    EXPECT_EQ(form->GetTaskView(), TTasksForm::tvAll);
    EXPECT_EQ(selectedKeys(), QList<int>({open}));
    // An unknown id gives false and leaves nothing selected, not the task from the call before.
    EXPECT_FALSE(form->GotoTask(9999));
    EXPECT_EQ(dm->SelTasksKeys().Count(), 0);
}

// The search lists only Alfa, yet SelectAll also takes Beta, whose days 2024-01-01 to 2024-01-03
// include today. Gamma lies in the future and Delta is done, so the view itself leaves them out.
TEST_F(TasksFormTest, SelectAllTakesTheWholeViewWhateverTheSearchText)
{
    const int a = addTask("Alfa", {}, {});
    const int b = addTask("Beta", at(2024, 1, 1), at(2024, 1, 3));
    addTask("Gamma", at(2024, 2, 1), at(2024, 2, 3));
    addTask("Delta", {}, {}, at(2024, 1, 1));
    showForm();
    form->FindEdit->setText("alfa");
    form->SelectAll->trigger();
    EXPECT_EQ(selectedKeys(), QList<int>({a, b}));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 2"));
    form->UnselectAll->trigger();
    EXPECT_EQ(dm->SelTasksKeys().Count(), 0);
    // With nothing selected there is no task to edit, so the action has to be disabled.
    EXPECT_FALSE(form->EditTask->isEnabled());
}

// By subject "Bez opisu" comes before "Z opisem", so the list opens on the task without a
// description. Moving on and back shows that the page is replaced in both directions.
TEST_F(TasksFormTest, ATaskWithoutDescriptionShowsTheEmptyPage)
{
    const int a = addTask("Z opisem", {}, {});
    addTask("Bez opisu", {}, {});
    dm->Tasks.Locate("task_id", a);
    dm->Tasks.Edit();
    dm->Tasks.FieldByName("description").SetAsString("<p>Kupić mleko</p>");
    dm->Tasks.Post();
    showForm();
    form->SortBySubjet->trigger();
    const QString empty = EmptyNoteHtml(QStringLiteral("windows-1250"));
    EXPECT_EQ(form->ShownDescription(), empty);
    dm->SelTasks.Next();
    // Called directly after the move, so the check does not depend on when the form would refresh
    // the page itself.
    form->ShowTaskDetails();
    EXPECT_EQ(form->ShownDescription(), QStringLiteral("<p>Kupić mleko</p>"));
    // Not the text of the task before.
    dm->SelTasks.Prior();
    form->ShowTaskDetails();
    EXPECT_EQ(form->ShownDescription(), empty);
}

// Uses the view that the installed factory makes, with its own form, and not the fixture's `form`.
// The slot must be empty beforehand, or the later check would not prove that
// InstallCalendarSection filled it.
TEST_F(TasksFormTest, TheCalendarInstallEntryMakesTheTasksView)
{
    const int id = addTask("Przyszłe", at(2024, 1, 10), at(2024, 1, 11));
    ASSERT_TRUE(host.views[size_t(sectTasks)] == nullptr);
    // The factory is given no data module, so the test first makes sure that DocDM() is the module
    // that holds its rows.
    ASSERT_EQ(DocDM(), dm.get());
    InstallCalendarSection(host);
    ASSERT_TRUE(host.views[size_t(sectTasks)] != nullptr);
    // Created with a null argument and owned here; `view` only borrows the same object.
    std::unique_ptr<QWidget> widget(host.views[size_t(sectTasks)](nullptr));
    auto *view = dynamic_cast<TTasksSectionView *>(widget.get());
    ASSERT_NE(view, nullptr);
    widget->show();
    EXPECT_EQ(view->ToolbarAction("Action1"), view->Form()->NewTask);
    EXPECT_EQ(view->ToolbarAction("Del"), view->Form()->DelTask);
    EXPECT_EQ(view->MainDataSource(), dm->DataSource("dsSelTasks"));
    // The task begins on 2024-01-10, so going to it has to switch the form to the future view.
    EXPECT_TRUE(view->GotoRecord(id, rkMain));
    EXPECT_TRUE(view->Form()->DisplayFuture->isChecked());
    QStringList titles;
    for (QMenu *m : view->SectionMenus())
        titles << m->title();
    EXPECT_EQ(titles, QStringList({"&Edycja", "&Widok", "&Zadanie"}));
}

} // namespace

namespace {

// Takes the place of the program's URL policy and only notes what it was asked to open or write
// to, so no browser or mail window starts during the test.
class RecordingPolicy : public zv::ui::UrlPolicy
{
public:
    QStringList opened, written;
    void OpenURL(const QString &url) override { opened << url; }
    void NewMessageTo(const QString &address) override { written << address; }
};

TEST_F(TasksFormTest, LinksInTheDescriptionLeaveThroughTheProgramOrStayWhenLocal)
{
    showForm();
    RecordingPolicy policy;
    zv::ui::UrlPolicy *before = zv::ui::setUrlPolicy(&policy);
    // Declared after `policy` and therefore run before its destruction, so the global policy never
    // points at a dead object, even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([before] { zv::ui::setUrlPolicy(before); });
    const QString file = dir.filePath(QStringLiteral("opis.html"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file only has to exist; its content is not used. An existing local file stays in the
    // view, while "brak.html", which is never created, is cancelled and handed to the policy.
    f.close();
    struct Case
    {
        QString url;
        bool cancelled;
    } cases[] = {
        {"MAILTO:jan@example.com", true},
        {"https://example.com/a", true},
        {"about:blank", false},
        {QUrl::fromLocalFile(file).toString(), false},
        {"file:///nie/ma/takiego#kotwica", false},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("brak.html"))).toString(), true},
    };
    for (const Case &c : cases) {
        bool cancel = false;
        // Calls the navigation handler without loading a page. `cancel` starts as false in each
        // round, so true can only come from the handler.
        form->TaskDescription->OnBeforeNavigate(*form->TaskDescription, QUrl(c.url), cancel);
        EXPECT_EQ(cancel, c.cancelled) << c.url.toStdString();
    }
    EXPECT_EQ(policy.written, QStringList({"jan@example.com"}));
    EXPECT_EQ(policy.opened,
              QStringList({"https://example.com/a",
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("brak.html"))).toString()}));
}

// The click lands in the viewport of an empty grid, where there is no task to open, so the form
// has to create one. The saved task must then be listed in the current view and be the only one
// selected.
TEST_F(TasksFormTest, DoubleClickOnAnEmptyListMakesANewTask)
{
    showForm();
    ASSERT_TRUE(dm->SelTasks.IsEmpty());
    QString caption;
    zv::test::whenModal<TCalendarEntryDlg>([&caption](TCalendarEntryDlg &dlg) {
        caption = dlg.windowTitle();
        dlg.TaskSubject->setText(QStringLiteral("Nowe z listy"));
        dlg.OKBtn->click();
    });
    QTest::mouseDClick(form->TasksGrid->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(subjects(), QStringList({"Nowe z listy"}));
    EXPECT_EQ(dm->SelTasksKeys().Count(), 1);
    EXPECT_TRUE(form->DisplayCurrent->isChecked());
}

} // namespace
