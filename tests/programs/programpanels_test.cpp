#include "common/listfile.h"
#include "common/programs.h"
#include "player/programs/programpanels.h"
#include "player/controls/controltable.h"
#include "player/slots/slots.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace vl {
namespace {

class ProgramPanelsTest : public test::PlayerFixture {
protected:
    ui::Controls& c() { return form->controls(); }
    void click(const char* button) { c().button(button).click(); }
    // A stored program with one Velmora row and one PL1 row.
    void storeProgram(const std::string& name, const std::string& track)
    {
        write("programm/" + name + ".pvl", DefaultVlIni(kMasterMpPlayer));
        write("programm/" + name + ".vl1",
              {track + ";00:00:05;/x/" + track + ".wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5"});
        write("programm/" + name + ".ml1", {track + ";00:00:05;/x/" + track + ".wav;5"});
    }
};

TEST_F(ProgramPanelsTest, EmptyProgramsFolderOffersNothingAndOpenDoesNothing)
{
    start();
    fs::remove_all(dir / "programm");
    c().panel("LMDBackPanel2").setVisible(true);
    click("AdvSmoothButton1");
    EXPECT_FALSE(c().panel("LMDBackPanel2").visible());
    EXPECT_TRUE(c().panel("LMDBackPanel4").visible());
    EXPECT_TRUE(c().combo("ComboBox1").items().empty());
    EXPECT_EQ(c().combo("ComboBox1").itemIndex(), -1);
    click("AdvSmoothButton7");
    EXPECT_EQ(form->CurrentProgram, "NOT");
    EXPECT_TRUE(c().panel("LMDBackPanel4").visible());
    EXPECT_FALSE(fs::exists(dir / "programm/NOT.vl1")); // nothing saved either
}

TEST_F(ProgramPanelsTest, OpenSavesTheCurrentProgramThenLoadsTheChosenOne)
{
    storeProgram("show", "Finale");
    storeProgram("a.pvlb", "Odd"); // listed as a.pvlb.pvl: opens the program "ab"
    storeProgram("ab", "Ab");
    start();
    form->LMDListBox4.setField(0, 0, "edited");
    form->controls().label("Label17").setText("demovl");

    click("AdvSmoothButton1");
    const auto& items = c().combo("ComboBox1").items();
    // The running program NOT has no settings file yet: it is written at close.
    ASSERT_EQ(items, (std::vector<std::string>{"a.pvlb.pvl", "ab.pvl", "show.pvl"}));
    c().combo("ComboBox1").setItemIndex(2);
    click("AdvSmoothButton7");

    EXPECT_EQ(ReadField(read("programm/NOT.vl1")[0], 0), "edited");
    EXPECT_TRUE(fs::exists(dir / "programm/NOT.pvl"));
    EXPECT_EQ(form->CurrentProgram, "show");
    EXPECT_EQ(c().label("Label31").text(), "PROGRAMM: show");
    EXPECT_EQ(form->LMDListBox4.rows().size(), 1u);
    EXPECT_EQ(ReadField(form->LMDListBox4.rows()[0], 0), "Finale");
    EXPECT_EQ(form->LMDListBox3.rows(), RowList{"demovl.mp3;100;demovl"}); // no .tp1: kept
    EXPECT_EQ(c().label("Label17").text(), "");
    EXPECT_EQ(c().label("Label18").text(), "");
    EXPECT_EQ(c().label("Label30").text(), "00:00:05");
    EXPECT_FALSE(c().panel("LMDBackPanel4").visible());
    EXPECT_EQ(form->LMDListBox4.tag(), -1);

    click("AdvSmoothButton1");
    c().combo("ComboBox1").setItemIndex(0); // a.pvlb.pvl
    click("AdvSmoothButton7");
    EXPECT_EQ(form->CurrentProgram, "ab");
    EXPECT_EQ(ReadField(form->LMDListBox4.rows()[0], 0), "Ab");
}

TEST_F(ProgramPanelsTest, OpenRemovesEveryPvlInOnePass)
{
    // Removing ".pvl" from "a.p.pvlvl.pvl" joins a new ".pvl" together,
    // which stays: the program is "a.pvl", not "a".
    storeProgram("a.p.pvlvl", "Listed");
    storeProgram("a.pvl", "OnePass");
    storeProgram("a", "Repeated");
    start();
    click("AdvSmoothButton1");
    auto& combo = c().combo("ComboBox1");
    const auto& items = combo.items();
    const auto at = std::find(items.begin(), items.end(), "a.p.pvlvl.pvl");
    ASSERT_NE(at, items.end());
    combo.setItemIndex(static_cast<int>(at - items.begin()));
    click("AdvSmoothButton7");
    EXPECT_EQ(form->CurrentProgram, "a.pvl");
    EXPECT_EQ(ReadField(form->LMDListBox4.rows()[0], 0), "OnePass");
}

// The program being opened has a list that exists but cannot be read: the
// open stops there, and the rows still in memory (the old program's) must
// never be written over that list or the ones after it.
TEST_F(ProgramPanelsTest, ListsOfTheOpenedProgramThatWereNotReadAreNeverWritten)
{
    storeProgram("next", "N");
    write("programm/next.vl1", {"Operator's;00:00:05;/x/op.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5"});
    write("programm/next.ml2", {"Operator's;00:00:05;/x/op.wav;5"});
    fs::remove(dir / "programm/next.ml1");
    fs::create_directory(dir / "programm/next.ml1"); // exists, cannot be read
    const RowList vl1 = read("programm/next.vl1");
    const RowList ml2 = read("programm/next.ml2");
    start();
    click("AdvSmoothButton1");
    c().combo("ComboBox1").setItemIndex(0);
    ASSERT_EQ(c().combo("ComboBox1").text(), "next.pvl");
    EXPECT_THROW(click("AdvSmoothButton7"), FileError);
    ASSERT_EQ(form->CurrentProgram, "next");

    // A mixer change saves the Velmora list at once: not over next.vl1.
    try {
        c().slider("AdvTrackBar20").setPosition(3);
    } catch (const FileError&) {
    }
    try {
        form->FormClose();
        ADD_FAILURE() << "the close must report what it left untouched";
    } catch (const FileError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("next.ml2\" could not be read when the program was loaded and was left untouched"),
                  std::string::npos) << what;
    }
    EXPECT_EQ(read("programm/next.vl1"), vl1);
    EXPECT_EQ(read("programm/next.ml2"), ml2);
    EXPECT_TRUE(fs::is_directory(dir / "programm/next.ml1"));
    // The files that were read are saved as usual.
    EXPECT_EQ(read("programm/next.tp1"), RowList{"demovl.mp3;100;demovl"});
}

TEST_F(ProgramPanelsTest, OpenSilencesEverythingAndEndsRunningFades)
{
    storeProgram("next", "N");
    start();
    click("LMDSpeedButton3"); // DIM MP: the music's stop fades
    click("LMDSpeedButton29"); // music PLAY (the demo track)
    click("LMDSpeedButton8");  // slot 1
    advance(200);
    click("LMDSpeedButton35"); // music STOP: a stop fade runs
    ASSERT_TRUE(c().timer("faderoutmpstop").enabled());
    click("AdvSmoothButton1");
    click("AdvSmoothButton7");
    ASSERT_EQ(form->CurrentProgram, "next");
    for (const char* t : {"faderinvl", "faderoutvl", "faderoutvlstop", "faderinmp", "faderoutmp",
                          "faderoutmpstop"})
        EXPECT_FALSE(c().timer(t).enabled()) << t;
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    const std::size_t from = rendered.size();
    advance(200);
    float loudest = 0;
    for (std::size_t i = from; i < rendered.size(); ++i)
        loudest = std::max(loudest, std::abs(rendered[i]));
    EXPECT_EQ(loudest, 0.0f) << "the player must be silent after opening a program";
}

TEST_F(ProgramPanelsTest, SettingsFileGoneSinceListingIsReportedAfterTheSave)
{
    storeProgram("gone", "X");
    start();
    click("AdvSmoothButton1");
    c().combo("ComboBox1").setItemIndex(0);
    ASSERT_EQ(c().combo("ComboBox1").text(), "gone.pvl");
    fs::remove(dir / "programm/gone.pvl");
    EXPECT_THROW(click("AdvSmoothButton7"), FileError);
    EXPECT_TRUE(fs::exists(dir / "programm/NOT.vl1"));
    EXPECT_EQ(form->CurrentProgram, "gone");
}

TEST_F(ProgramPanelsTest, CreateRefusesTakenAndUnsafeNamesAndWritesNothing)
{
    write("programm/NOT.pvl", DefaultVlIni(kMasterMpPlayer));
    start();
    click("AdvSmoothButton2");
    EXPECT_EQ(c().edit("AdvEdit2").text(), "NOT");
    click("AdvSmoothButton12"); // the current program's own name is taken
    EXPECT_TRUE(c().label("LMDLabel8").visible());
    EXPECT_EQ(c().label("LMDLabel8").text(), "ENTER OTHER NAME");
    c().edit("AdvEdit2").setText("NOT2");
    EXPECT_FALSE(c().label("LMDLabel8").visible());

    for (const char* bad : {"../outside", "a/b", "x;y", ".."}) {
        c().edit("AdvEdit2").setText(bad);
        click("AdvSmoothButton12");
        EXPECT_TRUE(c().label("LMDLabel8").visible()) << bad;
        EXPECT_NE(c().label("LMDLabel8").text(), "ENTER OTHER NAME") << bad;
    }
    c().edit("AdvEdit2").setText("");
    click("AdvSmoothButton12"); // empty: nothing at all
    EXPECT_EQ(form->CurrentProgram, "NOT");
    EXPECT_FALSE(fs::exists(dir / "outside.pvl"));
    EXPECT_FALSE(fs::exists(dir / "vl2.ini"));
    EXPECT_EQ(EnumeratePrograms(appDir), std::vector<std::string>{"NOT.pvl"});
}

TEST_F(ProgramPanelsTest, CreateWritesOneDemoRowPerListAndTheSettingsAsTheyStood)
{
    write("programm/NOT.vl1", {"a;00:00:05;/x/a.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5",
                               "b;00:00:05;/x/b.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5"});
    RowList settings = DefaultVlIni(kMasterMpPlayer);
    settings[kIndexVl] = "indexvl;1";
    write("programm/NOT.pvl", settings);
    start();
    c().label("Label20").setText("jingle");
    click("AdvSmoothButton2");
    c().edit("AdvEdit2").setText("Premiere");
    click("AdvSmoothButton12");

    const std::string demo = appDir + "demovl.mp3";
    EXPECT_EQ(form->CurrentProgram, "Premiere");
    EXPECT_EQ(read("vl2.ini")[kCurrentProg], "currentprog;Premiere");
    EXPECT_EQ(read("programm/Premiere.ml1"), RowList{"demovl;00:01:16;" + demo + ";76"});
    EXPECT_EQ(read("programm/Premiere.ml2"), RowList{"demovl;00:01:16;" + demo + ";76"});
    EXPECT_EQ(read("programm/Premiere.tp1"), RowList{demo + ";100;demovl"});
    EXPECT_EQ(read("programm/Premiere.vl1"),
              RowList{"demovl;00:01:16;" + demo + ";0;50;50;15;15;15;15;15;15;15;15;15;0;76"});
    EXPECT_EQ(read("programm/Premiere.pvl"), settings);
    EXPECT_EQ(c().label("Label19").text(), "demovl");
    EXPECT_EQ(c().label("Label20").text(), "");
    EXPECT_EQ(c().label("Label31").text(), "PROGRAMM: Premiere");
    EXPECT_FALSE(c().panel("LMDBackPanel5").visible());
    EXPECT_TRUE(form->Form3.visible());

    // Write-backs into rows the new lists no longer have do nothing and fail nothing.
    c().slider(kSlotNames[5].volume).setPosition(30);
    EXPECT_EQ(read("programm/Premiere.tp1"), RowList{demo + ";100;demovl"});
}

TEST_F(ProgramPanelsTest, SaveAsWritesTheLoadedListsAndTheNextStartOpensIt)
{
    start();
    form->LMDListBox1.setRows({"Song;00:03:00;/m/song.mp3;180"});
    click("AdvSmoothButton4");
    EXPECT_EQ(c().edit("AdvEdit1").text(), "NOT");
    c().edit("AdvEdit1").setText("not"); // differs only in case: not taken
    click("AdvSmoothButton10");
    EXPECT_FALSE(c().label("LMDLabel3").visible());
    EXPECT_EQ(form->CurrentProgram, "not");
    EXPECT_EQ(read("programm/not.ml1"), RowList{"Song;00:03:00;/m/song.mp3;180"});
    EXPECT_TRUE(fs::exists(dir / "programm/not.pvl"));
    EXPECT_FALSE(c().panel("LMDBackPanel3").visible());

    form->FormClose();
    start();
    EXPECT_EQ(form->CurrentProgram, "not");
    EXPECT_EQ(form->LMDListBox1.rows(), RowList{"Song;00:03:00;/m/song.mp3;180"});
}

TEST_F(ProgramPanelsTest, ListFilesWithoutSettingsDoNotMakeANameTaken)
{
    write("programm/old.vl1", {"x"});
    start();
    click("AdvSmoothButton4");
    c().edit("AdvEdit1").setText("old");
    click("AdvSmoothButton10");
    EXPECT_EQ(form->CurrentProgram, "old");
    EXPECT_EQ(read("programm/old.vl1"), form->LMDListBox4.rows());
}

// SAVE AS and CREATE when a file of the new program cannot be written (a
// folder stands where its Velmora list would go): the player stays on the
// program it had, with its rows, vl2.ini names that program, no settings
// file makes the new name a program, and the files the operation created
// are gone again. The same, once the name can be written, succeeds.
TEST_F(ProgramPanelsTest, ANewProgramThatCannotBeWrittenWholeNeverBecomesCurrent)
{
    struct Case {
        const char* panelButton;
        const char* edit;
        const char* saveButton;
    };
    const Case cases[] = {{"AdvSmoothButton4", "AdvEdit1", "AdvSmoothButton10"},
                          {"AdvSmoothButton2", "AdvEdit2", "AdvSmoothButton12"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.saveButton);
        fs::remove_all(dir / "programm");
        fs::remove(dir / "vl2.ini");
        write("vl2.ini", {"posprog;0;0", "currentprog;show", "usb;0"});
        storeProgram("show", "S");
        start();
        const RowList velmora = form->LMDListBox4.rows();
        const RowList ini = read("vl2.ini");
        fs::create_directory(dir / "programm/gala.vl1");
        click(k.panelButton);
        c().edit(k.edit).setText("gala");
        EXPECT_THROW(click(k.saveButton), FileError);
        EXPECT_EQ(form->CurrentProgram, "show");
        EXPECT_EQ(c().label("Label31").text(), "PROGRAMM: show");
        EXPECT_EQ(form->LMDListBox4.rows(), velmora);
        EXPECT_EQ(read("vl2.ini"), ini);
        for (const char* ext : {".pvl", ".tp1", ".ml1", ".ml2"})
            EXPECT_FALSE(fs::exists(dir / ("programm/gala" + std::string(ext)))) << ext;
        EXPECT_TRUE(fs::is_directory(dir / "programm/gala.vl1"));

        fs::remove(dir / "programm/gala.vl1");
        click(k.saveButton);
        EXPECT_EQ(form->CurrentProgram, "gala");
        EXPECT_EQ(read("vl2.ini")[kCurrentProg], "currentprog;gala");
        for (const char* ext : {".pvl", ".tp1", ".ml1", ".ml2", ".vl1"})
            EXPECT_TRUE(fs::exists(dir / ("programm/gala" + std::string(ext)))) << ext;
        form->FormClose();
    }
}

} // namespace
} // namespace vl
