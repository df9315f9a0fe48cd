/*
 * Checks the helpers that place and name a program's files. A path is the application folder, the
 * programm subfolder, the program name and an extension, joined as given. Enumeration returns the
 * regular files in programm whose names end in .pvl after at least one other character, in name
 * order, and an empty list when the folder is missing. MakeFolders creates every missing level and
 * throws FileError when the path is a file. CheckProgramName returns nullopt for an accepted name
 * and a value otherwise. Each filesystem test works in its own mkdtemp folder and removes it at
 * the end.
 */
#include "common/listfile.h"
#include "common/programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

TEST(Programs, FileNamesAreConcatenated)
{
    const std::string app = "/opt/v/";
    // The application folder already ends in a slash and none is added before programm; the name
    // is used as given, space included.
    EXPECT_EQ(ProgramFilePath(app, "show 1", kExtVelmora), "/opt/v/programm/show 1.vl1");
    EXPECT_EQ(ProgramFilePath(app, "show 1", kExtPl1), "/opt/v/programm/show 1.ml1");
    EXPECT_EQ(ProgramFilePath(app, "show 1", kExtPl2), "/opt/v/programm/show 1.ml2");
    EXPECT_EQ(ProgramFilePath(app, "show 1", kExtSlots), "/opt/v/programm/show 1.tp1");
    EXPECT_EQ(ProgramFilePath(app, "show 1", kExtSettings), "/opt/v/programm/show 1.pvl");
}

TEST(Programs, EnumeratesSettingsFilesOnly)
{
    char tmpl[] = "/tmp/vlprogXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path app = tmpl;
    const std::string appDir = app.string() + "/";
    EXPECT_TRUE(EnumeratePrograms(appDir).empty()); // no programs folder yet

    MakeFolders(appDir + "programm");
    // b.pvl is created before a.pvl, yet the result lists a.pvl first; .pvl alone, x.pvl.bak,
    // c.vl1 and the folder.pvl directory must all be left out.
    for (const char* name : {"b.pvl", "a.pvl", "a.pvlb.pvl", "c.vl1", "x.pvl.bak", ".pvl"})
        std::ofstream(app / "programm" / name) << "x";
    fs::create_directory(app / "programm" / "folder.pvl");

    EXPECT_EQ(EnumeratePrograms(appDir), (std::vector<std::string>{"a.pvl", "a.pvlb.pvl", "b.pvl"}));
    fs::remove_all(app);
}

TEST(Programs, MakeFoldersCreatesParentsAndRefusesAFile)
{
    char tmpl[] = "/tmp/vlprogXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path app = tmpl;
    // Three missing levels are created in one call.
    MakeFolders((app / "x/y/programm").string());
    EXPECT_TRUE(fs::is_directory(app / "x/y/programm"));
    MakeFolders((app / "x/y/programm").string()); // again: nothing to do
    std::ofstream(app / "file") << "x";
    // An existing regular file at the path is an error, not a no-op.
    EXPECT_THROW(MakeFolders((app / "file").string()), FileError);
    fs::remove_all(app);
}

TEST(Programs, NameCheck)
{
    // Cyrillic letters, inner and trailing dots, spaces, brackets, hyphen and underscore all pass.
    for (const char* ok : {"show", "show 1", "Концерт", "a.b", "NOT", "x-y_z (2)", "trailing."})
        EXPECT_EQ(CheckProgramName(ok), std::nullopt) << ok;
    // Empty and dot-only names, both slash kinds, control characters and the characters ; ? : * <
    // > | and the double quote are each refused.
    for (const char* bad : {"", ".", "..", "../evil", "a/b", "a\\b", "..\\..\\x", "semi;colon",
                            "tab\there", "new\nline", "q?", "a:b", "a*", "<x>", "p|q", "\"q\""})
        EXPECT_NE(CheckProgramName(bad), std::nullopt) << bad;
    // The length limit lies exactly between 251 characters, accepted, and 252, refused.
    EXPECT_NE(CheckProgramName(std::string(252, 'a')), std::nullopt);
    EXPECT_EQ(CheckProgramName(std::string(251, 'a')), std::nullopt);
}

} // namespace
} // namespace vl
