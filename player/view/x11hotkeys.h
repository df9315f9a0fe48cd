#pragma once
// System-wide hotkeys on X11: passive key grabs on the root window, taken
// with and without Caps Lock and Num Lock so a lit lock key does not turn
// them off. Presses arrive through a native event filter on the UI thread.
//
// The grabs report to the root window while another client has the focus,
// and to the player's own window while it has the focus, so the filter
// takes the grabbed keys' events whatever window they name. A held key
// repeats as further presses without releases (XKB detectable auto-repeat,
// asked for at start); where the server does not grant it, a repeat is a
// release and a press with the same time stamp.

#include "player/app/hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <functional>
#include <map>

struct xcb_connection_t;

namespace vl::view {

class X11HotkeyService : public HotkeyService, public QAbstractNativeEventFilter {
public:
    X11HotkeyService();
    ~X11HotkeyService() override;

    // False when the session offers no X11 connection.
    bool available() const noexcept { return m_conn != nullptr; }

    bool grab(int vk) override;
    void ungrab(int vk) override;
    // In a Wayland session the grabs see keys only while an X11 window (one
    // of Xwayland's) has the focus, and the title strip says so.
    void setWaylandSession(bool wayland) { m_wayland = wayland; }
    std::string route() const override;
    bool reachable() const override { return available(); }
    // Without an X11 connection no key can be taken; the session notice
    // says so once.
    std::string refusedWords() const override;
    std::string refusedMessage(const std::string& keys, bool one) const override;

    // Told the virtual-key code of each grabbed key's press. A held key's
    // auto-repeat is not a new press.
    std::function<void(int vk)> onKeyDown;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct KeyState {
        bool down = false;      // pressed and not yet released
        bool released = false;  // the last event was a release
        unsigned time = 0;      // server time of the last event
    };
    unsigned keycodeOf(int vk) const;
    void askDetectableRepeat();
    // True when a press of the key is a new press, not its auto-repeat.
    bool newPress(KeyState& key, unsigned time) const;

    xcb_connection_t* m_conn = nullptr;
    unsigned m_root = 0;
    unsigned m_numLockMask = 0;
    unsigned m_repeatDelay = 660;      // ms before a held key repeats
    bool m_wayland = false;
    std::map<unsigned, int> m_grabbed; // keycode -> vk
    std::map<unsigned, KeyState> m_keys; // grabbed keycodes seen
};

// Tells the operator when the session cannot give the player keys pressed
// in other applications; empty when it can. In a Wayland session, why the
// desktop's global shortcuts portal cannot be used.
std::string HotkeySessionNotice(bool x11Available, bool wayland, const std::string& portalTrouble = {});

} // namespace vl::view
