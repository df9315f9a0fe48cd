#pragma once
// The settings of one machine, kept beside vl2.ini in a file of their own
// ("vl2local.ini"): which sound device carries the show and which one the
// operator listens on before a track goes into a list. Device names belong
// to one machine, so the portable copy leaves this file behind, and other
// tools that read vl2.ini never see these rows.
//
// The file is a list in the usual form (one row per setting, "key;value",
// CR LF). Rows are found by key; rows this version does not know are kept
// as they were and written back.

#include "common/listrow.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

inline constexpr const char* kStationFileName = "vl2local.ini";

class StationSettings {
public:
    // Reads the file at path. A file that is missing leaves every setting
    // at its default, quietly; one that cannot be read, or is empty, does
    // too and says why in problem().
    void load(const std::string& path);
    // Writes the file atomically. Throws FileError.
    void save(const std::string& path) const;

    // The value of key; empty when the file has no such row.
    std::string value(std::string_view key) const;
    void setValue(std::string_view key, std::string_view value);

    // The show's device; empty: the system's default.
    std::string showDevice() const { return value("showdevice"); }
    // The pre-listen device; empty: the show's device.
    std::string listenDevice() const { return value("listendevice"); }
    // The device the pre-listen plays on: its own, or the show's.
    std::string previewDevice() const;
    // Frames of the show output's buffer ("buffer"); 0 when unset or not a
    // number, for the output's own default.
    std::size_t bufferFrames() const;

    // Why the last load() kept the defaults; empty when all was well.
    const std::string& problem() const noexcept { return m_problem; }

private:
    RowList m_rows;
    std::string m_problem;
};

} // namespace vl
