#pragma once

#include <QString>

#include <functional>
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

    // ---- global hot keys and typing into other windows ----
    // False where the desktop does not let a program grab keys or type
    // into other programs' windows (Wayland without X).
    virtual bool supportsGlobalInput() const { return false; }
    // Grabs a key combination (a Qt key and Qt keyboard modifiers) for the
    // whole desktop under `id`; false when the combination is taken by
    // another program or cannot be grabbed.
    virtual bool grabHotKey(int /*id*/, int /*qtKey*/, int /*qtModifiers*/) { return false; }
    virtual void ungrabHotKey(int /*id*/) {}
    // Called on the main thread with the id of a pressed hot key.
    virtual void setHotKeyHandler(std::function<void(int id)> /*handler*/) {}
    // Raises and focuses a top-level window; false when it cannot.
    virtual bool activateWindow(WindowId /*window*/) { return false; }
    // Types the text as key events into the window with the focus (not
    // through the clipboard); false when a character cannot be typed.
    virtual bool typeText(const QString & /*text*/) { return false; }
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
