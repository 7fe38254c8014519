/*
 * Makes and frees surfaces with their palettes, clips copies between them and checks locks,
 * leaving pixel work to the driver slots. A surface is built in steps (record, palette, driver
 * part, loader) and joins the surface list once all have succeeded; freeing gives up the driver
 * parts before the memory that points to them. A lock stays in its surface's lock list from
 * lock_surface to unlock_surface, and that list decides whether an unlock is honoured.
 */
#include "Graph/gsurface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/list.h"
#include "core/pool.h"
#include "core/stop.h"
#include "Graph/gdriver.h"
#include "Graph/gmath.h"
#include "Graph/gscreen.h"

namespace {

sColour system_entries[PALETTE_ENTRIES];
sList_node* surfaces = nullptr;

// The system palette is static storage, so it must not reach block_free. The driver part goes
// first, while the record it hangs on still exists.
void release_palette(sPalette* p)
{
    if (!p || p == &system_palette)
        return;
    gfx_driver_slots.drv_release_palette(p);
    block_free(p, sizeof(sPalette));
}

// Frees just the record and its lock list; the driver part and palette must be released before,
// because their pointers are lost with the record.
void free_record(sSurface* s)
{
    if (s->lock_list)
        list_free(s->lock_list);
    block_free(s, sizeof(sSurface));
}

// The rectangle of a mip level: width and height halved per level.
std::int32_t level_size(std::int32_t size, std::int32_t level)
{
    // The level test keeps the shift count defined. A size of 256 at level 3 gives 32; a level
    // outside 0 to 15 gives 0.
    return level >= 0 && level < 16 ? size >> level : 0;
}

// Cuts [start, start + size) to [lo, hi]; answers the amount cut at the start.
std::int32_t cut_range(std::int32_t& start, std::int32_t& size, std::int32_t lo, std::int32_t hi)
{
    std::int32_t moved = 0;
    // With start -5, size 20 and lo 0, 5 is cut: start becomes 0 and size 15. The size can end at
    // zero or below, which callers must test.
    if (start < lo) {
        moved = lo - start;
        size -= moved;
        start = lo;
    }
    if (std::int64_t{start} + size - 1 > hi)
        size = hi - start + 1;
    return moved;
}

}  // namespace

sPalette system_palette;
std::int64_t texture_memory_count = 0;
Surface_loader file_surface_loader = nullptr;

void init_palettes()
{
    system_palette = sPalette{};
    system_palette.entry_count = PALETTE_ENTRIES;
    system_palette.entries = system_entries;
    for (sColour& c : system_entries)
        c = {0, 0, 0, 255};
    // Entries 10 to 29 are a grey ramp that reaches exactly 0 and 255 at its ends; step 1 gives
    // 255 / 19 = 13.
    for (int i = 0; i < 20; ++i) {
        const auto v = static_cast<std::uint8_t>(255 * i / 19);
        system_entries[10 + i] = {v, v, v, 255};
    }
    // A 6 by 6 by 6 colour cube fills entries 30 to 245, red changing slowest: pure red is 30 + 36
    // * 5 = 210. Entries 0 to 9 and 246 to 255 stay black.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                system_entries[30 + 36 * r + 6 * g + b] = {std::uint8_t(51 * b), std::uint8_t(51 * g),
                                                           std::uint8_t(51 * r), 255};
}

void init_surface_list()
{
    surfaces = list_new();
}

sList_node* surface_list()
{
    return surfaces;
}

sSurface* create_surface(std::uint16_t flags, std::int32_t width, std::int32_t height, std::int32_t top_mip,
                         std::int32_t mip_switch, std::int32_t, Surface_loader loader, void* loader_record)
{
    // The record keeps 16-bit sizes: anything else cannot be described.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return nullptr;
    auto* s = static_cast<sSurface*>(block_calloc(sizeof(sSurface)));
    if (!s)
        stop("No memory for new surface");
    s->flags = flags;
    s->width = static_cast<std::uint16_t>(width);
    s->height = static_cast<std::uint16_t>(height);
    s->loader = loader;
    s->loader_record = loader_record;
    s->lock_list = list_new();
    auto* p = static_cast<sPalette*>(block_calloc(sizeof(sPalette)));
    if (!p)
        stop("Unable to create palette");
    p->entry_count = PALETTE_ENTRIES;
    p->entries = p->own_entries;
    // The back pointer lets palette_changed find out whether a texture palette must be updated
    // too.
    p->owner = s;
    s->palette = p;
    gfx_driver_slots.drv_create_palette(p);
    if (flags & SURF_TEXTURE) {
        s->width_shift = static_cast<std::uint16_t>(int_log2(width));
        s->top_mip_level = static_cast<std::uint16_t>(std::clamp(top_mip, 0, 15));
        s->mip_switch = mip_switch;
    }
    // A refused surface has no driver part, so drv_free_surface is left out on this path, unlike
    // in undo.
    if (!gfx_driver_slots.drv_create_surface(s)) {
        release_palette(p);
        free_record(s);
        return nullptr;
    }
    auto undo = [&] {
        gfx_driver_slots.drv_free_surface(s);
        release_palette(p);
        free_record(s);
    };
    bool loaded = true;
    try {
        loaded = !loader || loader(s, loader_record);
    } catch (...) {
        undo();  // a loader that stops and returns to a caller leaves nothing behind
        throw;
    }
    if (!loaded) {
        undo();
        return nullptr;
    }
    if (!surfaces)
        init_surface_list();
    // Listing comes last, so free_all_surfaces cannot meet a surface whose loader failed.
    list_push_head(reinterpret_cast<std::uintptr_t>(s), surfaces);
    return s;
}

void free_surface(sSurface* s)
{
    if (!s || s == gscreen.screen)
        return;
    gfx_driver_slots.drv_free_surface(s);
    release_palette(s->palette);
    if (surfaces)
        list_remove(reinterpret_cast<std::uintptr_t>(s), surfaces);
    free_record(s);
}

void free_all_surfaces()
{
    if (!surfaces)
        return;
    // The screen is dropped from the list here, but its record and driver part are left alive.
    while (std::uintptr_t data = list_pop_head(surfaces)) {
        auto* s = reinterpret_cast<sSurface*>(data);
        if (s == gscreen.screen)
            continue;
        gfx_driver_slots.drv_free_surface(s);
        release_palette(s->palette);
        free_record(s);
    }
    list_free(surfaces);
    surfaces = nullptr;
}

namespace {

void free_file_surface_record(sFile_surface_record* r)
{
    // The record was built by placement new in a pool block, so its destructor is called by hand
    // before the block goes back.
    r->~sFile_surface_record();
    block_free(r, sizeof(sFile_surface_record));
}

}  // namespace

// The loader record belongs to this function until create_surface succeeds; from then on the
// surface carries it in loader_record. A null result and an exception both free it here.
sSurface* create_file_surface(std::uint16_t flags, std::int32_t width, std::int32_t height, std::int32_t top_mip,
                              std::int32_t mip_switch, const spath* path, const char* name, std::int32_t value1,
                              std::int32_t value2)
{
    // A name cut to fit would read another file, or none.
    if (!file_surface_loader || !name || std::strlen(name) >= sizeof(sFile_surface_record::name))
        return nullptr;
    if (!path)
        return nullptr;
    void* block = block_calloc(sizeof(sFile_surface_record));
    if (!block)
        return nullptr;
    auto* r = new (block) sFile_surface_record{*path, {}, value1, value2};
    std::strcpy(r->name, name);
    sSurface* s = nullptr;
    try {
        s = create_surface(flags, width, height, top_mip, mip_switch, 256, file_surface_loader, r);
    } catch (...) {
        free_file_surface_record(r);
        throw;
    }
    if (!s)
        free_file_surface_record(r);
    return s;
}

void free_file_surface(sSurface* s)
{
    if (!s)
        return;
    // The cast is unchecked, so a surface with a loader record must come from create_file_surface.
    // free_surface would leave that record allocated.
    if (s->loader_record)
        free_file_surface_record(static_cast<sFile_surface_record*>(s->loader_record));
    s->loader_record = nullptr;
    free_surface(s);
}

void set_palette_entries(sSurface* s, std::int32_t first, std::int32_t count, const sColour* source)
{
    sPalette* p = s ? s->palette : nullptr;
    // First 250 with count 6 reaches the last entry, while count 7 stops. A first equal to
    // entry_count stops even when count is 0, and so does a null surface.
    if (!p || first < 0 || count < 0 || first >= p->entry_count || first + count > p->entry_count)
        stop("Attempt to set out of range palette entries");
    std::copy(source, source + count, p->entries + first);
    palette_changed(p, first, count);
}

void palette_changed(sPalette* palette, std::int32_t first, std::int32_t count)
{
    gfx_driver_slots.drv_set_palette(palette, first, count);
    if (palette->owner && (palette->owner->flags & SURF_TEXTURE))
        gfx_driver_slots.drv_set_texture_palette(palette->owner, first, count);
}

// Answers 1 when a table exists, old or new. A new table is not filled here.
std::int32_t alloc_palette_table(sPalette* palette)
{
    if (!palette->inverse_table)
        palette->inverse_table = static_cast<std::uint8_t*>(block_alloc(PALETTE_TABLE_BYTES));
    return palette->inverse_table != nullptr;
}

void free_palette_table(sPalette* palette)
{
    if (palette->inverse_table)
        block_free(palette->inverse_table, PALETTE_TABLE_BYTES);
    palette->inverse_table = nullptr;
}

std::int32_t blit_surface(sSurface* source, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          sSurface* dest, std::int32_t dest_x, std::int32_t dest_y, std::int32_t flags)
{
    sSurface* S = source ? source : gscreen.screen;
    sSurface* D = dest ? dest : gscreen.screen;
    if (!S || !D || width <= 0 || height <= 0)
        return 0;
    // The bounds are the part of the source that also lands inside the destination, in source
    // coordinates. Copying x 0, width 50 of a 100 wide source to dest_x -10 gives lo_x 10: x
    // becomes 10, width 40 and dest_x 0.
    const std::int32_t lo_x = std::max(0, x - dest_x), hi_x = std::min(S->width - 1, x - dest_x + D->width - 1);
    const std::int32_t lo_y = std::max(0, y - dest_y), hi_y = std::min(S->height - 1, y - dest_y + D->height - 1);
    dest_x += cut_range(x, width, lo_x, hi_x);
    dest_y += cut_range(y, height, lo_y, hi_y);
    if (width <= 0 || height <= 0)
        return 0;
    const GRect r{x, y, width, height};
    return gfx_driver_slots.drv_blit(S, 0, &r, D, 0, dest_x, dest_y, flags);
}

std::int32_t stretch_blit_surface(sSurface* source, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, sSurface* dest, std::int32_t dest_x, std::int32_t dest_y,
                                  std::int32_t dest_width, std::int32_t dest_height)
{
    sSurface* S = source ? source : gscreen.screen;
    sSurface* D = dest ? dest : gscreen.screen;
    if (!S || !D || width <= 0 || height <= 0 || dest_width <= 0 || dest_height <= 0)
        return 0;
    // Cuts one rectangle to its own surface, or refuses it when it lies wholly outside. At -10,
    // size 30, limit 100 becomes at 0, size 20.
    auto fit = [](std::int32_t& at, std::int32_t& size, std::int32_t limit) {
        if (at >= limit || std::int64_t{at} + size <= 0)
            return false;
        cut_range(at, size, 0, limit - 1);
        return size > 0;
    };
    if (!fit(x, width, S->width) || !fit(y, height, S->height) || !fit(dest_x, dest_width, D->width) ||
        !fit(dest_y, dest_height, D->height))
        return 0;
    const GRect sr{x, y, width, height}, dr{dest_x, dest_y, dest_width, dest_height};
    return gfx_driver_slots.drv_blit_stretch(S, 0, &sr, D, 0, &dr);
}

std::int32_t lock_surface(sSurface* s, sLock_descriptor* lock)
{
    if (!s || !lock)
        return 0;  // "Illegal parameters to lock surface"
    if (!s->driver)
        return 0;  // "Unable to lock surface, no driver data"
    if (lock->mip_level < 0 || lock->mip_level > s->top_mip_level)
        return 0;  // "Attempt to lock out of range mip-level"
    if (!(lock->flags & LOCK_WHOLE_LEVEL)) {
        // The whole rectangle must lie inside the level, or the driver would
        // hand out a pointer past its pixels.
        const std::int64_t lw = level_size(s->width, lock->mip_level), lh = level_size(s->height, lock->mip_level);
        if (lock->x < 0 || lock->y < 0 || lock->width < 0 || lock->height < 0 ||
            std::int64_t{lock->x} + lock->width > lw || std::int64_t{lock->y} + lock->height > lh)
            return 0;  // "Illegal rectangle provided to lock surface"
    }
    if ((lock->flags & LOCK_READ_ONLY) && (lock->flags & LOCK_WRITE_ONLY))
        return 0;  // "Incompatible flags provided to lock surface"
    if (!gfx_driver_slots.drv_lock_surface(s, lock))
        return 0;  // "Surface lock failed in driver"
    lock->surface = s;
    // The list keeps the descriptor's address, so the caller must keep it alive and in place until
    // it is unlocked.
    if (s->lock_list)
        list_add_unique(reinterpret_cast<std::uintptr_t>(lock), s->lock_list);
    return 1;
}

std::int32_t unlock_surface(sLock_descriptor* lock)
{
    // Membership of the lock list is what proves the lock is held; a second unlock of the same
    // descriptor finds it gone and answers 0.
    if (!lock || !lock->surface || !lock->data || lock->pitch == 0 || !lock->surface->lock_list ||
        !list_contains(reinterpret_cast<std::uintptr_t>(lock), lock->surface->lock_list))
        return 0;  // "Attempt to unlock a surface with an illegal lock descriptor"
    list_remove(reinterpret_cast<std::uintptr_t>(lock), lock->surface->lock_list);
    gfx_driver_slots.drv_unlock_surface(lock);
    return 1;
}

void count_surface_memory(const sSurface* s)
{
    // Adds level 0 alone, in bytes: 256 by 256 at 16 bits per pixel adds 131072.
    texture_memory_count += std::int64_t{s->width} * (s->pixel_flags & PIXF_BPP_MASK) * s->height / 8;
}
