/*
 * Drives the fourteen hotkeys through one HotkeyService: m_active holds what the operator switched
 * on, wanted() removes the thirteen while typing, and sync() takes or lets go of each key to
 * match. take() stores the route's answer in m_grabbed and queues the name of a key refused
 * outright, not pending, once per route in m_untold, and tellRefused() turns that queue into one
 * message. Each public entry that changes keys ends with showState() and then tellRefused(), so
 * the label, indicators and retry timer match the keys after the change. hotkeytimer calls
 * retryRefused() while refused keys remain.
 */
#include "player/app/hotkeys.h"

#include "player/controls/controltable.h"
#include "player/app/mainform.h"

namespace vl {

// Index k is hotkey number minus one; F1 at index 0 has no button.
const std::array<Hotkeys::Binding, Hotkeys::kCount> Hotkeys::kBindings = {{
    {112, nullptr, "Label34"},
    {'1', "LMDSpeedButton8", "Label38"},
    {'2', "LMDSpeedButton9", "Label39"},
    {'3', "LMDSpeedButton10", "Label40"},
    {'4', "LMDSpeedButton11", "Label41"},
    {'5', "LMDSpeedButton12", "Label42"},
    {'6', "LMDSpeedButton13", "Label47"},
    {'7', "LMDSpeedButton14", "Label46"},
    {'8', "LMDSpeedButton15", "Label45"},
    {'9', "LMDSpeedButton16", "Label44"},
    {'0', "LMDSpeedButton17", "Label43"},
    {'P', "LMDSpeedButton30", "Label35"},
    {'A', "LMDSpeedButton28", "Label36"},
    {'S', "LMDSpeedButton37", "Label37"},
}};

// Any other code is its own character: '1' gives "1", 'P' gives "P".
std::string Hotkeys::keyName(int vk)
{
    if (vk == 112)
        return "F1";
    return std::string(1, static_cast<char>(vk));
}

std::string HotkeyService::refusedMessage(const std::string& keys, bool one) const
{
    const std::string it = one ? "it" : "them";
    return (one ? "The hotkey " : "The hotkeys ") + keys +
           " could not be registered: another program already uses " + it + ". The player takes " + it +
           " as soon as " + (one ? "it is" : "they are") + " free.";
}

Hotkeys::Ui Hotkeys::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.label("Label34"),
        c.timer("hotkeytimer")
    };
}

// The loop starts at 1 because F1 has no button; m_keys[0] stays null, and keyDown() and
// showState() never read it.
Hotkeys::Hotkeys(MainForm& form, HotkeyService& service) : m_form(form), m_ui(bindUi(form.controls())), m_service(&service)
{
    // Each key's button and indicator, looked up once: a press finds its
    // button without a search.
    for (std::size_t k = 1; k < kBindings.size(); ++k)
        m_keys[k] = {&form.controls().button(kBindings[k].button),
                     &form.controls().label(kBindings[k].label)};
    m_ui.hotkeytimer.onTimer = [this] { retryRefused(); };
}

// The timer is stopped and its callback cleared before keys are let go, so retryRefused() cannot
// run during destruction.
Hotkeys::~Hotkeys()
{
    auto& timer = m_ui.hotkeytimer;
    timer.setEnabled(false);
    timer.onTimer = nullptr;
    for (std::size_t k = 0; k < kCount; ++k)
        release(k);
}

void Hotkeys::take(std::size_t k)
{
    const int vk = kBindings[k].vk;
    // Set before grab() so release() also ungrabs a key the route refused, as HotkeyService asks.
    m_asked[k] = true;
    m_grabbed[k] = m_service->grab(vk);
    // A pending key is not queued yet; if the route later refuses it, retryRefused() queues it
    // then.
    if (!m_grabbed[k] && !m_service->pending(vk) && m_told.insert(vk).second)
        m_untold.push_back(keyName(vk));
}

void Hotkeys::release(std::size_t k)
{
    if (m_asked[k])
        m_service->ungrab(kBindings[k].vk);
    m_asked[k] = false;
    m_grabbed[k] = false;
}

bool Hotkeys::wanted(std::size_t k) const
{
    // Typing never lets go of F1 at index 0.
    return m_active[k] && !(m_typing && k > 0);
}

void Hotkeys::sync(std::size_t k)
{
    if (!wanted(k))
        release(k);
    else if (!m_grabbed[k])
        take(k);
}

void Hotkeys::setActive(int i, bool on)
{
    // i is 1-based: setActive(1, ...) is F1 at index 0.
    const auto k = static_cast<std::size_t>(i - 1);
    m_active[k] = on;
    sync(k);
}

void Hotkeys::start()
{
    setActive(1, true);
    for (int i = 2; i <= kCount; ++i)
        setActive(i, false);
    showState();
    tellRefused();
}

void Hotkeys::LMDGlobalHotKey1KeyDown()
{
    // Each of keys 2 to 14 is flipped on its own; they stay in step because they only ever change
    // together, which is why active(2) stands for all of them in setOn() and showState().
    for (int i = 2; i <= kCount; ++i)
        setActive(i, !active(i));
    showState();
    tellRefused();
}

void Hotkeys::setOn(bool on)
{
    if (active(2) != on)
        LMDGlobalHotKey1KeyDown();
}

void Hotkeys::setTyping(bool typing)
{
    // Without this guard a repeated call would sync and redraw for nothing.
    if (typing == m_typing)
        return;
    m_typing = typing;
    for (std::size_t k = 1; k < kCount; ++k)
        sync(k);
    showState();
    tellRefused();
}

void Hotkeys::retryRefused()
{
    for (std::size_t k = 0; k < kCount; ++k)
        if (wanted(k) && !m_grabbed[k])
            take(k);
    showState();
    tellRefused();
}

void Hotkeys::tellRefused()
{
    // Keys the route refused: said once for each key, in one message for
    // all that one switch refused; everything else works.
    if (m_untold.empty())
        return;
    std::string keys;
    for (const auto& k : m_untold)
        keys += (keys.empty() ? "" : ", ") + k;
    // With m_untold holding "1" and "P", keys becomes "1, P" and one is false.
    const bool one = m_untold.size() == 1;
    m_untold.clear();
    if (const std::string text = m_service->refusedMessage(keys, one); !text.empty())
        m_form.host().showMessage(text);
}

void Hotkeys::useService(HotkeyService& service)
{
    if (&service == m_service)
        return;
    // Keys are let go on the old route before the pointer moves, since ungrab() must reach the
    // route that grab() asked.
    for (std::size_t k = 0; k < kCount; ++k)
        release(k);
    m_service = &service;
    // What the old route refused says nothing about the new one.
    m_told.clear();
    m_untold.clear();
    for (std::size_t k = 0; k < kCount; ++k)
        sync(k);
    showState();
    tellRefused();
}

void Hotkeys::showState()
{
    const bool on = active(2);
    std::string refused;
    int refusedCount = 0;
    bool waiting = false;
    for (std::size_t k = 0; k < kCount; ++k) {
        if (k > 0)
            m_keys[k].indicator->setVisible(m_grabbed[k] && wanted(k));
        if (!wanted(k) || m_grabbed[k])
            continue;
        // A key not taken is either waiting, when the route has not answered, or refused.
        if (m_service->pending(kBindings[k].vk))
            waiting = true;
        else
            refused += (refusedCount++ ? ", " : "") + keyName(kBindings[k].vk);
    }
    std::string text = on ? kHotkeyOn : kHotkeyOff;
    if (const std::string route = m_service->route(); !route.empty())
        text += " \u00B7 " + route;
    // Five refused keys on the desktop route show "- 5 keys refused"; up to three are named one by
    // one.
    if (!m_service->reachable())
        text += " - buttons only";
    else if (refusedCount > 3)
        text += " - " + std::to_string(refusedCount) + " keys " + m_service->refusedWords();
    else if (refusedCount > 0)
        text += " - " + refused + " " + m_service->refusedWords();
    else if (waiting)
        text += " - waiting for the desktop";
    m_ui.Label34.setText(text);
    m_ui.Label34.setColor(on ? kRed : kBlack);
    // Pending keys do not start the timer; the route calls retryRefused() itself once it answers.
    m_ui.hotkeytimer.setEnabled(refusedCount > 0 && m_service->reachable());
}

void Hotkeys::keyDown(int i)
{
    // A key let go for typing may still arrive from a route that had it.
    if (i < 1 || i > kCount || !wanted(static_cast<std::size_t>(i - 1)))
        return;
    // Hotkey 1 toggles the other keys instead of clicking a button.
    if (i == 1) {
        LMDGlobalHotKey1KeyDown();
        return;
    }
    m_keys[static_cast<std::size_t>(i - 1)].button->click();
}

void Hotkeys::keyDownVk(int vk)
{
    // A code not in kBindings does nothing.
    for (int i = 1; i <= kCount; ++i)
        if (kBindings[static_cast<std::size_t>(i - 1)].vk == vk)
            keyDown(i);
}

} // namespace vl
