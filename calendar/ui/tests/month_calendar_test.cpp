/*
 * Checks the month calendar widget by sending it mouse and key events and reading back its
 * selection, the month shown and the signals sent. Positions come from the widget's own day and
 * arrow rectangles, so the tests hold whatever its size or font. The fixture fixes the clock and
 * starts from a one-day selection in March 2024, and signal spies are created just before the
 * steps whose signals they count.
 */
#include "calendar/ui/month_calendar.h"
#include "platform/core/clock.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class MonthCalendarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        calendar.SetMultiSelect(true, 31);
        // The widget is never shown here, so it is given its size by hand before day rectangles
        // are asked for.
        calendar.resize(calendar.sizeHint());
        calendar.SetSelection(QDate(2024, 3, 1), QDate(2024, 3, 1));
    }
    // Centre of the day's cell in widget coordinates; the day must lie in the grid currently
    // shown.
    QPoint at(const QDate &day) const { return calendar.DayRect(day).center(); }

    // The order of these members matters: the clock must exist before it is put in use, and both
    // before the calendar is built, so that it starts with 12 March 2024 as today.
    zv::FixedClock clock{QDateTime(QDate(2024, 3, 12), QTime(9, 0))};
    zv::ScopedClock useClock{clock};
    TZvMonthCalendar calendar;
};

TEST_F(MonthCalendarTest, ShowsTheWeeksOfTheMonthFromMonday)
{
    EXPECT_EQ(calendar.FirstShown(), QDate(2024, 3, 1));
    // 1 March 2024 is a Friday, so a grid starting on Monday opens four days earlier, on 26
    // February. Starting on Sunday adds one more day, the 25th.
    EXPECT_EQ(calendar.FirstCellDate(), QDate(2024, 2, 26));
    EXPECT_EQ(calendar.DateAt(at(QDate(2024, 3, 31))), QDate(2024, 3, 31));
    EXPECT_EQ(TZvMonthCalendar::MonthName(10), QStringLiteral("Październik"));
    EXPECT_EQ(TZvMonthCalendar::DayName(Qt::Wednesday), QStringLiteral("Śr"));
    calendar.SetFirstDayOfWeek(Qt::Sunday);
    EXPECT_EQ(calendar.FirstCellDate(), QDate(2024, 2, 25));
}

TEST_F(MonthCalendarTest, DraggingSelectsARunOfDaysAndReportsItsFirstDayOnce)
{
    QSignalSpy picked(&calendar, &TZvMonthCalendar::SelChange);
    QTest::mousePress(&calendar, Qt::LeftButton, {}, at(QDate(2024, 3, 20)));
    // A Qt move event names no changed button and lists the held one separately; without the left
    // button there it would not be a drag.
    QMouseEvent move(QEvent::MouseMove, at(QDate(2024, 3, 12)), calendar.mapToGlobal(at(QDate(2024, 3, 12))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&calendar, &move);
    EXPECT_TRUE(picked.isEmpty());
    QTest::mouseRelease(&calendar, Qt::LeftButton, {}, at(QDate(2024, 3, 12)));
    // The drag ran backwards, from the 20th to the 12th, yet the ends are reported in date order.
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 3, 12));
    EXPECT_EQ(calendar.LastDay(), QDate(2024, 3, 20));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toDate(), QDate(2024, 3, 12));

    // Shift+click stretches the run from where it began.
    QTest::mouseClick(&calendar, Qt::LeftButton, Qt::ShiftModifier, at(QDate(2024, 3, 25)));
    // The anchor is the 20th, where the drag was pressed, and not the 12th, so the days before it
    // drop out.
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 3, 20));
    EXPECT_EQ(calendar.LastDay(), QDate(2024, 3, 25));
    // A plain click is one day again.
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, at(QDate(2024, 3, 5)));
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 3, 5));
    EXPECT_EQ(calendar.LastDay(), QDate(2024, 3, 5));
}

TEST_F(MonthCalendarTest, ARunStopsAtTheLongestAllowed)
{
    calendar.SetMultiSelect(true, 7);
    calendar.SetSelection(QDate(2024, 3, 4), QDate(2024, 3, 4));
    QTest::mouseClick(&calendar, Qt::LeftButton, Qt::ShiftModifier, at(QDate(2024, 3, 28)));
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 3, 4));
    // The limit counts both ends: seven days from the 4th end on the 10th, although the click was
    // on the 28th.
    EXPECT_EQ(calendar.LastDay(), QDate(2024, 3, 10));

    // With multiple selection off, Shift is ignored and the clicked day replaces the old one.
    calendar.SetMultiSelect(false);
    QTest::mouseClick(&calendar, Qt::LeftButton, Qt::ShiftModifier, at(QDate(2024, 3, 28)));
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 3, 28));
    EXPECT_EQ(calendar.LastDay(), QDate(2024, 3, 28));
}

TEST_F(MonthCalendarTest, ArrowsAndKeysChangeTheMonth)
{
    QSignalSpy shown(&calendar, &TZvMonthCalendar::MonthShown);
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.NextRect().center());
    EXPECT_EQ(calendar.FirstShown(), QDate(2024, 4, 1));
    ASSERT_EQ(shown.count(), 1);
    // Picking a day of the next month brings it.
    calendar.SetSelection(QDate(2024, 3, 31), QDate(2024, 3, 31));
    // Created after SetSelection(), so that it counts the key press alone.
    QSignalSpy picked(&calendar, &TZvMonthCalendar::SelChange);
    QTest::keyClick(&calendar, Qt::Key_Right);
    EXPECT_EQ(calendar.FirstDay(), QDate(2024, 4, 1));
    EXPECT_EQ(calendar.FirstShown(), QDate(2024, 4, 1));
    EXPECT_EQ(picked.count(), 1);
}

TEST_F(MonthCalendarTest, BoldDaysAreKept)
{
    calendar.SetBoldDays({QDate(2024, 3, 8), QDate(2024, 3, 9)});
    EXPECT_TRUE(calendar.IsBold(QDate(2024, 3, 8)));
    // The day right after the bold ones, to catch a run that reaches too far.
    EXPECT_FALSE(calendar.IsBold(QDate(2024, 3, 10)));
}

} // namespace
