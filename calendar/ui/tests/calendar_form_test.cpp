/*
 * Drives the calendar form as a user would, through its actions, mouse clicks and keys, and checks
 * what it then shows and what it leaves in the database. Rows are stored through the entry editor
 * or by plain SQL, the form is opened on a chosen day, and the tests compare date ranges, header
 * text, rectangles, painted pixels and table rows. Settings, clock and rows are shared state that
 * the form reads, so they are set up before it opens. Whatever changes under an open form needs an
 * explicit call such as a reload or a settings notice, except where a test shows that the form
 * follows by itself.
 */
#include "calendar/doc_calendar_operations.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/calendar_day_lists.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/calendar_left_panel.h"
#include "calendar/ui/calendar_section.h"
#include "calendar/ui/days_view.h"
#include "calendar/ui/month_view.h"
#include "calendar/ui/schedule_manager.h"
#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::CalendarIdentityTest;
using zv::test::whenModal;

using zv::test::at;

// The stub host with a mail service that records the messages asked for.
class CalendarHost : public zv::test::SectionHostStub
{
public:
    // Tests read this recorder's list after the form has run, so an invitation is checked as text
    // and an empty list shows that none went out.
    zv::test::RecordingMailService mail;
    TZvMailService *MailService() override { return &mail; }
};

// Common ground for the form tests: it owns the settings, the host and the form, and turns times
// of day into view coordinates. A test stores its rows first and then calls show(), which builds
// the form.
class CalendarFormTest : public CalendarIdentityTest
{
protected:
    // The base fixture goes first, because dm is used right after it. The settings then start from
    // their defaults in each test, so a test states just the values it departs from.
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        settings.SetDefaults();
        dm->Settings = &settings;
    }
    // The form was built on *dm and goes first, while the base fixture's objects are still there.
    void TearDown() override
    {
        form.reset();
        CalendarIdentityTest::TearDown();
    }

    // An appointment stored by the engine; its id.
    qint64 appointment(const QString &subject, const QDateTime &start, const QTime &duration)
    {
        // Goes through the entry editor, so the row has what the program itself would write; tests
        // that need odd column values patch them afterwards with SQL.
        TCalendarEntry e = editor(etAppointm);
        TCalendarEntryState s = e.NewState(subject, start, duration, QString());
        s.AlarmOn = false;
        // EXPECT_TRUE and not ASSERT_TRUE: the ASSERT macros return without a value and so don't
        // compile in a function that returns an id.
        EXPECT_TRUE(e.Store(true, s));
        return idOf(subject);
    }
    // Looks the row up by its subject, which is put into the SQL text as it stands. Subjects
    // therefore have to be unique within a test and hold no apostrophe.
    qint64 idOf(const QString &subject)
    {
        return value(QStringLiteral("SELECT appointm_id FROM appointments WHERE subject='%1'").arg(subject))
            .toLongLong();
    }
    // Opens the form in the given view and moves it to `day`. The result is void because the
    // ASSERT macros inside need that.
    void show(const QDate &day, TCalendarForm::TView view = TCalendarForm::cvDayView)
    {
        // The form takes its first view from the settings, so this is set before it is
        // constructed. The cast goes by number: both enumerations have to keep their views in the
        // same order.
        settings.CalLastView = TCalLastView(view);
        form = std::make_unique<TCalendarForm>(*dm, host);
        form->resize(1100, 760);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
        form->activateWindow();
        // Key presses and focus in the tests depend on an active window, so being merely visible
        // is not enough.
        ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
        // The form opens on the clock's date. The panel's selection is set to the single day
        // first, and the form then follows it to that day.
        form->LeftPanel().SetSelection(day, day);
        form->MonthCalendarSelChange(day);
    }
    // The label holds rich text, so comparisons include the paragraph tag that centres it.
    QString header() const { return form->AppointmHeader->text(); }
    // First and last shown day in one string, both inclusive: a work week reads
    // 2020-08-10/2020-08-14. One comparison then covers both ends and a failure prints both.
    QString range() const
    {
        return form->FirstDay().toString(Qt::ISODate) + QLatin1Char('/') +
               form->LastDay().toString(Qt::ISODate);
    }
    TDaysView *days() const { return form->DaysView; }
    // The top of the cell that holds a time of day in a column.
    int cellTop(int col, const QTime &t) const
    {
        // Minutes since midnight divided by the minutes in a row give the row, rounded down. With
        // half-hour rows 09:30 is minute 570 and row 19; with hour rows it is row 9.
        return days()->CellRect(col, t.msecsSinceStartOfDay() / 60000 / days()->Granularity()).top();
    }
    // The result is in the viewport's coordinates, so mouse events made from it are sent to
    // days()->viewport(), not to the view itself. It moves with scrolling: ask for it after
    // ScrollToTime.
    QPoint cellCentre(int col, const QTime &t) const
    {
        return days()->CellRect(col, t.msecsSinceStartOfDay() / 60000 / days()->Granularity()).center();
    }

    // dm holds a pointer to this object, so a test may change a field at any time. A form that is
    // already open takes the change up when it is told to.
    TZvSettings settings;
    CalendarHost host;
    // Declared after the settings and the host that it uses: members are destroyed in reverse
    // order, so the form would go before them even without the reset in TearDown.
    std::unique_ptr<TCalendarForm> form;
};

// At the default width the side panel's lists show a typical task subject,
// a person's name and every kind of anniversary whole (in bold, as overdue
// tasks and today's anniversaries are drawn).
TEST_F(CalendarFormTest, TheSideListsShowTypicalSubjectsAndNamesWhole)
{
    show(QDate(2024, 1, 2));
    QFont bold = form->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The dates are represented by a row of zeros of the same length and shape. Texts with Polish
    // letters are decoded as UTF-8, while grid and field names are plain Latin-1.
    const struct
    {
        const char *grid, *field, *text;
    } cases[] = {{"TasksGrid", "subject", "Kupić prezent dla mamy"},
                 {"TasksGrid", "end_date", "0000-00-00"},
                 {"AnniversGrid", "display_name", "Łucja Wiśniewska"},
                 {"AnniversGrid", "annivers_type", "Rocznica ślubu"}};
    for (const auto &c : cases) {
        auto *grid = form->findChild<TZarvoDBGrid *>(QLatin1String(c.grid));
        ASSERT_NE(grid, nullptr) << c.grid;
        // indexOf gives -1 for a field without a column, and the next check stops the test there
        // before the number is used as a column.
        const int column = int(grid->ColumnFields().indexOf(QLatin1String(c.field)));
        ASSERT_GE(column, 0) << c.field;
        EXPECT_GE(grid->columnWidth(column), fm.horizontalAdvance(QString::fromUtf8(c.text)) + 8)
            << c.grid << " " << c.field;
    }
}

// The side list's deadline column is as wide as a date, and as a date with a
// time of day while a listed task ends at one; the subject takes the rest.
TEST_F(CalendarFormTest, TheSideTaskListsDeadlineIsAsWideAsItsDatesNeed)
{
    // The two tasks cover separate days, 2 to 3 January and 5 January, so each day chosen below
    // lists exactly one of them. The first ends at midnight and is listed as a bare date, the
    // second with its 14:30.
    for (const auto &[begin, end, subject] :
         {std::tuple{"2024-01-02 00:00:00.000", "2024-01-03 00:00:00.000",
                     "Przygotować sprawozdanie kwartalne"},
          std::tuple{"2024-01-05 00:00:00.000", "2024-01-05 14:30:00.000", "Spotkanie z klientem"}})
        dm->DocDB.Execute(QStringLiteral("INSERT INTO tasks (state, priority, complete_level, begin_date, "
                                         "end_date, subject) VALUES (1, 2, 0, ?, ?, ?)"),
                          {QString::fromLatin1(begin), QString::fromLatin1(end), QString::fromUtf8(subject)});
    show(QDate(2024, 1, 2));
    auto *grid = form->findChild<TZarvoDBGrid *>(QStringLiteral("TasksGrid"));
    ASSERT_NE(grid, nullptr);
    QFont bold = form->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int deadline = int(grid->ColumnFields().indexOf(QStringLiteral("end_date")));
    const int subject = int(grid->ColumnFields().indexOf(QStringLiteral("subject")));
    // Both widths are read at the same moment, so that they can be compared as shares of one grid
    // width.
    struct Seen
    {
        int deadline, subject;
    };
    // Moves the form to a day and waits until the grid holds the one expected row. Widths read
    // sooner could still be those of the day shown before.
    const auto showDay = [&](const QDate &day, const QString &listed) {
        form->LeftPanel().SetSelection(day, day);
        form->MonthCalendarSelChange(day);
        EXPECT_TRUE(zv::test::waitFor([&] {
            return grid->model()->rowCount() == 1 && grid->model()->index(0, deadline).data() == listed;
        })) << listed.toStdString();
        return Seen{grid->columnWidth(deadline), grid->columnWidth(subject)};
    };
    const Seen dated = showDay(QDate(2024, 1, 2), QStringLiteral("2024-01-03"));
    EXPECT_GE(dated.deadline, fm.horizontalAdvance(QStringLiteral("2024-01-03")) + 8);
    // The upper bound matters as much as the lower one: a column that had room for a time of day
    // all along would pass the first check but take that space from the subject.
    EXPECT_LT(dated.deadline, fm.horizontalAdvance(QStringLiteral("2024-01-03 14:30")));
    const Seen timed = showDay(QDate(2024, 1, 5), QStringLiteral("2024-01-05 14:30"));
    EXPECT_GE(timed.deadline, fm.horizontalAdvance(QStringLiteral("2024-01-05 14:30")) + 8);
    // What the deadline gains the subject loses, pixel for pixel. If the deadline grew from 80 to
    // 120, the subject would have to shrink by 40, so the grid's total stays the same.
    EXPECT_EQ(dated.subject - timed.subject, timed.deadline - dated.deadline);
    // Going back to the first day has to narrow the column again; a width that could only grow
    // would fail here.
    const Seen again = showDay(QDate(2024, 1, 2), QStringLiteral("2024-01-03"));
    EXPECT_EQ(again.deadline, dated.deadline);
    EXPECT_EQ(again.subject, dated.subject);
}

// Five entries cover the layout rules: two that overlap from 09:30 to 10:00, one alone at noon,
// one day-long, and one on the next day that must stay out of the view.
TEST_F(CalendarFormTest, DayViewPutsEntriesInTheirCellsOverlapsSideBySideAndDayLongOnTop)
{
    const qint64 a = appointment(QStringLiteral("Narada"), at(2024, 1, 2, 9), QTime(1, 0));
    const qint64 b = appointment(QStringLiteral("Telefon"), at(2024, 1, 2, 9, 30), QTime(1, 0));
    const qint64 c = appointment(QStringLiteral("Obiad"), at(2024, 1, 2, 12), QTime(0, 30));
    const qint64 d = appointment(QStringLiteral("Urlop"), at(2024, 1, 2), QTime(0, 0));
    // The flag is set in the row after storing and before the form opens, so the form reads the
    // entry as day-long from the start.
    dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET daylong=1 WHERE appointm_id=?"), {d});
    appointment(QStringLiteral("Jutro"), at(2024, 1, 3, 9), QTime(1, 0));
    show(QDate(2024, 1, 2));
    // Scrolling comes before any rectangle is read: entry and cell rectangles both shift with it
    // and compare only at the same scroll position.
    days()->ScrollToTime(QTime(8, 0));

    EXPECT_EQ(header(), QStringLiteral("<P align=\"center\">Spotkania</P>"));
    EXPECT_EQ(days()->NumberOfDays(), 1);
    EXPECT_EQ(days()->StartDate(), QDate(2024, 1, 2));
    const QRect ra = days()->EventRect(a), rb = days()->EventRect(b), rc = days()->EventRect(c);
    EXPECT_EQ(ra.top(), cellTop(0, QTime(9, 0)));
    EXPECT_EQ(rb.top(), cellTop(0, QTime(9, 30)));
    EXPECT_EQ(rc.top(), cellTop(0, QTime(12, 0)));
    // The bottom may differ from the next row's top by a border, hence the two pixels of
    // tolerance.
    EXPECT_NEAR(rc.bottom(), cellTop(0, QTime(12, 30)), 2);
    // The two that overlap share the column; the one alone takes its width.
    EXPECT_LT(ra.right(), rb.left());
    EXPECT_NEAR(ra.width(), rb.width(), 2);
    // The lone entry has to be about as wide as both neighbours together; the four pixels allow
    // for the gap and borders between them.
    EXPECT_GT(rc.width(), ra.width() + rb.width() - 4);
    // The day-long one lies in the row under the titles.
    const QRect rd = days()->EventRect(d);
    // The row for day-long entries begins where the column titles end and is AllDayHeight() high;
    // the entry has to lie wholly within it.
    EXPECT_GE(rd.top(), days()->TitleHeight());
    EXPECT_LE(rd.bottom(), days()->TitleHeight() + days()->AllDayHeight());
    // Narada, Telefon, Obiad and Urlop make four. A fifth would be Jutro from 3 January.
    EXPECT_EQ(days()->ShownEventIds().size(), 4u);
}

// Opened again in the view it was left in, the calendar is on today, not
// on the first day of the week or month that view selects around it.
class CalendarOpensOnToday : public CalendarFormTest, public testing::WithParamInterface<TCalLastView>
{
};

// Builds the form by hand, since show() would move it to a chosen day and hide which day it opened
// on.
TEST_P(CalendarOpensOnToday, InTheLastView)
{
    // A Thursday in mid-month tells the cases apart: a form that fell back to the first day of its
    // range would be on Monday the 14th or on the 1st.
    const QDate today(2026, 12, 17); // a Thursday
    // The form asks the fixture's clock for today, so the clock is set before the form is made.
    clock.set(QDateTime(today, QTime(9, 30)));
    settings.CalLastView = GetParam();
    form = std::make_unique<TCalendarForm>(*dm, host);
    form->resize(1100, 760);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QDateTime start;
    QTime duration;
    // The month view has a selected date of its own, and a new appointment has to start on that
    // same day. The week views are judged by the day view below.
    if (GetParam() == clvMonth) {
        EXPECT_EQ(form->MonthsView->SelectedDate(), today);
        form->GetNewAppointmentSpan(start, duration);
        EXPECT_EQ(start.date(), today);
    }
    EXPECT_LE(form->FirstDay(), today);
    EXPECT_GE(form->LastDay(), today);
    // Switching to a single day reveals which day the form kept: a week's range contains today
    // even when its Monday is the chosen day.
    form->ShowDayView->trigger();
    EXPECT_EQ(form->DaysView->StartDate(), today);
    EXPECT_EQ(range(), QStringLiteral("2026-12-17/2026-12-17"));
}

// The names become part of the test names, where the framework accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Views, CalendarOpensOnToday, testing::Values(clvMonth, clvWeek, clvWorkweek),
                         [](const testing::TestParamInfo<TCalLastView> &view) {
                             return view.param == clvMonth  ? std::string("Month")
                                    : view.param == clvWeek ? std::string("Week")
                                                            : std::string("WorkWeek");
                         });

// 12 August 2020 is a Wednesday, so its week runs from Monday the 10th to Sunday the 16th and the
// work week ends on Friday the 14th.
TEST_F(CalendarFormTest, WeekViewsSelectTheWeekAndShowItsRange)
{
    show(QDate(2020, 8, 12));
    form->ShowWorkWeek->trigger();
    EXPECT_EQ(days()->NumberOfDays(), 5);
    EXPECT_EQ(days()->StartDate(), QDate(2020, 8, 10));
    EXPECT_EQ(range(), QStringLiteral("2020-08-10/2020-08-14"));
    EXPECT_EQ(header(), QStringLiteral("<P align=\"center\">Spotkania (10 sierpnia-14 sierpnia)</P>"));
    // Choosing a view writes it to the settings at once; the next form opens from that value.
    EXPECT_EQ(settings.CalLastView, clvWorkweek);
    EXPECT_EQ(form->NextBtn->toolTip(), QStringLiteral("Następny tydzień"));

    form->ShowWeekView->trigger();
    EXPECT_EQ(range(), QStringLiteral("2020-08-10/2020-08-16"));
    EXPECT_EQ(header(), QStringLiteral("<P align=\"center\">Spotkania (10 sierpnia-16 sierpnia)</P>"));
    form->NextBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2020-08-17/2020-08-23"));
    // Two steps back from the week of the 17th pass the week of the 10th and end on the 3rd.
    form->PrevBtnClick();
    form->PrevBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2020-08-03/2020-08-09"));
    EXPECT_EQ(TCalendarForm::ColumnTitle(QDate(2020, 8, 12)), QString::fromUtf8("śr., 12 sie"));

    // Paging by weeks has moved the chosen day to the Monday, 3 August. The day view opens there,
    // and one step forward gives the 4th.
    form->ShowDayView->trigger();
    EXPECT_EQ(days()->NumberOfDays(), 1);
    form->NextBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2020-08-04/2020-08-04"));
    EXPECT_EQ(form->PrevBtn->toolTip(), QStringLiteral("Poprzedni dzień"));
}

// The form keeps a chosen day apart from the first day shown. The week view starts on the 10th,
// yet the month view must come back to the 12th.
TEST_F(CalendarFormTest, SwitchingViewsKeepsTheChosenDayNotTheWeeksFirst)
{
    show(QDate(2020, 8, 12));
    form->ShowWeekView->trigger();
    ASSERT_EQ(range(), QStringLiteral("2020-08-10/2020-08-16"));
    form->ShowMonthView->trigger();
    EXPECT_EQ(form->MonthsView->SelectedDate(), QDate(2020, 8, 12));

    // A day picked in the month calendar of the week view.
    form->ShowWorkWeek->trigger();
    EXPECT_EQ(days()->StartDate(), QDate(2020, 8, 10));
    // Takes the path of a pick in the panel's calendar. The week stays the same, so the chosen day
    // can be seen only after the next change of view.
    form->LeftPanel().SelChange(QDate(2020, 8, 13));
    form->ShowMonthView->trigger();
    EXPECT_EQ(form->MonthsView->SelectedDate(), QDate(2020, 8, 13));
    form->ShowDayView->trigger();
    EXPECT_EQ(range(), QStringLiteral("2020-08-13/2020-08-13"));
}

// A new appointment starts at noon of the month calendar's first selected
// day when no cells are selected: the chosen day in "Dzień", the week's
// Monday in the two week views. Cells selected give their own span.
TEST_F(CalendarFormTest, ANewAppointmentWithoutCellsStartsOnTheCalendarsFirstDay)
{
    show(QDate(2020, 8, 12));
    // Each row gives the date expected after picking Wednesday the 12th and after picking Friday
    // the 14th. The week views answer Monday the 10th for both, the day view answers the picked
    // day.
    const struct
    {
        QAction *view;
        QDate wednesday, friday;
    } cases[] = {{form->ShowWeekView, QDate(2020, 8, 10), QDate(2020, 8, 10)},
                 {form->ShowWorkWeek, QDate(2020, 8, 10), QDate(2020, 8, 10)},
                 {form->ShowDayView, QDate(2020, 8, 12), QDate(2020, 8, 14)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        c.view->trigger();
        for (const auto &[day, expected] :
             {std::pair{QDate(2020, 8, 12), c.wednesday}, std::pair{QDate(2020, 8, 14), c.friday}}) {
            form->LeftPanel().SelChange(day);
            // Selected cells take precedence over the calendar's day, so they are cleared to let
            // the calendar decide.
            days()->ClearCellSelection();
            QDateTime start;
            QTime duration;
            form->GetNewAppointmentSpan(start, duration);
            EXPECT_EQ(start.toString(Qt::ISODate), QDateTime(expected, QTime(12, 0)).toString(Qt::ISODate))
                << "calendar on " << day.toString(Qt::ISODate).toStdString();
        }
    }
    form->ShowWeekView->trigger();
    days()->ScrollToTime(QTime(8, 0));
    // Columns count from 0 on Monday the 10th, so column 4 is Friday the 14th. The result must be
    // that day at 13:00, not the Monday at noon.
    QTest::mouseClick(days()->viewport(), Qt::LeftButton, {}, cellCentre(4, QTime(13, 0)));
    ASSERT_TRUE(days()->SelectionValid());
    QDateTime start;
    QTime duration;
    form->GetNewAppointmentSpan(start, duration);
    EXPECT_EQ(start, QDateTime(QDate(2020, 8, 14), QTime(13, 0))) << "a cell gives its own day";
}

// Off days come as bits, Sunday in bit 0 up to Saturday in bit 6. The expected counts fit a week
// that runs from Monday to its last working day.
TEST_F(CalendarFormTest, TheWorkWeekCountsItsDaysByTheOffDays)
{
    const quint32 sunday = 1, saturday = 1u << 6;
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvWorkWeek, sunday), 6);
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvWorkWeek, 0), 7);
    // With just Saturday off, Sunday is still worked and ends the week, so Saturday stays inside
    // it and the count is 7, not 6.
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvWorkWeek, saturday), 7);
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvWorkWeek, sunday | saturday), 5);
    // Off days have no effect outside the work week: a full week keeps its seven days and a day
    // view its one.
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvWeekView, sunday | saturday), 7);
    EXPECT_EQ(TCalendarForm::DayCount(TCalendarForm::cvDayView, 0), 1);

    // Set before show(), since the form takes the off days from the settings when it opens. Monday
    // to Saturday then makes six columns.
    settings.CalOffDays = TZvDaysOfWeek{dowSunday};
    show(QDate(2020, 8, 12));
    form->ShowWorkWeek->trigger();
    EXPECT_EQ(days()->NumberOfDays(), 6);
    EXPECT_EQ(range(), QStringLiteral("2020-08-10/2020-08-15"));
}

// Range, header, selection and paging go by calendar months. February 2021 has 28 days and begins
// on a Monday, so it fills four whole weeks and its first shown day is the 1st.
TEST_F(CalendarFormTest, MonthViewGoesByWholeMonths)
{
    const qint64 a = appointment(QStringLiteral("Dentysta"), at(2021, 2, 15, 14, 30), QTime(0, 30));
    show(QDate(2021, 2, 15));
    form->ShowMonthView->trigger();
    EXPECT_TRUE(form->MonthsView->isVisible());
    EXPECT_FALSE(days()->isVisible());
    EXPECT_EQ(range(), QStringLiteral("2021-02-01/2021-02-28"));
    EXPECT_EQ(header(), QStringLiteral("<P align=\"center\">Spotkania (luty 2021)</P>"));
    EXPECT_EQ(settings.CalLastView, clvMonth);
    // Weeks start on the settings' day (Monday by default).
    EXPECT_EQ(form->MonthsView->FirstShown(), QDate(2021, 2, 1));
    // An entry without a line on screen gives an empty rectangle, so this is checked before the
    // rectangle's centre is used for a click.
    const QRect line = form->MonthsView->LineRect(a);
    ASSERT_FALSE(line.isEmpty());
    EXPECT_TRUE(form->MonthsView->DayRect(QDate(2021, 2, 15)).contains(line));

    // A click on the line selects it; the edit and delete actions follow.
    QTest::mouseClick(form->MonthsView, Qt::LeftButton, {}, line.center());
    EXPECT_EQ(form->MonthsView->SelectedEventId(), a);
    EXPECT_TRUE(form->DelAppointm->isEnabled());

    form->NextBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2021-03-01/2021-03-31"));
    EXPECT_EQ(form->MonthsView->DisplayDate(), QDate(2021, 3, 1));
    form->PrevBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2021-02-01/2021-02-28"));
    // Paging puts the chosen day on the first of the month. That is why the new appointment below
    // starts on 1 January although the form was opened on the 15th.
    form->PrevBtnClick();
    EXPECT_EQ(range(), QStringLiteral("2021-01-01/2021-01-31"));

    // With nothing selected a new appointment starts at noon of the chosen day.
    QDateTime start;
    QTime duration;
    form->GetNewAppointmentSpan(start, duration);
    EXPECT_EQ(start, at(2021, 1, 1, 12));
    EXPECT_EQ(duration, QTime(0, 30));
}

// A month of many rows: a crowded day shows its earliest lines, a longer one
// first at one start, and the month reads no more of a day than its cell
// shows; whoever wants every row gets them all, reachable by id.
TEST_F(CalendarFormTest, ABusyMonthShowsTheEarliestLinesOfACrowdedDayAndReadsNoMore)
{
    // One transaction spares a separate commit for each of the 700 rows.
    dm->DocDB.StartTransaction();
    for (int i = 0; i < 700; ++i) {
        // The remainder picks the day and the quotient the minute, so each of the 28 days gets 25
        // entries from 08:00 to 08:24. Entry 14 is on 15 February at 08:00, entry 42 on the same
        // day at 08:01.
        const QDateTime start(QDate(2021, 2, 1).addDays(i % 28), QTime(8, 0).addSecs(60 * (i / 28)));
        dm->DocDB.Execute(QStringLiteral("INSERT INTO appointments (created_on, last_modify, appointm_date, "
                                         "duration, subject, alarm_on, daylong, private) "
                                         "VALUES (?, ?, ?, '00:30:00', ?, 0, 0, 0)"),
                          {start, start, start, QStringLiteral("Wpis %1").arg(i)});
    }
    dm->DocDB.Commit();
    const QDate day(2021, 2, 15);
    // Starts together with entry 14 but lasts two hours against its half hour, so it has to come
    // first on the day.
    const qint64 longer = appointment(QStringLiteral("Dłuższy"), QDateTime(day, QTime(8, 0)), QTime(2, 0));
    show(day);
    form->ShowMonthView->trigger();
    // repaint() paints before it returns, so the lines are laid out and the rows read by the time
    // they are counted.
    form->repaint();

    // A change of day makes a new manager, so this reference holds only as long as nothing below
    // moves to another day.
    TScheduleManager &m = *form->ScheduleManager();
    // The table holds 701 rows. Fewer than 300 loaded means fewer than eleven a day on average, so
    // the limit for a day was applied while reading.
    EXPECT_LT(m.Count(), 300);
    // 15 February holds 26 entries from 08:00 on: the lines are the first
    // of them in the day's order, top to bottom.
    std::vector<qint64> ofDay{longer};
    // Builds the expected order by hand: entries 14, 42, 70 and so on are the 25 of 15 February,
    // one minute apart, after the longer one already in the list.
    for (int i = 14; i < 700; i += 28)
        ofDay.push_back(idOf(QStringLiteral("Wpis %1").arg(i)));
    std::vector<qint64> lines;
    int lastTop = -1;
    // Stops at the first entry without a line. Those before it have to lie inside the day's cell,
    // each lower than the last.
    for (qint64 id : ofDay) {
        const QRect line = form->MonthsView->LineRect(id);
        if (line.isEmpty())
            break;
        EXPECT_TRUE(form->MonthsView->DayRect(day).contains(line));
        EXPECT_GT(line.top(), lastTop);
        lastTop = line.top();
        lines.push_back(id);
    }
    ASSERT_GE(lines.size(), 2u);
    // Some entries have to stay hidden: ofDay[lines.size()] is used further down as the first of
    // them and would otherwise lie past the end.
    ASSERT_LT(lines.size(), ofDay.size());
    // No later entry may have a line, which makes the visible ones an unbroken run from the start
    // of the day.
    for (size_t i = lines.size(); i < ofDay.size(); ++i)
        EXPECT_TRUE(form->MonthsView->LineRect(ofDay[i]).isEmpty()) << i;
    QTest::mouseClick(form->MonthsView, Qt::LeftButton, {}, form->MonthsView->LineRect(longer).center());
    EXPECT_EQ(form->MonthsView->SelectedEventId(), longer);
    ASSERT_NE(form->SelectedEvent(), nullptr);
    EXPECT_EQ(form->SelectedEvent()->Id, longer);

    // A taller view reads more of each day and shows more lines.
    form->resize(form->width(), form->height() + 300);
    form->repaint();
    EXPECT_FALSE(form->MonthsView->LineRect(ofDay[lines.size()]).isEmpty());

    // Asking for a range by date lifts the limit for each day: all 701 rows are then in the
    // manager, those without a line included.
    m.EnsureLoaded(QDate(2021, 2, 1), QDate(2021, 2, 28));
    EXPECT_EQ(m.Count(), 701);
    // Steps of 99 take eight entries spread over different days, and each has to be found under
    // its own id with its own subject.
    for (int i = 0; i < 700; i += 99) {
        const qint64 id = idOf(QStringLiteral("Wpis %1").arg(i));
        const TScheduleEvent *e = m.Find(id);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->Id, id);
        EXPECT_EQ(e->Description, QStringLiteral("Wpis %1").arg(i));
    }
}

// The mark of a full day sits in its cell's corner: the last line's text
// stops short of it, or the mark reads as that text's own dots.
TEST_F(CalendarFormTest, AFullDaysLastLineLeavesRoomForTheMark)
{
    const QDate day(2021, 3, 10);
    std::vector<qint64> ids;
    // Twenty entries a quarter of an hour apart, from 08:00 to 12:45, with subjects too long for a
    // cell. They are more than a cell can show, which the loop below confirms at each height.
    for (int i = 0; i < 20; ++i)
        ids.push_back(appointment(QStringLiteral("Narada zespołu projektowego nr %1 w dużej sali").arg(i),
                                  QDateTime(day, QTime(8, 0).addSecs(900 * i)), QTime(0, 15)));
    show(day);
    form->ShowMonthView->trigger();
    TMonthView &view = *form->MonthsView;
    const QFontMetrics fm(view.font());
    // Remembers whether any of the tried heights brought the last line down to the mark.
    bool covered = false;
    // The last line reaches the mark's height in most, not all, cell heights.
    for (int extra = 0; extra < 2 * fm.height() && !covered; extra += 3) {
        form->resize(1100, 760 + extra);
        form->repaint();
        const QRect cell = view.DayRect(day);
        // Rebuilds the rectangle where the mark is drawn: one text line high at the bottom of the
        // cell, ending three pixels short of its right edge. It has to match the month view's
        // painting.
        const QRect mark(cell.right() - 3 - fm.horizontalAdvance(QStringLiteral("…")),
                         cell.bottom() - fm.height(), fm.horizontalAdvance(QStringLiteral("…")), fm.height());
        qint64 last = 0;
        // The ids are in order of time, so the last one that has a line is the lowest line in the
        // cell.
        for (qint64 id : ids)
            if (!view.LineRect(id).isEmpty())
                last = id;
        ASSERT_NE(last, 0);
        ASSERT_NE(last, ids.back());
        const QRect line = view.LineRect(last);
        // At this height the last line ends above the mark and may use the full width, so there is
        // nothing to compare.
        if (!line.intersects(mark))
            continue;
        covered = true;
        // The text begins two pixels inside its line. Its end has to stay left of the mark, which
        // a long subject can do only by being shortened.
        EXPECT_LE(line.left() + 2 + fm.horizontalAdvance(view.ShownText(last)), mark.left()) << extra;
        EXPECT_TRUE(view.ShownText(last).endsWith(QStringLiteral("…")));
    }
    // Without this the test would pass with nothing checked if no height made line and mark meet.
    EXPECT_TRUE(covered);
}

// Loading adjusts two kinds of end: an empty entry at 10:00 gets one second and ends at 10:00:01,
// and one ending exactly at midnight ends at 23:59:59 of its own day. One that truly crosses
// midnight keeps its end.
TEST_F(CalendarFormTest, LoadingCorrectsEmptyAndMidnightEnds)
{
    const qint64 empty = appointment(QStringLiteral("Zero"), at(2024, 1, 2, 10), QTime(0, 0));
    const qint64 midnight = appointment(QStringLiteral("Do północy"), at(2024, 1, 2, 22), QTime(2, 0));
    const qint64 across = appointment(QStringLiteral("Nocka"), at(2024, 1, 2, 23), QTime(2, 0));
    show(QDate(2024, 1, 2));
    form->ScheduleManager()->EnsureLoaded(QDate(2024, 1, 2), QDate(2024, 1, 2));
    // Each day change makes a new manager.
    const auto end = [this](qint64 id) {
        const TScheduleEvent *e = form->ScheduleManager()->Find(id);
        return e ? QDateTime(e->EndDate, QTime::fromMSecsSinceStartOfDay(e->EndMs)) : QDateTime();
    };
    EXPECT_EQ(end(empty), QDateTime(QDate(2024, 1, 2), QTime(10, 0, 1)));
    EXPECT_EQ(end(midnight), QDateTime(QDate(2024, 1, 2), QTime(23, 59, 59)));
    EXPECT_EQ(end(across), QDateTime(QDate(2024, 1, 3), QTime(1, 0)));
    // The one that crosses midnight shows in both columns of a week.
    form->ShowWeekView->trigger();
    EXPECT_EQ(days()->EventRects(across).size(), 2);
    // The end at 23:59:59 keeps this entry out of the next day's column; an end at 00:00 would
    // already belong to 3 January.
    EXPECT_EQ(days()->EventRects(midnight).size(), 1);
    // A refresh reads the row as stored.
    TScheduleManager &m = *form->ScheduleManager();
    ASSERT_NE(m.Find(midnight), nullptr);
    // Refreshing skips the adjustment made on loading, so 22:00 plus two hours is now midnight of
    // 3 January.
    m.RefreshEvent(*m.Find(midnight));
    EXPECT_EQ(end(midnight), QDateTime(QDate(2024, 1, 3), QTime(0, 0)));
}

// European clocks went forward on 31 March 2024, between the two dates of this series. Adding
// seven times 24 hours would put the second entry at 11:00.
TEST_F(CalendarFormTest, ASeriesAcrossTheClockChangeKeepsItsWallClockTime)
{
    TCalendarEntry e = editor(etAppointm);
    TCalendarEntryState s = e.NewState(QStringLiteral("Basen"), at(2024, 3, 27, 10), QTime(1, 0), QString());
    s.AlarmOn = false;
    s.RepeatOn = true;
    // One repeat on top of the first entry. The count is set before the end of the series is
    // recomputed from the state, and the rows below show two dates a week apart.
    s.OccurrNum = 1;
    s.RecomputeRepeatUntil(etAppointm);
    ASSERT_TRUE(e.Store(true, s));
    ASSERT_EQ(rows(QStringLiteral("SELECT appointm_date FROM appointments ORDER BY appointm_date")),
              QStringList({"2024-03-27 10:00:00", "2024-04-03 10:00:00"}));
    show(QDate(2024, 3, 27));
    // Eight columns from 27 March bring 3 April into column 7, so both entries are on screen
    // together and can be compared row by row.
    days()->SetNumberOfDays(8);
    days()->ScrollToTime(QTime(8, 0));
    const QStringList ids =
        rows(QStringLiteral("SELECT appointm_id FROM appointments ORDER BY appointm_date"));
    const QRect before = days()->EventRect(ids[0].toLongLong()),
                after = days()->EventRect(ids[1].toLongLong());
    EXPECT_EQ(before.top(), cellTop(0, QTime(10, 0)));
    EXPECT_EQ(after.top(), cellTop(7, QTime(10, 0)));
    EXPECT_EQ(before.height(), after.height());
}

// One alarm setting and what moving the entry must make of it.
struct AlarmCase
{
    const char *name;
    // Written to the alarm column as it is; the result of the move shows how each letter is
    // treated.
    const char *alarm;
    bool alarmOn;
    // The whole expected alarm_date as stored, whether recomputed or left alone.
    const char *movedAlarmDate; // after the move to 10:00
};

class CalendarDragTest : public CalendarFormTest, public testing::WithParamInterface<AlarmCase>
{
};

// Drags an entry from 09:00 to 10:00 and reads the row back, so the move is checked in the
// database and not just on screen.
TEST_P(CalendarDragTest, MovingAnEntryWritesItsStartAndAlarm)
{
    const AlarmCase &c = GetParam();
    const qint64 id = appointment(QStringLiteral("Spotkanie"), at(2024, 1, 2, 9), QTime(1, 0));
    // The planted alarm date, 07:00 on the day before, matches no offset from the entry's start. A
    // recomputed alarm can therefore be told from an untouched one.
    dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET alarm_on=?, alarm=?, alarm_before=15, "
                                     "alarm_before_unit='M', alarm_date='2024-01-01 07:00:00' "
                                     "WHERE appointm_id=?"),
                      {c.alarmOn ? 1 : 0, QString::fromLatin1(c.alarm), id});
    show(QDate(2024, 1, 2));
    days()->ScrollToTime(QTime(8, 0));
    const QRect r = days()->EventRect(id);
    ASSERT_FALSE(r.isEmpty());
    // Grab it in its first row and drop it two half hours lower.
    const QPoint grab(r.center().x(), cellCentre(0, QTime(9, 0)).y());
    QTest::mousePress(days()->viewport(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(days()->viewport(), QPoint(grab.x(), cellCentre(0, QTime(10, 0)).y()));
    QTest::mouseRelease(days()->viewport(), Qt::LeftButton, {},
                        QPoint(grab.x(), cellCentre(0, QTime(10, 0)).y()));
    EXPECT_EQ(
        rows(QStringLiteral("SELECT appointm_date, duration, alarm_date, last_modify FROM appointments")),
        QStringList({QStringLiteral("2024-01-02 10:00:00|01:00:00|%1|2024-01-02 08:00:00")
                         .arg(QLatin1String(c.movedAlarmDate))}));
}

// Fifteen minutes before the new start is 09:45 and after it 10:15. A fixed alarm date, or an
// alarm switched off, keeps the planted 07:00 of 1 January.
INSTANTIATE_TEST_SUITE_P(Alarms, CalendarDragTest,
                         testing::Values(AlarmCase{"Before", "B", true, "2024-01-02 09:45:00"},
                                         AlarmCase{"After", "A", true, "2024-01-02 10:15:00"},
                                         AlarmCase{"FixedDate", "D", true, "2024-01-01 07:00:00"},
                                         AlarmCase{"AlarmOff", "B", false, "2024-01-01 07:00:00"}),
                         [](const testing::TestParamInfo<AlarmCase> &param) { return param.param.name; });

// The start stays at 09:00 and just the duration may change, which tells stretching from moving.
TEST_F(CalendarFormTest, DraggingTheBottomEdgeLengthensTheEntry)
{
    const qint64 id = appointment(QStringLiteral("Warsztat"), at(2024, 1, 2, 9), QTime(1, 0));
    show(QDate(2024, 1, 2));
    days()->ScrollToTime(QTime(8, 0));
    const QRect r = days()->EventRect(id);
    // One pixel above the bottom lies within the strip that resizes; a press nearer the middle
    // would move the entry.
    const QPoint edge(r.center().x(), r.bottom() - 1);
    QTest::mousePress(days()->viewport(), Qt::LeftButton, {}, edge);
    // The end snaps to the bottom of the row under the mouse. Dropped in the 11:00 row it becomes
    // 11:30, so 09:00 to 11:30 gives a duration of 02:30.
    const QPoint to(edge.x(), cellCentre(0, QTime(11, 0)).y());
    QTest::mouseMove(days()->viewport(), to);
    QTest::mouseRelease(days()->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(rows(QStringLiteral("SELECT appointm_date, duration FROM appointments")),
              QStringList({"2024-01-02 09:00:00|02:30:00"}));
    EXPECT_NEAR(days()->EventRect(id).bottom(), cellTop(0, QTime(11, 30)), 2);
}

// A typed entry lives only in the view's schedule: it has a description but no row, and the
// actions that need a row have to leave it alone.
TEST_F(CalendarFormTest, TextTypedIntoACellShowsButIsNeverStored)
{
    show(QDate(2024, 1, 2));
    days()->ScrollToTime(QTime(8, 0));
    // Typing goes into the selected cells, so a cell is selected first. One cell spans one row,
    // here 13:00 for half an hour.
    QTest::mouseClick(days()->viewport(), Qt::LeftButton, {}, cellCentre(0, QTime(13, 0)));
    ASSERT_TRUE(days()->SelectionValid());
    QDateTime start;
    QTime duration;
    form->GetNewAppointmentSpan(start, duration);
    EXPECT_EQ(start, at(2024, 1, 2, 13));
    EXPECT_EQ(duration, QTime(0, 30));

    // The first key opens the editor and becomes its first letter. The other three go to the
    // editor itself, and together they make "Kawa".
    QTest::keyClicks(days(), QStringLiteral("K"));
    ASSERT_TRUE(days()->Editing());
    // The line edit is looked up by its object name once editing has begun.
    auto *editor = days()->findChild<QLineEdit *>(QStringLiteral("DaysViewEditor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("awa"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(days()->Editing());
    ASSERT_TRUE(days()->HasSelectedEvent());
    const TScheduleEvent *e = days()->SelectedEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Description, QStringLiteral("Kawa"));
    EXPECT_FALSE(e->HasRow());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM appointments")).toInt(), 0);
    // Edit, delete and the invitation pass it over.
    EXPECT_FALSE(form->SendInvitation->isEnabled());
    // Both handlers are called directly, because a disabled action ignores trigger(). The handlers
    // have to cope with an entry without a row themselves.
    form->DelAppointmExecute();
    form->SendInvitationExecute();
    EXPECT_TRUE(host.mail.messages.isEmpty());
    // It is gone after a reload.
    form->ReloadSchedule();
    EXPECT_TRUE(days()->ShownEventIds().empty());
}

// Two persons are invited, but just Anna has a default e-mail, contact 10. Piotr has none and must
// appear neither among the names nor among the addresses.
TEST_F(CalendarFormTest, TheInvitationGoesToThePersonsWithAnEMail)
{
    dm->DocDB.Execute(QStringLiteral("INSERT INTO address_book (address_id, display_name, default_e_mail_id) "
                                     "VALUES (1, 'Anna Nowak', 10), (2, 'Piotr Zieliński', NULL)"));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO contacts (contact_id, address_id, kind, number) "
                                     "VALUES (10, 1, 'E', 'anna@example.pl')"));
    TCalendarEntry e = editor(etAppointm);
    TCalendarEntryState s =
        e.NewState(QStringLiteral("Zebranie"), at(2024, 1, 2, 10), QTime(1, 0), QString());
    s.Place = QStringLiteral("Sala 2");
    s.Description = QStringLiteral("Plan roku");
    s.Members << TCalendarEntryState::Member{QVariant(), 1, true, QStringLiteral("I")}
              << TCalendarEntryState::Member{QVariant(), 2, true, QStringLiteral("I")};
    ASSERT_TRUE(e.Store(true, s));
    const qint64 id = idOf(QStringLiteral("Zebranie"));
    show(QDate(2024, 1, 2));
    days()->ScrollToTime(QTime(8, 0));
    // The invitation is made from the selected entry, and the click selects it. Panel 3 of the
    // host then counts one selected entry.
    QTest::mouseClick(days()->viewport(), Qt::LeftButton, {}, days()->EventRect(id).center());
    ASSERT_EQ(days()->SelectedEventId(), id);
    EXPECT_TRUE(form->SendInvitation->isEnabled());
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
    form->SendInvitation->trigger();
    // The recorded message joins its parts with bars: name, address, subject, text and an empty
    // last part. The text takes its lines from the stored entry's date, subject, place and
    // description.
    EXPECT_EQ(host.mail.messages,
              QStringList({QStringLiteral("Anna Nowak|Anna Nowak <anna@example.pl>|Zaproszenie|"
                                          "Zaproszenie na spotkanie dnia 2024-01-02 o godz. 10:00:00\n"
                                          "Temat: Zebranie\nMiejsce spotkania: Sala 2\nOpis: Plan roku|")}));
}

TEST_F(CalendarFormTest, GotoAppointmentShowsItsDayAndSelectsIt)
{
    // An earlier entry on the same day, so that showing the right day is not enough: the one asked
    // for has to be selected.
    appointment(QStringLiteral("Inne"), at(2024, 5, 6, 8), QTime(1, 0));
    const qint64 id = appointment(QStringLiteral("Lekarz"), at(2024, 5, 6, 15), QTime(0, 30));
    show(QDate(2024, 1, 2));
    // Starts from the month view, so that going to an appointment also has to switch to the day
    // view.
    form->ShowMonthView->trigger();
    EXPECT_TRUE(form->GotoAppointment(id));
    EXPECT_TRUE(days()->isVisible());
    EXPECT_EQ(form->FirstDay(), QDate(2024, 5, 6));
    EXPECT_EQ(days()->SelectedEventId(), id);
    // An id that is not there keeps the day.
    EXPECT_FALSE(form->GotoAppointment(id + 100));
    EXPECT_EQ(form->FirstDay(), QDate(2024, 5, 6));
    EXPECT_FALSE(days()->SelectionValid());
}

// The toolbar finds actions by name, so these names are a contract between the section and its
// host. Most are compared by pointer, which proves that toolbar and form share one action with one
// enabled state.
TEST_F(CalendarFormTest, TheSectionRegistersItsViewWithToolbarActionsAndMenus)
{
    InstallCalendarSection(host);
    ASSERT_TRUE(host.views[size_t(sectCalendar)]);
    auto view = std::make_unique<TCalendarSectionView>(*dm, host, nullptr);
    TCalendarForm *f = view->Form();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Kalendarz"));
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("DayView")), f->ShowDayView);
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("WorkWeekView")), f->ShowWorkWeek);
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("WeekView")), f->ShowWeekView);
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("MonthView")), f->ShowMonthView);
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("Action1")), f->NewAppointm);
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("Del")), f->DelAppointm);
    QStringList menus;
    for (QMenu *m : view->SectionMenus())
        menus << m->title();
    EXPECT_EQ(menus, QStringList({"&Widok", "&Zadanie", "&Rocznica", "&Spotkanie"}));
    // The actions for a new task and a new anniversary are recognised by their object names.
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("Action2"))->objectName(), QStringLiteral("NewTask"));
    EXPECT_EQ(view->ToolbarAction(QStringLiteral("Action3"))->objectName(), QStringLiteral("NewAnnivers"));
    QStringList items;
    // Each item becomes its text, a space and its shortcut. The invitation has no shortcut, which
    // leaves the space at the end of its expected string.
    for (QAction *a : f->AppointmMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + QLatin1Char(' ') + a->shortcut().toString());
    EXPECT_EQ(items,
              QStringList({QString::fromUtf8("&Nowe spotkanie Ctrl+N"), QString::fromUtf8("&Usuń Ctrl+D"),
                           "&Edytuj Ctrl+E", "-", QString::fromUtf8("&Wyślij zaproszenie... ")}));
    // The granularity is stored and the view keeps 08:00 on top.
    f->Granularity60->trigger();
    // The setting stores a number for the choice, 2 for hour rows, and not the minutes. With hour
    // rows 08:00 is row 8, where half-hour rows would have it in row 16.
    EXPECT_EQ(settings.CalGranularity, 2);
    EXPECT_EQ(f->DaysView->Granularity(), 60);
    EXPECT_EQ(f->DaysView->TopRow(), 8);
}

TEST_F(CalendarFormTest, KeysExtendTheCellsAndTheMonthStartsOnTheSettingsDay)
{
    // Set before the form opens, which takes the first weekday over into the month view.
    settings.CalStartOfWeek = dowSunday;
    show(QDate(2021, 2, 15));
    days()->ScrollToTime(QTime(8, 0));
    QTest::mouseClick(days()->viewport(), Qt::LeftButton, {}, cellCentre(0, QTime(9, 0)));
    // Shift with the down key extends the selection from the clicked cell: 09:00, then 09:30 and
    // 10:00 as well. Three half hours give 01:30 from 09:00.
    QTest::keyClick(days(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(days(), Qt::Key_Down, Qt::ShiftModifier);
    QDateTime start;
    QTime duration;
    form->GetNewAppointmentSpan(start, duration);
    EXPECT_EQ(start, at(2021, 2, 15, 9));
    EXPECT_EQ(duration, QTime(1, 30));
    // Selected cells are not entries, so the host's count stays at 0.
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 0"));

    form->ShowMonthView->trigger();
    // 1 February 2021 is a Monday, so a grid that begins on Sundays starts the day before. Its
    // weeks begin on 31 January and on 7, 14, 21 and 28 February, five in all.
    EXPECT_EQ(form->MonthsView->FirstShown(), QDate(2021, 1, 31));
    EXPECT_EQ(form->MonthsView->WeekCount(), 5); // 28 February is a Sunday
    EXPECT_EQ(form->MonthsView->SelectedDate(), QDate(2021, 2, 15));
}

// The settings dialog's OK reaches the open view: working hours, off days,
// first weekday, granularity and colours apply without a restart.
TEST_F(CalendarFormTest, ChangedSettingsApplyToTheOpenViewAtOnce)
{
    const qint64 id = appointment(QStringLiteral("Kolor"), at(2020, 8, 12, 10), QTime(1, 0));
    dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET cal_category_id=2 WHERE appointm_id=?"), {id});
    dm->DocDB.Execute(QStringLiteral("UPDATE cal_categories SET color=255 WHERE cal_category_id=2"));
    // The open view begins in a five-day work week without category colours, so that each setting
    // changed below has a visible effect.
    settings.CalLastView = clvWorkweek;
    settings.AppointmColored = false;
    // Builds the whole section view, not the fixture's form, because the notice of changed
    // settings arrives there and has to be passed on.
    TCalendarSectionView view(*dm, host, nullptr);
    view.resize(1100, 760);
    view.show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(&view));
    TCalendarForm *f = view.Form();
    f->LeftPanel().SetSelection(QDate(2020, 8, 12), QDate(2020, 8, 12));
    f->MonthCalendarSelChange(QDate(2020, 8, 12));
    ASSERT_EQ(f->DaysView->NumberOfDays(), 5);
    ASSERT_EQ(f->DaysView->ShownEventIds(), std::vector<qint64>{id});
    EXPECT_FALSE(f->ScheduleManager()->Find(id)->Color.isValid());

    settings.CalOffDays = TZvDaysOfWeek{dowSunday};
    settings.CalBeginWork = QTime(7, 0);
    settings.CalEndWork = QTime(15, 30);
    settings.CalStartOfWeek = dowSunday;
    settings.CalGranularity = 2;
    settings.AppointmColored = true;
    // Called through the base class, the interface that all sections share. Until this call the
    // open view keeps the old values.
    static_cast<TSectionView &>(view).SettingsChanged();

    EXPECT_EQ(f->DaysView->NumberOfDays(), 6);
    // The work week still starts on Monday the 10th although weeks now begin on Sunday; the first
    // weekday shows in the month view's columns. With Saturday worked, the range ends on the 15th.
    EXPECT_EQ(f->FirstDay(), QDate(2020, 8, 10));
    EXPECT_EQ(f->LastDay(), QDate(2020, 8, 15));
    EXPECT_EQ(f->DaysView->WorkBegin(), QTime(7, 0));
    EXPECT_EQ(f->DaysView->WorkEnd(), QTime(15, 30));
    // Bit 0 is Sunday, so Sunday alone is 1.
    EXPECT_EQ(f->DaysView->WeekendDays(), 1u);
    EXPECT_EQ(f->DaysView->Granularity(), 60);
    EXPECT_TRUE(f->Granularity60->isChecked());
    EXPECT_EQ(f->MonthsView->FirstWeekday(), int(Qt::Sunday));
    ASSERT_EQ(f->DaysView->ShownEventIds(), std::vector<qint64>{id});
    // Stored colours keep red in the lowest byte, so 255 is pure red.
    EXPECT_EQ(f->ScheduleManager()->Find(id)->Color, QColor(255, 0, 0));
}

// The previous and next buttons show the skin's menu pictures 99 and 107.
TEST_F(CalendarFormTest, PrevAndNextShowTheSkinsPictures)
{
    QList<int> asked;
    // Notes each request for one of the two pictures and gives no picture for anything else. It
    // refers to a local list, so it is removed again as soon as the form is open.
    zv::ui::setSkinImageSource([&asked](const QString &list, int index) {
        if (list != QLatin1String("Menu") || (index != 99 && index != 107))
            return QPixmap();
        asked << index;
        QPixmap p(16, 16);
        p.fill(Qt::red);
        return p;
    });
    show(QDate(2021, 2, 15));
    zv::ui::setSkinImageSource(nullptr);
    // The order matters: 99 goes to the previous button and 107 to the next, each asked for once.
    EXPECT_EQ(asked, QList<int>({99, 107}));
    for (QToolButton *b : {form->PrevBtn, form->NextBtn}) {
        EXPECT_FALSE(b->icon().isNull());
        // A tool button with an arrow type draws the arrow in place of its icon, so the picture
        // appears only with NoArrow.
        EXPECT_EQ(b->arrowType(), Qt::NoArrow);
    }
}

// After the dictionaries were edited, appointments take their category's
// new colour.
TEST_F(CalendarFormTest, EditedCategoriesRecolourTheSchedule)
{
    settings.AppointmColored = true;
    const qint64 id = appointment(QStringLiteral("Kolor"), at(2021, 2, 15, 10), QTime(1, 0));
    dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET cal_category_id=2 WHERE appointm_id=?"), {id});
    dm->DocDB.Execute(QStringLiteral("UPDATE cal_categories SET color=255 WHERE cal_category_id=2"));
    show(QDate(2021, 2, 15));
    form->repaint();
    ASSERT_TRUE(form->ScheduleManager()->Find(id));
    EXPECT_EQ(form->ScheduleManager()->Find(id)->Color, QColor(255, 0, 0));
    // Red is in the lowest byte and blue in the third: 16711680 is 255 times 65536, pure blue.
    dm->DocDB.Execute(QStringLiteral("UPDATE cal_categories SET color=16711680 WHERE cal_category_id=2"));
    form->CategoriesChanged();
    // Lets queued work run before the repaint, so the colour is read after the schedule has caught
    // up with the new categories.
    QApplication::processEvents();
    form->repaint();
    // Looked up again by id, since the events may have been read anew.
    ASSERT_TRUE(form->ScheduleManager()->Find(id));
    EXPECT_EQ(form->ScheduleManager()->Find(id)->Color, QColor(0, 0, 255));
}

// Whether a widget paints colour `c` anywhere in `r`.
bool holds(QWidget *view, const QRect &r, const QColor &c)
{
    // Renders the part `r`, in the widget's own coordinates, into an image without reading the
    // screen. Colours have to match exactly, so blended edge pixels don't count.
    const QImage image = view->grab(r).toImage();
    // Bounded by the image, not by `r`: on a scaled display the image has more pixels than the
    // rectangle.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == c)
                return true;
    return false;
}

// An entry shows its category's picture in the day and month views; after
// another skin is loaded the views take its pictures.
TEST_F(CalendarFormTest, EntriesShowTheirCategorysPictureFromTheSkin)
{
    QColor shown = Qt::red;
    // Serves one picture, number 7 of the Calendar list, as a solid square in the current value of
    // `shown`. Changing that variable stands for loading another skin.
    zv::ui::setSkinImageSource([&shown](const QString &list, int index) {
        if (list != QLatin1String("Calendar") || index != 7)
            return QPixmap();
        QPixmap p(12, 12);
        p.fill(shown);
        return p;
    });
    // The source refers to the local `shown`, so it has to be removed on every way out of the
    // test, a failed ASSERT included.
    const auto unset = qScopeGuard([] { zv::ui::setSkinImageSource(nullptr); });
    const qint64 id = appointment(QStringLiteral("Obrazek"), at(2021, 2, 15, 10), QTime(2, 0));
    dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET cal_category_id=2 WHERE appointm_id=?"), {id});
    dm->DocDB.Execute(QStringLiteral("UPDATE cal_categories SET picture_id=7 WHERE cal_category_id=2"));
    show(QDate(2021, 2, 15));
    form->repaint();
    EXPECT_TRUE(holds(days()->viewport(), days()->EventRect(id), Qt::red));

    shown = Qt::green;
    // Changing the source alone is not noticed: this call makes the views fetch their pictures
    // again.
    form->SkinChanged();
    form->repaint();
    EXPECT_TRUE(holds(days()->viewport(), days()->EventRect(id), Qt::green));

    // The month view was hidden when the skin changed and still has to show the new picture.
    form->ShowMonthView->trigger();
    form->repaint();
    EXPECT_TRUE(holds(form->MonthsView, form->MonthsView->LineRect(id), Qt::green));
}

// Whatever the month view shows anew (a selected line, another selected
// day, an entry written, the colours) is in its next paint.
TEST_F(CalendarFormTest, TheMonthViewPaintsWhatChanged)
{
    const qint64 a = appointment(QStringLiteral("Dentysta"), at(2021, 2, 15, 14, 30), QTime(0, 30));
    show(QDate(2021, 2, 15));
    form->ShowMonthView->trigger();
    TMonthView *view = form->MonthsView;
    const auto has = [view](const QRect &r, const QColor &c) { return holds(view, r, c); };
    // Taken from the view's own palette, so the check holds under any style as long as the line
    // isn't already painted in that colour, which is tested first.
    const QColor highlight = view->palette().color(QPalette::Highlight);
    const QRect line = view->LineRect(a);
    ASSERT_FALSE(line.isEmpty());
    EXPECT_FALSE(has(line, highlight));

    QTest::mouseClick(view, Qt::LeftButton, {}, line.center());
    EXPECT_TRUE(has(line, highlight));
    const QRect other = view->DayRect(QDate(2021, 2, 17));
    // Clicking the empty middle of another day has to take the highlight off the line as well as
    // select that day.
    QTest::mouseClick(view, Qt::LeftButton, {}, other.center());
    EXPECT_FALSE(has(line, highlight));
    // The 17th is selected in this image. Once the 18th is clicked, the same cell has to look
    // different, without naming the colours used.
    const QImage selectedDay = view->grab(other).toImage();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->DayRect(QDate(2021, 2, 18)).center());
    EXPECT_NE(view->grab(other).toImage(), selectedDay);

    const qint64 b = appointment(QStringLiteral("Fryzjer"), at(2021, 2, 16, 9), QTime(1, 0));
    // The entry was stored behind the form's back, so the schedule is reloaded before its line is
    // looked for.
    form->ReloadSchedule();
    const QImage before = view->grab(view->DayRect(QDate(2021, 2, 16))).toImage();
    ASSERT_FALSE(view->LineRect(b).isEmpty());
    EXPECT_TRUE(view->DayRect(QDate(2021, 2, 16)).contains(view->LineRect(b)));
    // Selects by call instead of a click, which has to lead to a new paint just the same.
    view->SelectEvent(b);
    EXPECT_TRUE(has(view->LineRect(b), highlight));
    EXPECT_NE(view->grab(view->DayRect(QDate(2021, 2, 16))).toImage(), before);

    // A colour that occurs nowhere else in the view, so finding it proves that the cell was
    // painted with the new palette.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    view->setPalette(palette);
    EXPECT_TRUE(has(view->DayRect(QDate(2021, 2, 17)), QColor(1, 2, 3)));
}

// A task completed elsewhere (the tasks section, a reminder) leaves the
// calendar's list of its day at once: done tasks show on the day they were
// done.
TEST_F(CalendarFormTest, ATaskCompletedElsewhereLeavesTheDayListAtOnce)
{
    TCalendarEntry e = editor(etTask);
    TCalendarEntryState s = e.NewState(QStringLiteral("Raport"), at(2021, 2, 15, 9), QTime(1, 0), QString());
    s.AlarmOn = false;
    ASSERT_TRUE(e.Store(true, s));
    // The subject has to be unique among the tasks, as the id is found by it.
    const int id = value(QStringLiteral("SELECT task_id FROM tasks WHERE subject='Raport'")).toInt();
    show(QDate(2021, 2, 15));
    auto *lists = form->findChild<TCalendarDayLists *>();
    ASSERT_NE(lists, nullptr);
    // Locate also moves the query to the row it finds, so the field read next belongs to this
    // task.
    ASSERT_TRUE(lists->TasksQuery.Locate(QStringLiteral("task_id"), id));
    EXPECT_TRUE(lists->TasksQuery.FieldByName(QStringLiteral("completed_on")).IsNull());
    // Works on the database module and knows nothing of the form. No reload or event processing
    // stands between it and the next check, so the list has to follow within the call.
    ToggleTaskCompleted(*dm, id);
    EXPECT_FALSE(lists->TasksQuery.Locate(QStringLiteral("task_id"), id));
}

// Ctrl+N opens a new task from the schedule views; the anniversary list
// keeps it for a new anniversary.
TEST_F(CalendarFormTest, CtrlNInTheViewsIsANewTask)
{
    show(QDate(2021, 2, 15));
    // The same key is tried in both views; the second round first switches to the month view,
    // since a hidden widget can't take the focus.
    for (QWidget *w : {static_cast<QWidget *>(days()), static_cast<QWidget *>(form->MonthsView)}) {
        if (w == form->MonthsView)
            form->ShowMonthView->trigger();
        // The editor of the first round had the focus.
        form->activateWindow();
        ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
        w->setFocus();
        QString caption;
        // Registered before the key is sent: the dialog is modal, so keyClick doesn't return until
        // it is closed. The dialog is rejected so that no task is stored.
        whenModal<TCalendarEntryDlg>([&](TCalendarEntryDlg &dlg) {
            caption = dlg.windowTitle();
            dlg.reject();
        });
        QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
        // If no dialog opened, the caption is still empty and the comparison fails.
        EXPECT_EQ(caption, QStringLiteral("Zadanie")) << w->objectName().toStdString();
    }
}

} // namespace

// Scrolled near the day's end, whatever the view's height, the top row is
// whole: its hour is never cut in half.
TEST_F(CalendarFormTest, DayViewScrollsToWholeRows)
{
    show(QDate(2024, 1, 2));
    // Varied heights, so that the visible part is not a whole number of rows each time.
    for (const int height : {500, 537, 611, 733}) {
        form->resize(form->width(), height);
        // Lets the resize reach the view before it is scrolled, as the scroll range depends on its
        // height.
        QCoreApplication::processEvents();
        // 06:00 can be brought to the top at these heights, while 20:00 and 23:30 run into the end
        // of the day, where the scroll range could stop in the middle of a row.
        for (const QTime time : {QTime(6, 0), QTime(20, 0), QTime(23, 30)}) {
            days()->ScrollToTime(time);
            // The scroll position is in pixels, so a remainder of 0 after division by the row
            // height means that a row begins exactly at the top.
            EXPECT_EQ(days()->verticalScrollBar()->value() % days()->CellRect(0, 1).height(), 0)
                << height << ' ' << time.toString().toStdString();
        }
    }
}
