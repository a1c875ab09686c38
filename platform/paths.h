#pragma once
// Paths inside the program are 1252 bytes with '/' (both separators accepted when read).
// Relative names resolve against CurrentFolder, never the process's working directory.
#include <string>
#include <string_view>

struct stat;

namespace platform {

// Joins with one '/', accepting '\\' in either part.
std::string JoinPath(std::string_view folder, std::string_view name);
// '\\' → '/', repeated separators folded (a leading "//" of a UNC name kept).
std::string NormalizeSeparators(std::string_view path);
// The last component and the folder part ("" when none).
std::string FileNamePart(std::string_view path);
std::string FolderPart(std::string_view path);
bool IsAbsolutePath(std::string_view path);  // "/…", "X:\…", "\\\\host\\…"

// Path texts as Windows compares them: '/' and '\\' alike, ASCII case alike when noCase, at
// most count bytes, the texts' ends (or a NUL) ending the comparison; -1, 0 or 1.
int ComparePathTexts(std::string_view a, std::string_view b, bool noCase,
                     std::size_t count = std::string_view::npos);
// The same path text without regard to ASCII case, '/' and '\\' alike.
bool SamePathText(std::string_view a, std::string_view b);
// The path text begins with the prefix text (case and separators alike): a text prefix, so
// "C:\\ab\\x" begins with "C:\\a" too.
bool PathTextBeginsWith(std::string_view path, std::string_view prefix);
// The folder part of the path is the folder (case and separators alike, a trailing separator
// of the folder ignored); false for an empty folder or a path without a separator.
bool PathInFolder(std::string_view path, std::string_view folder);
// In place: with '\\' every '/' becomes '\\'; with any other character every '\\' becomes it.
void ConvertSlashes(char* path, char character);

// The program's notion of the current folder (a value, not chdir).
const std::string& CurrentFolder();
void SetCurrentFolder(const std::string& folder);

// ProgramFolder: the folder of the program file as started (argv[0] made absolute against
// the working folder, links not resolved; /proc/self/exe when argv[0] has no folder).
void InitProgramFolder(const char* argv0);
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);  // tests

// Windows names: "X:\\a\\b" → $KOLVANTO_DRIVES/x/a/b, "\\\\host\\share\\a" →
// $KOLVANTO_DRIVES/host/share/a (default /mnt); other names unchanged (separators folded).
std::string MapWindowsPath(std::string_view path);
// $KOLVANTO_WINDIR, else <RootFolder>/windows (set by SetWindowsFolderDefault).
std::string WindowsFolder();
void SetWindowsFolderDefault(const std::string& folder);

// A full program path: mapped, made absolute against CurrentFolder, "." and ".." folded.
std::string FullPath(std::string_view path);
// The on-disk name (UTF-8) of a program path: FullPath, converted from 1252, and each
// missing component looked up case-insensitively in its folder.
std::string NativePath(std::string_view path);
// The program path (1252) of an on-disk name.
std::string FromNativePath(std::string_view native);
// stat() of what NativePath names; false when that fails.
bool StatNativePath(std::string_view path, struct stat* status);

// A name from outside text (settings, orders, peers, collections) joined to its folder;
// false (and *out untouched) when the name is empty, absolute, has a drive, holds a NUL
// byte, has a ".." component anywhere, or names only the folder itself (".").
bool ConfinedPath(std::string_view folder, std::string_view name, std::string* out);
// A name from outside text that may only name one entry of its folder: not empty, not "." or
// "..", without a separator, a drive or stream colon, a NUL or another control character.
bool IsPlainName(std::string_view name);

// The folder of the inter-process endpoints: $KOLVANTO_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/kolvanto, else kolvanto-<uid> in the system temporary folder; made
// with mode 0700 when missing. A folder that is not ours or that others may write into is
// replaced by a fresh private one for the life of the process.
std::string RuntimeFolder();

// The user's own temporary folder: "temp" in the runtime folder, made for this user alone when
// missing. Whether what is found there may hold a patient's data MakeOwnFolder says.
std::string UserTempFolder();
// A fresh folder for this user alone (mode 0700) in the runtime folder, made once for the life of
// the process; where nothing named can be trusted, data goes here. Empty when it cannot be made.
std::string ProcessTempFolder();
// The folder's last level made for this user alone (mode 0700) when it is missing; true when it
// then is a folder, not a link, of this user that nobody else may enter, list or write.
bool MakeOwnFolder(std::string_view path);
// The same test, nothing made.
bool IsOwnFolder(std::string_view path);
// Nobody but this user or the administrator may add, rename or remove entries of the folder (an
// on-disk name): no one else could have put a link there. A sticky shared folder is open.
bool FolderClosedToOthers(const std::string& native);

}  // namespace platform
