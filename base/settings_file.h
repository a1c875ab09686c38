#pragma once
// Settings files: the program's own INI line format, shared byte for byte with the server and
// the programs of other workstations.
//
// Line kinds (after leading spaces): "[" name "]" section; empty, '#' or ';' comment/blank;
// anything else a key line "name = value". Names match without regard to case (A-Z and the
// OEM capitals 0x8E, 0x99, 0x9A fold); the first matching section and the first matching key
// in it win; key lines before the first section are never found.
//
// One-off access (IniReadString, IniReadInt, IniWriteString) finds and reads the file on
// every call; reads take no lock and never wait for one. Cached access (IniOpen ... IniClose)
// holds the file open with byte 0 locked, so other workstations wait until the series is done.
// Relative names resolve against platform::CurrentFolder(), a bare name in "ini/" first.
#include <cstdio>
#include <string>

#include "base/ptr_list.h"

namespace kv {

inline constexpr int kIniSlotCount = 10;
inline constexpr int kIniPathSize = 256;
inline constexpr int kIniLineGrowthStep = 50;
inline constexpr int kIniMaxLineLength = 32767;

enum : int { kIniKeyLine = 0, kIniCommentLine = '#', kIniSectionLine = '[' };

struct IniLine {
    int kind = kIniKeyLine;  // '[' section, '#' comment or blank, 0 key line
    char* text = nullptr;    // without leading blanks; nullptr for an empty line
    int length = 0;
    int nextSection = 0;  // section lines: index of the next section line, 0 for the last
};

struct IniCacheEntry {
    char path[kIniPathSize] = {};
    int lockHeld = 0;
    std::FILE* file = nullptr;  // open while the handle is in use; none when created new
    int dirty = 0;
    PtrList lines;  // of IniLine
    int createdNew = 0;
    int readOnly = 0;  // the file may only be read: never rewritten or replaced
};

// Finds a settings file: paths (with '/', '\\' or a drive) as given, bare names in "ini/"
// then in the current folder; ".ini" added to names without '.'. Up to 10 passes 100 ms
// apart (one for "//" names). 1 and the path found, or 0 and the path a new file would get.
int IniResolvePath(const char* name, std::string* resolved);

// One-off reads. 1 and the value (leading and trailing blanks removed, cut to size - 1);
// 0 and the default (cut the same way) when not found. An empty section or key gives 0 and
// an empty destination.
int IniReadString(const char* section, const char* key, const char* defaultText,
                  char* destination, int destinationSize, const char* fileName);
int IniReadString(const char* section, const char* key, const char* defaultText,
                  std::string* destination, const char* fileName);
// The value as a decimal integer, the default when missing, 0 for an empty section or key.
int IniReadInt(const char* section, const char* key, int defaultValue, const char* fileName);
// Sets key=value (section appended when missing); a null value removes the key, a null key
// the whole section. 1 when changed and saved, else 0.
int IniWriteString(const char* section, const char* key, const char* value, const char* fileName);

// Cached access. IniOpen: handle 0 to 9; -1 cannot open, -2 locked elsewhere (after 15
// retries 300 ms apart), -3 no free slot. A missing file gives a created-new slot.
int IniOpen(const char* fileName);
// `start` is 0 or the index of a section line from IniNextSection/IniFindLine.
// The key line's index and its value (trailing blanks kept, cut to size - 1), or -1 and the
// default. An empty key finds the section line and gives an empty destination.
int IniGetString(int handle, const char* section, const char* key, char* destination,
                 int destinationSize, const char* defaultText, int start);
int IniGetString(int handle, const char* section, const char* key, std::string* destination,
                 const char* defaultText, int start);
int IniGetInt(int handle, const char* section, const char* key, int defaultValue, int start);
// Mode 0 creates a missing section, 1 fails when the section is missing, 2 when the key is.
// The key line's index, or -1.
int IniSetString(int handle, const char* section, const char* key, const char* value, int start,
                 int mode);
// Removes the key line, or with an empty key the section with its lines. Index or -1.
int IniDeleteEntry(int handle, const char* section, const char* key, int start);
// Section names in file order: index < 0 the first, a section line's index the next one,
// another line's index the first at or after it. The section line's index, or -1 (empty
// destination). The name is cut to size - 1.
int IniNextSection(int handle, char* destination, int index, int destinationSize);
int IniNextSection(int handle, std::string* destination, int index);
// The key line's index (the section line's with an empty key), or -1.
int IniFindLine(int handle, const char* section, const char* key, int start);
// Writes the cached lines back: first a complete copy "<file>.<n>", then the file replaced
// whole (or, when that cannot be written, by the copy). 0; -1 no free copy name; -2 a file
// cannot be created; -4 write error; -5 the file could neither be rewritten nor replaced;
// -6 the copy was gone before it could take the file's name. A file left cut by an
// interrupted save of an older run is read from its complete copy (see the .cpp).
int IniSave(int handle);
// Saves a dirty slot, releases the lock, closes and frees the slot; 0 or the save's code,
// -1 for an invalid handle.
int IniClose(int handle);

// A decimal number written with '.', whatever the locale's decimal separator.
double IniParseDouble(const char* text);

}  // namespace kv
