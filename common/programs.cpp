/*
 * Locates and checks the program files kept in the programs folder under the application folder.
 * It also tells whether the player holds its lock there and creates chains of folders. ProgramsDir
 * builds the folder path that ProgramFilePath and EnumeratePrograms share, and CheckProgramName
 * vets a name before it becomes part of such a path.
 */
#include "common/programs.h"

#include "common/listfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

namespace vl {

std::string ProgramsDir(std::string_view appDir)
{
    std::string dir(appDir);
    dir += kProgramsFolder;
    dir += '/';
    return dir;
}

std::string ProgramFilePath(std::string_view appDir, std::string_view name, std::string_view ext)
{
    std::string path = ProgramsDir(appDir);
    path += name;
    path += ext;
    return path;
}

std::vector<std::string> EnumeratePrograms(std::string_view appDir)
{
    std::vector<std::string> names;
    const std::string dir = ProgramsDir(appDir);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // A name must be longer than the settings extension, so an entry that is only the
        // extension is skipped.
        if (name.size() < kExtSettings.size() + 1 ||
            name.compare(name.size() - kExtSettings.size(), kExtSettings.size(), kExtSettings) != 0)
            continue;
        struct stat st{};
        // stat follows links, so a link to a file is listed; folders and entries that cannot be
        // stat'ed are skipped.
        if (::stat((dir + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(d);
    // readdir gives entries in no set order, so they are sorted to keep the list stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> CheckProgramName(std::string_view name)
{
    if (name.empty())
        return "Enter a program name.";
    if (name == "." || name == "..")
        return "\"" + std::string(name) + "\" cannot be a program name.";
    // The longest extension is four bytes; most file systems allow 255.
    if (name.size() > 251)
        return "The program name is too long.";
    // Bytes are checked one by one, so UTF-8 letters, whose bytes are all 0x80 or above, pass.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return "The program name must not contain control characters.";
        if (c == '/' || c == '\\')
            return "The program name must not contain / or \\.";
        // Separates fields in the settings row that stores the current program.
        if (c == ';')
            return "The program name must not contain ;.";
        // Not allowed on the FAT and exFAT drives a portable copy goes to.
        if (std::strchr(":*?\"<>|", c))
            return "The program name must not contain any of : * ? \" < > |.";
    }
    return std::nullopt;
}

bool PlayerRunsIn(std::string_view appDir)
{
    const std::string path = std::string(appDir) + std::string(kPlayerLockFile);
    // With O_NOFOLLOW, a link in place of the lock file fails to open, which counts as not
    // running.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int rc;
    // The call is retried only while a signal interrupts it; any other outcome ends the loop.
    while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Only EWOULDBLOCK means another holder has an exclusive lock. A shared lock obtained, or any
    // other error, counts as not running.
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd); // drops the shared lock, if it was taken
    return held;
}

void MakeFolders(const std::string& path)
{
    std::string partial;
    std::size_t pos = 0;
    // Each pass creates the prefix up to the next '/', so "a/b/c" makes "a", then "a/b", then
    // "a/b/c". The empty prefix before an absolute path's leading '/' is skipped.
    while (pos <= path.size()) {
        const std::size_t next = path.find('/', pos);
        const std::size_t end = next == std::string::npos ? path.size() : next;
        partial = path.substr(0, end);
        pos = end + 1;
        if (partial.empty())
            continue;
        // EEXIST is accepted for every prefix. If the last part already exists as a file, the stat
        // below catches it and reports ENOTDIR.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            throw FileError("Cannot create folder \"" + partial + "\". " + std::strerror(errno));
        if (next == std::string::npos)
            break;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw FileError("Cannot create folder \"" + path + "\". " + std::strerror(ENOTDIR));
}

} // namespace vl
