/*
 * Serves small blocks from free lists indexed by rounded size, then from the unused tail of the
 * current chunk, and asks the heap for a new chunk only when both fail. Freed small blocks return
 * to their list and are reused last in, first out.
 */
#include "core/pool.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A free block's first word links to the next free block of its size.
struct Free_block {
    Free_block* next;
};

// One list per multiple of 8 up to 1024, indexed by size / 8: 129 entries, with index 0 unused.
constexpr std::size_t SIZE_CLASSES = POOL_MAX_SMALL / POOL_GRAIN + 1;
constexpr std::size_t CHUNK_ALIGN = 16;

std::array<Free_block*, SIZE_CLASSES> free_lists{};
unsigned char* chunk_next = nullptr;
std::size_t chunk_left = 0;
bool mem_ready = false;

void* heap_malloc(std::size_t size) { return std::malloc(size); }

Mem_heap_alloc heap_alloc = heap_malloc;

// The mask works because the grain is a power of two: 13 + 7 = 20, masked to 16.
std::size_t round_size(std::size_t size) { return (size + POOL_GRAIN - 1) & ~(POOL_GRAIN - 1); }

// Chunks come from the same replaceable heap call; the slack lets us align them.
unsigned char* new_chunk()
{
    auto* raw = static_cast<unsigned char*>(heap_alloc(POOL_CHUNK + CHUNK_ALIGN));
    if (!raw)
        return nullptr;
    auto addr = reinterpret_cast<std::uintptr_t>(raw);
    // An address ending 8 past a 16-byte boundary moves up 8; an aligned one moves 0, thanks to
    // the outer modulo.
    return raw + ((CHUNK_ALIGN - addr % CHUNK_ALIGN) % CHUNK_ALIGN);
}

}  // namespace

void mem_init()
{
    if (mem_ready)
        return;
    free_lists.fill(nullptr);
    mem_ready = true;
}

void* block_alloc(std::size_t size)
{
    if (size == 0)
        return nullptr;
    std::size_t r = round_size(size);
    if (r > POOL_MAX_SMALL)
        return heap_alloc(r);
    // A reference, so that popping below updates the list entry itself.
    Free_block*& head = free_lists[r / POOL_GRAIN];
    if (head) {
        Free_block* b = head;
        head = b->next;
        return b;
    }
    if (!chunk_next || chunk_left < r) {
        unsigned char* c = new_chunk();
        if (!c)
            return nullptr;
        chunk_next = c;  // what was left of the old chunk is abandoned
        chunk_left = POOL_CHUNK;
    }
    void* b = chunk_next;
    chunk_next += r;
    chunk_left -= r;
    return b;
}

void* block_calloc(std::size_t size)
{
    void* b = block_alloc(size);
    // Clears the requested size only; rounding bytes may keep old contents.
    if (b)
        std::memset(b, 0, size);
    return b;
}

void block_free(void* block, std::size_t size)
{
    if (!block || size == 0)
        return;
    std::size_t r = round_size(size);
    if (r > POOL_MAX_SMALL) {
        std::free(block);
        return;
    }
    auto* b = static_cast<Free_block*>(block);
    // The link overwrites the block's first bytes, so its contents are lost once it is freed.
    b->next = free_lists[r / POOL_GRAIN];
    free_lists[r / POOL_GRAIN] = b;
}

void* mem_alloc_raw(std::size_t size)
{
    if (size == 0)
        return nullptr;
    return heap_alloc(round_size(size));
}

void mem_free_raw(void* block) { std::free(block); }

Mem_heap_alloc mem_set_heap_alloc(Mem_heap_alloc alloc)
{
    Mem_heap_alloc old = heap_alloc;
    heap_alloc = alloc ? alloc : heap_malloc;
    return old;
}
