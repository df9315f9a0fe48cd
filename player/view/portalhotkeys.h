#pragma once
// System-wide hotkeys through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the way
// Wayland desktops give keys to applications. The service asks for a
// session, binds the fourteen hotkeys as shortcuts with their usual keys as
// preferred triggers, and reports each activation as the press of its key.
// The desktop decides the triggers and may refuse some or all of them.
//
// Everything runs on the UI thread through the Qt event loop; no call waits
// for the desktop. Signals are taken only from the portal's own connection
// and for the player's own session, so another client on the bus cannot
// fire a key.

#include "player/app/desktopshortcuts.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace vl::view {

// A Wayland session: XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
bool WaylandSession();

class PortalHotkeyService : public QObject, public DesktopShortcutKeys {
    Q_OBJECT
public:
    PortalHotkeyService();
    ~PortalHotkeyService() override;

    // Starts asking the desktop; the answers come through the callbacks
    // below. parentWindow names the player's window as the portal names
    // windows ("x11:1a00007"), for a dialog the desktop may show; may be
    // empty.
    void start(const QString& parentWindow);

    // The desktop has bound the shortcuts: given() and refusedKeys() say
    // which keys it gave.
    std::function<void()> onBound;
    // The desktop changed the triggers later (in its settings).
    std::function<void()> onChanged;
    // The route cannot start, or has ended; called once, with the reason.
    std::function<void(const std::string& why)> onFailed;
    // The press of a shortcut's key, as Hotkeys' virtual-key code.
    std::function<void(int vk)> onKeyDown;

    static constexpr const char* kAppId = "org.velmora.vl2";

private Q_SLOTS:
    void requestResponse(const QDBusMessage& message);
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);

private:
    enum class Step { Idle, Version, Session, Bind, Bound, Failed };

    void askVersion();
    void createSession();
    void bindShortcuts();
    // Sends a call that answers through a Request object: the Response is
    // listened for on the request's path before the call goes out, so an
    // answer that comes at once is not missed.
    void callWithRequest(QDBusMessage call, const QString& token);
    void listenRequest(const QString& path);
    void forgetRequest();
    void sessionAnswered(uint code, const QVariantMap& results);
    void bindAnswered(uint code, const QVariantMap& results);
    void fail(const std::string& why);
    QString newToken(const char* kind);

    QDBusConnection m_bus;
    Step m_step = Step::Idle;
    QString m_parentWindow;
    QString m_requestPath; // the Request whose Response is awaited
    QString m_session;     // the session's object path, once created
    int m_tokens = 0;
    QDBusServiceWatcher* m_portalWatch = nullptr;
};

} // namespace vl::view
