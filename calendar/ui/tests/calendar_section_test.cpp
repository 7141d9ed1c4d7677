/*
 * Drives the calendar's section view through a stub host and checks the results in the database,
 * in the view's properties and in a printed PDF read back as text. Tests that need rows store them
 * first and then call open(), which writes the layout into the shared settings, builds the view on
 * dm and moves it to a day. Services are called by name with string arguments through request(),
 * and the user's answers are queued in a script before the call that asks. The last test saves
 * pictures to a folder and is skipped unless an environment variable names one.
 */
#include "calendar/doc_calendar_operations.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/calendar_left_panel.h"
#include "calendar/ui/calendar_section.h"
#include "calendar/ui/days_printout.h"
#include "calendar/ui/days_view.h"
#include "foundation/settings.h"
#include "platform/db/table.h"
#include "services/sections/print_target.h"
#include "services/sections/section_host.h"
#include "testsupport/program_skin.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::CalendarIdentityTest;
using zv::ui::Button;

using zv::test::at;

// The stub host with the calendar's section view open, as the main window
// has it while the print dialog or the summary page asks for a service.
class CalendarViewHost : public zv::test::SectionHostStub
{
public:
    // Borrowed from the fixture, whose view member owns the widget. It is null until open() has
    // run, so SectionView() then answers null for the calendar too.
    QWidget *calendar = nullptr;
    QWidget *SectionView(TZarvoSection section) const override
    {
        return section == sectCalendar ? calendar : nullptr;
    }
};

// Each page's text of a PDF file as pdftotext reads it.
QStringList pdfPages(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    // A pdftotext that is missing or needs more than a minute is not reported here; the output is
    // then empty or cut short, which shows in the caller's page count. Empty output splits into
    // one empty piece, dropped below, so the list comes back empty.
    p.waitForFinished(60000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext closes a page with a form feed, so two pages arrive as A, feed, B, feed and split
    // into A, B and an empty tail. Just one tail is removed, so a blank last page still counts.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Joins the database fixture with settings, a host and a view. SetUp() leaves the view unbuilt so
// that a test can store rows and change settings before open().
class CalendarSectionTest : public CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        settings.SetDefaults();
        // dm holds a pointer to the fixture's settings, so a test changes the member directly and
        // need not assign it again.
        dm->Settings = &settings;
        InstallCalendarSection(host);
    }
    void TearDown() override
    {
        // The view was built on dm, so it has to go before the base class takes its part down.
        // Left to the member's destructor it would live on until after TearDown().
        view.reset();
        CalendarIdentityTest::TearDown();
    }
    void open(const QDate &day, TCalLastView layout)
    {
        // The layout must be in the settings before the view is constructed, since it is not
        // passed to the constructor.
        settings.CalLastView = layout;
        view = std::make_unique<TCalendarSectionView>(*dm, host, nullptr);
        host.calendar = view.get();
        view->resize(1100, 760);
        view->show();
        // A failure here returns from open() alone: the calling test carries on, with the day not
        // yet selected.
        ASSERT_TRUE(zv::test::waitForWindowExposed(view.get()));
        // Together these two calls stand for a user picking the day: the panel marks it, then the
        // form's handler is told of it.
        form()->LeftPanel().SetSelection(day, day);
        form()->MonthCalendarSelChange(day);
    }
    TCalendarForm *form() const { return view->Form(); }
    qint64 appointment(const QString &subject, const QDateTime &start, const QTime &duration)
    {
        TCalendarEntry e = editor(etAppointm);
        TCalendarEntryState s = e.NewState(subject, start, duration, QString());
        s.AlarmOn = false;
        EXPECT_TRUE(e.Store(true, s));
        // The id is looked up by subject, so subjects must be unique within a test. The text is
        // pasted into the SQL as it is, so it must not contain an apostrophe.
        return value(QStringLiteral("SELECT appointm_id FROM appointments WHERE subject='%1'").arg(subject))
            .toLongLong();
    }
    int task(const QString &subject)
    {
        TCalendarEntry e = editor(etTask);
        EXPECT_TRUE(e.Store(true, e.NewState(subject, at(2024, 1, 2), QTime(), QString())));
        return value(QStringLiteral("SELECT task_id FROM tasks WHERE subject='%1'").arg(subject)).toInt();
    }
    void request(const QString &name, const QStringList &arguments)
    {
        // value() on an unknown name would return a default-built entry, so the name is checked
        // first and a missing service fails with its name in the message.
        ASSERT_TRUE(host.services.contains(name)) << name.toStdString();
        host.services.value(name)(arguments);
    }

    TZvSettings settings;
    CalendarViewHost host;
    // Declared after settings and host so that it is destroyed before them.
    std::unique_ptr<TCalendarSectionView> view;
};

// The print dialog's printout of the work week on a machine without a
// printer: a PDF file the user names, the header as title, the columns
// "ddd, dd MMM", 48 rows a page and every page as many times as copies.
TEST_F(CalendarSectionTest, PrintDaysPrintsTheWorkWeekToTheChosenPdfFile)
{
    // 12 August 2020 is a Wednesday, so the work week runs from Monday the 10th to Friday the
    // 14th. The first two appointments fall inside it, the Saturday one outside.
    appointment(QStringLiteral("Narada"), at(2020, 8, 11, 9), QTime(1, 0));
    appointment(QStringLiteral("Obiad"), at(2020, 8, 13, 14), QTime(0, 30));
    appointment(QStringLiteral("Sobota"), at(2020, 8, 15, 10), QTime(1, 0));
    settings.CalGranularity = 0; // 15 minutes: 96 rows, two pages
    open(QDate(2020, 8, 12), clvWorkweek);
    ASSERT_EQ(form()->DaysView->NumberOfDays(), 5);

    const QString file = dir.filePath(QStringLiteral("dni.pdf"));
    int asked = 0;
    const auto printers = zv::print::PrinterNames;
    const auto pdf = zv::print::ChoosePdfFile;
    // The two hooks are shared by the whole program, so the guard puts them back even when an
    // ASSERT leaves the test early. It is declared after file and asked, which the replacement
    // captures by reference, and so runs before they are gone.
    const auto restore = qScopeGuard([&] {
        zv::print::PrinterNames = printers;
        zv::print::ChoosePdfFile = pdf;
    });
    zv::print::PrinterNames = [] { return QStringList(); };
    zv::print::ChoosePdfFile = [&](QWidget *) {
        ++asked;
        return file;
    };
    request(QStringLiteral("PrintDays"), {QStringLiteral("Mój tydzień"), QStringLiteral("2")});

    EXPECT_EQ(asked, 1);
    const QStringList pages = pdfPages(file);
    // Two pages times two copies. The copies come as whole sets, 1 2 1 2, hence page 2 equals page
    // 0 and page 3 equals page 1.
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[2], pages[0]);
    EXPECT_EQ(pages[3], pages[1]);
    for (const QString &page : pages.mid(0, 2)) {
        EXPECT_THAT(page.toStdString(), testing::HasSubstr("Mój tydzień"));
        for (const char *title :
             {"pon., 10 sie", "wt., 11 sie", "śr., 12 sie", "czw., 13 sie", "pt., 14 sie"})
            EXPECT_THAT(page.toStdString(), testing::HasSubstr(title));
        EXPECT_THAT(page.toStdString(), testing::Not(testing::HasSubstr("sob., 15 sie")));
    }
    // Rows 00:00-11:45 on the first page, 12:00-23:45 on the second.
    EXPECT_THAT(pages[0].toStdString(), testing::HasSubstr("11:00"));
    // With four rows an hour, 9:00 is row 36 and belongs to the first 48; 14:00 is row 56 and
    // falls on the second page.
    EXPECT_THAT(pages[0].toStdString(), testing::HasSubstr("Narada"));
    EXPECT_THAT(pages[0].toStdString(), testing::Not(testing::HasSubstr("12:00")));
    EXPECT_THAT(pages[1].toStdString(), testing::HasSubstr("12:00"));
    EXPECT_THAT(pages[1].toStdString(), testing::HasSubstr("23:00"));
    EXPECT_THAT(pages[1].toStdString(), testing::HasSubstr("Obiad"));
    EXPECT_THAT(pages[1].toStdString(), testing::Not(testing::HasSubstr("Narada")));

    // Cancelling the file prints nothing.
    QFile::remove(file);
    // The file of the first run is removed beforehand, or the check below would find it. The guard
    // above undoes this replacement as well.
    zv::print::ChoosePdfFile = [](QWidget *) { return QString(); };
    request(QStringLiteral("PrintDays"), {QStringLiteral("Mój tydzień"), QStringLiteral("1")});
    EXPECT_FALSE(QFile::exists(file));
}

// The print dialog reads the layout and the month calendar's days from the
// section view's properties, kept up to date as the user moves.
TEST_F(CalendarSectionTest, TheViewTellsItsLayoutAndDaysThroughProperties)
{
    open(QDate(2020, 8, 12), clvDay);
    // Layout, first and last day are joined into one string, so a single comparison catches a
    // layout that changed without its dates.
    const auto state = [this] {
        return view->property("zvDaysLayout").toString() + QLatin1Char(' ') +
               view->property("zvMonthFirstDate").toDate().toString(Qt::ISODate) + QLatin1Char(' ') +
               view->property("zvMonthLastDate").toDate().toString(Qt::ISODate);
    };
    EXPECT_EQ(state(), QStringLiteral("day 2020-08-12 2020-08-12"));
    form()->NextBtnClick();
    EXPECT_EQ(state(), QStringLiteral("day 2020-08-13 2020-08-13"));
    // The new range is taken around the current day, Thursday the 13th, which gives Monday the
    // 10th to Friday the 14th.
    form()->ShowWorkWeek->trigger();
    EXPECT_EQ(state(), QStringLiteral("workweek 2020-08-10 2020-08-14"));
    form()->ShowWeekView->trigger();
    EXPECT_EQ(state(), QStringLiteral("week 2020-08-10 2020-08-16"));
    form()->ShowMonthView->trigger();
    EXPECT_EQ(state(), QStringLiteral("month 2020-08-01 2020-08-31"));
    // The step follows the layout: one day earlier in this test, a whole month here.
    form()->NextBtnClick();
    EXPECT_EQ(state(), QStringLiteral("month 2020-09-01 2020-09-30"));
}

// The summary page ticks a task done and back; the calendar's task list
// follows at once.
TEST_F(CalendarSectionTest, ToggleTaskCompletedFlipsTheTaskAndTheOpenListFollows)
{
    const int id = task(QStringLiteral("Raport"));
    open(QDate(2024, 1, 2), clvDay);
    request(QStringLiteral("ToggleTaskCompleted"), {QString::number(id)});
    // The table holds a single task, so the queries need no WHERE. Completion shows in two
    // columns, a date in completed_on and 3 in state.
    EXPECT_FALSE(value(QStringLiteral("SELECT completed_on FROM tasks")).isNull());
    EXPECT_EQ(value(QStringLiteral("SELECT state FROM tasks")).toInt(), 3);
    request(QStringLiteral("ToggleTaskCompleted"), {QString::number(id)});
    EXPECT_TRUE(value(QStringLiteral("SELECT completed_on FROM tasks")).isNull());
    // Unknown or missing ids change nothing.
    request(QStringLiteral("ToggleTaskCompleted"), {QString::number(id + 10)});
    // The task is open again by now, so a stray toggle from either call would fill completed_on
    // and be caught below.
    request(QStringLiteral("ToggleTaskCompleted"), {});
    EXPECT_TRUE(value(QStringLiteral("SELECT completed_on FROM tasks")).isNull());
}

// Tasks and appointments are deleted through the editor's question; an
// anniversary goes without one.
TEST_F(CalendarSectionTest, DeleteCalendarItemAsksForTasksAndAppointmentsOnly)
{
    const int taskId = task(QStringLiteral("Raport"));
    const qint64 apptId = appointment(QStringLiteral("Narada"), at(2024, 1, 2, 9), QTime(1, 0));
    TZvTable &a = dm->Annivers;
    if (!a.Active())
        a.Open();
    a.Append();
    a.FieldByName(QStringLiteral("annivers_date")).SetAsDate(QDate(1980, 1, 3));
    a.Post();
    // Read after Post(), while the new record is still the current one.
    const int anniversId = a.FieldByName(QStringLiteral("annivers_id")).AsInteger();
    open(QDate(2024, 1, 2), clvDay);
    // Only the appointment counts here. This starting value gives the later check for an empty
    // list its meaning.
    ASSERT_EQ(form()->DaysView->ShownEventIds().size(), 1u);

    // The answer must be queued before the request, because the question is asked while the
    // service runs. No keeps the row, Yes removes it.
    script->pushAnswer(Button::No);
    request(QStringLiteral("DeleteCalendarItem"), {QStringLiteral("task"), QString::number(taskId)});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 1);
    script->pushAnswer(Button::Yes);
    request(QStringLiteral("DeleteCalendarItem"), {QStringLiteral("task"), QString::number(taskId)});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt(), 0);

    script->pushAnswer(Button::Yes);
    request(QStringLiteral("DeleteCalendarItem"), {QStringLiteral("appointment"), QString::number(apptId)});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM appointments")).toInt(), 0);
    // Nothing reloads the view in between, so the deletion itself has to refresh it.
    EXPECT_TRUE(form()->DaysView->ShownEventIds().empty());

    // Drops the questions recorded so far, which would otherwise fail the loop below. No answer is
    // queued, as none should be needed.
    script->clear();
    request(QStringLiteral("DeleteCalendarItem"),
            {QStringLiteral("anniversary"), QString::number(anniversId)});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM anniversaries")).toInt(), 0);
    for (const auto &r : script->records())
        EXPECT_NE(r.kind, zv::ui::ScriptedUserInterface::Kind::Question) << r.text.toStdString();
}

// The week and month views with the skin's category pictures, for a look.
TEST_F(CalendarSectionTest, Screenshot)
{
    const QString out = qEnvironmentVariable("ZV_SCREENSHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the views";
    // Created before the view and kept to the end of the test, so that both pictures are taken
    // with the skin.
    const zv::test::ProgramSkin skin;
    settings.AppointmColored = true;
    const struct
    {
        const char *subject;
        QDateTime start;
        QTime duration;
        int category, picture;
    } rows[] = {{"Narada zespołu", at(2024, 1, 2, 9), QTime(1, 30), 1, 3},
                {"Telefon do klienta", at(2024, 1, 2, 10), QTime(0, 30), 2, 5},
                {"Obiad z Ewą", at(2024, 1, 3, 13), QTime(1, 0), 3, 8},
                {"Dentysta", at(2024, 1, 4, 8, 30), QTime(0, 45), 4, 11},
                {"Przegląd projektu", at(2024, 1, 5, 11), QTime(2, 0), 1, 3}};
    for (const auto &r : rows) {
        const qint64 id = appointment(QString::fromUtf8(r.subject), r.start, r.duration);
        // Categories and pictures are set by SQL because appointment() takes neither, and before
        // open() so that the view starts with them.
        dm->DocDB.Execute(QStringLiteral("UPDATE appointments SET cal_category_id=? WHERE appointm_id=?"),
                          {r.category, id});
        // An UPDATE adds no rows, so categories 1 to 4 must already exist. Category 1 appears
        // twice in the table; the last row would win if the pictures differed.
        dm->DocDB.Execute(QStringLiteral("UPDATE cal_categories SET picture_id=? WHERE cal_category_id=?"),
                          {r.picture, r.category});
    }
    open(QDate(2024, 1, 2), clvWeek);
    // The earliest appointment starts at 8:30, so scrolling to 8:00 brings the rows into the
    // picture.
    form()->DaysView->ScrollToTime(QTime(8, 0));
    view->setWindowTitle(QStringLiteral("Kalendarz"));
    form()->repaint();
    // save() does not create folders; it returns false if the one named does not exist.
    EXPECT_TRUE(view->grab().save(out + QStringLiteral("/calendar-week.png")));
    form()->ShowMonthView->trigger();
    form()->repaint();
    EXPECT_TRUE(view->grab().save(out + QStringLiteral("/calendar-month.png")));
}

} // namespace
