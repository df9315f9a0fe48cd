#include "player/remote/midiinput.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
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

// The JACK client that watches the server for the source: told by JACK
// when the server ends or drops it.
struct Watch {
    jack_client_t* client = nullptr;
    std::atomic<bool> gone{false};
};

void WatchGone(jack_status_t, const char*, void* arg)
{
    static_cast<Watch*>(arg)->gone = true;
}

class RtMidiSource final : public MidiSource {
public:
    explicit RtMidiSource(const std::string& name) : m_name(name)
    {
        std::string why;
        if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
            why = errno == ENOENT ? std::string("ALSA sequencer: no /dev/snd/seq (no sound hardware or snd-seq module)")
                                  : std::string("ALSA sequencer: /dev/snd/seq: ") + std::strerror(errno);
        else
            add(RtMidi::LINUX_ALSA, "ALSA", why);
        m_alsaWhy = why;
        if (!JackServerRuns()) {
            m_jackWhy = "JACK: no server runs";
        } else {
            std::string jackWhy;
            add(RtMidi::UNIX_JACK, "JACK", jackWhy);
            m_jackWhy = jackWhy;
        }
        m_thread = std::thread([this] { watch(); });
    }

    ~RtMidiSource() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_watch.client)
            jack_client_close(m_watch.client);
    }

    bool next(std::vector<std::uint8_t>& bytes) override
    {
        std::lock_guard lock(m_mutex);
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

    bool open() const override
    {
        std::lock_guard lock(m_mutex);
        return !m_ports.empty();
    }

    std::string state() const override
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const Port& p : m_ports)
            text += (text.empty() ? "" : ", ") + p.name + " open";
        std::string why = m_alsaWhy;
        if (!m_jackWhy.empty())
            why += (why.empty() ? "" : "; ") + m_jackWhy;
        if (m_ports.empty())
            return "no MIDI input: " + why;
        return why.empty() ? text : text + " (" + why + ")";
    }

    void onChange(std::function<void()> changed) override
    {
        std::lock_guard lock(m_mutex);
        m_changed = std::move(changed);
    }

private:
    // Opens the port on one system; on failure, says why in `why`.
    void add(RtMidi::Api api, const char* system, std::string& why)
    {
        try {
            auto in = std::make_unique<RtMidiIn>(api, m_name, kQueueSize);
            // Only notes and controllers are read: SysEx, clock and active
            // sensing stay out of the queue.
            in->ignoreTypes(true, true, true);
            in->openVirtualPort(m_name);
            // Set after the opening: with a callback, RtMidi reports a
            // failed opening there instead of throwing.
            in->setErrorCallback(SayMidiError, &m_told);
            std::lock_guard lock(m_mutex);
            m_ports.push_back({std::move(in), std::string(system) + " port " + m_name + ":" + m_name});
        } catch (const RtMidiError& e) {
            why += (why.empty() ? "" : "; ") + std::string(system) + ": " + e.getMessage();
        }
    }

    // The JACK port, if open; under m_mutex.
    std::vector<Port>::iterator jackPort()
    {
        return std::find_if(m_ports.begin(), m_ports.end(),
                            [](const Port& p) { return p.name.rfind("JACK ", 0) == 0; });
    }

    void tell()
    {
        std::function<void()> changed;
        {
            std::lock_guard lock(m_mutex);
            changed = m_changed;
        }
        if (changed)
            changed();
    }

    // The watching thread: once a second, the JACK server and the port.
    void watch()
    {
        const std::string portName = m_name + ":" + m_name;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
                    return;
            }
            if (m_watch.client && m_watch.gone) {
                // The server ended (or dropped the watch): its clients are
                // dead, the port's too.
                jack_client_close(m_watch.client);
                m_watch.client = nullptr;
            }
            if (!m_watch.client) {
                jack_set_error_function(Quiet);
                jack_status_t status{};
                m_watch.gone = false;
                m_watch.client = jack_client_open((m_name + "-watch").c_str(), JackNoStartServer, &status);
                jack_set_error_function(JackSays);
                if (m_watch.client) {
                    jack_on_info_shutdown(m_watch.client, WatchGone, &m_watch);
                    jack_activate(m_watch.client);
                }
            }
            // Asked of the server with no lock held: the UI thread's look at
            // the queue never waits on JACK.
            const bool there = m_watch.client && jack_port_by_name(m_watch.client, portName.c_str()) != nullptr;
            std::unique_ptr<RtMidiIn> dead;
            bool had;
            std::string said;
            {
                std::lock_guard lock(m_mutex);
                auto it = jackPort();
                had = it != m_ports.end();
                if (had && !there) {
                    dead = std::move(it->in);
                    m_ports.erase(it);
                    m_turn = 0;
                    m_jackWhy = m_watch.client ? "JACK: the port was lost; it is made again"
                                               : "JACK: the server went away; the port is made again when it is back";
                    said = m_jackWhy;
                }
            }
            if (dead) {
                std::fprintf(stderr, "vl2: MIDI: %s\n", said.c_str());
                // Not deleted: RtMidi closes its port through the client the
                // server dropped, and libjack then reads freed memory. Let go,
                // a few kilobytes each time the server goes away.
                [[maybe_unused]] RtMidiIn* leftBehind = dead.release();
                tell();
            }
            if (m_watch.client && (dead || !had)) {
                std::string why;
                add(RtMidi::UNIX_JACK, "JACK", why);
                bool opened;
                {
                    std::lock_guard lock(m_mutex);
                    opened = jackPort() != m_ports.end();
                    if (opened)
                        m_jackWhy.clear();
                    else
                        m_jackWhy = why;
                }
                if (opened) {
                    std::fprintf(stderr, "vl2: MIDI: JACK port %s open again\n", portName.c_str());
                    tell();
                }
            }
        }
    }

    std::string m_name;
    Told m_told; // before the ports: their callbacks use it
    mutable std::mutex m_mutex; // guards the ports, the texts and m_changed
    std::vector<Port> m_ports;
    std::string m_alsaWhy;
    std::string m_jackWhy;
    std::size_t m_turn = 0;
    std::function<void()> m_changed;
    Watch m_watch;
    bool m_stop = false;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<MidiSource> OpenMidiPorts(const std::string& name)
{
    return std::make_unique<RtMidiSource>(name);
}

} // namespace vl
