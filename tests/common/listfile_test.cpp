#include "common/listfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

// Runs fn in a child process without root's right to ignore file modes, and
// returns its exit code.
template <typename Fn>
int runUnprivileged(Fn fn)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(99);
        std::_Exit(fn());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlfileXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void writeRaw(const std::string& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    fs::path dir;
};

TEST(ListText, DecodesEncodingsAndLineEnds)
{
    const std::pair<std::string, RowList> cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        // One kind of line end for a while, then the other.
        {"a\nb\nc\rd\r", {"a", "b", "c", "d"}},
        {"x\ry\rz\n\n", {"x", "y", "z", ""}},
        // UTF-8 with a byte-order mark: the mark goes, the accents stay.
        {"\xEF\xBB\xBF" "caf\xC3\xA9;x\r\n", {"caf\xC3\xA9;x"}},
        // UTF-16 LE and BE: "é\r\nЖ" and a surrogate pair (U+1F3B5).
        {std::string("\xFF\xFE\xE9\x00\r\x00\n\x00\x16\x04", 10), {"\xC3\xA9", "\xD0\x96"}},
        {std::string("\xFE\xFF\x00\xE9\x00\n\xD8\x3C\xDF\xB5", 10), {"\xC3\xA9", "\xF0\x9F\x8E\xB5"}},
        // An odd trailing byte and lone surrogates become U+FFFD.
        {std::string("\xFF\xFE" "a\x00\n\x00" "b", 7), {"a", "\xEF\xBF\xBD"}},
        {std::string("\xFF\xFE\x00\xD8" "a\x00\x00\xDC", 8), {"\xEF\xBF\xBD" "a\xEF\xBF\xBD"}},
        {std::string("\xFE\xFF\xD8\x00", 4), {"\xEF\xBF\xBD"}},
        // NUL bytes are kept inside their row.
        {std::string("a\0b;c\r\n\0\r\n", 10), {std::string("a\0b;c", 5), std::string(1, '\0')}},
        // Bytes that are not UTF-8 pass through unchanged.
        {"\xE9t\xE9;/m/\xFF.mp3\r\n", {"\xE9t\xE9;/m/\xFF.mp3"}},
    };
    for (const auto& [bytes, rows] : cases)
        EXPECT_EQ(DecodeListText(bytes), rows) << testing::PrintToString(bytes);
}

TEST(ListText, EveryRowEndsInCrLf)
{
    EXPECT_EQ(EncodeListText({}), "");
    EXPECT_EQ(EncodeListText({"a;b", "", "c"}), "a;b\r\n\r\nc\r\n");
}

TEST_F(ListFileTest, SaveAndLoadRoundTripWithoutByteOrderMark)
{
    const RowList rows = {"demovl;00:01:16;demovl.mp3;76", "caf\xC3\xA9;;\xFF", "x"};
    SaveList(rows, path("a.ml1"));
    std::ifstream in(path("a.ml1"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "demovl;00:01:16;demovl.mp3;76\r\ncaf\xC3\xA9;;\xFF\r\nx\r\n");

    RowList loaded = {"old"};
    EXPECT_TRUE(LoadList(loaded, path("a.ml1")));
    EXPECT_EQ(loaded, rows);
}

TEST_F(ListFileTest, Utf8WithMarkIsSavedBackWithoutIt)
{
    writeRaw(path("b.vl1"), "\xEF\xBB\xBF" "Cr\xC3\xA8me;00:00:05\r\n");
    RowList rows;
    ASSERT_TRUE(LoadList(rows, path("b.vl1")));
    SaveList(rows, path("b.vl1"));
    std::ifstream in(path("b.vl1"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "Cr\xC3\xA8me;00:00:05\r\n");
}

TEST_F(ListFileTest, MegabyteRowsAndNulBytesSurviveSaveAndLoad)
{
    const RowList rows = {std::string(1 << 20, 'x') + ";00:00:01;/m/a.mp3",
                          std::string("n\0l;00:00:02;/m/\0.mp3", 21), "", "tail"};
    SaveList(rows, path("big.vl1"));
    EXPECT_EQ(fs::file_size(path("big.vl1")), EncodeListText(rows).size());
    RowList loaded;
    ASSERT_TRUE(LoadList(loaded, path("big.vl1")));
    EXPECT_EQ(loaded, rows);
}

TEST_F(ListFileTest, MissingFileLeavesListUnchanged)
{
    RowList rows = {"demovl;00:01:16;demovl.mp3;76"};
    EXPECT_FALSE(LoadList(rows, path("none.ml1")));
    EXPECT_EQ(rows, RowList{"demovl;00:01:16;demovl.mp3;76"});
}

TEST_F(ListFileTest, UnreadableFileThrowsAndLeavesListUnchanged)
{
    writeRaw(path("c.ml1"), "x\r\n");
    ::chmod(dir.c_str(), 0755);
    ::chmod(path("c.ml1").c_str(), 0);
    const int code = runUnprivileged([&] {
        RowList rows = {"keep"};
        try {
            LoadList(rows, path("c.ml1"));
        } catch (const FileError&) {
            return rows == RowList{"keep"} ? 42 : 43;
        }
        return 0;
    });
    EXPECT_EQ(code, 42);
}

TEST_F(ListFileTest, FolderInPlaceOfListThrows)
{
    fs::create_directory(path("d.ml1"));
    RowList rows = {"keep"};
    EXPECT_THROW(LoadList(rows, path("d.ml1")), FileError);
    EXPECT_EQ(rows, RowList{"keep"});
    EXPECT_THROW(SaveList({"x"}, path("d.ml1")), FileError);
    EXPECT_TRUE(fs::is_directory(path("d.ml1")));
}

TEST_F(ListFileTest, SaveIntoMissingFolderThrowsWithSystemText)
{
    try {
        SaveList({"x"}, path("nofolder/e.ml1"));
        FAIL() << "no exception";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("e.ml1"), std::string::npos) << e.what();
    }
}

TEST_F(ListFileTest, ReadOnlyFolderKeepsOldFileAndLeavesNoTemporary)
{
    SaveList({"old"}, path("f.vl1"));
    ::chmod(path("f.vl1").c_str(), 0666);
    ::chmod(dir.c_str(), 0555);
    const int code = runUnprivileged([&] {
        try {
            SaveList({"new"}, path("f.vl1"));
        } catch (const FileError& e) {
            return std::string(e.what()).find("Permission denied") != std::string::npos ? 42 : 43;
        }
        return 0;
    });
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(code, 42);
    RowList rows;
    ASSERT_TRUE(LoadList(rows, path("f.vl1")));
    EXPECT_EQ(rows, RowList{"old"});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// A write that fails half way (here: the file size limit, as a full disk
// would) must leave the previous file whole and report the error.
TEST_F(ListFileTest, FailingWriteKeepsOldFileWhole)
{
    const RowList old = {"demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76"};
    SaveList(old, path("g.vl1"));
    const RowList big(2000, std::string(100, 'x'));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        try {
            SaveList(big, path("g.vl1"));
        } catch (const FileError& e) {
            const bool mentionsSize = std::string(e.what()).find("too large") != std::string::npos;
            std::_Exit(mentionsSize ? 42 : 43);
        }
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "the failing save must throw with the system's text";

    RowList rows;
    ASSERT_TRUE(LoadList(rows, path("g.vl1")));
    EXPECT_EQ(rows, old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1)
        << "the temporary file must be removed";
}

TEST_F(ListFileTest, OnlyStaleTemporariesOfOurOwnFormAreRemoved)
{
    const auto age = [&](const std::string& name, int seconds) {
        const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
        fs::last_write_time(path(name), when);
    };
    const auto file = [&](const std::string& name, int seconds) {
        writeRaw(path(name), "x");
        age(name, seconds);
    };
    const std::string prefix(kTemporaryPrefix);
    file(prefix + "a8F3kQ", 3600); // left by a killed save
    file(prefix + "Zz09ab", 3600);
    file(prefix + "QwErTy", 5); // a save in progress: too young
    // The operator's own files, whatever they look like.
    const std::vector<std::string> operators = {"show.vl1", "vl2.ini.backup", "show.vl1.before", "gala.pvl.saved1", "show.vl1.a8F3kQ",
        "notes.txt.abcdef", prefix + "abcde", prefix + "abcdefg", prefix + "ab-def", "x" + prefix + "abcdef"};
    for (const auto& name : operators)
        file(name, 3600);
    fs::create_directory(path(prefix + "Folder"));
    fs::create_symlink(path("show.vl1"), path(prefix + "Link01"));

    EXPECT_EQ(RemoveStaleTemporaries(dir.string()), 2);
    EXPECT_FALSE(fs::exists(path(prefix + "a8F3kQ")));
    EXPECT_FALSE(fs::exists(path(prefix + "Zz09ab")));
    for (const auto& kept : operators)
        EXPECT_TRUE(fs::exists(path(kept))) << kept;
    EXPECT_TRUE(fs::exists(path(prefix + "QwErTy")));
    EXPECT_TRUE(fs::is_directory(path(prefix + "Folder")));
    EXPECT_TRUE(fs::is_symlink(path(prefix + "Link01")));
}

TEST_F(ListFileTest, SavesUseTheTemporaryForm)
{
    // What a killed save leaves is of the form the clean-up removes.
    std::string tmp;
    const int fd = CreateTemporaryBeside(path("d.ml1"), tmp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(IsTemporaryName(fs::path(tmp).filename().string())) << tmp;
    EXPECT_EQ(fs::path(tmp).parent_path(), dir);
}

TEST_F(ListFileTest, ReplacingKeepsTheFileMode)
{
    SaveList({"a"}, path("h.tp1"));
    ::chmod(path("h.tp1").c_str(), 0640);
    SaveList({"b"}, path("h.tp1"));
    struct stat st{};
    ASSERT_EQ(::stat(path("h.tp1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ListFileTest, ReplacingKeepsTheOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    SaveList({"a"}, path("o.vl1"));
    ASSERT_EQ(::chown(path("o.vl1").c_str(), 65534, 65534), 0);
    ::chmod(path("o.vl1").c_str(), 0640);
    SaveList({"b"}, path("o.vl1"));
    struct stat st{};
    ASSERT_EQ(::stat(path("o.vl1").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    RowList rows;
    LoadList(rows, path("o.vl1"));
    EXPECT_EQ(rows, RowList{"b"});
}

// Another user's file in a folder this user may write: a rename would
// succeed and take the file over. The save is refused and the file stays.
TEST_F(ListFileTest, AnotherUsersFileIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the files of two users";
    ::chmod(dir.c_str(), 0777);
    for (const char* name : {"r.vl1", "s.vl1"}) {
        SaveList({"root's"}, path(name));
        ::chmod(path(name).c_str(), 0644);
    }
    ::chmod(path("s.vl1").c_str(), 0600);
    const int code = runUnprivileged([&] {
        int refused = 0;
        for (const char* name : {"r.vl1", "s.vl1"}) {
            try {
                SaveList({"nobody's"}, path(name));
            } catch (const FileError& e) {
                refused += std::string(e.what()).find("Permission denied") != std::string::npos;
            }
        }
        return refused;
    });
    EXPECT_EQ(code, 2);
    for (const char* name : {"r.vl1", "s.vl1"}) {
        struct stat st{};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << name;
        RowList rows;
        LoadList(rows, path(name));
        EXPECT_EQ(rows, RowList{"root's"}) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2);
}

// Runs fn in a child process as uid and gid 65534 with no other groups, and
// returns its exit code; fsizeLimit, when not 0, caps the files it writes.
template <typename Fn>
int runAsNobody(Fn fn, rlim_t fsizeLimit = 0)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(99);
        if (fsizeLimit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{fsizeLimit, fsizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::_Exit(fn());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file this user may write, but whose owner or group a new file of its
// own could not take (files copied in with sudo): a rename would lose the
// owner or group, so the file is written in place, behind a backup that is
// gone once the save is done. A write that fails half-way puts the old
// content back.
TEST_F(ListFileTest, AFileWhoseOwnerOrGroupCannotBeKeptIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user and group";
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    const RowList old = {"operator's;00:00:05;/x/a.wav;5"};
    const RowList longer(300, "changed;00:00:05;/x/b.wav;5");
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        rlim_t fsizeLimit; // 0: room enough
        bool saved;
    };
    const Case cases[] = {
        {"group root, the operator's own", 65534, 0, 0664, 0, true},
        {"root's, the operator's group may write", 0, 65534, 0664, 0, true},
        {"group root, the disk fills half-way", 65534, 0, 0640, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("f.ml1");
        SaveList(old, file);
        ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        struct stat before{};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const int code = runAsNobody(
            [&] {
                try {
                    SaveList(longer, file);
                    return 0;
                } catch (const FileError& e) {
                    // The message names the file and the system's reason.
                    const std::string what = e.what();
                    return what.find("f.ml1") != std::string::npos && what.find("too large") != std::string::npos
                               ? 42 : 43;
                }
            },
            c.fsizeLimit);
        EXPECT_EQ(code, c.saved ? 0 : 42);
        struct stat after{};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        RowList rows;
        ASSERT_TRUE(LoadList(rows, file));
        EXPECT_EQ(rows, c.saved ? longer : old);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1)
            << "no backup or temporary may be left";
        fs::remove(file);
    }
}

// What a save in place that was cut short leaves: a backup beside its file.
// One that differs from its file is listed for the operator; one equal to
// it (nothing had changed yet) is removed; other names are not backups.
TEST_F(ListFileTest, LeftBackupsAreFoundByTheirExactForm)
{
    const std::string infix(kBackupInfix);
    writeRaw(path("show.vl1"), "torn");
    writeRaw(path("show.vl1" + infix + "a8F3kQ"), "whole");
    writeRaw(path("show.ml1"), "same");
    writeRaw(path("show.ml1" + infix + "Zz09ab"), "same");
    const std::vector<std::string> others = {"show.pvl" + infix + "abcde", "show.pvl" + infix + "ab-def",
                                             infix + "abcdef", "show.pvl.velmora-backup"};
    for (const auto& name : others)
        writeRaw(path(name), "x");
    fs::create_directory(path("show.tp1" + infix + "Folder"));

    const auto left = FindLeftBackups(dir.string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file, path("show.vl1"));
    EXPECT_EQ(left[0].backup, path("show.vl1" + infix + "a8F3kQ"));
    EXPECT_FALSE(fs::exists(path("show.ml1" + infix + "Zz09ab")));
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(path(name))) << name;
}

TEST_F(ListFileTest, UntouchedFileIsReportedOnceAndNeverWritten)
{
    SaveList({"operator's"}, path("u.vl1"));
    KeepUntouched(path("u.vl1"));
    try {
        SaveList({"demo"}, path("u.vl1"));
        ADD_FAILURE() << "the first save must report the file";
    } catch (const FileLeftUntouched& e) {
        EXPECT_NE(std::string(e.what()).find("left untouched"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("u.vl1"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(SaveList({"demo"}, path("u.vl1")));
    RowList rows;
    LoadList(rows, path("u.vl1"));
    EXPECT_EQ(rows, RowList{"operator's"});
    ForgetUntouched(dir.string() + "/");
    SaveList({"new"}, path("u.vl1"));
    LoadList(rows, path("u.vl1"));
    EXPECT_EQ(rows, RowList{"new"});
}

TEST_F(ListFileTest, SavedTogetherEachFileIsWhatItsOwnSaveWritesAndItsFailureItsOwn)
{
    // Lists saved at once, new files among them and one that cannot be
    // written: each file holds exactly its rows, each new file has the mode
    // the file-creation mask gives (the mask is asked for on several threads
    // at once, and must come back unchanged), and only the failing one
    // reports, in its own place.
    const mode_t before = ::umask(022);
    RowList big, small{"one;1", "two;2"};
    for (int i = 0; i < 3000; ++i)
        big.push_back("Track " + std::to_string(i) + ";00:03:00;/music/t.mp3;180");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(dir / "new");
        fs::create_directory(dir / "new");
        std::vector<ListToSave> lists;
        for (int k = 0; k < 6; ++k)
            lists.push_back({k % 2 ? &small : &big, path("new/list" + std::to_string(k))});
        lists.insert(lists.begin() + 3, {&small, path("missing/folder/list")});
        const auto errors = SaveListsTogether(lists);
        ASSERT_EQ(errors.size(), lists.size());
        for (std::size_t k = 0; k < lists.size(); ++k) {
            if (k == 3) {
                EXPECT_THROW(std::rethrow_exception(errors[k]), FileError);
                continue;
            }
            ASSERT_FALSE(errors[k]) << lists[k].path;
            RowList back;
            ASSERT_TRUE(LoadList(back, lists[k].path));
            EXPECT_EQ(back, *lists[k].rows) << lists[k].path;
            struct stat st{};
            ASSERT_EQ(::stat(lists[k].path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u) << lists[k].path;
        }
        const mode_t now = ::umask(022);
        ASSERT_EQ(now, 022u) << "the file-creation mask changed";
    }
    ::umask(before);
}

} // namespace
} // namespace vl
