#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TZvSettings;

// What the main window's timers need of the main window.
class TMainTimersHost
{
public:
    virtual ~TMainTimersHost() = default;

    virtual const TZvSettings &TimerSettings() const = 0;
    virtual bool IdentityOpen() const = 0;
    virtual bool DataOpen() const = 0;
    // Status-bar panel `panel` gets `text` (and picture `imageIndex` when >= 0).
    virtual void SetStatusPanel(int panel, const QString &text, int imageIndex) = 0;

    // Daily backup.
    virtual bool AutoBackupFileExists() const = 0;
    virtual QDate LastBackupDate() const = 0;
    // Logs the identity out without force (it may ask and be refused).
    virtual bool CloseIdentityForBackup() = 0;
    virtual void RunAutoBackup() = 0;
    // Opens the same identity again (CloseOnCancel) and its document.
    virtual void ReopenIdentityAfterBackup() = 0;

    // One play of the clock sound; the host calls
    // TMainTimers::MediaPlayerNotify when it has finished.
    virtual void PlayClockSound(const QString &fileName) = 0;
    virtual void StopClockSound() = 0;

    // Runs the summary view's "Odśwież" when the view exists.
    virtual void RefreshSummary() = 0;
    // Puts the calendar's and the tasks' current day on today when they exist.
    virtual void SyncCalendarDay(const QDate &today) = 0;
    // Restores the window, shows the Mail section and the unread messages.
    virtual void ShowUnreadMail() = 0;

    // A send/receive run (Mode 2 = receive only).
    virtual void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                   int accountId) = 0;
    virtual void StartAlarms() = 0;
    // Ends the new-mail animation of the tray icon and sets its state again.
    virtual void StopTrayAnimation() = 0;
    virtual void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) = 0;
    virtual void StartUpdateCheck() = 0;
};

// A timer whose interval may exceed the 32-bit milliseconds of QTimer: long
// intervals are served by re-arming once a day until the time is up.
class TLongTimer : public QObject
{
    Q_OBJECT
public:
    explicit TLongTimer(QObject *parent = nullptr);
    // 0 stops the timer.
    void SetInterval(qint64 ms);
    qint64 Interval() const { return FInterval; }
    void Start();
    void Stop();
    bool Enabled() const { return FInterval > 0 && FTimer.isActive(); }

signals:
    void timeout();

private:
    void armNext();
    void onTick();

    QTimer FTimer;
    qint64 FInterval = 0;
    qint64 FRemaining = 0;
};

// Milliseconds of `count` units (0 minutes, 1 hours, 2 days); 0 for a count
// of 0 or less.
qint64 TimerIntervalMs(int count, int unit);

// The registry values of the automatic update check.
bool GetAutoUpdate();
void SetAutoUpdate(bool value);
QDate GetLastAutoUpdate();
void SetLastAutoUpdate(const QDate &date);

// Starts one clock synchronisation in the background and calls `done` with
// its outcome on the main thread. The synchronisation thread belongs to the
// settings subsystem, which installs it; without it nothing is started.
using TTimeSyncStarter =
    std::function<void(const QString &host, int timeout, std::function<void(bool ok)> done)>;
void SetTimeSyncStarter(TTimeSyncStarter starter);

// The main window's timers: the one-second tick (clock, daily backup, hourly
// chime, midnight refresh, calendar day, unread mail), the mail, alarm and
// clock-synchronisation checks and the end of the new-mail animation. Every
// reading of the time goes through zv::clock().
class TMainTimers : public QObject
{
    Q_OBJECT
public:
    explicit TMainTimers(TMainTimersHost &host, QObject *parent = nullptr);

    QTimer Timer; // 1000 ms
    TLongTimer MailTimer;
    TLongTimer AlarmTimer;
    TLongTimer TimeSyncTimer;
    QTimer NotifyTimer; // 15000 ms, single run

    void StartMailTimer();
    void StartAlarmTimer();
    void StartTimeSyncTimer();
    // Stops the three configurable timers.
    void StopConfigurableTimers();

    void StartTimeSync(const QString &host, int timeout);
    void TimeSyncDone(bool ok);
    // Starts the 15-second end of the new-mail animation.
    void StartNotifyTimer();

    // Published handlers.
    void TimerTimer();
    void MailTimerTimer();
    void AlarmTimerTimer();
    void TimeSyncTimerTimer();
    void NotifyTimerTimer();
    void MediaPlayerNotify();
    void IPWatchStatusChanged(bool online);

    // The hourly chime: plays the clock sound as often as the hour shows on a
    // 12-hour dial.
    void StrikeClock(int hour);
    int StrikesLeft() const { return FStrikesLeft; }

    // A click on the new-mail notification: within a second the unread mail
    // comes up, once, however often the link was clicked.
    void RequestShowUnread();
    bool ShowingUnread() const { return FShowingUnread; }

    // The clock sound of the program folder.
    static QString ClockSoundFile();

private:
    void RunDailyBackup();

    TMainTimersHost &FHost;
    int FStrikesLeft = 0;
    bool FShowUnreadPending = false;
    bool FShowingUnread = false;
    bool FBackupRunning = false;
};
