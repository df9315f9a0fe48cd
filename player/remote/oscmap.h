#pragma once
// The player's OSC addresses and what each message asks for:
//
//   /vl2/slot i          i 1..10: the slot's click
//   /vl2/velmora/play    and /pause, /stop, /next, /prev: the Velmora deck
//   /vl2/music/play      and /pause, /stop, /next, /prev: the music deck
//   /vl2/stopall         STOP ALL
//   /vl2/hotkeys i       i 0 or 1: the global keys off or on (the F1 state)
//
// The addresses without an argument also take one number (i, h, f or d), as
// a button of a control surface sends it: not 0 is the press and acts, 0 is
// the release and is passed over quietly. Everything else (an unknown
// address, another type or count of arguments, a value out of range) is
// ignored, with the reason. Addresses are matched as written: no patterns.
//
// Plain C++: no sockets and no OSC library, so it is tested and fuzzed on
// its own. The packet's bytes are decoded in oscpacket.h.

#include "player/remote/remoteaction.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

// One argument of a message: its type tag and, for the numeric types
// (i, h, f, d), its value.
struct OscArg {
    char type = 0;
    double number = 0.0;
};

struct OscOutcome {
    enum class Kind { Act, Release, Ignored };
    Kind kind = Kind::Ignored;
    RemoteAction action = RemoteAction::StopAll; // for Act
    std::string why;                             // for Ignored
};

// The outcome of the message with this address and these arguments.
OscOutcome MapOscMessage(std::string_view address, const std::vector<OscArg>& args);

// The address as it may be printed on one line: printable ASCII only (others
// as \xNN), at most `limit` characters of it.
std::string PrintableAddress(std::string_view address, std::size_t limit = 64);

} // namespace vl
