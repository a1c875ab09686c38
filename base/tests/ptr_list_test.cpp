/*
 * Exercises kv::PtrList, a growing array of pointers to element blocks, with small Item elements.
 * ListInit sets the growth step and the element size, ListAppend and ListInsert copy an element
 * in, ListRemove takes one out and ListFree empties the list. The tests compare the contents as a
 * plain vector of values, so order and count are checked together.
 */
#include "base/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    int value;
    char tag[12];
};

// Casts every block below count to Item, so it fits lists whose elements are Items and whose slots
// are all filled.
std::vector<int> Values(const kv::PtrList& list) {
    std::vector<int> values;
    for (int i = 0; i < list.count; ++i) values.push_back(static_cast<Item*>(list.items[i])->value);
    return values;
}

Item MakeItem(int value) {
    Item item{};
    item.value = value;
    return item;
}

}  // namespace

TEST(PtrList, InitAppendAndGrow) {
    kv::PtrList list;
    ASSERT_EQ(kv::ListInit(&list, 2, sizeof(Item)), 1);
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.elementSize, static_cast<int>(sizeof(Item)));
    for (int i = 1; i <= 5; ++i) {
        Item item = MakeItem(i);
        Item* block = static_cast<Item*>(kv::ListAppend(&list, &item));
        ASSERT_NE(block, nullptr);
        EXPECT_NE(block, &item);  // a copy in a block of its own
        EXPECT_EQ(block->value, i);
    }
    // The step is the 2 given to ListInit: the third element takes the capacity from 2 to 4, the
    // fifth from 4 to 6.
    EXPECT_EQ(list.capacity, 6);  // grown one step at a time
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 5}));

    // Without a source the new block is zeroed; tag[11] shows that this reaches the end of the
    // element.
    Item* zeroed = static_cast<Item*>(kv::ListAppend(&list, nullptr));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(zeroed->value, 0);
    EXPECT_EQ(zeroed->tag[11], 0);
    kv::ListFree(&list);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);

    // A freed list takes new elements again.
    Item item = MakeItem(9);
    ASSERT_NE(kv::ListAppend(&list, &item), nullptr);
    EXPECT_EQ(Values(list), (std::vector<int>{9}));
    kv::ListFree(&list);
}

TEST(PtrList, InsertAndRemove) {
    // The steps build on each other: each expected list is the starting point of the next step, so
    // a new step must fit its place.
    struct Step {
        char what;  // 'i' insert, 'r' remove
        int index;
        int offset;
        int value;
        bool ok;
        std::vector<int> expected;
    } steps[] = {
        {'i', 0, 0, 1, true, {1}},
        {'i', 0, 0, 2, true, {2, 1}},
        {'i', 1, 1, 3, true, {2, 1, 3}},      // at index + offset
        {'i', 1, 0, 4, true, {2, 4, 1, 3}},
        {'i', 9, 0, 5, true, {2, 4, 1, 3, 5}},  // beyond the end: appended
        {'i', 0, -1, 6, false, {2, 4, 1, 3, 5}},
        {'r', 1, 0, 0, true, {2, 1, 3, 5}},
        {'r', 3, 0, 0, true, {2, 1, 3}},
        {'r', 3, 0, 0, true, {2, 1, 3}},        // at the count: nothing
        {'r', -1, 0, 0, true, {2, 1, 3}},
        {'r', 0, 0, 0, true, {1, 3}},
    };
    kv::PtrList list;
    ASSERT_EQ(kv::ListInit(&list, 3, sizeof(Item)), 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.what << s.index << "+" << s.offset);
        if (s.what == 'i') {
            Item item = MakeItem(s.value);
            EXPECT_EQ(kv::ListInsert(&list, &item, s.index, s.offset) != nullptr, s.ok);
        } else {
            kv::ListRemove(&list, s.index);
        }
        EXPECT_EQ(Values(list), s.expected);
    }
    kv::ListFree(&list);
}

TEST(PtrList, InvalidUse) {
    // Both refused ListInit calls must leave the list such that the later calls on it do nothing.
    kv::PtrList list;
    EXPECT_EQ(kv::ListInit(&list, 0, sizeof(Item)), 0);
    EXPECT_EQ(kv::ListInit(&list, 5, 0), 0);
    EXPECT_EQ(kv::ListInit(nullptr, 5, 4), 0);
    EXPECT_EQ(kv::ListAppend(&list, nullptr), nullptr);  // never initialised
    EXPECT_EQ(kv::ListAppend(nullptr, nullptr), nullptr);
    kv::ListRemove(&list, 0);
    kv::ListFree(&list);
    kv::ListFree(nullptr);
    EXPECT_EQ(list.count, 0);
}
