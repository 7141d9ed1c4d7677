#pragma once

#include "platform/os/desktop_input.h"

#include <QByteArray>

#include <memory>

namespace zv::os {

// The X11 desktop: hot keys grabbed on the root window (with every
// combination of the lock modifiers, so Caps Lock and Num Lock do not
// disable them), the front window from _NET_ACTIVE_WINDOW and _NET_WM_NAME,
// and typing through XTest key events. Its own connection to the display;
// hot-key presses arrive on the thread that created it. Null when the
// display cannot be opened or has no XTest.
std::unique_ptr<DesktopInput> createX11DesktopInput(const QByteArray &displayName = {});

} // namespace zv::os
