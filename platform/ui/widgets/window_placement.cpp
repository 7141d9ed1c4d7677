#include "platform/ui/widgets/window_placement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace zv::ui {
namespace {

class ScreenFit : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                FitIntoScreen(*w);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void makeOwnTaskbarWindow(QWidget *dialog)
{
    dialog->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowModality(Qt::ApplicationModal);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void centreOnOwner(QWidget *window)
{
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return centreOnScreen(window);
    QRect frame = window->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    window->move(frame.topLeft());
}

void FitIntoScreen(QWidget &window)
{
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Where the window will show: its platform window holds the place Qt
    // chose for it, the widget only what the program set.
    QWindow *handle = window.windowHandle();
    QRect client = handle ? handle->geometry() : window.geometry();
    // Its size is the widget's: a platform window made before Qt sized the
    // widget keeps its first size (100x30) until it maps, and that shrank
    // the window to the least its layout allows.
    client.setSize(window.size());
    QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.isNull())
        frame = kFrameEstimate;
    const QRect outer = client.marginsAdded(frame);
    if (area.contains(outer))
        return;
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    const QSize size = client.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != client.size())
        window.resize(size);
    // A dialog nobody placed is placed by Qt as it shows, over its owner and
    // inside the screen; a move now would keep it at the corner.
    if (qobject_cast<QDialog *>(&window) && !window.testAttribute(Qt::WA_Moved))
        return;
    QRect placed(outer.topLeft(), size.grownBy(frame));
    placed.moveLeft(qBound(area.left(), placed.left(), area.right() + 1 - placed.width()));
    placed.moveTop(qBound(area.top(), placed.top(), area.bottom() + 1 - placed.height()));
    // A window's position is its frame's, given to its platform window: the
    // widget drops a move to where it believes it is, and before its first map
    // it takes the client's place for the frame's (a title above the screen).
    if (handle)
        handle->setFramePosition(placed.topLeft());
    else
        window.move(placed.topLeft());
}

void KeepWindowsOnScreen(QCoreApplication &app)
{
    static ScreenFit *filter = nullptr;
    if (!filter) {
        filter = new ScreenFit(&app);
        app.installEventFilter(filter);
    }
}

} // namespace zv::ui
