#include "player/remote/midiinput.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace vl {

namespace {

// Messages that may wait between two looks of the UI thread.
constexpr unsigned kQueueSize = 1024;

struct Port {
    std::unique_ptr<RtMidiIn> in;
    std::string name; // "ALSA port vl2:vl2"
};

// Errors RtMidi meets after the port is open (a full queue, a lost
// server), each said once on standard error. They come on RtMidi's threads.
struct Told {
    std::mutex mutex;
    std::vector<std::string> texts;
};

void SayMidiError(RtMidiError::Type, const std::string& text, void* said)
{
    auto* told = static_cast<Told*>(said);
    std::lock_guard lock(told->mutex);
    for (const auto& t : told->texts)
        if (t == text)
            return;
    told->texts.push_back(text);
    std::fprintf(stderr, "vl2: MIDI: %s\n", text.c_str());
}

void Quiet(const char*) {}

void JackSays(const char* text)
{
    std::fprintf(stderr, "vl2: JACK: %s\n", text);
}

// Whether a JACK server runs, asked without starting one; the library's own
// complaints while asking are not the operator's business.
bool JackServerRuns()
{
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("vl2-probe", JackNoStartServer, &status);
    if (probe)
        jack_client_close(probe);
    jack_set_error_function(JackSays);
    jack_set_info_function(Quiet);
    return probe != nullptr;
}

class RtMidiSource final : public MidiSource {
public:
    explicit RtMidiSource(const std::string& name)
    {
        std::string why;
        if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
            why = errno == ENOENT ? std::string("ALSA sequencer: no /dev/snd/seq (no sound hardware or snd-seq module)")
                                  : std::string("ALSA sequencer: /dev/snd/seq: ") + std::strerror(errno);
        else
            add(RtMidi::LINUX_ALSA, "ALSA", name, name + ":" + name, why);
        if (!JackServerRuns())
            why += std::string(why.empty() ? "" : "; ") + "JACK: no server runs";
        else
            add(RtMidi::UNIX_JACK, "JACK", name, name + ":" + name, why);
        m_why = why;
    }

    bool next(std::vector<std::uint8_t>& bytes) override
    {
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            Port& p = m_ports[(m_turn + i) % m_ports.size()];
            try {
                p.in->getMessage(&bytes);
            } catch (const RtMidiError&) {
                bytes.clear();
            }
            if (!bytes.empty()) {
                // The next look starts at the next port: one busy port does
                // not hide the others.
                m_turn = (m_turn + i + 1) % m_ports.size();
                return true;
            }
        }
        return false;
    }

    bool open() const override { return !m_ports.empty(); }

    std::string state() const override
    {
        std::string text;
        for (const Port& p : m_ports)
            text += (text.empty() ? "" : ", ") + p.name + " open";
        if (m_ports.empty())
            return "no MIDI input: " + m_why;
        return m_why.empty() ? text : text + " (" + m_why + ")";
    }

private:
    void add(RtMidi::Api api, const char* system, const std::string& name, const std::string& shown,
             std::string& why)
    {
        try {
            auto in = std::make_unique<RtMidiIn>(api, name, kQueueSize);
            // Only notes and controllers are read: SysEx, clock and active
            // sensing stay out of the queue.
            in->ignoreTypes(true, true, true);
            in->openVirtualPort(name);
            // Set after the opening: with a callback, RtMidi reports a
            // failed opening there instead of throwing.
            in->setErrorCallback(SayMidiError, &m_told);
            m_ports.push_back({std::move(in), std::string(system) + " port " + shown});
        } catch (const RtMidiError& e) {
            why += (why.empty() ? "" : "; ") + std::string(system) + ": " + e.getMessage();
        }
    }

    Told m_told; // before the ports: their callbacks use it
    std::vector<Port> m_ports;
    std::string m_why;
    std::size_t m_turn = 0;
};

} // namespace

std::unique_ptr<MidiSource> OpenMidiPorts(const std::string& name)
{
    return std::make_unique<RtMidiSource>(name);
}

} // namespace vl
