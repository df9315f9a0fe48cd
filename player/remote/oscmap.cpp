/*
 * Maps an OSC address and its decoded arguments to one outcome. /vl2/slot and /vl2/hotkeys go
 * through OneInt with their bounds, the other known addresses are looked up in kPlain, and
 * anything else is ignored with a reason. Arguments arrive as OscArg, holding only a type tag and
 * a double, so every check is on that tag and value. PrintableAddress keeps an unknown address's
 * raw bytes, and any length beyond its limit, out of the reason line.
 */
#include "player/remote/oscmap.h"

#include <cmath>
#include <cstdio>

namespace vl {

namespace {

struct Plain {
    const char* address;
    RemoteAction action;
};

// The addresses without an argument.
constexpr Plain kPlain[] = {
    {"/vl2/velmora/play", RemoteAction::VelmoraPlay},
    {"/vl2/velmora/pause", RemoteAction::VelmoraPause},
    {"/vl2/velmora/stop", RemoteAction::VelmoraStop},
    {"/vl2/velmora/next", RemoteAction::VelmoraNext},
    {"/vl2/velmora/prev", RemoteAction::VelmoraPrev},
    {"/vl2/music/play", RemoteAction::MusicPlay},
    {"/vl2/music/pause", RemoteAction::MusicPause},
    {"/vl2/music/stop", RemoteAction::MusicStop},
    {"/vl2/music/next", RemoteAction::MusicNext},
    {"/vl2/music/prev", RemoteAction::MusicPrev},
    {"/vl2/stopall", RemoteAction::StopAll},
};

bool IsNumber(char type)
{
    return type == 'i' || type == 'h' || type == 'f' || type == 'd';
}

// Builds the tag string for a reason line: an int and a string give ",is". A tag outside printable
// ASCII, space included, shows as '?'.
std::string Tags(const std::vector<OscArg>& args)
{
    std::string tags = ",";
    for (const OscArg& a : args)
        tags += (a.type > 0x20 && a.type < 0x7F) ? a.type : '?';
    return tags;
}

OscOutcome Act(RemoteAction a)
{
    return {OscOutcome::Kind::Act, a, {}};
}

OscOutcome Ignored(std::string why)
{
    return {OscOutcome::Kind::Ignored, RemoteAction::StopAll, std::move(why)};
}

// The one int argument of /vl2/slot and /vl2/hotkeys, within lo..hi.
OscOutcome OneInt(std::string_view address, const std::vector<OscArg>& args, int lo, int hi,
                  RemoteAction (*action)(int))
{
    const std::string name(address);
    // The range reads "0 or 1" when lo and hi are neighbours, and "1 to 10" otherwise.
    const std::string range = std::to_string(lo) + (hi - lo == 1 ? " or " : " to ") + std::to_string(hi);
    // Only the int tag is accepted, so a float 3.0 or an int64 3 sent to /vl2/slot is ignored as
    // the wrong type.
    if (args.size() != 1 || args[0].type != 'i')
        return Ignored("wrong type " + Tags(args) + ": " + name + " takes one int (i), " + range);
    // An 'i' value comes from an int32, so it is whole, and once it is in range the int cast loses
    // nothing.
    const double v = args[0].number;
    if (v < lo || v > hi)
        return Ignored("out of range: " + name + " " + std::to_string(static_cast<long long>(v)) + ", not " + range);
    return Act(action(static_cast<int>(v)));
}

} // namespace

std::string PrintableAddress(std::string_view address, std::size_t limit)
{
    std::string out;
    // limit counts input bytes, and each escaped byte becomes four output characters, so the
    // result can reach four times limit plus the "...".
    for (std::size_t i = 0; i < address.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        // The backslash is escaped too, so any backslash in the output starts a \xNN escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (address.size() > limit)
        out += "...";
    return out;
}

OscOutcome MapOscMessage(std::string_view address, const std::vector<OscArg>& args)
{
    if (address == "/vl2/slot")
        return OneInt(address, args, 1, 10, [](int n) { return SlotAction(n); });
    if (address == "/vl2/hotkeys")
        return OneInt(address, args, 0, 1,
                      [](int on) { return on ? RemoteAction::HotkeysOn : RemoteAction::HotkeysOff; });
    for (const Plain& p : kPlain) {
        if (address != p.address)
            continue;
        if (args.empty())
            return Act(p.action);
        // Here any numeric tag counts, unlike in OneInt: a surface's float 1.0 presses and 0.0
        // releases. -0.0 compares equal to 0.0 and also releases, and an infinity acts.
        if (args.size() == 1 && IsNumber(args[0].type)) {
            const double v = args[0].number;
            if (std::isnan(v))
                return Ignored("out of range: " + std::string(address) + " with NaN");
            if (v == 0.0)
                return {OscOutcome::Kind::Release, p.action, {}};
            return Act(p.action);
        }
        return Ignored("wrong type " + Tags(args) + ": " + std::string(address) +
                       " takes no argument, or one number (a button's press)");
    }
    return Ignored("unknown address " + PrintableAddress(address));
}

} // namespace vl
