// The OSC input path without the network: the addresses and their
// arguments (MapOscMessage), and packets as they come off the wire, built
// with liblo as a sender builds them, and broken in the ways a sender or a
// stranger breaks them (DecodeOscPacket, HandleOscPacket).

#include "player/remote/oscmap.h"
#include "player/remote/oscpacket.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using Kind = OscOutcome::Kind;

OscArg I(int v) { return {'i', static_cast<double>(v)}; }
OscArg F(double v) { return {'f', v}; }
OscArg S() { return {'s', std::nan("")}; }

struct Case {
    const char* address;
    std::vector<OscArg> args;
    Kind kind;
    std::optional<RemoteAction> action;
    const char* why; // a part of the reason, for Ignored
};

TEST(OscMap, AddressesAndArguments)
{
    const Case cases[] = {
        {"/vl2/slot", {I(1)}, Kind::Act, RemoteAction::Slot1, nullptr},
        {"/vl2/slot", {I(10)}, Kind::Act, RemoteAction::Slot10, nullptr},
        {"/vl2/slot", {I(0)}, Kind::Ignored, {}, "out of range"},
        {"/vl2/slot", {I(11)}, Kind::Ignored, {}, "out of range"},
        {"/vl2/slot", {I(-2147483647 - 1)}, Kind::Ignored, {}, "out of range"},
        {"/vl2/slot", {F(1.0)}, Kind::Ignored, {}, "wrong type ,f"},
        {"/vl2/slot", {S()}, Kind::Ignored, {}, "wrong type ,s"},
        {"/vl2/slot", {}, Kind::Ignored, {}, "wrong type ,:"},
        {"/vl2/slot", {I(1), I(2)}, Kind::Ignored, {}, "wrong type ,ii"},
        {"/vl2/hotkeys", {I(1)}, Kind::Act, RemoteAction::HotkeysOn, nullptr},
        {"/vl2/hotkeys", {I(0)}, Kind::Act, RemoteAction::HotkeysOff, nullptr},
        {"/vl2/hotkeys", {I(2)}, Kind::Ignored, {}, "out of range"},
        {"/vl2/hotkeys", {F(1.0)}, Kind::Ignored, {}, "wrong type"},
        {"/vl2/hotkeys", {}, Kind::Ignored, {}, "wrong type"},
        {"/vl2/stopall", {}, Kind::Act, RemoteAction::StopAll, nullptr},
        // A control surface's button: 1 on press, 0 on release.
        {"/vl2/stopall", {F(1.0)}, Kind::Act, RemoteAction::StopAll, nullptr},
        {"/vl2/stopall", {I(127)}, Kind::Act, RemoteAction::StopAll, nullptr},
        {"/vl2/music/play", {F(0.0)}, Kind::Release, {}, nullptr},
        {"/vl2/music/play", {I(0)}, Kind::Release, {}, nullptr},
        {"/vl2/stopall", {F(std::nan(""))}, Kind::Ignored, {}, "NaN"},
        {"/vl2/stopall", {S()}, Kind::Ignored, {}, "wrong type ,s"},
        {"/vl2/stopall", {I(1), I(1)}, Kind::Ignored, {}, "wrong type ,ii"},
        {"/vl2/slot/1", {}, Kind::Ignored, {}, "unknown address /vl2/slot/1"},
        {"/VL2/STOPALL", {}, Kind::Ignored, {}, "unknown address"},
        {"/vl2/*/stop", {}, Kind::Ignored, {}, "unknown address"}, // no patterns
        {"/vl2/velmora", {}, Kind::Ignored, {}, "unknown address"},
        {"", {}, Kind::Ignored, {}, "unknown address"},
        // Control characters never reach the terminal as they are.
        {"/vl2/\x1b[2J", {}, Kind::Ignored, {}, "unknown address /vl2/\\x1B[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " with " + std::to_string(c.args.size()) + " args");
        const OscOutcome o = MapOscMessage(c.address, c.args);
        EXPECT_EQ(o.kind, c.kind) << o.why;
        if (c.action) {
            EXPECT_EQ(o.action, *c.action);
        }
        if (c.why) {
            EXPECT_NE(o.why.find(c.why), std::string::npos) << o.why;
        }
    }
}

TEST(OscMap, EveryDeckAddressRunsItsButton)
{
    const std::pair<const char*, RemoteAction> plain[] = {
        {"/vl2/velmora/play", RemoteAction::VelmoraPlay}, {"/vl2/velmora/pause", RemoteAction::VelmoraPause},
        {"/vl2/velmora/stop", RemoteAction::VelmoraStop}, {"/vl2/velmora/next", RemoteAction::VelmoraNext},
        {"/vl2/velmora/prev", RemoteAction::VelmoraPrev}, {"/vl2/music/play", RemoteAction::MusicPlay},
        {"/vl2/music/pause", RemoteAction::MusicPause},   {"/vl2/music/stop", RemoteAction::MusicStop},
        {"/vl2/music/next", RemoteAction::MusicNext},     {"/vl2/music/prev", RemoteAction::MusicPrev},
    };
    for (const auto& [address, action] : plain) {
        const OscOutcome o = MapOscMessage(address, {});
        EXPECT_EQ(o.kind, Kind::Act) << address;
        EXPECT_EQ(o.action, action) << address;
    }
    // The buttons are those the window's transport rows hold.
    EXPECT_STREQ(Info(RemoteAction::VelmoraPlay).button, "LMDSpeedButton30");
    EXPECT_STREQ(Info(RemoteAction::MusicPrev).button, "LMDSpeedButton23");
    EXPECT_STREQ(Info(RemoteAction::StopAll).button, "LMDSpeedButton36");
    EXPECT_STREQ(Info(SlotAction(10)).button, "LMDSpeedButton17");
}

// Packets built by liblo, as oscsend and show-control programs send them.
std::vector<unsigned char> Message(const char* address, const char* types, ...)
{
    lo_message m = lo_message_new();
    va_list ap;
    va_start(ap, types);
    for (const char* t = types; *t; ++t) {
        switch (*t) {
        case 'i':
            lo_message_add_int32(m, va_arg(ap, int));
            break;
        case 'f':
            lo_message_add_float(m, static_cast<float>(va_arg(ap, double)));
            break;
        case 'd':
            lo_message_add_double(m, va_arg(ap, double));
            break;
        case 's':
            lo_message_add_string(m, va_arg(ap, const char*));
            break;
        }
    }
    va_end(ap);
    size_t size = 0;
    void* data = lo_message_serialise(m, address, nullptr, &size);
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    std::free(data);
    lo_message_free(m);
    return bytes;
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(v >> s));
}

// A bundle of the given elements, with a time tag (0, 1 means "at once").
std::vector<unsigned char> Bundle(const std::vector<std::vector<unsigned char>>& elements,
                                  std::uint32_t seconds = 0, std::uint32_t fraction = 1)
{
    std::vector<unsigned char> b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    Put32(b, seconds);
    Put32(b, fraction);
    for (const auto& e : elements) {
        Put32(b, static_cast<std::uint32_t>(e.size()));
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

struct Handled {
    std::vector<RemoteAction> actions;
    std::vector<std::uint64_t> tags;
    std::vector<std::string> ignored;
};

Handled Handle(const std::vector<unsigned char>& packet)
{
    Handled h;
    HandleOscPacket(
        packet.data(), packet.size(), [&](RemoteAction a, std::uint64_t tag) {
            h.actions.push_back(a);
            h.tags.push_back(tag);
        },
        [&](const std::string& why) { h.ignored.push_back(why); });
    return h;
}

TEST(OscPacket, MessagesAndBundlesAsSendersBuildThem)
{
    std::vector<OscMessage> out;
    const auto slot3 = Message("/vl2/slot", "i", 3);
    ASSERT_EQ(DecodeOscPacket(slot3.data(), slot3.size(), out), "");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].address, "/vl2/slot");
    ASSERT_EQ(out[0].args.size(), 1u);
    EXPECT_EQ(out[0].args[0].type, 'i');
    EXPECT_EQ(out[0].args[0].number, 3.0);

    const Handled one = Handle(slot3);
    EXPECT_EQ(one.actions, std::vector<RemoteAction>{RemoteAction::Slot3});
    EXPECT_TRUE(one.ignored.empty());

    // A bundle runs its messages in order, nested ones too, each with the
    // time tag of the bundle that holds it; an inner bundle "at once" or
    // earlier than its outer one takes the outer's time. A message it holds
    // that is well formed but not ours is ignored alone.
    const auto bundle =
        Bundle({Message("/vl2/slot", "i", 2), Bundle({Message("/vl2/stopall", "")}, 0xFFFFFFFF, 0),
                Bundle({Message("/vl2/slot", "i", 4)}, 0, 1), Bundle({Message("/vl2/slot", "i", 5)}, 0xE0000000, 0),
                Message("/vl2/nothing", ""), Message("/vl2/music/play", "f", 1.0)},
               0xF0000000, 0);
    const Handled h = Handle(bundle);
    EXPECT_EQ(h.actions, (std::vector<RemoteAction>{RemoteAction::Slot2, RemoteAction::StopAll, RemoteAction::Slot4,
                                                    RemoteAction::Slot5, RemoteAction::MusicPlay}));
    const std::uint64_t outer = 0xF0000000ull << 32;
    EXPECT_EQ(h.tags, (std::vector<std::uint64_t>{outer, 0xFFFFFFFFull << 32, outer, outer, outer}));
    EXPECT_EQ(one.tags, std::vector<std::uint64_t>{kOscAtOnce});
    ASSERT_EQ(h.ignored.size(), 1u);
    EXPECT_NE(h.ignored[0].find("unknown address /vl2/nothing"), std::string::npos);

    // A button's release acts not and is not complained of.
    const Handled release = Handle(Message("/vl2/velmora/play", "d", 0.0));
    EXPECT_TRUE(release.actions.empty());
    EXPECT_TRUE(release.ignored.empty());
}

// Broken packets: each is ignored whole, with one reason, and nothing of it
// acts, even the good messages a broken bundle holds.
TEST(OscPacket, MalformedPacketsAreIgnoredWholeWithOneReason)
{
    const auto good = Message("/vl2/slot", "i", 1);
    auto cut = good;
    cut.resize(cut.size() - 4); // the int's bytes missing
    auto odd = good;
    odd.push_back(0); // not a multiple of 4
    auto badTag = good;
    badTag[13] = 'X'; // ",i" -> ",X": a type liblo does not know
    std::vector<unsigned char> unterminated = {'/', 'v', 'l', '2', '/', 's', 't', 'o'};
    std::vector<unsigned char> noTags = {'/', 'v', 'l', '2', 0, 0, 0, 0};
    auto hugeElement = Bundle({good});
    hugeElement[19] = 0xFF; // element size past the end
    auto zeroElement = Bundle({});
    Put32(zeroElement, 0);
    auto brokenInside = Bundle({good, cut});
    std::vector<unsigned char> deep = good;
    for (int i = 0; i < kMaxBundleDepth + 1; ++i)
        deep = Bundle({deep});
    auto cutBundle = Bundle({good});
    cutBundle.resize(cutBundle.size() - 2);
    std::vector<unsigned char> tagOnly = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0};

    const std::pair<const char*, std::vector<unsigned char>> broken[] = {
        {"empty", {}},
        {"message cut short", cut},
        {"size not a multiple of 4", odd},
        {"unknown type tag", badTag},
        {"address not terminated", unterminated},
        {"no type tags", noTags},
        {"bundle element past the end", hugeElement},
        {"bundle element of size 0", zeroElement},
        {"bundle holding a broken message", brokenInside},
        {"bundles nested too deep", deep},
        {"bundle cut short", cutBundle},
        {"bundle without its time tag", tagOnly},
    };
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        const Handled h = Handle(bytes);
        EXPECT_TRUE(h.actions.empty());
        ASSERT_EQ(h.ignored.size(), 1u);
        EXPECT_EQ(h.ignored[0].rfind("malformed packet", 0), 0u) << h.ignored[0];
    }
    // Nested to the limit is still read.
    std::vector<unsigned char> limit = good;
    for (int i = 0; i < kMaxBundleDepth; ++i)
        limit = Bundle({limit});
    EXPECT_EQ(Handle(limit).actions, std::vector<RemoteAction>{RemoteAction::Slot1});
}

} // namespace
} // namespace vl
