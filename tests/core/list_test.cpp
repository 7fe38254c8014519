/*
 * Checks the circular doubly linked list, its sort and the node pool beneath it. A list is known
 * by its head node, which holds no item and links to itself when the list is empty; items are
 * plain integer words. Most tests build a list with make_list, change it and compare the result of
 * contents, which also checks the links. The pool tests run in child processes because they count
 * blocks from a known start.
 */
#include "core/list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/pool.h"

namespace {

// Walks from the node after the head until the head comes round again, so an empty list gives an
// empty vector. The check on n->next->prev catches a node whose forward link was changed without
// its partner; for the last item it tests the head's prev.
std::vector<std::uintptr_t> contents(sList_node* list)
{
    std::vector<std::uintptr_t> out;
    for (sList_node* n = list->next; n != list; n = n->next) {
        EXPECT_EQ(n->next->prev, n);
        out.push_back(n->data);
    }
    return out;
}

// The pools must be ready before list_new can take a node. The call is repeated for each list, so
// list_init_pools has to tolerate running again in the same process.
sList_node* make_list(std::initializer_list<std::uintptr_t> items)
{
    list_init_pools();
    sList_node* list = list_new();
    for (std::uintptr_t d : items)
        list_push_tail(d, list);
    return list;
}

using Data = std::vector<std::uintptr_t>;

TEST(List, PushPopAndSearchKeepTheRingInOrder)
{
    sList_node* list = make_list({2, 3});
    list_push_head(1, list);
    list_push_tail(4, list);
    EXPECT_EQ(contents(list), (Data{1, 2, 3, 4}));
    EXPECT_EQ(list_count(list), 4);
    EXPECT_EQ(list_contains(3, list), 1);
    EXPECT_EQ(list_contains(9, list), 0);
    EXPECT_EQ(list_pop_head(list), 1u);
    EXPECT_EQ(list_pop_tail(list), 4u);
    EXPECT_EQ(contents(list), (Data{2, 3}));
    list_free(list);
}

TEST(List, NextAfterWalksByData)
{
    struct Case {
        std::uintptr_t after, expected;
    };
    // Asking for what follows 0 gives the first item. The answer is 0 both after the last item
    // (30) and for an item that is not there (99), so a caller cannot tell these apart.
    const Case cases[] = {{0, 10}, {10, 20}, {20, 10}, {30, 0}, {99, 0}};
    // 10 appears twice: the first node holding it counts.
    sList_node* list = make_list({10, 20, 10, 30});
    for (const Case& c : cases)
        EXPECT_EQ(list_next_after(c.after, list), c.expected) << c.after;
    list_free(list);
}

TEST(List, EmptyListAnswersZeroAndStaysEmpty)
{
    sList_node* list = make_list({});
    // Zero is the answer for "nothing there", so a stored 0 would look the same as an empty list
    // to a caller of the pop functions.
    EXPECT_EQ(list_pop_head(list), 0u);
    EXPECT_EQ(list_pop_tail(list), 0u);
    EXPECT_EQ(list_next_after(0, list), 0u);
    EXPECT_EQ(list_count(list), 0);
    list_remove(5, list);
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(list->prev, list);
    EXPECT_TRUE(list_is_head(list));
    list_free(list);
}

TEST(List, AddUniqueRemoveAndUnlinkDuringAWalk)
{
    sList_node* list = make_list({1, 2, 3, 4, 5});
    // Adding a value already in the list makes no node and answers the one that holds it.
    sList_node* existing = list_add_unique(3, list);
    EXPECT_EQ(existing->data, 3u);
    list_add_unique(6, list);  // goes after the head
    EXPECT_EQ(contents(list), (Data{6, 1, 2, 3, 4, 5}));
    list_remove(1, list);
    // list_unlink must answer the node before the removed one, since the loop then steps to its
    // next. The items are 6, 2, 3, 4, 5 here: had unlinking 6 answered the node of 2, the step
    // would go on to 3 and leave 2 in the list.
    for (sList_node* n = list->next; n != list; n = n->next)
        if (n->data % 2 == 0)
            n = list_unlink(n);
    EXPECT_EQ(contents(list), (Data{3, 5}));
    list_free(list);
}

TEST(List, ClearAndFreeIgnoreNodesThatAreNotHeads)
{
    sList_node* list = make_list({7, 8});
    sList_node* first = list->next;
    // The node holding 7 is an ordinary node, so both calls must leave the ring alone. Clearing
    // through the real head removes the items but keeps the head, which still has to be freed.
    list_clear(first);
    list_free(first);
    EXPECT_EQ(contents(list), (Data{7, 8}));
    list_clear(list);
    EXPECT_EQ(list_count(list), 0);
    EXPECT_TRUE(list_is_head(list));
    list_free(list);
}

// Keys in the low byte, a sequence tag above it; "before" when the key is smaller.
int by_key(std::uintptr_t a, std::uintptr_t b) { return (a & 0xFF) < (b & 0xFF); }
// Never says "before", so a sort that moves items only on a nonzero answer leaves them as they
// were.
int all_equal(std::uintptr_t, std::uintptr_t) { return 0; }

TEST(List, SortOrdersByKeyAndKeepsEqualKeysInTheirOrder)
{
    struct Case {
        Data input, expected;
    };
    // The tags make stability visible. In the fourth case the keys are 2, 1, 2, 1, 2, so 0x201 and
    // 0x401 move to the front, while 0x102, 0x302 and 0x502 keep their order among themselves.
    const Case cases[] = {
        {{}, {}},
        {{5}, {5}},
        {{3, 1, 2}, {1, 2, 3}},
        {{0x102, 0x201, 0x302, 0x401, 0x502}, {0x201, 0x401, 0x102, 0x302, 0x502}},
        {{0x107, 0x207, 0x307}, {0x107, 0x207, 0x307}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        sList_node* list = make_list({});
        for (std::uintptr_t d : c.input)
            list_push_tail(d, list);
        list_sort(list, by_key);
        EXPECT_EQ(contents(list), c.expected);
        list_free(list);
    }
}

TEST(List, SortWithAllEqualLeavesTheListUnchanged)
{
    sList_node* list = make_list({4, 1, 3, 2});
    list_sort(list, all_equal);
    EXPECT_EQ(contents(list), (Data{4, 1, 3, 2}));
    list_free(list);
}

// Death tests run in a fresh process, so the node pool starts as at program start.
TEST(ListDeathTest, EightyFirstNodeComesFromANewBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code. Two blocks exist at the start, the first
    // LIST_BLOCK_NODES nodes add none, and one more node raises the count to 3 while the emergency
    // block stays in reserve.
    EXPECT_EXIT(
        {
            list_init_pools();
            int start = list_pool_blocks();  // first block and the emergency block
            for (std::size_t i = 0; i < LIST_BLOCK_NODES; ++i)
                list_node_alloc();
            int after80 = list_pool_blocks();
            list_node_alloc();
            std::exit(start == 2 && after80 == 2 && list_pool_blocks() == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

void* no_heap(std::size_t) { return nullptr; }

TEST(ListDeathTest, EmergencyBlockServesOnceThenStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The heap is cut off only after list_init_pools has obtained its two blocks. The printed line
    // proves that both were used up without trouble, and the next request must end the program
    // with code 1; reaching std::exit(0) would fail the test.
    EXPECT_EXIT(
        {
            list_init_pools();
            mem_set_heap_alloc(no_heap);
            for (std::size_t i = 0; i < 2 * LIST_BLOCK_NODES; ++i)
                list_node_alloc();  // the first block, then the emergency block
            std::fprintf(stderr, "emergency served\n");
            list_node_alloc();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "emergency served\n.*Emergency list allocation failed");
}

}  // namespace
