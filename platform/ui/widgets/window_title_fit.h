#pragma once

class QCoreApplication;
class QWidget;

// Windows wide enough for their whole title in the window manager's title
// bar: installed once on the application, it widens every window that shows
// narrower than its title needs (up to its maximum width), so no dialog's
// caption ends in "…".
namespace zv::ui {

// The width a window needs for its title: the caption in the title bar's
// bold font and the bar's icon and buttons beside it.
int TitleBarWidth(const QWidget &window);

void KeepWindowTitlesWhole(QCoreApplication &app);

} // namespace zv::ui
