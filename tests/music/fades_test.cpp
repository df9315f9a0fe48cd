#include "tests/music/musicfixture.h"

#include "player/controls/controltable.h"
#include "player/slots/slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

using test::MusicFixture;

constexpr float kLevel = 0.5f;         // sample value of the constant test file
constexpr std::size_t kTickFrames = 1764; // 40 ms at 44.1 kHz
// A volume change may glide across no fewer frames than this: the shortest
// stretch the virtual clock renders between two timer events is 10 ms.
constexpr std::size_t kShortestGlide = 441;

class FadesTest : public MusicFixture {
protected:
    // PL1 holds one 10-second constant track; master and DIM MP as given.
    void startConstant(int master, bool dim)
    {
        write("programm/NOT.ml1", {row("flat", constant("flat", 10, kLevel), "00:00:10", "10")});
        restart();
        slider("AdvTrackBar1").setPosition(master);
        if (dim)
            click("LMDSpeedButton3");
    }
    // The output divided by the track's constant value: the volume heard.
    std::vector<float> heardSince(std::size_t from)
    {
        std::vector<float> v = leftSince(from);
        for (float& s : v)
            s /= kLevel;
        return v;
    }
    // Largest change between two neighbouring samples, as volume.
    static float largestStep(const std::vector<float>& v)
    {
        float worst = 0;
        for (std::size_t i = 1; i < v.size(); ++i)
            worst = std::max(worst, std::fabs(v[i] - v[i - 1]));
        return worst;
    }
    static bool falls(const std::vector<float>& v)
    {
        return std::adjacent_find(v.begin(), v.end(),
                                  [](float a, float b) { return b > a + 1e-6f; }) == v.end();
    }
    static bool rises(const std::vector<float>& v)
    {
        return std::adjacent_find(v.begin(), v.end(),
                                  [](float a, float b) { return b < a - 1e-6f; }) == v.end();
    }
    // The volume heard `ms` after `from`, read 20 ms after that tick, when
    // the glide towards it is over.
    float heardAt(std::size_t from, int ms)
    {
        return rendered[(from + static_cast<std::size_t>(ms + 20) * 441 / 10) * 2] / kLevel;
    }
};

// --- music fades -------------------------------------------------------------------------

TEST_F(FadesTest, FadedPauseTakes75TicksFrom75AndTheSoundFallsWithoutSteps)
{
    startConstant(75, true);
    click("LMDSpeedButton29");
    advance(200);
    const std::size_t from = frames();
    click("LMDSpeedButton27");
    EXPECT_TRUE(lamp("VrLed1").lit());
    EXPECT_EQ(form->levels.FadeOutMP, 75);

    advance(74 * 40);
    EXPECT_TRUE(playing());
    EXPECT_FLOAT_EQ(volume(), 0.01f);
    advance(40);
    EXPECT_EQ(state(), audio::Active::Paused);
    EXPECT_FALSE(timer("faderoutmp").enabled());
    EXPECT_EQ(deck().PhaseMP, Phase::Started);

    const std::vector<float> heard = heardSince(from);
    EXPECT_NEAR(heard.front(), 0.75f, 1e-3f);
    EXPECT_TRUE(falls(heard));
    // Each 0.01 step is spread over a period, never one jump.
    EXPECT_LE(largestStep(heard), 0.01f / kShortestGlide + 1e-5f);
    EXPECT_NEAR(heardAt(from, 1000), 0.50f, 1e-3f);
    EXPECT_NEAR(heardAt(from, 2000), 0.25f, 1e-3f);
    EXPECT_NEAR(heardAt(from, 2960), 0.01f, 1e-3f);
    advance(100);
    EXPECT_EQ(heardSince(frames() - 441).back(), 0.0f) << "silent once paused";

    // Resume: back from 0 to 0.75 in 75 ticks, rising as smoothly.
    const std::size_t resumed = frames();
    click("LMDSpeedButton27");
    EXPECT_FALSE(lamp("VrLed1").lit());
    advance(74 * 40);
    EXPECT_FLOAT_EQ(volume(), 0.74f);
    EXPECT_TRUE(timer("faderinmp").enabled());
    advance(40);
    EXPECT_FLOAT_EQ(volume(), 0.75f);
    EXPECT_FALSE(timer("faderinmp").enabled());
    advance(100);
    // The first period after the resume glides from where the pause left
    // the gain (0.01) down to the volume 0 the fade starts from.
    const std::vector<float> rising = heardSince(resumed + kTickFrames);
    EXPECT_TRUE(rises(rising));
    EXPECT_LE(largestStep(rising), 0.01f / kShortestGlide + 1e-5f);
    EXPECT_NEAR(rising.back(), 0.75f, 1e-3f);
}

TEST_F(FadesTest, PauseDuringAFadeInFadesOutFromTheLevelReached)
{
    startConstant(75, true);
    click("LMDSpeedButton27"); // loaded deck: lamp on, the fade runs on a silent stream
    advance(3000);
    click("LMDSpeedButton27"); // resume: a fresh start fading in from 0
    EXPECT_FLOAT_EQ(volume(), 0.0f);
    advance(1000);
    EXPECT_EQ(form->levels.FadeInMP, 25);
    click("LMDSpeedButton27");
    EXPECT_EQ(form->levels.FadeOutMP, 25);
    EXPECT_FALSE(timer("faderinmp").enabled());
    advance(40);
    EXPECT_FLOAT_EQ(volume(), 0.24f);
    advance(24 * 40);
    EXPECT_EQ(state(), audio::Active::Paused);
}

TEST_F(FadesTest, AFreshTrackStartedDuringAFadeInStartsAtTheFadeLevel)
{
    // PAUSE twice on a loaded deck with DIM MP: the second opens the row and
    // fades it in. The new stream must not sound at full volume first.
    startConstant(70, true);
    click("LMDSpeedButton27");
    advance(3000);
    const std::size_t from = frames();
    click("LMDSpeedButton27");
    advance(20);
    const std::vector<float> first = heardSince(from);
    EXPECT_LE(*std::max_element(first.begin(), first.end()), 0.011f);
    advance(40 * 70);
    EXPECT_FLOAT_EQ(volume(), 0.70f);
}

TEST_F(FadesTest, AFadedResumeStartsSilentAfterTheMasterMovedDuringThePause)
{
    startConstant(70, true);
    click("LMDSpeedButton29");
    advance(100);
    click("LMDSpeedButton27");
    advance(3000);
    ASSERT_EQ(state(), audio::Active::Paused);
    slider("AdvTrackBar1").setPosition(80); // reaches the paused stream at once
    const std::size_t from = frames();
    click("LMDSpeedButton27");
    advance(20);
    const std::vector<float> first = heardSince(from);
    EXPECT_LE(*std::max_element(first.begin(), first.end()), 0.011f);
    advance(40 * 80);
    EXPECT_FLOAT_EQ(volume(), 0.80f);
}

TEST_F(FadesTest, StopFadesWithDimAndCutsWithinOneTickWithout)
{
    for (bool dim : {false, true}) {
        SCOPED_TRACE(dim ? "DIM MP on" : "DIM MP off");
        startConstant(60, dim);
        click("LMDSpeedButton29");
        advance(300);
        click("LMDSpeedButton35");
        EXPECT_EQ(deck().PhaseMP, Phase::Idle) << "stopped at once, while the sound fades";
        if (dim) {
            advance(59 * 40);
            EXPECT_TRUE(playing());
            EXPECT_FLOAT_EQ(volume(), 0.01f);
        }
        advance(40);
        EXPECT_FALSE(playing());
        EXPECT_FALSE(timer("faderoutmpstop").enabled());
        EXPECT_EQ(slider("AdvTrackBar23").position(), 0);
    }
}

TEST_F(FadesTest, StopFadeStartsFromTheLevelThatSounds)
{
    struct Case {
        const char* what;
        int master;      // master when the track starts
        int masterLater; // master moved while it plays, or -1
        bool pauseCycle; // a faded pause and resume before the stop
        float firstStep; // volume after the stop's first tick
    };
    const Case cases[] = {
        {"after a faded pause and resume", 70, -1, true, 0.69f},
        {"after the master bar moved down", 70, 30, false, 0.29f},
        {"after the master bar moved up", 30, 80, false, 0.79f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startConstant(c.master, true);
        click("LMDSpeedButton29");
        advance(100);
        if (c.pauseCycle) {
            click("LMDSpeedButton27");
            advance(3000);
            click("LMDSpeedButton27");
            advance(3000);
        }
        if (c.masterLater >= 0)
            slider("AdvTrackBar1").setPosition(c.masterLater);
        click("LMDSpeedButton35");
        advance(40);
        EXPECT_TRUE(playing());
        EXPECT_FLOAT_EQ(volume(), c.firstStep);
    }
}

TEST_F(FadesTest, MasterBarDuringAFadeSetsTheVolumeAndTheFadeKeepsItsOwnLevel)
{
    startConstant(70, true);
    click("LMDSpeedButton29");
    advance(100);
    click("LMDSpeedButton27"); // fading out from 70
    advance(20 * 40);
    slider("AdvTrackBar1").setPosition(90);
    EXPECT_FLOAT_EQ(volume(), 0.90f);
    advance(40);
    EXPECT_FLOAT_EQ(volume(), 0.49f);
    advance(3000);
    ASSERT_EQ(state(), audio::Active::Paused);

    click("LMDSpeedButton27"); // fading in towards 90
    advance(25 * 40);
    EXPECT_FLOAT_EQ(volume(), 0.25f);
    slider("AdvTrackBar1").setPosition(10);
    EXPECT_FLOAT_EQ(volume(), 0.10f);
    advance(40); // above the new master: the fade-in ends where it stands
    EXPECT_FALSE(timer("faderinmp").enabled());
    EXPECT_FLOAT_EQ(volume(), 0.10f);
}

TEST_F(FadesTest, VelmoraStartLetsTheMusicFadeOutStepByStep)
{
    startConstant(70, true);
    click("LMDSpeedButton29");
    advance(300);
    // What the Velmora PLAY does first: the music STOP; then its track starts.
    deck().LMDSpeedButton35Click();
    velmora().PhaseVL = Phase::Started;
    form->velmora->StateVL = VlState::Play;
    ASSERT_TRUE(engine.ChannelPlay(velmora().StreamVL, false));
    const float velmoraVolume = volume(velmora().StreamVL);

    advance(40);
    EXPECT_FLOAT_EQ(volume(), 0.69f);
    advance(68 * 40);
    EXPECT_TRUE(playing());
    EXPECT_FLOAT_EQ(volume(), 0.01f);
    advance(40);
    EXPECT_FALSE(playing());
    EXPECT_EQ(deck().PhaseMP, Phase::Idle);
    EXPECT_EQ(engine.ChannelIsActive(velmora().StreamVL), audio::Active::Playing);
    EXPECT_FLOAT_EQ(volume(velmora().StreamVL), velmoraVolume);
}

// --- DIM buttons and STOP ALL --------------------------------------------------------------

TEST_F(FadesTest, DimButtonsAreRefusedWhileTheirDeckIsPaused)
{
    startConstant(70, false);
    click("LMDSpeedButton29");
    click("LMDSpeedButton27");
    ASSERT_TRUE(lamp("VrLed1").lit());
    click("LMDSpeedButton3");
    EXPECT_FALSE(lamp("VrLed4").lit());
    click("LMDSpeedButton27");
    click("LMDSpeedButton3");
    EXPECT_TRUE(lamp("VrLed4").lit());

    lamp("VrLed5").setLit(true);
    click("LMDSpeedButton2");
    EXPECT_FALSE(lamp("VrLed3").lit());
    lamp("VrLed5").setLit(false);
    click("LMDSpeedButton2");
    EXPECT_TRUE(lamp("VrLed3").lit());
    click("LMDSpeedButton2");
    EXPECT_FALSE(lamp("VrLed3").lit());
}

TEST_F(FadesTest, DimSwitchedOffDuringAFadeEndsItOnTheNextTick)
{
    startConstant(70, true);
    click("LMDSpeedButton29");
    advance(100);
    click("LMDSpeedButton35");
    advance(400);
    ASSERT_TRUE(playing());
    click("LMDSpeedButton3"); // DIM off mid-fade: the stop happens at once
    advance(40);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(timer("faderoutmpstop").enabled());
}

TEST_F(FadesTest, StopAllStopsAndRewindsThePlayingSlotsOnly)
{
    RowList slotRows;
    for (int n = 1; n <= 10; ++n)
        slotRows.push_back(tone("s" + std::to_string(n), 3) + ";100;s" + std::to_string(n));
    write("programm/NOT.tp1", slotRows);
    toneList({"a"}, 3);
    start();
    auto& c = form->controls();
    click("LMDSpeedButton29");
    c.button(kSlotNames[1].button).click(); // TP2
    c.button(kSlotNames[6].button).click(); // TP7
    advance(200);
    ASSERT_EQ(form->slots->PlayingTP[2], 1);

    click("LMDSpeedButton36");
    for (int n : {2, 7}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(form->slots->PlayingTP[static_cast<std::size_t>(n)], 0);
        EXPECT_EQ(c.button(kSlotNames[n - 1].button).image(), 7);
        EXPECT_FALSE(c.lamp(kSlotNames[n - 1].lamp).lit());
        EXPECT_EQ(engine.ChannelGetPosition(form->slots->StreamTP[static_cast<std::size_t>(n)]), 0u);
    }
    EXPECT_TRUE(playing()) << "the decks are not touched";
    // An idle slot keeps its place; a press plays it as before.
    c.button(kSlotNames[0].button).click();
    EXPECT_EQ(form->slots->PlayingTP[1], 1);
}

// --- Velmora fades, as the Velmora transport will drive them ---------------------------

class VelmoraFadesTest : public FadesTest {
protected:
    // The demo row opened by the program load, playing at master 75 as a
    // started Velmora track with DIM VL on.
    void startPlayingVelmora(bool dim)
    {
        start();
        slider("AdvTrackBar21").setPosition(75);
        if (dim)
            click("LMDSpeedButton2");
        velmora().PhaseVL = Phase::Started;
        form->velmora->StateVL = VlState::Play;
        ASSERT_TRUE(engine.ChannelPlay(velmora().StreamVL, false));
        advance(200);
    }
    std::string positionField() { return ReadField(read("programm/NOT.vl1")[0], 15); }
};

TEST_F(VelmoraFadesTest, FadeToPauseWritesTheBytePositionAndFadeInReturnsToTheMaster)
{
    startPlayingVelmora(true);
    // Where the supervision moved the bar; held, so that it stays there.
    velmora().SeekingVL = 1;
    slider("AdvTrackBar24").setPosition(123456);
    form->levels.FadeOutVL = 75;
    fades().faderoutvl.setEnabled(true);
    advance(74 * 40);
    EXPECT_FLOAT_EQ(volume(velmora().StreamVL), 0.01f);
    advance(40);
    EXPECT_EQ(engine.ChannelIsActive(velmora().StreamVL), audio::Active::Paused);
    EXPECT_EQ(positionField(), "123456");

    form->levels.FadeInVL = 0;
    fades().faderinvl.setEnabled(true);
    engine.ChannelPlay(velmora().StreamVL, false);
    advance(75 * 40);
    EXPECT_FLOAT_EQ(volume(velmora().StreamVL), 0.75f);
    EXPECT_FALSE(fades().faderinvl.enabled());
}

TEST_F(VelmoraFadesTest, FadeToStopFromTheMasterEndsIdleWithTheRowOpenedAgain)
{
    startPlayingVelmora(true);
    form->levels.FadeOutVL = 20; // another row's master, left from its opening
    const audio::Handle playingStream = velmora().StreamVL;
    fades().startFadeOutVLStop();
    form->velmora->StateVL = VlState::Stop;
    EXPECT_EQ(form->levels.FadeOutVL, 75) << "from the level that sounds";
    advance(74 * 40);
    EXPECT_FLOAT_EQ(volume(playingStream), 0.01f);
    EXPECT_EQ(velmora().PhaseVL, Phase::Started);
    advance(40);
    EXPECT_EQ(velmora().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    EXPECT_EQ(positionField(), "0");
    EXPECT_EQ(slider("AdvTrackBar24").position(), 0);
    EXPECT_NE(velmora().StreamVL, playingStream) << "the selected row is opened again";
    EXPECT_NE(engine.ChannelIsActive(velmora().StreamVL), audio::Active::Playing);
}

TEST_F(VelmoraFadesTest, WithoutDimTheStopComesWithinOneTickAndLeavesThePosition)
{
    startPlayingVelmora(false);
    form->LMDListBox4.setField(0, 15, "777");
    const audio::Handle playingStream = velmora().StreamVL;
    fades().startFadeOutVLStop();
    advance(40);
    EXPECT_EQ(engine.ChannelIsActive(playingStream), audio::Active::Stopped);
    EXPECT_EQ(velmora().PhaseVL, Phase::Idle);
    EXPECT_EQ(form->LMDListBox4.field(0, 15), "777");
}

TEST_F(VelmoraFadesTest, ARunningStopFadeCanBeEndedAtOnce)
{
    startPlayingVelmora(true);
    EXPECT_FALSE(fades().endFadeOutVLStop());
    fades().startFadeOutVLStop();
    advance(200);
    EXPECT_TRUE(fades().endFadeOutVLStop());
    EXPECT_FALSE(fades().faderoutvlstop.enabled());
    EXPECT_EQ(velmora().PhaseVL, Phase::Idle);
    EXPECT_EQ(engine.ChannelIsActive(velmora().StreamVL), audio::Active::Stopped);
}

} // namespace
} // namespace vl
