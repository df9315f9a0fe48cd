/*
 * Drives the music deck through the player form that MusicFixture builds. Each test writes program
 * NOT's playlist files, starts the player, presses controls by name and advances the fake clock.
 * It then checks the opened stream's phase, position and volume, the list rows and selection, the
 * lamps and the labels. Positions are bytes of 16-bit mono 44.1 kHz audio, so 100 ms of play reads
 * as 8820. restart() gives every row of a case table a fresh form and engine, so no state carries
 * over from one case to the next.
 */
#include "tests/music/musicfixture.h"

#include "common/settings.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MusicFixture;

// One second of 16-bit mono at 44.1 kHz, in bytes.
constexpr std::uint64_t kSecond = 88200;

// Adds helpers that read state back: the first field of every list row, and the bare name of the
// file the deck has opened.
class MusicDeckTest : public MusicFixture {
protected:
    std::vector<std::string> names(const ui::ListBox& list)
    {
        std::vector<std::string> out;
        for (const auto& r : list.rows())
            out.push_back(ReadField(r, 0));
        return out;
    }
    // FileMP holds the full path of the opened file, and tone() names its files <name>.wav, so
    // this yields the row's name.
    std::string openedName() { return FileNameOf(deck().FileMP); }
    static std::string FileNameOf(const std::string& p)
    {
        const auto slash = p.find_last_of('/');
        // Drops the directory and the last four characters. For "/t/a.wav" the slash is at 2, so
        // substr(3, 8 - 2 - 5 = 1) gives "a".
        return p.substr(slash + 1, p.size() - slash - 5);
    }
    void writeSettings(const char* plmp)
    {
        // Starts from the master MP player defaults, overrides field 1 of the kPlMp row and saves
        // the result as program NOT's settings.
        SettingsList s{DefaultVlIni(kMasterMpPlayer)};
        s.setField(kPlMp, 1, plmp);
        s.save(path("programm/NOT.pvl"));
    }
};

// --- playlists ---------------------------------------------------------------------------

TEST_F(MusicDeckTest, MoveAndDeleteKeepTheRowSelectedAndRefuseAtTheEnds)
{
    // selected is the index set before the press and selectedAfter the index expected after it,
    // with -1 meaning no selection.
    struct Case {
        const char* what;
        const char* button;
        long long selected;
        std::vector<std::string> order;
        long long selectedAfter;
    };
    // Deleting the last row moves the selection to the new last row. At either end a move leaves
    // both list and selection unchanged, and with no selection nothing happens.
    const Case cases[] = {
        {"up", "LMDSpeedButton7", 1, {"B", "A", "C"}, 0},
        {"up on the first row", "LMDSpeedButton7", 0, {"A", "B", "C"}, 0},
        {"up without a selection", "LMDSpeedButton7", -1, {"A", "B", "C"}, -1},
        {"down", "LMDSpeedButton18", 1, {"A", "C", "B"}, 2},
        {"down on the last row", "LMDSpeedButton18", 2, {"A", "B", "C"}, 2},
        {"delete the middle row", "LMDSpeedButton21", 1, {"A", "C"}, 1},
        {"delete the last row", "LMDSpeedButton21", 2, {"A", "B"}, 1},
        {"delete without a selection", "LMDSpeedButton21", -1, {"A", "B", "C"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lengths of 10, 20 and 30 make the expected total depend on which rows remain.
        write("programm/NOT.ml1", {row("A", "a.wav", "", "10"), row("B", "b.wav", "", "20"),
                                   row("C", "c.wav", "", "30")});
        // restart() reads the rewritten list again, so every case begins from A, B, C.
        restart();
        pl1().setItemIndex(c.selected);
        click(c.button);
        EXPECT_EQ(names(pl1()), c.order);
        EXPECT_EQ(pl1().itemIndex(), c.selectedAfter);
        // Rebuilds the total from the remaining rows, for example 10 + 30 = 40 after B is deleted,
        // and compares it with the label.
        int total = 0;
        for (const auto& n : names(pl1()))
            total += n == "A" ? 10 : n == "B" ? 20 : 30;
        EXPECT_EQ(label("Label29"), FormatLength(total));
    }
}

TEST_F(MusicDeckTest, DeleteNeverTakesTheLastRowAndNothingIsSaved)
{
    write("programm/NOT.ml1", {row("A", "a.wav")});
    start();
    // With a single row, delete is refused and the file on disk keeps its one row.
    click("LMDSpeedButton21");
    EXPECT_EQ(names(pl1()), std::vector<std::string>{"A"});
    EXPECT_EQ(read("programm/NOT.ml1"), RowList{row("A", "a.wav")});
}

TEST_F(MusicDeckTest, DragMovesTheRowUnderThePointerAndKeepsTheOpenedTrack)
{
    toneList({"a", "b", "c", "d"});
    start();
    // The handle of the stream opened at load, kept to prove that the drag reopens nothing.
    const audio::Handle opened = deck().StreamMP;
    ASSERT_NE(opened, 0u);

    // Dragging row 0 over row 2 puts a at index 2 and shifts b and c up; both the selection and
    // tag follow a to 2.
    pl1().onDragStart(0);
    pl1().click(0);
    pl1().onDragOver(2);
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(pl1().itemIndex(), 2);
    EXPECT_EQ(pl1().tag(), 2);
    // Outside the rows the dragged row stays where it last was.
    pl1().onDragOver(4);
    pl1().onDragOver(-1);
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"b", "c", "a", "d"}));
    pl1().onDragEnd();
    // tag holds the dragged row's current index during a drag and -1 once the drag ends.
    EXPECT_EQ(pl1().tag(), -1);
    pl1().onDragOver(0); // no drag in progress
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"b", "c", "a", "d"}));

    // The reorder moved the opened track's row, but the stream and its file are still those of a.
    EXPECT_EQ(deck().StreamMP, opened);
    EXPECT_EQ(openedName(), "a");
}

TEST_F(MusicDeckTest, PlaylistEditsAreRefusedOnceATrackIsStarted)
{
    toneList({"a", "b", "c"}, 3);
    start();
    pl1().setItemIndex(1);
    // Starts row b. From here on, the playlist buttons, a drag and the list switch on button 6
    // must all leave the list alone.
    click("LMDSpeedButton29");
    ASSERT_EQ(deck().PhaseMP, Phase::Started);

    click("LMDSpeedButton6");
    click("LMDSpeedButton7");
    click("LMDSpeedButton18");
    click("LMDSpeedButton21");
    pl1().onDragStart(1);
    pl1().onDragOver(0);
    pl1().onDragEnd();
    click("LMDSpeedButton27"); // paused counts as started too
    click("LMDSpeedButton7");
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(pl1().itemIndex(), 1);
    EXPECT_TRUE(pl1().visible());
    EXPECT_FALSE(pl2().visible());

    click("LMDSpeedButton35"); // stopped: allowed again, while the stop runs out
    click("LMDSpeedButton7");
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"b", "a", "c"}));
    // Button 6 now shows PL2, and the lamps VrUserLed14 and VrUserLed13 report which list is
    // shown.
    click("LMDSpeedButton6");
    EXPECT_TRUE(pl2().visible());
    EXPECT_FALSE(pl1().visible());
    EXPECT_TRUE(lamp("VrUserLed14").lit());
    EXPECT_FALSE(lamp("VrUserLed13").lit());
}

TEST_F(MusicDeckTest, TotalAddsTheFilledLengthsOfTheVisibleListOnly)
{
    // The lengths are 76 s, empty and 3600 s. The empty field adds nothing, so the total is 3676
    // s, shown as 01:01:16.
    write("programm/NOT.ml1", {row("a", "a.wav", "", "76"), row("b", "b.wav", "", ""),
                               row("c", "c.wav", "", "3600")});
    // 90000 s is 25 hours, and the label shows it as 01:00:00.
    write("programm/NOT.ml2", {row("d", "d.wav", "", "90000")});
    start();
    EXPECT_EQ(label("Label29"), "01:01:16");
    click("LMDSpeedButton6");
    EXPECT_EQ(label("Label29"), "01:00:00"); // 25 hours wrap
    // An empty visible list keeps the text it had.
    pl1().setRows({});
    // Button 5 shows PL1 again, now empty, so Label29 is not recomputed.
    click("LMDSpeedButton5");
    EXPECT_EQ(label("Label29"), "01:00:00");
}

TEST_F(MusicDeckTest, WithBothPlaylistsHiddenEditsDoNothingUntilAPlButton)
{
    write("programm/NOT.ml1", {row("A", "a.wav", "", "5"), row("B", "b.wav", "", "5")});
    // A PL MP setting of "3" makes the player start with both lists hidden.
    writeSettings("3");
    start();
    ASSERT_FALSE(pl1().visible());
    ASSERT_FALSE(pl2().visible());
    const std::string total = label("Label29");
    pl1().setItemIndex(1);
    click("LMDSpeedButton7");
    click("LMDSpeedButton21");
    // summtimemp is pressed as well; with no list shown, none of these presses may change the rows
    // or the total.
    click("summtimemp");
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(label("Label29"), total);
    // Showing PL1 makes editing work again: the move is applied and the total is recomputed as 5 +
    // 5 = 10 s.
    click("LMDSpeedButton5");
    click("LMDSpeedButton7");
    EXPECT_EQ(names(pl1()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(label("Label29"), "00:00:10");
}

// --- start, stop, double-click ----------------------------------------------------------

TEST_F(MusicDeckTest, ProgramLoadOpensTheSelectedRowWithoutStartingIt)
{
    toneList({"a", "b"});
    start();
    EXPECT_EQ(deck().PhaseMP, Phase::Loaded);
    EXPECT_EQ(openedName(), "a");
    // The bar's maximum is the stream length in bytes minus one, which is 88200 - 1 for a
    // one-second tone.
    EXPECT_EQ(slider("AdvTrackBar23").max(), static_cast<std::int64_t>(kSecond) - 1);
    advance(100);
    EXPECT_FALSE(playing());
    // The phase seen through form->doors.music matches the deck's own.
    EXPECT_EQ(form->doors.music->phase(), Phase::Loaded);
}

TEST_F(MusicDeckTest, StartWithNoSelectedRowDoesNothing)
{
    toneList({"a", "b"});
    start();
    const audio::Handle h = deck().StreamMP;
    pl1().setItemIndex(-1);
    // With -1 selected, start leaves the same stream open, plays nothing and shows no message.
    click("LMDSpeedButton29");
    advance(100);
    EXPECT_EQ(deck().StreamMP, h);
    EXPECT_FALSE(playing());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MusicDeckTest, StartFillsInMissingLengthsSavesThePlaylistAndPlaysAtTheMaster)
{
    const std::string b = tone("b", 2);
    // Row b has empty time and length fields, so start must measure the 2-second file and fill
    // both in.
    write("programm/NOT.ml1", {row("a", tone("a", 1)), row("b", b, "", "")});
    start();
    pl1().click(1);
    click("LMDSpeedButton29");
    EXPECT_EQ(deck().PhaseMP, Phase::Started);
    EXPECT_EQ(deck().RowMP, 1);
    EXPECT_EQ(label("Label17"), "b");
    // The row is saved as 00:00:02 and 2, so the total becomes 1 + 2 = 3 s.
    EXPECT_EQ(read("programm/NOT.ml1")[1], row("b", b, "00:00:02", "2"));
    EXPECT_EQ(label("Label29"), "00:00:03");
    // The new stream gets the master bar's 70 as a volume of 0.70.
    EXPECT_FLOAT_EQ(volume(), 0.70f);
    advance(100);
    EXPECT_TRUE(playing());
    // 100 ms at 88200 bytes a second is 8820 bytes from the start.
    EXPECT_EQ(position(), 8820u);
}

TEST_F(MusicDeckTest, DoubleClickCutsThePlayingTrackAndStartsTheRowFromItsBeginning)
{
    toneList({"a", "b"}, 3);
    start();
    click("LMDSpeedButton29");
    advance(500);
    // a's handle, taken 500 ms in, is kept to check that it gets freed.
    const audio::Handle old = deck().StreamMP;
    pl1().doubleClick(1);
    // A freed handle answers ChannelGetLength with kError.
    EXPECT_EQ(engine.ChannelGetLength(old), audio::kError) << "the old stream is freed";
    EXPECT_EQ(openedName(), "b");
    advance(100);
    // b plays from 0, so 100 ms later it stands at 8820, not somewhere past a's 0.5 s.
    EXPECT_EQ(position(), 8820u);
}

TEST_F(MusicDeckTest, PauseAndResumeWithoutDimContinueWhereThePauseStood)
{
    toneList({"a"}, 3);
    start();
    click("LMDSpeedButton29");
    advance(300);
    // Without DIM, pause halts the stream in place and lights VrLed1.
    click("LMDSpeedButton27");
    EXPECT_TRUE(lamp("VrLed1").lit());
    const std::uint64_t at = position();
    advance(200);
    EXPECT_EQ(position(), at);
    EXPECT_EQ(state(), audio::Active::Paused);
    click("LMDSpeedButton27");
    EXPECT_FALSE(lamp("VrLed1").lit());
    advance(100);
    // Resume continues from the paused byte: 100 ms later the position is at + 8820.
    EXPECT_EQ(position(), at + 8820);
}

TEST_F(MusicDeckTest, PauseOnAStoppedDeckLightsTheLampAndASecondPauseStartsTheRow)
{
    toneList({"a", "b"});
    start();
    pl1().setItemIndex(1);
    // With the deck only loaded, the first press merely lights the lamp. The second press turns it
    // off and opens and starts the selected row b.
    click("LMDSpeedButton27");
    EXPECT_TRUE(lamp("VrLed1").lit());
    EXPECT_EQ(deck().PhaseMP, Phase::Loaded);
    click("LMDSpeedButton27");
    EXPECT_FALSE(lamp("VrLed1").lit());
    EXPECT_EQ(deck().PhaseMP, Phase::Started);
    EXPECT_EQ(openedName(), "b");
    advance(60);
    EXPECT_TRUE(playing());
}

TEST_F(MusicDeckTest, StopWithoutDimStopsWithinOneTickAndSwitchesRepeatAndPauseOff)
{
    toneList({"a"}, 3);
    start();
    click("LMDSpeedButton29");
    // REPEAT is switched on so that the stop can be seen clearing VrLed2.
    click("LMDSpeedButton38");
    advance(300);
    click("LMDSpeedButton35");
    // The phase is Idle at once, and within 40 ms the stream is silent with no stop-fade timer
    // running.
    EXPECT_EQ(deck().PhaseMP, Phase::Idle);
    EXPECT_FALSE(lamp("VrLed2").lit());
    advance(40);
    EXPECT_FALSE(playing());
    EXPECT_FALSE(timer("faderoutmpstop").enabled());
    EXPECT_EQ(slider("AdvTrackBar23").position(), 0);
    // The next start opens the row afresh.
    click("LMDSpeedButton29");
    advance(100);
    EXPECT_EQ(position(), 8820u);
}

// --- end of track, next and previous ------------------------------------------------------

TEST_F(MusicDeckTest, EndOfTrackFollowsRepeatAutopauseOrGoesOn)
{
    // startRow is selected before start; selectMeanwhile, unless it is -1, is clicked while the
    // track plays; next names the row expected to be open afterwards.
    struct Case {
        const char* what;
        bool repeat, autopause;
        long long startRow, selectMeanwhile;
        const char* next;
        bool plays;
    };
    // Without REPEAT the last row plays itself again rather than stopping. REPEAT plays the row
    // selected at the moment the end is met, which is not always the row that was playing.
    const Case cases[] = {
        {"plays the next row", false, false, 0, -1, "b", true},
        {"last row plays again", false, false, 2, -1, "c", true},
        {"REPEAT plays the row again", true, false, 1, -1, "b", true},
        {"REPEAT plays the row selected meanwhile", true, false, 0, 2, "c", true},
        {"AUTOPAUSE cues the next row", false, true, 0, -1, "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toneList({"a", "b", "c"});
        restart();
        if (c.repeat)
            click("LMDSpeedButton38");
        if (c.autopause)
            click("LMDSpeedButton31");
        pl1().setItemIndex(c.startRow);
        click("LMDSpeedButton29");
        // 500 ms plus 600 ms is 1.1 s for one-second tones, so the end falls between the two
        // advances.
        advance(500);
        if (c.selectMeanwhile >= 0)
            pl1().click(c.selectMeanwhile);
        advance(600); // the end is met at 1 s, at the next supervision tick

        EXPECT_EQ(openedName(), c.next);
        EXPECT_EQ(label("Label17"), c.next);
        EXPECT_EQ(pl1().field(pl1().itemIndex(), 0), c.next);
        EXPECT_EQ(playing(), c.plays);
        EXPECT_EQ(lamp("VrLed2").lit(), c.repeat) << "only NXT switches REPEAT off";
        if (c.plays) {
            EXPECT_EQ(deck().PhaseMP, Phase::Started);
            // Less than a quarter of a second in, so the row started over rather than continuing.
            EXPECT_LT(position(), kSecond / 4) << "from its beginning";
        } else {
            // AUTOPAUSE leaves the next row opened at 0 but idle, showing its full second as
            // remaining.
            EXPECT_EQ(deck().PhaseMP, Phase::Idle);
            EXPECT_EQ(position(), 0u);
            EXPECT_EQ(label("Label18"), "- 00:00:01/00:00:00");
            click("LMDSpeedButton29");
            advance(100);
            EXPECT_TRUE(playing());
            EXPECT_EQ(openedName(), c.next);
        }
    }
}

TEST_F(MusicDeckTest, NextOnTheLastRowAndPreviousOnTheFirstRestartTheRow)
{
    toneList({"a", "b", "c"}, 3);
    start();
    pl1().setItemIndex(2);
    click("LMDSpeedButton29");
    click("LMDSpeedButton38");
    advance(500);
    // Next on the last row c reopens c from 0, switches REPEAT off and starts no stop fade.
    click("LMDSpeedButton24");
    EXPECT_EQ(openedName(), "c");
    EXPECT_FALSE(lamp("VrLed2").lit());
    EXPECT_FALSE(timer("faderoutmpstop").enabled());
    advance(100);
    EXPECT_EQ(position(), 8820u);

    pl1().setItemIndex(0);
    click("LMDSpeedButton29"); // resumes c: the deck is started
    // Previous with row 0 selected reopens a rather than wrapping to the end.
    click("LMDSpeedButton23");
    EXPECT_EQ(openedName(), "a");
    advance(100);
    EXPECT_TRUE(playing());
    EXPECT_EQ(position(), 8820u);

    // Next from a opens b and moves the selection along with it.
    click("LMDSpeedButton24");
    EXPECT_EQ(openedName(), "b");
    EXPECT_EQ(pl1().itemIndex(), 1);
}

TEST_F(MusicDeckTest, NextAndPreviousWithAutopauseCueTheRowWithoutPlaying)
{
    toneList({"a", "b", "c"}, 3);
    start();
    click("LMDSpeedButton31");
    click("LMDSpeedButton29");
    advance(300);
    // With AUTOPAUSE on, next after a has played opens b but leaves it idle, and CueOnlyMP reads 0
    // once the cue is done.
    click("LMDSpeedButton24");
    EXPECT_EQ(openedName(), "b");
    EXPECT_EQ(deck().PhaseMP, Phase::Idle);
    EXPECT_EQ(deck().CueOnlyMP, 0);
    advance(100);
    EXPECT_FALSE(playing());

    pl1().setItemIndex(2);
    click("LMDSpeedButton24"); // last row: cued again
    EXPECT_EQ(openedName(), "c");
    EXPECT_FALSE(playing());
    click("LMDSpeedButton23");
    EXPECT_EQ(openedName(), "b");
    EXPECT_FALSE(playing());

    // Start then plays the cued row b from its beginning.
    click("LMDSpeedButton29");
    advance(100);
    EXPECT_TRUE(playing());
    EXPECT_EQ(position(), 8820u);
}

TEST_F(MusicDeckTest, RepeatAndAutopauseExcludeEachOther)
{
    toneList({"a"});
    start();
    // Switching either mode on switches the other off. Pressing an active mode again switches it
    // off, which leaves both modes off.
    click("LMDSpeedButton38");
    EXPECT_TRUE(lamp("VrLed2").lit());
    click("LMDSpeedButton31");
    EXPECT_TRUE(lamp("VrUserLed11").lit());
    EXPECT_FALSE(lamp("VrLed2").lit());
    click("LMDSpeedButton38");
    EXPECT_TRUE(lamp("VrLed2").lit());
    EXPECT_FALSE(lamp("VrUserLed11").lit());
    click("LMDSpeedButton38");
    EXPECT_FALSE(lamp("VrLed2").lit());
    click("LMDSpeedButton31");
    click("LMDSpeedButton31");
    EXPECT_FALSE(lamp("VrUserLed11").lit());
    EXPECT_FALSE(lamp("VrLed2").lit());
}

// --- position bar and displays -------------------------------------------------------------

TEST_F(MusicDeckTest, SeekingWhilePausedLeavesTheStreamWhereThePauseStood)
{
    toneList({"a"}, 3);
    start();
    auto& bar = slider("AdvTrackBar23");
    click("LMDSpeedButton29");
    advance(300);
    click("LMDSpeedButton27");
    const std::uint64_t paused = position();

    // While the bar is held, the supervision does not move it. On release with the deck paused,
    // the bar drops to 0 and the stream stays at the paused byte. The next 30 ms tick puts the bar
    // back at that byte.
    bar.mouseDown();
    bar.setPosition(200000);
    advance(60);
    EXPECT_EQ(bar.position(), 200000) << "the supervision leaves a held bar alone";
    bar.mouseUp();
    EXPECT_EQ(bar.position(), 0);
    EXPECT_EQ(position(), paused);
    advance(30);
    EXPECT_EQ(bar.position(), static_cast<std::int64_t>(paused));

    // Playing: the stream jumps to the bar.
    click("LMDSpeedButton27");
    bar.mouseDown();
    // 2 s into a 3 s track, so the label shows 00:00:01 remaining and 00:00:02 passed.
    bar.setPosition(2 * kSecond);
    bar.mouseUp();
    EXPECT_EQ(position(), 2 * kSecond);
    advance(30);
    EXPECT_EQ(label("Label18"), "- 00:00:01/00:00:02");

    // Stopped: the stream is rewound to 0.
    click("LMDSpeedButton35");
    advance(40);
    bar.mouseDown();
    bar.setPosition(50000);
    bar.mouseUp();
    EXPECT_EQ(bar.position(), 0);
    EXPECT_EQ(position(), 0u);
}

TEST_F(MusicDeckTest, TimeDisplayShowsRemainingAndPassedWholeSeconds)
{
    // 3 min 10 s at 8 kHz keeps the file small; positions count its own frames.
    const std::string p = path("long.wav");
    // The file has 190 × 8000 frames. The bar counts bytes, so 60 s is 60 × 8000 × 2 = 960000.
    audio::test::writeAudio(p, audio::test::kWav16, 8000, 1, 190 * 8000,
                            audio::test::sine(440, 0.5, 8000));
    write("programm/NOT.ml1", {row("long", p, "00:03:10", "190")});
    start();
    click("LMDSpeedButton29");
    auto& bar = slider("AdvTrackBar23");
    bar.mouseDown();
    bar.setPosition(60 * 8000 * 2);
    bar.mouseUp();
    advance(30);
    // Remaining time is 190 - 60 = 130 s, shown as 00:02:10.
    EXPECT_EQ(label("Label18"), "- 00:02:10/00:01:00");
}

TEST_F(MusicDeckTest, SpectrumIsFedWhileTheMusicPlaysOnly)
{
    toneList({"a"}, 3);
    start();
    form->Label33Click(); // show the spectrum
    const unsigned before = form->spectrum().frames();
    advance(90);
    EXPECT_EQ(form->spectrum().frames(), before) << "not while only loaded";
    click("LMDSpeedButton29");
    advance(90);
    // Three frames arrive in 90 ms of playing, one per 30 ms tick.
    EXPECT_EQ(form->spectrum().frames(), before + 3);
    // 440 Hz lands in bar 10 (43 Hz a bin), at full height.
    EXPECT_EQ(form->spectrum().SpectrumBars()[10], 154);
    // Once paused, no further frames arrive.
    click("LMDSpeedButton27");
    const unsigned paused = form->spectrum().frames();
    advance(90);
    EXPECT_EQ(form->spectrum().frames(), paused);
}

// --- the Velmora deck has priority ---------------------------------------------------------

TEST_F(MusicDeckTest, WhileTheVelmoraDeckIsStartedTheTransportRefusesAndTheSupervisionRests)
{
    toneList({"a", "b"}, 3);
    start();
    click("LMDSpeedButton29");
    advance(300);
    // The Velmora deck's phase is set directly, with the music already 300 ms in.
    velmora().PhaseVL = Phase::Started;
    const auto bar = slider("AdvTrackBar23").position();

    // Pause, stop, next, previous, double-click and start are all refused, so a stays open and
    // started.
    click("LMDSpeedButton27");
    EXPECT_FALSE(lamp("VrLed1").lit());
    click("LMDSpeedButton35");
    EXPECT_FALSE(timer("faderoutmpstop").enabled());
    click("LMDSpeedButton24");
    click("LMDSpeedButton23");
    pl1().doubleClick(1);
    click("LMDSpeedButton29");
    EXPECT_EQ(openedName(), "a");
    EXPECT_EQ(deck().PhaseMP, Phase::Started);
    advance(1200); // long enough for the music's own time text to change
    // The bar stays frozen and Label18 stops following the deck's time text, while the stream
    // itself moves on.
    EXPECT_EQ(slider("AdvTrackBar23").position(), bar);
    EXPECT_GT(position(), static_cast<std::uint64_t>(bar) + kSecond / 4) << "the music plays on";
    EXPECT_NE(label("Label18"), "- " + deck().timeText());

    // Still allowed: the modes and the master bar.
    click("LMDSpeedButton38");
    EXPECT_TRUE(lamp("VrLed2").lit());
    click("LMDSpeedButton31");
    EXPECT_TRUE(lamp("VrUserLed11").lit());
    // The master bar still sets the stream's volume: 20 becomes 0.20.
    slider("AdvTrackBar1").setPosition(20);
    EXPECT_FLOAT_EQ(volume(), 0.20f);
}

TEST_F(MusicDeckTest, VelmoraPauseLampRefusesStartAndPause)
{
    toneList({"a"});
    start();
    // With VrLed5 lit, both start and pause are refused: the deck stays loaded and VrLed1 stays
    // dark.
    lamp("VrLed5").setLit(true);
    click("LMDSpeedButton29");
    click("LMDSpeedButton27");
    EXPECT_EQ(deck().PhaseMP, Phase::Loaded);
    EXPECT_FALSE(lamp("VrLed1").lit());
    advance(60);
    EXPECT_FALSE(playing());
}

// --- a file that cannot be opened ---------------------------------------------------------

TEST_F(MusicDeckTest, AMissingFileShowsOneMessageAndLeavesTheDeckStopped)
{
    struct Case {
        const char* what;
        const char* button; // mode switched on first, or none
    };
    const Case cases[] = {{"plain", nullptr},
                          {"REPEAT", "LMDSpeedButton38"},
                          {"AUTOPAUSE", "LMDSpeedButton31"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        write("programm/NOT.ml1", {row("gone", path("missing.wav"), "", "")});
        restart();
        if (c.button)
            click(c.button);
        click("LMDSpeedButton29");
        // There is one message per start, whatever the mode. A further second of play adds none,
        // so no retry runs on its own.
        EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
        advance(1000);
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(deck().PhaseMP, Phase::Idle);
        // The row's empty time and length fields are saved untouched.
        EXPECT_EQ(read("programm/NOT.ml1")[0], row("gone", path("missing.wav"), "", ""))
            << "no length to fill in";
        // Each further press tries once more, with one message.
        click("LMDSpeedButton29");
        advance(300);
        EXPECT_EQ(host.messages.size(), 2u);
    }
}

TEST_F(MusicDeckTest, ARowThatWillNotOpenIsPassedOverAsAtTheEndOfATrack)
{
    struct Case {
        const char* what;
        std::vector<bool> missing; // per row a, b, c
        const char* mode;          // REPEAT or AUTOPAUSE switched on first, or none
        const char* selected;      // the row selected afterwards
        bool plays;
        // messages is the number of failure messages expected over the whole case.
        std::size_t messages;
    };
    // After a ends, a missing b is passed over to c with one message. If c is missing too, the
    // selection still ends on c, with one message and nothing playing. Under AUTOPAUSE the missing
    // b is only cued: it is selected, silent and shows no message.
    const Case cases[] = {
        {"the next row plays at once", {false, true, false}, nullptr, "c", true, 1},
        {"nothing left to play", {false, true, true}, nullptr, "c", false, 1},
        {"a whole list missing", {true, true, true}, nullptr, "c", false, 1},
        {"AUTOPAUSE cues the missing row", {false, true, false}, "LMDSpeedButton31", "b", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RowList rows;
        for (int i = 0; i < 3; ++i) {
            const std::string name(1, static_cast<char>('a' + i));
            // A missing row points at gone-<name>.wav in the test folder, a file that is never
            // written.
            rows.push_back(row(name, k.missing[static_cast<std::size_t>(i)]
                                         ? path("gone-" + name + ".wav")
                                         : tone(name, 1)));
        }
        write("programm/NOT.ml1", rows);
        host.messages.clear();
        restart();
        if (k.mode)
            click(k.mode);
        click("LMDSpeedButton29");
        advance(1000 + 30 + 30); // the end is met at the first tick after 1 s
        EXPECT_EQ(pl1().field(pl1().itemIndex(), 0), k.selected);
        EXPECT_EQ(host.messages.size(), k.messages);
        EXPECT_EQ(playing(), k.plays);
        if (k.plays) {
            EXPECT_EQ(openedName(), "c");
            // c starts from its beginning, less than a tenth of a second in.
            EXPECT_LT(slider("AdvTrackBar23").position(), static_cast<std::int64_t>(kSecond / 10));
        } else {
            EXPECT_EQ(deck().PhaseMP, Phase::Idle);
        }
        // Two more seconds add no messages, so a failed row does not keep retrying.
        advance(2000);
        EXPECT_EQ(host.messages.size(), k.messages) << "no chain of messages";
    }
}

TEST_F(MusicDeckTest, ARefusedStepLeavesNoCueToSwallowTheNextStart)
{
    toneList({"a", "b"}, 5);
    start();
    click("LMDSpeedButton31"); // AUTOPAUSE
    lamp("VrLed5").setLit(true); // the Velmora PAUSE lamp refuses the music start
    click("LMDSpeedButton24");   // NXT, refused
    // The refused NXT must leave no cue pending, so that the start below plays instead of only
    // cueing.
    EXPECT_EQ(deck().CueOnlyMP, 0);
    lamp("VrLed5").setLit(false);
    click("LMDSpeedButton29");
    advance(100);
    EXPECT_TRUE(playing());
}

TEST_F(MusicDeckTest, ATrackEndingUnderAFadedPauseWaitsForTheResume)
{
    toneList({"a", "b"});
    start();
    click("LMDSpeedButton3"); // DIM MP: the fade takes 2.8 s from the master 70
    click("LMDSpeedButton29");
    advance(500);
    click("LMDSpeedButton27"); // PAUSE, fading: the track ends half-way
    advance(4000);
    // Although a's one second is used up, the deck is still on row 0 with a paused rather than
    // moved on.
    EXPECT_EQ(pl1().itemIndex(), 0);
    EXPECT_EQ(openedName(), "a");
    EXPECT_EQ(state(), audio::Active::Paused);

    click("LMDSpeedButton27"); // resume: the track is over, the next row follows
    advance(300);
    EXPECT_EQ(openedName(), "b");
    EXPECT_TRUE(playing());
}

} // namespace
} // namespace vl
