#pragma once
// Control from other programs and devices: OSC over UDP and MIDI pads, and
// the REMOTE panel that shows both routes and learns the MIDI mapping.
//
// Every action runs exactly the click of its button (or, for the hotkeys'
// state, what F1 does), on the UI thread: the OSC server's thread hands its
// actions over through a queue, and remotetimer takes them, and the MIDI
// messages waiting in the input's queue, every 10 ms. Neither route is gated
// by F1: neither takes keys from the operator's typing.
//
// Settings: the OSC port ("oscport", 9000 when not set) and whether to
// listen on every interface ("oscall" 1, else this machine only) are this
// machine's (vl2local.ini); the MIDI mapping is kept in vl2midi.ini (see
// midimap.h). A route that cannot start (the port taken, no MIDI system)
// says so once, on standard error and in the panel; the rest of the player
// works.
//
// LEARN: with LEARN on, a click on an action (either list) arms it and the
// next pad or pedal pressed is learned for it and saved at once. Presses do
// not act while LEARN is on.

#include "player/controls/board.h"
#include "player/remote/midiinput.h"
#include "player/remote/midimap.h"
#include "player/remote/midiparser.h"
#include "player/remote/oscserver.h"
#include "player/remote/remoteaction.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vl {

class RemotePanel {
    struct Ui {
        ui::Panel& RemotePanel;
        ui::ListBox& RemoteActionList;
        ui::ListBox& RemoteTriggerList;
        ui::Label& RemoteOsc;
        ui::Label& RemoteMidi;
        ui::Label& RemoteMessage;
        ui::Button& RemoteMenuButton;
        ui::Button& RemoteLearn;
        ui::Button& RemoteClear;
        ui::Button& RemoteClose;
        ui::Timer& remotetimer;
    };
    static Ui bindUi(ui::Controls& c);

public:
    // Actions waiting for the UI thread at most; more are dropped and said.
    static constexpr std::size_t kQueueLimit = 1024;
    // Actions run in one tick of remotetimer at most.
    static constexpr int kActionsPerTick = 64;

    explicit RemotePanel(Board& form);
    ~RemotePanel();
    RemotePanel(const RemotePanel&) = delete;
    RemotePanel& operator=(const RemotePanel&) = delete;

    // Reads the MIDI mapping, starts the OSC server as this machine's
    // settings say and takes the MIDI input (none: no MIDI). Each route says
    // once how it stands.
    void start(std::unique_ptr<MidiSource> midi);
    // Before the decks end: the server stops, the input closes, nothing more
    // acts.
    void stop();

    void open();                  // REMOTE in the main menu
    void close();                 // CLOSE
    void learnClick();            // LEARN
    void clearClick();            // CLEAR: the selected action loses its pad
    void chooseAction(long long row); // a click in either list
    void tick();                  // remotetimer
    // Nothing for a tick to do, nor anything that only a tick would take in:
    // no action waits, and no MIDI port is open (MIDI is read on the tick).
    bool quiet() const;

    // Runs an action as its button's click, or the hotkeys' state.
    void run(RemoteAction a);
    // Switches the global keys on or off (as F1 does when they differ).
    std::function<void(bool on)> onHotkeys;
    // Called from the OSC server's thread when it has queued an action: the
    // window posts a tick() to the UI thread, so OSC acts at once rather
    // than at the next turn of the timer. Must be safe from any thread.
    std::function<void()> wake;

    // What the OSC server's thread calls: queues the action for the UI.
    void post(RemoteAction a);

    bool learning() const noexcept { return m_learning; }
    const MidiMap& midiMap() const noexcept { return m_map; }
    const OscServer& osc() const noexcept { return m_osc; }

private:
    void handleMidi(const MidiEvent& e);
    void fillLists();
    void saveMap();
    void say(const std::string& text, std::uint32_t color);
    void showOsc();
    void showMidi();
    std::optional<RemoteAction> selected() const;

    Board& m_form;
    Ui m_ui;
    std::array<ui::Button*, kRemoteActionCount> m_buttons{};

    OscServer m_osc;
    std::string m_oscProblem;
    mutable std::mutex m_mutex; // guards the two below
    std::deque<RemoteAction> m_queue;
    long long m_dropped = 0;

    std::unique_ptr<MidiSource> m_midi;
    MidiParser m_parser;
    MidiMap m_map;
    std::vector<std::uint8_t> m_bytes;
    std::vector<MidiEvent> m_events;
    std::string m_lastIn;

    bool m_learning = false;
    std::optional<RemoteAction> m_armed;
};

} // namespace vl
