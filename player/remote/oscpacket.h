#pragma once
// One OSC packet as it arrives in a datagram: a message, or a bundle of
// messages and bundles. Each message is deserialised by liblo; the bundles'
// frames are walked here (at most kMaxBundleDepth deep). A packet whose frame
// or any message in it is malformed is ignored whole: nothing of it acts.
// Time tags are not waited for: a cue runs when it arrives.
//
// No Qt and no threads: the OSC server runs this on its own thread, and the
// fuzzer runs it on raw bytes.

#include "player/remote/oscmap.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vl {

inline constexpr int kMaxBundleDepth = 8;

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;
};

// Decodes the packet into its messages, in order. Returns an empty string
// when the whole packet is well formed, else why it is not (and `out` is
// then to be ignored).
std::string DecodeOscPacket(const void* data, std::size_t size, std::vector<OscMessage>& out);

// Decodes the packet and maps each message (MapOscMessage). onAction gets
// each action to run; onIgnored one line for each message ignored, or one
// for the whole packet when it is malformed. A release (a button's 0) calls
// neither.
void HandleOscPacket(const void* data, std::size_t size, const std::function<void(RemoteAction)>& onAction,
                     const std::function<void(const std::string&)>& onIgnored);

} // namespace vl
