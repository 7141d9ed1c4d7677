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

// The window's frame, or an estimate of it before the window is first mapped.
QMargins FrameOf(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    return frame.isNull() ? kFrameEstimate : frame;
}

// Where a client area of `size` goes so that its frame, placed at `frameAt`
// as near as it can be, lies inside `area`.
QRect PlacedInside(const QRect &area, QPoint frameAt, const QSize &size, const QMargins &frame)
{
    QRect placed(frameAt, size.grownBy(frame));
    placed.moveLeft(qBound(area.left(), placed.left(), area.right() + 1 - placed.width()));
    placed.moveTop(qBound(area.top(), placed.top(), area.bottom() + 1 - placed.height()));
    return placed.marginsRemoved(frame);
}

// The client size that fits into `area` with the frame, not below the minimum.
QSize FittingSize(const QRect &area, const QSize &size, const QMargins &frame, const QSize &minimum)
{
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    return size.boundedTo(room).expandedTo(minimum);
}

// A window about to show maximized is maximized by the window manager as it
// is mapped, and restored to the place it was mapped at: that place (its
// normal geometry) is brought inside the screen too.
void FitNormalPlaceIntoScreen(QWidget &window, const QRect &area)
{
    const QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    const QMargins frame = FrameOf(window);
    const QSize size = FittingSize(area, normal.size(), frame, window.minimumSize());
    const QRect placed =
        PlacedInside(area, normal.topLeft() - QPoint(frame.left(), frame.top()), size, frame);
    const Qt::WindowStates states = window.windowState();
    if (placed != normal) {
        // Qt takes a window given a new geometry out of maximized; given back
        // at once, the state keeps `placed` as the window's normal geometry.
        window.setGeometry(placed);
        window.setWindowState(states);
    }
    // A platform window made anew after the state was set (as for an HTML
    // view's surface) has lost it.
    if (QWindow *handle = window.windowHandle();
        handle && handle->windowStates() != (states & ~Qt::WindowActive))
        handle->setWindowStates(states & ~Qt::WindowActive);
}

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
    if (window.windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    if (window.windowState() & Qt::WindowMaximized)
        return FitNormalPlaceIntoScreen(window, area);
    // Where the window will show: its platform window holds the place Qt
    // chose for it, the widget only what the program set.
    QWindow *handle = window.windowHandle();
    QRect client = handle ? handle->geometry() : window.geometry();
    // Its size is the widget's: a platform window made before Qt sized the
    // widget keeps its first size (100x30) until it maps, and that shrank
    // the window to the least its layout allows.
    client.setSize(window.size());
    const QMargins frame = FrameOf(window);
    const QRect outer = client.marginsAdded(frame);
    if (area.contains(outer))
        return;
    const QSize size = FittingSize(area, client.size(), frame, window.minimumSize());
    if (size != client.size())
        window.resize(size);
    // A dialog nobody placed is placed by Qt as it shows, over its owner and
    // inside the screen; a move now would keep it at the corner.
    if (qobject_cast<QDialog *>(&window) && !window.testAttribute(Qt::WA_Moved))
        return;
    const QRect placed = PlacedInside(area, outer.topLeft(), size, frame);
    // A window's position is its frame's, given to its platform window: the
    // widget drops a move to where it believes it is, and before its first map
    // it takes the client's place for the frame's (a title above the screen).
    if (handle)
        handle->setFramePosition(placed.topLeft() - QPoint(frame.left(), frame.top()));
    else
        window.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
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
