// The REMOTE panel on the player's models: OSC packets over the loopback
// reach the slots, the decks and the hotkeys' state as clicks; MIDI bytes
// from an input are learned for actions in the panel, saved, and then run
// them; a route that cannot start says so once and the rest works.

#include "common/listfile.h"
#include "player/app/hotkeys.h"
#include "player/music/musicdeck.h"
#include "player/remote/remotepanel.h"
#include "player/slots/slots.h"
#include "player/velmora/velmoradeck.h"
#include "tests/shell/playerfixture.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vl {
namespace {

// A MIDI input whose messages the test gives, as raw bytes.
class BytesIn final : public MidiSource {
public:
    explicit BytesIn(bool open = true) : m_open(open) {}
    std::deque<std::vector<std::uint8_t>>* pending = nullptr;
    bool next(std::vector<std::uint8_t>& bytes) override
    {
        if (pending->empty())
            return false;
        bytes = pending->front();
        pending->pop_front();
        return true;
    }
    bool open() const override { return m_open; }
    std::string state() const override { return m_open ? "TEST port vl2 open" : "no MIDI input: none here"; }

private:
    bool m_open;
};

class KeysHere : public HotkeyService {
public:
    bool grab(int) override { return true; }
    void ungrab(int) override {}
};

// A UDP port free now on the loopback.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

class RemotePanelTest : public test::PlayerFixture {
protected:
    // Starts the player with OSC on a free port and the test's MIDI input.
    void startRemote(bool midiOpen = true, const std::string& oscport = "")
    {
        if (form) {
            // The player before ends, as a new start of the program.
            clock.reset();
            form.reset();
            engine.Free();
            output = nullptr;
        }
        port = FreePort();
        write("vl2local.ini", {"oscport;" + (oscport.empty() ? std::to_string(port) : oscport)});
        // Slots 1 to 3 hold the demo track.
        const std::string demo = path("demovl.mp3");
        write("programm/NOT.tp1", {demo + ";100;one", demo + ";100;two", demo + ";100;three"});
        // The Velmora deck: five rows of the demo track.
        RowList vl;
        for (int i = 0; i < 5; ++i)
            vl.push_back("r" + std::to_string(i) + ";;" + demo + ";0;50;80;15;15;15;15;15;15;15;15;15;0;");
        write("programm/NOT.vl1", vl);
        start();
        auto in = std::make_unique<BytesIn>(midiOpen);
        in->pending = &midi;
        testing::internal::CaptureStderr();
        form->remote->start(std::move(in));
        startErr = testing::internal::GetCapturedStderr();
    }
    void send(const char* address) { sendMessage(address, lo_message_new()); }
    void send(const char* address, int value)
    {
        lo_message m = lo_message_new();
        lo_message_add_int32(m, value);
        sendMessage(address, m);
    }
    void sendFloat(const char* address, float value)
    {
        lo_message m = lo_message_new();
        lo_message_add_float(m, value);
        sendMessage(address, m);
    }
    void sendMessage(const char* address, lo_message m)
    {
        lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
        lo_send_message(to, address, m);
        lo_message_free(m);
        lo_address_free(to);
    }
    // Advances the clock until `done` holds; 5 s of real time at most, for
    // the server's thread to hand the message over.
    bool until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && !done(); ++i) {
            advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    void press(std::vector<std::uint8_t> bytes)
    {
        midi.push_back(std::move(bytes));
        advance(10);
    }
    ui::Label& label(const char* n) { return form->controls().label(n); }
    ui::ListBox& list(const char* n) { return form->controls().list(n); }
    void click(const char* n) { form->controls().button(n).click(); }
    bool slotPlays(int n) { return form->slots->PlayingTP[static_cast<std::size_t>(n)] == 1; }

    int port = 0;
    std::deque<std::vector<std::uint8_t>> midi;
    std::string startErr;
};

TEST_F(RemotePanelTest, OscRunsTheClicksOfSlotsDecksStopAllAndTheHotkeys)
{
    startRemote();
    EXPECT_NE(startErr.find("vl2: OSC: listening on 127.0.0.1"), std::string::npos) << startErr;
    KeysHere keys;
    Hotkeys hotkeys(*form, keys);
    hotkeys.start();
    form->remote->onHotkeys = [&hotkeys](bool on) { hotkeys.setOn(on); };

    send("/vl2/slot", 2);
    ASSERT_TRUE(until([&] { return slotPlays(2); }));
    send("/vl2/slot", 1);
    ASSERT_TRUE(until([&] { return slotPlays(1); }));
    send("/vl2/stopall");
    ASSERT_TRUE(until([&] { return !slotPlays(1) && !slotPlays(2); }));

    send("/vl2/music/play");
    EXPECT_TRUE(until([&] { return form->music->PhaseMP == Phase::Started; }));
    send("/vl2/music/stop");
    EXPECT_TRUE(until([&] { return form->music->PhaseMP == Phase::Idle; }));
    send("/vl2/velmora/play");
    EXPECT_TRUE(until([&] { return form->velmora->StateVL == VlState::Play; }));
    send("/vl2/velmora/pause");
    EXPECT_TRUE(until([&] { return form->velmora->StateVL == VlState::Pause; }));
    send("/vl2/velmora/stop");
    EXPECT_TRUE(until([&] { return form->velmora->StateVL == VlState::Stop; }));

    // Not gated by F1: all the above ran with the keys off. /vl2/hotkeys
    // switches them as F1 does, and 1 then fires slot 1.
    auto& label34 = label("Label34");
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)");
    send("/vl2/hotkeys", 1);
    ASSERT_TRUE(until([&] { return label34.text() == "HOTKEY: ON (F1)"; }));
    send("/vl2/hotkeys", 1); // already on: stays on
    send("/vl2/slot", 2);
    ASSERT_TRUE(until([&] { return slotPlays(2); }));
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1)");
    hotkeys.keyDownVk('1');
    EXPECT_TRUE(slotPlays(1));
    send("/vl2/hotkeys", 0);
    ASSERT_TRUE(until([&] { return label34.text() == "HOTKEY: OFF (F1)"; }));
    form->remote->onHotkeys = nullptr;
}

TEST_F(RemotePanelTest, BadOscPacketsLeaveThePlayerAsItWas)
{
    startRemote();
    testing::internal::CaptureStderr();
    send("/vl2/slot", 0);
    sendFloat("/vl2/slot", 1.0f);
    send("/vl2/slots", 1);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char junk[] = "/vl2/slot\0\0\0,i\0\0\0\0";
    ::sendto(fd, junk, 18, 0, reinterpret_cast<sockaddr*>(&to), sizeof to); // cut short
    ::close(fd);
    send("/vl2/slot", 3); // after all of them
    ASSERT_TRUE(until([&] { return slotPlays(3) || slotPlays(1) || slotPlays(2); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(slotPlays(1));
    EXPECT_FALSE(slotPlays(2));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
    EXPECT_TRUE(host.messages.empty());
}

// A flood: each action waits once, where its latest request stands, and a
// tick runs it once with all its effects; the list is written once a tick;
// what was merged is said once, when the burst is over.
TEST_F(RemotePanelTest, AFloodIsMergedIntoOneRunOfEachActionAndSaidOnceItIsOver)
{
    startRemote();
    auto& vl = list("LMDListBox4");
    const long long row = vl.itemIndex();
    ASSERT_LT(row, 3);
    int hotkeys = 0;
    form->remote->onHotkeys = [&hotkeys](bool) { ++hotkeys; };
    for (int i = 0; i < 1000; ++i)
        form->remote->post(RemoteAction::VelmoraNext);
    form->remote->post(RemoteAction::Slot1);
    for (int i = 0; i < 999; ++i) {
        form->remote->post(RemoteAction::VelmoraNext);
        form->remote->post(RemoteAction::HotkeysOn);
    }
    testing::internal::CaptureStderr();
    advance(10);
    EXPECT_EQ(vl.itemIndex(), row + 1); // one NXT
    EXPECT_TRUE(slotPlays(1));
    EXPECT_EQ(hotkeys, 1);
    EXPECT_EQ(form->velmora->RowVL, row + 1);
    EXPECT_EQ(read("programm/NOT.vl1"), vl.rows()); // its position written
    EXPECT_EQ(label("RemoteLamp").text(), "\u25CF REMOTE FLOOD");
    EXPECT_TRUE(form->remote->quiet() == false);
    advance(10 * (RemotePanel::kBurstEndTicks - 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said before the burst was over";
    testing::internal::CaptureStderr();
    advance(10 * 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vl2: remote: a burst: 2996 requests for an action already waiting were merged into it\n");
    EXPECT_NE(label("RemoteOsc").text().find("LAST BURST: 2996 requests"), std::string::npos);
    EXPECT_EQ(label("RemoteLamp").text(), "\u25CF REMOTE");
    EXPECT_EQ(hotkeys, 1);
    EXPECT_EQ(vl.itemIndex(), row + 1);
    form->remote->onHotkeys = nullptr;
}

// The latest request of each action decides where it runs among the others.
TEST_F(RemotePanelTest, MergedActionsRunInTheOrderOfTheirLatestRequests)
{
    using A = RemoteAction;
    const struct {
        std::vector<A> posted;
        bool slot1, slot2;
    } cases[] = {
        {{A::Slot1, A::Slot2, A::StopAll}, false, false},
        {{A::Slot1, A::StopAll, A::Slot2}, false, true},
        {{A::Slot1, A::StopAll, A::Slot2, A::Slot1}, true, true},
        {{A::StopAll, A::Slot1, A::StopAll, A::Slot2, A::StopAll}, false, false},
    };
    startRemote();
    for (const auto& c : cases) {
        click("LMDSpeedButton36"); // STOP ALL
        for (A a : c.posted)
            form->remote->post(a);
        advance(10);
        EXPECT_EQ(slotPlays(1), c.slot1) << &c - cases;
        EXPECT_EQ(slotPlays(2), c.slot2) << &c - cases;
    }
}

// A pad flooding the input: a tick takes a bounded number of its messages,
// merges their actions, and the rest wait for the next ticks.
TEST_F(RemotePanelTest, AMidiFloodIsTakenABoundedPartEachTick)
{
    write("vl2midi.ini", {"hotkeys.on;note;1;40"});
    startRemote();
    int runs = 0;
    form->remote->onHotkeys = [&runs](bool) { ++runs; };
    for (int i = 0; i < 2 * RemotePanel::kMidiPerTick + 10; ++i)
        midi.push_back({0x90, 40, 100});
    advance(10);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(midi.size(), static_cast<std::size_t>(RemotePanel::kMidiPerTick + 10));
    advance(20);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(midi.empty());
    // Each message whole: data bytes alone are not a press of the note
    // before them (a JACK event is a message of its own).
    midi.push_back({40, 100});
    advance(10);
    EXPECT_EQ(runs, 3);
    form->remote->onHotkeys = nullptr;
}

TEST_F(RemotePanelTest, APortTakenIsSaidOnceWaitedForAndTakenWhenFreed)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len);
    const int held = ntohs(sa.sin_port);

    startRemote(true, std::to_string(held));
    EXPECT_EQ(startErr.find("listening"), std::string::npos);
    const std::string said = "OSC port " + std::to_string(held) + " is taken by another program";
    EXPECT_NE(startErr.find("vl2: OSC waits: " + said + "; it is taken as soon as it is free\n"), std::string::npos)
        << startErr;
    EXPECT_EQ(startErr.find(said), startErr.rfind(said)) << "said more than once";
    EXPECT_TRUE(host.messages.empty()); // no box in the middle of a show

    click("RemoteMenuButton");
    EXPECT_TRUE(form->controls().panel("RemotePanel").visible());
    EXPECT_NE(label("RemoteOsc").text().find("WAITING - " + said), std::string::npos) << label("RemoteOsc").text();
    EXPECT_NE(label("RemoteOsc").text().find("oscport"), std::string::npos);
    EXPECT_EQ(label("RemoteLamp").text(), "\u25CF OSC OFF");

    // The player and the MIDI route work.
    click("LMDSpeedButton8");
    EXPECT_TRUE(slotPlays(1));
    click("RemoteLearn");
    list("RemoteActionList").click(20); // STOP ALL
    press({0x99, 49, 110});
    click("RemoteLearn");
    press({0x99, 49, 110});
    EXPECT_FALSE(slotPlays(1));

    // Freed: taken within a retry, shown on the panel and the lamp, and
    // messages act.
    ::close(holder);
    ASSERT_TRUE(until([&] { return label("RemoteOsc").text().find("OSC: listening on 127.0.0.1") == 0; }))
        << label("RemoteOsc").text();
    EXPECT_EQ(label("RemoteLamp").text(), "\u25CF REMOTE");
    port = held;
    send("/vl2/slot", 2);
    EXPECT_TRUE(until([&] { return slotPlays(2); }));

    // An oscport that is no port says so too.
    startRemote(true, "90000");
    EXPECT_NE(startErr.find("OSC is off: oscport \"90000\" in vl2local.ini is not a port"), std::string::npos)
        << startErr;
}

TEST_F(RemotePanelTest, LearnAPadForAnActionAndItsPressesRunIt)
{
    startRemote();
    click("RemoteMenuButton");
    ASSERT_EQ(list("RemoteActionList").count(), kRemoteActionCount);
    EXPECT_EQ(list("RemoteActionList").rows()[0], "SLOT 1");
    EXPECT_EQ(list("RemoteTriggerList").rows()[0], "-");
    EXPECT_NE(label("RemoteMidi").text().find("TEST port vl2 open"), std::string::npos);

    // Without LEARN a pad that is not mapped does nothing.
    press({0x90, 36, 100});
    EXPECT_FALSE(slotPlays(1));
    EXPECT_NE(label("RemoteMidi").text().find("NOTE 36  CH 1  (no action)"), std::string::npos);

    click("RemoteLearn");
    EXPECT_EQ(form->controls().button("RemoteLearn").caption(), "LEARN: ON");
    press({0x90, 36, 100}); // no action chosen yet
    EXPECT_NE(label("RemoteMessage").text().find("click the action"), std::string::npos);
    list("RemoteActionList").click(0);
    EXPECT_NE(label("RemoteMessage").text().find("SLOT 1: press"), std::string::npos);
    // A SysEx and a clock before the note, its release by running status.
    press({0xF0, 0x42, 0x30, 0xF7, 0x90, 0xF8, 36, 100, 36, 0});
    EXPECT_EQ(list("RemoteTriggerList").rows()[0], "NOTE 36  CH 1");
    EXPECT_FALSE(slotPlays(1)); // learning does not fire
    list("RemoteTriggerList").click(20); // STOP ALL, from the other list
    EXPECT_EQ(list("RemoteActionList").itemIndex(), 20);
    press({0xB9, 64, 127}); // a pedal on channel 10
    EXPECT_EQ(list("RemoteTriggerList").rows()[20], "CC 64  CH 10");
    EXPECT_EQ(read("vl2midi.ini"), (RowList{"slot1;note;1;36", "stopall;cc;10;64"}));
    click("RemoteLearn");
    EXPECT_EQ(form->controls().button("RemoteLearn").caption(), "LEARN");

    press({0x90, 36, 90});
    EXPECT_TRUE(slotPlays(1));
    press({0x80, 36, 0, 0x90, 36, 80}); // note-off, then a press: its click again
    EXPECT_FALSE(slotPlays(1));
    press({0x90, 36, 90});
    EXPECT_TRUE(slotPlays(1));
    EXPECT_NE(label("RemoteMidi").text().find("NOTE 36  CH 1 \u2192 SLOT 1"), std::string::npos);
    press({0xB9, 64, 0});
    press({0xB9, 64, 127});
    EXPECT_FALSE(slotPlays(1)); // STOP ALL
    press({0xB9, 64, 127}); // held: no second press
    press({0x90, 36, 90});
    EXPECT_TRUE(slotPlays(1));

    // The same pad learned for another action moves there.
    click("RemoteLearn");
    list("RemoteActionList").click(1);
    press({0x90, 36, 127});
    EXPECT_NE(label("RemoteMessage").text().find("SLOT 2 runs on NOTE 36  CH 1 (taken from SLOT 1)"),
              std::string::npos)
        << label("RemoteMessage").text();
    EXPECT_EQ(list("RemoteTriggerList").rows()[0], "-");
    // CLEAR takes it away; CLOSE ends LEARN.
    click("RemoteClear");
    EXPECT_EQ(list("RemoteTriggerList").rows()[1], "-");
    click("RemoteClose");
    EXPECT_FALSE(form->remote->learning());
    EXPECT_EQ(read("vl2midi.ini"), RowList{"stopall;cc;10;64"});

    // The mapping is there at the next start.
    startRemote();
    EXPECT_EQ(list("RemoteTriggerList").rows()[20], "CC 64  CH 10");
    click("LMDSpeedButton9");
    ASSERT_TRUE(slotPlays(2));
    press({0xB9, 64, 127});
    EXPECT_FALSE(slotPlays(2));
    EXPECT_TRUE(host.fileErrors.empty());
}

TEST_F(RemotePanelTest, NoMidiInputIsSaidAndLearnSaysSo)
{
    startRemote(false);
    EXPECT_NE(startErr.find("vl2: MIDI: no MIDI input: none here"), std::string::npos) << startErr;
    click("RemoteMenuButton");
    EXPECT_EQ(label("RemoteMidi").text(), "MIDI: no MIDI input: none here");
    click("RemoteLearn");
    EXPECT_NE(label("RemoteMessage").text().find("No MIDI input is open"), std::string::npos);
    click("LMDSpeedButton8");
    EXPECT_TRUE(slotPlays(1));
}

// The real MIDI systems of this machine: the ports open where there are
// systems, and where there are none the input says why and never throws.
TEST(MidiPorts, OpenWhereASystemIsAndSayWhyWhereNone)
{
    // No JACK server of this name runs.
    ::setenv("JACK_DEFAULT_SERVER", ("vl2-test-none-" + std::to_string(::getpid())).c_str(), 1);
    const auto in = OpenMidiPorts("vl2-test");
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(in->next(bytes));
    const std::string state = in->state();
    EXPECT_NE(state.find("JACK: no server runs"), std::string::npos) << state;
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0) {
        EXPECT_TRUE(in->open()) << state;
        EXPECT_NE(state.find("ALSA port vl2-test:vl2-test open"), std::string::npos) << state;
    } else {
        EXPECT_FALSE(in->open());
        EXPECT_EQ(state.rfind("no MIDI input: ALSA sequencer: ", 0), 0u) << state;
        EXPECT_NE(state.find("/dev/snd/seq"), std::string::npos) << state;
    }
    ::unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace
} // namespace vl
