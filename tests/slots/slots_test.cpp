/*
 * Drives the sound slots through the player fixture. Each test writes the slot list
 * programm/NOT.tp1, starts the player, then presses slot buttons or moves volume bars. It advances
 * virtual time and checks the slot's playing flag, button image, lamp and stream position, the
 * rewritten rows, and the tone's amplitude in the rendered output. Tones are 16-bit mono WAV files
 * written into the application folder, so their amplitudes and byte positions are known in
 * advance.
 */
#include "player/controls/controltable.h"
#include "player/slots/slots.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using audio::test::amplitude;
using audio::test::kWav16;
using audio::test::sine;
using audio::test::writeAudio;

class SlotsTest : public test::PlayerFixture {
protected:
    // A tone file of `seconds` at `freq` Hz, 44.1 kHz mono.
    std::string tone(const std::string& name, double freq, double seconds)
    {
        const std::string p = path(name);
        // Amplitude 0.5, so a slot at volume 100 is measured near 0.5 and one at volume 50 near
        // 0.25.
        writeAudio(p, kWav16, 44100, 1, static_cast<std::size_t>(seconds * 44100), sine(freq, 0.5, 44100));
        return p;
    }
    // Slots are numbered from 1 here while kSlotNames is indexed from 0; stream(n) instead indexes
    // StreamTP with n itself.
    ui::Button& button(int n) { return form->controls().button(kSlotNames[n - 1].button); }
    ui::Lamp& lamp(int n) { return form->controls().lamp(kSlotNames[n - 1].lamp); }
    ui::Slider& volume(int n) { return form->controls().slider(kSlotNames[n - 1].volume); }
    audio::Handle stream(int n) { return form->slots->StreamTP[static_cast<std::size_t>(n)]; }
    std::uint64_t position(int n) { return engine.ChannelGetPosition(stream(n)); }
    // Amplitude of freq in the left channel over the last `ms` rendered.
    double recent(double freq, int ms)
    {
        // For example, 100 ms is 4410 frames; the window ends at the last rendered frame, so at
        // least `ms` must have been rendered.
        const std::size_t frames = static_cast<std::size_t>(ms) * 441 / 10;
        return amplitude(rendered, 0, freq, rendered.size() / 2 - frames, frames);
    }
};

TEST_F(SlotsTest, PressPlaysSecondPressStopsAndRewindsThirdPlaysFromTheStart)
{
    write("programm/NOT.tp1", {tone("a.wav", 1000, 3) + ";100;a"});
    start();
    ASSERT_TRUE(started);
    // Image 7 shows an idle slot and 8 a playing one, as the later checks bear out.
    EXPECT_EQ(button(1).image(), 7);

    button(1).click();
    EXPECT_EQ(form->slots->PlayingTP[1], 1);
    EXPECT_EQ(button(1).image(), 8);
    EXPECT_TRUE(lamp(1).lit());
    advance(500);
    EXPECT_GT(position(1), 0u);
    // At volume 100 the 0.5 tone comes through at its own amplitude.
    EXPECT_NEAR(recent(1000, 100), 0.5, 0.02);

    button(1).click();
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    EXPECT_EQ(button(1).image(), 7);
    EXPECT_FALSE(lamp(1).lit());
    // The second press rewinds the stream to 0 at once, before any time passes.
    EXPECT_EQ(position(1), 0u);
    advance(200);
    EXPECT_LT(recent(1000, 100), 1e-4); // silent once stopped

    button(1).click();
    advance(100);
    EXPECT_EQ(position(1), 4410u * 2); // 100 ms of 16-bit mono from the start
}

TEST_F(SlotsTest, SlotThatEndsTurnsIdleWithinOneTickAndRestartsFromTheBeginning)
{
    write("programm/NOT.tp1", {tone("short.wav", 440, 0.2) + ";100;short"});
    start();
    button(1).click();
    // The 0.2 s tone runs out during these 200 ms, but the slot only turns idle when the timer
    // notices.
    advance(200);
    advance(60); // the end has been reached; Timer1 ticks every 50 ms
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    EXPECT_FALSE(lamp(1).lit());
    EXPECT_EQ(button(1).image(), 7);
    EXPECT_EQ(position(1), 0u);
    button(1).click();
    EXPECT_EQ(form->slots->PlayingTP[1], 1);
}

TEST_F(SlotsTest, SlotsSoundTogether)
{
    write("programm/NOT.tp1",
          {tone("a.wav", 1000, 2) + ";100;a", "demovl.mp3;100;b", tone("c.wav", 2500, 2) + ";50;c"});
    start();
    button(1).click();
    advance(200);
    button(3).click(); // TP1 keeps playing
    advance(300);
    EXPECT_EQ(form->slots->PlayingTP[1], 1);
    EXPECT_EQ(form->slots->PlayingTP[3], 1);
    EXPECT_NEAR(recent(1000, 100), 0.5, 0.02);
    EXPECT_NEAR(recent(2500, 100), 0.25, 0.02); // slot 3 at volume 50
}

TEST_F(SlotsTest, VolumeBarsClampAndWriteTheirRow)
{
    // 150 and -5 lie outside the bar's 0..100 range; x.wav and y.wav do not exist, yet their
    // volumes still load.
    write("programm/NOT.tp1",
          {"demovl.mp3;150;a", "x.wav;-5;b", "y.wav;40;c"});
    start();
    EXPECT_EQ(volume(1).position(), 100);
    EXPECT_EQ(volume(2).position(), 0);
    EXPECT_EQ(volume(3).position(), 40);
    // A bar already at 100 does not move for 150, so only the bars that moved
    // ran their change and rewrote their rows.
    EXPECT_EQ(read("programm/NOT.tp1"), (RowList{"demovl.mp3;150;a", "x.wav;0;b", "y.wav;40;c"}));

    volume(3).setPosition(70);
    // Moving a bar rewrites its own row with the new volume.
    EXPECT_EQ(read("programm/NOT.tp1")[2], "y.wav;70;c");

    // TP6 has no row: the file is written with its three rows unchanged.
    std::filesystem::remove(path("programm/NOT.tp1"));
    volume(6).setPosition(20);
    EXPECT_EQ(read("programm/NOT.tp1"), (RowList{"demovl.mp3;150;a", "x.wav;0;b", "y.wav;70;c"}));
}

TEST_F(SlotsTest, UnplayableSlotReportsEmptySlotIgnoresPresses)
{
    write("programm/NOT.tp1", {"demovl.mp3;100;demo", "/nowhere/gone.wav;100;gone"});
    start();
    button(2).click();
    // A slot whose file will not open shows one message and stays idle with its lamp off.
    EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
    EXPECT_EQ(form->slots->PlayingTP[2], 0);
    EXPECT_FALSE(lamp(2).lit());

    button(4).click(); // no row, empty label
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(form->slots->PlayingTP[4], 0);
}

TEST_F(SlotsTest, DemoRuleHoldsForTheFirstSlotOnly)
{
    write("programm/NOT.tp1", {"demovl.mp3;100;one", "demovl.mp3;100;two"});
    start();
    // Only slot 1 resolves the bare demo name against the application folder; slot 2 keeps the
    // name as written.
    EXPECT_EQ(form->slots->FileTP[1], appDir + "demovl.mp3");
    EXPECT_EQ(form->slots->FileTP[2], "demovl.mp3");
}

TEST_F(SlotsTest, ReloadSilencesPlayingSlotsAndLoadsTheRows)
{
    write("programm/NOT.tp1", {tone("a.wav", 1000, 3) + ";100;a", tone("b.wav", 700, 3) + ";100;b"});
    start();
    button(2).click();
    advance(300);
    form->LMDListBox3.setRows({tone("n.wav", 1500, 3) + ";100;new"});
    // Pressing loadtp takes the rows set on LMDListBox3 as the new slot list, stopping the playing
    // slot 2.
    form->controls().button("loadtp").click();
    EXPECT_EQ(form->slots->PlayingTP[2], 0);
    EXPECT_FALSE(lamp(2).lit());
    EXPECT_EQ(form->controls().label("Label19").text(), "new");
    EXPECT_EQ(form->controls().label("Label20").text(), ""); // beyond the rows: emptied
    advance(200);
    EXPECT_LT(recent(700, 100), 1e-4);
    button(2).click(); // empty label: inert, though its stream is still open
    EXPECT_EQ(form->slots->PlayingTP[2], 0);
}

TEST_F(SlotsTest, StopAllStopsEveryPlayingSlot)
{
    write("programm/NOT.tp1", {tone("a.wav", 1000, 3) + ";100;a", tone("b.wav", 700, 3) + ";100;b"});
    start();
    button(1).click();
    button(2).click();
    advance(100);
    // stopAll also rewinds each stopped stream to 0.
    form->slots->stopAll();
    EXPECT_EQ(form->slots->PlayingTP[1] + form->slots->PlayingTP[2], 0);
    EXPECT_EQ(position(1), 0u);
    EXPECT_EQ(position(2), 0u);
}

} // namespace
} // namespace vl
