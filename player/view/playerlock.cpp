/*
 * Keeps one player per application folder: an exclusive flock on a file in the folder marks the
 * running player, and a datagram socket at an abstract address derived from the folder's path lets
 * later starts reach it. take() must run before listen(), which only watches a socket take()
 * bound; knock() is the later start's side and needs no lock. Both descriptors live until the
 * destructor.
 */
#include "player/view/playerlock.h"

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vl::view {

namespace {

// An abstract socket address (no file) named after the folder.
socklen_t address(const std::string& appDir, sockaddr_un& addr)
{
    char real[PATH_MAX];
    // realpath makes different spellings of one folder give the same name; when it fails the path
    // is hashed as given.
    const std::string folder = ::realpath(appDir.c_str(), real) ? std::string(real) : appDir;
    char name[64];
    std::snprintf(name, sizeof name, "velmora-player-%016zx", std::hash<std::string>{}(folder));
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(name);
    // sun_path[0] stays zero from the memset, which makes the address abstract: no file is created
    // and the name ends with the socket.
    std::memcpy(addr.sun_path + 1, name, len);
    // The length stops at the name's last byte with no terminator, because abstract names are
    // compared on exactly the bytes given.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

} // namespace

PlayerLock::~PlayerLock()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool PlayerLock::take(const std::string& appDir)
{
    const std::string path = appDir + kFileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    // The builder looks for a running player with a shared lock it holds
    // for a moment: a lock still held after a few tries is a player's.
    for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0;) {
        if (errno == EINTR)
            continue;
        // Five tries with 20 ms sleeps after the first four: a lock still held after about 80 ms
        // is taken as a player's.
        if (errno == EWOULDBLOCK && ++tries < 5) {
            ::usleep(20000);
            continue;
        }
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        // Any other flock error returns true without a lock, leaving m_lockFd at -1.
        return !held;
    }
    m_lockFd = fd;

    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr;
    const socklen_t len = address(appDir, addr);
    // When the bind fails the lock is still kept; listen() then does nothing and knocks are not
    // answered.
    if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    return true;
}

void PlayerLock::listen(QObject* owner, std::function<void()> onKnock)
{
    if (m_socket < 0)
        return;
    auto* notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [this, onKnock = std::move(onKnock)] {
        char byte;
        bool knocked = false;
        // The socket is non-blocking, so this drains every queued knock: several starts in a row
        // give one onKnock.
        while (::recv(m_socket, &byte, 1, 0) >= 0)
            knocked = true;
        if (knocked)
            onKnock();
    });
}

bool PlayerLock::knock(const std::string& appDir)
{
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_un addr;
    const socklen_t len = address(appDir, addr);
    const char byte = 1;
    const bool sent = ::sendto(s, &byte, 1, 0, reinterpret_cast<sockaddr*>(&addr), len) == 1;
    ::close(s);
    return sent;
}

} // namespace vl::view
