#include "common/listfile.h"
#include "audio/engine.h"
#include "player/controls/controltable.h"
#include "player/app/mainform.h"
#include "player/velmora/velmoradeck.h"
#include "player/slots/slots.h"
#include "player/check/filecheck.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

class MainFormTest : public test::PlayerFixture {};

TEST_F(MainFormTest, FirstRunUsesBuiltInRowsAndCloseWritesProgramNot)
{
    MainForm& f = start();
    ASSERT_TRUE(started);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(f.CurrentProgram, "NOT");
    EXPECT_EQ(f.mainForm1.left(), 0);
    EXPECT_EQ(f.mainForm1.top(), 0);
    EXPECT_EQ(f.controls().label("Label31").text(), "PROGRAMM: NOT");
    EXPECT_EQ(f.controls().label("Label30").text(), "00:01:16");
    EXPECT_EQ(f.controls().label("Label29").text(), "00:01:16");
    EXPECT_EQ(f.controls().label("Label19").text(), "demovl");
    EXPECT_TRUE(f.LMDListBox1.visible());
    EXPECT_FALSE(f.LMDListBox2.visible());
    EXPECT_TRUE(f.controls().lamp("VrUserLed13").lit());
    EXPECT_EQ(f.controls().slider("AdvTrackBar1").position(), 70);
    EXPECT_TRUE(fs::is_directory(dir / "programm"));
    for (const char* t : {"Timer1", "Timervl", "Timermp"})
        EXPECT_TRUE(f.controls().timer(t).enabled()) << t;
    for (const char* t : {"faderinvl", "faderoutvl", "faderoutvlstop", "faderinmp", "faderoutmp",
                          "faderoutmpstop"})
        EXPECT_FALSE(f.controls().timer(t).enabled()) << t;

    f.FormClose();
    EXPECT_EQ(read("programm/NOT.ml1"), RowList{"demovl;00:01:16;demovl.mp3;76"});
    EXPECT_EQ(read("programm/NOT.tp1"), RowList{"demovl.mp3;100;demovl"});
    EXPECT_EQ(read("vl2.ini"), DefaultProgIni());
    RowList expected = DefaultVlIni(kMasterMpPlayer);
    expected[kScrollMp] = "scrollmp;0"; // captured from the music position bar
    EXPECT_EQ(read("programm/NOT.pvl"), expected);
}

TEST_F(MainFormTest, TheTimeCaptionNamesItsTwoHalves)
{
    start();
    const std::string caption = form->controls().label("Label2").text();
    EXPECT_EQ(caption.rfind("TRACK NAME", 0), 0u) << caption;
    const std::string right = "REMAINED | PASSED";
    ASSERT_GE(caption.size(), right.size());
    EXPECT_EQ(caption.substr(caption.size() - right.size()), right) << caption;
}

TEST_F(MainFormTest, MissingDemoIsReportedAndStartGoesOn)
{
    fs::remove(dir / "demovl.mp3");
    start();
    ASSERT_TRUE(started);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "          No file demovl.mp3 in the program folder.\n"
                                "Restore the file, else the program will not work correctly.");
}

// An output that cannot open, and says why.
class DeadOutput : public audio::Output {
public:
    bool open(audio::Renderer&) override { return false; }
    void close() override {}
    void stop() override {}
    bool start() override { return false; }
    bool running() const override { return false; }
    std::string error() const override { return "No audio output: no sound server is running"; }
};

TEST_F(MainFormTest, AudioFailureEndsStartWithNothingWritten)
{
    outputMaker = [](audio::ManualOutput*&) { return std::make_unique<DeadOutput>(); };
    start();
    EXPECT_FALSE(started);
    // The words of old on the first line, the cause on the second.
    EXPECT_EQ(host.systemErrors,
              std::vector<std::string>{"Ошибка инициализация аудио\nNo audio output: no sound server is running"});
    EXPECT_FALSE(fs::exists(dir / "programm"));
    EXPECT_FALSE(fs::exists(dir / "vl2.ini"));

    // An output with nothing to say still gets a second line.
    host.systemErrors.clear();
    start(false);
    ASSERT_EQ(host.systemErrors.size(), 1u);
    EXPECT_EQ(host.systemErrors[0].rfind("Ошибка инициализация аудио\n", 0), 0u) << host.systemErrors[0];
    EXPECT_GT(host.systemErrors[0].size(), std::string("Ошибка инициализация аудио\n").size());
}

TEST_F(MainFormTest, SavedPositionProgramAndPortableMark)
{
    write("vl2.ini", {"posprog;120;80", "currentprog;show", "usb;1"});
    write("programm/show.vl1", {"a;00:00:05;/x/a.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;5",
                                "b;00:01:00;/x/b.wav;0;50;80;15;15;15;15;15;15;15;15;15;0;60"});
    RowList vl = DefaultVlIni(kMasterMpPlayer);
    vl[kPlMp] = "plmp;3";
    vl[kDimMp] = "dm;1"; // an edited key changes nothing
    write("programm/show.pvl", vl);

    MainForm& f = start();
    EXPECT_EQ(f.CurrentProgram, "show");
    EXPECT_EQ(f.mainForm1.left(), 120);
    EXPECT_EQ(f.mainForm1.top(), 80);
    EXPECT_EQ(f.controls().label("Label30").text(), "00:01:05");
    EXPECT_FALSE(f.LMDListBox1.visible());
    EXPECT_FALSE(f.LMDListBox2.visible());
    EXPECT_FALSE(f.controls().lamp("VrUserLed13").lit());
    EXPECT_TRUE(f.controls().lamp("VrLed4").lit());
    // The portable mark locks program management and offers the copy back.
    for (const char* b : {"AdvSmoothButton1", "AdvSmoothButton2", "AdvSmoothButton3",
                          "AdvSmoothButton4", "AdvSmoothButton5", "AdvSmoothButton6"})
        EXPECT_FALSE(f.controls().button(b).enabled()) << b;
    EXPECT_TRUE(f.controls().button("AdvSmoothButton14").enabled());
    EXPECT_EQ(f.controls().button("AdvSmoothButton17").caption(), "SET PROGRAMM AS HARD DRIVE");

    f.mainForm1.moveTo(170, 100);
    f.FormClose();
    EXPECT_EQ(read("vl2.ini"), (RowList{"posprog;170;100", "currentprog;show", "usb;1"}));
    const RowList pvl = read("programm/show.pvl");
    EXPECT_EQ(pvl[kPlMp], "plmp;2");
    EXPECT_EQ(pvl[kDimMp], "dm;1");
    EXPECT_FALSE(fs::exists(dir / "programm/NOT.vl1"));
}

TEST_F(MainFormTest, UnreadableListStopsStartUpAtThatStep)
{
    write("vl2.ini", {"posprog;5;5", "currentprog;bad", "usb;0"});
    fs::create_directories(dir / "programm" / "bad.ml1"); // a folder where a list should be
    // Built by hand: start() would run the start-up this test wants to see fail.
    form = std::make_unique<MainForm>(appDir, engine, host, [](audio::Engine& e) {
        return e.Init(std::make_unique<audio::ManualOutput>());
    });
    EXPECT_THROW(form->FormCreate(), FileError);
    EXPECT_EQ(form->CurrentProgram, "bad");
    EXPECT_EQ(form->mainForm1.left(), 5);
    // Label31 is set after the lists load, so it was not reached.
    EXPECT_EQ(form->controls().label("Label31").text(), "PROGRAMM: ");
}

// Files over this size cannot be written while it lasts, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        IgnoreWriteSignals();
        ::getrlimit(RLIMIT_FSIZE, &m_was);
        const rlimit lim{bytes, m_was.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { lift(); }
    void lift() { ::setrlimit(RLIMIT_FSIZE, &m_was); }

private:
    rlimit m_was{};
};

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// The program's slot list and Velmora list are too big for the disk that is
// left: the load writes ten slot volumes and the row's mix back, and every
// one of those saves fails. The load still goes to its end, says once for
// each file what could not be written, and the player saves again, changes
// included, once there is room.
TEST_F(MainFormTest, SavesThatFailWhileTheProgramLoadsDoNotStopTheLoad)
{
    const std::string padding(64 * 1024, 'x');
    RowList slots;
    for (int n = 1; n <= 10; ++n)
        slots.push_back(path("demovl.mp3") + ";40;slot" + std::to_string(n));
    slots.push_back(padding + ";100;past the ten slots");
    write("programm/NOT.tp1", slots);
    write("programm/NOT.vl1", {"demovl;00:01:16;demovl.mp3;0;30;80;15;15;15;15;15;15;15;15;15;0;76",
                               padding + ";00:00:05;/nowhere/x.wav;0;50;50;15;15;15;15;15;15;15;15;15;0;5"});
    std::string error;
    FileSizeLimit full(32 * 1024);
    MainForm& f = start(true, &error);
    ASSERT_TRUE(started);
    EXPECT_EQ(occurrences(error, "NOT.tp1"), 1u) << error;
    EXPECT_EQ(occurrences(error, "NOT.vl1"), 1u) << error;
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(f.slots->FileTP[n], path("demovl.mp3")) << n;
        EXPECT_NE(f.slots->StreamTP[n], 0u) << n;
    }
    EXPECT_EQ(f.controls().label("Label19").text(), "slot1");
    EXPECT_EQ(f.controls().slider("AdvTrackBar2").position(), 30);
    EXPECT_EQ(f.controls().slider("AdvTrackBar21").position(), 80);
    EXPECT_NE(f.velmora->StreamVL, 0u);
    EXPECT_TRUE(f.fileCheck->running()) << "the load ends with the file check";
    EXPECT_EQ(f.controls().label("Label31").text(), "PROGRAMM: NOT");

    // In the show: a save that fails stops that change's operation with its
    // message; nothing of the change in memory is lost.
    EXPECT_THROW(f.controls().slider("AdvTrackBar21").setPosition(60), FileError);
    full.lift();
    f.controls().slider("AdvTrackBar2").setPosition(35);
    EXPECT_EQ(ReadField(read("programm/NOT.vl1")[0], 4), "35");
    EXPECT_EQ(ReadField(read("programm/NOT.vl1")[0], 5), "60");
    f.controls().slider("AdvTrackBar3").setPosition(90);
    const RowList savedSlots = read("programm/NOT.tp1");
    EXPECT_EQ(ReadField(savedSlots[0], 1), "90");
    EXPECT_EQ(ReadField(savedSlots[9], 1), "40");
    EXPECT_EQ(savedSlots.size(), slots.size());
}

// What interrupted saves left: temporaries older than a minute in the
// folders the player writes, a portable copy's track folders included, and
// backups of saves in place, which the operator is told of once the window
// is up.
TEST_F(MainFormTest, StartUpTidiesAfterInterruptedSavesAndNamesLeftBackups)
{
    const std::string tmp = std::string(kTemporaryPrefix);
    const auto aged = [&](const std::string& relative, int seconds) {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(path(relative)) << "x";
        fs::last_write_time(dir / relative, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };
    for (const char* folder : {"tp", "mp1", "mp2", "vl", "programm", "."}) {
        aged(std::string(folder) + "/" + tmp + "Old123", 120);
        aged(std::string(folder) + "/" + tmp + "New123", 5);
        aged(std::string(folder) + "/track.mp3", 120);
    }
    write("programm/NOT.vl1", {"demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76"});
    const std::string backup = "programm/NOT.vl1" + std::string(kBackupInfix) + "Ab12Cd";
    write(backup, {"the version before;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76"});
    start();
    for (const char* folder : {"tp", "mp1", "mp2", "vl", "programm", "."}) {
        EXPECT_FALSE(fs::exists(dir / folder / (tmp + "Old123"))) << folder;
        EXPECT_TRUE(fs::exists(dir / folder / (tmp + "New123"))) << folder;
        EXPECT_TRUE(fs::exists(dir / folder / "track.mp3")) << folder;
    }
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(path("programm/NOT.vl1") + "\" did not end"), std::string::npos)
        << host.messages[0];
    EXPECT_NE(host.messages[0].find(path(backup)), std::string::npos) << host.messages[0];
    EXPECT_TRUE(fs::exists(dir / backup));
}

TEST_F(MainFormTest, CloseWritesEveryFileItCanAndReportsTheOthers)
{
    MainForm& f = start();
    fs::create_directories(dir / "programm" / "NOT.ml1"); // cannot be replaced by a file
    f.LMDListBox4.setField(0, 5, "90");
    try {
        f.FormClose();
        FAIL() << "the failed save must be reported";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("NOT.ml1"), std::string::npos);
    }
    EXPECT_EQ(read("programm/NOT.vl1")[0],
              "demovl;00:01:16;demovl.mp3;0;50;90;15;15;15;15;15;15;15;15;15;0;76");
    EXPECT_TRUE(fs::exists(dir / "programm/NOT.pvl"));
    EXPECT_TRUE(fs::exists(dir / "vl2.ini"));
}

TEST_F(MainFormTest, BrokenListFilesLoadPlayNothingWrongAndSaveBackWhole)
{
    const std::string mix = ";0;50;80;15;15;15;15;15;15;15;15;15;0;5";
    const std::string huge = std::string(1 << 20, 'X') + ";00:00:05;/nowhere/a.wav" + mix;
    // A NUL inside the path: the file before it must not be what plays.
    const std::string nul = "n;00:00:05;" + path("demovl.mp3") + std::string(1, '\0') + "x" + mix;
    write("vl2.ini", {"posprog;0;0", "currentprog;show", "usb;0"});
    fs::create_directories(dir / "programm");
    {
        std::ofstream(dir / "programm/show.vl1", std::ios::binary)
            << huge << "\r\n" << nul << "\r\n;;\r\n\r\n";
        // UTF-16 with an odd byte at its end.
        std::string u16 = "\xFF\xFE";
        for (char ch : std::string("demovl;00:01:16;demovl.mp3;76\r\n"))
            u16 += std::string{ch, '\0'};
        u16 += 'Z';
        std::ofstream(dir / "programm/show.ml1", std::ios::binary) << u16;
    }

    MainForm& f = start();
    ASSERT_TRUE(started);
    ASSERT_EQ(f.LMDListBox4.count(), 4);
    EXPECT_EQ(f.LMDListBox4.rows()[0], huge);
    ASSERT_EQ(f.LMDListBox1.count(), 2);
    EXPECT_EQ(f.LMDListBox1.rows()[0], "demovl;00:01:16;demovl.mp3;76");

    for (int row : {1, 2, 3}) {
        SCOPED_TRACE(row);
        host.messages.clear();
        f.LMDListBox4.setItemIndex(row);
        f.controls().button("LMDSpeedButton30").click(); // PLAY
        advance(200);
        EXPECT_EQ(host.messages, std::vector<std::string>{"Ошибка воспроизведения файла"});
        EXPECT_EQ(engine.ChannelIsActive(f.velmora->StreamVL), audio::Active::Stopped);
    }

    f.FormClose();
    const RowList vl = read("programm/show.vl1");
    ASSERT_EQ(vl.size(), 4u);
    EXPECT_EQ(vl[0], huge);
    EXPECT_EQ(vl[1], nul);
    EXPECT_EQ(read("programm/show.ml1")[0], "demovl;00:01:16;demovl.mp3;76");
}

TEST_F(MainFormTest, MenuAndSpectrumToggleEachOther)
{
    MainForm& f = start();
    auto& menu = f.LMDBackPanel2;
    auto& c = f.controls();
    c.label("Label32").click();
    EXPECT_TRUE(menu.visible());
    c.label("Label32").click();
    EXPECT_FALSE(menu.visible());

    c.label("Label33").click();
    EXPECT_EQ(f.pb1.height(), 154);
    c.label("Label32").click(); // opens the menu, closes the spectrum
    EXPECT_TRUE(menu.visible());
    EXPECT_EQ(f.pb1.height(), 0);
    c.label("Label33").click(); // closes the menu, opens the spectrum
    EXPECT_FALSE(menu.visible());
    EXPECT_EQ(f.pb1.height(), 154);
    c.label("Label33").click();
    EXPECT_EQ(f.pb1.height(), 0);
}

TEST_F(MainFormTest, ChromeButtons)
{
    MainForm& f = start();
    auto& c = f.controls();
    c.button("LMDSpeedButton40").click();
    EXPECT_TRUE(f.LMDBackPanel8.visible());
    c.button("AdvSmoothButton19").click();
    EXPECT_FALSE(f.LMDBackPanel8.visible());

    f.LMDBackPanel2.setVisible(true);
    c.button("AdvSmoothButton9").click();
    EXPECT_TRUE(f.mainForm1.stayOnTop() && f.Form2.stayOnTop() && f.Form3.stayOnTop());
    EXPECT_EQ(c.button("AdvSmoothButton9").captionColor(), kRed);
    EXPECT_FALSE(f.LMDBackPanel2.visible());
    c.button("AdvSmoothButton9").click();
    EXPECT_FALSE(f.mainForm1.stayOnTop() || f.Form2.stayOnTop() || f.Form3.stayOnTop());
    EXPECT_EQ(c.button("AdvSmoothButton9").captionColor(), kBlack);

    c.button("LMDSpeedButton1").click();
    EXPECT_EQ(host.closeRequests, 1);
}

TEST_F(MainFormTest, DraggingTheStripMovesTheWindowAndTheNextStartOpensThere)
{
    MainForm& f = start();
    f.mainForm1.dragMouseDown(300, 10);
    // The strip moves with the window, so each move is relative to it.
    f.mainForm1.dragMouseMove(330, 22);
    f.mainForm1.dragMouseMove(320, 18); // the window moved by 30,12: pointer is 20,8 further
    f.mainForm1.dragMouseUp();
    f.mainForm1.dragMouseMove(900, 900); // no drag: nothing moves
    EXPECT_EQ(f.mainForm1.left(), 50);
    EXPECT_EQ(f.mainForm1.top(), 20);
    f.FormClose();

    MainForm& again = start();
    EXPECT_EQ(again.mainForm1.left(), 50);
    EXPECT_EQ(again.mainForm1.top(), 20);
}

} // namespace
} // namespace vl
