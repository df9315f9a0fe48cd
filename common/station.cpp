/*
 * Keeps one machine's settings as key;value rows that are found by key, loaded from and saved to
 * their own list file. load clears the rows and the problem first, so a failed load leaves only
 * the defaults. value, setValue and the device and buffer getters all scan the same rows and act
 * on the first row whose field 0 equals the key.
 */
#include "common/station.h"

#include "common/listfile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vl {

void StationSettings::load(const std::string& path)
{
    m_rows.clear();
    m_problem.clear();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            m_problem = path + ": " + std::strerror(errno);
        return;
    }
    RowList rows;
    try {
        if (!LoadList(rows, path)) {
            m_problem = path + ": cannot be read";
            return;
        }
    } catch (const std::exception& e) {
        m_problem = e.what();
        return;
    }
    // Empty rows are dropped, so a file of only blank lines counts as empty.
    for (std::string& row : rows)
        if (!row.empty())
            m_rows.push_back(std::move(row));
    if (m_rows.empty())
        m_problem = path + ": the file is empty";
}

void StationSettings::save(const std::string& path) const
{
    SaveList(m_rows, path);
}

// A value is the rest of its row after the key: a device name may hold ';'.
std::string StationSettings::value(std::string_view key) const
{
    for (const std::string& row : m_rows)
        if (ReadField(row, 0) == key) {
            const auto sep = row.find(';');
            return sep == std::string::npos ? std::string{} : row.substr(sep + 1);
        }
    return {};
}

void StationSettings::setValue(std::string_view key, std::string_view value)
{
    std::string row(key);
    row += ';';
    for (char c : value)
        row += (c == '\r' || c == '\n') ? ' ' : c; // one row per setting
    for (std::string& old : m_rows)
        if (ReadField(old, 0) == key) {
            old = std::move(row);
            return;
        }
    m_rows.push_back(std::move(row));
}

std::size_t StationSettings::bufferFrames() const
{
    const std::string v = value("buffer");
    // Allowing six digits at most keeps stoul from overflowing and refuses signs or spaces. For
    // example, "2048" gives 2048, while "-1" and "1000000" give 0.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::stoul(v));
}

std::string StationSettings::previewDevice() const
{
    const std::string own = listenDevice();
    return own.empty() ? showDevice() : own;
}

} // namespace vl
