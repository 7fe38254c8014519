/*
 * Supplies the resting state of the driver table: one empty function per slot, gathered in a
 * constant table that is copied over the live one at start-up and again on reset. The functions
 * ignore their parameters and write no output, so a caller sees only the answer, which is 0 or
 * null except for the three that answer 1.
 */
#include "Graph/gdriver.h"

namespace {

// Answers 0 and not the -1 of an unknown kind, so a caller that tests for -1 takes every kind as
// known.
std::int32_t stub_set_render_param(std::int32_t, std::int32_t) { return 0; }
void stub_wait_vblank() {}
std::int32_t stub_present() { return 0; }
void stub_set_clip_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// With 1, a caller without a driver is not told that surfaces were lost.
std::int32_t stub_restore_surfaces() { return 1; }
void stub_switch_gdi(std::int32_t) {}
std::int32_t stub_select_target(sSurface*) { return 0; }
std::int32_t stub_create_surface(sSurface*) { return 0; }
void stub_free_surface(sSurface*) {}
std::int32_t stub_fill_rows(sSurface*, std::int32_t, std::int32_t, std::int32_t, const sColour*) { return 0; }
std::int32_t stub_fill_surface_rect(sSurface*, std::int32_t, const GRect*, const sColour*) { return 0; }
std::int32_t stub_blit(sSurface*, std::int32_t, const GRect*, sSurface*, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t)
{
    return 0;
}
std::int32_t stub_blit_alpha(sSurface*, std::int32_t, const GRect*, sSurface*, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t)
{
    return 0;
}
std::int32_t stub_blit_stretch(sSurface*, std::int32_t, const GRect*, sSurface*, std::int32_t, const GRect*)
{
    return 0;
}
void stub_blit_fx(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The descriptor keeps whatever the caller had in it, so its contents must not be used as a lock
// result after this 0.
std::int32_t stub_lock_surface(sSurface*, sLock_descriptor*) { return 0; }
std::int32_t stub_unlock_surface(sLock_descriptor*) { return 0; }
std::int32_t stub_create_palette(sPalette*) { return 0; }
void stub_release_palette(sPalette*) {}
void stub_set_palette(sPalette*, std::int32_t, std::int32_t) {}
std::int32_t stub_load_texture(sSurface*, std::int32_t) { return 1; }
void stub_unload_texture(sSurface*) {}
std::int32_t stub_select_texture(sSurface*, std::int32_t) { return 1; }
void stub_set_texture_palette(sSurface*, std::int32_t, std::int32_t) {}
// Here 0 means that the size cannot be told, not that texture memory is full.
std::int32_t stub_free_texture_memory() { return 0; }
// A caller that saves the previous surface to restore it later will hand null back to the slot.
sSurface* stub_select_surface(sSurface*) { return nullptr; }
void stub_clear(std::int32_t, std::int32_t, const sColour*) {}
void stub_pixel(std::int32_t, std::int32_t, const sColour*) {}
void stub_pixel_list(std::int32_t, const GPoint2D*, const sColour* const*) {}
void stub_span(std::int32_t, std::int32_t, std::int32_t, const sColour*) {}
void stub_masked_span(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, const sColour*) {}
void stub_line(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const sColour*) {}
void stub_fill_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const sColour*) {}
void stub_fill_polygon(std::int32_t, const GPoint2D*, const sColour*) {}
std::int32_t stub_set_render_flag(std::uint32_t, std::int32_t) { return 0; }
std::uint32_t stub_set_render_flags(std::uint32_t) { return 0; }
void stub_set_texture_filters(std::int32_t, std::int32_t) {}
void stub_set_depth_range(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void stub_clear_view(const sColour*) {}
void stub_points_3d(std::int32_t, const GVertex*) {}
void stub_lines_3d(const GVertex*, const GVertex*) {}
void stub_polygon_3d(std::int32_t, const GVertex*) {}

// Entries are matched to slots by position only. Neighbours of the same type, such as
// select_target and create_surface, would compile when swapped, and a missing last entry would
// leave a null slot, so a change to GDriver_slots needs the same change here.
constexpr GDriver_slots stubs = {
    stub_set_render_param,
    stub_wait_vblank,
    stub_present,
    stub_set_clip_rect,
    stub_restore_surfaces,
    stub_switch_gdi,
    stub_select_target,
    stub_create_surface,
    stub_free_surface,
    stub_fill_rows,
    stub_fill_surface_rect,
    stub_blit,
    stub_blit_alpha,
    stub_blit_stretch,
    stub_blit_fx,
    stub_lock_surface,
    stub_unlock_surface,
    stub_create_palette,
    stub_release_palette,
    stub_set_palette,
    stub_load_texture,
    stub_unload_texture,
    stub_select_texture,
    stub_set_texture_palette,
    stub_free_texture_memory,
    stub_select_surface,
    stub_clear,
    stub_pixel,
    stub_pixel_list,
    stub_span,
    stub_masked_span,
    stub_line,
    stub_fill_rect,
    stub_fill_polygon,
    stub_set_render_flag,
    stub_set_render_flags,
    stub_set_texture_filters,
    stub_set_depth_range,
    stub_clear_view,
    stub_points_3d,
    stub_lines_3d,
    stub_polygon_3d,
};

}  // namespace

// Constant-initialised: the slots hold stubs before any constructor runs.
GDriver_slots gfx_driver_slots = stubs;

// Overwrites the whole table at once, including slots rebound singly, and calls none of the old
// operations.
void reset_driver_slots()
{
    gfx_driver_slots = stubs;
}

// Unlike gfx_driver_slots, this table does not change when a driver binds its operations.
const GDriver_slots& driver_slot_stubs()
{
    return stubs;
}
