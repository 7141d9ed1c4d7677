/*
 * Converts hot keys between a single integer code and Qt's key and modifier pair, in both
 * directions. The low byte of the code holds the key, and separate higher bits hold Shift, Ctrl
 * and Alt.
 */
#include "shell/hot_key_codes.h"

#include <Qt>

namespace {

constexpr int kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;
constexpr int kVkF1 = 0x70, kVkF24 = 0x87;

} // namespace

// For example, 0x4074 gives Key_F5 with Ctrl. An unsupported key gives key 0, but its modifiers
// are still returned.
std::pair<int, int> HotKeyToQt(int code)
{
    const int vk = code & 0xff;
    int key = 0;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == 0x20)
        key = vk; // Qt's codes for these are the same characters
    else if (vk >= kVkF1 && vk <= kVkF24)
        key = Qt::Key_F1 + (vk - kVkF1);
    int modifiers = 0;
    if (code & kShift)
        modifiers |= Qt::ShiftModifier;
    if (code & kCtrl)
        modifiers |= Qt::ControlModifier;
    if (code & kAlt)
        modifiers |= Qt::AltModifier;
    return {key, modifiers};
}

int HotKeyFromQt(int key, int modifiers)
{
    int vk = 0;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == Qt::Key_Space)
        vk = key;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        vk = kVkF1 + (key - Qt::Key_F1);
    // Modifiers alone make no hot key, so an unsupported key gives 0 whatever is held.
    if (!vk)
        return 0;
    if (modifiers & Qt::ShiftModifier)
        vk |= kShift;
    if (modifiers & Qt::ControlModifier)
        vk |= kCtrl;
    if (modifiers & Qt::AltModifier)
        vk |= kAlt;
    return vk;
}
