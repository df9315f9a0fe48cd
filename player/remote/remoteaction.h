#pragma once
// What the player can be told to do from outside, by OSC or a MIDI pad: the
// click of a slot, of either deck's transport, of STOP ALL, and the state of
// the global keys (F1). Each action has a stable id (the MIDI mapping file
// keeps it), a label for the REMOTE panel and, for the clicks, the button
// whose click it runs.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vl {

enum class RemoteAction : std::uint8_t {
    Slot1, Slot2, Slot3, Slot4, Slot5, Slot6, Slot7, Slot8, Slot9, Slot10,
    VelmoraPlay, VelmoraPause, VelmoraStop, VelmoraNext, VelmoraPrev,
    MusicPlay, MusicPause, MusicStop, MusicNext, MusicPrev,
    StopAll,
    HotkeysOff, HotkeysOn,
};

inline constexpr std::size_t kRemoteActionCount = 23;

struct RemoteActionInfo {
    RemoteAction action;
    const char* id;     // in the MIDI mapping file: "slot3", "velmora.play"...
    const char* label;  // in the REMOTE panel: "SLOT 3", "VELMORA PLAY"...
    const char* button; // whose click it runs; nullptr for the hotkeys' state
};

// Every action, in the order of the enum and of the REMOTE panel's list.
// The buttons are those of the window (see controltable.cpp): the slots
// LMDSpeedButton8..17, the Velmora transport PRE 26, PLAY 30, PAUSE 28,
// STOP 37, NXT 25, the music deck's PRE 23, PLAY 29, PAUSE 27, STOP 35,
// NXT 24, and STOP ALL 36.
inline constexpr std::array<RemoteActionInfo, kRemoteActionCount> kRemoteActions = {{
    {RemoteAction::Slot1, "slot1", "SLOT 1", "LMDSpeedButton8"},
    {RemoteAction::Slot2, "slot2", "SLOT 2", "LMDSpeedButton9"},
    {RemoteAction::Slot3, "slot3", "SLOT 3", "LMDSpeedButton10"},
    {RemoteAction::Slot4, "slot4", "SLOT 4", "LMDSpeedButton11"},
    {RemoteAction::Slot5, "slot5", "SLOT 5", "LMDSpeedButton12"},
    {RemoteAction::Slot6, "slot6", "SLOT 6", "LMDSpeedButton13"},
    {RemoteAction::Slot7, "slot7", "SLOT 7", "LMDSpeedButton14"},
    {RemoteAction::Slot8, "slot8", "SLOT 8", "LMDSpeedButton15"},
    {RemoteAction::Slot9, "slot9", "SLOT 9", "LMDSpeedButton16"},
    {RemoteAction::Slot10, "slot10", "SLOT 10", "LMDSpeedButton17"},
    {RemoteAction::VelmoraPlay, "velmora.play", "VELMORA PLAY", "LMDSpeedButton30"},
    {RemoteAction::VelmoraPause, "velmora.pause", "VELMORA PAUSE", "LMDSpeedButton28"},
    {RemoteAction::VelmoraStop, "velmora.stop", "VELMORA STOP", "LMDSpeedButton37"},
    {RemoteAction::VelmoraNext, "velmora.next", "VELMORA NEXT", "LMDSpeedButton25"},
    {RemoteAction::VelmoraPrev, "velmora.prev", "VELMORA PREV", "LMDSpeedButton26"},
    {RemoteAction::MusicPlay, "music.play", "MUSIC PLAY", "LMDSpeedButton29"},
    {RemoteAction::MusicPause, "music.pause", "MUSIC PAUSE", "LMDSpeedButton27"},
    {RemoteAction::MusicStop, "music.stop", "MUSIC STOP", "LMDSpeedButton35"},
    {RemoteAction::MusicNext, "music.next", "MUSIC NEXT", "LMDSpeedButton24"},
    {RemoteAction::MusicPrev, "music.prev", "MUSIC PREV", "LMDSpeedButton23"},
    {RemoteAction::StopAll, "stopall", "STOP ALL", "LMDSpeedButton36"},
    {RemoteAction::HotkeysOff, "hotkeys.off", "HOTKEYS OFF", nullptr},
    {RemoteAction::HotkeysOn, "hotkeys.on", "HOTKEYS ON", nullptr},
}};

constexpr bool InEnumOrder()
{
    for (std::size_t i = 0; i < kRemoteActions.size(); ++i)
        if (static_cast<std::size_t>(kRemoteActions[i].action) != i)
            return false;
    return true;
}
static_assert(InEnumOrder(), "kRemoteActions follows the order of RemoteAction");

inline const RemoteActionInfo& Info(RemoteAction a)
{
    return kRemoteActions[static_cast<std::size_t>(a)];
}

// Slot n (1..10).
inline RemoteAction SlotAction(int n)
{
    return static_cast<RemoteAction>(static_cast<int>(RemoteAction::Slot1) + n - 1);
}

std::optional<RemoteAction> ActionById(std::string_view id);

} // namespace vl
