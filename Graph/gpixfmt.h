// Pixel formats: the encoder, decoder and row routines of a surface, chosen
// from one fixed table by its pixel flags and channel layout.
//
// Loaders, 2D drawing and fonts write pixels only through these routines, so
// one loader serves every display depth. Surfaces are 16-bit direct colour
// (555, 565, 1555, 4444 or another 16-bit layout) or 8-bit palettised.
// Drivers call set_pixel_format_funcs after they made or described a surface.
#pragma once

#include <cstdint>

#include "Graph/gsurface.h"

// The nearest palette index of a colour. The display driver installs its own
// search (which knows shared device palettes); the default searches all 256
// entries by the sum of squared channel differences, lowest index first.
using Nearest_index = std::uint8_t (*)(const sPalette* palette, const sColour& colour);
extern Nearest_index gfx_nearest_index;
std::uint8_t plain_nearest_index(const sPalette* palette, const sColour& colour);
// The same search over entries low..high (inclusive) that `usable` accepts
// (null: every one); an exact match answers at once, nothing usable 0.
std::uint8_t nearest_entry(const sColour* entries, std::int32_t low, std::int32_t high, const sColour& colour,
                           bool (*usable)(const sColour& entry));

// 1 with the surface's encoder, decoder and row routines set; 0 when no
// format of the table fits (the caller then fails the surface).
std::int32_t set_pixel_format_funcs(sSurface* surface);

// The row routine sets, for drivers that keep them in their own records.
extern const GPixel_rows pixel_rows_16;
extern const GPixel_rows pixel_rows_8;
