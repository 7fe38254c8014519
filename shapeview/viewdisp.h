// The viewer's drawing pieces: its own list of the lights it adds, a table of
// five colours with point and line colour hooks that replace the library's
// lighting, and small engine additions (light position and colour by handle,
// a pooled matrix set from angles, cursor clipping).
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "Graph/gsurface.h"

struct GElement;
struct GPoint;
struct GPolygon;
struct GVertex;

struct Viewer_light {
    GVector position;
    std::int32_t falloff_shift;
    sColour colour;      // all bytes 255 when none was given
    GVector direction;   // zero when none was given
    std::int32_t handle; // 1..10; 0 when the library's table was full
};

std::int32_t viewer_new_light_list();
std::int32_t viewer_free_lights();
// The record is owned by the list (or, when the table was full, by nobody:
// it is then a static cleared record).
Viewer_light* viewer_add_light(const GVector& position, const sColour* colour, std::int32_t falloff_shift,
                               const GVector* direction);
std::int32_t viewer_light_count();

std::int32_t viewer_set_colour(std::int32_t index, const sColour& colour);
void viewer_refresh_colours();
std::int32_t viewer_select_colour(std::int32_t index);
void viewer_colour_defaults();
void viewer_colour_mode(std::int32_t mode);
std::int32_t viewer_current_colour_mode();
std::int32_t viewer_pulse_colour();
const sColour& viewer_effective_colour(std::int32_t index);

void viewer_point_colour(const GPoint* point, const GVector& normal, GVertex* vertex);
void viewer_line_colour(const GPoint* a, const GPoint* b, const GVector& normal, GVertex* va, GVertex* vb);

// Depth-sorted drawing of a shape element (the -O option). Each frame the
// polygons are ordered by their depth range after the element's turn, the
// deepest first, and the element's chain keeps that order until the next
// frame (so the next sort starts from it).
struct Poly_depth {
    GPolygon* polygon;
    std::int32_t nearest, farthest;  // smallest and largest turned z of its points
};
// The sort's comparison over two Poly_depth records (as list data): nonzero
// puts `a` before `b`. It is no strict weak order: use it with list_sort only.
int viewer_depth_compare(std::uintptr_t a, std::uintptr_t b);
// On: the element draws through viewer_sorted_draw; off: through the
// library's shape draw. Only whole-shape elements change; null does nothing.
void viewer_set_sorted_draw(std::int32_t on, GElement* element);
std::int32_t viewer_sorted_draw(GElement* element, std::int32_t depth, std::int32_t radius);

void light_set_position(std::int32_t handle, const GVector& position);
void light_set_colour(std::int32_t handle, const sColour& colour);
GMatrix* new_angle_matrix(const GAngles& angles);
std::int32_t mouse_clip_cursor(std::int32_t on);
