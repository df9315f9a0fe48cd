/*
 * Turns a datagram's bytes into OscMessages. DecodeAt checks for the bundle header and either
 * hands the bytes to liblo as one message (DecodeMessage) or walks the bundle's length-prefixed
 * elements, recursing one level deeper with the time tag each element inherits. DecodeOscPacket
 * starts this with the "at once" tag and drops every message on any failure, so a packet acts
 * whole or not at all. HandleOscPacket then maps each message and routes its action or reason to
 * the two callbacks.
 */
#include "player/remote/oscpacket.h"

#include <lo/lo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vl {

namespace {

// Turns liblo's deserialise result code into a short phrase; any code not listed reads "not OSC".
const char* LoError(int code)
{
    switch (code) {
    case LO_ESIZE:
        return "wrong size";
    case LO_EINVALIDPATH:
        return "bad address string";
    case LO_ENOTYPE:
        return "no type tags";
    case LO_EINVALIDTYPE:
        return "bad type tag string";
    case LO_EBADTYPE:
        return "unknown type tag";
    case LO_EINVALIDARG:
        return "bad argument";
    case LO_ETERM:
        return "string not terminated";
    case LO_EPAD:
        return "bad padding";
    case LO_EALLOC:
        return "out of memory";
    default:
        return "not OSC";
    }
}

// Big-endian, as OSC writes its integers and time tags: the bytes 00 00 01 00 read as 256.
std::uint32_t ReadBe32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// memcpy reads a value at any alignment without breaking the aliasing rules.
template <typename T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t ReadBe64(const unsigned char* p)
{
    return (std::uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4);
}

std::string DecodeMessage(const unsigned char* data, std::size_t size, std::uint64_t timeTag,
                          std::vector<OscMessage>& out)
{
    // OSC pads every part to 4 bytes, so an empty or unpadded message is refused before liblo sees
    // it.
    if (size == 0 || size % 4 != 0)
        return "malformed packet: its size is not a multiple of 4";
    // liblo wants writable bytes; it reads them as they are and copies what
    // it keeps.
    std::vector<unsigned char> bytes(data, data + size);
    int result = 0;
    lo_message m = lo_message_deserialise(bytes.data(), bytes.size(), &result);
    if (!m)
        return std::string("malformed packet: ") + LoError(result);
    OscMessage msg;
    msg.timeTag = timeTag;
    // Deserialising checked that the address is a terminated string.
    msg.address.assign(reinterpret_cast<const char*>(bytes.data()),
                       strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const int argc = lo_message_get_argc(m);
    const char* types = lo_message_get_types(m);
    lo_arg** argv = argc > 0 ? lo_message_get_argv(m) : nullptr;
    for (int i = 0; i < argc; ++i) {
        OscArg a;
        a.type = types[i];
        // The arguments lie at 4-byte offsets in the message: read them as
        // bytes, not through lo_arg, whose doubles want 8.
        const void* at = argv[i];
        switch (a.type) {
        case LO_INT32:
            a.number = Load<std::int32_t>(at);
            break;
        case LO_INT64:
            a.number = static_cast<double>(Load<std::int64_t>(at));
            break;
        case LO_FLOAT:
            a.number = Load<float>(at);
            break;
        case LO_DOUBLE:
            a.number = Load<double>(at);
            break;
        // Non-numeric tags keep their tag but get NaN. MapOscMessage never reads their number,
        // since it checks for 'i' or IsNumber first.
        default:
            a.number = std::numeric_limits<double>::quiet_NaN();
        }
        msg.args.push_back(a);
    }
    // types and argv belong to m, so m is freed only after the loop has read them.
    lo_message_free(m);
    out.push_back(std::move(msg));
    return {};
}

std::string DecodeAt(const unsigned char* data, std::size_t size, std::uint64_t timeTag, std::vector<OscMessage>& out,
                     int depth)
{
    static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    // Anything under 8 bytes, or not starting with the bundle header, is read as a single message,
    // and DecodeMessage size-checks it.
    if (size < 8 || std::memcmp(data, kBundle, 8) != 0)
        return DecodeMessage(data, size, timeTag, out);
    // Depth 0 is the packet itself, so a bundle nested at level kMaxBundleDepth is refused; this
    // also bounds the recursion.
    if (depth >= kMaxBundleDepth)
        return "malformed packet: bundles nested too deep";
    if (size < 16)
        return "malformed packet: bundle without its time tag";
    // A bundle inside another may not come before it (OSC 1.0): an earlier
    // inner tag is taken as the outer one.
    const std::uint64_t tag = ReadBe64(data + 8);
    // Say the outer tag is 5000 and the inner 4000: the inner bundle gets 5000. With the outer "at
    // once" and the inner 4000, it gets 4000. An inner "at once" keeps the outer tag.
    const std::uint64_t inner = tag == kOscAtOnce || (timeTag != kOscAtOnce && tag < timeTag) ? timeTag : tag;
    std::size_t pos = 16; // "#bundle\0" and the time tag
    // A 16-byte bundle has no elements: it adds no message and is not an error.
    while (pos < size) {
        if (size - pos < 4)
            return "malformed packet: bundle element cut short";
        const std::uint32_t len = ReadBe32(data + pos);
        pos += 4;
        // Each element is a 4-byte length followed by that many bytes. A zero, unpadded or
        // overrunning length fails the whole packet. pos stays at or below size here, so size -
        // pos does not wrap.
        if (len == 0 || len % 4 != 0 || len > size - pos)
            return "malformed packet: bad bundle element size";
        if (std::string why = DecodeAt(data + pos, len, inner, out, depth + 1); !why.empty())
            return why;
        pos += len;
    }
    return {};
}

} // namespace

std::string DecodeOscPacket(const void* data, std::size_t size, std::vector<OscMessage>& out)
{
    // out is cleared on entry and again on failure, so messages from a bad packet's earlier
    // elements never reach the caller.
    out.clear();
    std::string why = DecodeAt(static_cast<const unsigned char*>(data), size, kOscAtOnce, out, 0);
    if (!why.empty())
        out.clear();
    return why;
}

void HandleOscPacket(const void* data, std::size_t size,
                     const std::function<void(RemoteAction, std::uint64_t timeTag)>& onAction,
                     const std::function<void(const std::string&)>& onIgnored)
{
    std::vector<OscMessage> messages;
    if (std::string why = DecodeOscPacket(data, size, messages); !why.empty()) {
        onIgnored(why);
        return;
    }
    for (const OscMessage& m : messages) {
        const OscOutcome o = MapOscMessage(m.address, m.args);
        // A Release outcome matches neither branch, so a button's 0 stays silent.
        if (o.kind == OscOutcome::Kind::Act)
            onAction(o.action, m.timeTag);
        else if (o.kind == OscOutcome::Kind::Ignored)
            onIgnored(o.why);
    }
}

} // namespace vl
