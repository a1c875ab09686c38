/*
 * Keeps elements in separately allocated blocks behind one pointer array, so a block's address
 * stays valid while the array grows or shifts. An append is an insert at the count, and an insert
 * secures a slot before it builds the block. Initialisation must come first, because a zero growth
 * step never yields a slot.
 */
#include "base/ptr_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kv {

int ListInit(PtrList* list, int growthStep, int elementSize) {
    if (!list || growthStep <= 0 || elementSize <= 0) return 0;
    void** items = static_cast<void**>(std::calloc(static_cast<size_t>(growthStep), sizeof(void*)));
    if (!items) return 0;
    list->elementSize = elementSize;
    list->growthStep = growthStep;
    list->capacity = growthStep;
    list->count = 0;
    list->items = items;
    return 1;
}

namespace {

// Room for one more pointer; false when out of memory.
bool Reserve(PtrList* list) {
    if (list->count < list->capacity) return true;
    // A zero-filled list stops here; the subtraction tests the limit without overflowing int.
    if (list->growthStep <= 0 || list->capacity > INT_MAX - list->growthStep) return false;
    int capacity = list->capacity + list->growthStep;
    // Kept apart from list->items, since a failed realloc leaves the old array allocated.
    void** items = static_cast<void**>(
        std::realloc(list->items, static_cast<size_t>(capacity) * sizeof(void*)));
    if (!items) return false;
    list->items = items;
    list->capacity = capacity;
    return true;
}

void* NewBlock(const PtrList* list, const void* element) {
    if (list->elementSize <= 0) return nullptr;
    void* block = std::calloc(1, static_cast<size_t>(list->elementSize));
    if (block && element) std::memcpy(block, element, static_cast<size_t>(list->elementSize));
    return block;
}

}  // namespace

void* ListAppend(PtrList* list, const void* element) {
    if (!list) return nullptr;
    return ListInsert(list, element, list->count, 0);
}

void* ListInsert(PtrList* list, const void* element, int index, int offset) {
    if (!list) return nullptr;
    // Summed in 64 bits so that large ints cannot overflow; index 5 with offset -2 gives 3.
    long long position = static_cast<long long>(index) + offset;
    if (position < 0) return nullptr;
    if (position > list->count) position = list->count;
    if (!Reserve(list)) return nullptr;
    void* block = NewBlock(list, element);
    if (!block) return nullptr;
    int at = static_cast<int>(position);
    // With count 5 and at 2, three pointers move from slots 2-4 to 3-5.
    std::memmove(list->items + at + 1, list->items + at,
                 static_cast<size_t>(list->count - at) * sizeof(void*));
    list->items[at] = block;
    ++list->count;
    return block;
}

void ListRemove(PtrList* list, int index) {
    if (!list || index < 0 || index >= list->count) return;
    std::free(list->items[index]);
    std::memmove(list->items + index, list->items + index + 1,
                 static_cast<size_t>(list->count - index - 1) * sizeof(void*));
    --list->count;
    list->items[list->count] = nullptr;
}

void ListFree(PtrList* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) std::free(list->items[i]);
    std::free(list->items);
    // Step and element size stay, so a later insert can allocate the array afresh from null.
    list->items = nullptr;
    list->capacity = 0;
    list->count = 0;
}

}  // namespace kv
