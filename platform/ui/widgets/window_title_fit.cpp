#include "platform/ui/widgets/window_title_fit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QWidget>

namespace zv::ui {

namespace {

// The window manager's icon and three buttons beside the caption, with
// their padding (a plain window manager cut a short box's title at 96).
constexpr int kTitleBarButtons = 132;

class TitleFit : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool shows = event->type() == QEvent::Show;
        if ((shows || event->type() == QEvent::WindowTitleChange) && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // A title set while the window shows comes after its Show.
            if (!shows && !w->isVisible())
                return QObject::eventFilter(watched, event);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog) && !w->windowTitle().isEmpty()) {
                const int need = qMin(TitleBarWidth(*w), w->maximumWidth());
                if (w->width() < need)
                    w->resize(need, w->height());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int TitleBarWidth(const QWidget &window)
{
    QFont font = window.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarButtons;
}

void KeepWindowTitlesWhole(QCoreApplication &app)
{
    static TitleFit *filter = nullptr;
    if (!filter) {
        filter = new TitleFit(&app);
        app.installEventFilter(filter);
    }
}

} // namespace zv::ui
