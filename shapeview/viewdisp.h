// The viewer's drawing pieces: its own list of the lights it adds, a table of
// five colours with point and line colour hooks that replace the library's
// lighting, and small engine additions (light position and colour by handle,
// a pooled matrix set from angles, cursor clipping).
#pragma once

#include <cstdint>

#include "Graph/gmath.h"
#include "Graph/gmatrix.h"
#include "Graph/gsurface.h"

struct GPoint;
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

void light_set_position(std::int32_t handle, const GVector& position);
void light_set_colour(std::int32_t handle, const sColour& colour);
GMatrix* new_angle_matrix(const GAngles& angles);
std::int32_t mouse_clip_cursor(std::int32_t on);
