/*
 * An application-wide event filter takes the under-mouse mark off widgets that the pointer has
 * left by the time their window is unblocked, and repaints them.
 */
#include "platform/ui/widgets/stale_hover.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace zv::ui {

namespace {

class StaleHover : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt hands a window's unblocking to each of its widgets.
        if (event->type() == QEvent::WindowUnblocked && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // The pointer is mapped into the widget's own coordinates, so a button still beneath
            // it keeps its hover.
            if (w->testAttribute(Qt::WA_UnderMouse) &&
                !w->rect().contains(w->mapFromGlobal(QCursor::pos()))) {
                w->setAttribute(Qt::WA_UnderMouse, false);
                w->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ClearStaleHoverOnUnblock(QCoreApplication &app)
{
    // A second call finds the filter and installs nothing; the application owns it as parent.
    static StaleHover *filter = nullptr;
    if (!filter) {
        filter = new StaleHover(&app);
        app.installEventFilter(filter);
    }
}

} // namespace zv::ui
