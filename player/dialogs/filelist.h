#pragma once
// The dialogs' file list with a check box per file (CheckFileListBoxEx1):
// the audio files of one folder (those that match the list's mask, and every
// file the engine recognises as audio whatever its name), each ticked or
// not, and the selected row. Plain C++ on std::filesystem; UI thread only.

#include "player/controls/controls.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The mask of both dialogs, as the operator knows it: "*wav" without a dot,
// so a name that merely ends in "wav" is listed too.
inline constexpr std::string_view kTrackMask = "*.mp3;*wav";

// Whether name matches one of the ';'-separated wildcard patterns of mask
// ('*' any run, '?' one character), compared without regard to ASCII case
// as the dialogs' native file lists do.
bool MatchesMask(std::string_view name, std::string_view mask);

class CheckFileList : public ui::Control {
public:
    struct Entry {
        std::string name; // file name shown in the list
        std::string path; // full path
        bool checked = false;
    };

    using Control::Control;

    // Lists the regular files of folder that match mask or that the audio
    // engine recognises by their content, sorted by name
    // without regard to case; ticks are cleared and nothing is selected.
    // An unreadable folder gives an empty list.
    void setFolder(const std::string& folder, std::string_view mask = kTrackMask);
    // Replaces the entries (tests and callers that list files themselves).
    void setEntries(std::vector<Entry> entries);

    const std::string& folder() const noexcept { return m_folder; }
    const std::vector<Entry>& entries() const noexcept { return m_entries; }
    std::size_t count() const noexcept { return m_entries.size(); }

    // Selected row, -1 for none. Selecting from code runs no onChange.
    long long itemIndex() const noexcept { return m_itemIndex; }
    void setItemIndex(long long index);
    // Full path of the selected file; empty when none is selected.
    std::string selectedPath() const;

    bool checked(std::size_t index) const { return m_entries.at(index).checked; }
    void setChecked(std::size_t index, bool on);
    void setAllChecked(bool on);
    std::size_t checkedCount() const;

    // The operator's events: a row chosen (click or keys) and a double-click.
    void change(long long index);
    void doubleClick(long long index);
    std::function<void()> onChange;
    std::function<void()> onDoubleClick;

private:
    std::string m_folder;
    std::vector<Entry> m_entries;
    long long m_itemIndex = -1;
};

} // namespace vl
