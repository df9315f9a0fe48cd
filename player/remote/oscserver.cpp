#include "player/remote/oscserver.h"

#include "player/remote/oscpacket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl {

namespace {

// The largest UDP payload; a datagram longer than the buffer is reported.
constexpr std::size_t kMaxDatagram = 65536;

struct Bound {
    int fd = -1;
    int err = 0;
};

Bound BindUdp(int family, const void* addr, int port, bool v6only)
{
    Bound b;
    b.fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (b.fd < 0) {
        b.err = errno;
        return b;
    }
    int rc;
    if (family == AF_INET6) {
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
        b.err = errno;
        ::close(b.fd);
        b.fd = -1;
    }
    return b;
}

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

bool OscServer::start(int port, bool allInterfaces, std::function<void(RemoteAction)> sink)
{
    stop();
    m_error.clear();
    m_where.clear();
    m_port = port;
    if (port < 0 || port > 65535) {
        m_error = "OSC port " + std::to_string(port) + " is not a port (1 to 65535)";
        return false;
    }
    const auto fail = [this](int err) {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        m_error = err == EADDRINUSE
                      ? "OSC port " + std::to_string(m_port) + " is taken by another program"
                      : "OSC port " + std::to_string(m_port) + " cannot be opened: " + std::strerror(err);
        return false;
    };
    if (allInterfaces) {
        // One socket for IPv6 and IPv4 both, or IPv4 alone where the system
        // has no IPv6.
        Bound b = BindUdp(AF_INET6, &in6addr_any, port, false);
        if (b.fd < 0 && (b.err == EAFNOSUPPORT || b.err == EADDRNOTAVAIL)) {
            const in_addr any{htonl(INADDR_ANY)};
            b = BindUdp(AF_INET, &any, port, false);
        }
        if (b.fd < 0)
            return fail(b.err);
        m_fds.push_back(b.fd);
        m_port = BoundPort(b.fd);
        m_where = "every interface, port " + std::to_string(m_port);
    } else {
        const in_addr loop4{htonl(INADDR_LOOPBACK)};
        Bound b4 = BindUdp(AF_INET, &loop4, port, false);
        if (b4.fd < 0)
            return fail(b4.err);
        m_fds.push_back(b4.fd);
        m_port = BoundPort(b4.fd);
        // "localhost" may name ::1 first: listen there too when the system
        // has IPv6.
        Bound b6 = BindUdp(AF_INET6, &in6addr_loopback, m_port, true);
        if (b6.fd >= 0)
            m_fds.push_back(b6.fd);
        else if (b6.err != EAFNOSUPPORT && b6.err != EADDRNOTAVAIL)
            return fail(b6.err);
        m_where = std::string(b6.fd >= 0 ? "127.0.0.1 and ::1" : "127.0.0.1") + ", port " +
                  std::to_string(m_port) + " (this machine only)";
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail(errno);
    m_sink = std::move(sink);
    m_second = 0;
    m_lines = 0;
    m_unsaid = 0;
    m_thread = std::thread([this] { run(); });
    return true;
}

void OscServer::stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    m_sink = nullptr;
}

void OscServer::complain(const std::string& from, const std::string& why)
{
    using namespace std::chrono;
    const long long now = duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
    if (now != m_second) {
        m_second = now;
        m_lines = 0;
        if (m_unsaid > 0) {
            std::fprintf(stderr, "vl2: OSC: %lld more messages ignored, not shown one by one\n", m_unsaid);
            m_unsaid = 0;
        }
    }
    if (m_lines >= kLinesPerSecond) {
        ++m_unsaid;
        return;
    }
    ++m_lines;
    std::fprintf(stderr, "vl2: OSC from %s ignored: %s\n", from.c_str(), why.c_str());
}

void OscServer::run()
{
    std::vector<pollfd> polls;
    for (int fd : m_fds)
        polls.push_back({fd, POLLIN, 0});
    polls.push_back({m_wake, POLLIN, 0});
    std::vector<unsigned char> buffer(kMaxDatagram);
    for (;;) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "vl2: OSC: the server stopped: %s\n", std::strerror(errno));
            return;
        }
        if (polls.back().revents != 0)
            return;
        for (std::size_t i = 0; i + 1 < polls.size(); ++i) {
            if (polls[i].revents == 0)
                continue;
            for (;;) {
                sockaddr_storage from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(polls[i].fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                             reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0)
                    break; // EAGAIN: all read; an error of one datagram: the next poll goes on
                const std::string sender = Sender(from);
                if (static_cast<std::size_t>(n) > buffer.size()) {
                    complain(sender, "malformed packet: longer than " + std::to_string(buffer.size()) + " bytes");
                    continue;
                }
                HandleOscPacket(
                    buffer.data(), static_cast<std::size_t>(n), [this](RemoteAction a) { m_sink(a); },
                    [this, &sender](const std::string& why) { complain(sender, why); });
            }
        }
    }
}

} // namespace vl
