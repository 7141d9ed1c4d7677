/*
 * Drives TMainTimers through its public calls with a scripted host and, where the time of day
 * matters, a fixed clock. Each test sets the host's fields, moves the clock and calls the handlers
 * directly, so one TimerTimer() call stands for one tick. The host records what it is asked to do,
 * and the tests compare that record with the expected calls in order.
 * LongTimerFiresAfterItsWholeInterval is the exception: it waits in real time.
 */
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "shell/main_timers.h"
#include "testsupport/qt_wait.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collaborators are replaced by fields that a test may change at any moment, even after
// TMainTimers is built, because the settings are handed out by reference. Overrides that leave no
// entry in the log are the ones whose calls would clutter the exact list comparisons.
class TimerHost : public TMainTimersHost
{
public:
    TZvSettings settings;
    bool identityOpen = true;
    bool backupFileExists = false;
    QDate lastBackup;
    bool closeAllowed = true;
    int plays = 0;
    QStringList log;
    // Runs inside CloseIdentityForBackup(), after "logout" is logged and before the answer is
    // returned, so a test can act while the log-out is still in progress.
    std::function<void()> onClose;

    const TZvSettings &TimerSettings() const override { return settings; }
    bool IdentityOpen() const override { return identityOpen; }
    bool DataOpen() const override { return identityOpen; }
    void SetStatusPanel(int panel, const QString &text, int image) override
    {
        // Panel 1 goes to the log with its image because its order relative to other calls is
        // checked. Other panels keep only their latest text, so clock updates don't fill the log.
        if (panel == 1)
            log << QStringLiteral("panel1 %1 %2").arg(text).arg(image);
        else
            panels[panel] = text;
    }
    bool AutoBackupFileExists() const override { return backupFileExists; }
    QDate LastBackupDate() const override { return lastBackup; }
    bool CloseIdentityForBackup() override
    {
        log << QStringLiteral("logout");
        if (onClose)
            onClose();
        return closeAllowed;
    }
    void RunAutoBackup() override
    {
        // Updating the file flag and date here is what lets later ticks see that today's backup is
        // done.
        log << QStringLiteral("backup");
        backupFileExists = true;
        lastBackup = zv::today();
    }
    void ReopenIdentityAfterBackup() override { log << QStringLiteral("reopen"); }
    void PlayClockSound(const QString &) override { ++plays; }
    void StopClockSound() override {}
    void RefreshSummary() override { log << QStringLiteral("refresh"); }
    void SyncCalendarDay(const QDate &) override {}
    void ShowUnreadMail() override { log << QStringLiteral("unread"); }
    void StartMailTransfer(int mode, bool headersOnly, bool, bool interactive, int) override
    {
        log << QStringLiteral("mail mode=%1 headers=%2 interactive=%3")
                   .arg(mode)
                   .arg(headersOnly)
                   .arg(interactive);
    }
    void StartAlarms() override { log << QStringLiteral("alarms"); }
    void StopTrayAnimation() override { log << QStringLiteral("tray"); }
    void ShowTrayBalloon(const QString &, const QString &text, int) override { log << text; }
    void StartUpdateCheck() override { log << QStringLiteral("update"); }

    QMap<int, QString> panels;
};

QDateTime at(int h, int m, int s) { return QDateTime(QDate(2026, 12, 14), QTime(h, m, s)); }

} // namespace

TEST(MainTimers, ClockPanelsAndHourlyChime)
{
    zv::FixedClock clock(at(15, 0, 0));
    zv::ScopedClock scoped(clock);
    TimerHost host;
    host.settings.HourClock = true;
    TMainTimers timers(host);

    // Strikes follow a 12-hour dial: 15 gives 3, while both 0 and 12 give 12.
    const struct
    {
        int hour;
        int strikes;
    } cases[] = {{0, 12}, {12, 12}, {13, 1}, {15, 3}, {23, 11}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hour);
        clock.set(at(c.hour, 0, 0));
        host.plays = 0;
        timers.TimerTimer();
        // Snapshot of the count before the closing notification. Comparing both numbers with the
        // strikes shows that the last notification starts no extra play.
        int plays = host.plays;
        while (timers.StrikesLeft() > 0) {
            timers.MediaPlayerNotify();
            plays = host.plays;
        }
        timers.MediaPlayerNotify(); // the last play ends: the player stops
        EXPECT_EQ(host.plays, c.strikes);
        EXPECT_EQ(plays, c.strikes);
    }
    EXPECT_EQ(host.panels[4], "2026-12-14");
    // The panels hold the values of the last case, hour 23.
    EXPECT_EQ(host.panels[5], "23:00");

    // Not on the hour, or with the chime off: silence.
    host.plays = 0;
    clock.set(at(15, 0, 1));
    timers.TimerTimer();
    host.settings.HourClock = false;
    clock.set(at(16, 0, 0));
    timers.TimerTimer();
    EXPECT_EQ(host.plays, 0);
    EXPECT_EQ(host.log.count("refresh"), 1); // the midnight tick refreshed the summary
}

TEST(MainTimers, DailyBackupRunsOnceInItsMinute)
{
    zv::FixedClock clock(at(14, 29, 59));
    zv::ScopedClock scoped(clock);
    TimerHost host;
    host.settings.BackupType = btEveryday;
    host.settings.BackupTime = QTime(14, 30);
    host.lastBackup = QDate(2026, 12, 10);
    host.backupFileExists = true;
    TMainTimers timers(host);

    timers.TimerTimer();
    EXPECT_TRUE(host.log.isEmpty());
    // The tick at second 0 runs the backup and sets lastBackup to today; the other 59 must add
    // nothing.
    for (int s = 0; s < 60; ++s) {
        clock.set(at(14, 30, s));
        timers.TimerTimer();
    }
    EXPECT_EQ(host.log, QStringList({"logout", "backup", "reopen"}));

    // A refused log-out is tried again on the following ticks of the minute,
    // and a tick during the log-out's question does not start a second one.
    host.log.clear();
    host.lastBackup = QDate(2026, 12, 1);
    host.closeAllowed = false;
    host.onClose = [&] {
        // The size is 1 only during the first log-out, so the nested tick happens once. Were it
        // let through, the log would hold three "logout" entries instead of two.
        if (host.log.size() == 1)
            timers.TimerTimer();
    };
    clock.set(at(14, 30, 0));
    timers.TimerTimer();
    timers.TimerTimer();
    EXPECT_EQ(host.log, QStringList({"logout", "logout"}));

    // Other backup types are not the timer's.
    host.log.clear();
    // Time and old backup date still match, so the type alone keeps the log empty.
    host.settings.BackupType = btOnExit;
    timers.TimerTimer();
    EXPECT_TRUE(host.log.isEmpty());
}

TEST(MainTimers, IntervalsOfTheConfigurableTimers)
{
    EXPECT_EQ(TimerIntervalMs(30, 0), 1800000);
    EXPECT_EQ(TimerIntervalMs(2, 1), 2 * 3600000);
    EXPECT_EQ(TimerIntervalMs(1, 2), 86400000);
    EXPECT_EQ(TimerIntervalMs(0, 0), 0);
    // 365 days make 31,536,000,000 ms, above the 32-bit signed limit of 2,147,483,647; the LL
    // suffix keeps the expected product from overflowing int.
    EXPECT_EQ(TimerIntervalMs(365, 2), 365LL * 86400000); // beyond a 32-bit timer

    TimerHost host;
    TMainTimers timers(host);
    // A frequency of 0 leaves the timer disabled even after a start request.
    host.settings.CheckMailFreq = 0;
    timers.StartMailTimer();
    EXPECT_FALSE(timers.MailTimer.Enabled());
    host.settings.CheckMailFreq = 365;
    host.settings.CheckMailFreqUnit = 2;
    timers.StartMailTimer();
    EXPECT_TRUE(timers.MailTimer.Enabled());
    EXPECT_EQ(timers.MailTimer.Interval(), 365LL * 86400000);
    timers.StopConfigurableTimers();
    EXPECT_FALSE(timers.MailTimer.Enabled());

    timers.MailTimerTimer();
    EXPECT_EQ(host.log, QStringList({"mail mode=2 headers=0 interactive=0"})); // receive only
}

TEST(MainTimers, LongTimerFiresAfterItsWholeInterval)
{
    TLongTimer timer;
    int fired = 0;
    QObject::connect(&timer, &TLongTimer::timeout, &timer, [&fired] { ++fired; });
    timer.SetInterval(30);
    timer.Start();
    // Waiting for a second firing proves that the timer repeats without another Start().
    ZV_TRY_VERIFY_WITH_TIMEOUT(fired >= 2, 2000);
    timer.Stop();
}

TEST(MainTimers, UnreadMailComesUpOnceAfterTwoClicks)
{
    zv::FixedClock clock(at(10, 0, 5));
    zv::ScopedClock scoped(clock);
    TimerHost host;
    TMainTimers timers(host);
    timers.RequestShowUnread();
    timers.RequestShowUnread();
    timers.TimerTimer();
    timers.TimerTimer();
    EXPECT_EQ(host.log.count("unread"), 1);
}

TEST(MainTimers, GoingOnlineLooksForUpdatesOncePerDay)
{
    zv::FixedClock clock(at(10, 0, 0));
    zv::ScopedClock scoped(clock);
    TimerHost host;
    TMainTimers timers(host);
    // "AutoUpdate" absent: on.
    timers.IPWatchStatusChanged(true);
    EXPECT_EQ(host.log, QStringList({"panel1 Online 57", "refresh", "update"}));
    // The host's StartUpdateCheck() only logs, so the test records the day of the check itself.
    SetLastAutoUpdate(zv::today());
    host.log.clear();
    timers.IPWatchStatusChanged(true);
    timers.IPWatchStatusChanged(false);
    EXPECT_EQ(host.log, QStringList({"panel1 Online 57", "refresh", "panel1 Offline 58"}));
    SetAutoUpdate(false);
    // On a new day the once-a-day limit no longer applies, leaving the switched-off setting as the
    // reason for no "update".
    clock.set(at(10, 0, 0).addDays(1));
    host.log.clear();
    timers.IPWatchStatusChanged(true);
    EXPECT_FALSE(host.log.contains("update"));
}

TEST(MainTimers, FailedTimeSyncShowsTheBalloon)
{
    TimerHost host;
    TMainTimers timers(host);
    timers.TimeSyncDone(true);
    timers.TimeSyncDone(false);
    // A single entry means the successful sync stayed silent.
    EXPECT_EQ(host.log, QStringList({QStringLiteral("Synchronizacja czasu się nie powiodła.")}));
}
