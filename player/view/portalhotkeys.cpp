#include "player/view/portalhotkeys.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <cstring>

namespace vl::view {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionIface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// How long the portal may take to say whether it is there and to open the
// session: the bus's own limit for a call, since a portal started on demand
// can be slow to come up. Binding has no limit: the desktop may ask the
// operator first.
constexpr int kAnswerMs = 25000;

// One shortcut on the bus: its id and its properties (a(sa{sv})).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace
} // namespace vl::view

Q_DECLARE_METATYPE(vl::view::PortalShortcut)

namespace vl::view {

namespace {

// The shortcuts of a Response or a ShortcutsChanged signal; nothing when the
// value is not a list of shortcuts.
std::vector<DesktopShortcutKeys::Bound> readShortcuts(const QVariant& value)
{
    std::vector<DesktopShortcutKeys::Bound> out;
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return out;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(sa{sv})"))
        return out;
    QList<PortalShortcut> list;
    arg >> list;
    for (const auto& s : list) {
        std::optional<std::string> trigger;
        if (const auto it = s.properties.find(QStringLiteral("trigger_description")); it != s.properties.end())
            trigger = it->toString().toStdString();
        out.emplace_back(s.id.toStdString(), std::move(trigger));
    }
    return out;
}

// An a{sv} as it arrives: a map, or still on the wire; nullopt for anything
// else.
std::optional<QVariantMap> mapOf(const QVariant& value)
{
    if (value.userType() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const auto arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(arg);
}

// An object path given as 'o' or, as the portal's session handle is, as 's'.
QString pathOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

bool WaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type && std::strcmp(type, "wayland") == 0) || (display && *display) ||
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The session bus is reached only when the service starts, in a Wayland
// session; until then the connection is an unconnected one.
PortalHotkeyService::PortalHotkeyService() : m_bus(QStringLiteral("vl2-no-bus"))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotkeyService::~PortalHotkeyService()
{
    forgetRequest();
    if (!m_session.isEmpty() && m_step != Step::Failed)
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSessionIface, QStringLiteral("Close")));
}

QString PortalHotkeyService::newToken(const char* kind)
{
    return QStringLiteral("vl2_%1_%2").arg(QLatin1String(kind)).arg(++m_tokens);
}

void PortalHotkeyService::start(const QString& parentWindow)
{
    if (m_step != Step::Idle)
        return;
    m_parentWindow = parentWindow;
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected()) {
        fail("there is no session bus");
        return;
    }
    // A portal that ends takes the session and its shortcuts with it.
    m_portalWatch = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_portalWatch, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (m_step == Step::Session || m_step == Step::Bind || m_step == Step::Bound)
            fail("the desktop's portal ended");
    });
    // The desktop knows a program started outside its launchers by the id
    // it registers, before any other portal call; a portal without the
    // registry finds the id itself. The answer does not matter.
    auto reg = QDBusMessage::createMethodCall(kService, kPath, kRegistry, QStringLiteral("Register"));
    reg << QString::fromLatin1(kAppId) << QVariantMap();
    m_bus.asyncCall(reg, kAnswerMs);
    askVersion();
}

void PortalHotkeyService::askVersion()
{
    m_step = Step::Version;
    auto get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kGlobalShortcuts << QStringLiteral("version");
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kAnswerMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (m_step != Step::Version)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            fail("the desktop offers no global shortcuts portal (" + reply.error().name().toStdString() + ")");
            return;
        }
        bool number = false;
        const uint version = reply.value().variant().toUInt(&number);
        if (!number || version < 1) {
            fail("the desktop's global shortcuts portal has no usable version");
            return;
        }
        createSession();
    });
}

void PortalHotkeyService::createSession()
{
    m_step = Step::Session;
    const QString token = newToken("session");
    auto call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), newToken("shortcuts")}};
    callWithRequest(call, token);
    QTimer::singleShot(kAnswerMs, this, [this] {
        if (m_step == Step::Session)
            fail("the desktop did not open a shortcuts session");
    });
}

void PortalHotkeyService::bindShortcuts()
{
    m_step = Step::Bind;
    QList<PortalShortcut> shortcuts;
    for (const auto& s : kShortcuts)
        shortcuts.append({QString::fromLatin1(s.id),
                          {{QStringLiteral("description"), QString::fromUtf8(s.description)},
                           {QStringLiteral("preferred_trigger"), QString::fromLatin1(s.trigger)}}});
    const QString token = newToken("bind");
    auto call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << m_parentWindow
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    callWithRequest(call, token);
}

void PortalHotkeyService::callWithRequest(QDBusMessage call, const QString& token)
{
    // The Request's path: the caller's unique name without the ':' and
    // with '_' for '.', and the token.
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    listenRequest(kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    const Step step = m_step;
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, step](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (m_step != step)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail((step == Step::Session ? "the desktop refused the shortcuts session ("
                                        : "the desktop refused the shortcuts (") +
                 reply.error().name().toStdString() + ")");
            return;
        }
        // An older portal may answer on a path of its own choosing.
        if (const QString path = reply.value().path(); path != m_requestPath)
            listenRequest(path);
    });
}

void PortalHotkeyService::listenRequest(const QString& path)
{
    forgetRequest();
    m_requestPath = path;
    m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                  SLOT(requestResponse(QDBusMessage)));
}

void PortalHotkeyService::forgetRequest()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(requestResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalHotkeyService::requestResponse(const QDBusMessage& message)
{
    if (message.path() != m_requestPath)
        return;
    const QVariantList args = message.arguments();
    std::optional<QVariantMap> results;
    if (args.size() == 2 && args[0].userType() == QMetaType::UInt)
        results = mapOf(args[1]);
    // A Response that is not (u, a{sv}) counts as a refusal.
    const uint code = results ? args[0].toUInt() : 2;
    if (!results)
        results.emplace();
    forgetRequest();
    if (m_step == Step::Session)
        sessionAnswered(code, *results);
    else if (m_step == Step::Bind)
        bindAnswered(code, *results);
}

void PortalHotkeyService::sessionAnswered(uint code, const QVariantMap& results)
{
    const QString session = pathOf(results.value(QStringLiteral("session_handle")));
    if (code != 0 || session.isEmpty()) {
        fail(code == 1 ? "the desktop refused the shortcuts session (cancelled)"
                       : "the desktop refused the shortcuts session");
        return;
    }
    m_session = session;
    m_bus.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    m_bus.connect(kService, kPath, kGlobalShortcuts, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(shortcutsChanged(QDBusMessage)));
    m_bus.connect(kService, m_session, kSessionIface, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed(QDBusMessage)));
    bindShortcuts();
}

void PortalHotkeyService::bindAnswered(uint code, const QVariantMap& results)
{
    if (code != 0) {
        fail(code == 1 ? "the desktop refused the shortcuts (cancelled)" : "the desktop refused the shortcuts");
        return;
    }
    setBound(readShortcuts(results.value(QStringLiteral("shortcuts"))));
    if (refusedKeys().size() == kShortcuts.size()) {
        fail("the desktop gave none of the shortcuts a key");
        return;
    }
    m_step = Step::Bound;
    if (onBound)
        onBound();
}

void PortalHotkeyService::activated(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (m_step != Step::Bound || args.size() < 2 || pathOf(args[0]) != m_session)
        return;
    if (const int vk = vkOf(args[1].toString().toStdString()); vk != 0 && onKeyDown)
        onKeyDown(vk);
}

void PortalHotkeyService::shortcutsChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (m_step != Step::Bound || args.size() < 2 || pathOf(args[0]) != m_session)
        return;
    setBound(readShortcuts(args[1]));
    if (onChanged)
        onChanged();
}

void PortalHotkeyService::sessionClosed(const QDBusMessage& message)
{
    if (message.path() == m_session && m_step != Step::Failed)
        fail("the desktop closed the shortcuts session");
}

void PortalHotkeyService::fail(const std::string& why)
{
    if (m_step == Step::Failed)
        return;
    const bool open = !m_session.isEmpty();
    m_step = Step::Failed;
    forgetRequest();
    if (open)
        m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSessionIface, QStringLiteral("Close")));
    setBound({});
    if (onFailed)
        onFailed(why);
}

} // namespace vl::view
