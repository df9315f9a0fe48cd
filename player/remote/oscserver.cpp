/*
 * Runs the OSC receiver on a thread of its own. start binds the UDP sockets (bindAll), makes an
 * eventfd and launches run; stop writes that eventfd and joins. run polls the sockets and the
 * eventfd, retries the bind while the port is taken, and passes readable sockets to receive.
 * receive reads datagrams in batches, counts kernel drops and feeds each packet to
 * HandleOscPacket. Actions go through hold, either straight to the sink or into m_held by due time
 * for runDue, and reasons go through complain, which limits stderr lines per second. Once the
 * thread runs, the complaint budget, m_held and m_drops are touched only on it; the where and
 * error texts are shared under m_textMutex.
 */
#include "player/remote/oscserver.h"

#include "player/remote/oscpacket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl {

namespace {

// The largest UDP payload; a datagram longer than the buffer is reported.
constexpr std::size_t kMaxDatagram = 65536;
// Datagrams read by one call.
constexpr unsigned kBatch = 32;
// Seconds from the OSC (NTP) epoch, 1900, to the Unix epoch, 1970.
constexpr std::uint64_t kNtpToUnix = 2208988800u;

// Asks for a receive buffer of `bytes`: beyond the system's limit where the
// process may (SO_RCVBUFFORCE), else as far as the limit. Returns what the
// socket got.
int SizeReceiveBuffer(int fd, int bytes)
{
    // SO_RCVBUFFORCE needs privilege; when it is refused, SO_RCVBUF is tried, which the kernel
    // caps at its configured maximum. getsockopt then reports whatever size the socket ended with.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int got = 0;
    socklen_t len = sizeof got;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
    return got;
}

// The kernel's count of datagrams this socket dropped, read from the socket
// itself; 0 where the system does not say.
std::uint32_t SocketDrops(int fd)
{
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    // The answer must reach the drops slot; a shorter one counts as no drops.
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 || len <= SK_MEMINFO_DROPS * sizeof info[0])
        return 0;
    return info[SK_MEMINFO_DROPS];
}

struct Bound {
    int fd = -1;
    int err = 0;
};

Bound BindUdp(int family, const void* addr, int port, bool v6only)
{
    Bound b;
    // Non-blocking, so receive's read loop can empty the socket and return instead of waiting.
    b.fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (b.fd < 0) {
        b.err = errno;
        return b;
    }
    int rc;
    if (family == AF_INET6) {
        // bindAll passes false for the single any-address socket, so IPv4 senders also reach it as
        // mapped addresses, and true for the ::1 socket.
        const int only = v6only ? 1 : 0;
        ::setsockopt(b.fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&sa.sin6_addr, addr, sizeof sa.sin6_addr);
        rc = ::bind(b.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&sa.sin_addr, addr, sizeof sa.sin_addr);
        rc = ::bind(b.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    if (rc != 0) {
        // errno is saved before close, which may overwrite it.
        b.err = errno;
        ::close(b.fd);
        b.fd = -1;
    }
    return b;
}

// Reads back the port actually bound: when port 0 was asked, this is the port the kernel chose.
int BoundPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

std::string Sender(const sockaddr_storage& ss)
{
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (ss.ss_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&ss);
        ::inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
        port = ntohs(sa->sin6_port);
        return std::string("[") + host + "]:" + std::to_string(port);
    }
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
    port = ntohs(sa->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

} // namespace

OscServer::~OscServer()
{
    stop();
}

std::string OscServer::where() const
{
    std::lock_guard lock(m_textMutex);
    return m_where;
}

std::string OscServer::error() const
{
    std::lock_guard lock(m_textMutex);
    return m_error;
}

std::chrono::steady_clock::time_point OscServer::DueAt(std::uint64_t timeTag, std::chrono::system_clock::time_point sysNow,
                                                       std::chrono::steady_clock::time_point now)
{
    using namespace std::chrono;
    const std::uint64_t seconds = timeTag >> 32;
    // A tag dated before 1970 counts as "at once", just like the at-once tag itself.
    if (timeTag == kOscAtOnce || seconds < kNtpToUnix)
        return now;
    // For example, a fraction of 0x80000000 gives (0x80000000 * 1e9) >> 32 = 500,000,000 ns. The
    // product stays below 2^62, so it cannot overflow 64 bits.
    const std::uint64_t fraction = timeTag & 0xFFFFFFFFu;
    const auto at = system_clock::time_point(duration_cast<system_clock::duration>(
        std::chrono::seconds(seconds - kNtpToUnix) + nanoseconds((fraction * 1000000000u) >> 32)));
    if (at <= sysNow)
        return now;
    // Only the wall-clock distance is carried over to the steady clock, so changing the wall clock
    // later does not move an already computed due point.
    return now + duration_cast<steady_clock::duration>(at - sysNow);
}

void OscServer::closeAll()
{
    // m_drops is cleared along with m_fds because both are indexed by the same socket index.
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    m_drops.clear();
}

int OscServer::bindAll()
{
    closeAll();
    std::string where;
    if (m_allInterfaces) {
        // One socket for IPv6 and IPv4 both, or IPv4 alone where the system
        // has no IPv6.
        Bound b = BindUdp(AF_INET6, &in6addr_any, m_port, false);
        if (b.fd < 0 && (b.err == EAFNOSUPPORT || b.err == EADDRNOTAVAIL)) {
            const in_addr any{htonl(INADDR_ANY)};
            b = BindUdp(AF_INET, &any, m_port, false);
        }
        if (b.fd < 0)
            return b.err;
        m_fds.push_back(b.fd);
        // m_port becomes the bound port, so a request for port 0 turns into a real number.
        m_port = BoundPort(b.fd);
        where = "every interface, port " + std::to_string(m_port);
    } else {
        const in_addr loop4{htonl(INADDR_LOOPBACK)};
        Bound b4 = BindUdp(AF_INET, &loop4, m_port, false);
        if (b4.fd < 0)
            return b4.err;
        m_fds.push_back(b4.fd);
        // The ::1 socket below binds this same number, so both loopback sockets share one port.
        m_port = BoundPort(b4.fd);
        // "localhost" may name ::1 first: listen there too when the system
        // has IPv6.
        Bound b6 = BindUdp(AF_INET6, &in6addr_loopback, m_port, true);
        if (b6.fd >= 0) {
            m_fds.push_back(b6.fd);
        } else if (b6.err != EAFNOSUPPORT && b6.err != EADDRNOTAVAIL) {
            closeAll();
            return b6.err;
        }
        where = std::string(b6.fd >= 0 ? "127.0.0.1 and ::1" : "127.0.0.1") + ", port " + std::to_string(m_port) +
                " (this machine only)";
    }
    // Every socket asks for the same size, and the last one's answer is what receiveBuffer
    // reports.
    int buffer = 0;
    for (int fd : m_fds) {
        buffer = SizeReceiveBuffer(fd, kReceiveBufferBytes);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        // The count at bind time becomes the baseline, so drops from before listening are never
        // added to lost.
        m_drops.push_back(SocketDrops(fd));
    }
    m_receiveBuffer = buffer;
    // bindAll also runs on the server thread during run's retries, so the texts other threads read
    // are written under the lock.
    std::lock_guard lock(m_textMutex);
    m_where = where;
    m_error.clear();
    return 0;
}

bool OscServer::start(int port, bool allInterfaces, std::function<void(RemoteAction)> sink,
                      std::function<void()> changed)
{
    stop();
    {
        std::lock_guard lock(m_textMutex);
        m_error.clear();
        m_where.clear();
    }
    m_port = port;
    m_allInterfaces = allInterfaces;
    m_listening = false;
    m_receiveBuffer = 0;
    m_lost = 0;
    const auto fail = [this](std::string why) {
        closeAll();
        std::lock_guard lock(m_textMutex);
        m_error = std::move(why);
        return false;
    };
    // Port 0 passes this check, and bindAll then takes whatever port the kernel gives.
    if (port < 0 || port > 65535)
        return fail("OSC port " + std::to_string(port) + " is not a port (1 to 65535)");
    const int err = bindAll();
    // A taken port is not a failure. The error text is kept, the thread still starts with
    // m_listening false, and run retries until bindAll succeeds and clears the text.
    if (err == EADDRINUSE) {
        std::lock_guard lock(m_textMutex);
        m_error = "OSC port " + std::to_string(m_port) + " is taken by another program";
    } else if (err != 0) {
        return fail("OSC port " + std::to_string(m_port) + " cannot be opened: " + std::strerror(err));
    }
    // The eventfd is the last entry in run's poll set; stop writes to it to end the wait.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail(std::string("OSC cannot start: ") + std::strerror(errno));
    m_listening = err == 0;
    // sink and changed are set before the thread is created, so run sees them from its first step.
    m_sink = std::move(sink);
    m_changed = std::move(changed);
    m_second = 0;
    m_lines = 0;
    m_unsaid = 0;
    m_held = {};
    m_thread = std::thread([this] { run(); });
    return true;
}

void OscServer::stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // Writing 1 wakes run's poll, which then returns. Joining before closing means the sockets
        // are closed only once the thread is done with them. A second call finds no thread and
        // m_wake at -1.
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    closeAll();
    m_listening = false;
    m_sink = nullptr;
    m_changed = nullptr;
}

void OscServer::sayUnsaid()
{
    if (m_unsaid > 0) {
        std::fprintf(stderr, "vl2: OSC: %lld more messages ignored, not shown one by one\n", m_unsaid);
        m_unsaid = 0;
    }
}

void OscServer::complain(const std::string& from, const std::string& why)
{
    using namespace std::chrono;
    const long long now = duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
    // The budget is one steady-clock second. If 25 messages are ignored within one second, 20
    // lines print and m_unsaid becomes 5. That count is then printed by the first complaint of a
    // later second, or by run's one-second wakeup.
    if (now != m_second) {
        m_second = now;
        m_lines = 0;
        sayUnsaid();
    }
    if (m_lines >= kLinesPerSecond) {
        ++m_unsaid;
        return;
    }
    ++m_lines;
    std::fprintf(stderr, "vl2: OSC from %s ignored: %s\n", from.c_str(), why.c_str());
}

void OscServer::countDrops(std::size_t index, std::uint32_t total)
{
    // Both readings are the kernel's running count for the socket; it only
    // grows (modulo 2^32).
    const std::uint32_t more = total - m_drops[index];
    if (more == 0 || more > 0x80000000u)
        return;
    m_drops[index] = total;
    m_lost += more;
    // changed is called on the server thread.
    if (m_changed)
        m_changed();
}

void OscServer::hold(RemoteAction a, std::uint64_t timeTag, const std::function<std::string()>& from)
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto sysNow = system_clock::now();
    const auto due = DueAt(timeTag, sysNow, now);
    // An action due within a millisecond runs now. Held actions that are already due run first, so
    // they stay ahead of it.
    if (due <= now + milliseconds(1)) {
        runDue();
        m_sink(a);
        return;
    }
    // from is called only when there is a complaint, so the sender is formatted only then.
    if (due - now > kMaxAhead) {
        complain(from(), std::string(Info(a).label) + ": its time tag lies more than " +
                           std::to_string(kMaxAhead.count()) + " s ahead");
        return;
    }
    if (m_held.size() >= kMaxHeld) {
        complain(from(), std::string(Info(a).label) + ": " + std::to_string(kMaxHeld) +
                           " actions already wait for their time tags");
        return;
    }
    // Actions due at the same time keep the order they came in.
    m_held.push({due, ++m_heldOrder, a});
}

void OscServer::runDue()
{
    // Half a millisecond of slack runs actions due just after now, instead of sending poll back
    // for a wait shorter than its millisecond unit.
    const auto now = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (!m_held.empty() && m_held.top().due <= now) {
        const RemoteAction a = m_held.top().action;
        m_held.pop();
        m_sink(a);
    }
}

void OscServer::receive(std::size_t index)
{
    const int fd = m_fds[index];
    // 32 buffers of 64 KiB (2 MiB) are allocated once per thread and reused by every call.
    static thread_local std::vector<unsigned char> buffers(kBatch * kMaxDatagram);
    std::vector<mmsghdr> msgs(kBatch);
    std::vector<iovec> iovs(kBatch);
    std::vector<sockaddr_storage> froms(kBatch);
    constexpr std::size_t kControl = CMSG_SPACE(sizeof(std::uint32_t));
    std::vector<unsigned char> controls(kBatch * kControl);
    for (;;) {
        // The headers are rebuilt every round because recvmmsg overwrites the name and control
        // lengths and the flags.
        for (unsigned i = 0; i < kBatch; ++i) {
            iovs[i] = {buffers.data() + i * kMaxDatagram, kMaxDatagram};
            msgs[i].msg_hdr = {};
            msgs[i].msg_hdr.msg_name = &froms[i];
            msgs[i].msg_hdr.msg_namelen = sizeof froms[i];
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = controls.data() + i * kControl;
            msgs[i].msg_hdr.msg_controllen = kControl;
            msgs[i].msg_len = 0;
        }
        // MSG_DONTWAIT with no timeout takes whatever is queued, up to kBatch datagrams, without
        // blocking.
        const int n = ::recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            // Emptied (or an error of one datagram: the next poll goes on).
            // Drops after the last datagram read come with no datagram to
            // tell of them: the socket's own count does.
            countDrops(index, SocketDrops(fd));
            return;
        }
        for (int i = 0; i < n; ++i) {
            msghdr& h = msgs[static_cast<std::size_t>(i)].msg_hdr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t total;
                    std::memcpy(&total, CMSG_DATA(c), sizeof total);
                    countDrops(index, total);
                }
            }
            const auto& from = froms[static_cast<std::size_t>(i)];
            const unsigned char* data = buffers.data() + static_cast<std::size_t>(i) * kMaxDatagram;
            const std::size_t size = msgs[static_cast<std::size_t>(i)].msg_len;
            // MSG_TRUNC marks a datagram cut to the buffer size; its bytes are incomplete, so it
            // is only reported.
            if ((h.msg_flags & MSG_TRUNC) != 0) {
                complain(Sender(from), "malformed packet: longer than " + std::to_string(kMaxDatagram) + " bytes");
                continue;
            }
            // The lambda refers to froms, which outlives this HandleOscPacket call, and formats
            // the sender only when a callback asks.
            const std::function<std::string()> sender = [&from] { return Sender(from); };
            HandleOscPacket(
                data, size, [this, &sender](RemoteAction a, std::uint64_t tag) { hold(a, tag, sender); },
                [this, &sender](const std::string& why) { complain(sender(), why); });
        }
        // Fewer than a full batch means the queue is empty; a full batch loops to read again.
        if (static_cast<unsigned>(n) < kBatch) {
            countDrops(index, SocketDrops(fd));
            return;
        }
    }
}

void OscServer::run()
{
    using namespace std::chrono;
    // A flood keeps this thread busy for as long as it lasts: it yields the
    // processor to the window and the sound output first. Under a flood
    // that then leaves it behind, the socket drops (counted and said).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    std::vector<pollfd> polls;
    // polls lists the sockets in m_fds order with the eventfd last. receive(i) relies on that
    // index matching m_fds, and the stop check reads polls.back().
    const auto listen = [&] {
        polls.clear();
        for (int fd : m_fds)
            polls.push_back({fd, POLLIN, 0});
        polls.push_back({m_wake, POLLIN, 0});
    };
    listen();
    for (;;) {
        // -1 waits forever, kRetryMs applies while the port is taken, and 1000 while a count is
        // unsaid. The earliest held action caps the timeout, rounded up: an action due in 2.3 ms
        // gives 3.
        int timeout = -1;
        if (!m_listening)
            timeout = kRetryMs;
        if (m_unsaid > 0)
            timeout = 1000; // said at the next second's turn, even with no packet after
        if (!m_held.empty()) {
            const auto left = m_held.top().due - steady_clock::now();
            const int ms = static_cast<int>(std::max<long long>(0, ceil<milliseconds>(left).count()));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        const int ready = ::poll(polls.data(), polls.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "vl2: OSC: the server stopped: %s\n", std::strerror(errno));
            return;
        }
        // Any event on the eventfd, which only stop writes, ends the thread.
        if (polls.back().revents != 0)
            return;
        if (m_unsaid > 0 && duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() != m_second)
            sayUnsaid();
        // While waiting for the port, m_fds is empty, so only the eventfd is polled and each
        // timeout is one retry.
        if (!m_listening) {
            if (bindAll() == 0) {
                m_listening = true;
                listen();
                std::fprintf(stderr, "vl2: OSC: the port is free now: listening on %s\n", where().c_str());
                if (m_changed)
                    m_changed();
            }
            continue;
        }
        // Held actions that are due run before any new packet is read.
        runDue();
        for (std::size_t i = 0; i + 1 < polls.size(); ++i)
            if (polls[i].revents != 0)
                receive(i);
    }
}

} // namespace vl
