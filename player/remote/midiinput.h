#pragma once
// Where MIDI messages come from. The player's input port is named "vl2" and
// is opened through RtMidi on each MIDI system that is there: the ALSA
// sequencer (client "vl2", port "vl2"), and JACK (port "vl2:vl2") when a
// JACK server runs; none is started. The operator connects a pad or pedal
// to it (aconnect, a patchbay). The messages wait in RtMidi's queue until
// the UI thread takes them.
//
// JACK comes and goes: a thread of the source's own watches the server
// (a client "<name>-watch" of its own) and, once a second, that the port is
// still there. When the server went away, or dropped the player's client,
// the port is made again as soon as a server runs; a server started after
// the player is taken up alike. Every call into JACK but the first look at
// start runs on that thread, never on the UI thread.

#include <cstdint>
#include <functional>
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
    // Called (from any thread) when open() or state() changed by itself;
    // set once, before the first change can come.
    virtual void onChange(std::function<void()> changed) { (void)changed; }
};

// Opens the port named name on every MIDI system that is there. Never
// throws: a source with no port open says why in state().
std::unique_ptr<MidiSource> OpenMidiPorts(const std::string& name = "vl2");

} // namespace vl
