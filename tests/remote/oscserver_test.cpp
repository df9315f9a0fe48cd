// The OSC server on real UDP sockets of this machine: packets sent by liblo
// (as oscsend sends them) reach the sink from the server's thread; bad ones
// never do and each is one line on standard error; a port another program
// holds is refused with the reason; loopback means loopback.

#include "player/remote/oscserver.h"
#include "player/remote/oscpacket.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

// Collects the actions the server hands over. The tests pass it through std::ref, so the server
// calls the test's own object rather than a copy, and the test reads what came.
class Received {
public:
    // Runs on the server's thread while the test thread may be inside wait, so both sides take
    // m_mutex.
    void operator()(RemoteAction a)
    {
        std::lock_guard lock(m_mutex);
        m_actions.push_back(a);
    }
    // Waits (5 s at most) until `count` actions came; returns them.
    std::vector<RemoteAction> wait(std::size_t count)
    {
        // Polls 1000 times at 5 ms. If fewer than `count` arrive, the final copy is returned
        // anyway, so a test's comparison fails and shows what did come instead of hanging.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_actions.size() >= count)
                    return m_actions;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(m_mutex);
        return m_actions;
    }

private:
    std::mutex m_mutex;
    std::vector<RemoteAction> m_actions;
};

// Sends arbitrary bytes as one datagram to the loopback, including bytes liblo would never
// produce, such as an empty datagram.
void SendRaw(int port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The local addresses bound to a UDP port, from the kernel's tables, as
// "127.0.0.1" or "::1", "0.0.0.0", "::".
std::vector<std::string> BoundAddresses(int port)
{
    std::vector<std::string> found;
    // Each table row reads "sl local_address rem_address ...", with local_address written as
    // HEXADDR:HEXPORT. The IPv6 address has no colons, so the last colon always splits off the
    // port.
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            // The port is hex. For example, "0050" is port 80.
            if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            const std::string hex = local.substr(0, colon);
            unsigned char raw[16] = {};
            // Loops once for an IPv4 address (8 hex digits) and four times for an IPv6 address (32
            // hex digits).
            for (std::size_t i = 0; i < hex.size() / 8; ++i) {
                // Each 32-bit word is printed in the host's order.
                const auto word = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
                std::memcpy(raw + i * 4, &word, 4);
            }
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(hex.size() == 8 ? AF_INET : AF_INET6, raw, text, sizeof text);
            found.push_back(text);
        }
    }
    return found;
}

TEST(OscServer, MessagesFromOscSendersReachTheSink)
{
    Received got;
    OscServer server;
    // Port 0 lets the kernel pick a free port, which server.port() then reports. `false` asks for
    // the loopback only.
    ASSERT_TRUE(server.start(0, false, std::ref(got))) << server.error();
    const std::string port = std::to_string(server.port());
    EXPECT_NE(server.where().find("127.0.0.1"), std::string::npos) << server.where();
    EXPECT_NE(server.where().find("this machine only"), std::string::npos);

    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    lo_send(to, "/vl2/slot", "i", 3);
    lo_send(to, "/vl2/velmora/play", "");
    lo_address_free(to);
    // The int argument 3 selects Slot3. The actions must come in the order they were sent.
    EXPECT_EQ(got.wait(2), (std::vector<RemoteAction>{RemoteAction::Slot3, RemoteAction::VelmoraPlay}));

    // "localhost" may be ::1 first; both loopbacks listen.
    const auto bound = BoundAddresses(server.port());
    // Every socket bound on the port, IPv4 or IPv6, must be a loopback.
    for (const std::string& a : bound)
        EXPECT_TRUE(a == "127.0.0.1" || a == "::1") << a << " is not a loopback address";
    if (std::find(bound.begin(), bound.end(), "::1") != bound.end()) {
        // liblo as Debian builds it sends over IPv4 only: a plain socket.
        const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<std::uint16_t>(server.port()));
        sa.sin6_addr = in6addr_loopback;
        // A complete OSC message. The 12-character address is padded with NULs to 16 bytes, then
        // the empty type tag "," is padded to 4 bytes, making 20. The literal's own terminator is
        // not sent.
        const char stopall[] = "/vl2/stopall\0\0\0\0,\0\0\0";
        ::sendto(fd, stopall, 20, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::close(fd);
        // The third action must be StopAll, arriving over the IPv6 socket.
        EXPECT_EQ(got.wait(3).back(), RemoteAction::StopAll);
    }
    server.stop();
    // After stop, nothing on the machine remains bound to that port.
    EXPECT_TRUE(BoundAddresses(std::stoi(port)).empty());
}

TEST(OscServer, BadPacketsNeverActAndEachIsOneLine)
{
    Received got;
    OscServer server;
    ASSERT_TRUE(server.start(0, false, std::ref(got)));
    const std::string port = std::to_string(server.port());
    // Capture starts before anything is sent, so every line the server's thread writes is caught.
    testing::internal::CaptureStderr();
    // Three malformed datagrams follow: one not starting with '/', three zero bytes, and an empty
    // datagram.
    SendRaw(server.port(), std::string("garbage!"));
    SendRaw(server.port(), std::string("\0\0\0", 3));
    SendRaw(server.port(), std::string());
    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    lo_send(to, "/vl2/slot", "f", 1.5f);
    lo_send(to, "/vl2/slot", "i", 11);
    lo_send(to, "/vl2/unknown", "");
    lo_send(to, "/vl2/hotkeys", "s", "on");
    lo_send(to, "/vl2/stopall", "");
    lo_address_free(to);
    // StopAll is the only valid message sent, so waiting for one action is enough.
    const auto actions = got.wait(1); // the last one arrives after all the others
    // The server is stopped before reading standard error, so its thread can write no more lines
    // after the capture ends.
    server.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(actions, std::vector<RemoteAction>{RemoteAction::StopAll});
    std::istringstream lines(err);
    int ignored = 0;
    for (std::string line; std::getline(lines, line);) {
        // rfind at position 0 tests that the line starts with the prefix. Each line must name the
        // sender.
        EXPECT_EQ(line.rfind("vl2: OSC from 127.0.0.1:", 0), 0u) << line;
        ignored += line.find(" ignored: ") != std::string::npos;
    }
    // Seven lines are expected: the three raw datagrams, plus the float, the 11, the unknown
    // address and the string argument.
    EXPECT_EQ(ignored, 7) << err;
    EXPECT_NE(err.find("malformed packet"), std::string::npos) << err;
    EXPECT_NE(err.find("wrong type ,f"), std::string::npos) << err;
    EXPECT_NE(err.find("out of range"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown address /vl2/unknown"), std::string::npos) << err;
}

TEST(OscServer, APortAnotherProgramHoldsIsWaitedForAndTakenWhenFreed)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 0 on the loopback takes an ephemeral port; getsockname reads which one.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);

    Received got;
    OscServer server;
    std::atomic<int> changes{0};
    // 70000 is above 65535, so start refuses it and the server does not run.
    EXPECT_FALSE(server.start(70000, false, std::ref(got)));
    EXPECT_FALSE(server.running());
    EXPECT_NE(server.error().find("not a port"), std::string::npos);
    // Binding every interface conflicts with the holder's loopback socket, so start succeeds but
    // only waits.
    ASSERT_TRUE(server.start(port, true, std::ref(got))); // every interface includes the loopback
    EXPECT_TRUE(server.waiting());
    // Starting again on the same server switches it to the loopback. The callback counts how often
    // it changes state.
    ASSERT_TRUE(server.start(port, false, std::ref(got), [&changes] { ++changes; }));
    EXPECT_TRUE(server.waiting());
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(server.error(), "OSC port " + std::to_string(port) + " is taken by another program");

    testing::internal::CaptureStderr();
    ::close(holder);
    // Polls up to 500 times at 10 ms for the server's retry to take the freed port.
    for (int i = 0; i < 500 && !server.listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(server.listening());
    // The callback fires exactly once, for the change from waiting to listening.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(server.error(), "");
    EXPECT_NE(err.find("the port is free now: listening on 127.0.0.1"), std::string::npos) << err;
    lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    lo_send(to, "/vl2/slot", "i", 4);
    lo_address_free(to);
    EXPECT_EQ(got.wait(1), std::vector<RemoteAction>{RemoteAction::Slot4});
}

// A burst larger than the socket's buffer while the thread cannot read:
// every datagram sent is either taken or counted as lost, none vanishes.
TEST(OscServer, DatagramsTheSocketDroppedAreCountedExactly)
{
    // The test thread holds the gate, so the server's thread blocks inside its first action. The
    // socket then fills while nothing reads it.
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<long long> taken{0};
    OscServer server;
    ASSERT_TRUE(server.start(0, false, [&](RemoteAction) {
        std::lock_guard wait(gate); // the first action holds the thread here
        ++taken;
    }));
    // The receive buffer must be larger than 200 KiB.
    EXPECT_GT(server.receiveBuffer(), 200 * 1024);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char stopall[] = "/vl2/stopall\0\0\0\0,\0\0\0";
    // 60000 datagrams of 20 bytes each are sent. The lost > 0 check below tells whether this
    // overflowed the buffer.
    constexpr long long kSent = 60000;
    for (long long i = 0; i < kSent; ++i)
        ASSERT_EQ(::sendto(fd, stopall, 20, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 20);
    ::close(fd);
    // Unblocks the thread, which drains the queued datagrams.
    closed.unlock();
    long long lost = 0;
    // Waits up to 1000 rounds of 10 ms, stopping early once every datagram sent is accounted for.
    for (int i = 0; i < 1000 && taken + lost < kSent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Sums the return values, so each call is counted as reporting only the drops not reported
        // before.
        lost += static_cast<long long>(server.takeLost());
    }
    EXPECT_GT(lost, 0) << "the burst fit in the buffer: send more";
    EXPECT_EQ(taken + lost, kSent) << taken << " taken, " << lost << " lost";
}

TEST(OscServer, TimeTagsStandForTheirMomentOnTheSteadyClock)
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto sysNow = system_clock::time_point(seconds(1700000000)); // 2023-11-14 22:13:20 UTC
    // NTP time counts seconds from 1900, which is 2208988800 s before 1970. The seconds go in the
    // high 32 bits and the fraction in the low 32 bits.
    const std::uint64_t ntpNow = (1700000000ull + 2208988800ull) << 32;
    const struct {
        std::uint64_t tag;
        milliseconds after;
    } cases[] = {
        {kOscAtOnce, 0ms},
        {0, 0ms},                          // before 1970: past
        {ntpNow - (5ull << 32), 0ms},      // 5 s ago
        {ntpNow, 0ms},
        {ntpNow + (1ull << 31), 500ms},    // half a second ahead
        {ntpNow + (3ull << 32) + 4294968, 3001ms}, // 3.001 s
    };
    // DueAt takes both the system and the steady "now", so the expected offsets are exact. Tags in
    // the past give an offset of 0.
    for (const auto& c : cases)
        EXPECT_EQ(duration_cast<milliseconds>(OscServer::DueAt(c.tag, sysNow, now) - now), c.after)
            << std::hex << c.tag;
}

// A bundle for a moment ahead is held until then, to the millisecond; one
// for a moment past, or too far ahead, is not.
TEST(OscServer, BundlesAreHeldUntilTheirTimeTags)
{
    using namespace std::chrono;
    std::mutex m;
    std::vector<std::pair<RemoteAction, steady_clock::time_point>> got;
    OscServer server;
    ASSERT_TRUE(server.start(0, false, [&](RemoteAction a) {
        std::lock_guard lock(m);
        got.emplace_back(a, steady_clock::now());
    }));
    // ahead × 2^32 / 1000 converts milliseconds to the NTP fraction: 300 ms becomes 1288490188.
    // The arithmetic is signed, so a negative offset gives a tag in the past.
    const auto tagIn = [](milliseconds ahead) {
        lo_timetag t;
        lo_timetag_now(&t);
        const auto now = static_cast<std::int64_t>((std::uint64_t{t.sec} << 32) | t.frac);
        return static_cast<std::uint64_t>(now + ahead.count() * (std::int64_t{1} << 32) / 1000);
    };
    const auto sendAt = [&](std::uint64_t tag, const char* path, int slot) {
        // Splits the 64-bit tag back into seconds (high word) and fraction (low word).
        lo_timetag t{static_cast<std::uint32_t>(tag >> 32), static_cast<std::uint32_t>(tag)};
        lo_bundle b = lo_bundle_new(t);
        lo_message msg = lo_message_new();
        lo_message_add_int32(msg, slot);
        lo_bundle_add_message(b, path, msg);
        lo_address to = lo_address_new("127.0.0.1", std::to_string(server.port()).c_str());
        lo_send_bundle(to, b);
        lo_address_free(to);
        lo_bundle_free_recursive(b);
    };
    testing::internal::CaptureStderr();
    const auto sent = steady_clock::now();
    // Sent in the order 300 ms, 150 ms, 1 s ago, 1 h ahead. The expected run order is slot 4 at
    // once, then 3, then 2, and slot 5 never runs.
    sendAt(tagIn(300ms), "/vl2/slot", 2);
    sendAt(tagIn(150ms), "/vl2/slot", 3);
    sendAt(tagIn(-1000ms), "/vl2/slot", 4);
    sendAt(tagIn(1h), "/vl2/slot", 5);
    for (int i = 0; i < 500; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(m);
        if (got.size() >= 3)
            break;
    }
    // An extra 50 ms checks that no fourth action follows.
    std::this_thread::sleep_for(50ms);
    server.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, RemoteAction::Slot4);
    EXPECT_EQ(got[1].first, RemoteAction::Slot3);
    EXPECT_EQ(got[2].first, RemoteAction::Slot2);
    // Not before their time (the order above shows they were held; how late
    // a busy machine runs them is the benchmark's business).
    EXPECT_GE(got[1].second - sent, 149ms);
    EXPECT_GE(got[2].second - sent, 299ms);
    EXPECT_NE(err.find("SLOT 5: its time tag lies more than 600 s ahead"), std::string::npos) << err;
}

TEST(OscServer, EveryInterfaceWhenChosen)
{
    Received got;
    OscServer server;
    // `true` asks for every interface.
    ASSERT_TRUE(server.start(0, true, std::ref(got))) << server.error();
    EXPECT_NE(server.where().find("every interface"), std::string::npos);
    const auto bound = BoundAddresses(server.port());
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_TRUE(bound[0] == "::" || bound[0] == "0.0.0.0") << bound[0];
    lo_address to = lo_address_new("127.0.0.1", std::to_string(server.port()).c_str());
    // Unlike the string "on" in the bad-packet test, an int 1 is accepted and switches the hotkeys
    // on.
    lo_send(to, "/vl2/hotkeys", "i", 1);
    lo_address_free(to);
    EXPECT_EQ(got.wait(1), std::vector<RemoteAction>{RemoteAction::HotkeysOn});
}

} // namespace
} // namespace vl
