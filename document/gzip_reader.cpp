#include "document/gzip_reader.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/file_names.h"

namespace document {

GzipReader::GzipReader(const char* path) {
    if (!path) return;
    const int fd = platform::OpenDescriptor(path, platform::OpenFlags::Read);
    if (fd < 0) return;
    const std::int64_t size = platform::DescriptorSize(fd);
    fileSize_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    gz_ = gzdopen(fd, "rb");
    if (!gz_) platform::CloseDescriptor(fd);
}

GzipReader::~GzipReader() {
    if (gz_) gzclose(gz_);
}

long long GzipReader::Read(void* data, std::size_t size) {
    if (!gz_) return -1;
    if (size == 0) return 0;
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
    if (!gz_ || !line || size < 2) return false;
    return gzgets(gz_, line, size) != nullptr;
}

bool GzipReader::Skip(std::uint64_t count) {
    if (!gz_) return false;
    if (gzdirect(gz_)) {
        if (count > static_cast<std::uint64_t>(LONG_MAX)) return false;
        return gzseek(gz_, static_cast<z_off_t>(count), SEEK_CUR) >= 0;
    }
    std::vector<unsigned char> discard(64000);
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, discard.size()));
        const long long n = Read(discard.data(), step);
        if (n <= 0) return false;
        count -= static_cast<std::uint64_t>(n);
    }
    return true;
}

std::uint64_t GzipReader::ContentBound() {
    if (!gz_) return 0;
    constexpr std::uint64_t kDeflateRatio = 1032;
    return gzdirect(gz_) ? fileSize_ : fileSize_ * kDeflateRatio;
}

bool GzipReader::Rewind() { return gz_ && gzrewind(gz_) == 0; }

bool GzipReader::CutShort() const {
    if (!gz_) return false;
    int error = Z_OK;
    gzerror(gz_, &error);
    return error == Z_BUF_ERROR;
}

}  // namespace document
