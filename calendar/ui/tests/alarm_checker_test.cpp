/*
 * Drives the reminder run against a test identity in a database, with a clock the tests can set
 * and a stub in place of the main window. A test writes appointments, tasks or anniversaries
 * through the fixture's helpers, calls `run()`, then works the window that appears and checks the
 * stored rows, the queued messages and the calls made on the stub. The run shows one window at a
 * time, appointments first, then tasks, then anniversaries, and closing one lets the next appear.
 * Windows and the run itself go away through the event loop, so their end is mostly awaited with
 * ZV_TRY_VERIFY rather than checked at once.
 */
#include "calendar/annivers_reminder.h"
#include "calendar/calendar_services.h"
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/alarm_checker.h"
#include "calendar/ui/alarm_windows.h"
#include "calendar/ui/calendar_section.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/sound_player.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMediaDevices>
#include <QPushButton>
#include <QScreen>
#include <QSoundEffect>
#include <QSpinBox>
#include <QtEndian>

namespace {

using zv::test::at;

// The expected times count from 2 January 2024, 08:00, which the clock shows until a test sets it.
// A reminder at 08:00 that day is therefore just due.
class AlarmTest : public zv::test::CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        CalendarIdentityTest::SetUp();
        host.settings.CheckAlarm = true;
        // Comes back as the `number` of the queued messages in the automatic action test.
        host.settings.UserCellPhone = QStringLiteral("600100200");
        // Stands in for the sending of messages: it notes each request and reports success, so a
        // test can compare the ids with the rows in `sms`.
        host.smsSender = [this](int mode, qint64 id) {
            smsRequests << QPair<int, qint64>(mode, id);
            return true;
        };
    }
    void TearDown() override
    {
        // The run goes before the base fixture closes the identity, because it holds a connection
        // of its own to it. When the run has already ended this deletes a null pointer, which does
        // nothing.
        delete TAlarmDM::Instance();
        CalendarIdentityTest::TearDown();
    }

    // An invalid `alarmAt` gives an appointment without a reminder. The action decides what the
    // run does with a due row: "A" lists it in a window, "S" queues a message, and "R" starts the
    // program named in `params`.
    int addAppointment(const QString &subject, const QDateTime &when, const QDateTime &alarmAt,
                       const QString &action = QStringLiteral("A"), const QString &params = QString(),
                       const QString &place = QString())
    {
        TZvTable &t = dm->Appointm;
        t.Append();
        t.FieldByName("subject").SetAsString(subject);
        t.FieldByName("appointm_date").SetAsDateTime(when);
        if (!place.isEmpty())
            t.FieldByName("place").SetAsString(place);
        // Set before Post so that the row and its reminder are written together.
        setAlarm(t, alarmAt, action, params);
        t.Post();
        return t.FieldByName("appointm_id").AsInteger();
    }
    // Either date may be invalid and is then stored as null. The reminder doesn't depend on them:
    // a task with neither date is still due at `alarmAt`.
    int addTask(const QString &subject, const QDateTime &begin, const QDateTime &end,
                const QDateTime &alarmAt, const QString &action = QStringLiteral("A"),
                const QString &params = QString())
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
        setAlarm(t, alarmAt, action, params);
        t.Post();
        return t.FieldByName("task_id").AsInteger();
    }
    // Takes the base dataset so that appointments and tasks share it. The caller must already have
    // the row in insert or edit state and posts it afterwards. With an invalid time the reminder
    // is switched off and `alarm_date` is left alone, but the action and its parameters are
    // written all the same.
    static void setAlarm(TZvDataSet &t, const QDateTime &alarmAt, const QString &action,
                         const QString &params)
    {
        t.FieldByName("alarm_on").SetAsBoolean(alarmAt.isValid());
        t.FieldByName("alarm").SetAsString(QStringLiteral("D"));
        if (alarmAt.isValid())
            t.FieldByName("alarm_date").SetAsDateTime(alarmAt);
        t.FieldByName("alarm_action").SetAsString(action);
        t.FieldByName("alarm_params").SetAsString(params);
    }
    // An anniversary as the editor saves it in `savedIn`, reminding from
    // `daysBefore` days ahead.
    int addAnniversary(const QDate &date, int daysBefore, int savedIn,
                       const QString &action = QStringLiteral("A"),
                       const QString &person = QStringLiteral("Anna Nowak"))
    {
        // The person is posted first, since the anniversary row refers to it by id. Each call adds
        // a new person, even under a name used before.
        TZvTable &p = dm->AddressBook;
        p.Append();
        p.FieldByName("display_name").SetAsString(person);
        p.Post();
        const int personId = p.FieldByName("address_id").AsInteger();
        // The reminder is stored as a day and month plus a year, not as a count of days. For 2
        // March with 3 days, saved in 2023, the first day is 27 February. The year marks how far
        // the reminder has been dealt with: a dismissal on 2 January 2024 moves it to 2024.
        const TAnniversReminder r = AnniversReminderFor(date, daysBefore, savedIn);
        TZvTable &a = dm->Annivers;
        a.Append();
        a.FieldByName("address_id").SetAsInteger(personId);
        a.FieldByName("annivers_type_id").SetAsInteger(typeId());
        a.FieldByName("annivers_date").SetAsDate(date);
        a.FieldByName("count_annivers").SetAsBoolean(true);
        a.FieldByName("alarm").SetAsBoolean(true);
        a.FieldByName("alarm_year").SetAsInteger(r.AlarmYear);
        a.FieldByName("alarm_month").SetAsInteger(r.AlarmMonth);
        a.FieldByName("alarm_day").SetAsInteger(r.AlarmDay);
        a.FieldByName("alarm_action").SetAsString(action);
        a.FieldByName("description").SetAsString(QStringLiteral("Kwiaty"));
        a.Post();
        return a.FieldByName("annivers_id").AsInteger();
    }
    // Finds the type or creates it on first use, so several anniversaries in one test share a
    // single type row.
    int typeId()
    {
        const QVariant id =
            value("SELECT annivers_type_id FROM annivers_types WHERE annivers_type='Urodziny'");
        if (id.isValid())
            return id.toInt();
        TZvTable &t = dm->AnniversTypes;
        t.Append();
        t.FieldByName("annivers_type").SetAsString(QStringLiteral("Urodziny"));
        t.Post();
        return t.FieldByName("annivers_type_id").AsInteger();
    }

    // On return the first window already exists if there is a row to show, which is why tests
    // assert it without waiting.
    void run() { StartAlarmRun(*dm, host); }
    // The due rows a window lists, by one field.
    static QStringList listed(TZarvoDBGrid *grid, const char *field)
    {
        QStringList out;
        TZvDataSet &ds = *grid->DataSource()->DataSet();
        // Reading the rows moves the cursor of the dataset behind the window, so it's put back on
        // the first row before a test presses any button.
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QLatin1String(field)).DisplayText();
        ds.First();
        return out;
    }
    // A window just closed can still be counted here until the event loop has run, so after a
    // close this is used inside a wait.
    static bool noWindow()
    {
        return !TAppointmAlarmDlg::Instance() && !TTasksAlarmDlg::Instance() &&
               !TAnniversAlarmDlg::Instance();
    }

    zv::test::SectionHostStub host;
    // The mode and message id of each request, in the order they were made.
    QList<QPair<int, qint64>> smsRequests;
};

TEST_F(AlarmTest, NothingDueShowsNoWindowAndEndsTheRunAtOnce)
{
    // The reminder is three days ahead of the clock, and the task below has none, so neither may
    // open a window.
    addAppointment("Później", at(2024, 1, 5, 10), at(2024, 1, 5, 9));
    addTask("Bez przypomnienia", {}, {}, {});
    run();
    // Checked without waiting: a run with nothing to show is over before the call returns.
    EXPECT_EQ(TAlarmDM::Instance(), nullptr);
    EXPECT_TRUE(noWindow());

    // Switched off in the settings, a due reminder waits too.
    addAppointment("Teraz", at(2024, 1, 2, 9), at(2024, 1, 2, 8));
    // The appointment just added is due to the minute, so only this setting can hold the window
    // back.
    host.settings.CheckAlarm = false;
    run();
    EXPECT_TRUE(noWindow());
}

TEST_F(AlarmTest, InstallEntryRegistersTheCheckOnTheAlarmTimer)
{
    // A fresh stub shows that installing the section fills in `alarmCheck` by itself, with nothing
    // prepared by the fixture.
    zv::test::SectionHostStub other;
    other.settings.CheckAlarm = true;
    InstallCalendarSection(other);
    ASSERT_TRUE(other.alarmCheck);
    addTask("Zadanie", {}, {}, at(2024, 1, 2, 7));
    other.alarmCheck();
    ASSERT_TRUE(TTasksAlarmDlg::Instance());
    // A tick while the run is under way starts no second one.
    TAlarmDM *running = TAlarmDM::Instance();
    other.alarmCheck();
    EXPECT_EQ(TAlarmDM::Instance(), running);
}

// Follows a whole chain through its three windows: the appointment is snoozed, the task completed
// and the anniversary dismissed. The clock then moves to the snoozed moment to see what comes
// back.
TEST_F(AlarmTest, WindowsFollowOneAnotherWithSnoozeDismissAndCompletion)
{
    const int missed =
        addAppointment("Przegapione", at(2023, 12, 28, 10), at(2023, 12, 28, 9), "A", {}, "Biuro");
    // Its reminder falls on 4 January, 20:00, the very moment the snooze below leads to, so both
    // appointments turn up together in the later run.
    addAppointment("Później", at(2024, 1, 5, 10), at(2024, 1, 4, 20));
    const int task = addTask("Raport", at(2024, 1, 1), at(2024, 1, 2, 12), at(2024, 1, 2, 7, 30));
    // Three days before 4 January is 1 January, so on the 2nd the anniversary is already due.
    const int anniv = addAnniversary(QDate(1980, 1, 4), 3, 2023);

    // Missed while the program was closed: due at the first check.
    run();
    TAppointmAlarmDlg *appointm = TAppointmAlarmDlg::Instance();
    ASSERT_TRUE(appointm);
    EXPECT_TRUE(appointm->isVisible());
    EXPECT_EQ(appointm->windowTitle(), "Zarvo Agent");
    EXPECT_EQ(appointm->TodayLabel->text(), "2024-01-02  08:00");
    EXPECT_EQ(listed(appointm->Grid, "subject"), QStringList({"Przegapione"}));
    EXPECT_EQ(TTasksAlarmDlg::Instance(), nullptr); // one after the other

    // "Znajdź" shows the row and leaves the window open.
    appointm->FindBtn->click();
    // The second number of a jump is the row's id. The first is the section, and for a task `100 *
    // rkTask` is added, so one integer carries both the section and the kind of record.
    EXPECT_EQ(host.gotos, (QList<QPair<int, qint64>>{{int(sectCalendar), missed}}));
    EXPECT_TRUE(appointm->isVisible());

    // 60 hours are 2 days and 12 hours: from 2 January 08:00 to 4 January 20:00. The delay counts
    // from the clock, not from the missed reminder of 28 December.
    appointm->SnoozeTime->setValue(60);
    appointm->SnoozeUnit->setCurrentIndex(1); // "godz."
    appointm->SnoozeBtn->click();
    ZV_TRY_VERIFY(!TAppointmAlarmDlg::Instance());
    // `alarm_on+0` turns the boolean column into a number, so the row reads 1 or 0 instead of True
    // or False.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT alarm_on+0, alarm, alarm_date FROM appointments WHERE appointm_id=%1")
                 .arg(missed)),
        QStringList({"1|D|2024-01-04 20:00:00"}));

    // The tasks window must already be there once the appointments window has gone, so no further
    // wait is made.
    TTasksAlarmDlg *tasks = TTasksAlarmDlg::Instance();
    ASSERT_TRUE(tasks);
    EXPECT_EQ(listed(tasks->Grid, "subject"), QStringList({"Raport"}));
    tasks->FindBtn->click();
    EXPECT_EQ(host.gotos.last(), (QPair<int, qint64>(int(sectCalendar) + 100 * rkTask, task)));
    // With the box ticked, closing completes the task as well as silencing it: the level becomes
    // 100 and the completion time is taken from the clock.
    tasks->CompletedCheck->setChecked(true);
    tasks->CloseBtn->click();
    ZV_TRY_VERIFY(!TTasksAlarmDlg::Instance());
    EXPECT_EQ(rows(QStringLiteral("SELECT alarm_on+0, state, complete_level, completed_on FROM tasks")),
              QStringList({"0|3|100|2024-01-02 08:00:00"}));

    TAnniversAlarmDlg *annivers = TAnniversAlarmDlg::Instance();
    ASSERT_TRUE(annivers);
    EXPECT_EQ(annivers->TodayLabel->text(), "2024-01-02");
    EXPECT_EQ(listed(annivers->Grid, "Display_name"), QStringList({"Anna Nowak"}));
    EXPECT_EQ(listed(annivers->Grid, "Annivers_type"), QStringList({"Urodziny"}));
    EXPECT_EQ(listed(annivers->Grid, "annivers_date"), QStringList({"1980-01-04"}));
    EXPECT_EQ(annivers->Grid->Model().headerData(3, Qt::Horizontal).toString(), "Osoba");
    annivers->FindBtn->click();
    EXPECT_EQ(host.gotos.last(), (QPair<int, qint64>(int(sectAnnivers), anniv)));
    annivers->CloseBtn->click();
    ZV_TRY_VERIFY(!TAnniversAlarmDlg::Instance());
    // An anniversary isn't switched off when dismissed. Its year moves to 2024, which keeps it
    // quiet until the next year's reminder.
    EXPECT_EQ(value("SELECT alarm_year FROM anniversaries").toInt(), 2024);
    ZV_TRY_VERIFY(!TAlarmDM::Instance()); // the chain ends a moment later

    // Nothing is due until the snoozed moment.
    clock.set(at(2024, 1, 4, 19, 59));
    run();
    EXPECT_TRUE(noWindow());
    clock.set(at(2024, 1, 4, 20, 0));
    run();
    ASSERT_TRUE(TAppointmAlarmDlg::Instance());
    EXPECT_EQ(listed(TAppointmAlarmDlg::Instance()->Grid, "subject"),
              QStringList({"Przegapione", "Później"}));
    // Dismissed appointments stay quiet; closing the window by its frame
    // changes nothing but lets the run go on.
    TAppointmAlarmDlg::Instance()->CloseBtn->click();
    ZV_TRY_VERIFY(!TAppointmAlarmDlg::Instance());
    EXPECT_EQ(value("SELECT count(*) FROM appointments WHERE alarm_on=1").toInt(), 0);
    // The task is completed and the anniversary is done for 2024, so no further window follows and
    // the run ends.
    ZV_TRY_VERIFY(!TAlarmDM::Instance());
}

TEST_F(AlarmTest, ClosingAWindowByItsFrameKeepsTheReminderAndRunsTheNextLink)
{
    addAppointment("Spotkanie", at(2024, 1, 2, 10), at(2024, 1, 2, 8));
    addTask("Zadanie", {}, {}, at(2024, 1, 2, 8));
    run();
    ASSERT_TRUE(TAppointmAlarmDlg::Instance());
    // Closes the window as its frame would, without the button. The appointment keeps its
    // reminder, yet the run still goes on to the tasks.
    TAppointmAlarmDlg::Instance()->close();
    ZV_TRY_VERIFY(TTasksAlarmDlg::Instance());
    EXPECT_EQ(value("SELECT alarm_on FROM appointments").toInt(), 1);
}

TEST_F(AlarmTest, ClosingTheIdentityEndsTheRunWithoutTheNextLink)
{
    addAppointment("Spotkanie", at(2024, 1, 2, 10), at(2024, 1, 2, 8));
    addTask("Zadanie", {}, {}, at(2024, 1, 2, 8));
    run();
    ASSERT_TRUE(TAppointmAlarmDlg::Instance());
    // The rows are those of the test before, with a task due as well. Here the missing tasks
    // window shows that Abort ends the whole chain, not just the current link.
    TAlarmDM::Instance()->Abort();
    ZV_TRY_VERIFY(!TAppointmAlarmDlg::Instance());
    ZV_TRY_VERIFY(!TAlarmDM::Instance());
    EXPECT_EQ(TTasksAlarmDlg::Instance(), nullptr);
}

// The run keeps its own connection to the identity: closing the identity and
// every operation that needs the files to itself end the run and close its
// windows before they start, whatever they then make of the files.
TEST_F(AlarmTest, ClosingAndMaintenanceOfTheIdentityEndTheRunFirst)
{
    // Installing the section also sets `ReminderEnder`, the hook through which closing the
    // identity ends a run.
    InstallCalendarSection(host);
    addAppointment("Spotkanie", at(2024, 1, 2, 10), at(2024, 1, 2, 8));
    // No such file exists, so the restore has nothing to read. The run must have ended all the
    // same.
    const QString missingBackup = dir.path() + QStringLiteral("/brak.zip");
    const std::vector<std::pair<const char *, std::function<void()>>> operations = {
        {"closing", [this] { ASSERT_TRUE(dm->CloseIdentity(true)); }},
        {"compaction", [this] { dm->CompactDatabase(*dm, folder); }},
        {"repair", [this] { dm->RepairIdentity(folder); }},
        {"password change", [this] { (void)dm->ChangeIdentityPassword(folder, QString(), false); }},
        {"restore", [this, missingBackup] { dm->RestoreBackup(missingBackup); }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        // Each starts from the identity freshly opened; the maintenance runs
        // on the closed identity, as the main window runs it, with the
        // reminder's own connection still open.
        ASSERT_TRUE(dm->CloseIdentity(true));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        run();
        if (QLatin1String(name) != QLatin1String("closing")) {
            // A QPointer turns null when its object is deleted, so the check after the close can
            // tell whether the run survived.
            QPointer<TAlarmDM> running = TAlarmDM::Instance();
            ASSERT_TRUE(running);
            // The run must survive this close to be there for the operation.
            CalendarServices().ReminderEnder = nullptr;
            ASSERT_TRUE(dm->CloseIdentity(true));
            // Puts the hook back, so that the operation under test can end the run that survived
            // the close.
            InstallCalendarSection(host);
            ASSERT_TRUE(running && running->Connected());
        }
        ASSERT_TRUE(TAppointmAlarmDlg::Instance());
        ASSERT_TRUE(TAlarmDM::Instance() && TAlarmDM::Instance()->Connected());
        bool endedFirst = false;
        // The run is also the context object, so the connection, which refers to a local flag,
        // disappears with the run and can't fire in a later round.
        QObject::connect(TAlarmDM::Instance(), &TAlarmDM::Finished, TAlarmDM::Instance(),
                         [&endedFirst] { endedFirst = true; });
        try {
            operation();
        } catch (const zv::Error &e) {
            qInfo() << name << "failed:" << e.text(); // what matters is what came before
        }
        EXPECT_TRUE(endedFirst);
        // Checked without waiting: the run must be gone by the time the operation returns or
        // throws. The windows may take a turn of the event loop longer.
        EXPECT_EQ(TAlarmDM::Instance(), nullptr);
        ZV_TRY_VERIFY(noWindow());
    }
}

// The units are 0 minutes, 1 hours, 2 days and 3 weeks. 60 minutes carry into the next hour, 60
// hours make 2 days and 12 hours, and 3 weeks lead from 2 to 23 January.
TEST(SnoozeMoment, UnitsCarryIntoDaysAndHours)
{
    const QDateTime now = at(2024, 1, 2, 8);
    struct Case
    {
        int value, unit;
        QDateTime expected;
    };
    for (const Case &c :
         {Case{10, 0, at(2024, 1, 2, 8, 10)}, Case{60, 0, at(2024, 1, 2, 9)}, Case{60, 1, at(2024, 1, 4, 20)},
          Case{5, 2, at(2024, 1, 7, 8)}, Case{3, 3, at(2024, 1, 23, 8)}}) {
        SCOPED_TRACE(QStringLiteral("%1 in unit %2").arg(c.value).arg(c.unit).toStdString());
        EXPECT_EQ(SnoozeMoment(now, c.value, c.unit), c.expected);
    }
}

TEST_F(AlarmTest, AnniversaryIsDueFromItsFirstDayToItsDayAcrossMonthAndYearEnds)
{
    struct Case
    {
        QDate today;
        bool due;
    };
    // 2 March, reminding from 27 February (saved in 2023, so also in the
    // leap year 2024 the first day is the 27th).
    addAnniversary(QDate(1990, 3, 2), 3, 2023);
    // Both ends belong to the period: 27 February and 2 March are due, the days just outside
    // aren't. 29 February checks that the leap day inside it leaves no gap.
    for (const Case &c :
         {Case{QDate(2024, 2, 26), false}, Case{QDate(2024, 2, 27), true}, Case{QDate(2024, 2, 29), true},
          Case{QDate(2024, 3, 2), true}, Case{QDate(2024, 3, 3), false}}) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        clock.set(QDateTime(c.today, QTime(9, 0)));
        run();
        EXPECT_EQ(TAnniversAlarmDlg::Instance() != nullptr, c.due);
        // Ends the run without dismissing the row. A run left under way would keep the next date
        // from starting its own, and a dismissal would silence the reminder for the remaining
        // cases.
        delete TAlarmDM::Instance();
        ZV_TRY_VERIFY(noWindow());
    }
}

TEST_F(AlarmTest, JanuaryAnniversaryDismissedInDecemberComesBackInJanuary)
{
    // 2 January, reminding from 28 December.
    addAnniversary(QDate(1975, 1, 2), 5, 2023);
    clock.set(at(2023, 12, 30, 9));
    run();
    ASSERT_TRUE(TAnniversAlarmDlg::Instance());
    TAnniversAlarmDlg::Instance()->CloseBtn->click();
    ZV_TRY_VERIFY(!TAlarmDM::Instance());
    // The period from 28 December to 2 January spans two years. The dismissal on 30 December
    // records 2023, so on 1 January the stored year is behind again and the window returns.
    EXPECT_EQ(value("SELECT alarm_year FROM anniversaries").toInt(), 2023);
    clock.set(at(2024, 1, 1, 9));
    run();
    EXPECT_TRUE(TAnniversAlarmDlg::Instance());
}

TEST_F(AlarmTest, AnniversarySnoozeLowersTheDayToThePreviousYearsMonth)
{
    // A leap year: 26 February + 3 days is 29 February, stored as the 28th.
    addAnniversary(QDate(1990, 3, 5), 7, 2023);
    clock.set(at(2024, 2, 26, 9));
    run();
    ASSERT_TRUE(TAnniversAlarmDlg::Instance());
    TAnniversAlarmDlg *window = TAnniversAlarmDlg::Instance();
    EXPECT_EQ(window->SnoozeTime->maximum(), 7);
    // Three days from 26 February 2024 is 29 February. The stored year stays 2023, so that the
    // reminder is still to come in 2024, and since 2023 has no 29 February the day is lowered to
    // 28.
    window->SnoozeTime->setValue(3);
    window->SnoozeBtn->click();
    ZV_TRY_VERIFY(!TAnniversAlarmDlg::Instance());
    EXPECT_EQ(rows("SELECT alarm_year, alarm_month, alarm_day FROM anniversaries"),
              QStringList({"2023|2|28"}));
}

TEST_F(AlarmTest, AutomaticActionsLeaveNoWindowAndQueueTheAlert)
{
    QTemporaryDir bin;
    const QString marker = bin.filePath("started");
    const QString program = bin.filePath("remind.sh");
    {
        // The inner block closes the file, so the script is completely written before the run
        // starts it.
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its argument count into the marker file, which shows both that it ran
        // and how it was called.
        f.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(marker).toUtf8());
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    addAppointment("Dentysta", at(2024, 1, 2, 9, 30), at(2024, 1, 2, 8), "S", {}, "Gabinet");
    // Has an end date but no beginning, so its message is the bare subject, while the
    // appointment's message opens with date, time and place.
    addTask("Bez daty początku", {}, at(2024, 1, 3), at(2024, 1, 2, 7), "S");
    addTask("Program", at(2024, 1, 1), at(2024, 1, 3), at(2024, 1, 2, 7), "R", program);

    run();
    // Automatic actions are carried out within the call itself. Each row is then switched off, and
    // no window is left to wait for.
    EXPECT_TRUE(noWindow());
    EXPECT_EQ(TAlarmDM::Instance(), nullptr);
    EXPECT_EQ(value("SELECT count(*) FROM appointments WHERE alarm_on=1").toInt(), 0);
    EXPECT_EQ(value("SELECT count(*) FROM tasks WHERE alarm_on=1").toInt(), 0);
    EXPECT_EQ(rows("SELECT sms_type, state, number, recipient IS NULL, message, signature, sent_date, status "
                   "FROM sms ORDER BY sms_id"),
              QStringList({"1|Q|600100200|1|2024-01-02 09:30 Gabinet Dentysta|Zarvo Agent|2024-01-02 "
                           "08:00:00|1",
                           "1|Q|600100200|1|Bez daty początku|Zarvo Agent|2024-01-02 08:00:00|1"}));
    const QStringList ids = rows("SELECT sms_id FROM sms ORDER BY sms_id");
    // One request for each queued message, in the order of the rows: the appointment's first, then
    // the task's.
    EXPECT_EQ(smsRequests,
              (QList<QPair<int, qint64>>{{2, ids.value(0).toLongLong()}, {2, ids.value(1).toLongLong()}}));
    // Started as it is, without arguments.
    ZV_TRY_VERIFY(QFile::exists(marker));
    QFile started(marker);
    ZV_TRY_VERIFY(started.open(QIODevice::ReadOnly) && started.readAll() == "0\n");
}

TEST_F(AlarmTest, AProgramThatCannotStartKeepsItsReminderInTheWindow)
{
    QTemporaryDir bin;
    const QString plain = bin.filePath("notes.txt");
    // Opening the temporary file for writing creates it empty and closes it at once. It exists but
    // isn't executable.
    QFile(plain).open(QIODevice::WriteOnly);
    // Would be created only if the last command line reached a shell, so its absence at the end
    // shows that none was used.
    const QString injected = bin.filePath("x");
    // Missing, not executable, not absolute, and a command line that only a
    // shell would run.
    addTask("Brak", {}, {}, at(2024, 1, 2, 7), "R", bin.filePath("missing"));
    addTask("Zwykły plik", {}, {}, at(2024, 1, 2, 7), "R", plain);
    // A bare name that a search of PATH could find. It must be refused because it isn't absolute.
    addTask("Nazwa", {}, {}, at(2024, 1, 2, 7), "R", "true");
    addTask("Powłoka", {}, {}, at(2024, 1, 2, 7), "R", QStringLiteral("/bin/true; touch %1").arg(injected));
    run();
    ASSERT_TRUE(TTasksAlarmDlg::Instance());
    // A failed start loses nothing: all four tasks are listed in the window and keep their
    // reminders on.
    EXPECT_EQ(listed(TTasksAlarmDlg::Instance()->Grid, "subject").size(), 4);
    EXPECT_EQ(value("SELECT count(*) FROM tasks WHERE alarm_on=1").toInt(), 4);
    EXPECT_FALSE(QFile::exists(injected));
}

TEST_F(AlarmTest, AnniversarySmsAlertKeepsNextYearsReminder)
{
    addAnniversary(QDate(1980, 1, 4), 3, 2023, "S", "Jan Kowalski");
    run();
    EXPECT_TRUE(noWindow());
    EXPECT_EQ(rows("SELECT message FROM sms"), QStringList({"1980-01-04 - Urodziny obchodzi Jan Kowalski"}));
    // Sending counts as dealing with this year: the reminder stays on and the year becomes 2024.
    // On 3 January, still inside the period from 1 to 4 January, nothing more is sent; in January
    // 2025 the stored year is behind and a second message follows.
    EXPECT_EQ(rows("SELECT alarm+0, alarm_year FROM anniversaries"), QStringList({"1|2024"}));
    ZV_TRY_VERIFY(!TAlarmDM::Instance());
    // Sent once this year...
    clock.set(at(2024, 1, 3, 9));
    run();
    EXPECT_EQ(value("SELECT count(*) FROM sms").toInt(), 1);
    // ...and again a year later.
    clock.set(at(2025, 1, 2, 9));
    run();
    EXPECT_EQ(value("SELECT count(*) FROM sms").toInt(), 2);
}

TEST_F(AlarmTest, ALockedRowKeepsTheWindowOpenWithAWarning)
{
    addAppointment("Spotkanie", at(2024, 1, 2, 10), at(2024, 1, 2, 8));
    run();
    ASSERT_TRUE(TAppointmAlarmDlg::Instance());
    // Another session is writing.
    TZvSession other;
    // A second session on the same folder with an open transaction keeps the row from being
    // written, as another running program would.
    TZvDatabase db(&other, QStringLiteral("Other"));
    db.SetDirectory(folder);
    db.StartTransaction();
    TAppointmAlarmDlg::Instance()->CloseBtn->click();
    // The lock is released only after the click, so the attempt to write has already failed and
    // been reported.
    db.Rollback();
    EXPECT_EQ(script->messages(), QStringList({"Rekord jest zablokowany."}));
    // The window stays open with the reminder still on, so the user can try again.
    EXPECT_TRUE(TAppointmAlarmDlg::Instance());
    EXPECT_EQ(value("SELECT alarm_on FROM appointments").toInt(), 1);
}

// A short mono 16-bit WAV of silence.
void writeWav(const QString &path)
{
    // 8000 bytes are 4000 samples of two bytes, half a second at 8000 samples a second.
    const QByteArray samples(8000, '\0');
    QByteArray wav;
    // Brings the value into little-endian order in place and appends its raw bytes, so the file is
    // the same on a machine of either byte order.
    auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    wav += "RIFF";
    // Everything after this field: 36 more header bytes and the samples, here 8036.
    u32(36 + quint32(samples.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    // Bytes a second: 8000 samples of 2 bytes in one channel. It has to agree with the rate, the
    // block size and the sample width around it.
    u32(16000);
    u16(2);
    u16(16);
    wav += "data";
    u32(quint32(samples.size()));
    wav += samples;
    QFile f(path);
    // A failed assertion leaves only this function; the calling test goes on without the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

TEST_F(AlarmTest, ShowingAWindowPlaysTheAlarmSound)
{
    const QString sound = dir.filePath("alarm.wav");
    writeWav(sound);
    host.settings.AlarmSound = true;
    host.settings.AlarmSoundName = sound;
    addTask("Zadanie", {}, {}, at(2024, 1, 2, 7));
    run();
    ASSERT_TRUE(TTasksAlarmDlg::Instance());
    // Checked before any audio device is needed, so this part also holds on a machine without one.
    EXPECT_EQ(zv::ui::SoundPlayer().source(), QUrl::fromLocalFile(sound));
    EXPECT_EQ(TTasksAlarmDlg::Instance()->Timer.interval(), 60000);
    EXPECT_TRUE(TTasksAlarmDlg::Instance()->Timer.isActive());
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output on this machine: the sound was handed to the player, not heard";
    // Half a second of sound may be over before it's looked at, so a loaded sound that no longer
    // plays is accepted too.
    ZV_TRY_VERIFY(zv::ui::SoundPlayer().isPlaying() || zv::ui::SoundPlayer().status() == QSoundEffect::Ready);
}

} // namespace

namespace {

TEST_F(AlarmTest, Screenshot)
{
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the three windows";
    const QString out = qEnvironmentVariable("ZV_SCREENSHOTS");
    addAppointment("Przegląd projektu", at(2024, 1, 2, 9, 30), at(2024, 1, 2, 8), "A", {}, "Sala 3");
    addAppointment("Obiad z klientem", at(2024, 1, 2, 13), at(2024, 1, 2, 7), "A", {}, "Restauracja");
    addTask("Raport kwartalny", at(2024, 1, 1, 9), at(2024, 1, 3, 17), at(2024, 1, 2, 7));
    addTask("Zadzwonić do biura", {}, {}, at(2024, 1, 2, 7));
    addAnniversary(QDate(1980, 1, 4), 3, 2023, "A", "Anna Nowak");
    addAnniversary(QDate(2001, 1, 3), 5, 2023, "A", "Jan Kowalski");
    run();
    // The names only label the pictures and aren't compared with the windows, so they must stay in
    // the order in which the run shows them.
    for (const char *name : {"appointm_alarm", "tasks_alarm", "annivers_alarm"}) {
        // Only one window is open at a time, so the first instance found is the current one.
        QDialog *window = TAppointmAlarmDlg::Instance()
                              ? static_cast<QDialog *>(TAppointmAlarmDlg::Instance())
                          : TTasksAlarmDlg::Instance() ? static_cast<QDialog *>(TTasksAlarmDlg::Instance())
                                                       : TAnniversAlarmDlg::Instance();
        ASSERT_TRUE(window) << name;
        QTest::qWait(700);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + QLatin1String(name) +
                                                             QStringLiteral(".png"));
        // Closing without the button leaves the reminder as it is and lets the next window appear
        // during the wait below.
        window->close();
        QTest::qWait(200);
    }
}

} // namespace
