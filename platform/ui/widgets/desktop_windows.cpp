#include "platform/ui/widgets/desktop_windows.h"

#include "platform/ui/widgets/logging.h"

#include <QFileInfo>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zv::ui {

void BringToForeground(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

namespace {

struct XcbConnection
{
    xcb_connection_t *c = nullptr;
    ~XcbConnection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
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
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

} // namespace

std::optional<QString> FindClipboardMonitor(const QByteArray &display)
{
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    XcbConnection x;
    x.c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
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
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

} // namespace zv::ui
