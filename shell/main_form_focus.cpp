// Bringing the program forward, the window that keeps the focus across a
// reload, the clipboard-monitor question, and the program-wide activation,
// hint and shortcut handling of the main window.
#include "datastore/doc_dm.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/desktop_windows.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/password_dialog.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/splash_form.h"
#include "shell/identity_controller.h"
#include "shell/main_form.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>

void TZvMainForm::RestoreMainWindow()
{
    if (FBusy)
        return;
    if (QWidget *startupWindow = FStarting ? QApplication::activeModalWidget() : nullptr) {
        // The first-start wizard or the login is up: it comes to the front,
        // and the window shows itself when start-up ends.
        zv::ui::BringToForeground(startupWindow);
        return;
    }
    TDocDM *dm = Doc();
    if (dm && !dm->Descriptor().Active() && !FIdentityController->OpenIdentity(QString(), QString(), false))
        return;
    QAction *openItem = FTrayAgent ? FTrayAgent->OpenTessarium : nullptr;
    if (openItem)
        openItem->setEnabled(false);
    const auto enable = qScopeGuard([openItem] {
        if (openItem)
            openItem->setEnabled(true);
    });
    if (dm && dm->Descriptor().Active() && !dm->IdentityOpen())
        dm->OpenDocument();
    zv::ui::BringToForeground(this);
}

bool TZvMainForm::ForceForeground()
{
    // No foreground lock to hand over between processes here: the window
    // restores itself where a second copy's "Restore" would have done it.
    FHandshakeDone = false;
    RestoreMainWindow();
    if (isVisible())
        zv::ui::BringToForeground(this);
    FHandshakeDone = true;
    return DataOpen();
}

const QStringList &TZvMainForm::FocusKeepingWindowNames()
{
    static const QStringList names = {QStringLiteral("UpdateWizardDlg"), QStringLiteral("AppointmAlarmDlg"),
                                      QStringLiteral("TasksAlarmDlg"), QStringLiteral("AnniversAlarmDlg")};
    return names;
}

QWidget *TZvMainForm::FindFocusedWindow() const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QString &name : FocusKeepingWindowNames())
        for (QWidget *w : windows)
            if (w->objectName() == name && w->isVisible())
                return w;
    QWidget *active = QApplication::activeWindow();
    for (int i = 0; i < FOpenForms->Count(); ++i)
        if (FOpenForms->Items(i) == active)
            return active;
    return nullptr;
}

void TZvMainForm::RestoreFocus(QWidget *Window)
{
    if (!Window || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    const bool wizard = Window->objectName() == FocusKeepingWindowNames().first();
    if (!wizard && FOpenForms->IndexOf(Window) < 0)
        return;
    Window->activateWindow();
    Window->setFocus();
}

bool TZvMainForm::CheckClipboardMonitor()
{
    if (!FSettings.DetectClipboardMonitor)
        return true;
    const std::optional<QString> monitor = FindClipboardMonitor ? FindClipboardMonitor() : std::nullopt;
    if (!monitor)
        return true;
    ClipboardMonitorDlg->SetInfo(QStringLiteral("Wykryto monitor schowka systemowego!") + QLatin1Char(' ') +
                                 *monitor + QLatin1Char(' ') + QStringLiteral("Czy chcesz kontynuować?"));
    // Asked now, whatever the box said last time.
    ClipboardMonitorDlg->SetShowNextTime(true);
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        ForceForeground();
    ClipboardMonitorDlg->SetParentHandle(zv::ui::VisibleOwner(this));
    if (!ClipboardMonitorDlg->Execute())
        return false;
    // "Don't ask next time" turns the detection off.
    FSettings.DetectClipboardMonitor = ClipboardMonitorDlg->GetShowNextTime();
    return true;
}

void TZvMainForm::ApplicationEventsActivate()
{
    if (TSplashForm *splash = TSplashForm::Instance(); splash && splash->isVisible())
        splash->raise();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (dynamic_cast<TPasswordForm *>(w) && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
    }
}

void TZvMainForm::ApplicationEventsHint(const QString &Hint)
{
    const qsizetype bar = Hint.indexOf(u'|');
    const QString longHint = bar < 0 ? Hint : Hint.mid(bar + 1);
    FHintShown = !longHint.isEmpty();
    if (QLabel *panel = StatusPanels[0])
        panel->setText(FHintShown ? longHint : FStatusMessage);
}

bool TZvMainForm::ApplicationEventsShortCut(const QKeyEvent &Key)
{
    // Shift+Tab arrives as Backtab; the other modifiers must not be held.
    const Qt::KeyboardModifiers held =
        Key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return (Key.key() == Qt::Key_Backtab || Key.key() == Qt::Key_Tab) &&
           held == (Qt::ControlModifier | Qt::ShiftModifier);
}
