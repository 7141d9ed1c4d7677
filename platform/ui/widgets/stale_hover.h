#pragma once

class QCoreApplication;

// Hover that outlives the pointer: a modal window opened from a button (its
// menu, a click) takes the pointer's leave from the button, which stays
// drawn raised after the window closes away from it until the pointer
// passes over it again.
namespace zv::ui {

// Installed once on the application: as a window is unblocked, its widgets
// that still count as under the pointer but are not lose their hover.
void ClearStaleHoverOnUnblock(QCoreApplication &app);

} // namespace zv::ui
