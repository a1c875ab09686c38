#include "imaging/image_heap.h"

#include <malloc.h>

namespace imaging {

bool KeepImageBuffersInHeap() {
    // Setting either fixes both: glibc no longer moves them after each freed block.
    const bool block = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit)) == 1;
    const bool keep = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepLimit)) == 1;
    return block && keep;
}

}  // namespace imaging
