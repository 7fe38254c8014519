// Helpers shared by the driver's surface, blit and 2D parts.
#pragma once

#include <cstdint>

#include "Graph/gsurface.h"
#include "platform/display.h"

// sSurface flag bits of the driver.
enum : std::uint16_t {
    DXSF_WANTS_VIDEO = 0x100,  // made in video memory (a texture only where textures must live there)
    DXSF_WRAP = 0x200,         // a texture drawn with the wrapping address mode
    DXSF_LOADED = 0x400,       // loaded for drawing
    DXSF_CHANGED = 0x800,      // pixels changed since loaded
};

plat::Disp_pixel_format dx_pixel_format_of(const sSurface* s);
// The display surface of a level of s, or null without a driver part.
plat::Disp_surface* dx_level_surface(const sSurface* s, std::int32_t level);
std::int32_t dx_lock_surface(sSurface* s, sLock_descriptor* lock);
std::int32_t dx_unlock_surface(sLock_descriptor* lock);
// Ends every open lock of the surface (before its driver part goes).
void dx_unlock_all(sSurface* s);
std::int32_t dx_restore_surfaces();
// Encodes a colour as a pixel of s (565, 1555, 4444 or a palette index).
std::uint32_t dx_encode(const sSurface* s, const sColour* c);
sColour dx_decode(const sSurface* s, std::uint32_t pixel);
std::int32_t dx_known_surfaces();
void dx_forget_surfaces();
// Tests: software routines in every blit, stretch and fill entry.
void dx_use_software_blits();
