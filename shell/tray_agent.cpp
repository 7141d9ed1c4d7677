/*
 * Keeps the program reachable from the system tray through one icon with a menu, an animated
 * picture and one reusable notification window. Work goes out through two references, the host for
 * the main window's state and actions and the timers object for periodic jobs, so both must
 * outlive the agent. The still picture comes from UpdateTrayIcon and the moving one from the
 * animation timer; the former stops the latter before it draws. Menu items that need an open
 * identity follow AgentActionUpdate, which the methods that start, stop or refresh the agent call
 * themselves.
 */
#include "shell/tray_agent.h"

#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/ui/user_interface.h"
#include "shell/logging.h"
#include "shell/main_timers.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

TTrayPopUp::TTrayPopUp(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FTitle(new QLabel(this)), FText(new QLabel(this)), FPicture(new QLabel(this)),
      FCloseTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("TrayPopUp"));
    // Leaves the keyboard focus where it is, so a notice does not interrupt typing in another
    // window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The gradient ends at 90 px; the remaining 20 px of the 110 px height stay white.
    QLinearGradient gradient(0, 0, 0, 90);
    gradient.setColorAt(0, pal.color(QPalette::Button));
    gradient.setColorAt(1, Qt::white);
    pal.setBrush(QPalette::Window, gradient);
    setPalette(pal);

    FTitle->setObjectName(QStringLiteral("PopUpTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FText->setObjectName(QStringLiteral("PopUpText"));
    FText->setAlignment(Qt::AlignCenter);
    FText->setWordWrap(true);
    FText->setTextFormat(Qt::RichText);
    FText->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open the address itself: it is passed on as urlClicked and the receiver
    // decides what it means.
    connect(FText, &QLabel::linkActivated, this, [this](const QString &link) {
        emit urlClicked(link);
        close();
    });
    FPicture->setObjectName(QStringLiteral("PopUpPicture"));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(FPicture, 0, Qt::AlignTop);
    row->addWidget(FText, 1);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(8, 6, 8, 8);
    box->addWidget(FTitle);
    box->addLayout(row, 1);
    setFixedSize(260, 110);

    FCloseTimer->setSingleShot(true);
    connect(FCloseTimer, &QTimer::timeout, this, &QWidget::close);
}

// Can be called again on the same window: text, picture, position and closing time are all set
// anew. An empty link gives plain text, and an empty or missing picture file leaves the picture
// out.
void TTrayPopUp::ShowPopUp(const QString &title, const QString &text, const QString &link,
                           const QString &pictureFile)
{
    FLink = link;
    FTitle->setText(title);
    // The label shows rich text, so even a text without a link is escaped; otherwise a "<" in it
    // would be taken for markup.
    const QString escaped = text.toHtmlEscaped();
    FText->setText(link.isEmpty()
                       ? escaped
                       : QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), escaped));
    // QLabel does not own its movie, so without this delete the old ones would pile up as children
    // of FPicture.
    if (FPicture->movie())
        delete FPicture->movie();
    FPicture->clear();
    if (!pictureFile.isEmpty() && QFileInfo(pictureFile).isFile()) {
        auto *movie = new QMovie(pictureFile, QByteArray(), FPicture);
        if (movie->isValid()) {
            FPicture->setMovie(movie);
            movie->start();
        } else {
            delete movie; // a broken picture leaves the pop-up without one
        }
    }
    // Near the clock: the bottom right of the screen's free area.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With a free area of 1920 by 1040 at the origin, right() is 1919 and bottom() is 1039, so
        // the 260 by 110 window goes to 1657, 927.
        move(area.right() - width() - 2, area.bottom() - height() - 2);
    }
    show();
    // Starting a running timer restarts it, so a new notice gets its full time whatever was left
    // of the previous one.
    FCloseTimer->start(kShowMs);
}

void TTrayPopUp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // A one pixel pen draws on the right and bottom edge of the rectangle, so it is made one pixel
    // smaller to keep the frame inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString TTrayPopUp::Title() const { return FTitle->text(); }
// Returns the label's markup: escaped text, wrapped in an anchor when there is a link.
QString TTrayPopUp::Text() const { return FText->text(); }
bool TTrayPopUp::HasPicture() const { return FPicture->movie() != nullptr; }

// Calls the host while building the menu and setting the enabled states, so the host must be able
// to answer MainAction and IdentityOpen by then.
TTrayAgent::TTrayAgent(TTrayAgentHost &host, TMainTimers &timers, QObject *parent)
    : QObject(parent), FHost(host), FTimers(timers), FTrayIcon(new QSystemTrayIcon(this)),
      FAnimationTimer(new QTimer(this))
{
    FAnimationTimer->setInterval(kAnimationMs);
    // With three frames FFrame runs 0, 1, 2, 0. The division needs a non-empty FFrames, which
    // holds because StartAnimation refuses an empty list and StopAnimation stops the timer before
    // clearing.
    connect(FAnimationTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % int(FFrames.size());
        FTrayIcon->setIcon(FFrames.at(FFrame));
    });
    FTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    FTrayIcon->setToolTip(QStringLiteral("Zarvo Agent : Włączony"));
    FTrayIcon->setIcon(QApplication::windowIcon());
    buildMenu();
    FTrayIcon->setContextMenu(FAgentMenu.get());
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { onActivated(r); });
    connect(FAgentMenu.get(), &QMenu::aboutToShow, this, [this] {
        RebuildIdentitiesMenu();
        AgentActionUpdate();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        FTrayIcon->show();
    AgentActionUpdate();
}

TTrayAgent::~TTrayAgent()
{
    // The pop-up is created without a parent, so nothing else deletes it.
    if (FPopUp)
        delete FPopUp.data();
}

// Must run before the first AgentActionUpdate, which uses the action pointers set here. The menu
// is held by a smart pointer because the agent is no widget and cannot be its parent.
void TTrayAgent::buildMenu()
{
    FAgentMenu = std::make_unique<QMenu>();
    QMenu *m = FAgentMenu.get();
    m->setObjectName(QStringLiteral("AgentMenu"));
    OpenTessarium =
        m->addAction(QStringLiteral("Zarvo Tessarium"), this, [this] { FHost.RestoreMainWindow(); });
    OpenTessarium->setObjectName(QStringLiteral("miOpenTessarium"));
    QFont bold = m->font();
    bold.setBold(true);
    OpenTessarium->setFont(bold);
    m->setDefaultAction(OpenTessarium);
    m->addSeparator();
    FIdentitiesMenu = m->addMenu(QStringLiteral("Tożsamości"));
    FIdentitiesMenu->setObjectName(QStringLiteral("miAgentIdentities"));
    m->addSeparator();
    // These actions belong to the main window and are only shown here, so their text and enabled
    // state follow the main window; one the host lacks is left out.
    for (const char *name : {"Dial", "SMS", "Mail"})
        if (QAction *a = FHost.MainAction(QString::fromLatin1(name)))
            m->addAction(a);
    m->addSeparator();
    AgentCheckMail =
        m->addAction(QStringLiteral("Sprawdź pocztę"), this, [this] { AgentCheckMailExecute(); });
    AgentCheckMail->setObjectName(QStringLiteral("AgentCheckMail"));
    AgentSyncTime =
        m->addAction(QStringLiteral("Synchronizuj czas"), this, [this] { AgentSyncTimeExecute(); });
    AgentSyncTime->setObjectName(QStringLiteral("AgentSyncTime"));
    m->addSeparator();
    AgentSettings = m->addAction(QStringLiteral("Ustawienia"), this, [this] { AgentSettingsExecute(); });
    AgentSettings->setObjectName(QStringLiteral("AgentSettings"));
    m->addSeparator();
    AgentLogout = m->addAction(QStringLiteral("Wyloguj"), this, [this] { AgentLogoutExecute(); });
    AgentLogout->setObjectName(QStringLiteral("AgentLogout"));
    m->addSeparator();
    if (QAction *a = FHost.MainAction(QStringLiteral("CloseApp")))
        m->addAction(a);
}

// FTrayOverride is -1 for asking the desktop, 0 or 1 for a forced answer.
bool TTrayAgent::TrayAvailable() const
{
    if (FTrayOverride >= 0)
        return FTrayOverride == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The reason arrives as an int because the header only forward declares QSystemTrayIcon and cannot
// name its enum.
void TTrayAgent::onActivated(int reason)
{
    switch (QSystemTrayIcon::ActivationReason(reason)) {
    case QSystemTrayIcon::DoubleClick:
        TrayIconDblClick();
        break;
    case QSystemTrayIcon::Trigger:
        // The left button drops the same menu down, unless a backup runs.
        if (!FBusy)
            FAgentMenu->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void TTrayAgent::RebuildIdentitiesMenu()
{
    FIdentitiesMenu->clear();
    FHost.FillIdentitiesMenu(FIdentitiesMenu);
}

// Brings the agent in line with the identity's settings. The one-off jobs run only with atLogin;
// without it, just the hot keys, picture and timers are set up again.
void TTrayAgent::StartAgentTasks(bool atLogin)
{
    FHost.ActivateHotKeys();
    UpdateTrayIcon();
    // All configurable timers stop first, so one whose setting has been switched off does not keep
    // running.
    FTimers.StopConfigurableTimers();
    const TZvSettings &s = FHost.AgentSettings();
    if (atLogin) {
        if (s.CheckAlarm)
            FHost.StartAlarms();
        if (s.CheckMailOnStart)
            FHost.StartMailTransfer(2, false, false, false, 0);
        if (s.TimeSync)
            FTimers.StartTimeSync(s.NTPHost, s.NTPTimeout);
    }
    if (s.CheckAlarm)
        FTimers.StartAlarmTimer();
    if (s.CheckNewMail)
        FTimers.StartMailTimer();
    if (s.TimeSync)
        FTimers.StartTimeSyncTimer();
    AgentActionUpdate();
}

void TTrayAgent::StopAgentTasks()
{
    FHost.DeactivateHotKeys();
    FTimers.StopConfigurableTimers();
    AgentActionUpdate();
}

// Chooses picture and hint by state: a closed identity wins over the mail count, so
// "agent_off.ico" shows even if the host still counts new mail.
void TTrayAgent::UpdateTrayIcon()
{
    if (FHost.MailTransferBusy())
        return; // the run's animation stays
    QString picture;
    QString hint;
    const int count = FHost.NewMailCount();
    if (!FHost.IdentityOpen()) {
        picture = QStringLiteral("agent_off.ico");
        hint = QStringLiteral("Zarvo Agent : Wyłączony");
    } else if (count <= 0) {
        picture = QStringLiteral("agent_on.ico");
        hint = QStringLiteral("Zarvo Agent");
    } else {
        picture = QStringLiteral("new_mail.ico");
        hint = QStringLiteral("Liczba nowych wiadomości: %1.").arg(count);
    }
    FPicture = picture;
    // The timer has to stop before the still icon is set, or its next tick would cover it with a
    // frame.
    StopAnimation();
    const QString file = FHost.SkinFolder() + QStringLiteral("system/") + picture;
    // A skin lacking the file keeps the icon shown so far, while hint and TrayPicture still
    // change.
    if (QFileInfo(file).isFile()) {
        const QIcon icon(file);
        if (!icon.isNull())
            FTrayIcon->setIcon(icon);
    }
    FTrayIcon->setToolTip(hint);
    AgentActionUpdate();
}

// Frames play in the text order of their file names, so "10.ico" comes before "2.ico"; number them
// with leading zeros. Unreadable icons are skipped.
QList<QIcon> TTrayAgent::skinFrames(const QString &list) const
{
    QList<QIcon> frames;
    const QDir folder(FHost.SkinFolder() + list);
    for (const QString &name : folder.entryList({QStringLiteral("*.ico")}, QDir::Files, QDir::Name)) {
        const QIcon icon(folder.filePath(name));
        if (!icon.isNull())
            frames << icon;
    }
    return frames;
}

void TTrayAgent::StartCheckMailAnimation() { StartAnimation(skinFrames(QStringLiteral("CheckMail"))); }

void TTrayAgent::StartNewMailAnimation() { StartAnimation(skinFrames(QStringLiteral("NewMail"))); }

// Shows the first frame at once and the next after 250 ms, so four frames take one second per
// round.
void TTrayAgent::StartAnimation(const QList<QIcon> &frames)
{
    if (frames.isEmpty())
        return; // a skin without the pictures keeps the still icon
    FFrames = frames;
    FFrame = 0;
    FTrayIcon->setIcon(FFrames.first());
    FAnimationTimer->start();
}

// Leaves the last frame on the icon; UpdateTrayIcon puts the still picture back.
void TTrayAgent::StopAnimation()
{
    FAnimationTimer->stop();
    FFrames.clear();
}

bool TTrayAgent::Animating() const { return FAnimationTimer->isActive(); }

QString TTrayAgent::TrayHint() const { return FTrayIcon->toolTip(); }

// Taking the context menu away blocks the right button, and FBusy blocks the left one in
// onActivated. A double click still restores the main window.
void TTrayAgent::SetBusy(bool busy)
{
    FTrayIcon->setContextMenu(busy ? nullptr : FAgentMenu.get());
    FBusy = busy;
}

void TTrayAgent::HideMainWindow(QWidget *window)
{
    // Without a tray the hidden window could not be brought back.
    if (TrayAvailable())
        window->hide();
    else
        window->showMinimized();
}

// show() alone would leave a minimised window minimised, while showNormal() would undo a maximised
// one, hence the two cases.
void TTrayAgent::ShowMainWindow(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
}

void TTrayAgent::ShowTrayNotification(const QString &title, const QString &text, const QString &link,
                                      const QString &picture)
{
    if (FPopUp)
        FPopUp->close();
    if (!FPopUp) {
        FPopUp = new TTrayPopUp;
        // Closing only hides the window, so the same object and its single signal connection serve
        // later notices.
        FPopUp->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(FPopUp, &TTrayPopUp::urlClicked, this, &TTrayAgent::TrayPopUpURLClick);
    }
    const QString file =
        picture.isEmpty() ? QString() : GetProgramFolder() + QStringLiteral("Notifier/") + picture;
    FPopUp->ShowPopUp(title, text, link, file);
}

// In the fallback the notice stays for TTrayPopUp::kShowMs and timeoutMs is not used.
void TTrayAgent::ShowBalloon(const QString &title, const QString &text, int timeoutMs)
{
    if (TrayAvailable() && QSystemTrayIcon::supportsMessages())
        FTrayIcon->showMessage(title, text, QSystemTrayIcon::NoIcon, timeoutMs);
    else
        ShowTrayNotification(title, text, QString(), QString());
}

void TTrayAgent::TrayIconDblClick() { FHost.RestoreMainWindow(); }

// Links other than the mail one are ignored.
void TTrayAgent::TrayPopUpURLClick(const QString &link)
{
    if (link == QLatin1String("zarvo:mail"))
        FTimers.RequestShowUnread();
}

// Unlike the check at log-in, this one follows the RecvHeaders setting and runs as interactive.
void TTrayAgent::AgentCheckMailExecute()
{
    FHost.StartMailTransfer(2, FHost.AgentSettings().RecvHeaders(), false, true, 0);
}

void TTrayAgent::AgentSyncTimeExecute()
{
    if (!FHost.Online()) {
        zv::ui::messageBox(QStringLiteral("Brak połączenia."), zv::ui::Icon::Warning);
        return;
    }
    const TZvSettings &s = FHost.AgentSettings();
    FTimers.StartTimeSync(s.NTPHost, s.NTPTimeout);
}

void TTrayAgent::AgentSettingsExecute() { FHost.ShowOptions(kSettingsPage); }

// The window closes only after the identity did; if the user declines the log-out, both stay open.
void TTrayAgent::AgentLogoutExecute()
{
    if (FHost.CloseIdentityByAgent())
        FHost.CloseMainWindow();
}

void TTrayAgent::AgentActionUpdate()
{
    const bool open = FHost.IdentityOpen();
    for (QAction *a : {AgentCheckMail, AgentSyncTime, AgentSettings, AgentLogout})
        a->setEnabled(open);
}

// The text lasts until the next UpdateTrayIcon that is not held back by a mail transfer.
void TTrayAgent::SetToolTip(const QString &text)
{
    if (FTrayIcon)
        FTrayIcon->setToolTip(text);
}
