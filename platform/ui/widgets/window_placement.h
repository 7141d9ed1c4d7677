#pragma once

#include <QMargins>

class QCoreApplication;
class QWidget;

// Placement of dialogs: centred on their owner or the screen, or a window
// of their own when they appear before the main window.
namespace zv::ui {

// The window manager's frame when it is not known yet (before the window is
// first mapped): borders and a title bar.
inline constexpr QMargins kFrameEstimate(8, 40, 8, 8);

// A top-level window with its own taskbar button, even when it has a parent
// (the dialogs shown before the main window).
void makeOwnTaskbarWindow(QWidget *dialog);
// Centres the window on the screen it is on (the primary one when unknown).
void centreOnScreen(QWidget *window);
// Centres the window over its parent, or on the screen without one.
void centreOnOwner(QWidget *window);
// Moves (and when it is larger, shrinks) a window about to show so that it
// and the window manager's frame around it lie inside its screen's
// available area. A maximised window keeps its state and has its normal
// place (where it goes when restored) fitted so; full-screen and minimised
// windows are left alone.
void FitIntoScreen(QWidget &window);
// Installed once on the application: every window and dialog fits into its
// screen as it shows (Qt centres a window over its owner wherever that
// leaves it). Install it before filters that resize windows on showing, so
// that it sees their final size.
void KeepWindowsOnScreen(QCoreApplication &app);

} // namespace zv::ui
