#include "player/app/hotkeys.h"
#include "player/slots/slots.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <set>

namespace vl {
namespace {

// Grabs keys unless another program "holds" them.
class FakeKeys : public HotkeyService {
public:
    bool grab(int vk) override
    {
        ++attempts;
        if (held.count(vk))
            return false;
        grabbed.insert(vk);
        return true;
    }
    void ungrab(int vk) override { grabbed.erase(vk); }
    std::set<int> grabbed;
    std::set<int> held;
    int attempts = 0;
};

class HotkeysTest : public test::PlayerFixture {
protected:
    const char* const indicators[13] = {"Label35", "Label36", "Label37", "Label38", "Label39",
                                        "Label40", "Label41", "Label42", "Label43", "Label44",
                                        "Label45", "Label46", "Label47"};
    bool anyIndicatorShown()
    {
        for (const char* l : indicators)
            if (form->controls().label(l).visible())
                return true;
        return false;
    }
    FakeKeys keys;
};

TEST_F(HotkeysTest, OnlyF1IsLiveAtStartAndF1SwitchesTheRest)
{
    start();
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    EXPECT_EQ(keys.grabbed, std::set<int>{112});
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)");
    EXPECT_EQ(label34.color(), kBlack);
    EXPECT_FALSE(anyIndicatorShown());

    hk.keyDownVk('1'); // not live: nothing happens
    EXPECT_EQ(form->slots->PlayingTP[1], 0);

    hk.keyDownVk(112);
    EXPECT_EQ(keys.grabbed.size(), 14u);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1)");
    EXPECT_EQ(label34.color(), kRed);
    for (const char* l : indicators)
        EXPECT_TRUE(form->controls().label(l).visible()) << l;

    hk.keyDownVk('1'); // runs slot 1's click: the demo track plays
    EXPECT_EQ(form->slots->PlayingTP[1], 1);
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    hk.keyDownVk('0'); // TP10: no row, so its click does nothing
    EXPECT_EQ(form->slots->PlayingTP[10], 0);

    hk.keyDownVk(112);
    EXPECT_EQ(keys.grabbed, std::set<int>{112});
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)");
    EXPECT_FALSE(anyIndicatorShown());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(HotkeysTest, KeyHeldByAnotherProgramIsToldOnceAndTheRestWork)
{
    write("programm/NOT.tp1", {"demovl.mp3;100;one", "demovl.mp3;100;two"});
    start();
    keys.held = {'1'};
    Hotkeys hk(*form, keys);
    hk.start();
    hk.keyDownVk(112);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("1"), std::string::npos);
    EXPECT_EQ(keys.grabbed.count('1'), 0u);
    EXPECT_EQ(keys.grabbed.count('2'), 1u);
    hk.keyDownVk(112);
    hk.keyDownVk(112); // switching on again does not tell again
    EXPECT_EQ(host.messages.size(), 1u);
}

// A refused key is tried again every few seconds while it is switched on,
// and Label34 and the indicators show which keys the player really has.
TEST_F(HotkeysTest, RefusedKeysAreTakenBackWhenFreeAndShownMeanwhile)
{
    start();
    keys.held = {'1', 'P'};
    Hotkeys hk(*form, keys);
    hk.start();
    auto& c = form->controls();
    auto& label34 = c.label("Label34");
    const int retryMs = c.timer("hotkeytimer").interval();
    EXPECT_GE(retryMs, 1000);
    EXPECT_LE(retryMs, 10000);
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)"); // off: nothing is missing

    hk.keyDownVk(112);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) - 1, P in use elsewhere");
    EXPECT_EQ(label34.color(), kRed);
    EXPECT_FALSE(c.label("Label38").visible()); // 1
    EXPECT_FALSE(c.label("Label35").visible()); // P
    EXPECT_TRUE(c.label("Label39").visible());  // 2
    EXPECT_TRUE(c.label("Label36").visible());  // A
    EXPECT_FALSE(hk.live(2));

    advance(retryMs); // still held: tried again, nothing changes
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) - 1, P in use elsewhere");

    keys.held.erase('1');
    advance(retryMs);
    EXPECT_EQ(keys.grabbed.count('1'), 1u);
    EXPECT_TRUE(hk.live(2));
    EXPECT_TRUE(c.label("Label38").visible());
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) - P in use elsewhere");
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 1);

    keys.held.clear();
    advance(retryMs);
    EXPECT_EQ(keys.grabbed.size(), 14u);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1)");
    EXPECT_TRUE(c.label("Label35").visible());
    const int attempts = keys.attempts;
    advance(10 * retryMs); // every key taken: no more tries
    EXPECT_EQ(keys.attempts, attempts);
    EXPECT_EQ(host.messages.size(), 1u); // 1 and P, told once
}

TEST_F(HotkeysTest, KeysSwitchedOffAreNotTriedAndF1OnTriesAgainAtOnce)
{
    start();
    keys.held = {'1', '2', '3', '4', 'S'};
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    hk.keyDownVk(112);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) - 5 keys in use elsewhere");
    ASSERT_EQ(host.messages.size(), 1u); // one message names them all
    EXPECT_NE(host.messages[0].find("1, 2, 3, 4, S"), std::string::npos) << host.messages[0];

    hk.keyDownVk(112); // off: a refused key is not wanted now
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)");
    EXPECT_EQ(label34.color(), kBlack);
    const int attempts = keys.attempts;
    advance(60000);
    EXPECT_EQ(keys.attempts, attempts);

    keys.held = {'S'};
    hk.keyDownVk(112); // on again: taken at once, before any timer
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) - S in use elsewhere");
    EXPECT_TRUE(form->controls().label("Label41").visible()); // 4
    EXPECT_FALSE(form->controls().label("Label37").visible()); // S
}

// F1 itself held by another program at start (another player running).
TEST_F(HotkeysTest, F1RefusedAtStartIsTakenWhenFree)
{
    start();
    keys.held = {112};
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    EXPECT_TRUE(keys.grabbed.empty());
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1) - F1 in use elsewhere");
    EXPECT_EQ(label34.color(), kBlack);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("F1"), std::string::npos);

    keys.held.clear();
    advance(form->controls().timer("hotkeytimer").interval());
    EXPECT_EQ(keys.grabbed, std::set<int>{112});
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1)");
    hk.keyDownVk(112);
    EXPECT_EQ(keys.grabbed.size(), 14u);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1)");
}

} // namespace
} // namespace vl
