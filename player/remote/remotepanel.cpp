/*
 * Runs remote actions on the UI thread and drives the REMOTE panel. The OSC server's thread calls
 * post, which stamps the action into a set guarded by m_mutex and wakes a tick once; MIDI messages
 * are read and mapped inside tick itself. tick runs that set oldest stamp first, clicking each
 * action's button while list saves are held. takeBurst and timerTurn total the merged requests and
 * lost datagrams and report them once the burst goes quiet. start must come before any route
 * delivers, and stop before the decks end.
 */
#include "player/remote/remotepanel.h"

#include "common/listfile.h"

#include <charconv>
#include <cstdio>

namespace vl {

namespace {

constexpr std::uint32_t kOk = 0x39FF5A;
constexpr std::uint32_t kWarn = 0xFFB020;
constexpr std::uint32_t kPlain = 0xC8CDD4;

// Accepts only text that is wholly a decimal number from 1 to 65535: "9000" gives 9000, while
// "9000x" (parsing stops short of the end), "0", "70000" and a number too big for int (from_chars
// reports it out of range) give nothing.
std::optional<int> PortValue(const std::string& text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < 1 || v > 65535)
        return std::nullopt;
    return v;
}

} // namespace

// Ui is an aggregate of references, so these lookups must stay in the order of its fields.
RemotePanel::Ui RemotePanel::bindUi(ui::Controls& c)
{
    return Ui{
        c.panel("RemotePanel"),       c.list("RemoteActionList"), c.list("RemoteTriggerList"),
        c.label("RemoteOsc"),         c.label("RemoteMidi"),      c.label("RemoteMessage"),
        c.label("RemoteLamp"),        c.button("RemoteMenuButton"), c.button("RemoteLearn"),
        c.button("RemoteClear"),      c.button("RemoteClose"),    c.timer("remotetimer"),
    };
}

RemotePanel::RemotePanel(Board& form) : m_form(form), m_ui(bindUi(form.controls()))
{
    // Only actions with a button get a pointer; the two hotkey entries stay null, and run handles
    // them before it indexes m_buttons.
    for (const auto& info : kRemoteActions)
        if (info.button)
            m_buttons[static_cast<std::size_t>(info.action)] = &form.controls().button(info.button);
    m_ui.RemoteMenuButton.onClick = [this] { open(); };
    m_ui.RemoteClose.onClick = [this] { close(); };
    m_ui.RemoteLearn.onClick = [this] { learnClick(); };
    m_ui.RemoteClear.onClick = [this] { clearClick(); };
    m_ui.RemoteActionList.onClick = [this] { chooseAction(m_ui.RemoteActionList.itemIndex()); };
    m_ui.RemoteTriggerList.onClick = [this] { chooseAction(m_ui.RemoteTriggerList.itemIndex()); };
    // Each timer turn does the work of a tick and then counts toward ending a burst; a tick run
    // because of wake does not count.
    m_ui.remotetimer.onTimer = [this] {
        tick();
        timerTurn();
    };
    m_ui.RemoteLamp.onClick = [this] { open(); };
    // The lists are filled before any mapping is read; start fills them again after loading it.
    fillLists();
    m_ui.RemoteOsc.setText("OSC: not started");
    m_ui.RemoteMidi.setText("MIDI: not started");
}

RemotePanel::~RemotePanel()
{
    // stop comes first, so the timer is off and the routes are stopped before the handler is
    // dropped.
    stop();
    m_ui.remotetimer.onTimer = nullptr;
}

void RemotePanel::start(std::unique_ptr<MidiSource> midi)
{
    // A mapping that cannot be read is reported on the panel and on standard error, and start goes
    // on: the lists are refilled from whatever m_map then holds.
    if (std::string problem = m_map.load(m_form.AppDir + kMidiMapFileName); !problem.empty()) {
        say(problem, kWarn);
        std::fprintf(stderr, "vl2: %s\n", problem.c_str());
    }
    fillLists();

    const std::string portText = m_form.station.value("oscport");
    // An unset oscport means kDefaultOscPort. A set but malformed one leaves port empty, so OSC is
    // not started and the reason is kept in m_oscProblem for the panel.
    const std::optional<int> port = portText.empty() ? std::optional(kDefaultOscPort) : PortValue(portText);
    const bool all = m_form.station.value("oscall") == "1";
    if (!port)
        m_oscProblem = "oscport \"" + portText + "\" in " + kStationFileName + " is not a port (1 to 65535)";
    else if (!m_osc.start(
                 *port, all, [this](RemoteAction a) { post(a); },
                 [this] {
                     // The server's thread only raises a flag and wakes; the next tick redraws the
                     // OSC line and the lamp on the UI thread.
                     m_oscChanged = true;
                     wakeOnce();
                 }))
        m_oscProblem = m_osc.error();
    // The outcome is logged as one of three states: listening, waiting for a held port, or off
    // with the kept reason.
    if (m_osc.listening())
        std::fprintf(stderr, "vl2: OSC: listening on %s (receive buffer %d KB)\n", m_osc.where().c_str(),
                     m_osc.receiveBuffer() / 1024);
    else if (m_osc.waiting())
        std::fprintf(stderr, "vl2: OSC waits: %s; it is taken as soon as it is free\n", m_osc.error().c_str());
    else
        std::fprintf(stderr, "vl2: OSC is off: %s\n", m_oscProblem.c_str());

    m_midi = std::move(midi);
    if (m_midi) {
        std::fprintf(stderr, "vl2: MIDI: %s\n", m_midi->state().c_str());
        // As with OSC, a MIDI state change only sets a flag and wakes, and tick does the
        // redrawing.
        m_midi->onChange([this] {
            m_midiChanged = true;
            wakeOnce();
        });
    }
    showOsc();
    showMidi();
    showLamp();
    // The timer starts last, once both routes and the displays are set.
    m_ui.remotetimer.setEnabled(true);
}

void RemotePanel::stop()
{
    // The timer goes off first, so no further turn runs a tick. Every action still waiting is then
    // dropped, and m_waiting goes back to zero to match the emptied set.
    m_ui.remotetimer.setEnabled(false);
    m_osc.stop();
    m_midi.reset();
    std::lock_guard lock(m_mutex);
    m_waitingAt.fill(0);
    m_waiting = 0;
}

bool RemotePanel::quiet() const
{
    // An open MIDI port always counts as busy, because its messages are read only by a tick. The
    // burst totals are read without the lock because only the UI thread touches them.
    if (m_midi && m_midi->open())
        return false;
    if (m_burstMerged > 0 || m_burstLost > 0)
        return false;
    std::lock_guard lock(m_mutex);
    return m_waiting == 0;
}

// The caller holds m_mutex. Stamps start at 1, so 0 keeps meaning "not waiting". Example: NXT
// requested with m_order 4 gets stamp 5, and m_waiting grows by one. A second NXT request at
// m_order 7 adds one to m_merged instead and restamps NXT 8, so it now runs after an action
// stamped 6.
void RemotePanel::enqueue(RemoteAction a)
{
    std::uint64_t& at = m_waitingAt[static_cast<std::size_t>(a)];
    if (at != 0)
        ++m_merged;
    else
        ++m_waiting;
    at = ++m_order;
}

void RemotePanel::wakeOnce()
{
    // The exchange lets only the first caller after a tick has begun call wake, and tick clears
    // m_woken again. Nothing happens while wake is unset.
    if (wake && !m_woken.exchange(true))
        wake();
}

void RemotePanel::post(RemoteAction a)
{
    {
        // The lock is released before waking, so the window's wake never runs under m_mutex.
        std::lock_guard lock(m_mutex);
        enqueue(a);
    }
    wakeOnce();
}

void RemotePanel::run(RemoteAction a)
{
    // The hotkey actions have no button; with onHotkeys unset they do nothing.
    if (a == RemoteAction::HotkeysOn || a == RemoteAction::HotkeysOff) {
        if (onHotkeys)
            onHotkeys(a == RemoteAction::HotkeysOn);
        return;
    }
    // Every other action has a button pointer set in the constructor, because each such row of
    // kRemoteActions names one.
    m_buttons[static_cast<std::size_t>(a)]->click();
}

void RemotePanel::tick()
{
    // Requests from now on wake another tick: this one may not see them.
    m_woken = false;
    // exchange(false) consumes each flag, so a change reported during the redraw sets it again for
    // the next tick.
    if (m_oscChanged.exchange(false)) {
        showOsc();
        showLamp();
    }
    if (m_midiChanged.exchange(false)) {
        showMidi();
        showLamp();
    }
    if (m_midi) {
        // At most kMidiPerTick messages are taken a tick; the rest stay in the input's queue for
        // the next one.
        for (int n = 0; n < kMidiPerTick && m_midi->next(m_bytes); ++n) {
            m_events.clear();
            // Each message comes whole from its port: a running status
            // never reaches from one message into the next.
            m_parser.feedMessage(m_bytes, m_events);
            // handleMidi enqueues mapped presses here, before the snapshot of m_order below, so
            // they run in this same tick.
            for (const MidiEvent& e : m_events)
                handleMidi(e);
        }
    }
    // Merged counts from all requests so far join the burst before this tick runs its actions.
    takeBurst();

    // The actions waiting when the tick began, in the order of their latest
    // requests, one at a time: a click that opens a message box lets the
    // timer run again inside it, and the actions after it then go on from
    // there. The list saves of them all are written once, at the end.
    std::uint64_t upTo;
    {
        std::lock_guard lock(m_mutex);
        // Only stamps up to upTo run now. Example: PLAY is stamped 4 and NXT 7, and upTo is 7.
        // PLAY runs, then NXT. If NXT is requested again during PLAY's click, it is restamped 8
        // and waits for the next tick, so no action runs twice in one tick.
        upTo = m_order;
    }
    // holdSaves and releaseSaves must pair even when an action throws. On an error the saves are
    // released, any error from releasing is dropped, and the action's error is rethrown.
    m_form.holdSaves();
    try {
        for (;;) {
            std::optional<RemoteAction> next;
            {
                std::lock_guard lock(m_mutex);
                std::uint64_t first = 0;
                // Picks the waiting action with the smallest stamp not past upTo, scanning all
                // kRemoteActionCount entries.
                for (std::size_t i = 0; i < m_waitingAt.size(); ++i) {
                    const std::uint64_t at = m_waitingAt[i];
                    if (at != 0 && at <= upTo && (first == 0 || at < first)) {
                        first = at;
                        next = static_cast<RemoteAction>(i);
                    }
                }
                if (!next)
                    break;
                // The action leaves the set before it runs, so a request arriving during its click
                // stamps it afresh instead of being merged into it.
                m_waitingAt[static_cast<std::size_t>(*next)] = 0;
                --m_waiting;
            }
            // Runs without the lock, because a click may post, or re-enter tick through a message
            // box, and both take the lock; std::mutex is not recursive. A re-entered tick drains
            // every action up to its own later upTo, so this loop then finds nothing left to run.
            run(*next);
        }
    } catch (...) {
        try {
            m_form.releaseSaves();
        } catch (...) {
            // The action's own error is the one to show.
        }
        throw;
    }
    m_form.releaseSaves();
    bool more;
    {
        std::lock_guard lock(m_mutex);
        more = m_waiting > 0;
    }
    // Actions stamped after upTo are still waiting, so another tick is requested for them.
    if (more)
        wakeOnce();
}

void RemotePanel::takeBurst()
{
    // m_merged is taken and zeroed under the lock, because enqueue also runs from post on the
    // server's thread.
    long long merged;
    {
        std::lock_guard lock(m_mutex);
        merged = m_merged;
        m_merged = 0;
    }
    // lost is whatever m_osc.takeLost reports for this tick.
    const auto lost = static_cast<long long>(m_osc.takeLost());
    if (merged == 0 && lost == 0)
        return;
    // Any new count restarts the quiet count. The lamp is redrawn only when a burst begins, to
    // turn it amber.
    const bool begins = m_burstMerged == 0 && m_burstLost == 0;
    m_burstMerged += merged;
    m_burstLost += lost;
    m_burstQuiet = 0;
    if (begins)
        showLamp(); // amber while the burst lasts
}

void RemotePanel::timerTurn()
{
    // Runs on every timer turn. A burst is reported on the kBurstEndTicks-th turn in a row with
    // nothing new, because takeBurst resets m_burstQuiet. With 10, turns one to nine only count,
    // and the tenth reports.
    if ((m_burstMerged == 0 && m_burstLost == 0) || ++m_burstQuiet < kBurstEndTicks)
        return;
    std::string text;
    if (m_burstLost > 0)
        text = std::to_string(m_burstLost) +
               " OSC datagrams lost before they were read (the socket's receive buffer was full): what they "
               "held is not known";
    if (m_burstMerged > 0)
        text += (text.empty() ? "" : "; ") + std::to_string(m_burstMerged) +
                " requests for an action already waiting were merged into it";
    std::fprintf(stderr, "vl2: remote: a burst: %s\n", text.c_str());
    // The report is kept for the OSC line. m_lastBurstLost keeps the lamp and the OSC line amber
    // after the burst ends, until a later burst reports no losses.
    m_lastBurst = "LAST BURST: " + text + ".";
    m_lastBurstLost = m_burstLost > 0;
    m_burstMerged = 0;
    m_burstLost = 0;
    m_burstQuiet = 0;
    showOsc();
    showLamp();
}

void RemotePanel::handleMidi(const MidiEvent& e)
{
    // Events that give no trigger are ignored.
    const std::optional<MidiTrigger> t = m_map.press(e);
    if (!t)
        return;
    const std::optional<RemoteAction> mapped = m_map.action(*t);
    // While LEARN is on, a press is never run: it either prompts for an action or is learned for
    // the armed one.
    if (m_learning) {
        if (!m_armed) {
            say(TriggerText(*t) + ": click the action it is to run first, then press it again.", kPlain);
            return;
        }
        const RemoteAction a = *m_armed;
        // learn returns the action that held this trigger before, if any, so the message can name
        // it. The map is saved at once and the arm is cleared, so each further press needs a fresh
        // click.
        const std::optional<RemoteAction> from = m_map.learn(a, *t);
        m_armed.reset();
        saveMap();
        fillLists();
        say(std::string(Info(a).label) + " runs on " + TriggerText(*t) +
                (from ? std::string(" (taken from ") + Info(*from).label + ")" : std::string()) +
                ". Click the next action, or LEARN to end.",
            kOk);
        return;
    }
    // Outside LEARN, every press is shown as the last one, mapped or not. A mapped action is
    // enqueued under the lock, just like an OSC request.
    m_lastIn = TriggerText(*t) + (mapped ? std::string(" \u2192 ") + Info(*mapped).label : "  (no action)");
    showMidi();
    if (mapped) {
        std::lock_guard lock(m_mutex);
        enqueue(*mapped);
    }
}

void RemotePanel::open()
{
    // Hides LMDBackPanel2 and refreshes every part of the panel before showing it.
    m_form.LMDBackPanel2.setVisible(false);
    fillLists();
    showOsc();
    showLamp();
    showMidi();
    m_ui.RemotePanel.setVisible(true);
}

void RemotePanel::close()
{
    // Toggling LEARN off resets its caption and message and drops the armed action.
    if (m_learning)
        learnClick();
    m_ui.RemotePanel.setVisible(false);
}

void RemotePanel::learnClick()
{
    // The arm is dropped either way, so switching LEARN on never keeps an action armed from
    // before.
    m_learning = !m_learning;
    m_armed.reset();
    m_ui.RemoteLearn.setCaption(m_learning ? "LEARN: ON" : "LEARN");
    m_ui.RemoteLearn.setCaptionColor(m_learning ? kRed : kBlack);
    if (!m_learning) {
        say("", kPlain);
        return;
    }
    std::string text = "LEARN: click an action, then press its pad or pedal. Pads do not act while LEARN is on.";
    if (!m_midi || !m_midi->open())
        text += " No MIDI input is open: nothing can be learned now.";
    say(text, m_midi && m_midi->open() ? kPlain : kWarn);
    // If a row is already selected, switching LEARN on arms that action at once.
    if (const auto a = selected())
        chooseAction(static_cast<long long>(*a));
}

void RemotePanel::chooseAction(long long row)
{
    // Row indexes equal RemoteAction values because kRemoteActions follows the enum. Rows outside
    // 0 to kRemoteActionCount - 1 are ignored, and both lists are moved to the row so they stay
    // side by side.
    if (row < 0 || row >= static_cast<long long>(kRemoteActionCount))
        return;
    m_ui.RemoteActionList.setItemIndex(row);
    m_ui.RemoteTriggerList.setItemIndex(row);
    const auto a = static_cast<RemoteAction>(row);
    const std::optional<MidiTrigger> t = m_map.trigger(a);
    if (m_learning) {
        m_armed = a;
        say(std::string(Info(a).label) + ": press the pad or pedal now.", kPlain);
    } else {
        say(std::string(Info(a).label) + (t ? " runs on " + TriggerText(*t) + "." : " has no pad.") +
                " LEARN to " + (t ? "change" : "give") + " it" + (t ? ", CLEAR to remove it." : "."),
            kPlain);
    }
}

void RemotePanel::clearClick()
{
    // Uses the action list's selection; chooseAction keeps the trigger list on the same row.
    const std::optional<RemoteAction> a = selected();
    if (!a) {
        say("Click the action whose pad is to be removed first.", kPlain);
        return;
    }
    if (!m_map.trigger(*a)) {
        say(std::string(Info(*a).label) + " has no pad.", kPlain);
        return;
    }
    m_map.clear(*a);
    // An armed action whose pad was removed is disarmed.
    if (m_armed == a)
        m_armed.reset();
    saveMap();
    fillLists();
    say(std::string(Info(*a).label) + " has no pad now.", kOk);
}

std::optional<RemoteAction> RemotePanel::selected() const
{
    const long long row = m_ui.RemoteActionList.itemIndex();
    // Any row outside the actions' range means nothing is selected.
    if (row < 0 || row >= static_cast<long long>(kRemoteActionCount))
        return std::nullopt;
    return static_cast<RemoteAction>(row);
}

void RemotePanel::saveMap()
{
    // A FileError while saving is shown through the host and not thrown further; the change stays
    // in m_map.
    try {
        m_map.save(m_form.AppDir + kMidiMapFileName);
    } catch (const FileError& e) {
        m_form.host().showFileError(e.what());
    }
}

void RemotePanel::fillLists()
{
    RowList actions;
    RowList triggers;
    // One row per action in enum order, with "-" where an action has no trigger.
    for (const auto& info : kRemoteActions) {
        actions.push_back(info.label);
        const std::optional<MidiTrigger> t = m_map.trigger(info.action);
        triggers.push_back(t ? TriggerText(*t) : "-");
    }
    // setRows is called only when the rows differ.
    if (actions != m_ui.RemoteActionList.rows())
        m_ui.RemoteActionList.setRows(std::move(actions));
    if (triggers != m_ui.RemoteTriggerList.rows())
        m_ui.RemoteTriggerList.setRows(std::move(triggers));
}

void RemotePanel::say(const std::string& text, std::uint32_t color)
{
    m_ui.RemoteMessage.setText(text);
    m_ui.RemoteMessage.setColor(color);
}

void RemotePanel::showOsc()
{
    std::string text;
    std::uint32_t color = kWarn;
    // The first state that applies wins: listening, then waiting, then a kept problem. If none
    // applies, the line is left as it is, such as the constructor's "not started".
    if (m_osc.listening()) {
        text = "OSC: listening on " + m_osc.where();
        // While listening, the line shows amber if the last reported burst lost datagrams.
        color = m_lastBurstLost ? kWarn : kOk;
    } else if (m_osc.waiting()) {
        text = "OSC: WAITING - " + m_osc.error() + "; it is taken as soon as it is free. Or set another port in " +
               kStationFileName + " (oscport) and start the player again.";
    } else if (!m_oscProblem.empty()) {
        text = "OSC: OFF - " + m_oscProblem + ". Set another port in " + kStationFileName +
               " (oscport), then start the player again.";
    } else {
        return;
    }
    // The last burst's report stays under the state line until the next report replaces it.
    if (!m_lastBurst.empty())
        text += "\n" + m_lastBurst;
    m_ui.RemoteOsc.setText(text);
    m_ui.RemoteOsc.setColor(color);
}

void RemotePanel::showLamp()
{
    // Green: every route there is works; amber: a route is off or waits, a
    // burst is being counted or was lost in part; grey: neither route.
    const bool midiOpen = m_midi && m_midi->open();
    const bool oscOn = m_osc.listening();
    std::string text = "\u25CF REMOTE";
    std::uint32_t color = kOk;
    // The first matching case wins: no route at all, then OSC off (even with MIDI open), then a
    // burst still being counted, then losses in the last burst; otherwise the lamp is green.
    if (!oscOn && !midiOpen) {
        text = "\u25CF REMOTE OFF";
        color = kWarn;
    } else if (!oscOn) {
        text = "\u25CF OSC OFF";
        color = kWarn;
    } else if (m_burstMerged > 0 || m_burstLost > 0) {
        text = "\u25CF REMOTE FLOOD";
        color = kWarn;
    } else if (m_lastBurstLost) {
        text = "\u25CF REMOTE LOST";
        color = kWarn;
    }
    if (text != m_ui.RemoteLamp.text())
        m_ui.RemoteLamp.setText(text);
    m_ui.RemoteLamp.setColor(color);
}

void RemotePanel::showMidi()
{
    // Without a MIDI source, the line keeps its "not started" text.
    if (!m_midi)
        return;
    std::string text = "MIDI: " + m_midi->state();
    if (!m_lastIn.empty())
        text += "\nLAST PRESS: " + m_lastIn;
    // The text is set only when it changes; the colour follows whether the port is open.
    if (text != m_ui.RemoteMidi.text())
        m_ui.RemoteMidi.setText(std::move(text));
    m_ui.RemoteMidi.setColor(m_midi->open() ? kOk : kWarn);
}

} // namespace vl
