/*
 * Reads and rewrites the ';'-separated fields of list rows, parses lenient numbers, formats
 * seconds as a clock time and derives file and display names from stored paths. FieldView,
 * ReadField and WriteField all locate a field through the shared fieldRange scan, so reading and
 * writing agree on where field k starts and ends. WriteListField only checks the row index before
 * passing the row to WriteField.
 */
#include "common/listrow.h"

#include <limits>

namespace vl {

namespace {

// Byte range [begin, end) of field k, or begin == npos when the row is too short.
std::pair<std::size_t, std::size_t> fieldRange(std::string_view row, int k)
{
    // Each pass skips one separator: for k = 2 on "a;b;c", begin goes from 0 to 2 to 4.
    std::size_t begin = 0;
    for (int i = 0; i < k; ++i) {
        const std::size_t sep = row.find(';', begin);
        if (sep == std::string_view::npos)
            return {std::string_view::npos, std::string_view::npos};
        begin = sep + 1;
    }
    // The last field has no closing ';', so it runs to the row's end.
    std::size_t end = row.find(';', begin);
    if (end == std::string_view::npos)
        end = row.size();
    return {begin, end};
}

} // namespace

std::string_view FieldView(std::string_view row, int k)
{
    if (k < 0)
        return {};
    const auto [begin, end] = fieldRange(row, k);
    if (begin == std::string_view::npos)
        return {};
    return row.substr(begin, end - begin);
}

std::string ReadField(std::string_view row, int k) { return std::string(FieldView(row, k)); }

void WriteField(std::string& row, int k, std::string_view text)
{
    if (k < 0)
        return;
    // The count of ';' plus one is the field count, so an empty row has one field. For k = 3 on
    // "a;b" (2 fields), two ';' are appended to give "a;b;;", and fieldRange then finds field 3
    // empty at the end.
    int fields = 1;
    for (char c : row)
        fields += c == ';';
    while (fields < k + 1) {
        row.push_back(';');
        ++fields;
    }
    const auto [begin, end] = fieldRange(row, k);
    row.replace(begin, end - begin, text);
}

void WriteListField(RowList& rows, std::size_t index, int k, std::string_view text)
{
    if (index >= rows.size())
        return;
    WriteField(rows[index], k, text);
}

void WriteListField(RowList& rows, long long index, int k, std::string_view text)
{
    // Negative indexes, such as -1 for no row, stop here; the cast would turn them into huge
    // unsigned indexes.
    if (index < 0)
        return;
    WriteListField(rows, static_cast<std::size_t>(index), k, text);
}

std::int32_t ReadNumber(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so
    // any number of digits is well defined.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        if (value > limit)
            value = limit;
    }
    // With value capped at 2^31, "-99999999999" becomes exactly the 32-bit minimum, while a
    // positive overflow is cut to the maximum below.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::string FormatLength(std::int64_t seconds)
{
    // The % keeps the sign of seconds, so -1 gives -1, which becomes 86399 and then "23:59:59".
    // Whole days are dropped, so 90061 gives "01:01:01".
    std::int64_t s = seconds % 86400;
    if (s < 0)
        s += 86400;
    const int h = static_cast<int>(s / 3600);
    const int m = static_cast<int>(s / 60 % 60);
    const int sec = static_cast<int>(s % 60);
    // h is below 24, so every part has two digits and the result is always eight characters.
    char buf[16];
    buf[0] = static_cast<char>('0' + h / 10);
    buf[1] = static_cast<char>('0' + h % 10);
    buf[2] = ':';
    buf[3] = static_cast<char>('0' + m / 10);
    buf[4] = static_cast<char>('0' + m % 10);
    buf[5] = ':';
    buf[6] = static_cast<char>('0' + sec / 10);
    buf[7] = static_cast<char>('0' + sec % 10);
    return std::string(buf, 8);
}

std::string ResolveTrackPath(std::string_view stored, std::string_view appDir)
{
    if (stored == kDemoFile)
        return std::string(appDir) + std::string(kDemoFile);
    return std::string(stored);
}

std::string ResolveSlotTrackPath(std::string_view stored, int slotRow, std::string_view appDir)
{
    // Only row 0 goes through the demo rule; every other row's stored text is returned unchanged.
    return slotRow == 0 ? ResolveTrackPath(stored, appDir) : std::string(stored);
}

std::string FileNameOf(std::string_view path)
{
    // Both separators are searched, so a stored path written with '\' also yields its file name.
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(cut + 1));
}

std::string DisplayNameOf(std::string_view path)
{
    std::string name = FileNameOf(path);
    // Four bytes are cut whatever the extension: "a/song.flac" gives "song.", and a name of four
    // bytes or fewer gives empty text.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return name;
}

} // namespace vl
