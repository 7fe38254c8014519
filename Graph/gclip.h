// Polygon clipper: cuts the outline of one view polygon against the far
// distance, the near plane and the four sides of the view window.
//
// The raster dispatch runs one pass per boundary pair over the outline and
// calls an edge operation for every edge with an end outside that boundary.
// An operation answers 0 (emit nothing), 1 (emit A, possibly replaced by its
// clipped copy) or 2 (emit A, then B replaced by the copy where the edge leaves
// the visible side). Replacement never writes into the polygon's own points:
// new points and texture pairs come from scratch pools of 32 that the raster
// dispatch rewinds before each polygon. When a polygon would need more, the
// pools report an overflow and that polygon is not drawn this frame.
//
// Textured edges are cut in view space so texture pairs follow the true 3D
// fraction; untextured side edges are cut on the screen.
#pragma once

#include <cstdint>

#include "Graph/gview.h"

constexpr int CLIP_SCRATCH = 32;

struct Clip_end {
    GPoint* p;
    GTexpair* t;  // null for untextured outlines
};

void clip_reset_scratch();
bool clip_scratch_overflowed();

std::int32_t clip_edge_far_textured(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_near_textured(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_x_textured(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_y_textured(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_far(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_near(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_x(Clip_end& a, Clip_end& b);
std::int32_t clip_edge_y(Clip_end& a, Clip_end& b);

// Clips a line against every boundary. The two points are changed in place
// (callers hand in copies of shared points). Answers 0 (nothing visible), 1 (a
// single visible point, written to `first` and made the first point) or 2 (a
// segment; both ends written). Each triple is screen x, y and depth; either
// may be null.
std::int32_t clip_segment(GPoint& a, GPoint& b, std::int32_t* first, std::int32_t* second);
