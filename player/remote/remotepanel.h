#pragma once
// Control from other programs and devices: OSC over UDP and MIDI pads, and
// the REMOTE panel that shows both routes and learns the MIDI mapping.
//
// Every action runs exactly the click of its button (or, for the hotkeys'
// state, what F1 does), on the UI thread: the OSC server's thread hands its
// actions over (post), and tick() takes them, and the MIDI messages waiting
// in the input's queue (at most kMidiPerTick a tick). tick() runs on
// remotetimer and, for OSC, at once when woken. Neither route is gated by
// F1: neither takes keys from the operator's typing.
//
// Floods: the actions waiting are a set, not a queue. A request for an
// action that already waits moves it behind the others (the latest wins)
// and is counted as merged: many NXT requests between two ticks are one
// NXT, run where the last of them stood. Whatever comes, a tick runs each
// action once at most, and the list saves of all it runs are written once,
// when it ends (Board::holdSaves). The operator's clicks and keys are taken
// between ticks. Requests merged and datagrams lost in the socket (see
// oscserver.h) are added up over a burst and said once, when no more has
// come for kBurstEndTicks turns of the timer: on standard error, on the
// panel's OSC line, and in the remote lamp of the title strip.
//
// Settings: the OSC port ("oscport", 9000 when not set) and whether to
// listen on every interface ("oscall" 1, else this machine only) are this
// machine's (vl2local.ini); the MIDI mapping is kept in vl2midi.ini (see
// midimap.h). A route that cannot start (no MIDI system) says so once, on
// standard error and in the panel; a port another program holds is waited
// for and taken when freed. The rest of the player works.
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

#include <array>
#include <atomic>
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
        ui::Label& RemoteLamp;
        ui::Button& RemoteMenuButton;
        ui::Button& RemoteLearn;
        ui::Button& RemoteClear;
        ui::Button& RemoteClose;
        ui::Timer& remotetimer;
    };
    static Ui bindUi(ui::Controls& c);

public:
    // MIDI messages taken from the input in one tick at most (a pad at
    // 1,000 messages a second sends about 30 between two display ticks).
    static constexpr int kMidiPerTick = 256;
    // Turns of remotetimer with nothing merged or lost that end a burst.
    static constexpr int kBurstEndTicks = 10;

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
    void tick();                  // when woken, and each turn of remotetimer
    // Nothing for a tick to do, nor anything that only a tick would take in:
    // no action waits, no burst is still to be said, and no MIDI port is
    // open (MIDI is read on the tick).
    bool quiet() const;

    // Runs an action as its button's click, or the hotkeys' state.
    void run(RemoteAction a);
    // Switches the global keys on or off (as F1 does when they differ).
    std::function<void(bool on)> onHotkeys;
    // Called from the OSC server's thread when something waits for a tick:
    // the window posts a tick() to the UI thread, so OSC acts at once rather
    // than at the next turn of the timer. Called again only once that tick
    // has begun, so a flood posts one tick at a time. Must be safe from any
    // thread.
    std::function<void()> wake;

    // What the OSC server's thread calls: the action waits for the UI.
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
    void showLamp();
    void wakeOnce();
    void enqueue(RemoteAction a); // under m_mutex
    void takeBurst();
    void timerTurn();
    std::optional<RemoteAction> selected() const;

    Board& m_form;
    Ui m_ui;
    std::array<ui::Button*, kRemoteActionCount> m_buttons{};

    OscServer m_osc;
    std::string m_oscProblem;
    mutable std::mutex m_mutex; // guards the four below
    // The order of each action's latest request; 0: it does not wait.
    std::array<std::uint64_t, kRemoteActionCount> m_waitingAt{};
    std::uint64_t m_order = 0;
    std::size_t m_waiting = 0;
    long long m_merged = 0;
    std::atomic<bool> m_woken{false};
    std::atomic<bool> m_oscChanged{false};
    std::atomic<bool> m_midiChanged{false};

    // The burst being counted, and what was said of the last one.
    long long m_burstMerged = 0;
    long long m_burstLost = 0;
    int m_burstQuiet = 0;
    std::string m_lastBurst;
    bool m_lastBurstLost = false;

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
