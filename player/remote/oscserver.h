#pragma once
// The OSC server: UDP on this machine's loopback addresses (127.0.0.1 and
// ::1), or on every interface when the operator chose so. A thread of its
// own receives the datagrams and decodes them (oscpacket.h); each action
// goes to the sink, on that thread; each message ignored is one line on
// standard error (at most kLinesPerSecond a second, the rest counted).
//
// The sockets are the player's own and bound to the addresses asked for:
// the OSC library (liblo) reads the messages, but its server would listen on
// every interface whatever is asked.

#include "player/remote/remoteaction.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vl {

inline constexpr int kDefaultOscPort = 9000;

class OscServer {
public:
    static constexpr int kLinesPerSecond = 20;

    OscServer() = default;
    ~OscServer();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    // Binds the port and starts the thread. False when the port cannot be
    // had (another program holds it, or it is not a port), with error() set;
    // nothing runs then.
    bool start(int port, bool allInterfaces, std::function<void(RemoteAction)> sink);
    // Ends the thread and closes the sockets. Nothing reaches the sink after.
    void stop();

    bool running() const noexcept { return m_thread.joinable(); }
    int port() const noexcept { return m_port; }
    // Where it listens, for the operator: "127.0.0.1 and ::1, port 9000".
    const std::string& where() const noexcept { return m_where; }
    const std::string& error() const noexcept { return m_error; }

private:
    void run();
    void complain(const std::string& from, const std::string& why);

    std::vector<int> m_fds;
    int m_wake = -1; // an eventfd that ends the thread's wait
    std::thread m_thread;
    std::function<void(RemoteAction)> m_sink;
    int m_port = 0;
    std::string m_where;
    std::string m_error;
    // The complaints' budget, on the server thread.
    long long m_second = 0;
    int m_lines = 0;
    long long m_unsaid = 0;
};

} // namespace vl
