#pragma once
// Outside programs: names are lower-cased and ".exe" dropped; looked up in the folder the
// caller names, then (for Debian's programs) on PATH.
#include <string>
#include <string_view>

namespace platform {

// "UpdCpy.EXE" → "updcpy".
std::string ProgramName(std::string_view name);
// Full path of an executable file, or "" when none is found.
std::string FindProgram(std::string_view folder, std::string_view name);
// A regular file the user may execute (native path).
bool IsExecutableFile(const std::string& native);

}  // namespace platform
