#pragma once

#include <utility>

// Stored hot-key codes: a virtual-key code in the low byte, 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt. Letters, digits, space and F1 to F24 are known.

// The code as a Qt key and modifiers; key 0 when unknown.
std::pair<int, int> HotKeyToQt(int code);
// A Qt key with modifiers as a code; 0 when the key has no code.
int HotKeyFromQt(int key, int modifiers);
