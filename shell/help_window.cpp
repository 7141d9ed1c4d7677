#include "shell/help_window.h"

#include "foundation/program_ini.h"
#include "platform/ui/user_interface.h"
#include "services/html/html_viewer.h"
#include "shell/logging.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace zv::shell {
namespace {

constexpr int kContentsTopic = 1;

} // namespace

// A dialog-type window: the window manager keeps it in front of its owner
// (a modal dialog it was asked from included), where a plain window could
// fall behind.
THelpWindow::THelpWindow(QWidget *owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HelpWindow"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FViewer = new TZvHTMLViewer(this);
    FViewer->setObjectName(QStringLiteral("HelpViewer"));
    layout->addWidget(FViewer);
    UpdateTitle();
    // The page's own title names the window, also after a link was followed.
    connect(FViewer, &QTextEdit::textChanged, this, &THelpWindow::UpdateTitle);
}

// Esc closes it as it closes a dialog.
void THelpWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THelpWindow::ShowPage(const QString &fileName)
{
    FViewer->LoadFromFile(fileName);
    UpdateTitle();
}

void THelpWindow::UpdateTitle()
{
    const QString title = FViewer->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pomoc - Zarvo Tessarium")
                                   : title + QStringLiteral(" - Pomoc"));
}

QString HelpPageFile(int topic, const QString &window)
{
    const QString folder = GetProgramFolder() + QStringLiteral("Help/");
    const QSettings shared(folder + QStringLiteral("topics.ini"), QSettings::IniFormat);
    // A window whose topic number another window's subject uses has a page
    // of its own.
    if (!window.isEmpty()) {
        const int own = shared.value(QStringLiteral("Windows/") + window).toInt();
        const QString ownFile = folder + QStringLiteral("%1.html").arg(own);
        if (own > 0 && QFileInfo::exists(ownFile))
            return ownFile;
    }
    const int page = topic == 0 ? kContentsTopic : topic;
    const QString file = folder + QStringLiteral("%1.html").arg(page);
    if (QFileInfo::exists(file))
        return file;
    // Topics of one subject (the settings' pages, a section's dialogs) share
    // its page.
    const int sharedPage = shared.value(QStringLiteral("Topics/%1").arg(topic)).toInt();
    const QString sharedFile = folder + QStringLiteral("%1.html").arg(sharedPage);
    return sharedPage > 0 && QFileInfo::exists(sharedFile) ? sharedFile : QString();
}

void ShowHelp(int topic, QWidget *owner)
{
    const QString file = HelpPageFile(topic, owner ? owner->window()->objectName() : QString());
    if (file.isEmpty()) {
        qCWarning(zvLogShell) << "no help page for topic" << topic;
        zv::ui::messageBox(
            QStringLiteral("Pomoc dla tego okna nie jest dostępna (temat %1).\n"
                           "Spis treści pomocy otworzysz klawiszem F1 w oknie głównym programu.")
                .arg(topic),
            zv::ui::Icon::Information);
        return;
    }
    // Asked from the help window itself: that window shows the page.
    auto *window = owner ? qobject_cast<THelpWindow *>(owner->window()) : nullptr;
    if (!window && owner)
        window = owner->findChild<THelpWindow *>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly);
    if (!window) {
        window = new THelpWindow(owner);
        FitOnScreen(*window, owner);
    }
    window->ShowPage(file);
    window->show();
    window->raise();
    window->activateWindow();
}

void FitOnScreen(QWidget &window, const QWidget *owner)
{
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Room for the window manager's frame around the window.
    const QRect area = screen->availableGeometry().adjusted(8, 40, -8, -8);
    window.resize(window.size().boundedTo(area.size()));
    QRect placed(QPoint(), window.size());
    placed.moveCenter(owner && owner->isVisible() ? owner->window()->geometry().center() : area.center());
    placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height()));
    placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width()));
    window.move(placed.topLeft());
}

} // namespace zv::shell
