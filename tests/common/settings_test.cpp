/*
 * Exercises SettingsList, a list of semicolon-separated rows reached by position through index
 * constants, built over the rows of DefaultProgIni or DefaultVlIni. load replaces rows by
 * position, keeps any extra rows a longer file has, and falls back to the built-in row wherever
 * the file is shorter. A missing file makes load return false and leaves the current rows as they
 * are, while reset returns to the built-in rows. Field 0 holds the key, and the readers do not
 * consult it, so a row is found by its index alone. save writes the rows back, keys included, as
 * they were loaded.
 */
#include "common/listfile.h"
#include "common/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vl {
namespace {

TEST(Settings, BuiltInRows)
{
    const SettingsList prog(DefaultProgIni());
    EXPECT_EQ(prog.rows(), (RowList{"posprog;0;0", "currentprog;NOT", "usb;0"}));

    // The argument becomes the mastermp value: 70 for the player, 100 for the builder.
    const SettingsList player(DefaultVlIni(kMasterMpPlayer));
    const SettingsList builder(DefaultVlIni(kMasterMpBuilder));
    ASSERT_EQ(player.rows().size(), 15u);
    EXPECT_EQ(player.rows()[kMasterMp], "mastermp;70");
    EXPECT_EQ(builder.rows()[kMasterMp], "mastermp;100");
    EXPECT_EQ(player.rows()[kPlMp], "plmp;1");
    EXPECT_EQ(player.rows()[kScrollMp], "scrollmp;1");
    EXPECT_EQ(player.rows()[kScrollVl], "scrollvl;0");
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlsetXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(SettingsFileTest, RowsAreAddressedByPositionAndKeysCarriedUnchanged)
{
    const std::string file = (dir / "show.pvl").string();
    RowList rows = DefaultVlIni(kMasterMpPlayer);
    rows[kDimMp] = "dm;1"; // a shortened key changes nothing
    rows[kPlMp] = "plmp;3";
    SaveList(rows, file);

    SettingsList vlini(DefaultVlIni(kMasterMpPlayer));
    ASSERT_TRUE(vlini.load(file));
    EXPECT_TRUE(vlini.flag(kDimMp));
    // Field 1 is the first value after the key.
    EXPECT_EQ(vlini.field(kPlMp, 1), "3");
    vlini.setField(kPlMp, 1, "2");
    vlini.save(file);

    RowList back;
    // Reading the raw file shows that save wrote the shortened key back untouched and changed only
    // the value.
    ASSERT_TRUE(LoadList(back, file));
    EXPECT_EQ(back[kDimMp], "dm;1");
    EXPECT_EQ(back[kPlMp], "plmp;2");
}

TEST_F(SettingsFileTest, ShortFileFallsBackToBuiltInRows)
{
    const std::string file = (dir / "vl2.ini").string();
    // Two rows only: the usb row must come from the built-in list.
    SaveList({"posprog;120;80", "currentprog;show"}, file);
    SettingsList prog(DefaultProgIni());
    ASSERT_TRUE(prog.load(file));
    EXPECT_EQ(prog.number(kPosProg, 1), 120);
    EXPECT_EQ(prog.number(kPosProg, 2), 80);
    EXPECT_EQ(prog.field(kCurrentProg, 1), "show");
    EXPECT_EQ(prog.field(kUsb, 1), "0");
    // The result never holds fewer rows than the built-in list.
    EXPECT_EQ(prog.rows().size(), 3u);

    SettingsList empty(DefaultVlIni(kMasterMpPlayer));
    // An empty file still counts as loaded and leaves exactly the built-in rows.
    SaveList({}, file);
    ASSERT_TRUE(empty.load(file));
    EXPECT_EQ(empty.rows(), DefaultVlIni(kMasterMpPlayer));
}

TEST_F(SettingsFileTest, LongerFileKeepsExtraRows)
{
    const std::string file = (dir / "vl2.ini").string();
    SaveList({"posprog;1;2", "currentprog;a", "usb;1", "extra;x"}, file);
    SettingsList prog(DefaultProgIni());
    ASSERT_TRUE(prog.load(file));
    EXPECT_TRUE(prog.flag(kUsb));
    EXPECT_EQ(prog.rows().size(), 4u);
}

TEST_F(SettingsFileTest, MissingFileKeepsBuiltInRows)
{
    SettingsList prog(DefaultProgIni());
    prog.setField(kCurrentProg, 1, "live");
    // load reports false and keeps the value set just before, instead of resetting to the built-in
    // row.
    EXPECT_FALSE(prog.load((dir / "none.ini").string()));
    EXPECT_EQ(prog.field(kCurrentProg, 1), "live");
    prog.reset();
    EXPECT_EQ(prog.field(kCurrentProg, 1), "NOT");
}

TEST(Settings, FlagsAndNumbers)
{
    SettingsList s(DefaultVlIni(kMasterMpPlayer));
    // Only the exact text 1 is on: an empty value, words, 11 and a leading space are all off.
    const std::pair<const char*, bool> flags[] = {{"1", true}, {"0", false}, {"", false},
                                                  {"yes", false}, {"11", false}, {" 1", false}};
    for (const auto& [text, on] : flags) {
        s.setField(kRepeatVl, 1, text);
        EXPECT_EQ(s.flag(kRepeatVl), on) << text;
    }
    // setNumber writes the decimal text of the value, sign included, and number without a field
    // argument reads that same field 1.
    s.setNumber(kIndexPl1, -1);
    EXPECT_EQ(s.field(kIndexPl1, 1), "-1");
    EXPECT_EQ(s.number(kIndexPl1), -1);
    s.setField(99, 1, "x"); // a row past the end does nothing
    EXPECT_EQ(s.rows().size(), 15u);
    // Reading past the last row gives an empty string, not an error.
    EXPECT_EQ(s.field(99, 1), "");
}

} // namespace
} // namespace vl
