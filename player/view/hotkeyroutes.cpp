#include "player/view/hotkeyroutes.h"

#include "player/controls/host.h"
#include "player/view/widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <cstdio>

namespace vl::view {

namespace {

// A widget that the operator types text into.
bool TakesTyping(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// The widget that gets typed keys: the application's focus widget, or in a
// scaled window's view, the content widget that has the scene's focus.
QWidget* TypingTarget()
{
    QWidget* w = QApplication::focusWidget();
    if (auto* view = qobject_cast<QGraphicsView*>(w); view && view->scene())
        if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(view->scene()->focusItem()); proxy && proxy->widget())
            return proxy->widget()->focusWidget();
    return w;
}

// Sees the keyboard focus move between any widgets, those inside a scaled
// view included (which the application's focusChanged does not tell).
class FocusWatch : public QObject {
public:
    explicit FocusWatch(std::function<void()> moved) : m_moved(std::move(moved)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            m_moved();
        return false;
    }

private:
    std::function<void()> m_moved;
};

} // namespace

HotkeyRoutes::HotkeyRoutes(MainForm& form, Host& host)
    : m_host(host), m_wayland(WaylandSession()), m_hotkeys(form, m_x11)
{
    const auto press = [this](int vk) { later([this, vk] { m_hotkeys.keyDownVk(vk); }); };
    m_x11.onKeyDown = press;
    m_portal.onKeyDown = press;
    m_portal.onBound = [this] { later([this] { portalBound(); }); };
    m_x11.setWaylandSession(m_wayland);
    m_portal.onChanged = [this](const std::string& what) {
        later([this, what] {
            std::fprintf(stderr, "vl2: %s\n", what.c_str());
            m_hotkeys.retryRefused();
        });
    };
    m_portal.onFailed = [this](const std::string& why) { later([this, why] { portalFailed(why); }); };
    // Typing into one of the player's own fields lets the thirteen keys go.
    // The focus settles before the keys follow it; a window losing the
    // focus leaves none.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_focusWatch = std::make_unique<FocusWatch>([this] {
            if (m_typingQueued)
                return;
            m_typingQueued = true;
            later([this] {
                m_typingQueued = false;
                m_hotkeys.setTyping(TakesTyping(TypingTarget()));
            });
        });
        app->installEventFilter(m_focusWatch.get());
    }
}


HotkeyRoutes::~HotkeyRoutes()
{
    if (m_focusWatch)
        QCoreApplication::instance()->removeEventFilter(m_focusWatch.get());
}

void HotkeyRoutes::later(std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [fn = std::move(fn)] { guarded(fn); }, Qt::QueuedConnection);
}

void HotkeyRoutes::start()
{
    m_hotkeys.start();
    // In a Wayland session the portal's answer decides what to tell.
    if (!m_wayland)
        if (const std::string notice = HotkeySessionNotice(m_x11.available(), false); !notice.empty())
            m_host.showMessage(notice);
}

void HotkeyRoutes::startPortal(QWidget& window)
{
    if (!m_wayland)
        return;
    // The desktop places a dialog of its own over the player's window.
    QString parent;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        parent = QStringLiteral("x11:%1").arg(window.winId(), 0, 16);
    m_portal.start(parent);
}

void HotkeyRoutes::portalBound()
{
    std::fprintf(stderr,
                 "vl2: the hotkeys use the desktop's global shortcuts portal: %s; the other keys are bound "
                 "while F1 has them on\n",
                 m_portal.describe(DesktopShortcutKeys::Group::F1).c_str());
    m_hotkeys.useService(m_portal);
}

void HotkeyRoutes::portalFailed(const std::string& why)
{
    const bool wasPortal = &m_hotkeys.service() == &m_portal;
    std::fprintf(stderr, "vl2: the desktop's global shortcuts portal cannot be used: %s; the hotkeys use %s\n",
                 why.c_str(), m_x11.available() ? "X11 key grabs" : "nothing, only the buttons work");
    m_hotkeys.useService(m_x11);
    const std::string notice = HotkeySessionNotice(m_x11.available(), true, why);
    if (!notice.empty())
        m_host.notify(wasPortal ? "The hotkeys no longer come through the desktop. " + notice : notice);
}

} // namespace vl::view
