/*
 * Reads the mapping file into one optional trigger per action plus the rows it cannot understand,
 * writes them back in action order, and decides from each incoming event whether a pad was
 * pressed. load() resets both the triggers and the foreign rows before reading. Both load() and
 * learn() look a trigger up with action() first, so no trigger ever sits on two actions. press()
 * keeps the last value of every channel and controller, so a controller presses once for each
 * upward crossing of 64.
 */
#include "player/remote/midimap.h"

#include "common/listfile.h"

#include <charconv>

namespace vl {

namespace {

// Controllers from 120 up are channel mode messages: load() only accepts controller numbers up to
// 119, and press() never reports these controllers.
constexpr int kFirstModeController = 120;

// A whole decimal number within lo..hi, or nothing.
std::optional<int> Whole(std::string_view text, int lo, int hi)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole field must be consumed, so "36x" and " 36" both fail.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || v < lo || v > hi)
        return std::nullopt;
    return v;
}

const char* KindId(MidiEvent::Kind k)
{
    return k == MidiEvent::Kind::Note ? "note" : "cc";
}

} // namespace

std::string TriggerText(const MidiTrigger& t)
{
    return std::string(t.kind == MidiEvent::Kind::Note ? "NOTE " : "CC ") + std::to_string(t.number) + "  CH " +
           std::to_string(t.channel);
}

std::string MidiMap::load(const std::string& path)
{
    m_triggers = {};
    m_foreign.clear();
    RowList rows;
    try {
        if (!LoadList(rows, path))
            return {};
    } catch (const FileError& e) {
        // Learning must not write over a mapping that could not be read.
        KeepUntouched(path);
        return std::string(e.what()) + ": no MIDI pad is mapped";
    }
    std::string dropped;
    int droppedCount = 0;
    for (const std::string& row : rows) {
        if (row.empty())
            continue;
        const auto action = ActionById(ReadField(row, 0));
        const std::string kind = ReadField(row, 1);
        const auto channel = Whole(ReadField(row, 2), 1, 16);
        const bool note = kind == "note";
        // Notes may be 0..127 but controllers only 0..119, so a row such as "stopall;cc;1;121" is
        // kept as a foreign row.
        const auto number = Whole(ReadField(row, 3), 0, note ? 127 : kFirstModeController - 1);
        // A row with a fifth field also counts as not understood, so it is written back unchanged.
        if (!action || (!note && kind != "cc") || !channel || !number || !ReadField(row, 4).empty()) {
            m_foreign.push_back(row);
            continue;
        }
        const MidiTrigger t{note ? MidiEvent::Kind::Note : MidiEvent::Kind::Control,
                            static_cast<std::uint8_t>(*channel), static_cast<std::uint8_t>(*number)};
        // The first row wins. A later row for an action that is already set, or for a pad that is
        // already used, is dropped rather than kept, and it is named in the returned text.
        if (trigger(*action) || this->action(t)) {
            dropped += (droppedCount++ ? ", \"" : "\"") + row + "\"";
            continue;
        }
        m_triggers[static_cast<std::size_t>(*action)] = t;
    }
    if (droppedCount == 0)
        return {};
    // With two rows dropped, the text reads "the rows "a", "b" repeat … and are left out".
    return path + ": " + (droppedCount == 1 ? "the row " : "the rows ") + dropped + " repeat" +
           (droppedCount == 1 ? "s" : "") + " an action or a pad mapped above and " +
           (droppedCount == 1 ? "is" : "are") + " left out";
}

RowList MidiMap::rows() const
{
    RowList rows;
    // Rows are written in kRemoteActions order, and the foreign rows follow them.
    for (const auto& info : kRemoteActions) {
        const auto& t = m_triggers[static_cast<std::size_t>(info.action)];
        if (t)
            rows.push_back(std::string(info.id) + ";" + KindId(t->kind) + ";" + std::to_string(t->channel) + ";" +
                           std::to_string(t->number));
    }
    rows.insert(rows.end(), m_foreign.begin(), m_foreign.end());
    return rows;
}

void MidiMap::save(const std::string& path) const
{
    SaveList(rows(), path);
}

std::optional<MidiTrigger> MidiMap::trigger(RemoteAction a) const
{
    return m_triggers[static_cast<std::size_t>(a)];
}

std::optional<RemoteAction> MidiMap::action(const MidiTrigger& t) const
{
    for (std::size_t i = 0; i < m_triggers.size(); ++i)
        if (m_triggers[i] == t)
            return static_cast<RemoteAction>(i);
    return std::nullopt;
}

std::optional<RemoteAction> MidiMap::learn(RemoteAction a, const MidiTrigger& t)
{
    std::optional<RemoteAction> from = action(t);
    // Learning the trigger an action already has takes it from nobody, so nothing is returned.
    if (from == a)
        from.reset();
    else if (from)
        m_triggers[static_cast<std::size_t>(*from)].reset();
    m_triggers[static_cast<std::size_t>(a)] = t;
    return from;
}

void MidiMap::clear(RemoteAction a)
{
    m_triggers[static_cast<std::size_t>(a)].reset();
}

std::optional<MidiTrigger> MidiMap::press(const MidiEvent& e)
{
    if (e.channel < 1 || e.channel > 16 || e.number > 127)
        return std::nullopt;
    const MidiTrigger t{e.kind, e.channel, e.number};
    if (e.kind == MidiEvent::Kind::Note)
        return e.value > 0 ? std::optional(t) : std::nullopt;
    // The last values start at zero, so the first value of 64 or more from a controller counts as
    // a press.
    std::uint8_t& last = m_lastValue[e.channel - 1u][e.number];
    const bool crossed = last < 64 && e.value >= 64;
    last = e.value;
    // The value is stored before mode controllers are refused, so their last values stay current.
    if (!crossed || e.number >= kFirstModeController)
        return std::nullopt;
    return t;
}

} // namespace vl
