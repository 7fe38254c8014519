// Palettes of the display drivers and the nearest-colour search.
//
// The display palette of an 8-bit display is the system palette's colours in
// the free range (read-only for the 3D device's shade tables, flag 0x41) and
// the window system's colours saved at set-up around it. Texture palettes
// copy their surface's 256 entries, the key colour reserved (flag 0x80) so
// the 3D device never shades into it. The shared texture palette lives from
// the binding of the slots until the next tear-down.
#include "Graph/Drivers/dxpalette.h"

#include <algorithm>
#include <cstring>

#include "Graph/Drivers/dx3d.h"
#include "Graph/Drivers/dxcaps.h"
#include "Graph/Drivers/dxsurface.h"
#include "Graph/Drivers/dxtexture.h"
#include "Graph/Drivers/gdevice.h"
#include "Graph/gdriver.h"
#include "Graph/gpixfmt.h"
#include "Graph/gscreen.h"

using namespace plat;

namespace {

Disp_palette* shared_palette = nullptr;
Disp_palette_entry saved_game_palette[PALETTE_ENTRIES];
bool game_palette_saved = false;

bool is_key(const sColour& c) { return c.red == KEY_RED && c.green == KEY_GREEN && c.blue == KEY_BLUE; }

bool full_screen() { return dx_applied.flags & DXF_FULL_SCREEN; }

// The free range of the display palette, inclusive.
std::int32_t free_low() { return full_screen() ? 1 : 10; }
std::int32_t free_high() { return full_screen() ? 254 : 245; }

Disp_palette_entry display_entry(std::int32_t i)
{
    if (i < free_low() || i > free_high())
        return dx_desktop.palette[i];
    const sColour& c = system_palette.entries[i];
    return {c.red, c.green, c.blue, 0x41};
}

Disp_palette_entry texture_entry(const sColour& c) { return {c.red, c.green, c.blue, std::uint8_t(is_key(c) ? 0x80 : 0)}; }

// Entry 255 stays reserved: the shared palette is made from entries 0..254.
Disp_palette_entry shared_entry(std::int32_t i)
{
    if (i > 254)
        return {0, 0, 0, 0x80};
    const sColour& c = system_palette.entries[i];
    return {c.red, c.green, c.blue, std::uint8_t((c.flag & 1) ? 0 : 0x80)};
}

template <typename Make>
void set_entries(Disp_palette* p, std::int32_t first, std::int32_t end, Make make)
{
    Disp_palette_entry e[PALETTE_ENTRIES];
    for (std::int32_t i = first; i < end; ++i)
        e[i - first] = make(i);
    dx_keep(disp_palette_set_entries(p, first, end - first, e));
}

std::int32_t dx_create_palette(sPalette*) { return 1; }

void dx_release_palette(sPalette*) {}

void dx_set_palette(sPalette* palette, std::int32_t first, std::int32_t count)
{
    if (!palette || !palette->entries)
        return;
    const std::int32_t end = std::min<std::int32_t>(first + count, PALETTE_ENTRIES);
    first = std::max<std::int32_t>(first, 0);
    if (end <= first)
        return;
    if (palette != &system_palette) {
        if (dx_shared_palette_device() || !palette->owner)
            return;
        const auto* part = static_cast<const Dx_surface_part*>(palette->owner->driver);
        if (part && part->palette)
            set_entries(part->palette, first, end, [palette](std::int32_t i) { return texture_entry(palette->entries[i]); });
        return;
    }
    // A new system palette may come with a new inverse table, or lose it.
    if (dx3d.device)
        d3_set_inverse_table(dx3d.device, system_palette.inverse_table);
    if (!(gscreen.caps & DEVF_MONO_SOFTWARE))
        return;
    if (dx.display_palette) {
        set_entries(dx.display_palette, first, end, display_entry);
        if (shared_palette)
            set_entries(shared_palette, first, end, shared_entry);
        // The 3D device builds its shade tables from the display palette.
        rebuild_direct3d();
    } else if (shared_palette) {
        set_entries(shared_palette, first, end, shared_entry);
        // Textures load again with the new colours; the ramp path's shared
        // texture is made again from the shared palette.
        unload_all_textures();
        bind_texture_slots();
    }
}

}  // namespace

std::uint8_t nearest_palette_index(const sPalette* palette, const sColour& colour)
{
    if (!palette || !palette->entries)
        return 0;
    if (palette != &system_palette) {
        if (dx_shared_palette_device())
            return nearest_entry(system_palette.entries, 0, PALETTE_ENTRIES - 1, colour,
                          [](const sColour& e) { return (e.flag & 1) != 0; });
        return nearest_entry(palette->entries, 0, PALETTE_ENTRIES - 1, colour, [](const sColour& e) { return !is_key(e); });
    }
    if (palette->inverse_table)
        return palette->inverse_table[(colour.red >> 3) << 10 | (colour.green >> 3) << 5 | (colour.blue >> 3)];
    if (!(colour.flag & 2))
        return 0;
    return nearest_entry(palette->entries, free_low(), free_high(), colour, nullptr);
}

bool dx_shared_palette_device()
{
    return (gscreen.caps & DEVF_MONO_SOFTWARE) && !(gscreen.caps & DEVF_OWN_TEXTURE_PALETTES);
}

std::int32_t create_display_palette()
{
    if (!(dx_applied.flags & DXF_PALETTISED))
        return 1;
    Disp_palette_entry e[PALETTE_ENTRIES];
    for (std::int32_t i = 0; i < PALETTE_ENTRIES; ++i)
        e[i] = display_entry(i);
    return dx_keep(disp_create_palette(dx.dd, 0x4C, e, &dx.display_palette)) == DISP_OK;
}

void release_display_palette()
{
    if (!dx.display_palette)
        return;
    disp_palette_set_entries(dx.display_palette, 0, PALETTE_ENTRIES, dx_desktop.palette);
    disp_palette_release(dx.display_palette);
    dx.display_palette = nullptr;
    game_palette_saved = false;
}

std::int32_t create_texture_palette(const sPalette* palette, Dx_surface_part* part)
{
    if (palette == &system_palette)
        return 1;
    if (dx_shared_palette_device() && shared_palette) {
        part->palette = shared_palette;
        part->flags |= DXS_SHARED_PALETTE;
        return 1;
    }
    Disp_palette_entry e[PALETTE_ENTRIES] = {};
    if (palette && palette->entries)
        for (std::int32_t i = 0; i < PALETTE_ENTRIES; ++i)
            e[i] = texture_entry(palette->entries[i]);
    part->flags &= ~DXS_SHARED_PALETTE;
    return dx_keep(disp_create_palette(dx.dd, 0x4C, e, &part->palette)) == DISP_OK;
}

void release_texture_palette(Dx_surface_part* part)
{
    if (part->palette && !(part->flags & DXS_SHARED_PALETTE))
        disp_palette_release(part->palette);
    part->palette = nullptr;
    part->flags &= ~DXS_SHARED_PALETTE;
}

void gdi_palette()
{
    if (!dx.display_palette)
        return;
    disp_palette_get_entries(dx.display_palette, 0, PALETTE_ENTRIES, saved_game_palette);
    game_palette_saved = true;
    Disp_palette_entry e[PALETTE_ENTRIES];
    std::memcpy(e, saved_game_palette, sizeof e);
    std::memcpy(e, dx_desktop.palette, 10 * sizeof *e);
    std::memcpy(e + 246, dx_desktop.palette + 246, 10 * sizeof *e);
    disp_palette_set_entries(dx.display_palette, 0, PALETTE_ENTRIES, e);
}

void restore_game_palette()
{
    if (dx.display_palette && game_palette_saved)
        disp_palette_set_entries(dx.display_palette, 0, PALETTE_ENTRIES, saved_game_palette);
}

std::int32_t bind_palette_slots()
{
    gfx_driver_slots.drv_create_palette = dx_create_palette;
    gfx_driver_slots.drv_release_palette = dx_release_palette;
    gfx_driver_slots.drv_set_palette = dx_set_palette;
    gfx_nearest_index = nearest_palette_index;
    if (!dx_shared_palette_device() || shared_palette)
        return 1;
    Disp_palette_entry e[PALETTE_ENTRIES];
    for (std::int32_t i = 0; i < PALETTE_ENTRIES; ++i)
        e[i] = shared_entry(i);
    return dx_keep(disp_create_palette(dx.dd, 0x4C, e, &shared_palette)) == DISP_OK;
}

void release_shared_palette()
{
    if (shared_palette)
        disp_palette_release(shared_palette);
    shared_palette = nullptr;
}

Disp_palette* dx_shared_palette() { return shared_palette; }
