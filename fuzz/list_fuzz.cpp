// libFuzzer harness for list files and list rows: DecodeListText, then every
// row through the field readers and the path helpers, and the save/load
// round trip of EncodeListText.
#include "common/listfile.h"
#include "common/listrow.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// ReadNumber as its contract states it, written independently: leading
// spaces, an optional sign, the digits up to the first non-digit, clamped to
// the 32-bit range.
std::int32_t referenceNumber(std::string_view s)
{
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    while (i < s.size() && s[i] == '0')
        ++i;
    std::size_t end = i;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end;
    const std::string_view digits = s.substr(i, end - i);
    if (digits.size() > 10)
        return negative ? std::numeric_limits<std::int32_t>::min()
                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The marks DecodeListText takes away or converts at the start of a file.
bool startsWithMark(std::string_view row)
{
    return row.starts_with("\xEF\xBB\xBF") || row.starts_with("\xFF\xFE") ||
           row.starts_with("\xFE\xFF");
}

void exerciseRow(const std::string& row, int index)
{
    check(row.find_first_of("\r\n") == std::string::npos);

    std::size_t separators = 0;
    for (char c : row)
        separators += c == ';';

    // Fields 0..12 are what the decks read; together the fields give the row
    // back (only checked for rows of modest width: ReadField walks from the
    // start each time).
    std::string joined;
    const std::size_t fieldCount = separators + 1;
    const std::size_t walk = fieldCount <= 64 ? fieldCount : 13;
    for (std::size_t k = 0; k < walk || k < 13; ++k) {
        const std::string f = vl::ReadField(row, static_cast<int>(k));
        check(f.find(';') == std::string::npos);
        if (k >= fieldCount)
            check(f.empty());
        if (fieldCount <= 64 && k < fieldCount) {
            if (k > 0)
                joined += ';';
            joined += f;
        }
        check(vl::ReadNumber(f) == referenceNumber(f));
        (void)vl::ReadFlag(f);
    }
    check(vl::ReadField(row, -1).empty());
    if (fieldCount <= 64)
        check(joined == row);

    // Writing a field changes that field alone.
    if (row.size() < 512) {
        std::string written = row;
        const int k = index % 16;
        vl::WriteField(written, k, "x1");
        check(vl::ReadField(written, k) == "x1");
        for (int j = 0; j < 18; ++j)
            if (j != k)
                check(vl::ReadField(written, j) == vl::ReadField(row, j));
    }

    const std::string path = vl::ReadField(row, 2);
    const std::string appDir = "/opt/velmora/";
    const std::string resolved = vl::ResolveTrackPath(path, appDir);
    check(path == vl::kDemoFile ? resolved == appDir + std::string(vl::kDemoFile) : resolved == path);
    check(vl::ResolveSlotTrackPath(path, 0, appDir) == resolved);
    check(vl::ResolveSlotTrackPath(path, index + 1, appDir) == path);
    (void)vl::ResolveTrackPath(row, appDir);

    for (const std::string_view p : {std::string_view(path), std::string_view(row)}) {
        const std::string name = vl::FileNameOf(p);
        check(name.find_first_of("/\\") == std::string::npos);
        check(p.ends_with(name));
        const std::string display = vl::DisplayNameOf(p);
        check(display.size() == (name.size() > 4 ? name.size() - 4 : 0));
        check(name.starts_with(display));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vl::RowList rows = vl::DecodeListText(bytes);

    int index = 0;
    for (const auto& row : rows)
        exerciseRow(row, index++);

    // Saving and loading again gives the same rows, unless the first row
    // itself starts with a byte-order mark: the load drops a UTF-8 mark and
    // converts UTF-16 by its mark, so such a row cannot survive by design.
    const std::string encoded = vl::EncodeListText(rows);
    const vl::RowList again = vl::DecodeListText(encoded);
    if (rows.empty() || !startsWithMark(rows.front())) {
        check(again == rows);
        check(vl::EncodeListText(again) == encoded);
    }
    return 0;
}
