// This machine's own settings file: rows found by key, values that hold
// the separator, rows of other versions kept.

#include "common/listfile.h"
#include "common/station.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace vl {
namespace {

// The file is written with CRLF line ends, and save keeps its rows in their order. The unknown row
// stays first, a known key is replaced in place, and a key not yet in the file is appended at the
// end.
TEST(Station, ValuesAreTheRestOfTheirRowAndUnknownRowsSurvive)
{
    char tmpl[] = "/tmp/vlstationXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/" + kStationFileName;
    WriteFileAtomic(file, "future;1;2\r\nshowdevice;Card; Analog Stereo\r\n");

    StationSettings s;
    s.load(file);
    EXPECT_EQ(s.problem(), "");
    // The value is everything after the first semicolon, so a later ; stays part of it.
    EXPECT_EQ(s.showDevice(), "Card; Analog Stereo");
    EXPECT_EQ(s.listenDevice(), "");
    EXPECT_EQ(s.previewDevice(), "Card; Analog Stereo") << "the pre-listen follows the show";

    // The CR and LF inside the value each come out as a space in the saved file, so the text
    // cannot start a row of its own.
    s.setValue("listendevice", "Phones\r\nshowdevice;Evil");
    s.setValue("showdevice", "Other");
    s.save(file);
    EXPECT_EQ(ReadWholeFile(file),
              "future;1;2\r\nshowdevice;Other\r\nlistendevice;Phones  showdevice;Evil\r\n");
    s.load(file);
    EXPECT_EQ(s.previewDevice(), "Phones  showdevice;Evil");
    std::filesystem::remove_all(tmpl);
}

} // namespace
} // namespace vl

namespace vl {
namespace {

TEST(Station, TheBufferIsANumberOrTheOutputsOwn)
{
    // Only a plain non-negative decimal that fits is taken. Empty, negative, mixed or overlong
    // text gives 0.
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0}, {"1024", 1024}, {"256", 256}, {"-512", 0}, {"12ab", 0}, {"99999999999", 0},
    };
    for (const auto& [text, frames] : cases) {
        StationSettings s;
        s.setValue("buffer", text);
        EXPECT_EQ(s.bufferFrames(), frames) << text;
    }
}

} // namespace
} // namespace vl
