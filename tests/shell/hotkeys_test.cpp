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
        if (held.count(vk))
            return false;
        grabbed.insert(vk);
        return true;
    }
    void ungrab(int vk) override { grabbed.erase(vk); }
    std::set<int> grabbed;
    std::set<int> held;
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

} // namespace
} // namespace vl
