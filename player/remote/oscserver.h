#pragma once
// The OSC server: UDP on this machine's loopback addresses (127.0.0.1 and
// ::1), or on every interface when the operator chose so. A thread of its
// own receives the datagrams and decodes them (oscpacket.h); each action
// goes to the sink, on that thread, when its bundle's time tag comes (at
// once for a plain message or a time past); each message ignored is one
// line on standard error (at most kLinesPerSecond a second, the rest
// counted and said within the next second).
//
// Bursts: the sockets' receive buffers are made large (kReceiveBufferBytes,
// as far as the system allows), so that a burst waits in them while the
// thread reads. A datagram that finds the buffer full is dropped by the
// kernel before anyone reads it: nobody can know what it held. The kernel
// counts such datagrams for each socket; the thread reads that count
// (SO_RXQ_OVFL with each datagram, and the socket's own count once it is
// emptied, so the last drops of a burst are counted too) and adds it to
// lost(). That is what "lost" means here: datagrams that reached this
// machine's socket and were never read.
//
// The thread runs at a lower priority (kNice) than the rest of the player.
//
// A port that another program holds is waited for: the thread tries it
// again every kRetryMs and listens once it is free (changed is called).
//
// The sockets are the player's own and bound to the addresses asked for:
// the OSC library (liblo) reads the messages, but its server would listen on
// every interface whatever is asked.

#include "player/remote/remoteaction.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace vl {

inline constexpr int kDefaultOscPort = 9000;

class OscServer {
public:
    static constexpr int kLinesPerSecond = 20;
    static constexpr int kReceiveBufferBytes = 8 << 20;
    static constexpr int kRetryMs = 1000;
    // Actions held for a time tag, at most; past that, more are ignored.
    static constexpr std::size_t kMaxHeld = 1024;
    // A time tag further ahead than this is refused, not held.
    static constexpr std::chrono::seconds kMaxAhead{600};
    // The thread's nice value: below the window and the output.
    static constexpr int kNice = 10;

    OscServer() = default;
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // Binds the port and starts the thread. A port another program holds:
    // the thread starts and waits for it (waiting() holds, error() says
    // so). False when the port cannot be had at all (not a port, no
    // permission), with error() set; nothing runs then. sink gets the
    // actions and changed is called when the port is had after waiting or
    // datagrams were lost, both on the server's thread.
    bool start(int port, bool allInterfaces, std::function<void(RemoteAction)> sink,
               std::function<void()> changed = {});
    // Ends the thread and closes the sockets. Nothing reaches the sink after.
    void stop();

    // The thread runs: listening, or waiting for the port.
    bool running() const noexcept { return m_thread.joinable(); }
    bool listening() const noexcept { return m_listening.load(); }
    bool waiting() const noexcept { return running() && !listening(); }
    int port() const noexcept { return m_port; }
    // Where it listens, for the operator: "127.0.0.1 and ::1, port 9000".
    std::string where() const;
    // Why it does not listen: the port taken (waited for), or not to be had.
    std::string error() const;
    // The receive buffer each socket got, in bytes (0 before listening).
    int receiveBuffer() const noexcept { return m_receiveBuffer.load(); }
    // Datagrams lost since the last call (see above); any thread.
    std::uint64_t takeLost() noexcept { return m_lost.exchange(0); }

    // The point on the steady clock an OSC time tag stands for, given now
    // on both clocks: `now` itself for "at once" and times past.
    static std::chrono::steady_clock::time_point DueAt(std::uint64_t timeTag,
                                                       std::chrono::system_clock::time_point sysNow,
                                                       std::chrono::steady_clock::time_point now);

private:
    int bindAll(); // 0, or the errno of the failed bind
    void closeAll();
    void run();
    void complain(const std::string& from, const std::string& why);
    void sayUnsaid();
    void countDrops(std::size_t index, std::uint32_t total);
    void receive(std::size_t index);
    void hold(RemoteAction a, std::uint64_t timeTag, const std::function<std::string()>& from);
    void runDue();

    std::vector<int> m_fds;
    std::vector<std::uint32_t> m_drops; // the kernel's count per socket, as last read
    bool m_allInterfaces = false;
    int m_wake = -1; // an eventfd that ends the thread's wait
    std::thread m_thread;
    std::function<void(RemoteAction)> m_sink;
    std::function<void()> m_changed;
    int m_port = 0;
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_receiveBuffer{0};
    std::atomic<std::uint64_t> m_lost{0};
    mutable std::mutex m_textMutex; // guards the two below
    std::string m_where;
    std::string m_error;

    // On the server thread: the complaints' budget and the held actions.
    long long m_second = 0;
    int m_lines = 0;
    long long m_unsaid = 0;
    struct Held {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        RemoteAction action;
        bool operator>(const Held& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    std::priority_queue<Held, std::vector<Held>, std::greater<>> m_held;
    std::uint64_t m_heldOrder = 0;
};

} // namespace vl
