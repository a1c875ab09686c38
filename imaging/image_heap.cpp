#include "imaging/image_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace imaging {

namespace {

// The first kHeapInLargePages of the heap, taken now and handed back to the heap, are to come in
// large pages: the window system's buffers, the settings and the many small blocks of a start
// otherwise meet a page fault for every 4 KB, which cost a start a fifth of its processor time
// on machines where a fault costs about 10 us. The pages come only as the heap writes them.
// Image buffers beyond it take large pages each where they are written whole.
void HeapInLargePages() {
#if !defined(__SANITIZE_ADDRESS__)  // that allocator has no heap of this kind
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* block = std::malloc(kHeapInLargePages);
    if (!block) return;
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (after > before) AdviseLargePages(reinterpret_cast<void*>(before), after - before);
#endif
}

}  // namespace

bool KeepImageBuffersInHeap() {
    // Setting either fixes both: glibc no longer moves them after each freed block.
    const bool block = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit)) == 1;
    const bool keep = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepLimit)) == 1;
    if (block && keep) HeapInLargePages();
    return block && keep;
}

namespace {

struct WholePages {
    void* first = nullptr;
    std::size_t bytes = 0;
};

WholePages WholePagesOf(const void* start, std::size_t bytes) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (end <= begin) return {};
    return {reinterpret_cast<void*>(begin), end - begin};
}

std::size_t MissingWholePages(const WholePages& range) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (range.bytes == 0) return 0;
    std::vector<unsigned char> there(range.bytes / page);
    if (mincore(range.first, range.bytes, there.data()) != 0) return 0;
    return static_cast<std::size_t>(std::count_if(there.begin(), there.end(), [](unsigned char c) { return (c & 1) == 0; }));
}

}  // namespace

std::size_t MissingPages(const void* start, std::size_t bytes) { return MissingWholePages(WholePagesOf(start, bytes)); }

void AdviseLargePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = kLargePageBytes;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kLarge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* AllocateInLargePages(std::size_t bytes) {
    void* block = std::aligned_alloc(kLargePageBytes, WholeLargePages(bytes));
    if (block && MissingPages(block, bytes) > 0) AdviseLargePages(block, bytes);
    return block;
}

bool CanAllocate(std::size_t bytes) {
    if (bytes == 0) return true;
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

void TakePagesForWriting(void* start, std::size_t bytes) {
    const WholePages range = WholePagesOf(start, bytes);
    if (range.bytes < kTakePagesFrom) return;
    // A buffer the heap kept has its pages: asking for them again would still walk every one.
    if (MissingWholePages(range) == 0) return;
    // Refused on older systems: the pages then come with the first writes, as before.
    madvise(range.first, range.bytes, MADV_POPULATE_WRITE);
}

}  // namespace imaging
