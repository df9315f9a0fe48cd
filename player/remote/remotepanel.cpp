#include "player/remote/remotepanel.h"

#include "common/listfile.h"

#include <charconv>
#include <cstdio>

namespace vl {

namespace {

constexpr std::uint32_t kOk = 0x39FF5A;
constexpr std::uint32_t kWarn = 0xFFB020;
constexpr std::uint32_t kPlain = 0xC8CDD4;

std::optional<int> PortValue(const std::string& text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < 1 || v > 65535)
        return std::nullopt;
    return v;
}

} // namespace

RemotePanel::Ui RemotePanel::bindUi(ui::Controls& c)
{
    return Ui{
        c.panel("RemotePanel"),       c.list("RemoteActionList"), c.list("RemoteTriggerList"),
        c.label("RemoteOsc"),         c.label("RemoteMidi"),      c.label("RemoteMessage"),
        c.button("RemoteMenuButton"), c.button("RemoteLearn"),    c.button("RemoteClear"),
        c.button("RemoteClose"),      c.timer("remotetimer"),
    };
}

RemotePanel::RemotePanel(Board& form) : m_form(form), m_ui(bindUi(form.controls()))
{
    for (const auto& info : kRemoteActions)
        if (info.button)
            m_buttons[static_cast<std::size_t>(info.action)] = &form.controls().button(info.button);
    m_ui.RemoteMenuButton.onClick = [this] { open(); };
    m_ui.RemoteClose.onClick = [this] { close(); };
    m_ui.RemoteLearn.onClick = [this] { learnClick(); };
    m_ui.RemoteClear.onClick = [this] { clearClick(); };
    m_ui.RemoteActionList.onClick = [this] { chooseAction(m_ui.RemoteActionList.itemIndex()); };
    m_ui.RemoteTriggerList.onClick = [this] { chooseAction(m_ui.RemoteTriggerList.itemIndex()); };
    m_ui.remotetimer.onTimer = [this] { tick(); };
    fillLists();
    m_ui.RemoteOsc.setText("OSC: not started");
    m_ui.RemoteMidi.setText("MIDI: not started");
}

RemotePanel::~RemotePanel()
{
    stop();
    m_ui.remotetimer.onTimer = nullptr;
}

void RemotePanel::start(std::unique_ptr<MidiSource> midi)
{
    if (std::string problem = m_map.load(m_form.AppDir + kMidiMapFileName); !problem.empty()) {
        say(problem, kWarn);
        std::fprintf(stderr, "vl2: %s\n", problem.c_str());
    }
    fillLists();

    const std::string portText = m_form.station.value("oscport");
    const std::optional<int> port = portText.empty() ? std::optional(kDefaultOscPort) : PortValue(portText);
    const bool all = m_form.station.value("oscall") == "1";
    if (!port)
        m_oscProblem = "oscport \"" + portText + "\" in " + kStationFileName + " is not a port (1 to 65535)";
    else if (!m_osc.start(*port, all, [this](RemoteAction a) { post(a); }))
        m_oscProblem = m_osc.error();
    if (m_oscProblem.empty())
        std::fprintf(stderr, "vl2: OSC: listening on %s\n", m_osc.where().c_str());
    else
        std::fprintf(stderr, "vl2: OSC is off: %s\n", m_oscProblem.c_str());

    m_midi = std::move(midi);
    if (m_midi)
        std::fprintf(stderr, "vl2: MIDI: %s\n", m_midi->state().c_str());
    showOsc();
    showMidi();
    m_ui.remotetimer.setEnabled(true);
}

void RemotePanel::stop()
{
    m_ui.remotetimer.setEnabled(false);
    m_osc.stop();
    m_midi.reset();
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

bool RemotePanel::quiet() const
{
    if (m_midi && m_midi->open())
        return false;
    std::lock_guard lock(m_mutex);
    return m_queue.empty();
}

void RemotePanel::post(RemoteAction a)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kQueueLimit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(a);
    }
    if (wake)
        wake();
}

void RemotePanel::run(RemoteAction a)
{
    if (a == RemoteAction::HotkeysOn || a == RemoteAction::HotkeysOff) {
        if (onHotkeys)
            onHotkeys(a == RemoteAction::HotkeysOn);
        return;
    }
    m_buttons[static_cast<std::size_t>(a)]->click();
}

void RemotePanel::tick()
{
    // One at a time: a click that opens a message box lets the timer run
    // again inside it, and the actions after it then go on from there. At
    // most kActionsPerTick a tick: a flood of messages waits (or is dropped
    // past kQueueLimit) and the window stays responsive.
    for (int n = 0; n < kActionsPerTick; ++n) {
        RemoteAction a;
        {
            std::lock_guard lock(m_mutex);
            if (m_dropped > 0) {
                std::fprintf(stderr, "vl2: OSC: %lld messages came faster than the player takes them and were dropped\n",
                             m_dropped);
                m_dropped = 0;
            }
            if (m_queue.empty())
                break;
            a = m_queue.front();
            m_queue.pop_front();
        }
        run(a);
    }
    while (m_midi && m_midi->next(m_bytes)) {
        m_events.clear();
        m_parser.feed(m_bytes, m_events);
        for (const MidiEvent& e : m_events)
            handleMidi(e);
    }
}

void RemotePanel::handleMidi(const MidiEvent& e)
{
    const std::optional<MidiTrigger> t = m_map.press(e);
    if (!t)
        return;
    const std::optional<RemoteAction> mapped = m_map.action(*t);
    if (m_learning) {
        if (!m_armed) {
            say(TriggerText(*t) + ": click the action it is to run first, then press it again.", kPlain);
            return;
        }
        const RemoteAction a = *m_armed;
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
    m_lastIn = TriggerText(*t) + (mapped ? std::string(" \u2192 ") + Info(*mapped).label : "  (no action)");
    showMidi();
    if (mapped)
        run(*mapped);
}

void RemotePanel::open()
{
    m_form.LMDBackPanel2.setVisible(false);
    fillLists();
    showOsc();
    showMidi();
    m_ui.RemotePanel.setVisible(true);
}

void RemotePanel::close()
{
    if (m_learning)
        learnClick();
    m_ui.RemotePanel.setVisible(false);
}

void RemotePanel::learnClick()
{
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
    if (const auto a = selected())
        chooseAction(static_cast<long long>(*a));
}

void RemotePanel::chooseAction(long long row)
{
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
    if (m_armed == a)
        m_armed.reset();
    saveMap();
    fillLists();
    say(std::string(Info(*a).label) + " has no pad now.", kOk);
}

std::optional<RemoteAction> RemotePanel::selected() const
{
    const long long row = m_ui.RemoteActionList.itemIndex();
    if (row < 0 || row >= static_cast<long long>(kRemoteActionCount))
        return std::nullopt;
    return static_cast<RemoteAction>(row);
}

void RemotePanel::saveMap()
{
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
    for (const auto& info : kRemoteActions) {
        actions.push_back(info.label);
        const std::optional<MidiTrigger> t = m_map.trigger(info.action);
        triggers.push_back(t ? TriggerText(*t) : "-");
    }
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
    if (m_osc.running()) {
        m_ui.RemoteOsc.setText("OSC: listening on " + m_osc.where());
        m_ui.RemoteOsc.setColor(kOk);
    } else if (!m_oscProblem.empty()) {
        m_ui.RemoteOsc.setText("OSC: OFF - " + m_oscProblem + ". Free the port or set another in " +
                               kStationFileName + " (oscport), then start the player again.");
        m_ui.RemoteOsc.setColor(kWarn);
    }
}

void RemotePanel::showMidi()
{
    if (!m_midi)
        return;
    std::string text = "MIDI: " + m_midi->state();
    if (!m_lastIn.empty())
        text += "\nLAST PRESS: " + m_lastIn;
    if (text != m_ui.RemoteMidi.text())
        m_ui.RemoteMidi.setText(std::move(text));
    m_ui.RemoteMidi.setColor(m_midi->open() ? kOk : kWarn);
}

} // namespace vl
