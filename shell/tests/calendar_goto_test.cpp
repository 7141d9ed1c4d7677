/*
 * Writes an appointment, a task and an anniversary straight into the database, then asks the main
 * window's host to go to each by section, id and record kind. A task is reached in two ways: as
 * rkTask inside the calendar, or as rkMain in its own section. The result is read from the
 * calendar form for the first way and from the current row of the section's data set for the
 * second.
 */
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/days_view.h"
#include "datastore/doc_dm.h"
#include "services/sections/section_view.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/qt_wait.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Search results, the summary page and the reminder windows go to a
// calendar row through the main window; each lands on the row.
class CalendarGotoTest : public MainWindowOverIdentity
{
protected:
    // A fatal failure inside a helper only leaves that helper, so the wrapper is needed to stop
    // the setup here as well.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        InstallProgramSections(*form);
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        form->resize(1200, 800);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
    qint64 insert(const QString &sql, const QVariantList &values)
    {
        dm->DocDB.Execute(sql, values);
        // SQLite keeps the last row id per connection, so this query has to use the same DocDB as
        // the insert.
        return dm->DocDB.QueryValue(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    }
    TCalendarForm *calendar() const
    {
        // Gives null when the section has no view or one of another type, so callers assert on it
        // before reading the form.
        auto *view = dynamic_cast<TCalendarSectionView *>(form->Sections().SectionView(sectCalendar));
        return view ? view->Form() : nullptr;
    }
};

TEST_F(CalendarGotoTest, EveryCalendarRowIsReachedFromTheMainWindow)
{
    form->ShowSection(sectCalendar);
    // Rows written after the views opened, as another window writes them.
    const qint64 appt = insert(QStringLiteral("INSERT INTO appointments (appointm_date, duration, subject) "
                                              "VALUES ('2024-05-06 15:00:00.000', '00:30:00.000', 'Lekarz')"),
                               {});
    const qint64 task = insert(
        QStringLiteral("INSERT INTO tasks (subject, begin_date, end_date, state, priority) "
                       "VALUES ('Raport', '2024-03-04 00:00:00.000', '2024-03-08 00:00:00.000', 1, 2)"),
        {});
    const qint64 annivers = insert(
        QStringLiteral("INSERT INTO anniversaries (annivers_date, description) VALUES ('1980-07-09', 'Ewa')"),
        {});

    EXPECT_TRUE(form->SectionHost().GotoRecord(sectCalendar, appt, rkMain));
    EXPECT_EQ(form->SectionHost().CurrentSection(), sectCalendar);
    ASSERT_TRUE(calendar());
    EXPECT_EQ(calendar()->FirstDay(), QDate(2024, 5, 6));
    EXPECT_EQ(calendar()->DaysView->SelectedEventId(), appt);

    EXPECT_TRUE(form->SectionHost().GotoRecord(sectCalendar, task, rkTask));
    // The day comes from begin_date, not from end_date on 8 March. Both this day and 6 May are
    // Mondays, so a view that starts its week on Monday gives the same first day.
    EXPECT_EQ(calendar()->FirstDay(), QDate(2024, 3, 4));
    // An id beyond the task just inserted has no row, and the jump must report that by returning
    // false.
    EXPECT_FALSE(form->SectionHost().GotoRecord(sectCalendar, task + 100, rkTask));

    EXPECT_TRUE(form->SectionHost().GotoRecord(sectTasks, task, rkMain));
    EXPECT_EQ(form->SectionHost().CurrentSection(), sectTasks);
    ASSERT_TRUE(dm->SelTasks.Active());
    EXPECT_EQ(dm->SelTasks.FieldByName(QStringLiteral("task_id")).AsInteger(), task);

    EXPECT_TRUE(form->SectionHost().GotoRecord(sectAnnivers, annivers, rkMain));
    EXPECT_EQ(form->SectionHost().CurrentSection(), sectAnnivers);
    ASSERT_TRUE(dm->SelAnnivers.Active());
    EXPECT_EQ(dm->SelAnnivers.FieldByName(QStringLiteral("annivers_id")).AsInteger(), annivers);
}

} // namespace
