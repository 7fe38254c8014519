/*
 * Checks the block pool: requests up to 1024 bytes are cut from chunks and recycled by size, and
 * larger ones go straight to the heap. The caller passes the size back when freeing, and that size
 * decides which free list takes the block. Tests swap the heap function to count its calls or make
 * it fail. The pool is shared by the tests in the process, so none may assume it starts empty.
 */
#include "core/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

int heap_calls = 0;
void* counting_heap(std::size_t size)
{
    ++heap_calls;
    return std::malloc(size);
}
void* failing_heap(std::size_t) { return nullptr; }

// Puts the former heap function back when the scope ends, even if an assertion leaves the test
// early; otherwise later tests would run with the replacement.
struct Heap_guard {
    explicit Heap_guard(Mem_heap_alloc alloc) : old(mem_set_heap_alloc(alloc)) {}
    ~Heap_guard() { mem_set_heap_alloc(old); }
    Mem_heap_alloc old;
};

TEST(Pool, FreedBlockServesRequestsOfTheSameRoundedSize)
{
    struct Case {
        std::size_t freed, requested;
        bool reused;
    };
    // Sizes round up to a multiple of 8. A block freed as 12 counts as 16, so it serves 9 and 16
    // but not 17, which needs 24.
    const Case cases[] = {
        {1, 8, true},    {2, 4, true},      {4, 1, true},       {8, 5, true},
        {12, 9, true},   {12, 16, true},    {12, 17, false},    {16, 8, false},
        {24, 20, true},  {1024, 1017, true}, {1020, 1024, true}, {1016, 1024, false},
    };
    mem_init();
    for (const Case& c : cases) {
        void* block = block_alloc(c.freed);
        ASSERT_NE(block, nullptr);
        block_free(block, c.freed);
        void* again = block_alloc(c.requested);
        EXPECT_EQ(again == block, c.reused) << c.freed << " then " << c.requested;
        block_free(again, c.requested);
    }
}

TEST(Pool, BlocksAreAlignedForPointersAndHoldTheirSize)
{
    mem_init();
    for (std::size_t size : {1u, 3u, 4u, 7u, 8u, 12u, 36u, 100u, 1000u, 1024u, 1025u, 5000u}) {
        // The blocks are not freed, so each round has to get a different one. Sizes 1025 and 5000
        // cover the heap's blocks as well.
        for (int i = 0; i < 50; ++i) {
            auto* block = static_cast<unsigned char*>(block_alloc(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(void*), 0u) << size;
            // The whole requested size is ours; ASan reports an overrun here.
            for (std::size_t k = 0; k < size; ++k)
                block[k] = 0xA5;
        }
    }
}

TEST(Pool, OnlyLargeRequestsGoToTheHeap)
{
    mem_init();
    // Without this, the pooled request below might need a new chunk and so call the heap itself.
    void* warm = block_alloc(1024);  // make sure a chunk with room exists
    block_free(warm, 1024);
    Heap_guard guard(counting_heap);
    heap_calls = 0;
    void* pooled = block_alloc(1024);
    EXPECT_EQ(heap_calls, 0);
    void* large = block_alloc(1025);
    EXPECT_EQ(heap_calls, 1);
    block_free(large, 1025);
    block_free(pooled, 1024);
}

TEST(Pool, FreeWithSizeZeroKeepsTheBlockOutOfEveryList)
{
    mem_init();
    void* block = block_alloc(40);
    // With size 0 the pool has no list to put the block in, so the next request of 40 must get
    // another one.
    block_free(block, 0);
    void* next = block_alloc(40);
    EXPECT_NE(next, block);
    block_free(next, 40);
}

TEST(Pool, ZeroSizeAndExhaustionAnswerNull)
{
    mem_init();
    EXPECT_EQ(block_alloc(0), nullptr);
    EXPECT_EQ(block_calloc(0), nullptr);
    EXPECT_EQ(mem_alloc_raw(0), nullptr);
    Heap_guard guard(failing_heap);
    // Both sizes are above 1024: a smaller request could still be served from a chunk and would
    // not meet the failing heap.
    EXPECT_EQ(block_alloc(2000), nullptr);
    EXPECT_EQ(block_calloc(3000), nullptr);
    EXPECT_EQ(mem_alloc_raw(16), nullptr);
}

TEST(Pool, CallocClearsARecycledBlock)
{
    mem_init();
    auto* block = static_cast<unsigned char*>(block_alloc(64));
    for (int i = 0; i < 64; ++i)
        block[i] = 0xFF;
    block_free(block, 64);
    auto* cleared = static_cast<unsigned char*>(block_calloc(60));
    // 60 and 64 both round to 64, so this must be the block filled with 0xFF; a fresh one might be
    // zero by chance and prove nothing.
    ASSERT_EQ(cleared, block);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(cleared[i], 0) << i;
    block_free(cleared, 60);
}

}  // namespace
