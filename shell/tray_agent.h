#pragma once

#include "services/sections/section_host.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QSystemTrayIcon;
class QTimer;
class TMainTimers;
class TZvSettings;

// What the tray agent needs of the main window.
class TTrayAgentHost
{
public:
    virtual ~TTrayAgentHost() = default;

    virtual bool IdentityOpen() const = 0;
    virtual bool MailTransferBusy() = 0;
    virtual int NewMailCount() const = 0;
    // The current skin's folder, with a trailing '/'.
    virtual QString SkinFolder() const = 0;
    virtual void RestoreMainWindow() = 0;
    // Fills `menu` with a copy of the main menu's identities submenu.
    virtual void FillIdentitiesMenu(QMenu *menu) = 0;
    // The main window's actions the agent menu shows: "Dial", "SMS", "Mail"
    // and "CloseApp" (null when missing).
    virtual QAction *MainAction(const QString &name) = 0;

    virtual void ActivateHotKeys() = 0;
    virtual void DeactivateHotKeys() = 0;
    virtual void StartAlarms() = 0;
    virtual void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                   int accountId) = 0;
    // The setting `RecvHeaders`, `CheckAlarm`, ... are read through this.
    virtual const TZvSettings &AgentSettings() const = 0;
    // The connection watcher reports the machine online.
    virtual bool Online() const = 0;
    virtual void ShowOptions(int page) = 0;
    // Logs out without force (it asks); true when the identity closed.
    virtual bool CloseIdentityByAgent() = 0;
    // Closes the main window (hiding or ending, as the window decides).
    virtual void CloseMainWindow() = 0;
};

// The small window of a notification: title, a text that is a link, and the
// picture; it closes itself after a while or when clicked away.
class TTrayPopUp : public QWidget
{
    Q_OBJECT
public:
    explicit TTrayPopUp(QWidget *parent = nullptr);
    void ShowPopUp(const QString &title, const QString &text, const QString &link,
                   const QString &pictureFile);
    QString Title() const;
    QString Text() const;
    QString Link() const { return FLink; }
    bool HasPicture() const;
    // Time the pop-up stays, in ms.
    static constexpr int kShowMs = 8000;

signals:
    void urlClicked(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *FTitle;
    QLabel *FText;
    QLabel *FPicture;
    QTimer *FCloseTimer;
    QString FLink;
};

// The tray agent "Zarvo Agent": the icon next to the clock with its menu,
// its picture and hint for the state, the agent's tasks at log-in and log-out,
// the busy lock during backup and restore, and the pop-up notifications.
// Where the desktop has no tray, hiding the main window minimises it instead,
// and notifications still appear as their small window.
class TTrayAgent : public QObject, public TZvTrayNotices
{
    Q_OBJECT
public:
    TTrayAgent(TTrayAgentHost &host, TMainTimers &timers, QObject *parent = nullptr);
    ~TTrayAgent() override;

    QSystemTrayIcon *TrayIcon() const { return FTrayIcon; }
    QMenu *AgentMenu() const { return FAgentMenu.get(); }
    QAction *AgentCheckMail;
    QAction *AgentSyncTime;
    QAction *AgentSettings;
    QAction *AgentLogout;
    QAction *OpenTessarium; // "Zarvo Tessarium", the default item

    // Whether the desktop shows tray icons (tests may pretend either).
    bool TrayAvailable() const;
    void SetTrayAvailableForTest(bool available) { FTrayOverride = available ? 1 : 0; }

    void StartAgentTasks(bool atLogin);
    void StopAgentTasks();
    void UpdateTrayIcon() override;
    // The run's animations: the frames of the skin's "CheckMail" or "NewMail"
    // pictures, shown in turn until the next UpdateTrayIcon or StopAnimation.
    void StartCheckMailAnimation() override;
    void StartNewMailAnimation() override;
    void StartAnimation(const QList<QIcon> &frames);
    void StopAnimation() override;
    bool Animating() const;
    void SetBusy(bool busy);
    bool Busy() const { return FBusy; }
    // The picture file chosen by the last UpdateTrayIcon ("agent_on.ico", ...).
    QString TrayPicture() const { return FPicture; }
    QString TrayHint() const;

    // Hides the window into the tray, or minimises it where there is no tray.
    void HideMainWindow(QWidget *window);
    void ShowMainWindow(QWidget *window);

    void ShowTrayNotification(const QString &title, const QString &text, const QString &link,
                              const QString &picture) override;
    TTrayPopUp *PopUp() const { return FPopUp; }
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;
    // The tray icon's hint, where there is an icon.
    void SetToolTip(const QString &text) override;

    // Handlers.
    void TrayIconDblClick();
    void TrayPopUpURLClick(const QString &link);
    void AgentCheckMailExecute();
    void AgentSyncTimeExecute();
    void AgentSettingsExecute();
    void AgentLogoutExecute();
    void AgentActionUpdate();
    // A new state of the tray menu: the identities submenu is rebuilt.
    void RebuildIdentitiesMenu();

    // Time each animation frame shows, in ms.
    static constexpr int kAnimationMs = 250;
    // The settings page the agent's "Ustawienia" opens.
    static constexpr int kSettingsPage = 26;

private:
    void buildMenu();
    QList<QIcon> skinFrames(const QString &list) const;
    void onActivated(int reason);

    TTrayAgentHost &FHost;
    TMainTimers &FTimers;
    QSystemTrayIcon *FTrayIcon;
    std::unique_ptr<QMenu> FAgentMenu;
    QMenu *FIdentitiesMenu = nullptr;
    QPointer<TTrayPopUp> FPopUp;
    QTimer *FAnimationTimer;
    QList<QIcon> FFrames;
    int FFrame = 0;
    QString FPicture;
    bool FBusy = false;
    int FTrayOverride = -1;
};
