/*
 * Reads a file's bytes through one zlib handle, inflating gzip content and passing plain content
 * on unchanged. A constructor that fails leaves the handle null, and the methods then report
 * failure, no data or a closed reader instead of using it. Read is the base step that ReadFull
 * repeats, and Skip and InflateBounded build on these two. All of them share the handle's
 * position, so each starts where the last one stopped until Rewind goes back.
 */
#include "document/gzip_reader.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "imaging/allocation_watch.h"
#include "platform/file_names.h"

namespace document {

GzipReader::GzipReader(const char* path)
    : GzipReader(OwnedDescriptor{path ? platform::OpenDescriptor(path, platform::OpenFlags::Read) : -1}) {}

GzipReader::GzipReader(OwnedDescriptor descriptor) {
    const int fd = descriptor.fd;
    if (fd < 0) return;
    const std::int64_t size = platform::DescriptorSize(fd);
    // A size that cannot be had counts as 0: ContentBound is then 0, and InflateBounded accepts no
    // data while a ratio limit is set.
    fileSize_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    gz_ = gzdopen(fd, "rb");
    // gzdopen takes the descriptor over only when it succeeds; after a failure it must be closed
    // here or it would leak.
    if (!gz_) platform::CloseDescriptor(fd);
}

GzipReader::GzipReader(OnDisk name) {
    // The view need not end in a zero byte, which gzopen requires, hence the copy.
    const std::string path(name.path);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    fileSize_ = error ? 0 : static_cast<std::uint64_t>(size);
    gz_ = gzopen(path.c_str(), "rb");
}

GzipReader::~GzipReader() {
    if (gz_) gzclose(gz_);
}

long long GzipReader::Read(void* data, std::size_t size) {
    if (!gz_) return -1;
    if (size == 0) return 0;
    // gzread returns its count as an int, so a larger request is cut to INT_MAX and comes back
    // short; ReadFull then asks for the rest.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int n = gzread(gz_, data, chunk);
    return n < 0 ? -1 : n;
}

long long GzipReader::ReadFull(void* data, std::size_t size) {
    auto* out = static_cast<unsigned char*>(data);
    std::size_t total = 0;
    while (total < size) {
        const long long n = Read(out + total, size - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(total);
}

bool GzipReader::ReadLine(char* line, int size) {
    // One byte would hold only the terminating zero, so no text could be returned.
    if (!gz_ || !line || size < 2) return false;
    return gzgets(gz_, line, size) != nullptr;
}

bool GzipReader::Skip(std::uint64_t count) {
    if (!gz_) return false;
    if (gzdirect(gz_)) {
        // z_off_t can be as narrow as a long; the cast would mangle a larger count.
        if (count > static_cast<std::uint64_t>(LONG_MAX)) return false;
        return gzseek(gz_, static_cast<z_off_t>(count), SEEK_CUR) >= 0;
    }
    std::vector<unsigned char> discard(64000);
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, discard.size()));
        const long long n = Read(discard.data(), step);
        // The end of the data before count is used up fails just as damage does.
        if (n <= 0) return false;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

std::uint64_t GzipReader::ContentBound() {
    if (!gz_) return 0;
    constexpr std::uint64_t kDeflateRatio = 1032;
    // A compressed file of 1,000 bytes gives 1,032,000, a plain one 1,000.
    return gzdirect(gz_) ? fileSize_ : fileSize_ * kDeflateRatio;
}

// gzdirect may have to read the file's first bytes to decide, so this method is not const.
bool GzipReader::Compressed() { return gz_ && gzdirect(gz_) == 0; }

InflateResult GzipReader::InflateBounded(const InflateLimits& limits, std::vector<unsigned char>* out) {
    out->clear();
    if (!gz_) return InflateResult::kCannotOpen;
    // With maxRatio 100 a file of 2,000 bytes may yield 200,000. A ratio of 0, or a product that
    // would overflow, leaves maxBytes as the only limit.
    const std::uint64_t packedBound =
        limits.maxRatio > 0 && fileSize_ <= UINT64_MAX / limits.maxRatio ? fileSize_ * limits.maxRatio : UINT64_MAX;
    const std::uint64_t bound = std::min(limits.maxBytes, packedBound);
    const auto drop = [out](InflateResult result) {
        // Swapping with an empty vector gives the memory back at once, while clear() would keep
        // the capacity.
        std::vector<unsigned char>().swap(*out);
        return result;
    };
    // Past the bound: a prefix of maxBytes, or nothing when the file packs too tightly.
    const auto beyond = [&] {
        if (bound < limits.maxBytes) return drop(InflateResult::kTooPacked);
        out->resize(static_cast<std::size_t>(bound));
        return InflateResult::kCut;
    };
    std::uint64_t total = 0;
    if (limits.headAccepted) {
        out->resize(limits.headBytes);
        const long long n = ReadFull(out->data(), out->size());
        if (n < 0) return drop(InflateResult::kDamaged);
        out->resize(static_cast<std::size_t>(n));
        if (!limits.headAccepted(out->data(), out->size())) return drop(InflateResult::kHeadRefused);
        if (static_cast<std::size_t>(n) < limits.headBytes) return InflateResult::kWhole;
        total = static_cast<std::uint64_t>(n);
        if (total > bound) return beyond();
    }
    // Room for the bound and the byte that tells whether more follows, taken at once: pages are
    // only touched as data arrives, and a growing vector would hold its old and new room at once.
    if (!imaging::AllocationAllowed(static_cast<std::size_t>(bound + 1))) return drop(InflateResult::kNoMemory);
    try {
        out->reserve(static_cast<std::size_t>(bound + 1));
    } catch (const std::bad_alloc&) {
        return drop(InflateResult::kNoMemory);
    } catch (const std::length_error&) {
        return drop(InflateResult::kNoMemory);
    }
    constexpr std::uint64_t kStep = 1 << 20;
    for (;;) {
        // At most one byte beyond the bound is requested, and want is never 0 because total has
        // not passed the bound. Without a head, a bound of 3,000,000 gives steps of 1,048,576,
        // 1,048,576 and 902,849 bytes; only a completely filled last step makes total exceed the
        // bound.
        const std::uint64_t want = std::min(kStep, bound + 1 - total);
        out->resize(static_cast<std::size_t>(total + want));
        const long long n = ReadFull(out->data() + total, static_cast<std::size_t>(want));
        if (n < 0) {
            // ReadFull gives no count on damage, so the whole failing step is cut off and only the
            // earlier ones stay.
            out->resize(static_cast<std::size_t>(total));
            return InflateResult::kDamaged;
        }
        total += static_cast<std::uint64_t>(n);
        out->resize(static_cast<std::size_t>(total));
        if (total > bound) return beyond();
        // Data that stops early ends here as well; CutShort() tells.
        if (static_cast<std::uint64_t>(n) < want) return InflateResult::kWhole;
    }
}

bool GzipReader::Rewind() { return gz_ && gzrewind(gz_) == 0; }

bool GzipReader::CutShort() const {
    if (!gz_) return false;
    int error = Z_OK;
    gzerror(gz_, &error);
    // zlib sets this error when the input ends inside a gzip stream, so the answer means something
    // only after reading has reached the end.
    return error == Z_BUF_ERROR;
}

}  // namespace document
