#pragma once
// The fourteen hotkeys as shortcuts that a desktop binds for the player (the
// global shortcuts portal of Wayland desktops): each with an id, a
// description for the desktop's settings and the key asked for. The desktop
// decides which keys it really gives; this route takes a key when the
// desktop bound its shortcut to a trigger. UI thread only.

#include "player/app/hotkeys.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

struct DesktopShortcut {
    const char* id;          // "f1", "slot1".."slot10", "velmora-play", ...
    const char* description; // what the desktop's settings show
    const char* trigger;     // the preferred trigger, in the desktop's key names
    int vk;                  // the key of Hotkeys::kBindings it stands for
};

class DesktopShortcutKeys : public HotkeyService {
public:
    static const std::array<DesktopShortcut, Hotkeys::kCount> kShortcuts;

    // The desktop binds the keys in two groups, each in a session of its
    // own: F1 for as long as the player runs, and the other thirteen only
    // while F1 has them on. A bound shortcut is taken from every other
    // application, so keys that are off must not be bound at all.
    enum class Group { F1 = 0, Keys = 1 };
    static Group groupOf(int vk) { return vk == 112 ? Group::F1 : Group::Keys; }
    // The shortcuts of a group, in the order of kShortcuts.
    static std::vector<DesktopShortcut> shortcutsOf(Group group);

    // The key of a shortcut id; 0 for an id that is not one of ours.
    static int vkOf(std::string_view id);

    // A shortcut as the desktop reports it: its id and, when the desktop
    // says, the description of its trigger ("F1", "Ctrl+1"; empty: none).
    using Bound = std::pair<std::string, std::optional<std::string>>;
    // What the desktop has bound in a group's session, replacing what it
    // bound there before; the group's question is answered. Ids that are
    // not ours or not the group's are left out.
    void setBound(Group group, const std::vector<Bound>& bound);
    // Both groups at once, as one report.
    void setBound(const std::vector<Bound>& bound);
    // The group's keys have been asked for and the desktop has not answered
    // (or no longer: false).
    void setAsking(Group group, bool asking = true);

    // True when the desktop gave the key: its shortcut is bound, to a trigger.
    bool given(int vk) const;
    // The keys of a group (or of both) asked for and not given, in the order
    // of kShortcuts.
    std::vector<std::string> refusedKeys(std::optional<Group> group = std::nullopt) const;
    // What each key of a group (or of both) is bound to, for the log:
    // "F1=F1 1=Ctrl+1 2=(none) ...".
    std::string describe(std::optional<Group> group = std::nullopt) const;

    // Whether some key of the group is asked for.
    bool wanted(Group group) const { return m_wanted[static_cast<std::size_t>(group)] > 0; }

    bool grab(int vk) override;
    void ungrab(int vk) override;
    bool pending(int vk) const override;
    std::string route() const override { return "PORTAL"; }
    std::string refusedWords() const override { return "refused"; }
    std::string refusedMessage(const std::string& keys, bool one) const override;

protected:
    // The first key of a group was asked for (true), or the last one let go
    // (false). The route opens or closes the group's session; setAsking()
    // there keeps the keys pending until the desktop answers.
    virtual void groupWanted(Group, bool) {}

private:
    std::map<int, std::optional<std::string>> m_triggers; // vk -> trigger, bound only
    std::set<int> m_keysWanted;
    std::array<int, 2> m_wanted{};
    std::array<bool, 2> m_asking{};
};

} // namespace vl
