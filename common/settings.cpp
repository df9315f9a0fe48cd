/*
 * Builds the built-in rows for the two settings lists and implements SettingsList, which keeps a
 * working copy of rows seeded from those built-in rows. Reads and writes go through the row and
 * field helpers by position. load replaces the working rows with a file's rows, padded from the
 * built-in list. save writes the working rows as they stand.
 */
#include "common/settings.h"

#include "common/listfile.h"

namespace vl {

RowList DefaultProgIni()
{
    return {"posprog;0;0", "currentprog;NOT", "usb;0"};
}

RowList DefaultVlIni(int masterMp)
{
    return {
        "autopausemp;0",
        "mastermp;" + std::to_string(masterMp),
        "pausemp;0",
        "repeatmp;0",
        "dimmp;0",
        "plmp;1",
        "indexpl1;0",
        "indexpl2;0",
        "scrollmp;1",
        "autopausevl;0",
        "pausevl;0",
        "repeatvl;0",
        "dimvl;0",
        "indexvl;0",
        "scrollvl;0",
    };
}

SettingsList::SettingsList(RowList builtIn) : m_builtIn(std::move(builtIn)), m_rows(m_builtIn) {}

std::string SettingsList::field(int row, int k) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return {};
    return ReadField(m_rows[static_cast<std::size_t>(row)], k);
}

void SettingsList::setField(int row, int k, std::string_view text)
{
    WriteListField(m_rows, static_cast<long long>(row), k, text);
}

void SettingsList::setNumber(int row, long long value, int k)
{
    setField(row, k, std::to_string(value));
}

void SettingsList::setRows(RowList rows)
{
    // Pads only. A loaded list of 2 rows against the 3 progini defaults gets built-in row 2
    // appended; a longer list keeps its extra rows.
    for (std::size_t i = rows.size(); i < m_builtIn.size(); ++i)
        rows.push_back(m_builtIn[i]);
    m_rows = std::move(rows);
}

bool SettingsList::load(const std::string& path)
{
    RowList rows;
    if (!LoadList(rows, path))
        return false;
    setRows(std::move(rows));
    return true;
}

void SettingsList::save(const std::string& path) const
{
    SaveList(m_rows, path);
}

} // namespace vl
