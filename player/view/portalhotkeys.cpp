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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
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
// KDE's own record of global shortcuts (served by kwin).
const QString kKdeAccel = QStringLiteral("org.kde.kglobalaccel");
const QString kKdeComponent = QStringLiteral("org.kde.kglobalaccel.Component");
// KDE's record answers at once or is not there.
constexpr int kKdeMs = 3000;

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
    for (auto& s : m_sessions)
        if (s) {
            forgetRequest(*s);
            if (!s->handle.isEmpty())
                m_bus.send(QDBusMessage::createMethodCall(kService, s->handle, kSessionIface, QStringLiteral("Close")));
        }
}

QString PortalHotkeyService::newToken(const char* kind)
{
    return QStringLiteral("vl2_%1_%2").arg(QLatin1String(kind)).arg(++m_tokens);
}

void PortalHotkeyService::start(const QString& parentWindow)
{
    if (m_started)
        return;
    m_started = true;
    m_parentWindow = parentWindow;
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected()) {
        fail("there is no session bus");
        return;
    }
    // A portal that ends takes the sessions and their shortcuts with it.
    m_portalWatch = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_portalWatch, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (m_sessions[0])
            fail("the desktop's portal ended");
    });
    // Signals are taken from the portal's own connection only (the name's
    // owner), and for the player's own sessions.
    for (const auto& [name, slot] : {std::pair{"Activated", SLOT(activated(QDBusMessage))},
                                     std::pair{"Deactivated", SLOT(deactivated(QDBusMessage))},
                                     std::pair{"ShortcutsChanged", SLOT(shortcutsChanged(QDBusMessage))}})
        m_bus.connect(kService, kPath, kGlobalShortcuts, QLatin1String(name), this, slot);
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
    auto get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kGlobalShortcuts << QStringLiteral("version");
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kAnswerMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (m_failed)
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
        open(Group::F1);
    });
}

namespace {

QList<PortalShortcut> portalShortcuts(DesktopShortcutKeys::Group group)
{
    QList<PortalShortcut> out;
    for (const auto& s : DesktopShortcutKeys::shortcutsOf(group))
        out.append({QString::fromLatin1(s.id),
                    {{QStringLiteral("description"), QString::fromUtf8(s.description)},
                     {QStringLiteral("preferred_trigger"), QString::fromLatin1(s.trigger)}}});
    return out;
}


} // namespace

void PortalHotkeyService::open(Group group)
{
    auto& slot = m_sessions[static_cast<std::size_t>(group)];
    slot = std::make_unique<Session>();
    Session& s = *slot;
    s.group = group;
    s.generation = ++m_generation;
    setAsking(group);
    const QString token = newToken("session");
    auto call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("CreateSession"));
    // The shortcuts go in the options as well: a portal may bind them here
    // and leave BindShortcuts with nothing to do.
    // The session's token is fixed for each group, from run to run: KDE
    // keeps a session's shortcuts under its token, and a session opened
    // under a new token is told its keys are bound while they stay with the
    // application that has the focus.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"),
                         QLatin1String(group == Group::F1 ? "vl2_f1" : "vl2_keys")},
                        {QStringLiteral("shortcuts"), QVariant::fromValue(portalShortcuts(group))}};
    callWithRequest(s, call, token);
    QTimer::singleShot(kAnswerMs, this, [this, group, generation = s.generation] {
        Session* s = m_sessions[static_cast<std::size_t>(group)].get();
        if (s && s->generation == generation && s->step == Step::Create)
            sessionFailed(*s, "the desktop did not open a shortcuts session");
    });
}

void PortalHotkeyService::bind(Session& s)
{
    s.step = Step::Bind;
    const QString token = newToken("bind");
    auto call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(s.handle)) << QVariant::fromValue(portalShortcuts(s.group))
         << m_parentWindow << QVariantMap{{QStringLiteral("handle_token"), token}};
    callWithRequest(s, call, token);
}

void PortalHotkeyService::list(Session& s)
{
    s.step = Step::List;
    const QString token = newToken("list");
    auto call = QDBusMessage::createMethodCall(kService, kPath, kGlobalShortcuts, QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(s.handle)) << QVariantMap{{QStringLiteral("handle_token"), token}};
    callWithRequest(s, call, token);
}

void PortalHotkeyService::callWithRequest(Session& s, QDBusMessage call, const QString& token)
{
    // The Request's path: the caller's unique name without the ':' and
    // with '_' for '.', and the token.
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    listenRequest(s, kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    const Step step = s.step;
    const Group group = s.group;
    const int generation = s.generation;
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kAnswerMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, step, group, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                Session* s = m_sessions[static_cast<std::size_t>(group)].get();
                if (!s || s->generation != generation || s->step != step)
                    return;
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    const std::string name = reply.error().name().toStdString();
                    if (step == Step::List) {
                        // A portal without ListShortcuts that answered the
                        // binding with nothing: the shortcuts named when the
                        // session was made are taken as bound.
                        std::vector<Bound> asked;
                        for (const auto& d : shortcutsOf(group))
                            asked.emplace_back(d.id, std::nullopt);
                        bound(*s, asked);
                        return;
                    }
                    sessionFailed(*s, (step == Step::Create ? "the desktop refused the shortcuts session ("
                                                            : "the desktop refused the shortcuts (") +
                                          name + ")");
                    return;
                }
                // An older portal may answer on a path of its own choosing.
                if (const QString path = reply.value().path(); path != s->requestPath)
                    listenRequest(*s, path);
            });
}

void PortalHotkeyService::listenRequest(Session& s, const QString& path)
{
    forgetRequest(s);
    // Both sessions may wait on a Response at once; each listens to its
    // own Request's path.
    s.requestPath = path;
    m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this, SLOT(requestResponse(QDBusMessage)));
}

void PortalHotkeyService::forgetRequest(Session& s)
{
    if (s.requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, s.requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(requestResponse(QDBusMessage)));
    s.requestPath.clear();
}

void PortalHotkeyService::requestResponse(const QDBusMessage& message)
{
    Session* s = nullptr;
    for (auto& candidate : m_sessions)
        if (candidate && !candidate->requestPath.isEmpty() && candidate->requestPath == message.path())
            s = candidate.get();
    if (!s)
        return;
    const QVariantList args = message.arguments();
    std::optional<QVariantMap> results;
    if (args.size() == 2 && args[0].userType() == QMetaType::UInt)
        results = mapOf(args[1]);
    // A Response that is not (u, a{sv}) counts as a refusal.
    const uint code = results ? args[0].toUInt() : 2;
    if (!results)
        results.emplace();
    forgetRequest(*s);
    answered(*s, code, *results);
}

void PortalHotkeyService::answered(Session& s, uint code, const QVariantMap& results)
{
    const bool cancelled = code == 1;
    switch (s.step) {
    case Step::Create: {
        const QString handle = pathOf(results.value(QStringLiteral("session_handle")));
        if (code != 0 || handle.isEmpty()) {
            sessionFailed(s, cancelled ? "the desktop refused the shortcuts session (cancelled)"
                                       : "the desktop refused the shortcuts session");
            return;
        }
        s.handle = handle;
        m_bus.connect(kService, s.handle, kSessionIface, QStringLiteral("Closed"), this,
                      SLOT(sessionClosed(QDBusMessage)));
        // Switched off again while the desktop was opening the session.
        if (s.group == Group::Keys && !wanted(Group::Keys)) {
            close(Group::Keys);
            return;
        }
        bind(s);
        return;
    }
    case Step::Bind:
    case Step::List: {
        if (code != 0) {
            sessionFailed(s, cancelled ? "the desktop refused the shortcuts (cancelled)"
                                       : "the desktop refused the shortcuts");
            return;
        }
        const auto it = results.find(QStringLiteral("shortcuts"));
        const auto shortcuts = it == results.end() ? std::vector<Bound>{} : readShortcuts(*it);
        // A binding answered without the list, or with an empty one, says
        // nothing of what was bound: the portal is asked.
        if (s.step == Step::Bind && shortcuts.empty()) {
            list(s);
            return;
        }
        bound(s, shortcuts);
        return;
    }
    case Step::Bound:
    case Step::Refused:
        return;
    }
}

void PortalHotkeyService::bound(Session& s, const std::vector<Bound>& shortcuts)
{
    s.step = Step::Bound;
    setBound(s.group, shortcuts);
    if (s.group == Group::F1) {
        if (!given(112)) {
            fail("the desktop gave F1 no key");
            return;
        }
        if (!m_routeBound) {
            m_routeBound = true;
            if (onBound)
                onBound();
        } else if (onChanged) {
            onChanged("the desktop bound F1 again: " + describe(Group::F1));
        }
    } else if (onChanged) {
        onChanged("the desktop bound the hotkeys: " + describe(Group::Keys));
    }
    checkKde(s.group, s.generation);
}

// KDE files a session's shortcuts under the application's id and the
// session's token, and keeps them after the session ends. A player started
// once from the menu (id org.velmora.vl2) and once otherwise (a terminal's
// id, or none) has two such groups for one token: the keys stay with the
// first, the second is told they are bound and gets nothing, and stores
// empty keys for itself. Once after each binding, KDE's own record is
// looked at; when the player's keys are not really bound, the session is
// closed, the groups left by earlier starts (and its own) are removed, and
// it is opened again. Where the desktop is not KDE the first call fails and
// nothing happens.
void PortalHotkeyService::checkKde(Group group, int generation)
{
    const auto g = static_cast<std::size_t>(group);
    if (m_kdeChecked[g])
        return;
    m_kdeChecked[g] = true;
    const QString token = QLatin1String(group == Group::F1 ? "vl2_f1" : "vl2_keys");
    kdeComponents(token, [this, group, generation, token](const std::vector<KdeComponent>& found) {
        Session* s = m_sessions[static_cast<std::size_t>(group)].get();
        if (!s || s->generation != generation || s->step != Step::Bound)
            return;
        const auto ours = std::find_if(found.begin(), found.end(), [](const KdeComponent& c) { return c.active; });
        if (ours == found.end())
            return;
        auto call = QDBusMessage::createMethodCall(kKdeAccel, ours->path, kKdeComponent,
                                                   QStringLiteral("allShortcutInfos"));
        auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kKdeMs), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this,
                [this, group, generation, token, found](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                        kdeKeysGiven(reply.arguments().at(0), group))
                        return;
                    std::fprintf(stderr,
                                 "vl2: KDE keeps %s under the name of an earlier start (%d groups of "
                                 "shortcuts): they are removed and asked for again\n",
                                 group == Group::F1 ? "F1" : "the hotkeys", int(found.size()));
                    repairKde(group, generation, token);
                });
    });
}

void PortalHotkeyService::kdeComponents(const QString& token,
                                        std::function<void(const std::vector<KdeComponent>&)> done)
{
    auto call = QDBusMessage::createMethodCall(kKdeAccel, QStringLiteral("/kglobalaccel"),
                                               QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"));
    auto* watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kKdeMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, token, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>> reply = *w;
        if (reply.isError())
            return; // not KDE
        // Each component's name and whether a running program holds it.
        auto found = std::make_shared<std::vector<KdeComponent>>();
        auto left = std::make_shared<int>(0);
        const auto one = [found, left, done] {
            if (--*left == 0)
                done(*found);
        };
        for (const QDBusObjectPath& path : reply.value()) {
            ++*left;
            auto get = QDBusMessage::createMethodCall(kKdeAccel, path.path(), kProperties, QStringLiteral("Get"));
            get << kKdeComponent << QStringLiteral("uniqueName");
            auto* nameWatch = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kKdeMs), this);
            connect(nameWatch, &QDBusPendingCallWatcher::finished, this,
                    [this, path, token, found, one](QDBusPendingCallWatcher* nw) {
                        nw->deleteLater();
                        const QDBusPendingReply<QDBusVariant> name = *nw;
                        if (name.isError() || !name.value().variant().toString().endsWith(token)) {
                            one();
                            return;
                        }
                        auto active = QDBusMessage::createMethodCall(kKdeAccel, path.path(), kKdeComponent,
                                                                     QStringLiteral("isActive"));
                        auto* aw = new QDBusPendingCallWatcher(m_bus.asyncCall(active, kKdeMs), this);
                        connect(aw, &QDBusPendingCallWatcher::finished, this,
                                [path, found, one](QDBusPendingCallWatcher* a) {
                                    a->deleteLater();
                                    const QDBusPendingReply<bool> isActive = *a;
                                    if (!isActive.isError())
                                        found->push_back({path.path(), isActive.value()});
                                    one();
                                });
                    });
        }
        if (*left == 0)
            done(*found);
    });
}

bool PortalHotkeyService::kdeKeysGiven(const QVariant& infos, Group group)
{
    // a(ssssssaiai): the shortcut's id and name, its component's and its
    // context's, then its active keys and its default keys. A shortcut of
    // the group with no active key was not given.
    if (infos.userType() != qMetaTypeId<QDBusArgument>())
        return true;
    const auto arg = infos.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ssssssaiai)"))
        return true;
    std::set<int> keyed;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString id, name, component, componentName, context, contextName;
        QList<int> keys, defaults;
        arg.beginStructure();
        arg >> id >> name >> component >> componentName >> context >> contextName >> keys >> defaults;
        arg.endStructure();
        if (std::any_of(keys.begin(), keys.end(), [](int k) { return k != 0; }))
            keyed.insert(vkOf(id.toStdString()));
    }
    arg.endArray();
    for (const auto& d : shortcutsOf(group))
        if (given(d.vk) && !keyed.count(d.vk))
            return false;
    return true;
}

void PortalHotkeyService::repairKde(Group group, int generation, const QString& token)
{
    Session* s = m_sessions[static_cast<std::size_t>(group)].get();
    if (!s || s->generation != generation)
        return;
    close(group);
    setAsking(group);
    // Removed once KDE has let the closed session's group go: a group a
    // running program holds is not removed.
    auto tries = std::make_shared<int>(0);
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [this, group, token, tries, attempt] {
        kdeComponents(token, [this, group, tries, attempt](const std::vector<KdeComponent>& found) {
            if (m_failed)
                return;
            const bool ownActive = std::any_of(found.begin(), found.end(), [](const KdeComponent& c) { return c.active; });
            if (ownActive && ++*tries < 40) {
                QTimer::singleShot(50, this, [attempt] { (*attempt)(); });
                return;
            }
            auto left = std::make_shared<int>(1);
            const auto reopen = [this, group, left] {
                if (--*left == 0 && !m_failed && (group == Group::F1 || wanted(Group::Keys)))
                    open(group);
            };
            for (const auto& c : found) {
                if (c.active)
                    continue;
                ++*left;
                auto call = QDBusMessage::createMethodCall(kKdeAccel, c.path, kKdeComponent, QStringLiteral("cleanUp"));
                auto* w = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kKdeMs), this);
                connect(w, &QDBusPendingCallWatcher::finished, this, [reopen](QDBusPendingCallWatcher* cw) {
                    cw->deleteLater();
                    reopen();
                });
            }
            reopen();
        });
    };
    (*attempt)();
}

void PortalHotkeyService::groupWanted(Group group, bool wanted)
{
    if (group != Group::Keys)
        return;
    // Pending at once: the keys are neither live nor refused until the
    // desktop answers.
    if (wanted && !m_failed)
        setAsking(Group::Keys);
    // F1 switches all thirteen in one go: the session follows once.
    if (!m_reconcileQueued) {
        m_reconcileQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reconcileQueued = false;
            reconcile();
        });
    }
}

void PortalHotkeyService::reconcile()
{
    if (m_failed)
        return;
    Session* s = m_sessions[static_cast<std::size_t>(Group::Keys)].get();
    if (wanted(Group::Keys)) {
        if (s && s->step == Step::Refused) // refused before: asked afresh
            close(Group::Keys), s = nullptr;
        if (!s)
            open(Group::Keys);
        else if (s->step == Step::Bound) // switched off and on at once: still bound
            setAsking(Group::Keys, false);
        return;
    }
    // Being opened: the answer closes it (see answered()).
    if (s && !(s->step == Step::Create && s->handle.isEmpty()))
        close(Group::Keys);
}

void PortalHotkeyService::close(Group group)
{
    auto& slot = m_sessions[static_cast<std::size_t>(group)];
    if (!slot)
        return;
    forgetRequest(*slot);
    if (!slot->handle.isEmpty()) {
        m_bus.disconnect(kService, slot->handle, kSessionIface, QStringLiteral("Closed"), this,
                         SLOT(sessionClosed(QDBusMessage)));
        m_bus.send(QDBusMessage::createMethodCall(kService, slot->handle, kSessionIface, QStringLiteral("Close")));
    }
    slot.reset();
    setBound(group, {});
    for (auto it = m_held.begin(); it != m_held.end();)
        it = groupOf(it->first) == group ? m_held.erase(it) : std::next(it);
}

void PortalHotkeyService::sessionFailed(Session& s, const std::string& why)
{
    if (s.group == Group::F1) {
        fail(why);
        return;
    }
    // The thirteen keys are refused until F1 switches them off and on
    // again; F1 and the route go on.
    forgetRequest(s);
    if (!s.handle.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(kService, s.handle, kSessionIface, QStringLiteral("Close")));
    s.handle.clear();
    s.step = Step::Refused;
    setBound(Group::Keys, {});
    if (onChanged)
        onChanged("the desktop did not bind the hotkeys: " + why);
}

PortalHotkeyService::Session* PortalHotkeyService::sessionOf(const QVariant& handle)
{
    const QString path = pathOf(handle);
    if (path.isEmpty())
        return nullptr;
    for (auto& s : m_sessions)
        if (s && s->handle == path && s->step == Step::Bound)
            return s.get();
    return nullptr;
}

void PortalHotkeyService::activated(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || !m_routeBound || m_failed)
        return;
    Session* s = sessionOf(args[0]);
    const int vk = vkOf(args[1].toString().toStdString());
    if (!s || vk == 0 || groupOf(vk) != s->group)
        return;
    // A held key is reported again and again (KDE: 25 times a second after
    // its repeat delay) until Deactivated. A report long after the last one
    // is a new press even without a Deactivated between them, so a lost
    // release cannot leave the key dead.
    constexpr auto kRepeatGap = std::chrono::milliseconds(660 + 500);
    const auto now = std::chrono::steady_clock::now();
    Held& key = m_held[vk];
    const bool repeat = key.down && now - key.last < kRepeatGap;
    key = {true, now};
    if (!repeat && onKeyDown)
        onKeyDown(vk);
}

void PortalHotkeyService::deactivated(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || !sessionOf(args[0]))
        return;
    if (const auto it = m_held.find(vkOf(args[1].toString().toStdString())); it != m_held.end())
        it->second.down = false;
}

void PortalHotkeyService::shortcutsChanged(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (args.size() < 2 || m_failed)
        return;
    Session* s = sessionOf(args[0]);
    if (!s)
        return;
    setBound(s->group, readShortcuts(args[1]));
    if (s->group == Group::F1 && !given(112)) {
        fail("the desktop took F1 away");
        return;
    }
    if (onChanged)
        onChanged("the desktop changed the hotkeys: " + describe(s->group));
}

void PortalHotkeyService::sessionClosed(const QDBusMessage& message)
{
    for (auto& s : m_sessions)
        if (s && s->handle == message.path() && !m_failed) {
            s->handle.clear(); // closed already: not closed again
            sessionFailed(*s, "the desktop closed the shortcuts session");
            return;
        }
}

void PortalHotkeyService::fail(const std::string& why)
{
    if (m_failed)
        return;
    m_failed = true;
    for (auto& s : m_sessions)
        if (s) {
            forgetRequest(*s);
            if (!s->handle.isEmpty())
                m_bus.send(QDBusMessage::createMethodCall(kService, s->handle, kSessionIface, QStringLiteral("Close")));
            s.reset();
        }
    m_held.clear();
    setBound({});
    if (onFailed)
        onFailed(why);
}

} // namespace vl::view
