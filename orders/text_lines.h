#pragma once
// Reading lines of the order files: a line is read whole, however long, so that the tail of an
// overlong line never becomes a line of its own; the caller cuts it.
#include <cstdio>
#include <string>

namespace orders {

// The next line without its line end (LF, CRLF or CR LF pairs); false at the end of the file
// with nothing read. *ended: the line was ended by a line feed.
bool ReadWholeLine(std::FILE* file, std::string* line, bool* ended = nullptr);

// CR and LF of a value to be written on one line become blanks.
std::string OneLineValue(const char* value);

}  // namespace orders
