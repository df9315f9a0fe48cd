/*
 * Tests the window-free model of the program builder on a temporary folder: SetUp writes an app
 * folder whose programm folder already holds NOT.pvl, and four gala list files, one per list page.
 * Each test calls FormCreate first, then chooses files through FileListBoxExChange, which stands
 * for picking a file in a page's list, and saves with AdvSmoothButton2Click. Results are read back
 * from the model's label, counter and program list, from the bytes written under app, and from the
 * calls recorded by the fake preview the model was built on.
 */
#include "builder/tallyfoldmodel.h"
#include "common/listfile.h"
#include "common/programs.h"
#include "tests/audio/fakepreview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace vl::builder {
namespace {

using audio::test::FakePreview;

// Seventeen fields per row; the first row's path is relative, and a save must copy it unchanged.
const RowList kVelmoraRows{
    "Intro;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76",
    "Ballade;00:03:05;/music/Ballade.mp3;1;40;90;18;15;15;15;15;15;15;15;12;123456;185"};
const RowList kPl1Rows{"Walk-in;00:02:00;/music/walk in.mp3;120"};
const RowList kPl2Rows{"Café;;/music/café.wav"}; // lengths not yet filled in
// Slot rows put the path first and the name shown in the list last.
const RowList kSlotRows{"demovl.mp3;100;demovl", "/jingles/horn.wav;80;horn"};

// The whole file as bytes, so comparisons also cover the CRLF line ends SaveList writes.
std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only regular files are listed, relative to dir, so a folder left empty or created as an obstacle
// does not count.
std::set<fs::path> FilesUnder(const fs::path& dir)
{
    std::set<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), dir));
    return files;
}

class TallyfoldModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vltallyXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        app = root / "app";
        lists = root / "lists";
        fs::create_directories(app / "programm");
        fs::create_directories(lists);
        // An existing program: it makes the name NOT taken and is the one entry the program list
        // starts from.
        SaveList({"autopausemp;0"}, app / "programm" / "NOT.pvl");
        SaveList(kVelmoraRows, lists / "gala.vl1");
        SaveList(kPl1Rows, lists / "gala.ml1");
        SaveList(kPl2Rows, lists / "gala.ml2");
        SaveList(kSlotRows, lists / "gala.tp1");
    }
    void TearDown() override { fs::remove_all(root); }

    // The model and the program paths take the app folder with a trailing slash.
    std::string appDir() const { return app.string() + "/"; }

    void Choose(ListPage page)
    {
        const std::string file = "gala" + std::string(PageInfo(page).extension);
        // The full path is what gets read; the bare name is what the page shows as chosen.
        model.FileListBoxExChange(page, (lists / file).string(), file);
    }
    void ChooseAll()
    {
        for (ListPage p : {ListPage::Velmora, ListPage::Pl1, ListPage::Pl2, ListPage::Slots})
            Choose(p);
    }

    fs::path root, app, lists;
    // Declared before model, which is built on it, so it is constructed first and destroyed last.
    FakePreview preview;
    TallyfoldModel model{preview};
};

TEST_F(TallyfoldModelTest, SaveNamesTheFirstListNotChosenAndWritesNothing)
{
    struct Case { std::vector<ListPage> chosen; const char* message; };
    // The message names the first page left out in the order Velmora, Pl1, Pl2, Slots, so a
    // missing Velmora list wins even with all the others chosen.
    const Case cases[] = {
        {{}, "Velmora List not selected!"},
        {{ListPage::Pl1, ListPage::Pl2, ListPage::Slots}, "Velmora List not selected!"},
        {{ListPage::Velmora, ListPage::Pl2, ListPage::Slots}, "Music Player 1 List not selected!"},
        {{ListPage::Velmora, ListPage::Pl1, ListPage::Slots}, "Music Player 2 List not selected!"},
        {{ListPage::Velmora, ListPage::Pl1, ListPage::Pl2}, "Track Player List not selected!"},
    };
    const auto before = FilesUnder(app);
    for (const Case& c : cases) {
        // A fresh model per case, so no choice carries over from the case before.
        TallyfoldModel m(preview);
        m.FormCreate(appDir());
        for (ListPage p : c.chosen) {
            const std::string file = "gala" + std::string(PageInfo(p).extension);
            m.FileListBoxExChange(p, (lists / file).string(), file);
        }
        m.AdvEdit2 = "show";
        // Ticked, yet not even vl2.ini may appear while a choice is missing.
        m.ElCheckBox1 = true;
        m.AdvSmoothButton2Click();
        EXPECT_TRUE(m.LMDLabel1.visible);
        EXPECT_EQ(m.LMDLabel1.text, c.message);
        EXPECT_TRUE(m.ComboBox3.empty()) << "programs listed before the choices were checked";
    }
    EXPECT_EQ(FilesUnder(app), before);
}

TEST_F(TallyfoldModelTest, SaveWritesTheChosenListsAsLoadedAndTheFixedSettings)
{
    model.FormCreate(appDir());
    ChooseAll();
    model.AdvEdit2 = "show 1";
    model.AdvSmoothButton2Click();

    EXPECT_EQ(model.LMDLabel1.text, "PROGRAMM SAVE OK!");
    EXPECT_TRUE(model.LMDLabel1.visible);
    // Every list is copied row for row: the relative demo path and the
    // unfilled lengths stay as they were.
    for (const char* ext : {".vl1", ".ml1", ".ml2", ".tp1"})
        EXPECT_EQ(ReadBytes(app / "programm" / ("show 1" + std::string(ext))),
                  ReadBytes(lists / ("gala" + std::string(ext))))
            << ext;
    // The settings file is not copied from a list: it holds fixed rows, master at 100, each ended
    // by CRLF.
    EXPECT_EQ(ReadBytes(app / "programm" / "show 1.pvl"),
              "autopausemp;0\r\nmastermp;100\r\npausemp;0\r\nrepeatmp;0\r\ndimmp;0\r\nplmp;1\r\n"
              "indexpl1;0\r\nindexpl2;0\r\nscrollmp;1\r\nautopausevl;0\r\npausevl;0\r\n"
              "repeatvl;0\r\ndimvl;0\r\nindexvl;0\r\nscrollvl;0\r\n");
    EXPECT_FALSE(fs::exists(app / "vl2.ini")) << "written although the box was not ticked";
    // The program list was filled when the name was checked, before this program was written.
    EXPECT_EQ(model.ComboBox3, std::vector<std::string>{"NOT.pvl"});

    // The choices and the name stay: the same save again is refused.
    model.AdvSmoothButton2Click();
    EXPECT_EQ(model.LMDLabel1.text, "ENTER OTHER NAME PROGRAMM!");
    // The refused save fills the list again and now finds show 1.pvl.
    EXPECT_EQ(model.ComboBox3, (std::vector<std::string>{"NOT.pvl", "show 1.pvl"}));
}

TEST_F(TallyfoldModelTest, NamesThatAreEmptyTakenOrUnsafeAreRefused)
{
    struct Case { const char* name; const char* message; };
    const Case cases[] = {
        {"", "ENTER NAME PROGRAMM!"},
        {"NOT", "ENTER OTHER NAME PROGRAMM!"},
        {"../escape", nullptr},
        {"sub/show", nullptr},
        {"..", nullptr},
        {"a;b", nullptr},
        {"back\\slash", nullptr},
    };
    model.FormCreate(appDir());
    ChooseAll();
    model.ElCheckBox1 = true;
    // A snapshot of the whole tree: a refused name must write nothing anywhere, not even outside
    // programm.
    const auto before = FilesUnder(root);
    for (const Case& c : cases) {
        model.AdvEdit2 = c.name;
        model.AdvSmoothButton2Click();
        EXPECT_TRUE(model.LMDLabel1.visible) << c.name;
        // For the unsafe names the label must show the text CheckProgramName returns for that
        // name.
        if (c.message)
            EXPECT_EQ(model.LMDLabel1.text, c.message);
        else
            EXPECT_EQ(model.LMDLabel1.text, *CheckProgramName(c.name)) << c.name;
    }
    EXPECT_EQ(FilesUnder(root), before);

    // Letter case makes another program.
    model.AdvEdit2 = "not";
    model.AdvSmoothButton2Click();
    EXPECT_EQ(model.LMDLabel1.text, "PROGRAMM SAVE OK!");
    EXPECT_TRUE(fs::exists(app / "programm" / "not.pvl"));
}

TEST_F(TallyfoldModelTest, TickedSaveMakesTheProgramCurrentKeepingTheRowsReadAtStart)
{
    SaveList({"posprog;120;80", "currentprog;old", "usb;1"}, app / "vl2.ini");
    model.FormCreate(appDir());
    ChooseAll();

    model.AdvEdit2 = "quiet";
    model.AdvSmoothButton2Click();
    // Unticked, the save leaves vl2.ini with its bytes as they were.
    EXPECT_EQ(ReadBytes(app / "vl2.ini"), "posprog;120;80\r\ncurrentprog;old\r\nusb;1\r\n");

    // The player moved its window meanwhile; the builder keeps what it read.
    SaveList({"posprog;300;200", "currentprog;old", "usb;1"}, app / "vl2.ini");
    model.AdvEdit2 = "gala night";
    model.ElCheckBox1 = true;
    model.AdvSmoothButton2Click();
    EXPECT_EQ(model.LMDLabel1.text, "PROGRAMM SAVE OK!");
    // posprog is 120;80 as FormCreate read it, not the 300;200 now on disk; only currentprog is
    // new.
    EXPECT_EQ(ReadBytes(app / "vl2.ini"), "posprog;120;80\r\ncurrentprog;gala night\r\nusb;1\r\n");

    // What the player reads at its next start: this program, master at 100.
    SettingsList progini(DefaultProgIni());
    ASSERT_TRUE(progini.load(app / "vl2.ini"));
    // Field 1 of the currentprog row is the program name, here gala night.
    const std::string current = progini.field(kCurrentProg, 1);
    SettingsList vlini(DefaultVlIni(kMasterMpPlayer));
    ASSERT_TRUE(vlini.load(ProgramFilePath(appDir(), current, kExtSettings)));
    EXPECT_EQ(vlini.number(kMasterMp), 100);
    RowList velmora;
    ASSERT_TRUE(LoadList(velmora, ProgramFilePath(appDir(), current, kExtVelmora)));
    EXPECT_EQ(velmora, kVelmoraRows);
}

TEST_F(TallyfoldModelTest, TickedSaveWithoutSettingsFileWritesTheBuiltInRows)
{
    model.FormCreate(appDir());
    ChooseAll();
    model.AdvEdit2 = "first";
    model.ElCheckBox1 = true;
    model.AdvSmoothButton2Click();
    // With no vl2.ini at FormCreate, the built-in rows are written with only currentprog set.
    EXPECT_EQ(ReadBytes(app / "vl2.ini"), "posprog;0;0\r\ncurrentprog;first\r\nusb;0\r\n");
}

TEST_F(TallyfoldModelTest, MissingProgramsFolderIsReportedBeforeAnythingIsWritten)
{
    // The folder is removed before FormCreate; the save must find this out before writing any
    // list.
    fs::remove_all(app / "programm");
    model.FormCreate(appDir());
    ChooseAll();
    model.AdvEdit2 = "show";
    model.ElCheckBox1 = true;
    try {
        model.AdvSmoothButton2Click();
        FAIL() << "no error";
    } catch (const FileError& e) {
        // The message names the programm folder with its trailing slash.
        EXPECT_NE(std::string(e.what()).find(app.string() + "/programm/"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    // FilesUnder counts regular files only, so an app folder holding none means nothing was
    // written.
    EXPECT_TRUE(FilesUnder(app).empty());
    // The thrown error leaves the save message hidden.
    EXPECT_FALSE(model.LMDLabel1.visible);
}

TEST_F(TallyfoldModelTest, WriteFailingHalfWayLeavesNoProgramToOpen)
{
    // A directory where show.ml2 would go makes writing that list fail.
    fs::create_directory(app / "programm" / "show.ml2"); // cannot be replaced by a file
    model.FormCreate(appDir());
    ChooseAll();
    model.AdvEdit2 = "show";
    model.ElCheckBox1 = true;
    EXPECT_THROW(model.AdvSmoothButton2Click(), FileError);
    // The lists written before the failure stay, but vl1 and the .pvl do not appear, so the
    // program list still holds only NOT.pvl.
    EXPECT_TRUE(fs::exists(app / "programm" / "show.tp1"));
    EXPECT_TRUE(fs::exists(app / "programm" / "show.ml1"));
    EXPECT_FALSE(fs::exists(app / "programm" / "show.vl1"));
    EXPECT_EQ(EnumeratePrograms(appDir()), std::vector<std::string>{"NOT.pvl"});
    EXPECT_FALSE(fs::exists(app / "vl2.ini"));
    EXPECT_NE(model.LMDLabel1.text, "PROGRAMM SAVE OK!");
}

TEST_F(TallyfoldModelTest, ChoosingAFileFillsItsPageAndStopsThePreview)
{
    model.FormCreate(appDir());
    // A reference into the model: the checks below see each change FileListBoxExChange makes.
    ListPageModel& velmora = model.page(ListPage::Velmora);
    EXPECT_EQ(velmora.list.rows.size(), 1u);
    EXPECT_TRUE(velmora.marker.visible);
    EXPECT_EQ(velmora.marker.text, "NOT!!!");

    // Nothing selected in the file list: nothing happens.
    model.FileListBoxExChange(ListPage::Velmora, "", "");
    EXPECT_TRUE(velmora.marker.visible);

    RowList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back("t" + std::to_string(i) + ";00:00:01;/m/t.mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;1");
    SaveList(twelve, lists / "twelve.vl1");
    // A selection made before loading, which the load must reset to -1.
    model.SelectRow(ListPage::Velmora, 0);
    model.FileListBoxExChange(ListPage::Velmora, (lists / "twelve.vl1").string(), "twelve.vl1");
    EXPECT_EQ(velmora.list.rows, twelve);
    EXPECT_EQ(velmora.list.itemIndex, -1);
    // The counter is the row count as text.
    EXPECT_EQ(velmora.counter.text, "12");
    EXPECT_FALSE(velmora.marker.visible);
    EXPECT_EQ(velmora.chosen.text, "twelve.vl1");
    EXPECT_TRUE(model.page(ListPage::Pl1).marker.visible);
    EXPECT_TRUE(preview.calls.empty()) << "stopped a preview that never had a file";

    // A file name makes hasFileName true, so choosing a file now stops the preview, and only stops
    // it.
    preview.fileName = "/m/t.mp3";
    Choose(ListPage::Velmora);
    EXPECT_EQ(velmora.list.rows, kVelmoraRows);
    EXPECT_EQ(velmora.counter.text, "2");
    EXPECT_EQ(velmora.chosen.text, "gala.vl1");
    EXPECT_EQ(preview.calls, std::vector<std::string>{"stop"});
}

TEST_F(TallyfoldModelTest, ListFileThatCannotBeReadChangesNothing)
{
    model.FormCreate(appDir());
    fs::create_directory(lists / "folder.ml1");
    // A file that is not there and a folder named like a list both throw FileError, and the page
    // keeps its demo row, its marker and an empty chosen label.
    for (const fs::path& p : {lists / "gone.ml1", lists / "folder.ml1"}) {
        EXPECT_THROW(model.FileListBoxExChange(ListPage::Pl1, p.string(), p.filename().string()), FileError) << p;
        const ListPageModel& pl1 = model.page(ListPage::Pl1);
        EXPECT_TRUE(pl1.marker.visible) << p;
        EXPECT_EQ(pl1.list.rows, RowList{std::string(PageInfo(ListPage::Pl1).demoRow)});
        EXPECT_EQ(pl1.chosen.text, "");
    }
}

TEST_F(TallyfoldModelTest, PreviewPlaysThePathFieldAsStored)
{
    model.FormCreate(appDir());
    ChooseAll();
    // Row -1 is no selection; a row past the end is treated the same and makes no call.
    struct Case { ListPage page; long long row; std::vector<std::string> calls; };
    const Case cases[] = {
        {ListPage::Velmora, 1, {"open /music/Ballade.mp3", "play"}},
        {ListPage::Velmora, 0, {"open demovl.mp3", "play"}}, // not resolved to the builder's folder
        {ListPage::Pl1, 0, {"open /music/walk in.mp3", "play"}},
        {ListPage::Slots, 0, {"open demovl.mp3", "play"}},
        {ListPage::Slots, 1, {"open /jingles/horn.wav", "play"}},
        {ListPage::Pl2, -1, {}},
        {ListPage::Pl2, 5, {}}, // past the end reads as no selection
    };
    for (const Case& c : cases) {
        preview.calls.clear();
        model.SelectRow(c.page, c.row);
        model.PlayClick(c.page);
        EXPECT_EQ(preview.calls, c.calls) << PageInfo(c.page).caption << " row " << c.row;
    }

    preview.calls.clear();
    // Changing tab stops the preview.
    model.AdvSmoothTabPager1Change();
    EXPECT_EQ(preview.calls, std::vector<std::string>{"stop"});

    // A row without a path plays nothing and stops what played.
    SaveList({"no path;00:00:01;;1"}, lists / "empty.ml2");
    model.FileListBoxExChange(ListPage::Pl2, (lists / "empty.ml2").string(), "empty.ml2");
    model.SelectRow(ListPage::Pl2, 0);
    preview.calls.clear();
    model.PlayClick(ListPage::Pl2);
    EXPECT_EQ(preview.calls, std::vector<std::string>{"stop"});

    // The error text comes from the preview's error, which names the path open was given.
    preview.openSucceeds = false;
    model.SelectRow(ListPage::Pl1, 0);
    try {
        model.PlayClick(ListPage::Pl1);
        FAIL() << "no error";
    } catch (const PreviewError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open /music/walk in.mp3");
    }
}

TEST_F(TallyfoldModelTest, UnreadableSettingsFileKeepsTheBuiltInRows)
{
    // A folder in place of vl2.ini cannot be read: FormCreate throws but keeps the built-in rows
    // and still stores the app folder.
    fs::create_directory(app / "vl2.ini");
    EXPECT_THROW(model.FormCreate(appDir()), FileError);
    EXPECT_EQ(model.progini().rows(), DefaultProgIni());
    EXPECT_EQ(model.appDir(), appDir());
}

// A player running from the folder (it holds its lock) writes its current
// program and vl2.ini at its close. A save over that program, or one that
// makes the new program current, is put to the operator first; declined,
// nothing is written. Without a running player nothing is asked.
TEST_F(TallyfoldModelTest, SavesTheRunningPlayerWouldUndoAreConfirmedFirst)
{
    // The player's current program is gala, so saving under gala overwrites what it has open.
    SaveList({"posprog;0;0", "currentprog;gala", "usb;0"}, app / "vl2.ini");
    model.FormCreate(appDir());
    ChooseAll();
    std::vector<std::string> asked;
    bool answer = false;
    // Records each warning and answers with the current answer; nothing is shown.
    model.confirm = [&](const std::string& warning) {
        asked.push_back(warning);
        return answer;
    };
    struct Case {
        const char* name;
        bool tick;
        bool playerRuns;
        const char* warned; // in the warning; null: nothing asked
    };
    // gala unticked with a player is warned of the open program; other ticked with a player is
    // warned of vl2.ini; other unticked has nothing to warn of; gala ticked without a player is
    // not asked.
    const Case cases[] = {
        {"gala", false, true, "has the program \"gala\" open"},
        {"other", true, true, "writes vl2.ini at its close"},
        {"other", false, true, nullptr},
        {"gala", true, false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case is declined once and accepted once.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (c.tick ? " ticked" : "") + (c.playerRuns ? " player" : "") +
                         (yes ? " yes" : " no"));
            // Each run starts from an empty programm folder and the same vl2.ini.
            fs::remove_all(app / "programm");
            fs::create_directories(app / "programm");
            SaveList({"posprog;0;0", "currentprog;gala", "usb;0"}, app / "vl2.ini");
            // The lock file is created in every run; only taking the lock stands for a running
            // player.
            const int lock = ::open((app / ".vl2.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(lock, 0);
            if (c.playerRuns) {
                // A non-blocking exclusive lock, held on this descriptor until the close after the
                // save.
                ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
            }
            EXPECT_EQ(PlayerRunsIn(appDir()), c.playerRuns);
            asked.clear();
            answer = yes;
            model.ElCheckBox1 = c.tick;
            model.AdvEdit2 = c.name;
            model.AdvSmoothButton2Click();
            ::close(lock);
            // Saved when nothing was asked or the answer was yes.
            const bool saved = !c.warned || yes;
            if (c.warned) {
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_NE(asked[0].find(c.warned), std::string::npos) << asked[0];
            } else {
                EXPECT_TRUE(asked.empty());
            }
            EXPECT_EQ(fs::exists(app / "programm" / (std::string(c.name) + ".pvl")), saved);
            EXPECT_EQ(model.LMDLabel1.text, saved ? "PROGRAMM SAVE OK!" : "PROGRAMM NOT SAVED.");
            RowList ini;
            LoadList(ini, (app / "vl2.ini").string());
            // The current program changes only for a save that happened with the box ticked.
            EXPECT_EQ(ini[1], "currentprog;" + std::string(saved && c.tick ? c.name : "gala"));
        }
    }
}

} // namespace
} // namespace vl::builder
