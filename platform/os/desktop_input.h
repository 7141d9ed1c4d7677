#pragma once

#include <QString>

#include <memory>

// Keyboard state, synthesised keys, the clipboard and the foreground window:
// the desktop session's services, behind one interface. The program installs
// the implementation for its display at start; until then (and in non-GUI
// processes) every query answers "nothing held, nothing found" and every
// action fails.
namespace zv::os {

using WindowId = quintptr;

class DesktopInput
{
public:
    virtual ~DesktopInput() = default;

    virtual bool isCtrlDown() const { return false; }
    virtual bool isAltDown() const { return false; }
    virtual bool isShiftDown() const { return false; }
    // A Windows virtual-key code (the codes stored with hot keys).
    virtual bool isKeyDown(int /*virtualKey*/) const { return false; }
    // Press and release; false when input cannot be synthesised.
    virtual bool pressKey(int /*virtualKey*/, int /*scanCode*/) { return false; }
    virtual bool keyDown(int /*virtualKey*/) { return false; }
    virtual bool keyUp(int /*virtualKey*/) { return false; }

    virtual bool setClipboardText(const QString & /*text*/) { return false; }

    virtual WindowId foregroundWindow() const { return 0; }
    // The window holding the keyboard focus in the foreground application.
    virtual WindowId focusWindow() const { return 0; }
    virtual QString windowCaption(WindowId /*window*/) const { return {}; }
};

// The installed implementation, or the inert default.
DesktopInput &desktopInput();
void installDesktopInput(std::unique_ptr<DesktopInput> input);

// Windows virtual-key codes used by the callers.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_V = 0x56;

} // namespace zv::os
