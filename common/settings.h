#pragma once
// The two settings lists: progini (the installation's "vl2.ini") and vlini
// (one program's ".pvl"). Rows are addressed by position; the key in field 0
// is carried along exactly as it was loaded and never looked up.

#include "common/listrow.h"

#include <string>

namespace vl {

// Rows of progini.
enum ProgIniRow : int { kPosProg = 0, kCurrentProg = 1, kUsb = 2, kProgIniRows = 3 };

// Rows of vlini.
enum VlIniRow : int {
    kAutopauseMp = 0,
    kMasterMp = 1,
    kPauseMp = 2,
    kRepeatMp = 3,
    kDimMp = 4,
    kPlMp = 5,
    kIndexPl1 = 6,
    kIndexPl2 = 7,
    kScrollMp = 8,
    kAutopauseVl = 9,
    kPauseVl = 10,
    kRepeatVl = 11,
    kDimVl = 12,
    kIndexVl = 13,
    kScrollVl = 14,
    kVlIniRows = 15
};

// The player's music master default is 70, the program builder's 100.
inline constexpr int kMasterMpPlayer = 70;
inline constexpr int kMasterMpBuilder = 100;

RowList DefaultProgIni();
RowList DefaultVlIni(int masterMp);

// A settings list: its rows plus the built-in rows it falls back to.
class SettingsList {
public:
    explicit SettingsList(RowList builtIn);

    // Field k of row r.
    std::string field(int row, int k) const;
    std::int32_t number(int row, int k = 1) const { return ReadNumber(field(row, k)); }
    bool flag(int row) const { return ReadFlag(field(row, 1)); }

    // Writes field k of row r; a row past the end does nothing.
    void setField(int row, int k, std::string_view text);
    void setNumber(int row, long long value, int k = 1);
    void setFlag(int row, bool on) { setField(row, 1, FlagText(on)); }

    // Loads the file when it exists (returns false otherwise, rows unchanged).
    // A file with fewer rows than the built-in list keeps the built-in rows
    // for the rest, so every row can always be read and is written back.
    bool load(const std::string& path);
    void save(const std::string& path) const;

    const RowList& rows() const { return m_rows; }
    void setRows(RowList rows);
    void reset() { m_rows = m_builtIn; }

private:
    RowList m_builtIn;
    RowList m_rows;
};

} // namespace vl
