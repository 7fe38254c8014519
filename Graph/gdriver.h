// Display-driver slots: the one table through which the graphics library
// reaches the display hardware.
//
// At rest every slot holds a do-nothing stub, so any slot may be called at any
// time: before a driver is set up, after it was torn down, or when the active
// driver does not offer the operation. A driver stores its operations into the
// slots while it sets itself up and may rebind single slots later; a later
// binding replaces the earlier one. reset_driver_slots() puts every stub back.
//
// Colours are always passed as sColour pointers, which the driver encodes for
// its target itself. 2D coordinates are whole pixels of the surface selected
// with drv_select_surface; 3D vertices arrive projected in quarter pixels.
#pragma once

#include <cstdint>

#include "Graph/gsurface.h"

// Projected vertex handed to drv_points_3d, drv_lines_3d and drv_polygon_3d.
struct GVertex {
    std::int32_t x, y;      // quarter pixels: pixel p covers 4p..4p+3
    std::int32_t z;         // view depth >> 12 in element units; shifted left by the depth shift
    std::uint32_t u, v;     // 16.16, 0x10000 = one texture width or height
    std::uint32_t colour;   // 0xAARRGGBB
    std::uint32_t specular; // top byte the fog factor (255 = no fog)
    std::uint32_t flags;    // VERTEX_*; read from the first vertex of a primitive
};
static_assert(sizeof(GVertex) == 32);

enum : std::uint32_t {
    VERTEX_TRANSLUCENT = 0x1,
    VERTEX_LIT_TEXTURE = 0x2,
};

// Kinds of drv_set_render_param.
enum : std::int32_t {
    RPARAM_SCENE = 1,        // 1 outside a scene, 2 inside, 3 end of scene
    RPARAM_FOG_COLOUR = 3,
    RPARAM_FOG_START = 4,
    RPARAM_FOG_END = 5,
    RPARAM_FOG_DENSITY = 6,  // 0..255
    RPARAM_FOG_MODE = 7,     // 1 none, otherwise linear
    RPARAM_FILL_MODE = 8,    // 1 points, 2 wire frame, 3 solid
};

struct GPoint2D {
    std::int32_t x, y;
};

// The 42 slots, in the order reset_driver_slots stores the stubs.
struct GDriver_slots {
    std::int32_t (*drv_set_render_param)(std::int32_t kind, std::int32_t value);  // previous value; -1 unknown kind
    void (*drv_wait_vblank)();
    std::int32_t (*drv_present)();
    void (*drv_set_clip_rect)(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
    std::int32_t (*drv_restore_surfaces)();  // 1 when every surface is usable
    void (*drv_switch_gdi)(std::int32_t to_window_system);
    std::int32_t (*drv_select_target)(sSurface* target);  // null: the normal back buffer
    std::int32_t (*drv_create_surface)(sSurface* surface);
    void (*drv_free_surface)(sSurface* surface);
    std::int32_t (*drv_fill_rows)(sSurface* surface, std::int32_t mip, std::int32_t first_row,
                                  std::int32_t last_row, const sColour* colour);
    std::int32_t (*drv_fill_surface_rect)(sSurface* surface, std::int32_t mip, const GRect* rect,
                                          const sColour* colour);
    std::int32_t (*drv_blit)(sSurface* source, std::int32_t source_mip, const GRect* source_rect,
                             sSurface* dest, std::int32_t dest_mip, std::int32_t dest_x, std::int32_t dest_y,
                             std::int32_t flags);  // flags bit 0: source colour key
    std::int32_t (*drv_blit_alpha)(sSurface* source, std::int32_t source_mip, const GRect* source_rect,
                                   sSurface* dest, std::int32_t dest_mip, std::int32_t dest_x,
                                   std::int32_t dest_y, std::int32_t alpha);
    std::int32_t (*drv_blit_stretch)(sSurface* source, std::int32_t source_mip, const GRect* source_rect,
                                     sSurface* dest, std::int32_t dest_mip, const GRect* dest_rect);
    void (*drv_blit_fx)(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                        std::int32_t f);
    std::int32_t (*drv_lock_surface)(sSurface* surface, sLock_descriptor* lock);
    std::int32_t (*drv_unlock_surface)(sLock_descriptor* lock);
    std::int32_t (*drv_create_palette)(sPalette* palette);
    void (*drv_release_palette)(sPalette* palette);
    void (*drv_set_palette)(sPalette* palette, std::int32_t first, std::int32_t count);
    std::int32_t (*drv_load_texture)(sSurface* texture, std::int32_t mip);
    void (*drv_unload_texture)(sSurface* texture);
    std::int32_t (*drv_select_texture)(sSurface* texture, std::int32_t mip);  // null: no texture
    void (*drv_set_texture_palette)(sSurface* texture, std::int32_t first, std::int32_t count);
    std::int32_t (*drv_free_texture_memory)();  // bytes; 0 when the device cannot tell
    sSurface* (*drv_select_surface)(sSurface* surface);  // answers the previous one
    void (*drv_clear)(std::int32_t first_row, std::int32_t last_row, const sColour* colour);
    void (*drv_pixel)(std::int32_t x, std::int32_t y, const sColour* colour);
    void (*drv_pixel_list)(std::int32_t count, const GPoint2D* points, const sColour* const* colours);
    void (*drv_span)(std::int32_t x0, std::int32_t x1, std::int32_t y, const sColour* colour);
    void (*drv_masked_span)(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t pattern,
                            const sColour* colour);  // 16-bit pattern
    void (*drv_line)(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const sColour* colour);
    void (*drv_fill_rect)(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          const sColour* colour);  // inclusive corners
    void (*drv_fill_polygon)(std::int32_t count, const GPoint2D* points, const sColour* colour);
    std::int32_t (*drv_set_render_flag)(std::uint32_t flag, std::int32_t on);  // previous state of that bit
    std::uint32_t (*drv_set_render_flags)(std::uint32_t flags);               // previous flag word
    void (*drv_set_texture_filters)(std::int32_t mag, std::int32_t min);
    void (*drv_set_depth_range)(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom,
                                std::int32_t near_distance, std::int32_t far_distance);  // quarter pixels
    void (*drv_clear_view)(const sColour* colour);
    void (*drv_points_3d)(std::int32_t count, const GVertex* vertices);
    void (*drv_lines_3d)(const GVertex* a, const GVertex* b);
    void (*drv_polygon_3d)(std::int32_t count, const GVertex* vertices);  // count >= 3
};

constexpr int DRIVER_SLOT_COUNT = 42;
static_assert(sizeof(GDriver_slots) == DRIVER_SLOT_COUNT * sizeof(void (*)()));

extern GDriver_slots gfx_driver_slots;

// Stores the 42 do-nothing stubs.
void reset_driver_slots();
// The stub table itself, for drivers that bind from a copy of it.
const GDriver_slots& driver_slot_stubs();
