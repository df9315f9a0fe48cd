// The file check on a player over a temporary folder: which rows it marks,
// the slot titles, the summary, rows edited while it runs, a check that
// replaces another, and that it writes nothing.

#include "common/programs.h"
#include "common/settings.h"
#include "player/check/filecheck.h"
#include "player/controls/controltable.h"
#include "player/controls/listedit.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace vl {
namespace {

using ui::RowMark;

class FileCheckTest : public test::PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        // A file that is there but holds no audio, and a folder named like a track.
        std::ofstream(path("notes.mp3")) << "these are the stage notes, not a track\n";
        fs::create_directories(dir / "folder.mp3");
    }

    static std::string vlRow(const std::string& name, const std::string& file)
    {
        return name + ";00:01:16;" + file + ";0;50;50;15;15;15;15;15;15;15;15;15;0;76";
    }
    static std::string plRow(const std::string& name, const std::string& file)
    {
        return name + ";00:01:16;" + file + ";76";
    }

    // Runs the check's worker to its end and its timer until every result
    // is applied. The worker runs in real time: waits, never asserts on it.
    void finishCheck()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (form->fileCheck->running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the check never ended";
            if (form->fileCheck->workerDone())
                advance(20);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void waitForWorker()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!form->fileCheck->workerDone()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<RowMark> marks(const ui::ListBox& list)
    {
        std::vector<RowMark> m;
        for (std::size_t i = 0; i < list.count(); ++i)
            m.push_back(list.mark(i));
        return m;
    }
    ui::Label& slotTitle(int n) { return form->controls().label(kSlotNames[n - 1].label); }
    const std::string& summary() { return form->controls().label("checklabel").text(); }

    // Every file under the folder with a hash of its bytes, its size and
    // its modification time.
    std::map<std::string, std::tuple<std::size_t, std::size_t, std::int64_t>> snapshot()
    {
        std::map<std::string, std::tuple<std::size_t, std::size_t, std::int64_t>> files;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file())
                continue;
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            files[e.path().string()] = {std::hash<std::string>{}(bytes), bytes.size(),
                                        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
        }
        return files;
    }
};

constexpr RowMark kOk = RowMark::None;
constexpr RowMark kMissing = RowMark::Missing;
constexpr RowMark kNoPlay = RowMark::WillNotPlay;

TEST_F(FileCheckTest, MarksEveryRowWhoseFileIsMissingOrWillNotPlayAndSumsItUp)
{
    write("programm/NOT.vl1", {vlRow("demo", "demovl.mp3"), vlRow("gone", "/nowhere/gone.mp3"),
                               vlRow("notes", path("notes.mp3")), vlRow("relative", "demovl.mp3x"),
                               vlRow("empty", "")});
    write("programm/NOT.ml1", {plRow("demo", path("demovl.mp3")), plRow("folder", path("folder.mp3")),
                               plRow("gone again", "/nowhere/gone.mp3")});
    write("programm/NOT.ml2", {plRow("notes", "notes.mp3")}); // relative: from the player's folder
    write("programm/NOT.tp1", {"demovl.mp3;100;demo", "/nowhere/jingle.wav;100;jingle",
                               path("notes.mp3") + ";100;notes", path("demovl.mp3") + ";100;demo again"});
    fs::copy_file(dir / "demovl.mp3", dir / "demovl.mp3x"); // content decides, not the name
    start();
    ASSERT_TRUE(started);
    EXPECT_TRUE(form->fileCheck->running());
    EXPECT_EQ(summary().rfind("checking files", 0), 0u) << summary();

    finishCheck();
    EXPECT_EQ(marks(form->LMDListBox4), (std::vector{kOk, kMissing, kNoPlay, kOk, kMissing}));
    EXPECT_EQ(marks(form->LMDListBox1), (std::vector{kOk, kNoPlay, kMissing}));
    EXPECT_EQ(marks(form->LMDListBox2), (std::vector{kNoPlay}));
    EXPECT_EQ(marks(form->LMDListBox3), (std::vector{kOk, kMissing, kNoPlay, kOk}));
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(slotTitle(n).color(), n == 2 || n == 3 ? kRed : kBlack) << "slot " << n;
    // Counted by distinct file: gone, the jingle and the empty path are
    // missing; the notes and the folder will not play.
    EXPECT_EQ(summary(), "3 files missing, 2 will not play");
    EXPECT_EQ(form->controls().label("checklabel").color(), kRed);
    EXPECT_FALSE(form->controls().timer("checktimer").enabled());

    // A check writes nothing: every file of the folder keeps its bytes and
    // its time. (Start-up itself saves the Velmora list: the snapshot
    // follows it.)
    const auto before = snapshot();
    form->checkFiles();
    finishCheck();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(summary(), "3 files missing, 2 will not play");
}

TEST_F(FileCheckTest, AllWellIsSaidBriefly)
{
    start();
    finishCheck();
    EXPECT_EQ(summary(), "1 file found"); // the demo rows of a first start
    EXPECT_EQ(form->controls().label("checklabel").color(), kBlack);
    EXPECT_EQ(form->LMDListBox4.mark(0), kOk);
}

TEST_F(FileCheckTest, EveryProgramLoadChecksTheNewLists)
{
    write("programm/show.pvl", DefaultVlIni(kMasterMpPlayer));
    write("programm/show.vl1", {vlRow("demo", "demovl.mp3"), vlRow("gone", "/nowhere/gone.mp3")});
    start();
    finishCheck();
    ASSERT_EQ(summary(), "1 file found");
    auto& c = form->controls();

    // OPEN PROGRAMM
    c.button("AdvSmoothButton1").click();
    c.combo("ComboBox1").setItemIndex(0);
    ASSERT_EQ(c.combo("ComboBox1").text(), "show.pvl");
    c.button("AdvSmoothButton7").click();
    EXPECT_TRUE(form->fileCheck->running());
    finishCheck();
    EXPECT_EQ(marks(form->LMDListBox4), (std::vector{kOk, kMissing}));
    EXPECT_EQ(summary(), "1 file missing");

    // SAVE CURRENT PROGRAMM AS: the same rows, checked again.
    c.button("AdvSmoothButton4").click();
    c.edit("AdvEdit1").setText("show2");
    c.button("AdvSmoothButton10").click();
    ASSERT_EQ(form->CurrentProgram, "show2");
    EXPECT_TRUE(form->fileCheck->running());
    finishCheck();
    EXPECT_EQ(summary(), "1 file missing");

    // CREATE NEW PROGRAMM: the demo rows only.
    c.button("AdvSmoothButton2").click();
    c.edit("AdvEdit2").setText("fresh");
    c.button("AdvSmoothButton12").click();
    ASSERT_EQ(form->CurrentProgram, "fresh");
    EXPECT_TRUE(form->fileCheck->running());
    finishCheck();
    EXPECT_EQ(marks(form->LMDListBox4), (std::vector{kOk}));
    EXPECT_EQ(summary(), "1 file found");
}

TEST(FileCheckSummary, SaysWhatIsWrongInPlainWords)
{
    struct Case {
        FileCheck::Counts counts;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0}, "no files in the lists"},
        {{1, 0, 0}, "1 file found"},
        {{1234, 0, 0}, "all 1234 files found"},
        {{5, 1, 0}, "1 file missing"},
        {{5, 3, 0}, "3 files missing"},
        {{5, 0, 1}, "1 file will not play"},
        {{5, 0, 2}, "2 files will not play"},
        {{5, 2, 1}, "2 files missing, 1 will not play"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileCheck::SummaryText(c.counts), c.text);
}

TEST_F(FileCheckTest, ACheckAgainClearsARowTheOperatorFixed)
{
    write("programm/NOT.vl1", {vlRow("demo", "demovl.mp3"), vlRow("late", path("late.mp3"))});
    write("programm/NOT.tp1", {"demovl.mp3;100;demo", path("late.mp3") + ";100;late"});
    start();
    finishCheck();
    EXPECT_EQ(form->LMDListBox4.mark(1), kMissing);
    EXPECT_EQ(slotTitle(2).color(), kRed);
    EXPECT_EQ(summary(), "1 file missing");

    fs::copy_file(dir / "demovl.mp3", dir / "late.mp3");
    form->checkFiles();
    finishCheck();
    EXPECT_EQ(form->LMDListBox4.mark(1), kOk);
    EXPECT_EQ(slotTitle(2).color(), kBlack);
    EXPECT_EQ(summary(), "all 2 files found");

    // A slot given another file is no longer red, before any check.
    fs::remove(dir / "late.mp3");
    form->checkFiles();
    finishCheck();
    ASSERT_EQ(slotTitle(2).color(), kRed);
    form->LMDListBox3.setRow(1, path("demovl.mp3") + ";100;demo");
    EXPECT_EQ(slotTitle(2).color(), kBlack);
}

TEST_F(FileCheckTest, MarksStayWithTheirRowsWhenRowsAreMovedOrDeleted)
{
    write("programm/NOT.ml1", {plRow("a", "demovl.mp3"), plRow("gone", "/nowhere/gone.mp3"),
                               plRow("b", "demovl.mp3"), plRow("notes", path("notes.mp3"))});
    start();
    finishCheck();
    auto& list = form->LMDListBox1;
    ASSERT_EQ(marks(list), (std::vector{kOk, kMissing, kOk, kNoPlay}));

    list.setItemIndex(1);
    ASSERT_TRUE(ListEdit::moveDown(list)); // a b gone notes
    EXPECT_EQ(marks(list), (std::vector{kOk, kOk, kMissing, kNoPlay}));
    ListEdit::dragStart(list, 3);
    list.setItemIndex(3);
    ASSERT_TRUE(ListEdit::dragOver(list, 0)); // notes a b gone
    ListEdit::dragEnd(list);
    EXPECT_EQ(marks(list), (std::vector{kNoPlay, kOk, kOk, kMissing}));
    list.setItemIndex(0);
    ASSERT_TRUE(ListEdit::remove(list)); // a b gone
    EXPECT_EQ(marks(list), (std::vector{kOk, kOk, kMissing}));
    EXPECT_EQ(list.field(2, 0), "gone");
}

TEST_F(FileCheckTest, RowsEditedWhileTheCheckRunsEndWithTheirOwnMarks)
{
    write("programm/NOT.vl1", {vlRow("gone", "/nowhere/gone.mp3"), vlRow("a", "demovl.mp3"),
                               vlRow("notes", path("notes.mp3")), vlRow("b", "demovl.mp3")});
    start();
    waitForWorker(); // results wait for the timer, none applied yet
    auto& list = form->LMDListBox4;
    list.setItemIndex(0);
    ASSERT_TRUE(ListEdit::moveDown(list)); // a gone notes b
    list.setItemIndex(2);
    ASSERT_TRUE(ListEdit::remove(list)); // a gone b
    list.addRow(vlRow("added gone", "/nowhere/other.mp3"));

    finishCheck();
    EXPECT_EQ(marks(list), (std::vector{kOk, kMissing, kOk, kMissing}));
    EXPECT_EQ(summary(), "2 files missing");
}

TEST_F(FileCheckTest, ARowReplacedWhileTheCheckRunsIsNotGivenTheOldRowsMark)
{
    write("programm/NOT.tp1", {"demovl.mp3;100;demo", "/nowhere/jingle.wav;100;jingle"});
    start();
    waitForWorker();
    form->LMDListBox3.setRow(1, path("demovl.mp3") + ";100;demo again"); // slot 2 given a file
    finishCheck();
    EXPECT_EQ(marks(form->LMDListBox3), (std::vector{kOk, kOk}));
    EXPECT_EQ(slotTitle(2).color(), kBlack);
    EXPECT_EQ(summary(), "1 file found");
}

TEST_F(FileCheckTest, ANewCheckReplacesTheOneRunningAndOnlyItsResultsLand)
{
    // A first program big enough that its check is still running.
    RowList big;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "t" + std::to_string(i) + ".mp3";
        fs::create_hard_link(dir / "demovl.mp3", dir / name);
        big.push_back(plRow(name, path(name)));
    }
    big.push_back(plRow("gone", "/nowhere/gone.mp3"));
    write("programm/NOT.ml1", big);
    write("programm/other.ml1", {plRow("a", "demovl.mp3"), plRow("notes", path("notes.mp3"))});
    start();

    // Another program comes in: its rows replace the lists and a check of
    // them replaces the running one.
    RowList other;
    ASSERT_TRUE(LoadList(other, path("programm/other.ml1")));
    form->LMDListBox1.setRows(other);
    form->checkFiles();
    finishCheck();
    EXPECT_EQ(marks(form->LMDListBox1), (std::vector{kOk, kNoPlay}));
    EXPECT_EQ(summary(), "1 file will not play");
}

TEST_F(FileCheckTest, AppliesABoundedNumberOfResultsPerTick)
{
    RowList rows(5000, vlRow("gone", "/nowhere/gone.mp3"));
    write("programm/NOT.vl1", rows);
    start();
    waitForWorker();
    auto& list = form->LMDListBox4;
    const auto marked = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < list.count(); ++i)
            n += list.mark(i) != kOk;
        return n;
    };
    auto& timer = form->controls().timer("checktimer");
    std::size_t ticks = 0;
    std::size_t last = 0;
    while (form->fileCheck->running()) {
        timer.fire();
        ++ticks;
        EXPECT_LE(marked() - last, FileCheck::kApplyPerTick);
        last = marked();
    }
    EXPECT_EQ(marked(), 5000u);
    EXPECT_GE(ticks, 3u); // 5000 rows and the demo rows of the other lists
    EXPECT_EQ(summary(), "1 file missing");
}

// The number of threads of this process.
std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class FileCheckEndTest : public FileCheckTest {
protected:
    // A program of 3000 distinct files: its check runs for a while.
    RowList bigList()
    {
        RowList big;
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "t" + std::to_string(i) + ".mp3";
            fs::create_hard_link(dir / "demovl.mp3", dir / name);
            big.push_back(plRow(name, path(name)));
        }
        return big;
    }
};

TEST_F(FileCheckEndTest, ClosingThePlayerCancelsTheCheck)
{
    start();
    form->LMDListBox1.setRows(bigList());
    form->checkFiles();
    form->FormClose();
    EXPECT_FALSE(form->fileCheck->running());
    EXPECT_FALSE(form->controls().timer("checktimer").enabled());
}

TEST_F(FileCheckEndTest, TheWorkerEndsWithThePlayer)
{
    start();
    finishCheck();
    const std::size_t threads = threadCount();
    form->LMDListBox1.setRows(bigList());
    form->checkFiles();
    form->fileCheck.reset(); // the player's end
    EXPECT_EQ(threadCount(), threads);
}

} // namespace
} // namespace vl
