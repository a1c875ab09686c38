#pragma once
// zlib's gzip reader over a file opened by the program's path rules. Plain files pass through
// unchanged, so one reader serves the plain and the gzip variant of every own format.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "imaging/image.h"

namespace document {

// How much of a compressed file InflateBounded takes into memory, and what it must look like.
struct InflateLimits {
    // The most inflated bytes kept (the largest image by default).
    std::uint64_t maxBytes = imaging::kMaxImageBytes;
    // The most inflated bytes per byte of the file. Deflate packs at best 1,032 to 1, which only
    // runs of one byte reach; real images, noise and all, stay far below this, so data packed
    // tighter is taken for a bomb and refused as soon as it passes the mark.
    std::uint64_t maxRatio = 100;
    // The first headBytes inflated bytes (fewer when the data is shorter) go to headAccepted
    // before anything more is inflated; false refuses the file.
    std::size_t headBytes = 0;
    std::function<bool(const unsigned char* head, std::size_t size)> headAccepted;
};

enum class InflateResult {
    kWhole,        // all the data, within the limits
    kCut,          // maxBytes kept, more data follows
    kTooPacked,    // more than maxRatio times the file's size: nothing kept
    kHeadRefused,  // nothing kept
    kDamaged,      // what was inflated before the damaged step is kept (data that merely stops
                   // early counts as whole; CutShort() tells)
    kNoMemory,     // nothing kept
    kCannotOpen,
};

class GzipReader {
public:
    explicit GzipReader(const char* path);
    // The same for a name as it is on the disk (what the DICOM library is given).
    struct OnDisk {
        std::string_view path;
    };
    explicit GzipReader(OnDisk name);
    // Over a descriptor open for reading and placed at the data's start, which the reader
    // owns from here (closed with it, or at once when it cannot be read).
    struct OwnedDescriptor {
        int fd;
    };
    explicit GzipReader(OwnedDescriptor descriptor);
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
    // The file is compressed (not passed through plain).
    bool Compressed();
    // The rest of the data into *out in steps, within the limits: memory never grows much
    // beyond what the limits allow, however much the data would inflate to.
    InflateResult InflateBounded(const InflateLimits& limits, std::vector<unsigned char>* out);

private:
    gzFile gz_ = nullptr;
    std::uint64_t fileSize_ = 0;
};

}  // namespace document
