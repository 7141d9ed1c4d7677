#pragma once

class QWidget;

// Placement of dialogs: centred on their owner or the screen, or a window
// of their own when they appear before the main window.
namespace zv::ui {

// A top-level window with its own taskbar button, even when it has a parent
// (the dialogs shown before the main window).
void makeOwnTaskbarWindow(QWidget *dialog);
// Centres the window on the screen it is on (the primary one when unknown).
void centreOnScreen(QWidget *window);
// Centres the window over its parent, or on the screen without one.
void centreOnOwner(QWidget *window);

} // namespace zv::ui
