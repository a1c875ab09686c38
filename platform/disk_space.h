#pragma once
// Free space of the disk that holds a path. KOLVANTO_TEST_FREE_SPACE=<bytes> or
// SetTestFreeSpace() replace the real reading in tests.
#include <cstdint>
#include <string>

namespace platform {

// Free bytes available to the user on the file system of the path; 0 when unknown.
std::uint64_t FreeDiskBytes(const std::string& path);
// The same, -1 when the file system cannot be asked. A path that does not exist yet is
// measured on its nearest existing folder; a folder that may not be searched ends the search.
std::int64_t QueryFreeDiskBytes(const std::string& path);
// Total bytes of that file system; 0 when unknown.
std::uint64_t TotalDiskBytes(const std::string& path);

// Tests: a fixed free space; UINT64_MAX restores the real (or environment's) reading.
void SetTestFreeSpace(std::uint64_t bytes);

}  // namespace platform
