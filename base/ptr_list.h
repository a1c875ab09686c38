#pragma once
// A growable list of owned, fixed-size element blocks. The list owns the blocks; texts an
// element points to belong to the element and are freed by the list's user before removal.
// A zero-filled PtrList is an empty list that has not been initialised yet.

namespace kv {

struct PtrList {
    int elementSize = 0;  // bytes of every block
    int growthStep = 0;   // pointer slots added when full; also the first capacity
    int capacity = 0;     // pointer slots allocated
    int count = 0;        // elements in use
    void** items = nullptr;
};

// Allocates the pointer array for one step; count 0. 1, or 0 when out of memory (or the
// step or size is not positive).
int ListInit(PtrList* list, int growthStep, int elementSize);
// A new zeroed block at the end, filled with a copy of the element when one is given;
// the block, or nullptr when out of memory (list unchanged).
void* ListAppend(PtrList* list, const void* element);
// As ListAppend, but placed at index + offset (at most the count); the elements from there
// move up by one. nullptr when out of memory or the position is negative (list unchanged).
void* ListInsert(PtrList* list, const void* element, int index, int offset);
// Frees the block at the index and closes the gap; an index outside the list does nothing.
void ListRemove(PtrList* list, int index);
// Frees every block and the pointer array; capacity and count 0.
void ListFree(PtrList* list);

}  // namespace kv
