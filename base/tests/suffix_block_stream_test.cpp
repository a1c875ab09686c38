// A suffix block inside gzip data is found by inflating the file as a stream: only the bytes a
// trailer can still need are kept, whatever the file inflates to, and a stream beyond the
// imaging layer's limit reads as having no block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/suffix_block.h"
#include "imaging/image.h"
#include "platform/testsupport/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define KV_HEAP_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_HEAP_PEAK 1
#endif
#endif

#ifdef KV_HEAP_PEAK
// The address sanitizer's allocation hooks (its header is not on every compiler's path).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// The gzip file of `zeros` zero bytes (whole MiB) followed by `tail`. Every MiB is compressed
// on its own (a full flush resets the compressor), so one compressed MiB serves them all and a
// file that inflates beyond a GiB is made in moments.
std::string GzipOfZerosThen(std::uint64_t zeros, const std::string& tail) {
    const std::string zero(kMiB, '\0');
    auto rawDeflate = [](const std::string& in, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const std::string block = rawDeflate(zero, Z_FULL_FLUSH);
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    out.reserve(10 + block.size() * (zeros / kMiB) + tail.size() + 64);
    uLong crc = crc32(0, nullptr, 0);
    const uLong zeroCrc = crc32(crc, reinterpret_cast<const Bytef*>(zero.data()), static_cast<uInt>(zero.size()));
    for (std::uint64_t i = 0; i < zeros / kMiB; ++i) {
        out += block;
        crc = crc32_combine(crc, zeroCrc, static_cast<z_off_t>(kMiB));
    }
    out += rawDeflate(tail, Z_FINISH);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
                        static_cast<z_off_t>(tail.size()));
    const std::uint32_t size = static_cast<std::uint32_t>(zeros + tail.size());
    for (std::uint32_t v : {static_cast<std::uint32_t>(crc), size})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

std::string Block(const std::string& lines) {
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "V001BILD_ENDE%06zu\n", lines.size());
    return lines + trailer;
}

#ifdef KV_HEAP_PEAK
// The heap's growth while armed, from the sanitizer's allocation hooks.
std::atomic<bool> armed{false};
std::atomic<long long> current{0};
std::atomic<long long> peak{0};

void OnMalloc(const volatile void*, std::size_t size) {
    if (!armed) return;
    const long long now = current += static_cast<long long>(size);
    long long seen = peak;
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}
void OnFree(const volatile void* p) {
    if (armed && p) current -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}
#endif

struct Reading {
    int result = 0;
    std::int64_t dataLength = 0;
    int keys = 0;
    long long peakBytes = -1;  // -1: not measured
};

Reading Read(const std::string& path) {
    Reading r;
    kv::SuffixList list{};
#ifdef KV_HEAP_PEAK
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    current = 0;
    peak = 0;
    armed = hooked;
#endif
    r.result = kv::ReadSuffixBlock(path.c_str(), &list, &r.dataLength);
#ifdef KV_HEAP_PEAK
    armed = false;
    if (hooked) r.peakBytes = peak;
#endif
    r.keys = list.count;
    kv::SuffixFree(&list);
    return r;
}

TEST(SuffixBlockStream, MemoryStaysBoundedWhateverTheFileInflatesTo) {
    kvtest::TempFolder tmp;
    const std::string lines = "T-PICTYP=KOLVANTO PICTURE 1.00\nT-BTime=0267840011\n";
    const std::string largest = std::string(999999 - 3, 'v').insert(0, "K=") + "\n";
    struct Case {
        const char* what;
        std::uint64_t zeros;
        std::string tail;
        int result;
        std::int64_t dataLength;
        int keys;
    } cases[] = {
        {"block behind 64 MiB", 64 * kMiB, Block(lines), 1, std::int64_t(64 * kMiB), 2},
        {"no block behind 64 MiB", 64 * kMiB, "", 0, std::int64_t(64 * kMiB), 0},
        {"the largest block behind 5 MiB", 5 * kMiB, Block(largest), 1, std::int64_t(5 * kMiB), 1},
        {"a block alone", 0, Block(lines), 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp / "image.gz";
        kvtest::WriteFileBytes(path, GzipOfZerosThen(c.zeros, c.tail));
        const Reading r = Read(path);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.dataLength, c.dataLength);
        EXPECT_EQ(r.keys, c.keys);
        // The block itself, and a few MiB beyond it.
        if (r.peakBytes >= 0) {
            EXPECT_LT(r.peakBytes, static_cast<long long>(c.tail.size() + 6 * kMiB));
        }
    }
}

TEST(SuffixBlockStream, AStreamBeyondTheImageLimitHasNoBlock) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "huge.gz";
    kvtest::WriteFileBytes(path, GzipOfZerosThen(imaging::kMaxImageBytes + kMiB, Block("T-PICTYP=X\n")));
    const Reading r = Read(path);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.keys, 0);
    if (r.peakBytes >= 0) {
        EXPECT_LT(r.peakBytes, static_cast<long long>(6 * kMiB));
    }
}

}  // namespace
