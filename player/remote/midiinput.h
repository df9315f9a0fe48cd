#pragma once
// Where MIDI messages come from. The player's input port is named "vl2" and
// is opened through RtMidi on each MIDI system that is there: the ALSA
// sequencer (client "vl2", port "vl2"), and JACK (port "vl2:vl2") when a
// JACK server runs; none is started. The operator connects a pad or pedal
// to it (aconnect, a patchbay). The messages wait in RtMidi's queue until
// the UI thread takes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class MidiSource {
public:
    virtual ~MidiSource() = default;
    // The next message received, whole, into bytes; false when none waits.
    virtual bool next(std::vector<std::uint8_t>& bytes) = 0;
    // Whether any port is open.
    virtual bool open() const = 0;
    // For the operator: the ports open, and why a system is not used.
    virtual std::string state() const = 0;
};

// Opens the port named name on every MIDI system that is there. Never
// throws: a source with no port open says why in state().
std::unique_ptr<MidiSource> OpenMidiPorts(const std::string& name = "vl2");

} // namespace vl
