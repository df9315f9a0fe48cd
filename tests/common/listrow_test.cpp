/*
 * Checks the row helpers of list files against tables of inputs and expected outputs. Rows are
 * semicolon-separated fields read and written by zero-based index. Numbers are parsed leniently,
 * lengths in seconds become clock text, and track paths are resolved and shortened for display.
 * Each table test loops over its cases and streams the input into the failure message, so a
 * failing case names itself.
 */
#include "common/listrow.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

struct ReadCase {
    const char* row;
    int field;
    const char* expected;
};

TEST(ListRow, ReadsFieldsWithMissingOnesEmpty)
{
    const ReadCase cases[] = {
        {"demovl;00:01:16;demovl.mp3;76", 0, "demovl"},
        {"demovl;00:01:16;demovl.mp3;76", 3, "76"},
        {"demovl;00:01:16;demovl.mp3;76", 16, ""}, // Velmora field of a music row
        {"a;b", 3, ""},
        {"a;b", 1, "b"},
        {"a;;c", 1, ""},
        {"", 0, ""},
        {";", 1, ""},
        {"x;y;", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadField(c.row, c.field), c.expected) << c.row << " field " << c.field;
}

struct WriteCase {
    const char* row;
    int field;
    const char* text;
    const char* expected;
};

TEST(ListRow, WritesFieldAppendingSeparatorsWhenShort)
{
    // Writing field 3 of "a;b" first adds the two missing separators, so the text lands after
    // "a;b;;".
    const WriteCase cases[] = {
        {"a;b", 3, "x", "a;b;;x"},
        {"a;b;c", 1, "long", "a;long;c"},
        {"a;b;c", 2, "", "a;b;"},
        {"", 0, "x", "x"},
        {"", 2, "x", ";;x"},
        {"a;b;c", 0, "z", "z;b;c"},
    };
    for (const auto& c : cases) {
        std::string row = c.row;
        WriteField(row, c.field, c.text);
        EXPECT_EQ(row, c.expected) << c.row << " field " << c.field;
    }
}

TEST(ListRow, WritingPastTheEndOfTheListDoesNothing)
{
    RowList rows = {"a;b"};
    // An index equal to the list size, or a negative one, leaves the list alone.
    WriteListField(rows, std::size_t{1}, 0, "x");
    WriteListField(rows, -1LL, 0, "x");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "a;b");
    WriteListField(rows, 0LL, 2, "c");
    EXPECT_EQ(rows[0], "a;b;c");
}

TEST(ListRow, ReadsNumbersLeniently)
{
    // Parsing skips leading spaces, takes one sign, stops at the first non-digit and clamps to the
    // 32-bit range. So "3.9" gives 3, and a space after the sign gives 0.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"12x", 12},
        {" 7", 7},
        {"", 0},
        {"abc", 0},
        {"-1", -1},
        {"+5", 5},
        {"   -42;", -42},
        {"- 5", 0},
        {"007", 7},
        {"3.9", 3},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999999999", 2147483647},
        {"-99999999999999999999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadNumber(text), value) << '"' << text << '"';
}

TEST(ListRow, FormatsLengthAsTimeOfDay)
{
    // The hours wrap at a day: 90000 seconds is 86400 plus 3600, shown as 01:00:00.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {76, "00:01:16"},
        {3725, "01:02:05"},
        {86399, "23:59:59"},
        {86400, "00:00:00"},
        {90000, "01:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatLength(seconds), text) << seconds;
}

TEST(ListRow, ResolvesOnlyTheBareDemoName)
{
    const std::string app = "/opt/velmora/";
    // Only the exact bare name demovl.mp3 is joined to the app folder; another case or any folder
    // part leaves it as given.
    EXPECT_EQ(ResolveTrackPath("demovl.mp3", app), "/opt/velmora/demovl.mp3");
    EXPECT_EQ(ResolveTrackPath("Demovl.mp3", app), "Demovl.mp3");
    EXPECT_EQ(ResolveTrackPath("/music/demovl.mp3", app), "/music/demovl.mp3");
    EXPECT_EQ(ResolveTrackPath("vl/demovl.mp3", app), "vl/demovl.mp3");
    const std::string slotPath = ReadField("demovl.mp3;100;demovl", 0);
    EXPECT_EQ(ResolveSlotTrackPath(slotPath, 0, app), "/opt/velmora/demovl.mp3");
    EXPECT_EQ(ResolveSlotTrackPath(slotPath, 1, app), "demovl.mp3");
}

TEST(ListRow, DisplayNameDropsFolderAndExtension)
{
    // Both slash kinds end the folder part, and a name with no dot gives an empty display name.
    EXPECT_EQ(DisplayNameOf("/music/Intro song.mp3"), "Intro song");
    EXPECT_EQ(DisplayNameOf("C:\\show\\Finale.wav"), "Finale");
    EXPECT_EQ(DisplayNameOf("a.mp3"), "a");
    EXPECT_EQ(DisplayNameOf(".mp3"), "");
    EXPECT_EQ(DisplayNameOf("ab"), "");
    EXPECT_EQ(FileNameOf("tp\\x.mp3"), "x.mp3");
}

} // namespace
} // namespace vl
