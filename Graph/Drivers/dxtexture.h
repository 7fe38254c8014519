// Textures of the DirectX driver: the pixel format every surface gets from
// the formats the 3D device offers, and textures made drawable on the device
// (texture interfaces and handles per mip level, a copy in video memory or a
// texture material, by device), with least-recently-used eviction from video
// memory when it runs out.
//
// A texture interface here is the rasteriser's converted copy of one level
// (plat::R3Texture), taken from the level's display surface when the texture
// loads and again when its palette changes; the device refers to it by
// handle. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gsurface.h"
#include "platform/display.h"

// One texture kind's format: the format code (pixel flags), the channel
// layout and the published pixel format it came from.
struct Dx_texture_format {
    std::uint32_t code;
    std::uint8_t layout[LAYOUT_BYTES];
    plat::Disp_pixel_format format;
};

// Uses of the twelve kinds; a kind is use + source class (0..3, by the
// number of colours of the texture's palette: 2, 4, 16, more).
enum : std::int32_t { TEXKIND_OPAQUE = 0, TEXKIND_KEYED = 4, TEXKIND_ALPHA = 8, TEXKIND_COUNT = 12 };

// Reads a published pixel format: 1, 2, 4 or 8-bit palettised, or 16-bit RGB
// with up to one alpha channel. false for anything else.
bool analyse_pixel_format(const plat::Disp_pixel_format& format, Dx_texture_format* out);

// Picks the best offered format for each kind and the display's own; the
// enumeration runs once per device (until the device changes). 1 or 0.
std::int32_t choose_texture_formats();
// Gives a surface its format code, layout and pixel-format routines; its
// driver part (when made) gets the published format.
void set_surface_format(sSurface* surface);
const Dx_texture_format& dx_texture_format(std::int32_t kind);
const Dx_texture_format& dx_display_format(std::int32_t keyed);

// A card quirk may correct each enumerated format before it is read.
using Dx_texture_format_fixup = void (*)(plat::Disp_pixel_format* format);
void set_texture_format_fixup(Dx_texture_format_fixup fixup);
Dx_texture_format_fixup texture_format_fixup();  // null when none

// Binds the texture slots for the device in force; 1 or 0.
std::int32_t bind_texture_slots();
// Unloads every loaded texture and releases the shared materials.
void unload_all_textures();
// Recomputes the blend index's texture bits of the current texture (after a
// change of render flag 0x40 or 0x80).
void dx_refresh_texture_bits();
void texture_palette_changed(sSurface* surface, std::int32_t first, std::int32_t count);

// Tests: textures loaded for drawing and those with a copy in video memory,
// oldest use first.
std::int32_t dx_loaded_texture_count();
std::int32_t dx_resident_textures(sSurface** out, std::int32_t max);
