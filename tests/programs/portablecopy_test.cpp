/*
 * Tests the portable copy. It checks FullProgress's arithmetic, then runs copies from the folder
 * panel's buttons, with form->portable->finish() completing each one. A copy puts the player's
 * program lists, their audio and its settings into a Velmora2 folder under the chosen target. The
 * usb mark in vl2.ini picks the direction: 0 writes lists with paths relative to the copy's tp,
 * mp1, mp2 and vl folders, and 1 writes full paths under the target. Further tests cover a copy
 * onto itself, an unwritable target, a bad mark, a close in mid-copy and the switch that flips the
 * mark.
 */
#include "common/listfile.h"
#include "player/programs/portablecopy.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

TEST(PortableCopyProgress, FullProcessClimbsByTheListShare)
{
    struct Case {
        int done, count, offset, full;
    };
    // Every row expects offset + 25 × done / count, truncated, with count 0 giving just the
    // offset. For example, 3/4 gives 18.75, so 18, and 1/3 with offset 25 gives 25 + 8 = 33.
    const Case cases[] = {{1, 4, 0, 6},    {2, 4, 0, 12},  {3, 4, 0, 18}, {4, 4, 0, 25},
                          {1, 4, 75, 81},  {4, 4, 75, 100}, {0, 0, 50, 50}, {1, 3, 25, 33}};
    for (const auto& c : cases)
        EXPECT_EQ(FullProgress(c.done, c.count, c.offset), c.full) << c.done << "/" << c.count;
}

class PortableCopyTest : public test::PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        // Every test gets an empty usbstick folder under the fixture's directory as its target.
        target = dir / "usbstick";
        fs::create_directories(target);
    }
    std::string make(const fs::path& p, const std::string& content)
    {
        fs::create_directories(p.parent_path());
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Runs the copy from the folder panel to the end.
    void copyTo(const fs::path& folder)
    {
        auto& c = form->controls();
        // Presses AdvSmoothButton6, puts the target in Label48 and presses AdvSmoothButton15, the
        // sequence that starts a copy.
        c.button("AdvSmoothButton6").click();
        c.label("Label48").setText(folder.string());
        c.button("AdvSmoothButton15").click();
        form->portable->finish();
    }
    fs::path target;
};

TEST_F(PortableCopyTest, NormalInstallationMakesAPortableCopyWithRelativePaths)
{
    const std::string a = make(dir / "music/a.mp3", "AAAA");
    const std::string b1 = make(dir / "one/same.wav", "first");
    const std::string b2 = make(dir / "two/same.wav", "second");
    // The second row names a file that does not exist. Its row is still rewritten to tp/, but no
    // file is copied.
    write("programm/show.tp1", {a + ";80;a", "/nowhere/missing.wav;100;gone"});
    // Two different files, both named same.wav.
    write("programm/show.ml1", {"b;00:00:01;" + b1 + ";1", "c;00:00:01;" + b2 + ";1"});
    write("programm/show.ml2", {});
    // The vl1 path field, at index 2, is a bare relative name.
    write("programm/show.vl1", {"v;00:00:01;nofolder.wav;0;50;50;15;15;15;15;15;15;15;15;15;0;1"});
    // usb;0 marks a normal installation, so the copy gets relative paths and usb;1.
    write("vl2.ini", {"posprog;300;200", "currentprog;show", "usb;0"});
    write("vl2local.ini", {"showdevice;Stage PA"}); // this machine's own
    write("vl2midi.ini", {"slot1;note;1;36"});      // so are its MIDI pads
    make(dir / "vl2", "player");
    make(dir / "nofolder.wav", "cwd");
    start();
    form->controls().lamp("VrLed6").setLit(true); // captured into the copy's settings

    // Panel 2 is shown before the copy and must be hidden after it.
    form->controls().panel("LMDBackPanel2").setVisible(true);
    copyTo(target);

    const fs::path v2 = target / "Velmora2";
    EXPECT_EQ(read("usbstick/Velmora2/programm/show.tp1"),
              (RowList{"tp/a.mp3;80;a", "tp/missing.wav;100;gone"}));
    EXPECT_EQ(slurp(v2 / "tp/a.mp3"), "AAAA");
    EXPECT_FALSE(fs::exists(v2 / "tp/missing.wav")); // skipped
    // Two rows with the same file name share one file: the later one.
    EXPECT_EQ(read("usbstick/Velmora2/programm/show.ml1"),
              (RowList{"b;00:00:01;mp1/same.wav;1", "c;00:00:01;mp1/same.wav;1"}));
    // The later row's file takes the shared name.
    EXPECT_EQ(slurp(v2 / "mp1/same.wav"), "second");
    EXPECT_EQ(read("usbstick/Velmora2/programm/show.ml2"), RowList{});
    EXPECT_EQ(ReadField(read("usbstick/Velmora2/programm/show.vl1")[0], 2), "vl/nofolder.wav");
    // posprog is written as 50;50, whatever the source held.
    EXPECT_EQ(read("usbstick/Velmora2/vl2.ini"),
              (RowList{"posprog;50;50", "currentprog;show", "usb;1"}));
    EXPECT_EQ(read("usbstick/Velmora2/programm/show.pvl")[kRepeatVl], "repeatvl;1");
    EXPECT_EQ(slurp(v2 / "vl2"), "player");
    // demovl.mp3 is copied along even though no list names it.
    EXPECT_TRUE(fs::exists(v2 / "demovl.mp3"));
    EXPECT_FALSE(fs::exists(v2 / "vl2local.ini")) << "device names belong to this machine";
    EXPECT_FALSE(fs::exists(v2 / "vl2midi.ini")) << "the MIDI pads belong to this machine";
    for (const char* sub : {"vl", "mp1", "mp2", "tp", "programm"})
        EXPECT_TRUE(fs::is_directory(v2 / sub)) << sub;

    auto& c = form->controls();
    EXPECT_FALSE(c.panel("LMDBackPanel6").visible());
    EXPECT_FALSE(c.panel("LMDBackPanel7").visible());
    EXPECT_FALSE(c.panel("LMDBackPanel2").visible());
    // The overall bar ends at 100, and bar 1 ends full at its maximum of 1.
    EXPECT_EQ(c.progress("AdvSmoothProgressBar2").position(), 100);
    EXPECT_EQ(c.progress("AdvSmoothProgressBar1").position(), 1);
    EXPECT_EQ(c.progress("AdvSmoothProgressBar1").maximum(), 1);
    // The end message names the file that could not be copied, once.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].rfind("END PROCESS. OK\n\nNOT COPIED (", 0), 0u) << host.messages[0];
    // The message carries the failed path together with the error text.
    EXPECT_NE(host.messages[0].find("/nowhere/missing.wav (No such file or directory)"), std::string::npos)
        << host.messages[0];
    // This installation keeps its mark; the position waits for the shutdown.
    EXPECT_EQ(form->progini.rows(), (RowList{"posprog;50;50", "currentprog;show", "usb;0"}));
    EXPECT_FALSE(fs::exists(dir / "programm/show.pvl")); // nothing of its own was written
}

TEST_F(PortableCopyTest, PortableInstallationCopiesBackWithFullPaths)
{
    make(dir / "tp/a.mp3", "slot");
    make(dir / "vl/a.mp3", "velmora");
    write("programm/gig.tp1", {"tp/a.mp3;100;a"});
    write("programm/gig.vl1", {"a;00:00:01;vl/a.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;1"});
    write("vl2.ini", {"posprog;0;0", "currentprog;gig", "usb;1"});
    start();
    // AdvSmoothButton14 starts a copy back to a hard drive and relabels the panel to say so.
    form->controls().button("AdvSmoothButton14").click();
    EXPECT_EQ(form->controls().label("LMDLabel10").text(), "SELECT PATH HARD DRIVE FOR SAVE");
    form->controls().label("Label48").setText(target.string());
    form->controls().button("AdvSmoothButton15").click();
    form->portable->finish();

    const std::string v2 = target.string() + "/Velmora2/";
    // Relative paths become full paths under target/Velmora2/.
    EXPECT_EQ(read("usbstick/Velmora2/programm/gig.tp1"), RowList{v2 + "tp/a.mp3;100;a"});
    EXPECT_EQ(ReadField(read("usbstick/Velmora2/programm/gig.vl1")[0], 2), v2 + "vl/a.mp3");
    EXPECT_EQ(slurp(v2 + "tp/a.mp3"), "slot");
    EXPECT_EQ(slurp(v2 + "vl/a.mp3"), "velmora");
    // The copy is marked usb;0, while this installation keeps its 1.
    EXPECT_EQ(read("usbstick/Velmora2/vl2.ini"), (RowList{"posprog;50;50", "currentprog;gig", "usb;0"}));
    EXPECT_EQ(form->progini.field(kUsb, 1), "1");
}

TEST_F(PortableCopyTest, CopyOntoItselfLeavesTheAudioWhole)
{
    // A portable installation in <dir>/Velmora2 copied "to the hard drive" into
    // <dir>: every destination is its own source.
    const fs::path app = dir / "Velmora2";
    fs::create_directories(app);
    fs::copy_file(dir / "demovl.mp3", app / "demovl.mp3");
    // appDir moves the installation into dir/Velmora2, so copying to dir targets the very same
    // folder.
    appDir = app.string() + "/";
    make(app / "tp/a.mp3", "precious");
    fs::create_directories(app / "programm");
    SaveList({"tp/a.mp3;100;a"}, appDir + "programm/gig.tp1");
    SaveList({"posprog;0;0", "currentprog;gig", "usb;1"}, appDir + "vl2.ini");
    start();
    copyTo(dir);
    EXPECT_EQ(slurp(app / "tp/a.mp3"), "precious");
    // The audio file is its own destination and keeps its bytes, and the list is rewritten with
    // full paths.
    EXPECT_EQ(read("programm/gig.tp1"), RowList{appDir + "tp/a.mp3;100;a"});
}

TEST_F(PortableCopyTest, UnwritableTargetIsReportedAndThePanelGoes)
{
    // A regular file stands where the Velmora2 folder would be created.
    make(dir / "blocked", "a file where the copy's folder would go");
    start();
    form->controls().button("AdvSmoothButton6").click();
    form->controls().label("Label48").setText((dir / "blocked").string());
    form->controls().button("AdvSmoothButton15").click();
    // finish() throws FileError; the copy panel is hidden and no message is shown.
    EXPECT_THROW(form->portable->finish(), FileError);
    EXPECT_FALSE(form->controls().panel("LMDBackPanel7").visible());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PortableCopyTest, CompleteCopyEndsWithTheBareMessage)
{
    const std::string a = make(dir / "music/a.mp3", "AAAA");
    write("programm/show.tp1", {a + ";80;a"});
    // Every list refers to a file that exists, so the end message has no NOT COPIED part.
    for (const char* ext : {".ml1", ".ml2"})
        write(std::string("programm/show") + ext, {"a;00:00:01;" + a + ";1"});
    write("programm/show.vl1", {"a;00:00:01;" + a + ";0;50;50;15;15;15;15;15;15;15;15;15;0;1"});
    write("vl2.ini", {"posprog;0;0", "currentprog;show", "usb;0"});
    make(dir / "vl2", "player");
    start();
    copyTo(target);
    EXPECT_EQ(host.messages, std::vector<std::string>{"END PROCESS. OK"});
}

TEST_F(PortableCopyTest, MarkNeitherZeroNorOneSaysWhyAndCopiesNothing)
{
    // A mark other than 0 or 1 gives a message starting NO COPY MADE that names the "usb" field.
    // Panel 6 stays visible, panel 7 never shows and no folder is created.
    for (const char* usb : {"2", "yes", ""}) {
        write("vl2.ini", {"posprog;0;0", "currentprog;show", std::string("usb;") + usb});
        start();
        host.messages.clear();
        copyTo(target);
        ASSERT_EQ(host.messages.size(), 1u) << usb;
        EXPECT_EQ(host.messages[0].rfind("NO COPY MADE", 0), 0u) << host.messages[0];
        EXPECT_NE(host.messages[0].find("\"usb\""), std::string::npos) << host.messages[0];
        EXPECT_TRUE(form->controls().panel("LMDBackPanel6").visible()) << usb;
        EXPECT_FALSE(form->controls().panel("LMDBackPanel7").visible()) << usb;
        EXPECT_FALSE(fs::exists(target / "Velmora2")) << usb;
        // Closes this form before the next value's start().
        form->FormClose();
    }
}

TEST_F(PortableCopyTest, CloseDuringTheCopyCancelsItCleanly)
{
    // A big file many times over: the close comes while it is being copied.
    const std::string big = make(dir / "music/big.wav", std::string(32 << 20, 'x'));
    RowList rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back("b;00:00:01;" + big + ";1");
    write("programm/show.ml1", rows);
    write("vl2.ini", {"posprog;0;0", "currentprog;show", "usb;0"});
    start();
    auto& c = form->controls();
    c.button("AdvSmoothButton6").click();
    c.label("Label48").setText(target.string());
    c.button("AdvSmoothButton15").click();
    ASSERT_TRUE(form->portable->running());
    // Polls for up to 20000 × 1 ms. The copy's tp1 list appears before its ml1 is written, so the
    // close lands while the music is being copied.
    for (int i = 0; i < 20000 && !fs::exists(target / "Velmora2/programm/show.tp1"); ++i)
        ::usleep(1000);
    ASSERT_TRUE(fs::exists(target / "Velmora2/programm/show.tp1"));
    // The close must stop the copy, hide panel 7 and disable copytimer.
    form->FormClose();
    EXPECT_FALSE(form->portable->running());
    EXPECT_FALSE(c.panel("LMDBackPanel7").visible());
    EXPECT_FALSE(c.timer("copytimer").enabled());
    // Nothing half-copied under its name, no temporary left behind.
    const fs::path copied = target / "Velmora2/mp1/big.wav";
    // big.wav may or may not have been finished, but if it is there it must be complete.
    if (fs::exists(copied)) {
        EXPECT_EQ(fs::file_size(copied), fs::file_size(big));
    }
    // mp1 holds nothing but that file, which rules out a temporary.
    for (const auto& e : fs::directory_iterator(target / "Velmora2/mp1"))
        EXPECT_EQ(e.path(), copied);
    EXPECT_FALSE(fs::exists(target / "Velmora2/programm/show.ml1")); // never got that far
    EXPECT_TRUE(host.messages.empty());
    // The close saved the player's own files.
    EXPECT_TRUE(fs::exists(dir / "programm/show.pvl"));
}

TEST_F(PortableCopyTest, ModeSwitchFlipsTheMarkAndClosesThePlayer)
{
    start();
    auto& button = form->controls().button("AdvSmoothButton17");
    // Pairs of the mark before and after a click: 0 becomes 1, and anything else becomes 0.
    const std::pair<const char*, const char*> cases[] = {{"0", "1"}, {"1", "0"}, {"yes", "0"}, {"", "0"}};
    for (const auto& [before, after] : cases) {
        form->progini.setField(kUsb, 1, before);
        button.click();
        EXPECT_EQ(form->progini.field(kUsb, 1), after) << before;
    }
    // Every click asks the host to close the player.
    EXPECT_EQ(host.closeRequests, 4);
    EXPECT_EQ(host.messages.front(), "RELOAD PROGRAMM PLEASE");

    // The close writes the new mark; the next start applies it.
    form->progini.setField(kUsb, 1, "1");
    form->FormClose();
    start();
    // With usb 1 the button offers the way back to a hard drive, and AdvSmoothButton6 is disabled.
    EXPECT_EQ(form->controls().button("AdvSmoothButton17").caption(), "SET PROGRAMM AS HARD DRIVE");
    EXPECT_FALSE(form->controls().button("AdvSmoothButton6").enabled());
}

} // namespace
} // namespace vl
