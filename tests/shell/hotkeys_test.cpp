#include "player/app/desktopshortcuts.h"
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
    bool reachable() const override { return !unreachable; }
    std::string route() const override { return unreachable ? "NONE" : ""; }
    std::set<int> grabbed;
    std::set<int> held;
    int attempts = 0;
    bool unreachable = false;
};

// A desktop that binds the keys later, as a portal does: it records when
// the route would open and close the session of the thirteen keys.
class LaterDesktop : public DesktopShortcutKeys {
public:
    std::vector<std::pair<Group, bool>> wants;

protected:
    void groupWanted(Group group, bool wanted) override
    {
        if (group == Group::Keys) // F1's session is the route's own
            wants.emplace_back(group, wanted);
        if (wanted)
            setAsking(group);
    }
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

// The desktop's shortcuts stand for the same fourteen keys as the X11 grabs,
// asked for with the same keys.
TEST(DesktopShortcuts, EachIdStandsForTheKeyOfItsHotkey)
{
    std::set<std::string> ids;
    for (std::size_t k = 0; k < Hotkeys::kCount; ++k) {
        const auto& s = DesktopShortcutKeys::kShortcuts[k];
        const int vk = Hotkeys::kBindings[k].vk;
        EXPECT_EQ(s.vk, vk) << s.id;
        EXPECT_EQ(DesktopShortcutKeys::vkOf(s.id), vk) << s.id;
        EXPECT_EQ(s.trigger, Hotkeys::keyName(vk)) << s.id;
        EXPECT_TRUE(ids.insert(s.id).second) << s.id;
    }
    EXPECT_EQ(DesktopShortcutKeys::vkOf("slot1"), '1');
    EXPECT_EQ(DesktopShortcutKeys::vkOf("slot10"), '0');
    EXPECT_EQ(DesktopShortcutKeys::vkOf("velmora-pause"), 'A');
    for (const char* other : {"", "slot11", "slot0", "F1", "SLOT1", "slot1 ", "velmora-next"})
        EXPECT_EQ(DesktopShortcutKeys::vkOf(other), 0) << other;
}

// A shortcut the desktop left out, or bound to no key, is refused; one it
// bound to another key, or without describing the key, is given.
TEST(DesktopShortcuts, WhatTheDesktopBoundDecidesTheKeys)
{
    DesktopShortcutKeys keys;
    EXPECT_FALSE(keys.grab(112)); // nothing bound yet
    keys.setBound({{"f1", "F1"},
                   {"slot1", "Ctrl+1"},
                   {"slot2", ""},
                   {"slot3", std::nullopt},
                   {"not-ours", "X"},
                   {"velmora-stop", "S"}});
    EXPECT_TRUE(keys.grab(112));
    EXPECT_TRUE(keys.given('1'));
    EXPECT_FALSE(keys.given('2'));
    EXPECT_TRUE(keys.given('3'));
    EXPECT_FALSE(keys.given('4'));
    EXPECT_TRUE(keys.given('S'));
    EXPECT_EQ(keys.refusedKeys(),
              (std::vector<std::string>{"2", "4", "5", "6", "7", "8", "9", "0", "P", "A"}));
    const std::string log = keys.describe();
    for (const char* part : {"F1=F1", "1=Ctrl+1", "2=(no key)", "3=(bound)", "4=(refused)", "S=S"})
        EXPECT_NE(log.find(part), std::string::npos) << part << " in " << log;

    keys.setBound({{"slot2", "2"}}); // a later report replaces the earlier one
    EXPECT_TRUE(keys.given('2'));
    EXPECT_FALSE(keys.given(112));
}

// The keys move from the X11 grabs to the desktop's shortcuts once the
// desktop has bound them: the grabs are let go, the title strip names the
// route and what the desktop refused, and F1 still gates the rest.
TEST_F(HotkeysTest, DesktopShortcutsTakeOverFromTheGrabsAndF1StillGates)
{
    start();
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    DesktopShortcutKeys desktop;
    std::vector<DesktopShortcutKeys::Bound> bound;
    for (const auto& s : DesktopShortcutKeys::kShortcuts)
        if (std::string(s.id) != "slot2" && std::string(s.id) != "velmora-pause")
            bound.emplace_back(s.id, s.trigger);
    desktop.setBound(bound);

    hk.useService(desktop);
    EXPECT_TRUE(keys.grabbed.empty());
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1) \u00B7 PORTAL");
    EXPECT_TRUE(host.messages.empty()); // off: nothing is missing yet

    hk.keyDownVk('1'); // keys off: an activation of slot 1 is ignored
    advance(200);
    EXPECT_EQ(form->slots->PlayingTP[1], 0);

    hk.keyDownVk(112);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) \u00B7 PORTAL - 2, A refused");
    EXPECT_EQ(label34.color(), kRed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("desktop did not give the player the hotkeys 2, A"), std::string::npos)
        << host.messages[0];
    EXPECT_TRUE(form->controls().label("Label38").visible());  // 1
    EXPECT_FALSE(form->controls().label("Label39").visible()); // 2
    EXPECT_FALSE(form->controls().label("Label36").visible()); // A
    EXPECT_TRUE(keys.grabbed.empty()); // the X11 route stays let go
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 1);

    // The operator gives the keys in the desktop's settings.
    bound.emplace_back("slot2", "Ctrl+2");
    bound.emplace_back("velmora-pause", "A");
    desktop.setBound(bound);
    hk.retryRefused();
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) \u00B7 PORTAL");
    EXPECT_TRUE(form->controls().label("Label39").visible());

    // The desktop ends the session: back on the grabs, the keys still on.
    desktop.setBound({});
    hk.useService(keys);
    EXPECT_EQ(keys.grabbed.size(), 14u);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1)");
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    EXPECT_EQ(host.messages.size(), 1u);
}

// A desktop that refuses F1 leaves the keys off; it is said at once.
TEST_F(HotkeysTest, DesktopRefusingF1IsToldAtOnce)
{
    start();
    DesktopShortcutKeys desktop; // outlives the keys that use it
    Hotkeys hk(*form, keys);
    hk.start();
    desktop.setBound({{"slot1", "1"}});
    hk.useService(desktop);
    EXPECT_EQ(form->controls().label("Label34").text(), "HOTKEY: OFF (F1) \u00B7 PORTAL - F1 refused");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("hotkey F1."), std::string::npos) << host.messages[0];
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
}

// The thirteen keys are asked for only while F1 has them on, and wait for
// the desktop's answer without being called refused; what it refuses then
// is told once. Switching them off lets every key go, answered or not.
TEST_F(HotkeysTest, DesktopKeysAreAskedForOnlyWhileOnAndWaitForTheAnswer)
{
    start();
    LaterDesktop desktop;
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    desktop.setBound(DesktopShortcutKeys::Group::F1, {{"f1", "F1"}});
    hk.useService(desktop);
    EXPECT_TRUE(desktop.wants.empty());
    EXPECT_TRUE(desktop.wanted(DesktopShortcutKeys::Group::F1));
    EXPECT_FALSE(desktop.wanted(DesktopShortcutKeys::Group::Keys));

    hk.keyDownVk(112);
    using W = std::vector<std::pair<DesktopShortcutKeys::Group, bool>>;
    EXPECT_EQ(desktop.wants, (W{{DesktopShortcutKeys::Group::Keys, true}}));
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) \u00B7 PORTAL - waiting for the desktop");
    EXPECT_FALSE(hk.live(2));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(form->controls().timer("hotkeytimer").enabled()); // the answer comes by itself

    std::vector<DesktopShortcutKeys::Bound> bound;
    for (const auto& s : DesktopShortcutKeys::kShortcuts)
        if (std::string(s.id) != "slot3")
            bound.emplace_back(s.id, s.trigger);
    desktop.setBound(DesktopShortcutKeys::Group::Keys, bound);
    hk.retryRefused();
    EXPECT_TRUE(hk.live(2));
    EXPECT_FALSE(hk.live(4));
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) \u00B7 PORTAL - 3 refused");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("hotkey 3."), std::string::npos) << host.messages[0];
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 1);

    hk.keyDownVk(112); // off: the session of the thirteen is let go
    EXPECT_EQ(desktop.wants.back(), std::make_pair(DesktopShortcutKeys::Group::Keys, false));
    EXPECT_EQ(desktop.wants.size(), 2u);
    EXPECT_FALSE(desktop.wanted(DesktopShortcutKeys::Group::Keys));
    EXPECT_TRUE(desktop.wanted(DesktopShortcutKeys::Group::F1));
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1) \u00B7 PORTAL");

    // On and off again before the desktop answers: still let go.
    desktop.setBound(DesktopShortcutKeys::Group::Keys, {});
    hk.keyDownVk(112);
    hk.keyDownVk(112);
    EXPECT_EQ(desktop.wants.size(), 4u);
    EXPECT_FALSE(desktop.wanted(DesktopShortcutKeys::Group::Keys));
}

// Typing into one of the player's own fields: the thirteen keys are let go
// so that the text reaches the field, F1 still switches, and the keys come
// back when the field loses the focus.
TEST_F(HotkeysTest, TypingInAFieldLetsTheKeysGoAndF1StillSwitches)
{
    start();
    Hotkeys hk(*form, keys);
    hk.start();
    hk.keyDownVk(112);
    ASSERT_EQ(keys.grabbed.size(), 14u);

    hk.setTyping(true);
    EXPECT_EQ(keys.grabbed, std::set<int>{112});
    hk.keyDownVk('1'); // a press still on its way from the route
    EXPECT_EQ(form->slots->PlayingTP[1], 0);
    EXPECT_FALSE(form->controls().label("Label38").visible());
    EXPECT_EQ(form->controls().label("Label34").text(), "HOTKEY: ON (F1)"); // nothing refused

    hk.setTyping(false);
    EXPECT_EQ(keys.grabbed.size(), 14u);
    hk.keyDownVk('1');
    EXPECT_EQ(form->slots->PlayingTP[1], 1);

    hk.setTyping(true);
    hk.keyDownVk(112); // off while typing
    hk.setTyping(false);
    EXPECT_EQ(keys.grabbed, std::set<int>{112});
    EXPECT_EQ(form->controls().label("Label34").text(), "HOTKEY: OFF (F1)");
    EXPECT_TRUE(host.messages.empty());
}

// No windowing system to take keys from: the title strip says there is no
// route instead of listing keys, and nothing is retried.
TEST_F(HotkeysTest, NoRouteIsNamedAndNotRetried)
{
    start();
    keys.unreachable = true;
    keys.held = {112, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'P', 'A', 'S'};
    Hotkeys hk(*form, keys);
    hk.start();
    auto& label34 = form->controls().label("Label34");
    EXPECT_EQ(label34.text(), "HOTKEY: OFF (F1) \u00B7 NONE - buttons only");
    EXPECT_FALSE(form->controls().timer("hotkeytimer").enabled());
    hk.setOn(true);
    EXPECT_EQ(label34.text(), "HOTKEY: ON (F1) \u00B7 NONE - buttons only");
}

} // namespace
} // namespace vl
