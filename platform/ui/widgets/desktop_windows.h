#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QGuiApplication;
class QWidget;

// The desktop's side of window activation and of the clipboard, for the
// questions the program asks before a secret leaves it.
namespace zv::ui {

// Brings a window of ours to the front: restored when minimised, shown,
// raised and given the focus. The window manager may still refuse the focus
// (focus-stealing prevention); the window is on top and marked all the same.
void BringToForeground(QWidget *window);

// The owner of a window opened now: the dialog running modally, else the
// window the user works in, else `fallback` while it is visible. A window
// opened from a dialog thus belongs to that dialog and stays in front of it.
QWidget *ActiveOwner(QWidget *fallback);

// A program that keeps copies of what passes through the clipboard: on X11
// the owner of the clipboard manager's selection (CLIPBOARD_MANAGER). Nothing
// when none runs or no X display can be reached (Wayland without X, a
// display-less session). Otherwise the full path of its program, empty when
// the owner does not say which process it is. `display` names the X display;
// empty takes $DISPLAY.
std::optional<QString> FindClipboardMonitor(const QByteArray &display = {});

// Gives every window of the process that uses the screen's own visual the
// screen's default colormap. Qt makes a colormap of its own for its windows;
// X clients that read the screen by colormap (xwd, screen readers of older
// desktops) then take a window lying over another of ours from the lower
// window's hidden area, and it comes out black. Does nothing off X11.
void UseScreenColormap(QGuiApplication &app);

// Before the application object exists: windows that draw with OpenGL (those
// holding an HTML view) are made through EGL, which gives them the screen's
// own visual, so that the colormap above applies to them too; through GLX
// they get a visual of their own. QT_XCB_GL_INTEGRATION set by the user wins.
void PreferScreenVisualForOpenGl();

} // namespace zv::ui
