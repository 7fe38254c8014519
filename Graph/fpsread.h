// The frame-rate read-out: frames per second averaged over 20 frames, drawn
// as textured quads from the digits texture "digits3d.sur" (glyphs 0-9, '-'
// and '.' in a 4 x 4 grid of cells, glyph g at column g % 4, row g / 4).
#pragma once

#include <cstdint>

struct spath;
struct sSurface;

// Loads the texture once through `path` (later calls reuse it); 1 when it is
// loaded, else 0 (the read-out then draws nothing).
std::int32_t load_digits_surface(const spath* path);
void free_digits_surface();
sSurface* digits_surface();
// Draws the rate with its top-left corner at (x, y) pixels of the screen.
void draw_frame_rate(std::int32_t x, std::int32_t y);
// Back to "not started" (the next call only takes the tick count).
void reset_frame_rate();
