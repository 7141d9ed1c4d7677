/*
 * Drives the tray agent and the main timers against one fake host and checks what they did. A test
 * sets plain fields on the host, calls the agent, then compares the picture name, the hint, the
 * menu or the host's log. The log is an ordered list of strings, so a comparison covers the order
 * of the calls as well as the fact that they were made. Agent and timers read the same host
 * fields, so a change made for one is seen by the other.
 */
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "shell/main_timers.h"
#include "shell/tray_agent.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Implements both interfaces in one object, because the agent and the timers have to agree on
// whether an identity is open. Members that return an empty value or do nothing are there to
// satisfy the interfaces; those the tests look at write to the log.
class AgentHost : public TTrayAgentHost, public TMainTimersHost
{
public:
    TZvSettings settings;
    bool identityOpen = false;
    bool transferBusy = false;
    int newMail = 0;
    bool online = false;
    QString skinFolder;
    // Calls in the order they came. Tests compare it whole or from a given index, so a new entry
    // in any logging override changes their expected lists.
    QStringList log;
    QAction dial{QStringLiteral("Tele&fonuj...")};
    QAction closeApp{QStringLiteral("&Zakończ")};

    // Tray agent side.
    bool IdentityOpen() const override { return identityOpen; }
    bool MailTransferBusy() override { return transferBusy; }
    int NewMailCount() const override { return newMail; }
    QString SkinFolder() const override { return skinFolder; }
    void RestoreMainWindow() override { log << QStringLiteral("restore"); }
    void FillIdentitiesMenu(QMenu *menu) override { menu->addAction(QStringLiteral("Tożsamość1")); }
    // Hands out pointers to the host's own actions, so the host must outlive whatever holds them.
    // Any name but these two gives null.
    QAction *MainAction(const QString &name) override
    {
        return name == QLatin1String("Dial")       ? &dial
               : name == QLatin1String("CloseApp") ? &closeApp
                                                   : nullptr;
    }
    void ActivateHotKeys() override { log << QStringLiteral("hotkeys on"); }
    void DeactivateHotKeys() override { log << QStringLiteral("hotkeys off"); }
    void StartAlarms() override { log << QStringLiteral("alarms"); }
    // The two unnamed arguments are left out of the log. The bools are printed as numbers, so a
    // full check from the menu reads "mail mode=2 headers=0 interactive=1".
    void StartMailTransfer(int mode, bool headersOnly, bool, bool interactive, int) override
    {
        log << QStringLiteral("mail mode=%1 headers=%2 interactive=%3")
                   .arg(mode)
                   .arg(headersOnly)
                   .arg(interactive);
    }
    const TZvSettings &AgentSettings() const override { return settings; }
    bool Online() const override { return online; }
    void ShowOptions(int page) override { log << QStringLiteral("options %1").arg(page); }
    // Clears identityOpen as a real logout would, so IdentityOpen() and DataOpen() both report a
    // closed identity from here on.
    bool CloseIdentityByAgent() override
    {
        log << QStringLiteral("logout");
        identityOpen = false;
        return true;
    }
    void CloseMainWindow() override { log << QStringLiteral("close window"); }

    // Timers side.
    const TZvSettings &TimerSettings() const override { return settings; }
    bool DataOpen() const override { return identityOpen; }
    void SetStatusPanel(int, const QString &, int) override {}
    bool AutoBackupFileExists() const override { return false; }
    QDate LastBackupDate() const override { return {}; }
    bool CloseIdentityForBackup() override { return false; }
    void RunAutoBackup() override {}
    void ReopenIdentityAfterBackup() override {}
    void PlayClockSound(const QString &) override {}
    void StopClockSound() override {}
    void RefreshSummary() override {}
    void SyncCalendarDay(const QDate &) override {}
    void ShowUnreadMail() override { log << QStringLiteral("unread"); }
    void StopTrayAnimation() override {}
    void ShowTrayBalloon(const QString &, const QString &, int) override {}
    void StartUpdateCheck() override {}
};

class TrayAgent : public ::testing::Test
{
protected:
    // The order of these three matters: timers takes a reference to host, and agent takes
    // references to both. Members are built top down and destroyed bottom up, so nothing refers to
    // an object that is already gone.
    AgentHost host;
    TMainTimers timers{host};
    TTrayAgent agent{host, timers};
};

} // namespace

TEST_F(TrayAgent, PictureAndHintFollowTheState)
{
    host.skinFolder = zv::test::homeDir() + QStringLiteral("/skin/");
    QDir().mkpath(host.skinFolder + QStringLiteral("system"));
    // Of the pictures asked for below, this test supplies agent_on.ico alone. The others are left
    // out on purpose, to show what happens when a picture can't be loaded.
    QFile::copy(QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png"),
                host.skinFolder + QStringLiteral("system/agent_on.ico"));

    agent.UpdateTrayIcon();
    EXPECT_EQ(agent.TrayPicture(), "agent_off.ico");
    EXPECT_EQ(agent.TrayHint(), "Zarvo Agent : Wyłączony");

    host.identityOpen = true;
    agent.UpdateTrayIcon();
    EXPECT_EQ(agent.TrayPicture(), "agent_on.ico");
    EXPECT_EQ(agent.TrayHint(), "Zarvo Agent");
    // Kept to compare cache keys later: a copy of a QIcon shares its key until one of them is
    // changed.
    const QIcon onIcon = agent.TrayIcon()->icon();
    EXPECT_FALSE(onIcon.isNull());

    // A missing picture keeps the icon; the hint still changes.
    host.newMail = 3;
    agent.UpdateTrayIcon();
    // TrayPicture() gives the name chosen for the state, even though the file couldn't be loaded
    // and the icon shown is still the earlier one.
    EXPECT_EQ(agent.TrayPicture(), "new_mail.ico");
    EXPECT_EQ(agent.TrayHint(), QString::fromUtf8("Liczba nowych wiadomości: 3."));
    EXPECT_EQ(agent.TrayIcon()->icon().cacheKey(), onIcon.cacheKey());

    // A run's animation is left alone.
    host.transferBusy = true;
    // With an identity open and no new mail the choice would be agent_on.ico, so finding
    // new_mail.ico still there proves that the update was skipped during the transfer.
    host.newMail = 0;
    agent.UpdateTrayIcon();
    EXPECT_EQ(agent.TrayPicture(), "new_mail.ico");
}

TEST_F(TrayAgent, MenuItemsAndTheirEnabling)
{
    QStringList captions;
    for (QAction *a : agent.AgentMenu()->actions())
        if (!a->isSeparator())
            captions << a->text();
    // The captions with an ampersand that open and close the list of duties come from the host's
    // dial and closeApp actions, so MainAction() must know both names.
    EXPECT_EQ(captions, QStringList({"Zarvo Tessarium", QString::fromUtf8("Tożsamości"), "Tele&fonuj...",
                                     QString::fromUtf8("Sprawdź pocztę"), "Synchronizuj czas", "Ustawienia",
                                     "Wyloguj", QString::fromUtf8("&Zakończ")}));
    EXPECT_EQ(agent.AgentMenu()->defaultAction(), agent.OpenTessarium);

    agent.StopAgentTasks();
    for (QAction *a : {agent.AgentCheckMail, agent.AgentSyncTime, agent.AgentSettings, agent.AgentLogout})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(agent.OpenTessarium->isEnabled());

    host.identityOpen = true;
    // Enabling isn't refreshed by the host's field changing; the agent has to be told to look at
    // the state again.
    agent.AgentActionUpdate();
    EXPECT_TRUE(agent.AgentLogout->isEnabled());
    agent.AgentLogout->trigger();
    agent.AgentSettings->trigger();
    agent.AgentCheckMail->trigger();
    // The first entry was logged before the logout and is skipped. Logging out must come before
    // closing the window, and a check from the menu is interactive, unlike the one made at start.
    EXPECT_EQ(host.log.mid(1),
              QStringList({"logout", "close window", "options 26", "mail mode=2 headers=0 interactive=1"}));
}

TEST_F(TrayAgent, StartAtLoginRunsTheChosenDuties)
{
    host.identityOpen = true;
    host.settings.CheckAlarm = true;
    host.settings.CheckMailOnStart = true;
    host.settings.CheckNewMail = true;
    host.settings.CheckMailFreq = 10;
    host.settings.CheckAlarmFreq = 5;
    agent.StartAgentTasks(true);
    // Comparing the whole list also shows that no further duty was started. The mail check at
    // start is not interactive.
    EXPECT_EQ(host.log, QStringList({"hotkeys on", "alarms", "mail mode=2 headers=0 interactive=0"}));
    EXPECT_TRUE(timers.MailTimer.Enabled());
    EXPECT_TRUE(timers.AlarmTimer.Enabled());
    EXPECT_FALSE(timers.TimeSyncTimer.Enabled());

    agent.StopAgentTasks();
    EXPECT_FALSE(timers.MailTimer.Enabled());
    EXPECT_FALSE(timers.AlarmTimer.Enabled());
}

TEST_F(TrayAgent, BusyRemovesTheMenu)
{
    agent.SetBusy(true);
    // The menu is detached, not destroyed: the same AgentMenu() is attached again afterwards.
    EXPECT_EQ(agent.TrayIcon()->contextMenu(), nullptr);
    agent.SetBusy(false);
    EXPECT_EQ(agent.TrayIcon()->contextMenu(), agent.AgentMenu());
}

TEST_F(TrayAgent, WithoutATrayTheWindowMinimisesInsteadOfHiding)
{
    QMainWindow window;
    window.show();
    // Forces the answer, so the result doesn't depend on whether the desktop running the test has
    // a tray.
    agent.SetTrayAvailableForTest(false);
    agent.HideMainWindow(&window);
    // Qt counts a minimised window as visible, so both checks are needed to tell minimising from
    // hiding.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    agent.ShowMainWindow(&window);
    EXPECT_FALSE(window.isMinimized());

    agent.SetTrayAvailableForTest(true);
    agent.HideMainWindow(&window);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrayAgent, NotificationIsASmallWindowWithALink)
{
    // Set before the notification, which is given a bare picture name and is expected to find it.
    SetProgramFolder(zv::test::programDir());
    agent.SetTrayAvailableForTest(false);
    agent.ShowTrayNotification("Zarvo Tessarium", QString::fromUtf8("Nowe wiadomości: 2"), "zarvo:mail",
                               "mail.gif");
    TTrayPopUp *popUp = agent.PopUp();
    ASSERT_NE(popUp, nullptr);
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_EQ(popUp->Title(), "Zarvo Tessarium");
    EXPECT_EQ(popUp->Link(), "zarvo:mail");
    EXPECT_TRUE(popUp->HasPicture());
    if (const QString shot = qEnvironmentVariable("ZV_TRAY_SHOT"); !shot.isEmpty())
        popUp->grab().save(shot);

    // The mail link brings the unread mail up once within the next tick; the
    // SMS link does nothing.
    zv::FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 1)));
    // Holds the time still, so both ticks below see the same moment.
    zv::ScopedClock scoped(clock);
    emit popUp->urlClicked("zarvo:mail");
    agent.TrayPopUpURLClick("zarvo:mail");
    agent.TrayPopUpURLClick("zarvo:sms");
    timers.TimerTimer();
    timers.TimerTimer();
    // Two mail clicks, one by signal and one by direct call, then an SMS click and two ticks leave
    // a single entry: repeated requests merge, and the first tick uses them up.
    EXPECT_EQ(host.log, QStringList({"unread"}));

    // A second notification replaces the first.
    agent.ShowTrayNotification("SMS", "Stan konta: 5 PLN", "zarvo:sms", "brak.gif");
    // The window is reused, so the pointer taken earlier stays valid. The old picture must go too,
    // or HasPicture() would still be true.
    EXPECT_EQ(agent.PopUp(), popUp);
    EXPECT_EQ(popUp->Title(), "SMS");
    EXPECT_FALSE(popUp->HasPicture()); // a missing picture: shown without one
}

TEST_F(TrayAgent, SyncTimeOfflineSaysSo)
{
    // Records message boxes and answers them, so the warning can't stop the test by waiting for a
    // user. The host is offline by default, which is what brings the warning up.
    zv::test::ScriptedUi ui;
    host.identityOpen = true;
    agent.AgentSyncTimeExecute();
    ASSERT_EQ(ui->records().size(), 1);
    EXPECT_EQ(ui->records()[0].text, QString::fromUtf8("Brak połączenia."));
    EXPECT_EQ(ui->records()[0].icon, zv::ui::Icon::Warning);
}

TEST_F(TrayAgent, AnimationRunsUntilTheIconIsUpdated)
{
    host.skinFolder = zv::test::programDir() + QStringLiteral("/Skins/Crayon/");
    host.identityOpen = true;
    host.transferBusy = true;
    agent.StartCheckMailAnimation();
    ASSERT_TRUE(agent.Animating());
    const qint64 first = agent.TrayIcon()->icon().cacheKey();
    // A changed cache key means another frame was put on the icon, so the animation is really
    // moving and not just marked as running.
    ZV_TRY_VERIFY(agent.TrayIcon()->icon().cacheKey() != first);
    agent.UpdateTrayIcon(); // the run goes on: its animation stays
    EXPECT_TRUE(agent.Animating());

    host.transferBusy = false;
    // With the transfer over, the next update may end the animation. An open identity and no new
    // mail then give agent_on.ico.
    agent.StartNewMailAnimation();
    agent.UpdateTrayIcon();
    EXPECT_FALSE(agent.Animating());
    EXPECT_EQ(agent.TrayPicture(), "agent_on.ico");
    EXPECT_EQ(agent.TrayHint(), "Zarvo Agent");

    // A skin without the pictures keeps the still icon.
    host.skinFolder = zv::test::homeDir() + QStringLiteral("/no-skin/");
    agent.StartNewMailAnimation();
    EXPECT_FALSE(agent.Animating());
}
