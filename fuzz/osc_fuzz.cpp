// libFuzzer harness for the OSC input path: the bytes of one datagram, as
// the server hands them over, through the packet decoding (liblo's message
// deserialisation, the bundle frames) and the player's address mapping.
// Checks that a malformed packet never acts and is one line, that only the
// player's addresses with their own arguments act, and that a message liblo
// decoded encodes back to the same message.
#include "player/remote/oscmap.h"
#include "player/remote/oscpacket.h"

#include <lo/lo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool IsPlayerAddress(const std::string& a)
{
    static const char* const known[] = {
        "/vl2/slot",       "/vl2/hotkeys",     "/vl2/stopall",      "/vl2/velmora/play", "/vl2/velmora/pause",
        "/vl2/velmora/stop", "/vl2/velmora/next", "/vl2/velmora/prev", "/vl2/music/play", "/vl2/music/pause",
        "/vl2/music/stop", "/vl2/music/next",  "/vl2/music/prev"};
    for (const char* k : known)
        if (a == k)
            return true;
    return false;
}

// The message encoded again by liblo from the decoded numbers reads back the
// same (i, f and d only: a 64-bit int does not come back whole through a
// double, and the others carry no value here).
void RoundTrip(const vl::OscMessage& m)
{
    lo_message out = lo_message_new();
    bool numeric = true;
    for (const vl::OscArg& a : m.args) {
        switch (a.type) {
        case 'i':
            lo_message_add_int32(out, static_cast<std::int32_t>(a.number));
            break;
        case 'f':
            lo_message_add_float(out, static_cast<float>(a.number));
            break;
        case 'd':
            lo_message_add_double(out, a.number);
            break;
        default:
            numeric = false;
        }
    }
    if (numeric && !m.address.empty()) {
        std::size_t size = 0;
        void* bytes = lo_message_serialise(out, m.address.c_str(), nullptr, &size);
        std::vector<vl::OscMessage> again;
        check(vl::DecodeOscPacket(bytes, size, again).empty());
        check(again.size() == 1 && again[0].address == m.address && again[0].args.size() == m.args.size());
        for (std::size_t i = 0; i < m.args.size(); ++i) {
            const double x = m.args[i].number, y = again[0].args[i].number;
            check(again[0].args[i].type == m.args[i].type);
            check(x == y || (std::isnan(x) && std::isnan(y)));
        }
        std::free(bytes);
    }
    lo_message_free(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<vl::OscMessage> messages;
    const std::string why = vl::DecodeOscPacket(data, size, messages);

    std::vector<vl::RemoteAction> actions;
    std::vector<std::string> ignored;
    vl::HandleOscPacket(
        data, size, [&](vl::RemoteAction a, std::uint64_t) { actions.push_back(a); },
        [&](const std::string& w) { ignored.push_back(w); });

    if (!why.empty()) {
        check(messages.empty());
        check(actions.empty());
        check(ignored.size() == 1 && ignored[0] == why);
        return 0;
    }
    std::size_t acting = 0;
    for (const vl::OscMessage& m : messages) {
        const vl::OscOutcome o = vl::MapOscMessage(m.address, m.args);
        if (o.kind == vl::OscOutcome::Kind::Act) {
            check(IsPlayerAddress(m.address));
            check(acting < actions.size() && actions[acting] == o.action);
            ++acting;
            if (m.address == "/vl2/slot")
                check(m.args.size() == 1 && m.args[0].type == 'i' && m.args[0].number >= 1 &&
                      m.args[0].number <= 10);
        } else if (o.kind == vl::OscOutcome::Kind::Ignored) {
            check(!o.why.empty());
            // What is printed of the input is printable.
            for (char c : o.why)
                check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
        }
        RoundTrip(m);
    }
    check(acting == actions.size());
    return 0;
}
