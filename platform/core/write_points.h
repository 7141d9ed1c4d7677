#pragma once

#include <functional>

namespace zv {

// Work that must survive being killed half-way (creating an identity,
// changing its password) marks each point just before it writes or replaces
// a file, so a test can stop a real process at any of them. Nothing happens
// unless a hook is installed.
using WritePointHook = std::function<void(const char *what)>;

void WritePoint(const char *what);

// Installs `hook` for every later point (an empty one removes it); not meant
// to be switched while other threads write.
void SetWritePointHook(WritePointHook hook);

} // namespace zv
