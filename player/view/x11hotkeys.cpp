/*
 * Grabs chosen keys on the X11 root window and turns their key events into one onKeyDown call per
 * real press. The constructor finds the connection, the root window and the Num Lock modifier bit,
 * asks XKB for detectable auto-repeat, and then installs the object as a native event filter. grab
 * takes each key under four lock combinations and records keycode to vk in m_grabbed, which the
 * filter and ungrab both read. The filter keeps a KeyState per grabbed keycode in m_keys so that
 * newPress can tell a fresh press from a repeat whether or not the server grants detectable
 * repeat. Without an X11 connection every method returns early.
 */
#include "player/view/x11hotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a struct field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace vl::view {

namespace {

constexpr unsigned kKeysymF1 = 0xffbe;
constexpr unsigned kKeysymNumLock = 0xff7f;
// The eight modifier bits of a key event's state (Shift .. Mod5).
constexpr unsigned kModifierBits = 0xff;
// A press of a key that looks held, this long after the repeat delay since
// the key's last event, cannot be its repeat: the release went unseen.
constexpr unsigned kRepeatSlackMs = 500;

// Turns the service's key codes into X keysyms: 112 becomes F1, upper-case letters become the
// lower-case keysyms X uses for Latin letters, and anything else passes through, as digits share
// their ASCII and keysym values. For example, 'P' (80) becomes 'p'.
unsigned keysymOf(int vk)
{
    if (vk == 112)
        return kKeysymF1;
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<unsigned>(vk - 'A' + 'a'); // Latin letters: lower-case keysyms
    return static_cast<unsigned>(vk); // digits: their ASCII code
}

} // namespace

X11HotkeyService::X11HotkeyService()
{
    // Outside an X11 session Qt gives no X11 interface. m_conn then stays null, so available() is
    // false and every later method returns at once.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_conn = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    // The grabs are placed on the first screen's root window only.
    m_root = xcb_setup_roots_iterator(setup).data->root;

    // The modifier that Num Lock sets differs between keyboard maps.
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(m_conn);
    // Scans each of the eight modifier rows for any keycode bound to Num_Lock; the row that holds
    // one gives the mask bit. For example, row 4 gives 1 << 4, which is Mod2. The keycode list
    // ends at XCB_NO_SYMBOL, and a zero entry in a row is an empty slot.
    xcb_keycode_t* numLock = syms ? xcb_key_symbols_get_keycode(syms, kKeysymNumLock) : nullptr;
    auto* mapping = xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
    if (numLock && mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perMod = mapping->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < perMod; ++k)
                for (const xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n)
                    if (codes[mod * perMod + k] == *n && *n != 0)
                        m_numLockMask = 1u << mod;
    }
    // xcb replies and keycode lists are malloc'd, so they are released with free, which also
    // accepts the null ones.
    std::free(mapping);
    std::free(numLock);
    if (syms)
        xcb_key_symbols_free(syms);
    if (m_numLockMask == 0)
        m_numLockMask = XCB_MOD_MASK_2;

    // This must come before the filter is installed, since it decides whether a held key arrives
    // as presses alone or as release and press pairs.
    askDetectableRepeat();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11HotkeyService::askDetectableRepeat()
{
    // Any xkb request needs the extension present and its version accepted. Otherwise
    // m_repeatDelay keeps its default and newPress falls back on time stamps.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_xkb_id);
    if (!ext || !ext->present)
        return;
    auto* use = xcb_xkb_use_extension_reply(
        m_conn, xcb_xkb_use_extension(m_conn, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported)
        return;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // Passing the flag as both the change mask and the value turns it on. The reply is dropped
    // because newPress handles both outcomes.
    std::free(xcb_xkb_per_client_flags_reply(
        m_conn, xcb_xkb_per_client_flags(m_conn, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    if (auto* controls = xcb_xkb_get_controls_reply(
            m_conn, xcb_xkb_get_controls(m_conn, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
        // The server's repeat delay replaces the 660 ms default; a zero delay is ignored.
        if (controls->repeatDelay > 0)
            m_repeatDelay = controls->repeatDelay;
        std::free(controls);
    }
}

X11HotkeyService::~X11HotkeyService()
{
    if (!m_conn)
        return;
    // ungrab erases the entry it is given, so this loop empties the map.
    while (!m_grabbed.empty())
        ungrab(m_grabbed.begin()->second);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Only the first keycode bound to the keysym is used. A result of 0 means no key carries it, and
// grab treats that as failure. The symbol table is built fresh on each call.
unsigned X11HotkeyService::keycodeOf(int vk) const
{
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(m_conn);
    if (!syms)
        return 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysymOf(vk));
    const unsigned code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(syms);
    return code;
}

bool X11HotkeyService::grab(int vk)
{
    if (!m_conn)
        return false;
    const unsigned code = keycodeOf(vk);
    if (code == 0)
        return false;
    // The key is grabbed bare, with Caps Lock, with Num Lock and with both, so that it works
    // whatever lock keys are lit.
    const uint16_t mods[] = {0, XCB_MOD_MASK_LOCK, static_cast<uint16_t>(m_numLockMask),
                             static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask)};
    bool ok = true;
    for (uint16_t m : mods) {
        // The checked request lets xcb_request_check wait for the server and report a refusal for
        // each combination.
        xcb_void_cookie_t c = xcb_grab_key_checked(m_conn, 1, m_root, m, static_cast<xcb_keycode_t>(code),
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* err = xcb_request_check(m_conn, c)) {
            ok = false; // BadAccess: another client holds this key
            std::free(err);
        }
    }
    // Partial grabs are undone, so a key is held either under all four combinations or under none.
    // The flush sends the unchecked ungrabs at once.
    if (!ok) {
        for (uint16_t m : mods)
            xcb_ungrab_key(m_conn, static_cast<xcb_keycode_t>(code), m_root, m);
        xcb_flush(m_conn);
        return false;
    }
    // A second vk that maps to the same keycode replaces the first one here.
    m_grabbed[code] = vk;
    return true;
}

void X11HotkeyService::ungrab(int vk)
{
    if (!m_conn)
        return;
    // The map is searched by value, and only the first entry with this vk is removed. Its KeyState
    // goes too, so a later grab starts fresh.
    for (auto it = m_grabbed.begin(); it != m_grabbed.end(); ++it) {
        if (it->second != vk)
            continue;
        const auto code = static_cast<xcb_keycode_t>(it->first);
        for (uint16_t m : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(m_numLockMask),
                           uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)})
            xcb_ungrab_key(m_conn, code, m_root, m);
        xcb_flush(m_conn);
        m_keys.erase(it->first);
        m_grabbed.erase(it);
        return;
    }
}

// Example with a 660 ms delay: a held key pressed again 1200 ms after its last event is fresh
// (1200 > 1160), but 300 ms after it is a repeat. For a key that is up, a release at 5000 followed
// by a press at 5000 counts as a repeat, while a press at 5040 is fresh.
bool X11HotkeyService::newPress(KeyState& key, unsigned time) const
{
    if (key.down) // repeats of a held key come at most the repeat delay apart
        return time - key.time > m_repeatDelay + kRepeatSlackMs;
    // Without detectable auto-repeat the server sends each repeat as a
    // release and a press at the same time.
    return !(key.released && key.time == time);
}

bool X11HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if (ev->response_type & 0x80)
        return false; // sent by a client, not typed
    const uint8_t type = ev->response_type;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Reported to the root window, or to one of ours when it has the focus.
    auto* event = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // event->detail is the keycode; keys that were not grabbed go on to Qt.
    const auto it = m_grabbed.find(event->detail);
    if (it == m_grabbed.end())
        return false;
    KeyState& key = m_keys[event->detail];
    // A release is swallowed only when its press was taken. A release whose press went to Qt, such
    // as Ctrl+1 in the player's window, still reaches the window.
    if (type == XCB_KEY_RELEASE) {
        const bool wasDown = key.down;
        key = {false, true, event->time};
        return wasDown;
    }
    if (!key.down) {
        // In our own window the key arrives with other modifiers too (the
        // grab takes it with none): Ctrl+1 there is an ordinary key.
        const unsigned locks = XCB_MOD_MASK_LOCK | m_numLockMask;
        // For example, Shift plus Num Lock leaves the Shift bit set, so the press goes to Qt. Only
        // a first press is checked, so a held key's repeats are not checked again.
        if ((event->state & kModifierBits & ~locks) != 0)
            return false;
    }
    const bool fresh = newPress(key, event->time);
    // The state is stored even for repeats, so each repeat's time stamp keeps the held key looking
    // held. Repeats are swallowed, but they do not reach onKeyDown.
    key = {true, false, event->time};
    if (fresh && onKeyDown)
        onKeyDown(it->second);
    return true;
}

// Text naming the hotkey route: NONE without X11, and a note that only X11 windows are covered in
// a Wayland session.
std::string X11HotkeyService::route() const
{
    if (!available())
        return "NONE";
    return m_wayland ? "X11 WINDOWS ONLY" : "X11";
}

std::string X11HotkeyService::refusedWords() const
{
    return available() ? HotkeyService::refusedWords() : "not available";
}

std::string X11HotkeyService::refusedMessage(const std::string& keys, bool one) const
{
    return available() ? HotkeyService::refusedMessage(keys, one) : std::string();
}

// There are three outcomes. Without X11 it explains why, adding the portal trouble when one is
// given. Under X11 outside Wayland it returns an empty string. Under Wayland it gives the portal
// sentence, when there is one, followed by the focus limitation.
std::string HotkeySessionNotice(bool x11Available, bool wayland, const std::string& portalTrouble)
{
    const std::string portal = "global shortcuts portal cannot be used (" + portalTrouble + ")";
    if (!x11Available)
        return "Global hotkeys are not available in this session: " +
               (portalTrouble.empty() ? std::string() : "the desktop's " + portal + ", and ") +
               "the player has no X11 connection. Use the buttons, or start the player in an X11 session.";
    if (!wayland)
        return {};
    return (portalTrouble.empty() ? std::string() : "The desktop's " + portal + ". ") +
           "This is a Wayland session: the hotkeys (F1, 1-0, P, A, S) reach the player only "
           "while an X11 window has the focus, not while other applications do.";
}

} // namespace vl::view
