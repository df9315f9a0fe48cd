#include "player/app/desktopshortcuts.h"

namespace vl {

const std::array<DesktopShortcut, Hotkeys::kCount> DesktopShortcutKeys::kShortcuts = {{
    {"f1", "Hotkeys on or off", "F1", 112},
    {"slot1", "Slot 1", "1", '1'},
    {"slot2", "Slot 2", "2", '2'},
    {"slot3", "Slot 3", "3", '3'},
    {"slot4", "Slot 4", "4", '4'},
    {"slot5", "Slot 5", "5", '5'},
    {"slot6", "Slot 6", "6", '6'},
    {"slot7", "Slot 7", "7", '7'},
    {"slot8", "Slot 8", "8", '8'},
    {"slot9", "Slot 9", "9", '9'},
    {"slot10", "Slot 10", "0", '0'},
    {"velmora-play", "Velmora PLAY", "P", 'P'},
    {"velmora-pause", "Velmora PAUSE", "A", 'A'},
    {"velmora-stop", "Velmora STOP", "S", 'S'},
}};

int DesktopShortcutKeys::vkOf(std::string_view id)
{
    for (const auto& s : kShortcuts)
        if (id == s.id)
            return s.vk;
    return 0;
}

void DesktopShortcutKeys::setBound(const std::vector<Bound>& bound)
{
    m_triggers.clear();
    for (const auto& [id, trigger] : bound)
        if (const int vk = vkOf(id))
            m_triggers[vk] = trigger;
}

bool DesktopShortcutKeys::given(int vk) const
{
    const auto it = m_triggers.find(vk);
    // A desktop that does not describe the trigger is taken at its word.
    return it != m_triggers.end() && (!it->second || !it->second->empty());
}

std::vector<std::string> DesktopShortcutKeys::refusedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& s : kShortcuts)
        if (!given(s.vk))
            keys.push_back(Hotkeys::keyName(s.vk));
    return keys;
}

std::string DesktopShortcutKeys::describe() const
{
    std::string text;
    for (const auto& s : kShortcuts) {
        const auto it = m_triggers.find(s.vk);
        std::string trigger = "(refused)";
        if (it != m_triggers.end())
            trigger = !it->second ? "(bound)" : it->second->empty() ? "(no key)" : *it->second;
        text += (text.empty() ? "" : " ") + Hotkeys::keyName(s.vk) + "=" + trigger;
    }
    return text;
}

std::string DesktopShortcutKeys::refusedMessage(const std::string& keys, bool one) const
{
    return std::string(one ? "The desktop did not give the player the hotkey " : "The desktop did not give the player the hotkeys ") +
           keys + ". " + (one ? "It can be given" : "They can be given") +
           " in the desktop's settings for global shortcuts; the player takes " +
           (one ? "it" : "them") + " as soon as the desktop gives " + (one ? "it." : "them.");
}

} // namespace vl
