#pragma once
// System-wide hotkeys through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the way
// Wayland desktops give keys to applications. F1 is bound in a session of
// its own for as long as the player runs; the other thirteen keys in a
// second session that is opened when F1 switches them on and closed when it
// switches them off, so that keys that are off reach the focused
// application. Each activation is reported as the press of its key.
//
// Portals differ in how they bind: KDE Plasma 5.27 takes the shortcuts only
// from CreateSession's options, and BindShortcuts answers with what was bound
// there (nothing, for a session made without them);
// Plasma 6.4 asks the operator in BindShortcuts and answers without the
// list; GNOME and later Plasma answer BindShortcuts with the list. Each
// session therefore names its shortcuts in both calls, and asks
// ListShortcuts when BindShortcuts does not say what was bound. The
// desktop decides the triggers and may refuse some or all of them.
//
// Everything runs on the UI thread through the Qt event loop; no call waits
// for the desktop. Signals are taken only from the portal's own connection
// and for the player's own session, so another client on the bus cannot
// fire a key.

#include "player/app/desktopshortcuts.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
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

    // The desktop has bound F1: the route can be used. given() says which
    // keys it gave.
    std::function<void()> onBound;
    // The desktop answered for the other thirteen keys (bound them, or
    // refused them), or changed the triggers later in its settings; the
    // text says what happened, for the log.
    std::function<void(const std::string& what)> onChanged;
    // The route cannot start, or has ended; called once, with the reason.
    std::function<void(const std::string& why)> onFailed;
    // The press of a shortcut's key, as Hotkeys' virtual-key code. A key
    // held down is one press until the desktop says it was let go.
    std::function<void(int vk)> onKeyDown;

    static constexpr const char* kAppId = "org.velmora.vl2";

protected:
    void groupWanted(Group group, bool wanted) override;

private Q_SLOTS:
    void requestResponse(const QDBusMessage& message);
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);

private:
    enum class Step { Create, Bind, List, Bound, Refused };
    // One session of the portal: the keys of one group.
    struct Session {
        Group group;
        Step step = Step::Create;
        QString requestPath; // the Request whose Response is awaited
        QString handle;      // the session's object path, once created
        int generation = 0;  // tells apart the sessions of one group over time
    };
    // A key the desktop reported pressed and not yet released.
    struct Held {
        bool down = false;
        std::chrono::steady_clock::time_point last;
    };

    void askVersion();
    void open(Group group);
    void bind(Session& s);
    void list(Session& s);
    void answered(Session& s, uint code, const QVariantMap& results);
    void bound(Session& s, const std::vector<Bound>& shortcuts);
    // KDE's record of the shortcuts, looked at once after each group is
    // first bound (see the .cpp).
    struct KdeComponent {
        QString path;
        bool active;
    };
    void checkKde(Group group, int generation);
    void kdeComponents(const QString& token, std::function<void(const std::vector<KdeComponent>&)> done);
    bool kdeKeysGiven(const QVariant& infos, Group group);
    void repairKde(Group group, int generation, const QString& token);
    // The session of the thirteen keys opened or closed as they are wanted.
    void reconcile();
    void close(Group group);
    // A session that could not be opened or bound, or that the desktop
    // ended: F1's ends the route, the others' refuses their keys.
    void sessionFailed(Session& s, const std::string& why);
    // Sends a call that answers through a Request object: the Response is
    // listened for on the request's path before the call goes out, so an
    // answer that comes at once is not missed.
    void callWithRequest(Session& s, QDBusMessage call, const QString& token);
    void listenRequest(Session& s, const QString& path);
    void forgetRequest(Session& s);
    Session* sessionOf(const QVariant& handle);
    void fail(const std::string& why);
    QString newToken(const char* kind);

    QDBusConnection m_bus;
    bool m_started = false;
    bool m_failed = false;
    bool m_routeBound = false;
    QString m_parentWindow;
    std::array<std::unique_ptr<Session>, 2> m_sessions;
    int m_generation = 0;
    std::array<bool, 2> m_kdeChecked{};
    bool m_reconcileQueued = false;
    std::map<int, Held> m_held; // vk -> state
    int m_tokens = 0;
    QDBusServiceWatcher* m_portalWatch = nullptr;
};

} // namespace vl::view
