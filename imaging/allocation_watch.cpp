/*
 * Keeps the watches of each thread as a chain, newest first; only the newest records a request and
 * decides on it.
 */
#include "imaging/allocation_watch.h"

#include <algorithm>

namespace imaging {
namespace {
thread_local AllocationWatch* current = nullptr;
}

AllocationWatch::AllocationWatch(std::size_t cap) : cap_(cap), outer_(current) { current = this; }

AllocationWatch::~AllocationWatch() { current = outer_; }

bool AllocationAllowed(std::size_t bytes) {
    AllocationWatch* w = current;
    if (!w) return true;
    w->largest_ = std::max(w->largest_, bytes);
    return bytes <= w->cap_;
}

}  // namespace imaging
