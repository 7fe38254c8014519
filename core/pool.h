// Memory pools: the engine's allocator for small records.
//
// Sizes up to 1024 bytes are rounded up to a multiple of 8 and served from
// per-size free lists carved from 4096-byte chunks; chunks are never given back
// to the heap. Larger sizes go to the run-time heap. There is no header in front
// of a block, so block_free() must be told the size given to block_alloc().
// Every block is aligned for pointers and 64-bit values. Single thread only.
#pragma once

#include <cstddef>

constexpr std::size_t POOL_GRAIN = 8;       // rounding step, and the smallest block
constexpr std::size_t POOL_MAX_SMALL = 1024;
constexpr std::size_t POOL_CHUNK = 4096;

void mem_init();  // once; later calls do nothing

// Null for size 0 or when the heap is exhausted (nothing is reported).
void* block_alloc(std::size_t size);
// block_alloc() and the block cleared; null as block_alloc().
void* block_calloc(std::size_t size);
// Size must be the size given to block_alloc(); size 0 keeps the block out of every list.
void block_free(void* block, std::size_t size);

// Run-time heap blocks of the size rounded to 8 (0 gives null).
void* mem_alloc_raw(std::size_t size);
void mem_free_raw(void* block);

// The heap allocation behind chunks, large blocks and mem_alloc_raw(); tests
// replace it to simulate exhaustion. The memory must be releasable by free().
// Answers the previous one; null restores malloc.
using Mem_heap_alloc = void* (*)(std::size_t size);
Mem_heap_alloc mem_set_heap_alloc(Mem_heap_alloc alloc);
