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

    // The key of a shortcut id; 0 for an id that is not one of ours.
    static int vkOf(std::string_view id);

    // A shortcut as the desktop reports it: its id and, when the desktop
    // says, the description of its trigger ("F1", "Ctrl+1"; empty: none).
    using Bound = std::pair<std::string, std::optional<std::string>>;
    // What the desktop has bound, replacing what it bound before. Ids that
    // are not ours are left out.
    void setBound(const std::vector<Bound>& bound);

    // True when the desktop gave the key: its shortcut is bound, to a trigger.
    bool given(int vk) const;
    // The keys asked for and not given, in the order of kShortcuts.
    std::vector<std::string> refusedKeys() const;
    // What each key is bound to, for the log: "F1=F1 1=Ctrl+1 2=(none) ...".
    std::string describe() const;

    bool grab(int vk) override { return given(vk); }
    void ungrab(int) override {}
    std::string route() const override { return "PORTAL"; }
    std::string refusedWords() const override { return "refused"; }
    std::string refusedMessage(const std::string& keys, bool one) const override;

private:
    std::map<int, std::optional<std::string>> m_triggers; // vk -> trigger, bound only
};

} // namespace vl
