/*
 * Exercises the shell's plain controls and its virtual clock. Slider and ListBox run their
 * handlers only on a real change or a user click, ListBox row marks follow their rows through
 * every edit, a disabled Button ignores clicks, and VirtualClock fires enabled Timers in time
 * order while reporting each advance. Each test builds controls directly and drives them through
 * their setters.
 */
#include "player/controls/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vl::ui {
namespace {

TEST(Controls, SliderRunsChangeOnlyWhenThePositionDiffers)
{
    Slider s("AdvTrackBar21");
    int changes = 0;
    s.onChange = [&] { ++changes; };
    // A new slider already sits at 0, so this runs no change.
    s.setPosition(0);
    EXPECT_EQ(changes, 0);
    s.setPosition(40);
    s.setPosition(40);
    EXPECT_EQ(changes, 1);
    s.setPosition(250); // clamped to 100
    EXPECT_EQ(s.position(), 100);
    EXPECT_EQ(changes, 2);
    // The thumb at 100 is pulled into the new range, to 30.
    s.setRange(0, 30); // shrinking the range moves the thumb: a change
    EXPECT_EQ(s.position(), 30);
    EXPECT_EQ(changes, 3);
}

TEST(Controls, SelectingFromCodeRunsNoClick)
{
    ListBox l("LMDListBox4");
    l.setRows({"a", "b", "c"});
    int clicks = 0;
    l.onClick = [&] { ++clicks; };
    // Only click() runs onClick; setItemIndex selects silently.
    l.setItemIndex(2);
    EXPECT_EQ(clicks, 0);
    l.click(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(l.itemIndex(), 1);
    l.setItemIndex(7); // beyond the end: no selection
    EXPECT_EQ(l.itemIndex(), -1);
    l.setField(5, 1, "x"); // a missing row is left alone
    EXPECT_EQ(l.rows(), (RowList{"a", "b", "c"}));
    // Row 0 is lifted out and put back at index 2.
    l.moveRow(0, 2);
    EXPECT_EQ(l.rows(), (RowList{"b", "c", "a"}));
}

TEST(Controls, RowMarksStayWithTheirRowsThroughEveryEdit)
{
    ListBox l("LMDListBox1");
    l.setRows({"a", "b", "c", "d"});
    int told = 0;
    l.listenMarks([&] { ++told; });
    // Renders one character per row: '.' for None, 'M' for Missing, 'W' for any other mark.
    const auto marks = [&] {
        std::string m;
        for (std::size_t i = 0; i < l.count(); ++i)
            m += l.mark(i) == RowMark::None ? '.' : l.mark(i) == RowMark::Missing ? 'M' : 'W';
        return m;
    };
    l.setMarks({{1, RowMark::Missing}, {3, RowMark::WillNotPlay}, {9, RowMark::Missing}});
    EXPECT_EQ(marks(), ".M.W");
    EXPECT_EQ(told, 1); // once for the batch; the row past the end is skipped
    l.setMarks({{1, RowMark::Missing}});
    EXPECT_EQ(told, 1); // nothing changed, nobody told

    struct Step {
        const char* what;
        std::function<void()> edit;
        const char* rows;
        const char* marks;
    };
    // Each step edits the list left by the one before. For example, moving row 1 to 3 in "abcd"
    // gives "acdb", and M moves with b. setField keeps the row's mark, while setRow drops it.
    const Step steps[] = {
        {"move down over two", [&] { l.moveRow(1, 3); }, "acdb", "..WM"},
        {"move up", [&] { l.moveRow(3, 0); }, "bacd", "M..W"},
        {"insert", [&] { l.insertRow(1, "e"); }, "beacd", "M...W"},
        {"add", [&] { l.addRow("f"); }, "beacdf", "M...W."},
        {"delete a marked row", [&] { l.deleteRow(0); }, "eacdf", "...W."},
        {"write a field", [&] { l.setField(3, 1, "x"); }, "eacd;xf", "...W."},
        {"replace the row", [&] { l.setRow(3, "g"); }, "eacgf", "....."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.edit();
        std::string rows;
        for (const auto& r : l.rows())
            rows += r;
        EXPECT_EQ(rows, s.rows);
        EXPECT_EQ(marks(), s.marks);
    }
    l.setMark(0, RowMark::Missing);
    // Replacing all rows clears every mark.
    l.setRows({"a", "b"});
    EXPECT_EQ(marks(), "..");
}

TEST(Controls, DisabledButtonDoesNothing)
{
    Button b("AdvSmoothButton3");
    int clicks = 0;
    b.onClick = [&] { ++clicks; };
    b.setEnabled(false);
    b.click();
    EXPECT_EQ(clicks, 0);
    b.setEnabled(true);
    b.click();
    EXPECT_EQ(clicks, 1);
}

TEST(VirtualClockTest, FiresEnabledTimersInTimeOrder)
{
    Controls c;
    // Timers added here reach the clock through c.timers().
    auto& fast = c.add<Timer>("Timervl");
    auto& fade = c.add<Timer>("faderoutvl");
    fast.setInterval(30);
    fast.setEnabled(true);
    fade.setInterval(40);
    std::vector<std::pair<std::string, std::int64_t>> log;
    VirtualClock clock(c.timers());
    fast.onTimer = [&] { log.emplace_back("vl", clock.now()); };
    fade.onTimer = [&] {
        log.emplace_back("fade", clock.now());
        // fade stops itself at its first firing at or after 110.
        if (clock.now() >= 110)
            fade.setEnabled(false);
    };
    std::int64_t audio = 0;
    clock.onAdvance = [&](std::int64_t ms) { audio += ms; };

    clock.advance(30); // fires vl at 30
    fade.setEnabled(true); // enabled at 30: due at 70
    // From 30 to 160, vl fires every 30 ms and fade fires at 70 and 110. onAdvance sees all 160
    // ms.
    clock.advance(130);
    EXPECT_EQ(audio, 160);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"vl", 30},  {"vl", 60},   {"fade", 70}, {"vl", 90},
        {"fade", 110}, {"vl", 120}, {"vl", 150}};
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace vl::ui
