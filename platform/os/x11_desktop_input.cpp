/*
 * Watches and drives the keyboard of an X display: reads modifiers, focus and captions, types text
 * into other windows through XTest and reports global hot keys. One xcb connection serves it all;
 * a socket notifier passes incoming events to the hot key handler. Characters the layout lacks are
 * lent keys without symbols, and a timer takes those back some time after the last typing. The key
 * table FSyms must follow each mapping change, so the code waits for the server's notices, and
 * events met meanwhile are put aside for later.
 */
#include "platform/os/x11_desktop_input.h"

#include "platform/os/compound_text.h"
#include "platform/os/logging.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace zv::os {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
// xcb hands out replies and events as malloc'ed blocks that the caller must free; a null one stays
// null and is not freed.
template <typename T> Reply<T> reply(T *r) { return Reply<T>(r, &std::free); }

constexpr xcb_keysym_t XK_Tab = 0xff09, XK_Return = 0xff0d, XK_Shift_L = 0xffe1, XK_Num_Lock = 0xff7f;

// How long characters typed on spare keys keep them after the typing: a
// program reads the keyboard map when it handles the key, which on a busy
// machine can be a good while after the key was sent.
constexpr int kSpareKeysKeptMs = 10000;

// A Qt key to the keysym of its unshifted key.
xcb_keysym_t keysymOfQtKey(int key)
{
    // Letters give the lower-case keysym, since a hot key is grabbed by key and Shift is a
    // modifier of its own: Qt::Key_A gives 'a'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t('a' + (key - Qt::Key_A));
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return xcb_keysym_t(key);
    // The function keys follow each other in both numberings, so F5 becomes 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    default:
        // No keysym; grabHotKey then refuses the key.
        return 0;
    }
}

// A character to its keysym: Latin-1 keysyms are the code points, the rest
// of Unicode is 0x01000000 + code point.
xcb_keysym_t keysymOfChar(char32_t c)
{
    if (c == U'\t')
        return XK_Tab;
    if (c == U'\n' || c == U'\r')
        return XK_Return;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return xcb_keysym_t(c);
    // The euro sign U+20AC, for example, becomes 0x010020ac.
    return xcb_keysym_t(0x01000000 + c);
}

class X11DesktopInput : public DesktopInput
{
public:
    // Takes over the connection, which the destructor closes. The key table must be loaded before
    // maskOf, which looks Num Lock up in it.
    X11DesktopInput(xcb_connection_t *c, int screenNumber) : FC(c)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        FRoot = it.data->root;
        FSyms = xcb_key_symbols_alloc(c);
        FActiveAtom = atom("_NET_ACTIVE_WINDOW");
        FNameAtom = atom("_NET_WM_NAME");
        FUtf8Atom = atom("UTF8_STRING");
        FCompoundTextAtom = atom("COMPOUND_TEXT");
        FNumLockMask = maskOf(XK_Num_Lock);
        FNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        // The notifier is the context object of this connection and of the timer's, so deleting it
        // ends both callbacks at once.
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                         [this] { readEvents(); });
        FRestoreTimer.setSingleShot(true);
        FRestoreTimer.setInterval(kSpareKeysKeptMs);
        QObject::connect(&FRestoreTimer, &QTimer::timeout, FNotifier.get(),
                         [this] { restoreSpareKeys(true); });
    }
    ~X11DesktopInput() override
    {
        // Goes first, so that no callback can run while the rest is taken down.
        FNotifier.reset();
        for (const auto &[id, grab] : FGrabs)
            ungrab(grab);
        // Changed key symbols belong to the server and would outlast this client. There is no
        // waiting here, as nothing will be typed any more and the notifier that waitForMapping
        // relies on is gone.
        restoreSpareKeys(false);
        xcb_key_symbols_free(FSyms);
        xcb_disconnect(FC);
    }

    bool supportsGlobalInput() const override { return true; }

    bool isCtrlDown() const override { return pointerMask() & XCB_MOD_MASK_CONTROL; }
    bool isAltDown() const override { return pointerMask() & XCB_MOD_MASK_1; }
    bool isShiftDown() const override { return pointerMask() & XCB_MOD_MASK_SHIFT; }

    WindowId foregroundWindow() const override
    {
        const auto r = reply(xcb_get_property_reply(
            FC, xcb_get_property(FC, 0, FRoot, FActiveAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // The property must hold one 32-bit window id; if it is missing or of another form, the
        // answer is 0 for no window.
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
            return 0;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(r.get()));
    }
    WindowId focusWindow() const override
    {
        const auto r = reply(xcb_get_input_focus_reply(FC, xcb_get_input_focus(FC), nullptr));
        // The values up to XCB_INPUT_FOCUS_POINTER_ROOT stand for "none" and "follows the pointer"
        // and are not windows.
        return r && r->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? r->focus : 0;
    }
    QString windowCaption(WindowId window) const override
    {
        if (!window)
            return {};
        // _NET_WM_NAME first; WM_NAME in whatever encoding the window gave it
        // (a plain xterm sets only a compound-text WM_NAME).
        for (const xcb_atom_t name : {FNameAtom, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            // The length counts 32-bit units, so at most 4096 bytes of the caption are fetched.
            const auto r = reply(xcb_get_property_reply(
                FC, xcb_get_property(FC, 0, xcb_window_t(window), name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                nullptr));
            if (!r || r->format != 8 || xcb_get_property_value_length(r.get()) <= 0)
                continue;
            const QByteArray data(static_cast<const char *>(xcb_get_property_value(r.get())),
                                  xcb_get_property_value_length(r.get()));
            // The type the property carries decides the decoding. With a type not known here the
            // loop moves on to the next name, and after the last the caption is empty.
            if (r->type == FUtf8Atom)
                return QString::fromUtf8(data);
            if (r->type == FCompoundTextAtom)
                return decodeCompoundText(data);
            if (r->type == XCB_ATOM_STRING)
                return QString::fromLatin1(data);
        }
        return {};
    }

    // Asks the window manager through a message to the root window. True means that the request
    // was sent, not that the window has become active.
    bool activateWindow(WindowId window) override
    {
        if (!window)
            return false;
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = xcb_window_t(window);
        e.type = FActiveAtom;
        e.data.data32[0] = 2; // from a pager: window managers obey it
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(FC, 0, FRoot,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&e));
        // Requests wait in xcb's buffer until they are flushed, and no reply is awaited here that
        // would push this one out.
        xcb_flush(FC);
        return true;
    }

    // Works in two passes: the first finds the characters without a key and has them bound, the
    // second sends the keys. Too few spare keys make it fail before anything is typed.
    bool typeText(const QString &text) override
    {
        // Full code points, so that a character beyond 16 bits is one key press and not two
        // surrogates.
        const QList<uint> chars = text.toUcs4();
        // Characters the layout lacks go on spare keys, each on its own, all
        // mapped before the first key: a key never changes its meaning while
        // the receiving program may still have one of its presses to handle.
        std::vector<xcb_keysym_t> missing;
        for (const uint c : chars) {
            const xcb_keysym_t sym = keysymOfChar(c);
            xcb_keycode_t code = 0;
            bool shifted = false;
            // A character is noted once however often it occurs, so "€€" takes a single spare key.
            // One still bound from an earlier text is used again.
            if (!FBound.count(sym) && !findKey(sym, code, shifted) &&
                std::find(missing.begin(), missing.end(), sym) == missing.end())
                missing.push_back(sym);
        }
        if (!missing.empty() && !bindSpareKeys(missing))
            return false;
        const xcb_keycode_t shift = keycodeOf(XK_Shift_L);
        for (const uint c : chars) {
            const xcb_keysym_t sym = keysymOfChar(c);
            xcb_keycode_t code = 0;
            bool shifted = false;
            // Looked up before the layout. Bound keys carry their symbol on both levels, so
            // shifted stays false for them.
            if (const auto bound = FBound.find(sym); bound != FBound.end())
                code = bound->second;
            else if (!findKey(sym, code, shifted))
                return false;
            if (shifted && shift)
                fake(XCB_KEY_PRESS, shift);
            fake(XCB_KEY_PRESS, code);
            fake(XCB_KEY_RELEASE, code);
            if (shifted && shift)
                fake(XCB_KEY_RELEASE, shift);
            // A round trip per character, so that the server has taken these key events before the
            // next ones are sent.
            sync();
        }
        if (!FBound.empty())
            FRestoreTimer.start();
        return true;
    }

    bool grabHotKey(int id, int qtKey, int qtModifiers) override
    {
        // Frees an earlier grab under the same id first; if the new one fails, the id is left
        // without a hot key.
        ungrabHotKey(id);
        const xcb_keysym_t sym = keysymOfQtKey(qtKey);
        const xcb_keycode_t code = sym ? keycodeOf(sym) : 0;
        if (!code)
            return false;
        uint16_t mods = 0;
        if (qtModifiers & Qt::ShiftModifier)
            mods |= XCB_MOD_MASK_SHIFT;
        if (qtModifiers & Qt::ControlModifier)
            mods |= XCB_MOD_MASK_CONTROL;
        if (qtModifiers & Qt::AltModifier)
            mods |= XCB_MOD_MASK_1;
        if (qtModifiers & Qt::MetaModifier)
            mods |= XCB_MOD_MASK_4;
        const Grab grab{code, mods};
        bool ok = true;
        std::vector<uint16_t> done;
        // A grab matches the exact modifier state, so the key is grabbed once for each state of
        // Caps Lock and Num Lock. Otherwise the hot key would be dead while one of them is on.
        for (uint16_t locks : lockCombinations()) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(FC, 1, FRoot, uint16_t(mods | locks), code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's verdict on this grab; a null result means success.
            if (xcb_generic_error_t *error = xcb_request_check(FC, cookie)) {
                std::free(error); // BadAccess: another client holds the combination
                ok = false;
                break;
            }
            done.push_back(locks);
        }
        if (!ok) {
            // All or nothing: the lock states already grabbed are given back, so that no
            // half-working hot key remains.
            for (uint16_t locks : done)
                xcb_ungrab_key(FC, code, FRoot, uint16_t(mods | locks));
            xcb_flush(FC);
            return false;
        }
        FGrabs[id] = grab;
        return true;
    }
    void ungrabHotKey(int id) override
    {
        const auto it = FGrabs.find(id);
        if (it == FGrabs.end())
            return;
        ungrab(it->second);
        FGrabs.erase(it);
    }
    void setHotKeyHandler(std::function<void(int)> handler) override { FHandler = std::move(handler); }

private:
    struct Grab
    {
        xcb_keycode_t code;
        uint16_t mods;
    };

    xcb_atom_t atom(const char *name) const
    {
        const auto r =
            reply(xcb_intern_atom_reply(FC, xcb_intern_atom(FC, 0, uint16_t(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    uint16_t pointerMask() const
    {
        const auto r = reply(xcb_query_pointer_reply(FC, xcb_query_pointer(FC, FRoot), nullptr));
        return r ? r->mask : 0;
    }
    // The first key that carries the symbol on some level, or 0 if there is none. The list belongs
    // to the caller and is freed here.
    xcb_keycode_t keycodeOf(xcb_keysym_t sym) const
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSyms, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    // The modifier mask a key belongs to (Num Lock is Mod2 on most layouts).
    uint16_t maskOf(xcb_keysym_t sym) const
    {
        const xcb_keycode_t code = keycodeOf(sym);
        const auto r = reply(xcb_get_modifier_mapping_reply(FC, xcb_get_modifier_mapping(FC), nullptr));
        if (!code || !r)
            return 0;
        // Eight rows, one per modifier, each keycodes_per_modifier long. A key found in row 4
        // gives 1 << 4 = 0x10, the mask of Mod2.
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(r.get());
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < r->keycodes_per_modifier; ++k)
                if (codes[mod * r->keycodes_per_modifier + k] == code)
                    return uint16_t(1 << mod);
        return 0;
    }
    // The lock states a hot key must work under. With Num Lock at 0x10 these are 0, 0x02, 0x10 and
    // 0x12; without a Num Lock key only the first two.
    std::vector<uint16_t> lockCombinations() const
    {
        std::vector<uint16_t> list{0, XCB_MOD_MASK_LOCK};
        if (FNumLockMask)
            list.insert(list.end(), {FNumLockMask, uint16_t(FNumLockMask | XCB_MOD_MASK_LOCK)});
        return list;
    }
    void ungrab(const Grab &grab)
    {
        // Has to go through the same lock states as the grab, or some of its combinations would
        // stay taken.
        for (uint16_t locks : lockCombinations())
            xcb_ungrab_key(FC, grab.code, FRoot, uint16_t(grab.mods | locks));
        xcb_flush(FC);
    }
    void readEvents()
    {
        // Events put aside by waitForMapping are older than those still in the connection, so they
        // are handled first. Each is taken off the list before its handler runs.
        while (!FDeferred.empty()) {
            const auto event = std::move(FDeferred.front());
            FDeferred.pop_front();
            handleEvent(event.get());
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(FC))
            handleEvent(reply(event).get());
    }
    void handleEvent(xcb_generic_event_t *event)
    {
        // The top bit marks events sent by another client and is no part of the type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            // Keeps FSyms in step with the server when the layout changes; findKey and keycodeOf
            // read only this table.
            xcb_refresh_keyboard_mapping(FSyms, reinterpret_cast<xcb_mapping_notify_event_t *>(event));
            return;
        }
        if (type != XCB_KEY_PRESS)
            return;
        const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        // Drops the two locks and, with 0xff, the mouse buttons in the higher bits. Ctrl+Alt with
        // Num Lock on arrives as 0x1c and becomes 0x0c. The comparison is exact, so an extra Shift
        // does not trigger the hot key.
        const uint16_t mods = key->state & uint16_t(~(XCB_MOD_MASK_LOCK | FNumLockMask)) & 0xff;
        for (const auto &[id, grab] : FGrabs)
            if (grab.code == key->detail && grab.mods == mods && FHandler)
                FHandler(id);
    }
    // The key and shift level that produce a keysym in the current mapping.
    bool findKey(xcb_keysym_t sym, xcb_keycode_t &code, bool &shifted) const
    {
        const xcb_setup_t *setup = xcb_get_setup(FC);
        for (int k = setup->min_keycode; k <= setup->max_keycode; ++k)
            for (int col = 0; col < 2; ++col)
                if (xcb_key_symbols_get_keysym(FSyms, xcb_keycode_t(k), col) == sym) {
                    code = xcb_keycode_t(k);
                    shifted = col == 1;
                    return true;
                }
        return false;
    }
    // Characters the layout lacks: keys without symbols are given them for
    // the moment, as on-screen keyboards do. Keys bound longest ago are taken
    // back first when there are not enough free ones.
    bool bindSpareKeys(const std::vector<xcb_keysym_t> &syms)
    {
        // Collected while no key is lent, since a lent key has symbols and would no longer be
        // recognised as spare.
        if (FSpares.empty()) {
            const xcb_setup_t *setup = xcb_get_setup(FC);
            for (int k = setup->max_keycode; k >= setup->min_keycode; --k)
                if (!xcb_key_symbols_get_keysym(FSyms, xcb_keycode_t(k), 0) &&
                    !xcb_key_symbols_get_keysym(FSyms, xcb_keycode_t(k), 1))
                    FSpares.push_back(xcb_keycode_t(k));
        }
        if (syms.size() > FSpares.size())
            return false;
        std::set<xcb_keycode_t> changed;
        for (const xcb_keysym_t sym : syms) {
            xcb_keycode_t code = 0;
            for (const xcb_keycode_t spare : FSpares)
                if (std::none_of(FBound.begin(), FBound.end(),
                                 [&](const auto &b) { return b.second == spare; })) {
                    code = spare;
                    break;
                }
            if (!code) {
                // The oldest binding not needed by this text.
                const auto oldest =
                    std::find_if(FBindOrder.begin(), FBindOrder.end(), [&](xcb_keysym_t bound) {
                        return std::find(syms.begin(), syms.end(), bound) == syms.end();
                    });
                if (oldest != FBindOrder.end()) {
                    code = FBound[*oldest];
                    FBound.erase(*oldest);
                    FBindOrder.erase(oldest);
                }
            }
            if (!code)
                return false;
            // The same symbol on both levels, so the character comes out right whether or not
            // Shift is down.
            const xcb_keysym_t pair[2] = {sym, sym};
            xcb_change_keyboard_mapping(FC, 1, code, 2, pair);
            FBound[sym] = code;
            FBindOrder.push_back(sym);
            changed.insert(code);
        }
        // One wait for all the changes. After it the typing can start with the new symbols in
        // force.
        waitForMapping(changed);
        return true;
    }
    // Returns once the server has applied the new symbols of the keys: a
    // round trip, after which the server has sent every client, this one
    // too, the notice of each change before the reply.
    void waitForMapping(std::set<xcb_keycode_t> keys)
    {
        // Normally the first round finds all the notices; the limit keeps a missing one from
        // holding the program here for ever.
        for (int round = 0; round < 50 && !keys.empty(); ++round) {
            sync();
            // Takes only what xcb has already read from the socket, which after the round trip
            // includes the notices.
            while (xcb_generic_event_t *event = xcb_poll_for_queued_event(FC)) {
                auto owned = reply(event);
                if ((event->response_type & 0x7f) != XCB_MAPPING_NOTIFY) {
                    FDeferred.push_back(std::move(owned)); // a hot key, handled after the typing
                    continue;
                }
                auto *notify = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
                xcb_refresh_keyboard_mapping(FSyms, notify);
                // A notice covers a range of keys: first_keycode 250 with count 2 settles 250 and
                // 251. Notices about modifiers or pointer buttons settle none.
                if (notify->request == XCB_MAPPING_KEYBOARD)
                    for (int k = notify->first_keycode; k < notify->first_keycode + notify->count; ++k)
                        keys.erase(xcb_keycode_t(k));
            }
        }
        // These events have already left the socket, so the notifier will not fire for them. A
        // zero timer has them handled once control is back in the event loop, not in the middle of
        // typing.
        if (!FDeferred.empty())
            QTimer::singleShot(0, FNotifier.get(), [this] { readEvents(); });
    }
    // The spare keys back to no symbols; with `wait`, the key table is read
    // again before the next typing looks a character up in it.
    void restoreSpareKeys(bool wait)
    {
        FRestoreTimer.stop();
        // With nothing lent there is nothing to send, so extra calls do no harm.
        if (FBound.empty())
            return;
        const xcb_keysym_t none[2] = {0, 0};
        std::set<xcb_keycode_t> keys;
        for (const auto &[sym, code] : FBound) {
            xcb_change_keyboard_mapping(FC, 1, code, 2, none);
            keys.insert(code);
        }
        // Cleared before the wait, so that the characters count as lacking again; FSpares is kept,
        // as the same keys are free once more.
        FBound.clear();
        FBindOrder.clear();
        xcb_flush(FC);
        if (wait)
            waitForMapping(keys);
    }
    void fake(uint8_t type, xcb_keycode_t code)
    {
        // The event goes to the server as if from the keyboard, so it reaches whichever window has
        // the focus. It is only queued here; the sync() in typeText sends it.
        xcb_test_fake_input(FC, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Any request with a reply will do: when the reply is in, the server has handled everything
    // sent before it. The reply itself is thrown away.
    void sync() const { std::free(xcb_get_input_focus_reply(FC, xcb_get_input_focus(FC), nullptr)); }

    xcb_connection_t *FC;
    xcb_window_t FRoot = 0;
    xcb_key_symbols_t *FSyms = nullptr;
    // Atoms are numbers the server gives to names, valid for this display, so they are fetched
    // once in the constructor.
    xcb_atom_t FActiveAtom = 0, FNameAtom = 0, FUtf8Atom = 0, FCompoundTextAtom = 0;
    uint16_t FNumLockMask = 0;
    std::vector<xcb_keycode_t> FSpares;           // keys without symbols in the layout
    std::map<xcb_keysym_t, xcb_keycode_t> FBound; // characters lent a spare key
    std::deque<xcb_keysym_t> FBindOrder;          // oldest binding first
    // Owns events met while waiting for a mapping change, until readEvents handles them.
    std::deque<Reply<xcb_generic_event_t>> FDeferred;
    QTimer FRestoreTimer;
    std::map<int, Grab> FGrabs;
    std::function<void(int)> FHandler;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace

std::unique_ptr<DesktopInput> createX11DesktopInput(const QByteArray &displayName)
{
    int screen = 0;
    // A null name makes xcb take the display from the DISPLAY variable; screen receives the number
    // of the default screen.
    xcb_connection_t *c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
    // xcb returns a connection object even when connecting failed, so the error has to be asked
    // for, and the object still has to be released.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    // Asked before the object is built, because typing depends wholly on this extension. Without
    // an answer the caller gets null, as it does without a display.
    const auto version = reply(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 1), nullptr));
    if (!version) {
        qCWarning(zvLogOs) << "the X display has no XTest: the safe cannot type into other windows";
        xcb_disconnect(c);
        return nullptr;
    }
    // From here on the object owns the connection.
    return std::make_unique<X11DesktopInput>(c, screen);
}

} // namespace zv::os
