#pragma once
// System-wide hotkeys on X11: passive key grabs on the root window, taken
// with and without Caps Lock and Num Lock so a lit lock key does not turn
// them off. Presses arrive through a native event filter on the UI thread.

#include "player/app/hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <functional>
#include <map>
#include <set>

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

    // Told the virtual-key code of each grabbed key's press. A held key's
    // auto-repeat is not a new press.
    std::function<void(int vk)> onKeyDown;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    unsigned keycodeOf(int vk) const;

    xcb_connection_t* m_conn = nullptr;
    unsigned m_root = 0;
    unsigned m_numLockMask = 0;
    std::map<unsigned, int> m_grabbed; // keycode -> vk
    std::set<unsigned> m_down;         // keycodes held now
};

// Tells the operator, once at start, when the session cannot give the
// player keys pressed in other applications. Empty when it can.
std::string HotkeySessionNotice(bool x11Available);

} // namespace vl::view
