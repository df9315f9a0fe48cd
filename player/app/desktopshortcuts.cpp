/*
 * Records, for each of two groups, which of the fixed table's shortcuts the desktop has bound and
 * to what trigger, and answers the HotkeyService questions from that record. grab() and ungrab()
 * count the wanted keys of each group and call groupWanted() only when a group's count goes from
 * zero to one or back to zero. setAsking() marks a group as waiting, and setBound() replaces that
 * group's record and clears the mark. given(), pending(), refusedKeys() and describe() all read
 * the same trigger map, so a key counts as taken only once setBound() has recorded it.
 */
#include "player/app/desktopshortcuts.h"

#include <algorithm>

namespace vl {

// Its order is the order that shortcutsOf(), refusedKeys() and describe() follow; the vk column
// holds the same keys as Hotkeys::kBindings.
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

std::vector<DesktopShortcut> DesktopShortcutKeys::shortcutsOf(Group group)
{
    std::vector<DesktopShortcut> out;
    for (const auto& s : kShortcuts)
        if (groupOf(s.vk) == group)
            out.push_back(s);
    return out;
}

void DesktopShortcutKeys::setBound(Group group, const std::vector<Bound>& bound)
{
    // Erasing first drops a shortcut the new report no longer lists: if slot1 was bound and the
    // next Keys report lacks it, key 1 turns refused. Only this group's entries go, so a Keys
    // report leaves F1 as it was.
    std::erase_if(m_triggers, [group](const auto& t) { return groupOf(t.first) == group; });
    // Ids of the other group are skipped here, which lets the two-group overload pass one list to
    // both groups.
    for (const auto& [id, trigger] : bound)
        if (const int vk = vkOf(id); vk != 0 && groupOf(vk) == group)
            m_triggers[vk] = trigger;
    // The answer has come, so pending() turns false for this group's keys.
    m_asking[static_cast<std::size_t>(group)] = false;
}

void DesktopShortcutKeys::setBound(const std::vector<Bound>& bound)
{
    setBound(Group::F1, bound);
    setBound(Group::Keys, bound);
}

void DesktopShortcutKeys::setAsking(Group group, bool asking)
{
    m_asking[static_cast<std::size_t>(group)] = asking;
}

bool DesktopShortcutKeys::given(int vk) const
{
    const auto it = m_triggers.find(vk);
    // A desktop that does not describe the trigger is taken at its word.
    return it != m_triggers.end() && (!it->second || !it->second->empty());
}

// Keys outside the table are not counted and, with no entry in m_triggers, give false.
bool DesktopShortcutKeys::grab(int vk)
{
    const bool ours = std::any_of(kShortcuts.begin(), kShortcuts.end(), [vk](const auto& s) { return s.vk == vk; });
    // The set makes a second grab of the same key a no-op, so the count matches ungrab(), which
    // subtracts only for a key still in the set.
    if (ours && m_keysWanted.insert(vk).second) {
        const auto g = static_cast<std::size_t>(groupOf(vk));
        // Post-increment: the group's session opens only on the move from 0 to 1.
        if (m_wanted[g]++ == 0)
            groupWanted(groupOf(vk), true);
    }
    return given(vk);
}

void DesktopShortcutKeys::ungrab(int vk)
{
    if (m_keysWanted.erase(vk) == 0)
        return;
    const auto g = static_cast<std::size_t>(groupOf(vk));
    if (--m_wanted[g] == 0)
        groupWanted(groupOf(vk), false);
}

bool DesktopShortcutKeys::pending(int vk) const
{
    // A key is pending while its whole group awaits the desktop's answer and the key itself has
    // not been given.
    return m_asking[static_cast<std::size_t>(groupOf(vk))] && !given(vk);
}

std::vector<std::string> DesktopShortcutKeys::refusedKeys(std::optional<Group> group) const
{
    std::vector<std::string> keys;
    // Lists every shortcut of the group that is not given, whether it was asked for or not.
    for (const auto& s : kShortcuts)
        if ((!group || groupOf(s.vk) == *group) && !given(s.vk))
            keys.push_back(Hotkeys::keyName(s.vk));
    return keys;
}

std::string DesktopShortcutKeys::describe(std::optional<Group> group) const
{
    std::string text;
    for (const auto& s : kShortcuts) {
        if (group && groupOf(s.vk) != *group)
            continue;
        const auto it = m_triggers.find(s.vk);
        // An unlisted key reads "(refused)", an unnamed trigger "(bound)", an empty one "(no
        // key)": for example "F1=F1 1=(refused)".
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
