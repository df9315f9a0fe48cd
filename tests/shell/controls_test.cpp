#include "player/controls/controls.h"

#include <gtest/gtest.h>

namespace vl::ui {
namespace {

TEST(Controls, SliderRunsChangeOnlyWhenThePositionDiffers)
{
    Slider s("AdvTrackBar21");
    int changes = 0;
    s.onChange = [&] { ++changes; };
    s.setPosition(0);
    EXPECT_EQ(changes, 0);
    s.setPosition(40);
    s.setPosition(40);
    EXPECT_EQ(changes, 1);
    s.setPosition(250); // clamped to 100
    EXPECT_EQ(s.position(), 100);
    EXPECT_EQ(changes, 2);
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
    l.setItemIndex(2);
    EXPECT_EQ(clicks, 0);
    l.click(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(l.itemIndex(), 1);
    l.setItemIndex(7); // beyond the end: no selection
    EXPECT_EQ(l.itemIndex(), -1);
    l.setField(5, 1, "x"); // a missing row is left alone
    EXPECT_EQ(l.rows(), (RowList{"a", "b", "c"}));
    l.moveRow(0, 2);
    EXPECT_EQ(l.rows(), (RowList{"b", "c", "a"}));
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
        if (clock.now() >= 110)
            fade.setEnabled(false);
    };
    std::int64_t audio = 0;
    clock.onAdvance = [&](std::int64_t ms) { audio += ms; };

    clock.advance(30); // fires vl at 30
    fade.setEnabled(true); // enabled at 30: due at 70
    clock.advance(130);
    EXPECT_EQ(audio, 160);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"vl", 30},  {"vl", 60},   {"fade", 70}, {"vl", 90},
        {"fade", 110}, {"vl", 120}, {"vl", 150}};
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace vl::ui
