// The add-tracks and edit-program dialogs on a started player, fed audio
// files generated into a folder of the test.

#include "player/dialogs/addtracks.h"
#include "player/dialogs/editprogram.h"
#include "player/programs/programpanels.h"
#include "player/controls/controltable.h"
#include "player/slots/slots.h"
#include "player/velmora/velmoradeck.h"
#include "tests/audio/fakepreview.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vl {
namespace {

namespace fs = std::filesystem;
using audio::test::kWav16;
using audio::test::sine;
using audio::test::writeAudio;

// Helpers with no player: sizes, rows and the mask.
TEST(TrackDialogText, SizeTextCountsWholeKilobytesThenMegabytesPast1024)
{
    // Below 1049600 bytes (1025 × 1024) the text is bytes / 1024 rounded down, so both 1048576 and
    // 1049599 read 1024 Kb. From there on it shows whole megabytes, rounded down: 5000000 /
    // 1048576 is 4.77, shown as 4 Mb.
    const struct {
        std::uintmax_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Kb"},          {1023, "0 Kb"},          {1048576, "1024 Kb"},
        {1049599, "1024 Kb"}, {1049600, "1 Mb"},       {5000000, "4 Mb"},
        {3221225472ull, "3072 Mb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(TrackDialogText, RowsCarryNameTimeAndWholeSeconds)
{
    // 61999 ms is truncated to 61 s and shown as 00:01:01. The name is the file name less its last
    // four characters. The Velmora row puts 0;50;100, nine 15s and a 0 between the path and the
    // seconds, so the seconds land in field 16. A slot row is path;100;name.
    EXPECT_EQ(MusicRow("/m/Intro.mp3", 61999), "Intro;00:01:01;/m/Intro.mp3;61");
    EXPECT_EQ(VelmoraRow("/m/Intro.mp3", 61999),
              "Intro;00:01:01;/m/Intro.mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;61");
    EXPECT_EQ(SlotRow("/m/Intro.mp3"), "/m/Intro.mp3;100;Intro");
    // A name matched by "*wav" without a dot loses four characters all the same.
    EXPECT_EQ(MusicRow("/m/songwav", 999), "son;00:00:00;/m/songwav;0");
    // Past a day the time text wraps; the seconds do not.
    EXPECT_EQ(MusicRow("/m/long.wav", 90000000), "long;01:00:00;/m/long.wav;90000");
}

TEST(TrackDialogText, MaskListsMp3AndAnythingEndingInWav)
{
    // .mp3 matches in either case, but mp3 alone does not. On the wav side, any name ending in
    // those three letters matches, the bare word included.
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"a.mp3", true},  {"LOUD.MP3", true}, {"x.wav", true},      {"songwav", true},
        {"wav", true},    {"a.flac", false},  {"mp3", false},       {"a.mp3.txt", false},
        {"a.wave", false}, {"notes.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, kTrackMask), c.listed) << c.name;
}

TEST(TrackDialogText, PathsThatWouldBreakARowAreRefused)
{
    // An empty reason means the path is accepted. A semicolon anywhere, in a folder name too,
    // yields a reason that quotes ";", and a line break yields one naming it.
    EXPECT_EQ(UnsafePathReason("/m/plain name.wav"), "");
    EXPECT_NE(UnsafePathReason("/m/a;b.wav").find("\";\""), std::string::npos);
    EXPECT_NE(UnsafePathReason("/m;x/a.wav").find("\";\""), std::string::npos);
    EXPECT_NE(UnsafePathReason("/m/a\nb.wav").find("line break"), std::string::npos);
}

// Starts a player over the fixture's appDir, with the music folder created before start so that
// the dialogs can list it.
class DialogsTest : public test::PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        // music ends in a slash, so the helpers append file names directly.
        music = appDir + "music/";
        fs::create_directories(music);
        start();
    }

    // A mono 8 kHz WAV of exactly ms milliseconds.
    std::string track(const std::string& name, std::int64_t ms)
    {
        const std::string p = music + name;
        // 8 frames per millisecond at 8000 Hz makes the length exactly ms; the 440 Hz sine at 0.3
        // is only content.
        writeAudio(p, kWav16, 8000, 1, static_cast<std::size_t>(ms * 8), sine(440, 0.3, 8000));
        return p;
    }
    std::string junk(const std::string& name)
    {
        const std::string p = music + name;
        // Text content under an audio name: the player is expected to fail to open it.
        std::ofstream(p) << "not audio at all";
        return p;
    }
    // Lists the folder and ticks the files of the given names.
    void tick(TrackDialog& d, std::initializer_list<const char*> names)
    {
        // setFolder rebuilds the entries, so the ticks apply to a fresh listing. An ASSERT failure
        // here returns from the helper only, not from the test.
        d.CheckFileListBoxEx1.setFolder(music);
        const auto& e = d.CheckFileListBoxEx1.entries();
        for (const char* n : names) {
            const auto it = std::find_if(e.begin(), e.end(), [&](const auto& x) { return x.name == n; });
            ASSERT_NE(it, e.end()) << n;
            d.CheckFileListBoxEx1.setChecked(static_cast<std::size_t>(it - e.begin()), true);
        }
    }
    // change with the matching index moves the selection as a click would, which fills the length
    // and size labels. A name not found leaves everything as it was.
    void select(TrackDialog& d, const char* name)
    {
        d.CheckFileListBoxEx1.setFolder(music);
        const auto& e = d.CheckFileListBoxEx1.entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name)
                d.CheckFileListBoxEx1.change(static_cast<long long>(i));
    }
    // Stands in for the music deck's total: the visible playlist's sum.
    void probeMusicTotal(TrackDialog& d)
    {
        // Replaces the dialog's summtimempClick callback. Each call counts once and writes the sum
        // of field 3, the seconds of a music row, of whichever playlist is visible into Label29.
        // If fullTime gives no value, the label keeps its text.
        d.summtimempClick = [this] {
            ++musicTotals;
            ui::ListBox& shown = form->LMDListBox1.visible() ? form->LMDListBox1 : form->LMDListBox2;
            if (auto t = MainForm::fullTime(shown, 3))
                form->controls().label("Label29").setText(*t);
        };
    }
    // Reads a label of the main form by its control name.
    std::string label(const char* name) { return form->controls().label(name).text(); }

    std::string music;
    int musicTotals = 0;
};

TEST_F(DialogsTest, FileListShowsMaskedFilesAndEveryAudioFileInNameOrder)
{
    track("b.wav", 100);
    track("A.mp3", 100); // not really MP3 data; the list goes by the name
    track("songwav", 100);
    // Audio under any other name is listed by its content.
    writeAudio(music + "c.flac", audio::test::kFlac, 8000, 1, 800, sine(440, 0.3, 8000));
    // An odd extension, yet audio content: listed all the same.
    track("voice.memo", 100);
    junk("notes.txt");
    junk("fake.flac");
    // A directory named like a WAV file must not be listed.
    fs::create_directories(music + "folder.wav");
    AddTracksDialog dlg(*form);
    dlg.CheckFileListBoxEx1.setFolder(music);
    std::vector<std::string> names;
    for (const auto& e : dlg.CheckFileListBoxEx1.entries())
        names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"A.mp3", "b.wav", "c.flac", "songwav", "voice.memo"}));
    // A fresh listing selects nothing: the index is -1.
    EXPECT_EQ(dlg.CheckFileListBoxEx1.itemIndex(), -1);

    // Button 2 ticks every entry and button 3 clears them all.
    dlg.AdvSmoothButton2Click();
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 5u);
    dlg.AdvSmoothButton3Click();
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 0u);

    // A missing folder yields an empty list, with no error reported.
    dlg.CheckFileListBoxEx1.setFolder(appDir + "no such folder");
    EXPECT_EQ(dlg.CheckFileListBoxEx1.count(), 0u);
}

TEST_F(DialogsTest, SelectingAFileShowsItsLengthAndSize)
{
    track("intro.wav", 61999); // 495 992 frames of 2 bytes + 44 header bytes
    EditProgramDialog dlg(*form);
    select(dlg, "intro.wav");
    EXPECT_EQ(dlg.LMDLabel5.text(), "00:01:01");
    // 495992 × 2 + 44 = 992028 bytes, and 992028 / 1024 = 968.8, shown rounded down as 968 Kb.
    EXPECT_EQ(dlg.LMDLabel6.text(), "968 Kb");

    // A file the player cannot open: the error names it; no stale figures.
    junk("broken.wav");
    select(dlg, "broken.wav");
    // The error goes to the host's fileErrors list, and both labels are cleared rather than left
    // showing intro.wav.
    ASSERT_EQ(host.fileErrors.size(), 1u);
    EXPECT_EQ(host.fileErrors[0], "Cannot open \"" + music + "broken.wav\": no audio in it that the "
                                  "player can read.");
    EXPECT_EQ(dlg.LMDLabel5.text(), "");
    EXPECT_EQ(dlg.LMDLabel6.text(), "");
}

TEST_F(DialogsTest, AddTracksAppendsTickedFilesToEitherPlaylist)
{
    const std::string intro = track("intro.wav", 61999);
    track("skip.wav", 2000);
    const std::string outro = track("outro.wav", 3500);
    AddTracksDialog dlg(*form);
    probeMusicTotal(dlg);

    // Nothing ticked: nothing changes.
    dlg.CheckFileListBoxEx1.setFolder(music);
    // PL1 holds only its demo row beforehand, and it still does.
    dlg.AdvSmoothButton7Click();
    EXPECT_EQ(form->LMDListBox1.count(), 1u);

    tick(dlg, {"intro.wav", "outro.wav"});
    dlg.AdvSmoothButton7Click();
    // The rows follow list order, not tick order; skip.wav is unticked and absent.
    EXPECT_EQ(form->LMDListBox1.rows(),
              (RowList{"demovl;00:01:16;demovl.mp3;76", "intro;00:01:01;" + intro + ";61",
                       "outro;00:00:03;" + outro + ";3"}));
    // The total is recomputed once per appended row. 76 + 61 + 3 = 140 s gives 00:02:20.
    EXPECT_EQ(musicTotals, 2);
    EXPECT_EQ(label("Label29"), "00:02:20");
    // The ticks stay and the selection rests on the last appended file.
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 2u);
    EXPECT_EQ(dlg.CheckFileListBoxEx1.selectedPath(), outro);

    // Again: the same files a second time, no duplicate check.
    dlg.AdvSmoothButton7Click();
    // The second press appends the same two rows again: 3 + 2.
    EXPECT_EQ(form->LMDListBox1.count(), 5u);

    // To PL2 while PL1 is shown: PL2 grows, the shown total stays PL1's.
    dlg.AdvSmoothButton1Click();
    EXPECT_EQ(form->LMDListBox2.count(), 3u);
    EXPECT_EQ(form->LMDListBox2.rows()[2], "outro;00:00:03;" + outro + ";3");
    // 204 s = 76 + 61 + 3 + 61 + 3, the sum of PL1's five rows. The PL2 append did not change the
    // label.
    EXPECT_EQ(label("Label29"), "00:03:24");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.fileErrors.empty());
}

TEST_F(DialogsTest, EditAppendsToEveryListAndUnticksAfterwards)
{
    const std::string intro = track("intro.wav", 61999);
    const std::string outro = track("outro.wav", 3500);
    EditProgramDialog dlg(*form);
    probeMusicTotal(dlg);
    const std::string shownTotal = label("Label29");

    // PL2 while PL1 is shown: the total is not recomputed at all.
    tick(dlg, {"intro.wav", "outro.wav"});
    // Button 1 appends to PL2. Unlike the add-tracks dialog, this dialog clears its ticks
    // afterwards.
    dlg.AdvSmoothButton1Click();
    EXPECT_EQ(form->LMDListBox2.count(), 3u);
    EXPECT_EQ(musicTotals, 0);
    EXPECT_EQ(label("Label29"), shownTotal);
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 0u);

    // PL1, the shown one: recomputed after each row.
    tick(dlg, {"intro.wav"});
    // Button 7 appends to PL1. 76 + 61 = 137 s gives 00:02:17.
    dlg.AdvSmoothButton7Click();
    EXPECT_EQ(form->LMDListBox1.rows().back(), "intro;00:01:01;" + intro + ";61");
    EXPECT_EQ(musicTotals, 1);
    EXPECT_EQ(label("Label29"), "00:02:17");

    // The Velmora list: its own row format and its total.
    tick(dlg, {"intro.wav", "outro.wav"});
    // Button 5 appends to the Velmora list in LMDListBox4. Its sum goes to Label30, not Label29.
    dlg.AdvSmoothButton5Click();
    EXPECT_EQ(form->LMDListBox4.rows()[1],
              "intro;00:01:01;" + intro + ";0;50;100;15;15;15;15;15;15;15;15;15;0;61");
    EXPECT_EQ(form->LMDListBox4.rows()[2],
              "outro;00:00:03;" + outro + ";0;50;100;15;15;15;15;15;15;15;15;15;0;3");
    EXPECT_EQ(label("Label30"), "00:02:20");
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 0u);
}

TEST_F(DialogsTest, BadFileStopsTheAppendThereAndKeepsWhatWasAdded)
{
    const std::string a = track("a.wav", 1000);
    junk("b broken.wav");
    track("c.wav", 1000);
    EditProgramDialog edit(*form);
    tick(edit, {"a.wav", "b broken.wav", "c.wav"});
    // The broken file ends the loop: c.wav is never tried, and the row for a.wav that came before
    // it stays.
    edit.AdvSmoothButton5Click();
    ASSERT_EQ(form->LMDListBox4.count(), 2u);
    EXPECT_EQ(form->LMDListBox4.rows()[1].substr(0, 2), "a;");
    // Named once, with the reason.
    ASSERT_EQ(host.fileErrors.size(), 1u);
    EXPECT_EQ(host.fileErrors[0], "Cannot open \"" + music + "b broken.wav\": no audio in it that "
                                  "the player can read.");
    // The ticks keep their state; the selection shows the file at fault.
    EXPECT_EQ(edit.CheckFileListBoxEx1.checkedCount(), 3u);
    EXPECT_EQ(edit.CheckFileListBoxEx1.selectedPath(), music + "b broken.wav");

    AddTracksDialog add(*form);
    tick(add, {"a.wav", "b broken.wav", "c.wav"});
    // The add-tracks dialog stops the same way for PL2: one row is added and a second error is
    // reported.
    add.AdvSmoothButton1Click();
    EXPECT_EQ(form->LMDListBox2.count(), 2u);
    EXPECT_EQ(host.fileErrors.size(), 2u);
}

TEST_F(DialogsTest, FileNameWithSemicolonIsRefusedNotWrittenAsABrokenRow)
{
    track("a.wav", 1000);
    track("b;c.wav", 1000);
    EditProgramDialog dlg(*form);
    tick(dlg, {"a.wav", "b;c.wav"});
    // a.wav is appended, and b;c.wav is refused with a message naming it. It becomes neither a row
    // nor a file error.
    dlg.AdvSmoothButton7Click();
    ASSERT_EQ(form->LMDListBox1.count(), 2u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("b;c.wav"), std::string::npos);
    // The ticks stay, since the append did not finish.
    EXPECT_EQ(dlg.CheckFileListBoxEx1.checkedCount(), 2u);

    // Nor as a slot.
    const std::size_t slotsBefore = form->LMDListBox3.count();
    select(dlg, "b;c.wav");
    // The slot row is refused too: no new row, lamp 2 stays dark, and a second message is shown.
    dlg.assignSlot(2);
    EXPECT_EQ(form->LMDListBox3.count(), slotsBefore);
    EXPECT_FALSE(dlg.lamp(2).lit());
    EXPECT_EQ(host.messages.size(), 2u);
}

class SlotChainTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // Slot rows are path;100;name. Removing the demo row leaves three filled slots.
        for (const char* n : {"one", "two", "three"})
            form->LMDListBox3.addRow(music + n + ".wav;100;" + n);
        form->LMDListBox3.deleteRow(0); // the demo row: three rows remain
        // The dialog must exist before the form's button is clicked, because the button reaches
        // the dialog only while it exists.
        dlg = std::make_unique<EditProgramDialog>(*form);
        form->LMDBackPanel2.setVisible(true);
        // Opens the edit dialog through the form's menu button, which also hides LMDBackPanel2.
        form->controls().button("AdvSmoothButton3").click();
    }
    void TearDown() override
    {
        dlg.reset(); // before the form it is bound to
        DialogsTest::TearDown();
    }
    std::unique_ptr<EditProgramDialog> dlg;
};

TEST_F(SlotChainTest, OpeningLightsTheFilledSlotsWithTheirNames)
{
    EXPECT_TRUE(form->Form3.visible());
    EXPECT_FALSE(form->LMDBackPanel2.visible());
    EXPECT_EQ(dlg->LMDLabel4.text(), "EDIT CURRENT PROGRAMM: " + form->CurrentProgram);
    // Lamps 1 to 3 are lit from the three rows, and their buttons carry the rows' names as hints;
    // the rest are dark with empty hints.
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(dlg->lamp(n).lit(), n <= 3) << n;
        EXPECT_EQ(dlg->tpButton(n).hint(), n == 1 ? "one" : n == 2 ? "two" : n == 3 ? "three" : "") << n;
    }
}

TEST_F(SlotChainTest, SlotsFillInOrder)
{
    const std::string jingle = track("jingle.wav", 1500);
    select(*dlg, "jingle.wav");

    // Slot 5 needs slots 1 to 4 filled first. The refusal names them and adds no row.
    dlg->assignSlot(5);
    ASSERT_EQ(host.messages, (std::vector<std::string>{"BEFORE ADD TP 1-4"}));
    EXPECT_FALSE(dlg->lamp(5).lit());
    EXPECT_EQ(form->LMDListBox3.count(), 3u);

    dlg->assignSlot(4);
    EXPECT_TRUE(dlg->lamp(4).lit());
    ASSERT_EQ(form->LMDListBox3.count(), 4u);
    // Slot 4 is appended as row index 3, since the rows are numbered from 0. kSlotNames is
    // numbered from 0 as well.
    EXPECT_EQ(form->LMDListBox3.rows()[3], jingle + ";100;jingle");
    EXPECT_EQ(dlg->tpButton(4).hint(), "jingle");
    EXPECT_EQ(label(kSlotNames[3].label), "jingle");

    // Once slot 4 is filled, slot 5 is accepted with no new message.
    dlg->assignSlot(5);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(form->LMDListBox3.count(), 5u);

    // A filled slot is replaced in place; its label shows the new name at once.
    const std::string horn = track("horn.wav", 800);
    select(*dlg, "horn.wav");
    // Slot 2 already exists, so its row index 1 is overwritten and the count stays at 5.
    dlg->assignSlot(2);
    EXPECT_EQ(form->LMDListBox3.rows()[1], horn + ";100;horn");
    EXPECT_EQ(form->LMDListBox3.count(), 5u);
    EXPECT_EQ(dlg->tpButton(2).hint(), "horn");
    EXPECT_EQ(label(kSlotNames[1].label), "horn");
}

TEST_F(SlotChainTest, EveryRefusalNamesTheSlotsToFillFirst)
{
    form->LMDListBox3.clear();
    // Clicking again refreshes the lamps from the now empty list.
    form->controls().button("AdvSmoothButton3").click(); // lamps from the empty list
    track("x.wav", 500);
    select(*dlg, "x.wav");
    // Each of slots 10 down to 2 is refused, with a message naming 1 to n − 1. For slot 2 that is
    // just TP 1.
    for (int n = 10; n >= 2; --n)
        dlg->tpButton(n).click();
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"BEFORE ADD TP 1-9", "BEFORE ADD TP 1-8", "BEFORE ADD TP 1-7",
                                        "BEFORE ADD TP 1-6", "BEFORE ADD TP 1-5", "BEFORE ADD TP 1-4",
                                        "BEFORE ADD TP 1-3", "BEFORE ADD TP 1-2", "BEFORE ADD TP 1"}));
    EXPECT_EQ(form->LMDListBox3.count(), 0u);
    // Slot 1 needs nothing before it and is accepted.
    dlg->tpButton(1).click();
    EXPECT_EQ(form->LMDListBox3.count(), 1u);

    // No file selected: the button does nothing.
    dlg->CheckFileListBoxEx1.setItemIndex(-1);
    dlg->tpButton(2).click();
    EXPECT_EQ(form->LMDListBox3.count(), 1u);
    EXPECT_EQ(host.messages.size(), 9u);
}

TEST_F(SlotChainTest, ALitLampWithoutItsRowIsRefusedToo)
{
    // Another program with a shorter slot list was opened while the dialog
    // stood open: the lamps still say five, the list holds one row.
    track("x.wav", 500);
    select(*dlg, "x.wav");
    // Fills slot 4, so lamps 1 to 4 are lit.
    dlg->assignSlot(4);
    form->LMDListBox3.setRows({music + "one.wav;100;one"});
    // The lamps allow slot 5, but the list holds one row, so the refusal comes from the rows.
    dlg->assignSlot(5);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"BEFORE ADD TP 1-4"}));
    EXPECT_EQ(form->LMDListBox3.count(), 1u);
}

TEST_F(SlotChainTest, CloseReloadsTheSlotsWithTheNewFiles)
{
    const std::string horn = track("horn.wav", 800);
    select(*dlg, "horn.wav");
    dlg->assignSlot(2);
    // Until the close the slot keeps its old file.
    EXPECT_EQ(form->slots->FileTP[2], "");
    // Closing hides Form3 and reloads the slots from the list. FileTP and StreamTP are numbered
    // from 1, so index 2 is slot 2. The slider takes its volume from the row's 100.
    dlg->controls().button("AdvSmoothButton8").click();
    EXPECT_FALSE(form->Form3.visible());
    EXPECT_EQ(form->slots->FileTP[2], horn);
    EXPECT_NE(form->slots->StreamTP[2], 0u);
    EXPECT_EQ(form->controls().slider(kSlotNames[1].volume).position(), 100);
}

TEST_F(DialogsTest, EditIsRefusedWhileVelmoraPlaysAndStaysOpenIfItStartsLater)
{
    EditProgramDialog dlg(*form);
    auto& menuButton = form->controls().button("AdvSmoothButton3");
    form->LMDBackPanel2.setVisible(true);
    form->velmora->StateVL = VlState::Play;
    // While Velmora plays, the menu button neither opens Form3 nor hides the back panel.
    menuButton.click();
    EXPECT_FALSE(form->Form3.visible());
    EXPECT_TRUE(form->LMDBackPanel2.visible());

    form->velmora->StateVL = VlState::Pause;
    menuButton.click();
    EXPECT_TRUE(form->Form3.visible());
    // The check is made only on opening; a later Play leaves the dialog open.
    form->velmora->StateVL = VlState::Play;
    EXPECT_TRUE(form->Form3.visible());
}

TEST_F(SlotChainTest, CreatingAProgramOpensTheDialogOnItsOneDemoSlot)
{
    form->Form3.setVisible(false);
    form->velmora->StateVL = VlState::Play; // no refusal on this road
    // Opens the create-program panel. Button 12 below confirms it with the name typed into
    // AdvEdit2.
    form->programs->AdvSmoothButton2Click();
    form->controls().edit("AdvEdit2").setText("gala");
    form->programs->AdvSmoothButton12Click();
    EXPECT_TRUE(form->Form3.visible());
    EXPECT_EQ(dlg->LMDLabel4.text(), "EDIT NEW PROGRAMM: gala");
    // A new program starts with a single demo slot, so only lamp 1 is lit.
    EXPECT_TRUE(dlg->lamp(1).lit());
    EXPECT_FALSE(dlg->lamp(2).lit());
    EXPECT_EQ(dlg->tpButton(1).hint(), "demovl");
    EXPECT_EQ(dlg->tpButton(3).hint(), "");

    // Without the dialog the program panels no longer reach it.
    dlg.reset();
    // Destroying the dialog clears both the form's door to it and the menu button's handler.
    EXPECT_FALSE(form->doors.showEditDialog);
    EXPECT_FALSE(form->controls().button("AdvSmoothButton3").onClick);
}

TEST_F(DialogsTest, AddTracksOpensWhateverTheDecksDoAndClosesWithoutReload)
{
    const std::string horn = track("horn.wav", 800);
    auto fake = std::make_unique<audio::test::FakePreview>();
    auto* preview = fake.get();
    AddTracksDialog dlg(*form, std::move(fake));
    form->velmora->StateVL = VlState::Play;
    form->LMDBackPanel2.setVisible(true);
    // The add-tracks dialog opens even while Velmora plays, and it hides the back panel all the
    // same.
    form->controls().button("AdvSmoothButton5").click();
    EXPECT_TRUE(form->Form2.visible());
    EXPECT_FALSE(form->LMDBackPanel2.visible());
    EXPECT_EQ(dlg.LMDLabel4.text(), "ADD TRACK TO MUSIC PLAYER");

    // Double-click only selects; nothing plays.
    dlg.CheckFileListBoxEx1.setFolder(music);
    // A double click in this dialog selects the entry and leaves the preview untouched.
    dlg.CheckFileListBoxEx1.doubleClick(0);
    EXPECT_EQ(dlg.CheckFileListBoxEx1.itemIndex(), 0);
    EXPECT_TRUE(preview->calls.empty());

    // A close before anything was opened stops nothing; after, it stops.
    dlg.AdvSmoothButton8Click();
    EXPECT_FALSE(form->Form2.visible());
    EXPECT_TRUE(preview->calls.empty());
    // This slot list would give slot 2 a file if the close reloaded the slots.
    form->LMDListBox3.setRows({"demovl.mp3;100;demovl", horn + ";100;horn"});
    // Selecting opens the file in the preview, so the next close has something to stop.
    dlg.CheckFileListBoxEx1.change(0);
    dlg.AdvSmoothButton8Click();
    EXPECT_EQ(preview->calls.back(), "stop");
    EXPECT_EQ(form->slots->FileTP[2], ""); // no slot reload here
}

TEST_F(DialogsTest, ListeningStopsTheLastFilePlaysTheSelectedAndHalts)
{
    track("a.wav", 1000);
    track("b.wav", 1000);
    auto fake = std::make_unique<audio::test::FakePreview>();
    auto* preview = fake.get();
    // The fake reports this length, so the label shows the preview's 61999 ms rather than the
    // file's 1000.
    preview->length = 61999;
    EditProgramDialog dlg(*form, std::move(fake));
    dlg.CheckFileListBoxEx1.setFolder(music);

    // Play and halt do nothing before a file was opened.
    dlg.controls().button("VrMediaButton1").click();
    dlg.controls().button("VrMediaButton3").click();
    EXPECT_TRUE(preview->calls.empty());

    // In the edit dialog a double click opens the file and plays it. 8000 × 2 + 44 = 16044 bytes,
    // and 16044 / 1024 = 15.7, shown as 15 Kb.
    dlg.CheckFileListBoxEx1.doubleClick(0);
    EXPECT_EQ(preview->calls, (std::vector<std::string>{"open " + music + "a.wav", "play"}));
    EXPECT_EQ(dlg.LMDLabel5.text(), "00:01:01");
    EXPECT_EQ(dlg.LMDLabel6.text(), "15 Kb");

    preview->calls.clear();
    // Opening another file stops the previous one first. VrMediaButton3 halts and VrMediaButton1
    // plays the open file again.
    dlg.CheckFileListBoxEx1.doubleClick(1);
    dlg.controls().button("VrMediaButton3").click();
    dlg.controls().button("VrMediaButton1").click();
    EXPECT_EQ(preview->calls,
              (std::vector<std::string>{"stop", "open " + music + "b.wav", "play", "halt", "play"}));

    // Without a device the operator is told; nothing crashes.
    preview->playSucceeds = false;
    // A failed play is reported through fileErrors with text containing no device.
    dlg.controls().button("VrMediaButton1").click();
    ASSERT_EQ(host.fileErrors.size(), 1u);
    EXPECT_NE(host.fileErrors[0].find("no device"), std::string::npos);

    // No selection: play does nothing.
    dlg.CheckFileListBoxEx1.setItemIndex(-1);
    preview->calls.clear();
    dlg.controls().button("VrMediaButton1").click();
    EXPECT_TRUE(preview->calls.empty());
}

} // namespace
} // namespace vl
