#pragma once
// The route the global hotkeys take. In an X11 session: X11 key grabs. In a
// Wayland session: the desktop's global shortcuts portal once it has bound
// F1, and the X11 grabs of Xwayland until then and whenever the portal
// cannot be used (said once, in a message and on standard error). The title
// strip names the route (Label34: "HOTKEY: ON (F1) · PORTAL", "· X11",
// "· X11 WINDOWS ONLY" under Xwayland, "· NONE"). While one of the player's
// own text fields has the focus, typing goes to it. UI thread only.

#include "player/app/hotkeys.h"
#include "player/view/portalhotkeys.h"
#include "player/view/x11hotkeys.h"

#include <QObject>
#include <memory>

class QWidget;

namespace vl {
class Host;
}

namespace vl::view {

class HotkeyRoutes {
public:
    HotkeyRoutes(MainForm& form, Host& host);
    ~HotkeyRoutes();
    HotkeyRoutes(const HotkeyRoutes&) = delete;
    HotkeyRoutes& operator=(const HotkeyRoutes&) = delete;

    // At start, before the window: only F1 live, on the X11 grabs. In an X11
    // session without an X11 connection the operator is told.
    void start();
    // Once the window is shown: in a Wayland session, asks the desktop's
    // portal for the shortcuts.
    void startPortal(QWidget& window);

    Hotkeys& hotkeys() { return m_hotkeys; }

private:
    // Runs as an event of its own, after the event that brought it: a
    // message box it opens must not run its loop inside an event filter or
    // a D-Bus delivery.
    void later(std::function<void()> fn);
    void portalBound();
    void portalFailed(const std::string& why);

    Host& m_host;
    const bool m_wayland;
    X11HotkeyService m_x11;
    PortalHotkeyService m_portal;
    Hotkeys m_hotkeys; // after the services: it lets its keys go first
    std::unique_ptr<QObject> m_focusWatch; // sees the keyboard focus move
    bool m_typingQueued = false;
};

} // namespace vl::view
