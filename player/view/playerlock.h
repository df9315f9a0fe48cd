#pragma once
// One player per application folder: two players on the same files would
// overwrite each other's saves. The first start takes a lock on a file in
// the folder (the system drops it when the process ends, however it ends)
// and listens for later starts; a later start asks it to come forward and
// ends without touching a file.

#include "common/programs.h"

#include <functional>
#include <string>

class QObject;

namespace vl::view {

class PlayerLock {
public:
    PlayerLock() = default;
    ~PlayerLock();
    PlayerLock(const PlayerLock&) = delete;
    PlayerLock& operator=(const PlayerLock&) = delete;

    // The lock file in the application folder.
    static constexpr const char* kFileName = kPlayerLockFile.data();

    // Takes the lock for appDir (ending in '/'). False when another player
    // holds it. A folder where the lock file can be neither made nor opened
    // (read-only, and no player ever ran there) is not locked.
    bool take(const std::string& appDir);

    // From now on, every later start in this folder calls onKnock (on the
    // thread of owner's event loop).
    void listen(QObject* owner, std::function<void()> onKnock);

    // Asks the player running from appDir to come forward. False when it
    // could not be reached.
    static bool knock(const std::string& appDir);

private:
    int m_lockFd = -1;
    int m_socket = -1;
};

} // namespace vl::view
