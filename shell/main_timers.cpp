/*
 * Drives the main window's periodic work through TMainTimersHost, which supplies the settings and
 * carries out the actions. TLongTimer splits long intervals into daily pieces, and TimerIntervalMs
 * turns a count and unit from the settings into its milliseconds. The one-second tick starts with
 * TMainTimers, while the mail, alarm and synchronisation timers wait for their start methods,
 * which must be called again for a new frequency to take effect. Flags keep the backup and the
 * unread-mail display from being entered twice, since ticks can arrive while the host is still
 * busy.
 */
#include "shell/main_timers.h"

#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/os/user_registry.h"
#include "shell/logging.h"

#include <QPointer>

namespace {

// The longest single arming of the underlying timer: a day.
constexpr qint64 kMaxArmMs = 86400000;

// Holds an empty function until SetTimeSyncStarter fills it; StartTimeSync tests for that.
TTimeSyncStarter &timeSyncStarter()
{
    static TTimeSyncStarter starter;
    return starter;
}

} // namespace

TLongTimer::TLongTimer(QObject *parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TLongTimer::onTick);
}

// A running timer begins its whole new interval from now, and a value of 0 or less leaves it
// stopped. A stopped timer only stores the value and stays stopped.
void TLongTimer::SetInterval(qint64 ms)
{
    const bool running = FTimer.isActive();
    FInterval = qMax<qint64>(0, ms);
    if (running)
        Start();
}

void TLongTimer::Start()
{
    FTimer.stop();
    if (FInterval <= 0)
        return; // an interval of 0 is a stopped timer
    FRemaining = FInterval;
    armNext();
}

void TLongTimer::Stop() { FTimer.stop(); }

// The cap keeps the value within int, whatever the interval.
void TLongTimer::armNext() { FTimer.start(int(qMin(FRemaining, kMaxArmMs))); }

// Counts down the piece that has just run out. With 30 hours, 108000000 ms, the first tick leaves
// 21600000 and arms again silently; the second leaves 0 and emits timeout().
void TLongTimer::onTick()
{
    FRemaining -= qMin(FRemaining, kMaxArmMs);
    if (FRemaining > 0) {
        armNext();
        return;
    }
    // Armed again before the signal goes out, so a slot that calls Stop() or SetInterval() has the
    // last word.
    FRemaining = FInterval;
    armNext();
    emit timeout();
}

qint64 TimerIntervalMs(int count, int unit)
{
    if (count <= 0)
        return 0;
    switch (unit) {
    case 0:
        // Widened before multiplying: 30 days are 2592000000 ms, more than a 32-bit int holds.
        return qint64(count) * 60000;
    case 1:
        return qint64(count) * 3600000;
    case 2:
        return qint64(count) * 86400000;
    default:
        return 0;
    }
}

bool GetAutoUpdate()
{
    return zv::os::registry::readBool(zv::os::registry::programKey(), QStringLiteral("AutoUpdate"), true);
}

void SetAutoUpdate(bool value)
{
    if (!zv::os::registry::writeValue(zv::os::registry::programKey(), QStringLiteral("AutoUpdate"), value))
        qCWarning(zvLogShell) << "AutoUpdate not written";
}

QDate GetLastAutoUpdate()
{
    const QVariant v =
        zv::os::registry::readValue(zv::os::registry::programKey(), QStringLiteral("LastAutoUpdate"));
    // Missing or malformed text gives a null date, which IPWatchStatusChanged takes to mean that
    // no check has been made yet.
    const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
    return d.isValid() ? d : QDate();
}

void SetLastAutoUpdate(const QDate &date)
{
    if (!zv::os::registry::writeValue(zv::os::registry::programKey(), QStringLiteral("LastAutoUpdate"),
                                      date.toString(Qt::ISODate)))
        qCWarning(zvLogShell) << "LastAutoUpdate not written";
}

void SetTimeSyncStarter(TTimeSyncStarter starter) { timeSyncStarter() = std::move(starter); }

TMainTimers::TMainTimers(TMainTimersHost &host, QObject *parent)
    : QObject(parent), MailTimer(this), AlarmTimer(this), TimeSyncTimer(this), FHost(host)
{
    Timer.setInterval(1000);
    NotifyTimer.setInterval(15000);
    NotifyTimer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TMainTimers::TimerTimer);
    connect(&MailTimer, &TLongTimer::timeout, this, &TMainTimers::MailTimerTimer);
    connect(&AlarmTimer, &TLongTimer::timeout, this, &TMainTimers::AlarmTimerTimer);
    connect(&TimeSyncTimer, &TLongTimer::timeout, this, &TMainTimers::TimeSyncTimerTimer);
    connect(&NotifyTimer, &QTimer::timeout, this, &TMainTimers::NotifyTimerTimer);
    // From here on the host is called every second, so it must outlive this object.
    Timer.start();
}

QString TMainTimers::ClockSoundFile() { return GetProgramFolder() + QStringLiteral("Sounds/Clock.wav"); }

void TMainTimers::TimerTimer()
{
    // Read once, so that the panels and all the checks below judge the same moment.
    const QDateTime now = zv::now();
    const QTime time = now.time();
    FHost.SetStatusPanel(4, now.date().toString(QStringLiteral("yyyy-MM-dd")), -1);
    FHost.SetStatusPanel(5, time.toString(QStringLiteral("hh:mm")), -1);

    const TZvSettings &settings = FHost.TimerSettings();
    // Holds for a whole minute, about 60 ticks, so RunDailyBackup itself has to turn away the
    // repeats.
    if (FHost.IdentityOpen() && settings.BackupType == btEveryday &&
        time.hour() == settings.BackupTime.hour() && time.minute() == settings.BackupTime.minute())
        RunDailyBackup();

    if (settings.HourClock && time.minute() == 0 && time.second() == 0)
        StrikeClock(time.hour());

    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        FHost.RefreshSummary();

    FHost.SyncCalendarDay(now.date());

    if (FShowUnreadPending) {
        // Cleared before the call, so a tick that arrives while the mail is being shown does not
        // show it again. FShowingUnread makes RequestShowUnread ignore clicks during that time.
        FShowUnreadPending = false;
        FShowingUnread = true;
        FHost.ShowUnreadMail();
        FShowingUnread = false;
    }
}

void TMainTimers::RunDailyBackup()
{
    // Ticks go on while the log-out asks its questions; one backup at a time.
    if (FBackupRunning)
        return;
    if (FHost.AutoBackupFileExists() && FHost.LastBackupDate().isValid() &&
        FHost.LastBackupDate().daysTo(zv::today()) < 2)
        return;
    FBackupRunning = true;
    // If the log-out is refused there is no backup, and nothing needs reopening.
    if (FHost.CloseIdentityForBackup()) {
        FHost.RunAutoBackup();
        FHost.ReopenIdentityAfterBackup();
    }
    FBackupRunning = false;
}

void TMainTimers::StrikeClock(int hour)
{
    // 0 and 12 strike twelve, 13 to 23 strike 1 to 11.
    int strikes = hour % 12;
    if (strikes == 0)
        strikes = 12;
    // Only the first stroke is played here; MediaPlayerNotify plays the rest as each one ends. At
    // 15 the count goes from 3 to 2 here, two notifications play the others, and the third finds 0
    // and stops the sound.
    FStrikesLeft = strikes;
    FHost.PlayClockSound(ClockSoundFile());
    --FStrikesLeft;
}

void TMainTimers::MediaPlayerNotify()
{
    if (FStrikesLeft <= 0) {
        FStrikesLeft = 0;
        FHost.StopClockSound();
        return;
    }
    FHost.PlayClockSound(ClockSoundFile());
    --FStrikesLeft;
}

void TMainTimers::StartMailTimer()
{
    const TZvSettings &s = FHost.TimerSettings();
    // Stopping first means SetInterval only stores the value, and the timer is started once. A
    // count of 0 gives the interval 0, with which Start() does nothing, so the check stays off.
    MailTimer.Stop();
    MailTimer.SetInterval(TimerIntervalMs(s.CheckMailFreq, s.CheckMailFreqUnit));
    MailTimer.Start();
}

void TMainTimers::StartAlarmTimer()
{
    const TZvSettings &s = FHost.TimerSettings();
    AlarmTimer.Stop();
    AlarmTimer.SetInterval(TimerIntervalMs(s.CheckAlarmFreq, s.CheckAlarmFreqUnit));
    AlarmTimer.Start();
}

void TMainTimers::StartTimeSyncTimer()
{
    const TZvSettings &s = FHost.TimerSettings();
    TimeSyncTimer.Stop();
    TimeSyncTimer.SetInterval(TimerIntervalMs(s.TimeSyncFreq, s.TimeSyncFreqUnit));
    TimeSyncTimer.Start();
}

void TMainTimers::StopConfigurableTimers()
{
    AlarmTimer.Stop();
    MailTimer.Stop();
    TimeSyncTimer.Stop();
}

void TMainTimers::MailTimerTimer()
{
    // The periodic check only receives; the Outbox waits for the user.
    FHost.StartMailTransfer(2, false, false, false, 0);
}

void TMainTimers::AlarmTimerTimer() { FHost.StartAlarms(); }

void TMainTimers::TimeSyncTimerTimer()
{
    // Host and timeout are read at each run, so changes to them apply without restarting the
    // timer.
    const TZvSettings &s = FHost.TimerSettings();
    StartTimeSync(s.NTPHost, s.NTPTimeout);
}

void TMainTimers::StartTimeSync(const QString &host, int timeout)
{
    const TTimeSyncStarter &starter = timeSyncStarter();
    if (!starter) {
        qCDebug(zvLogShell) << "no clock synchronisation installed";
        return;
    }
    // The outcome may arrive after this object is gone; the guarded pointer is then null and the
    // result is dropped.
    QPointer<TMainTimers> self(this);
    starter(host, timeout, [self](bool ok) {
        if (self)
            self->TimeSyncDone(ok);
    });
}

void TMainTimers::TimeSyncDone(bool ok)
{
    // Success is silent; only a failure is shown.
    if (!ok)
        FHost.ShowTrayBalloon(QStringLiteral("Zarvo Tessarium"),
                              QStringLiteral("Synchronizacja czasu się nie powiodła."), 15000);
}

// Starting a running QTimer restarts it, so another call during the 15 seconds extends the
// animation.
void TMainTimers::StartNotifyTimer() { NotifyTimer.start(); }

void TMainTimers::NotifyTimerTimer()
{
    NotifyTimer.stop();
    FHost.StopTrayAnimation();
}

void TMainTimers::IPWatchStatusChanged(bool online)
{
    if (!online) {
        FHost.SetStatusPanel(1, QStringLiteral("Offline"), 58);
        return;
    }
    FHost.SetStatusPanel(1, QStringLiteral("Online"), 57);
    if (FHost.DataOpen())
        FHost.RefreshSummary();
    const QDate last = GetLastAutoUpdate();
    // Due when no date is stored or the stored one is before today. With today's date stored,
    // going online again starts no further check.
    if (GetAutoUpdate() && (!last.isValid() || zv::today() > last))
        FHost.StartUpdateCheck();
}

void TMainTimers::RequestShowUnread()
{
    if (!FShowingUnread)
        FShowUnreadPending = true;
}
