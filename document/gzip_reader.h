#pragma once
// zlib's gzip reader over a file opened by the program's path rules. Plain files pass through
// unchanged, so one reader serves the plain and the gzip variant of every own format.
#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace document {

class GzipReader {
public:
    explicit GzipReader(const char* path);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    bool IsOpen() const { return gz_ != nullptr; }
    // Up to size bytes: the count, 0 at the end, -1 on damaged compressed data. Compressed
    // data that stops early ends like a plain file; CutShort() tells the difference.
    long long Read(void* data, std::size_t size);
    // Reads until size bytes are in or the data ends: the count, -1 on damaged data.
    long long ReadFull(void* data, std::size_t size);
    // One line of at most size - 1 bytes, its line feed included; false at the end.
    bool ReadLine(char* line, int size);
    // Skips count bytes (plain files by seeking, compressed ones by inflating in 64,000-byte
    // steps); false when the data ends first or is damaged.
    bool Skip(std::uint64_t count);
    // Back to the start of the data.
    bool Rewind();
    // The compressed data stopped before its end.
    bool CutShort() const;
    // The most data the file can hold: its size when plain; when compressed, what deflate's
    // best ratio (1,032 to 1) makes of its size. Readers compare their header's claims with
    // it before they make room for them.
    std::uint64_t ContentBound();

private:
    gzFile gz_ = nullptr;
    std::uint64_t fileSize_ = 0;
};

}  // namespace document
