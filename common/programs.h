#pragma once
// Programs: a name plus five files in the programs folder beside the player.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::string_view kProgramsFolder = "programm";
inline constexpr std::string_view kInitialProgram = "NOT";
inline constexpr std::string_view kExtVelmora = ".vl1";
inline constexpr std::string_view kExtPl1 = ".ml1";
inline constexpr std::string_view kExtPl2 = ".ml2";
inline constexpr std::string_view kExtSlots = ".tp1";
inline constexpr std::string_view kExtSettings = ".pvl";
inline constexpr std::string_view kSettingsFile = "vl2.ini";

// The file a running player holds an exclusive flock on, in its own folder;
// the system drops the lock when the player ends, however it ends.
inline constexpr std::string_view kPlayerLockFile = ".vl2.lock";

// True when a player runs from appDir (ending in a separator): its lock is
// held. Looking takes a shared lock for a moment, which a player starting
// at that moment waits out.
bool PlayerRunsIn(std::string_view appDir);

// appDir + "programm/" + name + ext. appDir ends with a separator.
std::string ProgramFilePath(std::string_view appDir, std::string_view name, std::string_view ext);

// The programs folder, with a trailing separator.
std::string ProgramsDir(std::string_view appDir);

// File names (with extension) of the regular files "programm/*.pvl" under
// appDir, in byte order. A missing folder gives an empty list.
std::vector<std::string> EnumeratePrograms(std::string_view appDir);

// The one check for a program name typed by the operator. Returns the reason
// a name is refused, or nothing when it is fine. A name is refused when it
// would leave the programs folder, cannot be a file name here or on a
// removable drive, or would break the settings row that stores it.
std::optional<std::string> CheckProgramName(std::string_view name);

// Creates a folder with any missing parents. Throws FileError.
void MakeFolders(const std::string& path);

} // namespace vl
