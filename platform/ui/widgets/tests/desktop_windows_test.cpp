/*
 * Checks FindClipboardMonitor on a private X server, where nothing else can own the selection. The
 * test plays the clipboard manager over its own connection and goes through the answers in turn:
 * no value without an owner, an empty string for an owner that names no process, then the path of
 * the owner's program.
 */
#include "platform/ui/widgets/desktop_windows.h"
#include "testsupport/qt_wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// A virtual X screen of our own; its number comes back on a pipe.
class VirtualScreen
{
public:
    // Display stays empty on every failure, which the test takes as a reason to skip. Xvfb picks a
    // free number and writes it to standard output, so "5" gives ":5".
    VirtualScreen()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        // Keeps the server's error output from mixing with the number.
        FServer.setProcessChannelMode(QProcess::SeparateChannels);
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!FServer.waitForStarted(5000))
            return;
        // Ends with a whole line, or when ten seconds pass without new output or the server quits.
        while (!FServer.canReadLine() && FServer.waitForReadyRead(10000)) {
        }
        const QByteArray number = FServer.readLine().trimmed();
        if (!number.isEmpty())
            Display = ":" + number;
    }
    ~VirtualScreen()
    {
        FServer.terminate();
        FServer.waitForFinished(5000);
    }
    QByteArray Display;

private:
    QProcess FServer;
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // xcb allocates the reply and the caller frees it; a failed request gives null and so no atom.
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

} // namespace

TEST(ClipboardMonitor, TheSelectionOwnerIsFoundWithItsProgramAndAnUnknownOwnerHasNoPath)
{
    VirtualScreen screen;
    if (screen.Display.isEmpty())
        GTEST_SKIP() << "no virtual X screen could be started";
    EXPECT_EQ(zv::ui::FindClipboardMonitor(screen.Display), std::nullopt) << "nobody watches yet";

    // A clipboard manager of our own: a hidden window owning the selection.
    xcb_connection_t *c = xcb_connect(screen.Display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, atom(c, "CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    // xcb only queues requests. Waiting for a reply makes sure the server has handled the earlier
    // ones before another connection looks.
    xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    free(sync);
    EXPECT_EQ(zv::ui::FindClipboardMonitor(screen.Display), QString()) << "no process named";

    // The window names the test's own process, so the path expected below is that of the test
    // program.
    const quint32 pid = quint32(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    free(sync);
    EXPECT_EQ(zv::ui::FindClipboardMonitor(screen.Display),
              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    xcb_disconnect(c);

    // The owner went away with its connection.
    ZV_TRY_COMPARE(zv::ui::FindClipboardMonitor(screen.Display), std::nullopt);
}

TEST(ClipboardMonitor, NoDisplayMeansNoMonitor)
{
    // A display that cannot be reached gives the same answer as one without an owner.
    EXPECT_EQ(zv::ui::FindClipboardMonitor(":999"), std::nullopt);
}
