#pragma once
// Image buffers run to tens of megabytes. glibc maps every block above its threshold afresh
// (32 MB at most when left to itself) and gives it back at the free, so each open of a large
// image paid a page fault for every 4 KB of its buffers. Called once at the start of the
// process, before anything is allocated.
#include <cstddef>

namespace imaging {

// Blocks up to kHeapBlockLimit come from the heap, and freed memory up to kHeapKeepLimit stays
// there for the next image.
inline constexpr long kHeapBlockLimit = 256L << 20;
inline constexpr long kHeapKeepLimit = 512L << 20;

// False when the allocator refused a setting (the program runs on, with fresh pages). The first
// kHeapInLargePages of the heap then take their memory in large pages (see AdviseLargePages):
// a start takes some 18 MB of it before its first image.
bool KeepImageBuffersInHeap();
inline constexpr std::size_t kHeapInLargePages = std::size_t{24} << 20;

// True when the system would grant a block of `bytes` now. Asked of the system and given back
// at once: neither the heap nor the memory in use grows for the question.
bool CanAllocate(std::size_t bytes);

// The memory of the whole pages of [start, start + bytes), about to be written whole, taken from
// the system in one call on this thread where any of them has none yet, instead of by a page
// fault for every 4 KB the writing touches first. Does nothing below kTakePagesFrom bytes or
// where every page is there already (as for a buffer the heap had kept).
inline constexpr std::size_t kTakePagesFrom = std::size_t{256} << 10;
void TakePagesForWriting(void* start, std::size_t bytes);

// How many whole pages of [start, start + bytes) have no memory yet (0 where the system cannot
// tell).
std::size_t MissingPages(const void* start, std::size_t bytes);

// The size of a large page here, and `bytes` rounded up to whole large pages.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
inline std::size_t WholeLargePages(std::size_t bytes) {
    return (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
}

// The 2 MB-aligned part of [start, start + bytes), a buffer about to be written whole, is to
// take its memory in large pages where the system grants them (Linux's transparent huge pages
// on request): on some machines each 4 KB page of fresh memory cost about 10 us more than the
// writing of it, so a fresh 18 MB buffer took 54 ms in small pages and under 10 ms in large ones.
// Only for memory that has none yet (see MissingPages): a buffer the heap kept keeps its pages.
// Does nothing where the system has no large pages.
void AdviseLargePages(void* start, std::size_t bytes);

// A block of WholeLargePages(bytes) aligned to a large page, of which the first `bytes` are
// to come in large pages where they have no memory yet (AdviseLargePages); released with
// std::free; null where the heap has no room.
void* AllocateInLargePages(std::size_t bytes);

}  // namespace imaging
