#pragma once
// List rows: one line of text whose fields are separated by ';' (no quoting).
// Rows are kept as the bytes they were read as; only the display decodes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

using RowList = std::vector<std::string>;

// Field k (from 0) of a row; empty when the row has fewer fields.
std::string ReadField(std::string_view row, int k);
// The same, as a view into the row (valid while the row is).
std::string_view FieldView(std::string_view row, int k);

// Replaces field k; appends separators first when the row is too short.
void WriteField(std::string& row, int k, std::string_view text);

// Writes field k of rows[index]; an index at or past the end does nothing.
void WriteListField(RowList& rows, std::size_t index, int k, std::string_view text);
// Same, for a signed index as the list controls use (-1 = no row).
void WriteListField(RowList& rows, long long index, int k, std::string_view text);

// Lenient number: leading spaces, optional sign, then the digits up to the
// first non-digit. Empty or non-numeric text reads as 0. Values beyond the
// 32-bit range saturate.
std::int32_t ReadNumber(std::string_view field);

// Whole seconds as "hh:mm:ss" of a time of day: hours wrap at 24.
std::string FormatLength(std::int64_t seconds);

// Flags: exactly "1" is on.
inline bool ReadFlag(std::string_view field) { return field == "1"; }
inline const char* FlagText(bool on) { return on ? "1" : "0"; }

// The bare stored text "demovl.mp3" stands for the demo file in appDir;
// any other text is used unchanged. appDir ends with a separator.
inline constexpr std::string_view kDemoFile = "demovl.mp3";
std::string ResolveTrackPath(std::string_view stored, std::string_view appDir);
// In the slot list the demo rule holds for the first row (slot 1) only.
std::string ResolveSlotTrackPath(std::string_view stored, int slotRow, std::string_view appDir);

// The file name of a stored path: the text after the last '/' or '\'.
std::string FileNameOf(std::string_view path);

// Display name of a track made from an audio file: the file name without its
// folder and without its last four characters (the extension with its dot).
std::string DisplayNameOf(std::string_view path);

} // namespace vl
