/*
 * Tests drive the Velmora deck through a real MainForm built in a throwaway application folder.
 * They check what a list row does to the engine stream, its effects, the form's sliders, lamps and
 * labels, and the saved list file. Each test first writes the list and, optionally, settings under
 * programm/, then calls start() or startWithThreeRows(), which builds the form and runs
 * FormCreate; the deck reads those files there. Mixer bars and list buttons are worked through the
 * form's controls, and each change is checked both on the stream and in the file reread by
 * savedList(). Audio is pulled by hand from a ManualOutput, so the sound test measures rendered
 * samples without a device.
 */
#include "player/velmora/velmoradeck.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "audio/engine.h"
#include "audio/output.h"
#include "player/app/mainform.h"
#include "player/music/musicdeck.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

namespace at = audio::test;

// A Velmora row with the given name, path, mono flag and mix fields
// (pan, master, gain, eq1..eq8), position 0, lengths as given.
std::string row(const std::string& name, const std::string& path, const std::string& mono = "0",
                const std::string& mix = "50;100;15;15;15;15;15;15;15;15;15",
                const std::string& time = "00:00:01", const std::string& dlinna = "1")
{
    // Fields come out as 0 name, 1 length text, 2 path, 3 mono, 4 pan, 5 master, 6 gain, 7 to 14
    // eq1 to eq8, 15 position and 16 dlinna. Every ReadField index below relies on this order; for
    // example, field 9 is eq3 and field 14 is eq8.
    return name + ";" + time + ";" + path + ";" + mono + ";" + mix + ";0;" + dlinna;
}

// An application folder with the demo track and generated one-second tones;
// the program "NOT" gets the Velmora list the test writes before start().
class VelmoraDeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlvelmoraXXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl becomes the unique folder's name.
        // A null return stops SetUp before anything is copied.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The trailing slash matters because file(), writeList(), savedList() and the expected
        // FileVL all append names straight onto appDir.
        appDir = dir.string() + "/";
        fs::copy_file(VELMORA_DEMO_TRACK, dir / "demovl.mp3");
        fs::create_directories(dir / "programm");
        // Each tone is stereo, 44100 frames at 44100 Hz, so it lasts one second. The 00:00:01
        // lengths and 00:00:02 totals below count on that.
        for (const char* name : {"a", "b", "c"})
            at::writeAudio(file(name), at::kWav16, 44100, 2, 44100, at::sine(440, 0.2, 44100));
    }
    void TearDown() override
    {
        // The form is destroyed before the folder it was built in is removed.
        form.reset();
        fs::remove_all(dir);
    }

    std::string file(const std::string& name) const { return appDir + name + ".wav"; }

    // The list sits where the deck looks for program NOT. It must be written before start(),
    // because the form reads it during FormCreate.
    void writeList(const RowList& rows) { SaveList(rows, appDir + "programm/NOT.vl1"); }
    RowList savedList()
    {
        RowList rows;
        EXPECT_TRUE(LoadList(rows, appDir + "programm/NOT.vl1"));
        return rows;
    }
    // vlini of program NOT with the given "indexvl" and "scrollvl".
    void writeSettings(int indexVl, long long scrollVl)
    {
        // Starting from the default settings means only the two stored values differ. scrollVl is
        // narrowed to 32 bits to fit the setting.
        SettingsList s{DefaultVlIni(kMasterMpPlayer)};
        s.setNumber(kIndexVl, indexVl);
        s.setNumber(kScrollVl, static_cast<std::int32_t>(scrollVl));
        s.save(appDir + "programm/NOT.pvl");
    }

    VelmoraDeck& start()
    {
        // The factory hands the engine a ManualOutput and keeps a raw pointer to it. After the
        // move the engine owns it, so output is only usable while that engine stays initialised.
        form = std::make_unique<MainForm>(appDir, engine, host, [this](audio::Engine& e) {
            auto out = std::make_unique<audio::ManualOutput>();
            output = out.get();
            return e.Init(std::move(out));
        });
        // FormCreate loads the list and settings and opens the stored row. If it fails, the
        // failure is recorded, but the deck is still returned.
        EXPECT_TRUE(form->FormCreate());
        return *form->velmora;
    }
    // Starts with rows a, b, c (mono 0, 0, 1) and opens row 0.
    VelmoraDeck& startWithThreeRows()
    {
        writeList({row("a", file("a")), row("b", file("b")), row("c", file("c"), "1")});
        VelmoraDeck& d = start();
        // This is set after start() because FormCreate runs with whatever phase the music deck
        // has. With the music deck idle, the click writes this deck's title and time labels.
        form->music->PhaseMP = Phase::Idle; // the music deck stopped: the displays are this deck's
        list().click(0);
        return d;
    }

    ui::ListBox& list() { return form->LMDListBox4; }
    ui::Slider& slider(const char* n) { return form->controls().slider(n); }
    ui::Lamp& lamp(const char* n) { return form->controls().lamp(n); }
    std::string label(const char* n) { return form->controls().label(n).text(); }
    float attribute(audio::Attrib a)
    {
        // The -99 survives when the attribute cannot be read, for instance with no stream. No
        // volume or pan tested here can equal it.
        float v = -99;
        engine.ChannelGetAttribute(form->velmora->StreamVL, a, v);
        return v;
    }

    fs::path dir;
    std::string appDir;
    audio::Engine engine;
    audio::ManualOutput* output = nullptr;
    test::FakeHost host;
    std::unique_ptr<MainForm> form;
};

// --- program load --------------------------------------------------------------------

TEST_F(VelmoraDeckTest, FirstRunOpensTheDemoRowWithItsMixAndNoEffects)
{
    // With no list file, the deck falls back to the demo track. GainFX staying 0 shows that no
    // effects are attached on this opening.
    VelmoraDeck& d = start();
    EXPECT_EQ(d.RowVL, 0);
    EXPECT_EQ(d.PhaseVL, Phase::Loaded);
    EXPECT_EQ(d.FileVL, appDir + "demovl.mp3");
    ASSERT_NE(d.StreamVL, 0u);
    EXPECT_EQ(d.GainFX, 0u);
    EXPECT_EQ(slider("AdvTrackBar2").position(), 50);
    EXPECT_EQ(slider("AdvTrackBar21").position(), 50);
    EXPECT_EQ(slider("AdvTrackBar22").position(), 15);
    for (const char* band : {"AdvTrackBar20", "AdvTrackBar19", "AdvTrackBar17", "AdvTrackBar18",
                             "AdvTrackBar16", "AdvTrackBar15", "AdvTrackBar14", "AdvTrackBar13"})
        EXPECT_EQ(slider(band).position(), 15) << band;
    // The master bar at 50 gives a volume of 50/100 = 0.5.
    EXPECT_FLOAT_EQ(attribute(audio::Attrib::Volume), 0.5f);
    // The position bar spans the byte positions 0 to length-1 of the opened stream.
    EXPECT_EQ(slider("AdvTrackBar24").max(),
              static_cast<std::int64_t>(engine.ChannelGetLength(d.StreamVL)) - 1);
    EXPECT_FALSE(lamp("VrLed5").lit());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(VelmoraDeckTest, StoredPositionIsRestoredPausedWithTheTitle)
{
    writeList({row("a", file("a")), row("b", file("b"), "1")});
    // This selects row 1 and stores a byte position of 20000 for it.
    writeSettings(1, 20000);
    VelmoraDeck& d = start();
    EXPECT_EQ(d.RowVL, 1);
    EXPECT_TRUE(lamp("VrLed7").lit()); // mono row: lamp on before the open
    // One second of 16-bit mono is 44100 × 2 bytes; a stereo decode would be twice that.
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 2); // decoded to mono
    EXPECT_EQ(engine.ChannelGetPosition(d.StreamVL), 20000u);
    EXPECT_EQ(slider("AdvTrackBar24").position(), 20000);
    EXPECT_TRUE(lamp("VrLed5").lit());
    EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
    EXPECT_EQ(label("Label17"), "b");
}

TEST_F(VelmoraDeckTest, SelectionBeyondTheListOpensNothing)
{
    writeList({row("a", file("a"))});
    // Index 5 lies past the single row, so nothing opens and RowVL keeps -1.
    writeSettings(5, 0);
    VelmoraDeck& d = start();
    EXPECT_EQ(d.StreamVL, 0u);
    EXPECT_EQ(d.RowVL, -1);
    // A mixer move with no opened row writes into no row.
    slider("AdvTrackBar2").setPosition(10);
    EXPECT_EQ(savedList(), RowList{row("a", file("a"))});
    d.OpenRowVL(VelmoraDeck::Variant::Selection); // no selection: nothing
    EXPECT_EQ(d.RowVL, -1);
}

TEST_F(VelmoraDeckTest, EmptyListKeepsTheFullTimeAndOpensNothing)
{
    // With an empty list, the delete, down and up buttons below must do nothing and leave the
    // count at 0.
    writeList({});
    VelmoraDeck& d = start();
    EXPECT_EQ(label("Label30"), "00:00:00");
    EXPECT_EQ(d.StreamVL, 0u);
    form->controls().button("LMDSpeedButton22").click();
    form->controls().button("LMDSpeedButton19").click();
    form->controls().button("LMDSpeedButton20").click();
    EXPECT_EQ(list().count(), 0u);
}

// --- opening a row ----------------------------------------------------------------

TEST_F(VelmoraDeckTest, SelectingARowFillsInMissingLengthsAndSavesThem)
{
    // Row b has empty length text and an empty dlinna, so opening it must fill both in.
    writeList({row("a", file("a")), row("b", file("b"), "0", "50;100;15;15;15;15;15;15;15;15;15", "", "")});
    VelmoraDeck& d = start();
    form->music->PhaseMP = Phase::Idle; // the music deck stopped: the displays are this deck's
    list().click(1);
    EXPECT_EQ(d.RowVL, 1);
    const RowList saved = savedList();
    EXPECT_EQ(ReadField(saved[1], 1), "00:00:01");
    EXPECT_EQ(ReadField(saved[1], 16), "1");
    // Label30 sums both one-second rows: 1 + 1 gives 00:00:02.
    EXPECT_EQ(label("Label30"), "00:00:02");
    EXPECT_EQ(label("Label17"), "b");
    EXPECT_EQ(label("Label18"), "- 00:00:01/00:00:00");
    EXPECT_EQ(slider("AdvTrackBar24").position(), 0);
}

TEST_F(VelmoraDeckTest, AFileThatCannotBeOpenedGivesNoStreamAndNoMessage)
{
    // The path points at a file that does not exist, and the lengths are empty.
    writeList({row("a", file("a")), row("gone", appDir + "missing.wav", "0",
                                         "50;100;15;15;15;15;15;15;15;15;15", "", "")});
    VelmoraDeck& d = start();
    list().click(1);
    EXPECT_EQ(d.StreamVL, 0u);
    EXPECT_TRUE(host.messages.empty());
    // With no stream, the position bar's maximum falls to 0.
    EXPECT_EQ(slider("AdvTrackBar24").max(), 0);
    // Lengths stay empty for a later opening; the mix is still saved.
    slider("AdvTrackBar21").setPosition(30);
    const RowList saved = savedList();
    EXPECT_EQ(ReadField(saved[1], 1), "");
    EXPECT_EQ(ReadField(saved[1], 16), "");
    EXPECT_EQ(ReadField(saved[1], 5), "30");
}

TEST_F(VelmoraDeckTest, MonoLampFollowsEachOpenedRowBeforeTheFileOpens)
{
    VelmoraDeck& d = startWithThreeRows();
    EXPECT_FALSE(lamp("VrLed7").lit());
    // This is a stereo row: 44100 frames × 2 channels × 2 bytes.
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 4);
    list().click(2);
    EXPECT_TRUE(lamp("VrLed7").lit());
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 2);
    list().click(0);
    EXPECT_FALSE(lamp("VrLed7").lit());
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 4);
    const RowList saved = savedList();
    EXPECT_EQ(ReadField(saved[0], 3), "0");
    EXPECT_EQ(ReadField(saved[2], 3), "1");
}

TEST_F(VelmoraDeckTest, OpeningAttachesTheEffectsWithTheRowsMix)
{
    // The mix reads pan 20, master 200, gain 3, and eq1 to eq8 as 0 to 6 followed by 77.
    writeList({row("a", file("a"), "0", "20;200;3;0;1;2;3;4;5;6;77")});
    VelmoraDeck& d = start();
    list().click(0);
    ASSERT_NE(d.GainFX, 0u);
    audio::CompressorParams comp;
    ASSERT_TRUE(engine.FXGetParameters(d.GainFX, comp));
    // The gain field maps to compressor dB as value minus 15: 3 - 15 = -12.
    EXPECT_FLOAT_EQ(comp.fGain, -12.0f);
    EXPECT_FLOAT_EQ(comp.fThreshold, -20.0f); // the rest keeps the compressor's defaults
    // Each band's gain is its field minus 15: 0 gives -15, up to 6 giving -9. The 77 is clamped to
    // 30 first, giving +15.
    const float want[8] = {-15, -14, -13, -12, -11, -10, -9, 15};
    for (int k = 0; k < 8; ++k) {
        audio::ParamEqParams eq;
        ASSERT_TRUE(engine.FXGetParameters(d.EqFX[k], eq));
        EXPECT_FLOAT_EQ(eq.fCenter, VelmoraDeck::kBandCentres[k]) << k;
        EXPECT_FLOAT_EQ(eq.fBandwidth, 3.0f) << k;
        EXPECT_FLOAT_EQ(eq.fGain, want[k]) << k;
    }
    // Pan maps as (20 - 50) / 50 = -0.6.
    EXPECT_FLOAT_EQ(attribute(audio::Attrib::Pan), -0.6f);
    // Out-of-range values are clamped by the bars and written back clamped.
    EXPECT_EQ(slider("AdvTrackBar21").position(), 100);
    // Master 200 is clamped to the bar's maximum of 100.
    EXPECT_EQ(form->levels.FadeOutVL, 100);
    const RowList saved = savedList();
    EXPECT_EQ(ReadField(saved[0], 14), "30");
    EXPECT_EQ(ReadField(saved[0], 5), "100");
}

TEST_F(VelmoraDeckTest, PlayVariantResetsThePositionAndAlwaysWritesTheTitle)
{
    // This raw row stores a position of 12345 in field 15.
    writeList({"a;00:00:01;" + file("a") + ";0;50;100;15;15;15;15;15;15;15;15;15;12345;1"});
    VelmoraDeck& d = start();
    // With the music deck started, a Selection opening leaves the title label to it.
    form->music->PhaseMP = Phase::Started; // the music deck owns the displays
    list().setItemIndex(0);
    form->controls().label("Label17").setText("music");
    d.OpenRowVL(VelmoraDeck::Variant::Selection);
    EXPECT_EQ(label("Label17"), "music");
    d.OpenRowVL(VelmoraDeck::Variant::Play);
    EXPECT_EQ(label("Label17"), "a");
    // The Play variant writes position 0 back into the row.
    EXPECT_EQ(ReadField(savedList()[0], 15), "0");
}

TEST_F(VelmoraDeckTest, WhilePlayingAClickMovesOnlyTheHighlight)
{
    VelmoraDeck& d = startWithThreeRows();
    const auto stream = d.StreamVL;
    // In the Play state a click only moves the highlight; the playing row stays opened.
    form->velmora->StateVL = VlState::Play;
    list().click(1);
    EXPECT_EQ(list().itemIndex(), 1);
    EXPECT_EQ(d.RowVL, 0);
    EXPECT_EQ(d.StreamVL, stream);
    EXPECT_EQ(label("Label17"), "a");
    // The mixer still edits the playing row.
    slider("AdvTrackBar21").setPosition(40);
    const RowList saved = savedList();
    EXPECT_EQ(ReadField(saved[0], 5), "40");
    EXPECT_EQ(ReadField(saved[1], 5), "100");
}

TEST_F(VelmoraDeckTest, FullTimeAddsTheNonEmptyLengthsAndWrapsAtADay)
{
    // The lengths are 86400, "3600x" and empty. 86400 + 3600 = 90000 s, and dropping one whole day
    // leaves 3600 s = 01:00:00. That holds only if "3600x" counts as 3600 and the empty field adds
    // nothing.
    writeList({row("a", file("a"), "0", "50;100;15;15;15;15;15;15;15;15;15", "", "86400"),
               row("b", file("b"), "0", "50;100;15;15;15;15;15;15;15;15;15", "", "3600x"),
               row("c", file("c"), "0", "50;100;15;15;15;15;15;15;15;15;15", "", "")});
    start();
    EXPECT_EQ(label("Label30"), "01:00:00");
    // Clearing the label first shows that summtimevl recomputes the total rather than leaving the
    // old text.
    form->controls().label("Label30").setText("");
    form->controls().button("summtimevl").click();
    EXPECT_EQ(label("Label30"), "01:00:00");
}

// --- mixer ---------------------------------------------------------------------------

TEST_F(VelmoraDeckTest, EachMixerBarReachesTheStreamAndIsSavedAtOnce)
{
    VelmoraDeck& d = startWithThreeRows();
    slider("AdvTrackBar17").setPosition(30); // eq3
    audio::ParamEqParams eq;
    ASSERT_TRUE(engine.FXGetParameters(d.EqFX[2], eq));
    // eq3 at 30 gives 30 - 15 = +15 dB on the third band, EqFX[2].
    EXPECT_FLOAT_EQ(eq.fGain, 15.0f);
    EXPECT_EQ(ReadField(savedList()[0], 9), "30");

    slider("AdvTrackBar21").setPosition(40);
    // The volume is 40/100.
    EXPECT_FLOAT_EQ(attribute(audio::Attrib::Volume), 0.4f);
    EXPECT_EQ(ReadField(savedList()[0], 5), "40");

    slider("AdvTrackBar22").setPosition(0);
    audio::CompressorParams comp;
    ASSERT_TRUE(engine.FXGetParameters(d.GainFX, comp));
    // The gain is 0 - 15 dB.
    EXPECT_FLOAT_EQ(comp.fGain, -15.0f);
    EXPECT_EQ(ReadField(savedList()[0], 6), "0");

    slider("AdvTrackBar2").setPosition(100);
    // The pan is (100 - 50) / 50 = 1.
    EXPECT_FLOAT_EQ(attribute(audio::Attrib::Pan), 1.0f);
    EXPECT_EQ(ReadField(savedList()[0], 4), "100");
}

TEST_F(VelmoraDeckTest, MonoChangesLampAndRowButNotTheOpenStream)
{
    VelmoraDeck& d = startWithThreeRows();
    const auto stream = d.StreamVL;
    // The mono button flips the row's field 3 and the lamp. The stream already open keeps its
    // stereo decode.
    form->controls().button("LMDSpeedButton34").click();
    EXPECT_TRUE(lamp("VrLed7").lit());
    EXPECT_EQ(ReadField(savedList()[0], 3), "1");
    EXPECT_EQ(d.StreamVL, stream);
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 4);
    list().click(0); // the next opening decodes to mono
    EXPECT_EQ(engine.ChannelGetLength(d.StreamVL), 44100u * 2);
}

TEST_F(VelmoraDeckTest, ResetRestoresTheDefaultMixAndKeepsMono)
{
    // This row carries a non-default mix and mono 1. Reset must restore the row() default mix
    // while keeping mono.
    writeList({row("c", file("c"), "1", "10;30;2;0;30;7;9;1;2;3;4")});
    VelmoraDeck& d = start();
    list().click(0);
    form->controls().button("LMDSpeedButton33").click();
    EXPECT_TRUE(lamp("VrLed7").lit());
    EXPECT_EQ(savedList()[0], row("c", file("c"), "1", "50;100;15;15;15;15;15;15;15;15;15"));
    // Master 100 gives volume 1.0, and eq2 at 15 gives 15 - 15 = 0 dB.
    EXPECT_FLOAT_EQ(attribute(audio::Attrib::Volume), 1.0f);
    audio::ParamEqParams eq;
    ASSERT_TRUE(engine.FXGetParameters(d.EqFX[1], eq));
    EXPECT_FLOAT_EQ(eq.fGain, 0.0f);
}

TEST_F(VelmoraDeckTest, AFailedSaveReachesTheCallerWithTheRowChangedInMemory)
{
    startWithThreeRows();
    // Once a directory stands where the list file was, every later save throws FileError.
    fs::remove(dir / "programm/NOT.vl1");
    fs::create_directory(dir / "programm/NOT.vl1"); // cannot be replaced by a file
    EXPECT_THROW(slider("AdvTrackBar21").setPosition(20), FileError);
    // The list box row already holds 20 when the save throws.
    EXPECT_EQ(list().field(0, 5), "20");
    // An opening gathers its saves into one; its failure still surfaces,
    // after the row has been opened.
    EXPECT_THROW(list().click(1), FileError);
    EXPECT_EQ(form->velmora->RowVL, 1);
    EXPECT_NE(form->velmora->GainFX, 0u);
    fs::remove(dir / "programm/NOT.vl1");
}

// Saves held (a tick of remote control): the file is written once, when the
// hold ends, with what the list holds then; a failed write surfaces then.
TEST_F(VelmoraDeckTest, HeldSavesAreWrittenOnceWhenTheHoldEnds)
{
    startWithThreeRows();
    const RowList before = savedList();
    // Holds nest: only the release matching the first hold writes.
    form->holdSaves();
    form->holdSaves();
    slider("AdvTrackBar21").setPosition(20);
    slider("AdvTrackBar21").setPosition(30);
    form->releaseSaves();
    EXPECT_EQ(savedList(), before); // the inner hold ended, not the outer
    EXPECT_EQ(list().field(0, 5), "30");
    form->releaseSaves();
    // The file is written once, holding the list as it stood when the outer hold ended, including
    // the 30.
    EXPECT_EQ(savedList(), list().rows());

    form->holdSaves();
    slider("AdvTrackBar21").setPosition(40);
    fs::remove(dir / "programm/NOT.vl1");
    fs::create_directory(dir / "programm/NOT.vl1"); // cannot be replaced by a file
    EXPECT_THROW(form->releaseSaves(), FileError);
    // The hold is cleared even though its write threw.
    EXPECT_FALSE(form->savesHeld());
    fs::remove(dir / "programm/NOT.vl1");
}

// --- list edits ----------------------------------------------------------------------

TEST_F(VelmoraDeckTest, MovesFollowTheOpenedRowAndAreRefusedWhilePlaying)
{
    VelmoraDeck& d = startWithThreeRows();
    auto& c = form->controls();
    c.button("LMDSpeedButton19").click(); // a down: b a c
    // Both the highlight and the opened row follow a to index 1.
    EXPECT_EQ(list().itemIndex(), 1);
    EXPECT_EQ(d.RowVL, 1);
    EXPECT_EQ(list().field(1, 0), "a");
    list().setItemIndex(2);
    c.button("LMDSpeedButton20").click(); // c up: b c a
    EXPECT_EQ(list().itemIndex(), 1);
    // The opened row a has been pushed down to index 2.
    EXPECT_EQ(d.RowVL, 2);
    slider("AdvTrackBar21").setPosition(33);
    EXPECT_EQ(list().field(2, 5), "33"); // still row a

    c.button("LMDSpeedButton19").click(); // c down again: b a c
    c.button("LMDSpeedButton19").click(); // last row: refused
    EXPECT_EQ(list().itemIndex(), 2);
    list().setItemIndex(0);
    c.button("LMDSpeedButton20").click(); // first row: refused
    EXPECT_EQ(list().field(0, 0), "b");

    // In the Started phase, moves are refused.
    d.PhaseVL = Phase::Started;
    c.button("LMDSpeedButton19").click();
    EXPECT_EQ(list().field(0, 0), "b");
}

TEST_F(VelmoraDeckTest, DeletionSelectsTheNeighbourAndOpensIt)
{
    struct Case {
        long long selected;
        long long wantSelected;
        std::string wantOpened;
    };
    // Each case gives the selected index, the selection expected after deletion, and the row then
    // opened. Deleting the last row selects the one above it; other deletions keep the index,
    // which now holds the next row.
    for (const Case& k : {Case{2, 1, "b"}, Case{0, 0, "b"}, Case{1, 1, "c"}}) {
        VelmoraDeck& d = startWithThreeRows();
        list().setItemIndex(k.selected);
        form->controls().button("LMDSpeedButton22").click();
        EXPECT_EQ(list().count(), 2u) << k.selected;
        EXPECT_EQ(list().itemIndex(), k.wantSelected) << k.selected;
        EXPECT_EQ(list().field(d.RowVL, 0), k.wantOpened) << k.selected;
        EXPECT_EQ(label("Label30"), "00:00:02");
        // Each case rebuilds the list file and the form, so the form is dropped and the engine
        // freed before the next start() initialises it again.
        form.reset();
        engine.Free();
    }
}

TEST_F(VelmoraDeckTest, DeletionWhilePausedKeepsMixerOffOtherRows)
{
    VelmoraDeck& d = startWithThreeRows();
    auto& del = form->controls().button("LMDSpeedButton22");
    form->velmora->StateVL = VlState::Pause; // restored paused: deletions allowed, nothing opens
    list().setItemIndex(0);
    del.click(); // the opened row a is gone
    // The opened row is gone, so RowVL is -1 and the mixer move below writes into neither
    // remaining row.
    EXPECT_EQ(d.RowVL, -1);
    slider("AdvTrackBar21").setPosition(10);
    EXPECT_EQ(list().field(0, 5), "100");
    EXPECT_EQ(list().field(1, 5), "100");

    list().setItemIndex(1);
    d.OpenRowVL(VelmoraDeck::Variant::Selection); // opens c (index 1)
    list().setItemIndex(0);
    del.click(); // a row above the opened one goes
    // Deleting a row above the opened one shifts its index down by one, from 1 to 0.
    EXPECT_EQ(d.RowVL, 0);
    EXPECT_EQ(list().field(d.RowVL, 0), "c");
    del.click(); // the last row stays
    EXPECT_EQ(list().count(), 1u);
}

TEST_F(VelmoraDeckTest, DragMovesTheRowWithinTheListAndFollowsTheOpenedRow)
{
    VelmoraDeck& d = startWithThreeRows();
    // dragStart keeps the dragged row's index in the list's tag. Each dragOver moves the row one
    // step, updating both the tag and RowVL.
    d.dragStart(0);
    d.dragOver(1);
    d.dragOver(2); // b c a
    EXPECT_EQ(list().field(2, 0), "a");
    EXPECT_EQ(d.RowVL, 2);
    EXPECT_EQ(list().tag(), 2);
    d.dragOver(3); // below the last row: nothing moves
    d.dragOver(-1);
    EXPECT_EQ(list().field(2, 0), "a");
    d.dragEnd();
    EXPECT_EQ(list().tag(), -1);
    d.dragOver(0); // no drag under way
    EXPECT_EQ(list().field(2, 0), "a");

    // In the Started phase a drag moves nothing.
    d.PhaseVL = Phase::Started;
    d.dragStart(2);
    d.dragOver(0);
    EXPECT_EQ(list().field(2, 0), "a");
}

// --- the sound --------------------------------------------------------------------------

// A 1 kHz tone quiet enough to stay below the compressor's threshold even
// when boosted, so the band's gain is all that changes its level.
TEST_F(VelmoraDeckTest, BandFourAtThirtyBoostsOneKilohertzByFifteenDecibels)
{
    // This tone runs 2 seconds at amplitude 0.005, so 8192 frames of rendering stay inside it.
    at::writeAudio(file("tone"), at::kWav16, 44100, 2, 44100 * 2, at::sine(1000, 0.005, 44100));
    writeList({row("flat", file("tone"), "0", "50;100;15;15;15;15;15;15;15;15;15"),
               row("boost", file("tone"), "0", "50;100;15;15;15;15;30;15;15;15;15")});
    VelmoraDeck& d = start();

    // level() opens row r, plays it from the start, renders 8192 frames and measures channel ch's
    // 1 kHz amplitude from frame 2048, leaving the opening frames out.
    const auto level = [&](long long r, int ch) {
        list().click(r);
        EXPECT_TRUE(engine.ChannelPlay(d.StreamVL, false));
        const std::vector<float> out = output->render(8192);
        // 4410 frames hold exactly 100 cycles of 1 kHz.
        return at::amplitude(out, ch, 1000, 2048, 4410);
    };
    const double flat = level(0, 0);
    const double boost = level(1, 0);
    ASSERT_GT(flat, 0.001);
    // Band four at 30 is 30 - 15 = +15 dB, so the boosted-to-flat ratio should be about 15 dB.
    EXPECT_NEAR(at::dB(boost / flat), 15.0, 0.5);

    // Pan 0 on the still-playing boost row keeps the left level and drops the right below 1/1000
    // of it, which is 60 dB down.
    slider("AdvTrackBar2").setPosition(0);
    EXPECT_EQ(list().field(1, 4), "0");
    // Rendering continues the same boost stream from where the last render stopped.
    const std::vector<float> out = output->render(8192);
    EXPECT_NEAR(at::amplitude(out, 0, 1000, 2048, 4410), boost, boost * 0.05);
    EXPECT_LT(at::amplitude(out, 1, 1000, 2048, 4410), boost * 1e-3);
}

} // namespace
} // namespace vl
