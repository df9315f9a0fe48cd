#pragma once
// List files: the rows of one list, each followed by CR LF, without a
// byte-order mark. Saves are atomic: a crash or a full disk in the middle of
// a save leaves the previous file whole (or, for a file written in place,
// see WriteFileAtomic, a whole backup of it beside it).

#include "common/listrow.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <exception>
#include <vector>

namespace vl {

// A file that exists but cannot be read or written. what() carries the
// system's text and the path, ready to be shown to the operator.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save that was not done because the file is kept untouched (see
// KeepUntouched); nothing failed, the operator is only told.
class FileLeftUntouched : public FileError {
public:
    using FileError::FileError;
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

// Saves several lists as SaveList does, all at once: their writes and their
// flushes to disk overlap. When it returns every save has ended; the result
// holds, in the order given, what each one threw (null when it was saved).
struct ListToSave {
    const RowList* rows;
    std::string path;
};
std::vector<std::exception_ptr> SaveListsTogether(const std::vector<ListToSave>& lists);

// Writes bytes to path atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over the old one. A file that is
// replaced keeps its mode, owner and group. When it is not writable to this
// process nothing is written and a FileError says why. When it is writable
// but a new file could not be given its owner or group (a file of another
// owner, or of a group this user is not in), it is written in place instead,
// behind a backup: a copy of the old content is flushed to disk under
// SaveBackupPath's form first and removed once the new content is on disk,
// so a crash in between leaves that copy for the operator; a write that
// fails half-way puts the old content back. Throws FileError.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// A backup of an in-place save is named path + this + six characters.
inline constexpr std::string_view kBackupInfix = ".velmora-backup-";

// A backup left in a folder by a save that did not end: the file it was
// saved for and the copy of that file's content before the save.
struct LeftBackup {
    std::string file;
    std::string backup;
};
// The backups left in a folder, in name order. A backup whose content is
// the same as its file's (the save was stopped before it changed anything)
// is removed, not listed. Errors are ignored.
std::vector<LeftBackup> FindLeftBackups(const std::string& folder);

// The name every temporary of our saves gets: this prefix plus the six
// characters mkostemp chooses, in the folder of the file being written.
inline constexpr std::string_view kTemporaryPrefix = ".velmora-save-";

// Creates and opens (O_WRONLY, mode 0600) a new temporary in the folder of
// path. Returns the descriptor and sets tmp to its path; -1 with errno set
// when it cannot be created.
int CreateTemporaryBeside(const std::string& path, std::string& tmp);

// True for a file name of exactly the temporaries' form.
bool IsTemporaryName(std::string_view name);

// Files of this run that must not be written: a file that exists but could
// not be read when its program was loaded. A save to such a path writes
// nothing; the first one throws a FileError saying the file was left
// untouched (FileLeftUntouched), later ones return quietly, so the operator hears of it once.
void KeepUntouched(const std::string& path);
// Forgets the paths KeepUntouched named in folder (ending in '/'), as when
// another program is loaded from it.
void ForgetUntouched(std::string_view folder);

// Reads a whole file. Throws FileError.
std::string ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);

// Removes what interrupted saves left in a folder: regular files whose name
// is exactly a temporary's (IsTemporaryName), when older than minAgeSeconds
// (a save in progress elsewhere is left alone). Folders, links and every
// other name stay. Returns how many were removed; errors are ignored.
int RemoveStaleTemporaries(const std::string& folder, int minAgeSeconds = 60);

// A write past the process's file-size limit (a full quota, "ulimit -f")
// or into a pipe nobody reads would end the process by a signal. With these
// ignored the write fails with EFBIG or EPIPE, and the save reports it as a
// FileError like any other failed write. Programs call it once at start.
void IgnoreWriteSignals();

} // namespace vl
