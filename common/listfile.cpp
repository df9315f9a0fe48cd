#include "common/listfile.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vl {

namespace {

[[noreturn]] void throwSystem(const char* what, const std::string& path, int err)
{
    throw FileError(std::string(what) + " \"" + path + "\". " + std::strerror(err));
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    };
    constexpr char32_t replacement = 0xFFFD;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const char16_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            appendUtf8(out, replacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    if (i < bytes.size()) // odd trailing byte
        appendUtf8(out, replacement);
    return out;
}

} // namespace

RowList DecodeListText(std::string_view bytes)
{
    std::string converted;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        converted = utf16ToUtf8(bytes.substr(2), false);
        bytes = converted;
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        converted = utf16ToUtf8(bytes.substr(2), true);
        bytes = converted;
    }

    // A line ends at "\r\n", "\r" or "\n". The next of each is found with
    // memchr and kept until passed, so a file with only one kind is not
    // searched again for the other on every line.
    const char* const base = bytes.data();
    const std::size_t n = bytes.size();
    const auto next = [base, n](char c, std::size_t from) {
        const void* p = from < n ? std::memchr(base + from, c, n - from) : nullptr;
        return p ? static_cast<std::size_t>(static_cast<const char*>(p) - base) : n;
    };
    RowList rows;
    std::size_t start = 0;
    std::size_t cr = next('\r', 0), lf = next('\n', 0);
    for (;;) {
        if (cr < start)
            cr = next('\r', start);
        if (lf < start)
            lf = next('\n', start);
        const std::size_t end = std::min(cr, lf);
        if (end >= n)
            break;
        rows.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
        if (bytes[end] == '\r' && start < n && bytes[start] == '\n')
            ++start;
    }
    if (start < n)
        rows.emplace_back(bytes.substr(start));
    return rows;
}

std::string EncodeListText(const RowList& rows)
{
    std::size_t total = 0;
    for (const auto& r : rows)
        total += r.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& r : rows) {
        out += r;
        out += "\r\n";
    }
    return out;
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ReadWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwSystem("Cannot open file", path, errno);
    std::string data;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throwSystem("Cannot open file", path, EISDIR);
    }
    if (st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throwSystem("Cannot read file", path, err);
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool LoadList(RowList& rows, const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    rows = DecodeListText(ReadWholeFile(path));
    return true;
}

namespace {

// The process's file-creation mask. Asking the system for it means setting
// it; saves may run on several threads at once, so they take turns, and no
// save of ours ever sees the 0 set for a moment.
mode_t currentUmask()
{
    static std::mutex m;
    std::lock_guard lock(m);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::mutex g_untouchedMutex;
// Path -> already reported.
std::map<std::string, bool> g_untouched;

// True when path must not be written; throws the first time.
bool keptUntouched(const std::string& path)
{
    std::lock_guard lock(g_untouchedMutex);
    const auto it = g_untouched.find(path);
    if (it == g_untouched.end())
        return false;
    if (it->second)
        return true;
    it->second = true;
    throw FileLeftUntouched("File \"" + path +
                    "\" could not be read when the program was loaded and was left untouched.");
}

} // namespace

void KeepUntouched(const std::string& path)
{
    std::lock_guard lock(g_untouchedMutex);
    g_untouched.emplace(path, false);
}

void ForgetUntouched(std::string_view folder)
{
    std::lock_guard lock(g_untouchedMutex);
    std::erase_if(g_untouched, [folder](const auto& kept) { return kept.first.starts_with(folder); });
}

int CreateTemporaryBeside(const std::string& path, std::string& tmp)
{
    const std::size_t cut = path.find_last_of('/');
    tmp = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    tmp += kTemporaryPrefix;
    tmp += "XXXXXX";
    return ::mkostemp(tmp.data(), O_CLOEXEC);
}

bool IsTemporaryName(std::string_view name)
{
    if (name.size() != kTemporaryPrefix.size() + 6 || !name.starts_with(kTemporaryPrefix))
        return false;
    for (const char c : name.substr(kTemporaryPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

namespace {

// Writes all of bytes at offset 0. False with errno set on failure.
bool writeAllAt(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads all of an open file from offset 0. False with errno set on failure.
bool readAllAt(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

void syncFolder(const std::string& dir)
{
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Writes a copy of bytes, flushed to disk, as path + kBackupInfix + the six
// characters of a temporary's random name, never over an existing file.
// Returns the backup's path; throws FileError (nothing is left then).
std::string writeBackup(const std::string& path, std::string_view bytes)
{
    std::string tmp;
    const int fd = CreateTemporaryBeside(path, tmp);
    if (fd < 0)
        throwSystem("Cannot create a backup of file", path, errno);
    const std::string backup = path + std::string(kBackupInfix) + tmp.substr(tmp.size() - 6);
    int err = 0;
    if (!writeAllAt(fd, bytes) || ::fdatasync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        throwSystem("Cannot create a backup of file", path, err);
    }
    return backup;
}

// The file keeps its inode, and so its owner, group, mode and links; a
// copy of its old content is kept on disk until the new content is.
void writeInPlace(const std::string& path, const std::string& dir, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throwSystem("Cannot write file", path, errno);
    std::string before;
    if (!readAllAt(fd, before)) {
        const int err = errno;
        ::close(fd);
        throwSystem("Cannot read file", path, err);
    }
    std::string backup;
    try {
        backup = writeBackup(path, before);
    } catch (const FileError&) {
        ::close(fd);
        throw;
    }
    syncFolder(dir);

    // Room for the new content is asked for before any byte changes, so a
    // full disk usually fails here with the file as it was.
    if (bytes.size() > before.size() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const int err = errno;
        ::close(fd);
        ::unlink(backup.c_str());
        throwSystem("Cannot write file", path, err);
    }
    if (!writeAllAt(fd, bytes) || ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
        ::fdatasync(fd) != 0) {
        const int err = errno;
        // The old content goes back over what was written; it needs no more
        // room than it had.
        const bool restored = writeAllAt(fd, before) &&
                              ::ftruncate(fd, static_cast<off_t>(before.size())) == 0 && ::fdatasync(fd) == 0;
        ::close(fd);
        if (!restored)
            throw FileError("Cannot write file \"" + path + "\". " + std::strerror(err) +
                            ". Its content before this save is kept in \"" + backup + "\".");
        ::unlink(backup.c_str());
        throwSystem("Cannot write file", path, err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        throw FileError("Cannot write file \"" + path + "\". " + std::strerror(err) +
                        ". Its content before this save is kept in \"" + backup + "\".");
    }
    ::unlink(backup.c_str());
    syncFolder(dir);
}

} // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes)
{
    if (keptUntouched(path))
        return;
    const std::size_t cut = path.find_last_of('/');
    const std::string dir = cut == std::string::npos ? "." : path.substr(0, cut + 1);

    // A rename would replace even a file this process may not write, and
    // would hand it to this process's user: refuse instead, as a write in
    // place would.
    struct stat old{};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        throwSystem("Cannot write file", path, errno);

    std::string tmp;
    const int fd = CreateTemporaryBeside(path, tmp);
    if (fd < 0)
        throwSystem("Cannot create file", path, errno);

    // Keep the mode of the file being replaced; a new file gets the usual
    // 0666 less the umask instead of mkstemp's 0600.
    const mode_t mode = replacing ? (old.st_mode & 07777) : (0666 & ~currentUmask());

    const auto fail = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throwSystem(what, path, err);
    };

    if (replacing) {
        // The owner and group are settled on the empty temporary, before
        // anything is written: a file of another owner or of a group this
        // user is not in, which it may still write, is written in place.
        struct stat now{};
        if (::fstat(fd, &now) != 0)
            fail("Cannot write file", errno);
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            if (err != EPERM)
                throwSystem("Cannot keep the owner of file", path, err);
            if (!S_ISREG(old.st_mode))
                throwSystem("Cannot keep the owner of file", path, err);
            writeInPlace(path, dir, bytes);
            return;
        }
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write file", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0)
        fail("Cannot write file", errno);
    if (::fdatasync(fd) != 0)
        fail("Cannot write file", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throwSystem("Cannot write file", path, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throwSystem("Cannot create file", path, err);
    }
    // Make the rename itself durable; failure here loses nothing already written.
    syncFolder(dir);
}

void SaveList(const RowList& rows, const std::string& path)
{
    WriteFileAtomic(path, EncodeListText(rows));
}

std::vector<std::exception_ptr> SaveListsTogether(const std::vector<ListToSave>& lists)
{
    std::vector<std::exception_ptr> errors(lists.size());
    const auto save = [&](std::size_t i) {
        try {
            SaveList(*lists[i].rows, lists[i].path);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // The first on this thread, each of the others on a thread of its own.
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < lists.size(); ++i) {
        try {
            others.emplace_back(save, i);
        } catch (const std::system_error&) {
            save(i); // no thread to be had: here, then
        }
    }
    if (!lists.empty())
        save(0);
    for (std::thread& t : others)
        t.join();
    return errors;
}

} // namespace vl

namespace vl {

int RemoveStaleTemporaries(const std::string& folder, int minAgeSeconds)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!IsTemporaryName(name))
            continue;
        struct stat st{};
        const std::string path = dir + name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (now - st.st_mtime < minAgeSeconds)
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

std::vector<LeftBackup> FindLeftBackups(const std::string& folder)
{
    std::vector<LeftBackup> left;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return left;
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::size_t infix = kBackupInfix.size() + 6;
        if (name.size() <= infix || name.compare(name.size() - infix, kBackupInfix.size(), kBackupInfix) != 0)
            continue;
        if (!std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        struct stat st{};
        const std::string backup = dir + name;
        if (::lstat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        LeftBackup b{dir + name.substr(0, name.size() - infix), backup};
        try {
            if (ReadWholeFile(b.file) == ReadWholeFile(b.backup)) {
                ::unlink(b.backup.c_str());
                continue;
            }
        } catch (const FileError&) {
        }
        left.push_back(std::move(b));
    }
    return left;
}

void IgnoreWriteSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

} // namespace vl
