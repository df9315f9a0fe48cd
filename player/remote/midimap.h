#pragma once
// Which MIDI note or controller runs which action, and when a message is a
// press.
//
// A press is a note-on with a velocity above 0, or a control change that
// crosses 64 upwards (from below 64 to 64 or more): a pedal or a pad sending
// 127 on press and 0 on release presses once, a knob turned up presses once
// as it passes the middle, and a controller that sends 127 again and again
// presses only the first time. The channel mode controllers (120..127: all
// notes off and the like) are never a press.
//
// Each action has at most one trigger, and each trigger runs at most one
// action: learning a trigger for an action takes it from any other.
//
// Kept in its own file beside vl2.ini, vl2midi.ini (machine-specific like
// vl2local.ini: the portable copy leaves it behind), one row per mapping:
// "action;kind;channel;number", e.g. "slot3;note;1;36" or "stopall;cc;10;64",
// channels 1..16. A row this version does not understand (an action of a
// later version, a typo) is kept as it is and written back; a row that
// repeats an action or a trigger already mapped is dropped. Plain C++.

#include "common/listrow.h"
#include "player/remote/midiparser.h"
#include "player/remote/remoteaction.h"

#include <array>
#include <optional>
#include <string>

namespace vl {

inline constexpr const char* kMidiMapFileName = "vl2midi.ini";

struct MidiTrigger {
    MidiEvent::Kind kind = MidiEvent::Kind::Note;
    std::uint8_t channel = 1; // 1..16
    std::uint8_t number = 0;  // 0..127

    bool operator==(const MidiTrigger&) const = default;
};

// "NOTE 36  CH 1", "CC 64  CH 10".
std::string TriggerText(const MidiTrigger& t);

class MidiMap {
public:
    // Reads the file. A missing file is an empty map, quietly. Returns what
    // the operator should hear of (rows dropped, a file that cannot be read),
    // empty when all was well. A file that cannot be read is kept untouched
    // for the rest of the run (KeepUntouched): save() then writes nothing.
    std::string load(const std::string& path);
    // Writes the file atomically. Throws FileError.
    void save(const std::string& path) const;

    std::optional<MidiTrigger> trigger(RemoteAction a) const;
    std::optional<RemoteAction> action(const MidiTrigger& t) const;

    // Maps t to a; returns the action it was taken from, if another had it.
    std::optional<RemoteAction> learn(RemoteAction a, const MidiTrigger& t);
    void clear(RemoteAction a);

    // Whether the message is a press (see above), and of which trigger.
    // Follows each controller's last value, so every message is to be given.
    std::optional<MidiTrigger> press(const MidiEvent& e);

    // The rows as the file holds them.
    RowList rows() const;

private:
    std::array<std::optional<MidiTrigger>, kRemoteActionCount> m_triggers{};
    RowList m_foreign; // rows not understood, written back as they were
    std::array<std::array<std::uint8_t, 128>, 16> m_lastValue{};
};

} // namespace vl
