#pragma once
// One OSC packet as it arrives in a datagram: a message, or a bundle of
// messages and bundles. Each message is deserialised by liblo; the bundles'
// frames are walked here (at most kMaxBundleDepth deep). A packet whose frame
// or any message in it is malformed is ignored whole: nothing of it acts.
// Each message carries the time tag of the bundle that holds it (the
// innermost), for the server to hold it until then (oscserver.h).
//
// No Qt and no threads: the OSC server runs this on its own thread, and the
// fuzzer runs it on raw bytes.

#include "player/remote/oscmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

inline constexpr int kMaxBundleDepth = 8;

// An OSC time tag: NTP seconds since 1900 in the high 32 bits, the fraction
// in the low. 1 (and a plain message) means "at once".
inline constexpr std::uint64_t kOscAtOnce = 1;

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;
    std::uint64_t timeTag = kOscAtOnce;
};

// Decodes the packet into its messages, in order. Returns an empty string
// when the whole packet is well formed, else why it is not (and `out` is
// then to be ignored).
std::string DecodeOscPacket(const void* data, std::size_t size, std::vector<OscMessage>& out);

// Decodes the packet and maps each message (MapOscMessage). onAction gets
// each action to run and its message's time tag; onIgnored one line for each message ignored, or one
// for the whole packet when it is malformed. A release (a button's 0) calls
// neither.
void HandleOscPacket(const void* data, std::size_t size,
                     const std::function<void(RemoteAction, std::uint64_t timeTag)>& onAction,
                     const std::function<void(const std::string&)>& onIgnored);

} // namespace vl
