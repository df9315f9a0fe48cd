// MIDI on raw bytes: the parser (running status, SysEx, real-time bytes
// inside messages, messages cut short), what counts as a press, learning,
// and the mapping file.

#include "common/listfile.h"
#include "player/remote/midimap.h"
#include "player/remote/midiparser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using Bytes = std::vector<std::uint8_t>;
using K = MidiEvent::Kind;

// Expected events use 1-based channels, as the parser reports them: status 0x90 gives channel 1
// and 0x9F gives channel 16. Each int is narrowed to uint8_t unchecked.
MidiEvent Note(int ch, int n, int v) { return {K::Note, std::uint8_t(ch), std::uint8_t(n), std::uint8_t(v)}; }
MidiEvent Cc(int ch, int n, int v) { return {K::Control, std::uint8_t(ch), std::uint8_t(n), std::uint8_t(v)}; }

// A fresh parser per buffer means no running status or partial message carries between cases, and
// a message still incomplete at the end is simply not emitted.
std::vector<MidiEvent> Parse(const Bytes& bytes)
{
    MidiParser p;
    std::vector<MidiEvent> out;
    p.feed(bytes, out);
    return out;
}

TEST(MidiParser, StreamsAsDevicesSendThem)
{
    const struct {
        const char* what;
        Bytes bytes;
        std::vector<MidiEvent> events;
    } cases[] = {
        {"note-on", {0x90, 36, 100}, {Note(1, 36, 100)}},
        {"channel 16", {0x9F, 60, 1}, {Note(16, 60, 1)}},
        {"velocity 0 is a release", {0x90, 36, 0}, {}},
        {"note-off", {0x80, 36, 64}, {}},
        {"control change", {0xB9, 64, 127, 0xB9, 64, 0}, {Cc(10, 64, 127), Cc(10, 64, 0)}},
        {"running status", {0x90, 36, 100, 38, 90, 36, 0, 40, 1}, {Note(1, 36, 100), Note(1, 38, 90), Note(1, 40, 1)}},
        {"running status of a controller", {0xB0, 1, 10, 1, 80}, {Cc(1, 1, 10), Cc(1, 1, 80)}},
        {"clock inside a message", {0x90, 0xF8, 36, 0xFE, 100}, {Note(1, 36, 100)}},
        {"real time keeps the running status", {0x90, 36, 100, 0xFA, 37, 100, 0xFF}, {Note(1, 36, 100), Note(1, 37, 100)}},
        {"SysEx skipped whole", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x90, 36, 100}, {Note(1, 36, 100)}},
        {"SysEx ends the running status", {0x90, 36, 100, 0xF0, 0x01, 0xF7, 37, 100}, {Note(1, 36, 100)}},
        {"SysEx lacking its end, ended by a status", {0xF0, 0x01, 0x02, 0xB0, 7, 100}, {Cc(1, 7, 100)}},
        {"clock inside a SysEx", {0xF0, 0x01, 0xF8, 0x02, 0xF7, 0x90, 1, 2}, {Note(1, 1, 2)}},
        {"cut short by the next status", {0x90, 36, 0xB0, 7, 100}, {Cc(1, 7, 100)}},
        {"data with no status", {36, 100, 0x90, 36, 100}, {Note(1, 36, 100)}},
        {"song position's data are not notes", {0x90, 1, 1, 0xF2, 36, 100, 36, 100}, {Note(1, 1, 1)}},
        {"program change takes one byte", {0xC0, 5, 0xD0, 7, 0x90, 36, 100}, {Note(1, 36, 100)}},
        {"pitch bend and aftertouch pass", {0xE0, 0, 64, 0xA0, 36, 50, 0x90, 36, 100}, {Note(1, 36, 100)}},
        {"cut short at the end", {0x90, 36}, {}},
    };
    // Events must match exactly and in order. Note-offs, velocity-0 notes, program change,
    // aftertouch, pitch bend, song position and SysEx yield nothing, so only their effect on what
    // follows is checked.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.bytes), c.events) << c.what;
}

// The parser keeps status and partial data between feeds: 0x90,36 then 100 completes
// Note(1,36,100), and 37 under running status, with the clock 0xF8 skipped, meets 90 for
// Note(1,37,90).
TEST(MidiParser, AMessageSplitAcrossFeedsIsWhole)
{
    MidiParser p;
    std::vector<MidiEvent> out;
    const Bytes a = {0x90, 36};
    const Bytes b = {100, 37};
    const Bytes c = {0xF8, 90};
    p.feed(a, out);
    // Nothing yet: the first note still lacks its velocity byte.
    EXPECT_TRUE(out.empty());
    p.feed(b, out);
    p.feed(c, out);
    EXPECT_EQ(out, (std::vector<MidiEvent>{Note(1, 36, 100), Note(1, 37, 90)}));
}

// A note press is any nonzero velocity. A controller press is its value rising from below 64 to 64
// or above, tracked separately for each channel and controller from a start value of 0; controller
// 123 never counts.
TEST(MidiMap, PressesAreNotesAndControllersCrossing64Upwards)
{
    MidiMap map;
    const MidiTrigger pedal{K::Control, 10, 64};
    const struct {
        MidiEvent e;
        bool press;
    } steps[] = {
        {Note(1, 36, 1), true},
        {Note(1, 36, 0), false},
        {Cc(10, 64, 127), true},  // a pedal's press: from the start value 0
        {Cc(10, 64, 127), false}, // again without a release: not again
        {Cc(10, 64, 0), false},   // the release
        {Cc(10, 64, 63), false},
        {Cc(10, 64, 64), true},   // a knob passing the middle
        {Cc(10, 64, 100), false},
        {Cc(11, 64, 127), true},  // each channel and controller on its own
        {Cc(1, 123, 127), false}, // all notes off: a channel mode message
    };
    for (const auto& s : steps) {
        // The trace names the event's trigger and value, so a failing step is identified.
        SCOPED_TRACE(TriggerText({s.e.kind, s.e.channel, s.e.number}) + " value " + std::to_string(s.e.value));
        EXPECT_EQ(map.press(s.e).has_value(), s.press);
    }
    // Releasing to 0 arms the pedal again; the next 127 crosses 64 and returns the trigger itself,
    // kind, channel and number without the value.
    EXPECT_EQ(map.press(Cc(10, 64, 0)), std::nullopt);
    EXPECT_EQ(map.press(Cc(10, 64, 127)), pedal);
}

// Each test gets its own directory from mkdtemp, removed whole afterwards, so the mapping file
// never exists when a test starts.
class MidiMapFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlmidimapXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/vl2midi.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

TEST_F(MidiMapFile, LearnTakesATriggerFromItsOwnerAndTheFileKeepsOneRowEach)
{
    MidiMap map;
    // load returns a message for the operator; an empty string means nothing needed saying, as for
    // a missing file.
    EXPECT_EQ(map.load(path), ""); // no file: empty, quietly
    const MidiTrigger pad{K::Note, 1, 36};
    const MidiTrigger pedal{K::Control, 10, 64};
    EXPECT_EQ(map.learn(RemoteAction::Slot3, pad), std::nullopt);
    EXPECT_EQ(map.learn(RemoteAction::StopAll, pedal), std::nullopt);
    EXPECT_EQ(map.learn(RemoteAction::Slot3, pad), std::nullopt); // the same again
    // Learning a trigger another action holds moves it there and returns the previous owner,
    // leaving Slot3 unmapped; relearning an action's own trigger returns nullopt.
    EXPECT_EQ(map.learn(RemoteAction::Slot1, pad), RemoteAction::Slot3);
    EXPECT_EQ(map.trigger(RemoteAction::Slot3), std::nullopt);
    EXPECT_EQ(map.action(pad), RemoteAction::Slot1);
    // Giving Slot1 a new trigger frees the old pad, which HotkeysOn then takes.
    map.learn(RemoteAction::Slot1, MidiTrigger{K::Note, 2, 40}); // a new pad for slot 1
    EXPECT_EQ(map.action(pad), std::nullopt);
    map.learn(RemoteAction::HotkeysOn, pad);
    map.save(path);

    RowList rows;
    ASSERT_TRUE(LoadList(rows, path));
    // Each row is action;kind;channel;number, with kind written as note or cc.
    EXPECT_EQ(rows, (RowList{"slot1;note;2;40", "stopall;cc;10;64", "hotkeys.on;note;1;36"}));

    MidiMap again;
    EXPECT_EQ(again.load(path), "");
    EXPECT_EQ(again.rows(), rows);
    again.clear(RemoteAction::StopAll);
    EXPECT_EQ(again.action(pedal), std::nullopt);
}

// On load the first row wins: a later row for the same action or the same trigger is dropped and
// quoted in the message. Rows that cannot be understood are kept as text and written back after
// the understood ones on save, even slot4;note;17;1 beside the newly learned slot4.
TEST_F(MidiMapFile, RowsNotUnderstoodAreKeptAndRepeatsAreLeftOutAndSaid)
{
    SaveList({"slot2;note;1;36",
              "fog.machine;note;1;50",   // an action of a later version
              "slot4;note;17;1",         // no such channel
              "slot5;cc;1;123",          // a channel mode controller
              "slot6;pad;1;1",           // no such kind
              "slot7;note;1;x",
              "slot8;note;1;60;extra",
              "slot2;note;1;37",         // slot 2 again
              "slot9;note;1;36",         // the same pad again
              "velmora.play;cc;16;0"},
             path);
    MidiMap map;
    const std::string said = map.load(path);
    EXPECT_NE(said.find("\"slot2;note;1;37\""), std::string::npos) << said;
    EXPECT_NE(said.find("\"slot9;note;1;36\""), std::string::npos) << said;
    EXPECT_EQ(map.action({K::Note, 1, 36}), RemoteAction::Slot2);
    EXPECT_EQ(map.action({K::Control, 16, 0}), RemoteAction::VelmoraPlay);
    EXPECT_EQ(map.trigger(RemoteAction::Slot4), std::nullopt);
    map.learn(RemoteAction::Slot4, {K::Note, 3, 3});
    map.save(path);
    RowList rows;
    ASSERT_TRUE(LoadList(rows, path));
    EXPECT_EQ(rows, (RowList{"slot2;note;1;36", "slot4;note;3;3", "velmora.play;cc;16;0", "fog.machine;note;1;50",
                             "slot4;note;17;1", "slot5;cc;1;123", "slot6;pad;1;1", "slot7;note;1;x",
                             "slot8;note;1;60;extra"}));
}

TEST_F(MidiMapFile, AFileThatCannotBeReadIsSaidAndMapsNothing)
{
    // With a folder at the path, load explains that no pad is mapped and leaves the map empty, and
    // save throws FileError because the path cannot be written as a file.
    std::filesystem::create_directory(path); // a folder where the file should be
    MidiMap map;
    const std::string said = map.load(path);
    EXPECT_NE(said.find("no MIDI pad is mapped"), std::string::npos) << said;
    EXPECT_TRUE(map.rows().empty());
    EXPECT_THROW(map.save(path), FileError);
}

} // namespace
} // namespace vl
