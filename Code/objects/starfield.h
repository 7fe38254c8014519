// The star field of open space: fixed stars read once from "STARMAP.FSM" and
// drawn behind the scene every frame. A star is a direction, not an object:
// it is projected through the view's orientation only, never its position, so
// it stays at infinity.
//
// The stars are kept in the eight octants of direction space (octant k: 4 for
// positive x, plus 2 for positive y, plus 1 for positive z); an octant that
// lies wholly behind the viewer is skipped, and narrow views draw only every
// third or fifth star. Two drawing paths hand the kept stars to the display
// driver in batches of 65:
//   draw_starmap     the software path: pixels through the pixel-list slot;
//                    the view render calls it before the scene while the
//                    view's stars are on and no background callback is set.
//   draw_starmap_3d  the 3D path: points at the far plane through the point
//                    batch slot; installed as the renderer's background
//                    callback on 3D hardware.
// Both have the renderer's View_callback form (no arguments, nothing answered).
//
// A refused file leaves no stars and is not read again until free_starmap;
// starmap_error() then says what was wrong. Main thread only.
#pragma once

#include "core/fileio.h"

#include <cstdint>

struct sColour;

constexpr const char* STARMAP_FILE = "STARMAP.FSM";
constexpr std::int32_t STARMAP_OCTANTS = 8;
constexpr std::int32_t STAR_COLOURS = 64;
constexpr std::int32_t STAR_BATCH = 65;
constexpr std::int32_t STARMAP_MAX_STARS = 100000;  // per octant

struct sStar {
    std::int16_t x, y, z;
    std::int16_t spare;  // read and kept, not drawn
};

extern std::int32_t starmap_loaded;
extern std::int32_t star_step;  // 2, 3 or 5: every star_step-th star is drawn

// Builds the star colours, then reads the file (STARMAP_FILE through
// data_spath when path and name are null). 1 when read; 0 for a missing file,
// a header other than "STARMAP 2", or a count or star line that does not
// read; a refused file leaves no stars.
std::int32_t load_starmap(const spath* path, const char* name);
void draw_starmap();
void draw_starmap_3d();
// Frees the stars and allows the next draw to read the file again; answers
// the hidden-octant count of the last draw.
std::int32_t free_starmap();

// What the last refused load found wrong; empty after a good one.
const char* starmap_error();
// The stars of octant k (0..7), and their number; null and 0 outside 0..7.
const sStar* star_octant(std::int32_t k, std::int32_t* count);
// Star colour i (0..63).
const sColour* star_colour(std::int32_t i);
// The octant counts of the last draw.
std::int32_t stars_visible_octants();
