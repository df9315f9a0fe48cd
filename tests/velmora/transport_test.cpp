#include "common/listfile.h"
#include "player/music/musicdeck.h"
#include "player/fades/fades.h"
#include "player/velmora/velmoradeck.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sys/stat.h>

namespace vl {
namespace {

using audio::test::amplitude;
using audio::test::kWav16;
using audio::test::sine;
using audio::test::writeAudio;

// The Velmora list holds tone tracks of `seconds` each (1000, 1500, 2000 Hz),
// mono 44.1 kHz at amplitude 0.05, below the row compressor's threshold so
// what comes out is the volume alone; row master 80. PL1 holds a 500 Hz
// music track at 0.5.
class TransportTest : public test::PlayerFixture {
protected:
    static constexpr double kFreqs[3] = {1000, 1500, 2000};
    static constexpr double kTone = 0.05;
    static constexpr double kHeard = kTone * 0.8; // at the row's master 80

    // Rows whose index is in `missing` name a file that does not exist.
    void startWith(double seconds, int rows = 3, std::set<int> missing = {})
    {
        RowList vl;
        for (int i = 0; i < rows; ++i) {
            const std::string p = path("t" + std::to_string(i) + ".wav");
            writeAudio(p, kWav16, 44100, 1, static_cast<std::size_t>(seconds * 44100),
                       sine(kFreqs[i], kTone, 44100));
            const std::string file =
                missing.count(i) ? (unplayable.count(i) ? unplayable[i] : "/nowhere/gone.wav") : p;
            vl.push_back("t" + std::to_string(i) + ";;" + file + ";0;50;80;15;15;15;15;15;15;15;15;15;0;");
        }
        write("programm/NOT.vl1", vl);
        const std::string music = path("m.wav");
        writeAudio(music, kWav16, 44100, 1, 44100 * 20, sine(500, 0.5, 44100));
        write("programm/NOT.ml1", {"m;;" + music + ";"});
        start();
        ASSERT_TRUE(started);
    }
    // What a missing row names instead of a file that does not exist.
    std::map<int, std::string> unplayable;
    ui::Controls& c() { return form->controls(); }
    void click(const char* b) { c().button(b).click(); }
    VelmoraDeck& deck() { return *form->velmora; }
    MusicDeck& music() { return *form->music; }
    std::uint64_t position() { return engine.ChannelGetPosition(deck().StreamVL); }
    // Amplitude of freq (left channel) over the last `ms` rendered.
    double recent(double freq, int ms)
    {
        const std::size_t frames = static_cast<std::size_t>(ms) * 441 / 10;
        return amplitude(rendered, 0, freq, rendered.size() / 2 - frames, frames);
    }
    std::size_t frames() const { return rendered.size() / 2; }
    // Lets startWith() build another player, for the next case of a table.
    void fresh()
    {
        clock.reset();
        form.reset();
        engine.Free();
        output = nullptr;
        rendered.clear();
    }
    // The loudest left-channel sample rendered since frame `from`.
    float peakSince(std::size_t from) const
    {
        float peak = 0;
        for (std::size_t i = from; i < frames(); ++i)
            peak = std::max(peak, std::fabs(rendered[i * 2]));
        return peak;
    }
};

TEST_F(TransportTest, PlayStopsTheMusicAtOnceAndStartsAtTheMasterVolume)
{
    startWith(5);
    click("LMDSpeedButton29"); // music PLAY
    advance(300);
    ASSERT_EQ(music().PhaseMP, Phase::Started);
    EXPECT_GT(recent(500, 100), 0.2);

    c().slider("AdvTrackBar21").setPosition(60); // also the row's master now
    click("LMDSpeedButton30");
    EXPECT_EQ(deck().PhaseVL, Phase::Started);
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_EQ(music().PhaseMP, Phase::Idle);
    advance(200);
    EXPECT_LT(recent(500, 100), 0.005); // DIM MP off: cut within a tick
    EXPECT_NEAR(recent(1000, 100), kTone * 0.6, 0.002);

    click("LMDSpeedButton29"); // refused while a Velmora track is started
    advance(100);
    EXPECT_EQ(music().PhaseMP, Phase::Idle);
    EXPECT_LT(recent(500, 100), 0.005);
}

TEST_F(TransportTest, PlayFadesTheMusicWithDimMp)
{
    startWith(5);
    click("LMDSpeedButton3"); // DIM MP
    click("LMDSpeedButton29");
    advance(300);
    click("LMDSpeedButton30");
    advance(400); // 10 steps of 40 ms: still sounding, lower
    const double during = recent(500, 40);
    EXPECT_GT(during, 0.05);
    EXPECT_LT(during, 0.5 * 0.7);
    EXPECT_NEAR(recent(1000, 40), kHeard, 0.002); // the Velmora track starts at once
    advance(3000);
    EXPECT_LT(recent(500, 100), 0.005);
}

TEST_F(TransportTest, PlayWhilePausedContinuesWhileIdleRestarts)
{
    startWith(5);
    click("LMDSpeedButton30");
    advance(1000);
    click("LMDSpeedButton28"); // PAUSE, DIM VL off
    EXPECT_TRUE(c().lamp("VrLed5").lit());
    EXPECT_EQ(form->velmora->StateVL, VlState::Pause);
    const std::uint64_t paused = position();
    advance(300);
    EXPECT_EQ(position(), paused);
    EXPECT_EQ(c().progress("AdvSmoothProgressBar3").position(), 0);

    click("LMDSpeedButton30"); // continues
    EXPECT_FALSE(c().lamp("VrLed5").lit());
    advance(100);
    EXPECT_EQ(position(), paused + 4410 * 2);

    click("LMDSpeedButton37"); // STOP: DIM VL off stops within a tick
    advance(40);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    click("LMDSpeedButton30"); // idle: opened anew from the start
    advance(100);
    EXPECT_EQ(position(), 4410u * 2);
}

TEST_F(TransportTest, NextOnTheLastRowRestartsItAndCuesItUnderAutopause)
{
    startWith(5);
    c().list("LMDListBox4").setItemIndex(2);
    click("LMDSpeedButton30");
    advance(1000);
    click("LMDSpeedButton25"); // NXT on the last row
    advance(40);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 2);
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    advance(200);
    EXPECT_LT(position(), 44100u * 2 / 2); // from its beginning again

    click("LMDSpeedButton32"); // AUTOPAUSE
    click("LMDSpeedButton25");
    advance(80);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 2);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    advance(200);
    EXPECT_LT(recent(2000, 100), 0.005); // opened, idle
}

TEST_F(TransportTest, EndOfTrackUnderAutopauseCuesTheNextRowAndPlayStartsIt)
{
    startWith(1);
    click("LMDSpeedButton32"); // AUTOPAUSE
    click("LMDSpeedButton30");
    advance(1200);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 1);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    EXPECT_EQ(deck().RowVL, 1);
    advance(200);
    EXPECT_LT(recent(1500, 100), 0.005);
    click("LMDSpeedButton30");
    advance(200);
    EXPECT_NEAR(recent(1500, 100), kHeard, 0.002);
}

TEST_F(TransportTest, EndOfTrackPlaysOnAndRepeatReplaysTheSameRow)
{
    startWith(1);
    click("LMDSpeedButton30");
    advance(1200); // plays on into row 1
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 1);
    EXPECT_NEAR(recent(1500, 100), kHeard, 0.002);

    click("LMDSpeedButton39"); // REPEAT
    advance(1100);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 1);
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_NEAR(recent(1500, 100), kHeard, 0.002);
    click("LMDSpeedButton25"); // NXT switches REPEAT off
    EXPECT_FALSE(c().lamp("VrLed6").lit());
}

TEST_F(TransportTest, TrackEndingUnderAFadedStopOrPauseDoesNotPlayOn)
{
    startWith(1);
    click("LMDSpeedButton2"); // DIM VL: the fades take 3.2 s from the master 80
    click("LMDSpeedButton30");
    advance(500);
    click("LMDSpeedButton37"); // STOP: the track ends half-way through the fade
    advance(4000);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 0);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    EXPECT_LT(recent(1500, 1000), 0.005); // the next row was not started

    click("LMDSpeedButton30");
    advance(500);
    click("LMDSpeedButton28"); // PAUSE, fading
    advance(4000);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 0);
    EXPECT_EQ(form->velmora->StateVL, VlState::Pause);
    EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Paused);
    EXPECT_LT(recent(1500, 1000), 0.005);

    click("LMDSpeedButton28"); // on again: the track is over, the next row follows
    advance(300);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 1);
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Playing);
}

TEST_F(TransportTest, PlayDuringAFadeToPauseLetsTheFadeFinish)
{
    startWith(10);
    click("LMDSpeedButton2"); // DIM VL
    click("LMDSpeedButton30");
    advance(500);
    click("LMDSpeedButton28"); // fade to pause from the master (80)
    advance(400);
    click("LMDSpeedButton30");
    EXPECT_FALSE(c().lamp("VrLed5").lit());
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_TRUE(form->fades->faderoutvl.enabled());
    advance(3000);
    EXPECT_FALSE(form->fades->faderoutvl.enabled());
    EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Paused);
    // The fade wrote the position bar's value, which trails the stream by
    // at most one 30 ms tick.
    const double written = ReadNumber(ReadField(read("programm/NOT.vl1")[0], 15));
    EXPECT_GT(written, 0);
    EXPECT_NEAR(written, static_cast<double>(position()), 30 * 44.1 * 2 + 2);
}

TEST_F(TransportTest, PauseWhileIdleKeepsASeekAndResumesFromIt)
{
    startWith(5);
    click("LMDSpeedButton30");
    advance(100);
    click("LMDSpeedButton37");
    advance(40);
    ASSERT_EQ(deck().PhaseVL, Phase::Idle);
    auto& bar = c().slider("AdvTrackBar24");
    bar.mouseDown();
    bar.setPosition(44100 * 2 * 2); // 2 s
    advance(100);
    EXPECT_EQ(bar.position(), 44100 * 2 * 2); // held: the timer leaves it
    bar.mouseUp();
    EXPECT_EQ(position(), 44100u * 2 * 2);
    EXPECT_EQ(c().label("Label18").text(), "- 00:00:03/00:00:02");

    click("LMDSpeedButton28"); // PAUSE while idle
    EXPECT_TRUE(c().lamp("VrLed5").lit());
    EXPECT_EQ(form->velmora->StateVL, VlState::Pause);
    click("LMDSpeedButton28"); // resume: from the sought position
    advance(100);
    EXPECT_EQ(position(), 44100u * 2 * 2 + 4410 * 2);
}

TEST_F(TransportTest, UnplayableTrackGivesOneMessageAndTheDeckGoesIdle)
{
    startWith(1, 3, {0});
    click("LMDSpeedButton39"); // REPEAT: would retry the missing track forever
    click("LMDSpeedButton30");
    advance(1000);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
}

TEST_F(TransportTest, RowsNamingADeviceOrAFifoAreRefusedOnceAndPassedOver)
{
    const std::string fifo = path("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    unplayable = {{0, "/dev/zero"}, {1, fifo}};
    startWith(1, 3, {0, 1});
    click("LMDSpeedButton30");
    advance(100);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 2);
    EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Playing);
    EXPECT_NEAR(recent(kFreqs[2], 20), kHeard, 0.003);
}

TEST_F(TransportTest, TimerFeedsSpectrumMetersAndTimeDisplayWhilePlaying)
{
    startWith(5);
    c().label("Label33").click(); // show the spectrum
    click("LMDSpeedButton30");
    advance(600);
    EXPECT_NEAR(c().progress("AdvSmoothProgressBar3").position(), kTone * 32768, 100);
    EXPECT_EQ(c().label("Label18").text(), "- 00:00:05/00:00:00");
    EXPECT_EQ(c().label("Label50").text(), "play");
    EXPECT_EQ(c().label("Label49").text(), "1");
    int tallest = 0;
    for (int b : form->spectrum().SpectrumBars())
        tallest = std::max(tallest, b);
    EXPECT_GT(tallest, 10);
    click("LMDSpeedButton28");
    advance(40);
    EXPECT_EQ(c().progress("AdvSmoothProgressBar3").position(), 0);
    EXPECT_EQ(c().progress("AdvSmoothProgressBar4").position(), 0);
}

TEST_F(TransportTest, StopWithDimFadesAndResetsThePositionField)
{
    startWith(10);
    write("programm/NOT.vl1", read("programm/NOT.vl1")); // keep as is
    click("LMDSpeedButton30");
    advance(1000);
    form->LMDListBox4.setField(0, 15, "12345");
    click("LMDSpeedButton37"); // DIM VL off: at once, field unchanged
    advance(40);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->LMDListBox4.field(0, 15), "12345");

    click("LMDSpeedButton2"); // DIM VL on
    click("LMDSpeedButton30");
    advance(500);
    click("LMDSpeedButton37");
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    advance(1000);
    EXPECT_EQ(deck().PhaseVL, Phase::Started); // still fading
    EXPECT_GT(recent(1000, 40), kHeard / 4);
    advance(2500);
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(ReadField(read("programm/NOT.vl1")[0], 15), "0");
    EXPECT_LT(recent(1000, 100), 0.005);
}

TEST_F(TransportTest, LostOutputDeviceIsSilenceAndTheDeckSoundsAgainWhenItIsBack)
{
    startWith(10);
    click("LMDSpeedButton30");
    advance(1000);
    const std::uint64_t before = position();
    output->loseDevice();
    advance(2000);
    // Nothing worse than silence: no message, the deck still plays, the track
    // waits where it was, the meters read nothing.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_EQ(deck().PhaseVL, Phase::Started);
    EXPECT_LE(position() - before, 2u * 4410 * 2);
    EXPECT_LT(recent(1000, 1000), 1e-6);
    click("LMDSpeedButton28"); // the deck can still be worked: PAUSE, PLAY
    click("LMDSpeedButton30");

    output->restoreDevice();
    engine.Poll(); // what the housekeeping thread does within a second
    advance(500);
    EXPECT_NEAR(recent(1000, 100), kHeard, 0.002);
    EXPECT_GT(position(), before + 4410u * 2 * 4);
    EXPECT_TRUE(host.messages.empty());
}

// --- the show goes on -------------------------------------------------------------------

TEST_F(TransportTest, AFadeInNeverStartsAboveItsLevel)
{
    // A faded resume runs faderinvl from 0. Whatever the stream stood at
    // before, the first sound after it must be at the fade's level, never
    // at full volume for the first 40 ms.
    struct Case {
        const char* what;
        const char* during; // pressed right after the resume, or none
        bool masterMoved;   // the master bar moved while paused
        double heard;       // the tone that plays on
    };
    const Case cases[] = {
        {"NXT opens a fresh stream during the fade-in", "LMDSpeedButton25", false, 1500},
        {"PRE opens a fresh stream during the fade-in", "LMDSpeedButton26", false, 1000},
        {"the master moved while paused", nullptr, true, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        startWith(10);
        click("LMDSpeedButton2"); // DIM VL
        click("LMDSpeedButton30");
        advance(300);
        click("LMDSpeedButton28"); // fade to pause from 80
        advance(4000);
        ASSERT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Paused);
        if (k.masterMoved)
            c().slider("AdvTrackBar21").setPosition(100); // reaches the paused stream at once
        click("LMDSpeedButton28"); // resume with a fade-in from 0
        ASSERT_TRUE(form->fades->faderinvl.enabled());
        const std::size_t from = frames();
        if (k.during)
            click(k.during);
        advance(20);
        const int level = form->levels.FadeInVL;
        EXPECT_LE(peakSince(from), kTone * (level + 1) / 100.0 + 1e-4)
            << "fade level " << level;
        advance(4500);
        EXPECT_NEAR(recent(k.heard, 100),
                    kTone * c().slider("AdvTrackBar21").position() / 100.0, 0.002);
    }
}

TEST_F(TransportTest, ARowThatWillNotOpenIsPassedOverAsAtTheEndOfATrack)
{
    struct Case {
        const char* what;
        std::set<int> missing;
        const char* mode;   // REPEAT or AUTOPAUSE switched on first, or none
        long long selected; // the row selected afterwards
        bool plays;         // a row sounds afterwards
        std::size_t messages;
    };
    const Case cases[] = {
        {"the next row plays at once", {1}, nullptr, 2, true, 1},
        {"two in a row are passed over", {1, 2}, nullptr, 2, false, 1},
        {"AUTOPAUSE cues the missing row", {1}, "LMDSpeedButton32", 1, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fresh();
        host.messages.clear();
        startWith(1, 3, k.missing);
        if (k.mode)
            click(k.mode);
        click("LMDSpeedButton30");
        advance(1000 + 30 + 30); // the end is met at the first tick after 1 s
        EXPECT_EQ(c().list("LMDListBox4").itemIndex(), k.selected);
        EXPECT_EQ(host.messages.size(), k.messages);
        if (k.plays) {
            EXPECT_EQ(form->velmora->StateVL, VlState::Play);
            EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Playing);
            EXPECT_NEAR(recent(kFreqs[k.selected], 20), kHeard, 0.003);
            // The bar shows the new track's place, not the old one's end.
            EXPECT_LT(c().slider("AdvTrackBar24").position(), 44100 / 10 * 2);
        } else {
            EXPECT_EQ(deck().PhaseVL, Phase::Idle);
            EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
        }
        advance(2000);
        EXPECT_EQ(host.messages.size(), k.messages) << "no chain of messages";
    }
}

TEST_F(TransportTest, AListWithNothingPlayableGivesOneMessageAndEndsIdle)
{
    startWith(1, 3, {0, 1, 2});
    click("LMDSpeedButton30");
    advance(3000);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
    EXPECT_EQ(deck().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    EXPECT_EQ(c().list("LMDListBox4").itemIndex(), 2);
    // The operator's next start tries again, and says so again.
    c().list("LMDListBox4").setItemIndex(0);
    click("LMDSpeedButton30");
    advance(300);
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(TransportTest, AStepWithoutASelectedRowLeavesNoCueBehind)
{
    startWith(5);
    click("LMDSpeedButton32"); // AUTOPAUSE
    c().list("LMDListBox4").setItemIndex(-1);
    click("LMDSpeedButton26"); // PRE, with nothing selected
    EXPECT_EQ(deck().CueOnlyVL, 0);
    c().list("LMDListBox4").setItemIndex(0);
    click("LMDSpeedButton30");
    advance(200);
    EXPECT_EQ(form->velmora->StateVL, VlState::Play);
    EXPECT_EQ(engine.ChannelIsActive(deck().StreamVL), audio::Active::Playing);
}

TEST_F(TransportTest, ThePositionBarFollowsTheNewTrackInTheTickThatOpensIt)
{
    startWith(1);
    click("LMDSpeedButton30");
    advance(900);
    auto& bar = c().slider("AdvTrackBar24");
    while (c().list("LMDListBox4").itemIndex() == 0 && frames() < 44100 * 2)
        advance(10);
    ASSERT_EQ(c().list("LMDListBox4").itemIndex(), 1);
    EXPECT_LT(bar.position(), 44100 / 10 * 2) << "not the old track's end";
}

} // namespace
} // namespace vl
