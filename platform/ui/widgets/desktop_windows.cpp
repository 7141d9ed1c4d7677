/*
 * Helpers for top-level windows and for the X server beneath them. Two pick a dialog's owner and
 * bring a window forward through Qt alone. The others deal with X11: an application-wide event
 * filter gives new windows the screen's colormap, an environment default steers Qt's OpenGL
 * integration, and a lookup finds the program that owns the clipboard manager selection. The
 * filter borrows Qt's connection, while the lookup opens and closes its own.
 */
#include "platform/ui/widgets/desktop_windows.h"

#include "platform/ui/widgets/program_images.h"

#include "platform/ui/widgets/logging.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zv::ui {

QWidget *ActiveOwner(QWidget *fallback)
{
    // A modal window comes first because it blocks input to the windows behind it, and a dialog
    // owned by one of those could end up out of reach.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    return VisibleOwner(fallback);
}

void BringToForeground(QWidget *window)
{
    if (!window)
        return;
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

namespace {

// Closes the connection on each way out of FindClipboardMonitor.
struct XcbConnection
{
    xcb_connection_t *c = nullptr;
    ~XcbConnection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// XCB allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 1 asks for the atom only if it exists, so looking does not create it. An unknown name
    // and a failed request both give XCB_ATOM_NONE.
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The process id a window announces (_NET_WM_PID), 0 when it says none.
quint32 windowPid(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
    if (pidAtom == XCB_ATOM_NONE)
        return 0;
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    // A window without the property answers with format 0. The request asked for one 32-bit unit,
    // so a usable value has 4 bytes.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

// Moves each new native window of the root visual onto the default colormap,
// before it is mapped.
class ScreenColormapFilter : public QObject
{
public:
    ScreenColormapFilter(xcb_connection_t *c, QObject *parent) : QObject(parent), FConnection(c)
    {
        FScreen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check comes before the cast to QWindow. At SurfaceCreated the native window
        // exists, so winId() just returns it.
        if (event->type() == QEvent::PlatformSurface && watched->isWindowType() &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated)
            Share(xcb_window_t(static_cast<QWindow *>(watched)->winId()));
        // The event is only observed and goes on to the window.
        return false;
    }

private:
    void Share(xcb_window_t window)
    {
        if (!FScreen || window == XCB_WINDOW_NONE)
            return;
        const XcbReply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window),
                                            nullptr),
            &std::free);
        // Only a window of the root visual can take the root's colormap;
        // translucent (32-bit) windows keep their own.
        if (!a || a->visual != FScreen->root_visual || a->colormap == FScreen->default_colormap ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            return;
        const uint32_t colormap = FScreen->default_colormap;
        // Sent on Qt's own connection, whose requests the server handles in order, so it takes
        // effect before a map request that Qt sends later.
        xcb_change_window_attributes(FConnection, window, XCB_CW_COLORMAP, &colormap);
        xcb_flush(FConnection);
    }

    xcb_connection_t *FConnection;
    xcb_screen_t *FScreen = nullptr;
};

} // namespace

void UseScreenColormap(QGuiApplication &app)
{
    // On a platform other than X11 the interface is null and no filter is installed.
    const auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    app.installEventFilter(new ScreenColormapFilter(x11->connection(), &app));
}

void PreferScreenVisualForOpenGl()
{
    // Has to run before Qt sets up its xcb OpenGL integration, which reads the variable. A value
    // already set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
}

std::optional<QString> FindClipboardMonitor(const QByteArray &display)
{
    // The result has three forms: nullopt when no display or no owner is found, an empty string
    // when an owner exists but its program cannot be told, and otherwise the program's path.
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    XcbConnection x;
    x.c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for; that object
    // needs disconnecting too.
    if (xcb_connection_has_error(x.c)) {
        qCDebug(zvLogWidgets) << "no X display to look for a clipboard manager on";
        return std::nullopt;
    }
    const xcb_atom_t manager = internAtom(x.c, "CLIPBOARD_MANAGER");
    if (manager == XCB_ATOM_NONE)
        return std::nullopt; // no client ever named it: nobody owns it
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, manager), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    const quint32 pid = windowPid(x.c, owner->owner);
    if (pid == 0)
        return QString();
    // For process 1234 this follows the link /proc/1234/exe to the program file. A link that
    // cannot be resolved gives an empty string.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

} // namespace zv::ui
