/*
 * Matches file names against ';'-separated wildcard masks and keeps CheckFileList's entries, ticks
 * and selected row. setFolder reads a folder and keeps the files that match the mask or that
 * audio::IsAudioFile accepts. It sorts them case-insensitively and hands them to setEntries, which
 * clears the selection. Setters call changed() only when something changed, except setAllChecked
 * and setEntries, which always call it. change and doubleClick are the operator's paths and also
 * run onChange or onDoubleClick.
 */
#include "player/dialogs/filelist.h"

#include "audio/decoder.h"

#include <algorithm>
#include <filesystem>

namespace vl {

namespace {

// ASCII only; every other byte, including each byte of a UTF-8 sequence, compares as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Classic wildcard match with backtracking on the last '*'.
bool wildcard(std::string_view text, std::string_view pattern)
{
    // star is the last '*' seen and mark is the text position it has swallowed up to; on a
    // mismatch the '*' takes one more character. For "a.mp3" against "*.mp3", '*' first takes
    // nothing, '.' fails on 'a', t moves to 1 and the rest matches.
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Trailing '*'s may match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // Empty patterns, as in "a;;b" or after a trailing ';', are skipped; an empty mask matches
    // nothing.
    while (!mask.empty()) {
        const std::size_t cut = mask.find(';');
        const std::string_view pattern = mask.substr(0, cut);
        if (!pattern.empty() && wildcard(name, pattern))
            return true;
        if (cut == std::string_view::npos)
            break;
        mask.remove_prefix(cut + 1);
    }
    return false;
}

void CheckFileList::setFolder(const std::string& folder, std::string_view mask)
{
    namespace fs = std::filesystem;
    std::vector<Entry> entries;
    std::error_code ec;
    // An error opening or advancing the iterator ends the loop, and the files found so far are
    // still listed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // A file whose type cannot be read is skipped rather than ending the listing.
        if (!it->is_regular_file(typeError))
            continue;
        std::string name = it->path().filename().string();
        // The mask as the operator knows it, and beside it every file the
        // engine can play, whatever its name.
        if (MatchesMask(name, mask) || audio::IsAudioFile(it->path().string()))
            entries.push_back({name, it->path().string(), false});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return lower(x) < lower(y); });
    });
    m_folder = folder;
    setEntries(std::move(entries));
}

void CheckFileList::setEntries(std::vector<Entry> entries)
{
    m_entries = std::move(entries);
    m_itemIndex = -1;
    changed();
}

void CheckFileList::setItemIndex(long long index)
{
    // Any out-of-range index, such as 7 in a five-row list, becomes no selection.
    if (index < -1 || index >= static_cast<long long>(m_entries.size()))
        index = -1;
    if (index == m_itemIndex)
        return;
    m_itemIndex = index;
    changed();
}

std::string CheckFileList::selectedPath() const
{
    return m_itemIndex >= 0 ? m_entries[static_cast<std::size_t>(m_itemIndex)].path : std::string();
}

void CheckFileList::setChecked(std::size_t index, bool on)
{
    if (index >= m_entries.size() || m_entries[index].checked == on)
        return;
    m_entries[index].checked = on;
    changed();
}

void CheckFileList::setAllChecked(bool on)
{
    for (Entry& e : m_entries)
        e.checked = on;
    changed();
}

std::size_t CheckFileList::checkedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.checked; }));
}

void CheckFileList::change(long long index)
{
    setItemIndex(index);
    if (onChange)
        onChange();
}

void CheckFileList::doubleClick(long long index)
{
    setItemIndex(index);
    if (onDoubleClick)
        onDoubleClick();
}

} // namespace vl
