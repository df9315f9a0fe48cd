#include "player/app/hotkeys.h"

#include "player/controls/controltable.h"
#include "player/app/mainform.h"

namespace vl {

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

namespace {

std::string keyName(int vk)
{
    if (vk == 112)
        return "F1";
    return std::string(1, static_cast<char>(vk));
}

} // namespace

Hotkeys::Hotkeys(MainForm& form, HotkeyService& service) : m_form(form), m_service(service) {}

Hotkeys::~Hotkeys()
{
    for (int i = 1; i <= kCount; ++i)
        if (m_grabbed[static_cast<std::size_t>(i - 1)])
            m_service.ungrab(kBindings[static_cast<std::size_t>(i - 1)].vk);
}

void Hotkeys::setActive(int i, bool on)
{
    const auto k = static_cast<std::size_t>(i - 1);
    m_active[k] = on;
    const int vk = kBindings[k].vk;
    if (on && !m_grabbed[k]) {
        m_grabbed[k] = m_service.grab(vk);
        // A key another program holds: say which, once; everything else works.
        if (!m_grabbed[k] && m_told.insert(vk).second)
            m_form.host().showMessage("The hotkey " + keyName(vk) +
                                      " could not be registered: another program already uses it.");
    } else if (!on && m_grabbed[k]) {
        m_service.ungrab(vk);
        m_grabbed[k] = false;
    }
}

void Hotkeys::start()
{
    setActive(1, true);
    for (int i = 2; i <= kCount; ++i)
        setActive(i, false);
    auto& label = m_form.controls().label("Label34");
    label.setText(kHotkeyOff);
    label.setColor(kBlack);
}

void Hotkeys::LMDGlobalHotKey1KeyDown()
{
    for (int i = 2; i <= kCount; ++i)
        setActive(i, !active(i));
    auto& c = m_form.controls();
    const bool on = active(2);
    c.label("Label34").setText(on ? kHotkeyOn : kHotkeyOff);
    c.label("Label34").setColor(on ? kRed : kBlack);
    for (int i = 2; i <= kCount; ++i)
        c.label(kBindings[static_cast<std::size_t>(i - 1)].label).setVisible(on);
}

void Hotkeys::keyDown(int i)
{
    if (i < 1 || i > kCount || !active(i))
        return;
    if (i == 1) {
        LMDGlobalHotKey1KeyDown();
        return;
    }
    m_form.controls().button(kBindings[static_cast<std::size_t>(i - 1)].button).click();
}

void Hotkeys::keyDownVk(int vk)
{
    for (int i = 1; i <= kCount; ++i)
        if (kBindings[static_cast<std::size_t>(i - 1)].vk == vk)
            keyDown(i);
}

} // namespace vl
