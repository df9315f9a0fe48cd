#pragma once
// Reads a MIDI byte stream into the messages a pad or a pedal sends: note-on
// with a velocity above 0, and control change. Everything else is read past:
// note-off (and note-on with velocity 0, which means the same), the other
// channel messages, SysEx (F0 ... F7, whatever its length), the system
// common messages and their data, and the real-time bytes (F8..FF), which
// may stand anywhere, even inside another message, and change nothing.
// Running status is followed: data bytes after a complete channel message
// make another one of the same status. A message cut short by a new status
// byte is dropped; data bytes with no status before them are dropped.
//
// Plain C++, fed on one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl {

struct MidiEvent {
    enum class Kind : std::uint8_t { Note, Control };
    Kind kind = Kind::Note;
    std::uint8_t channel = 1; // 1..16
    std::uint8_t number = 0;  // note or controller, 0..127
    std::uint8_t value = 0;   // velocity or controller value, 0..127

    bool operator==(const MidiEvent&) const = default;
};

class MidiParser {
public:
    // Appends the notes and control changes completed by these bytes.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<MidiEvent>& out);
    void feed(const std::vector<std::uint8_t>& bytes, std::vector<MidiEvent>& out)
    {
        feed(bytes.data(), bytes.size(), out);
    }

    // A message that came whole (a JACK event, an ALSA sequencer event):
    // what an earlier one left (its running status, a message cut short)
    // does not reach into it.
    void feedMessage(const std::vector<std::uint8_t>& bytes, std::vector<MidiEvent>& out)
    {
        reset();
        feed(bytes, out);
    }
    void reset()
    {
        m_status = 0;
        m_have = m_need = 0;
        m_sysex = false;
    }

private:
    std::uint8_t m_status = 0; // the running channel status; 0: none
    std::uint8_t m_data[2] = {0, 0};
    int m_have = 0;
    int m_need = 0;
    bool m_sysex = false;
};

} // namespace vl
