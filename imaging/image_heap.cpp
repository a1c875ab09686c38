#include "imaging/image_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging {

bool KeepImageBuffersInHeap() {
    // Setting either fixes both: glibc no longer moves them after each freed block.
    const bool block = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit)) == 1;
    const bool keep = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepLimit)) == 1;
    return block && keep;
}

void TakePagesForWriting(void* start, std::size_t bytes) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (end <= begin || end - begin < kTakePagesFrom) return;
    auto* first = reinterpret_cast<void*>(begin);
    // A buffer the heap kept has its pages: asking for them again would still walk every one.
    std::vector<unsigned char> there((end - begin) / page);
    if (mincore(first, end - begin, there.data()) == 0 &&
        std::all_of(there.begin(), there.end(), [](unsigned char c) { return (c & 1) != 0; }))
        return;
    // Refused on older systems: the pages then come with the first writes, as before.
    madvise(first, end - begin, MADV_POPULATE_WRITE);
}

}  // namespace imaging
