#pragma once
// List files: the rows of one list, each followed by CR LF, without a
// byte-order mark. Saves are atomic: a crash or a full disk in the middle of
// a save leaves the previous file whole.

#include "common/listrow.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

// A file that exists but cannot be read or written. what() carries the
// system's text and the path, ready to be shown to the operator.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits file content into rows. A UTF-8 byte-order mark is dropped, UTF-16
// (either byte order, by its mark) is converted to UTF-8; anything else is
// kept byte for byte. CR LF, a lone CR and a lone LF each end a row.
RowList DecodeListText(std::string_view bytes);

// Every row followed by CR LF; an empty list gives empty text.
std::string EncodeListText(const RowList& rows);

// Replaces rows with the file's rows and returns true when the file exists;
// returns false and leaves rows unchanged when it does not. Throws FileError
// when it exists but cannot be read (rows unchanged).
bool LoadList(RowList& rows, const std::string& path);

// Writes the list atomically, creating or replacing the file. Throws FileError.
void SaveList(const RowList& rows, const std::string& path);

// Writes bytes to path atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one. Throws FileError.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Reads a whole file. Throws FileError.
std::string ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);

// Removes what interrupted saves left in a folder: temporary files named
// after a list or settings file (".vl1", ".ml1", ".ml2", ".tp1", ".pvl",
// ".ini") plus the six characters WriteFileAtomic adds, when older than
// minAgeSeconds (a save in progress elsewhere is left alone). Returns how
// many were removed; errors are ignored.
int RemoveStaleTemporaries(const std::string& folder, int minAgeSeconds = 60);

// A write past the process's file-size limit (a full quota, "ulimit -f")
// or into a pipe nobody reads would end the process by a signal. With these
// ignored the write fails with EFBIG or EPIPE, and the save reports it as a
// FileError like any other failed write. Programs call it once at start.
void IgnoreWriteSignals();

} // namespace vl
