// Polygon subdivision: large textured polygons of near elements are cut at
// the midpoints of their edges in view space, up to three levels deep, so the
// driver's screen-linear texture interpolation stays close to perspective.
// Every piece is drawn by draw_gpolygon, or draw_gpolygon_clipped when a point
// lies behind the near plane. No heap use: midpoints live in the recursion
// frames and pieces go through two static polygon records. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gview.h"

constexpr std::int32_t SUBDIVIDE_DEPTH = 3;
constexpr std::int32_t SUBDIVIDE_EXTENT = 1600;       // quarter pixels
constexpr std::int32_t SUBDIVIDE_NEAR_EXTENT = 8000;  // a piece reaching behind the near plane

std::int32_t draw_gpolygon_subdivided(GPolygon* p);
void subdivide_triangle(GPoint* p0, GPoint* p1, GPoint* p2, sSurface* texture, const GTexpair* tex,
                        std::int32_t depth);
void subdivide_quad(GPoint* p0, GPoint* p1, GPoint* p2, GPoint* p3, sSurface* texture, const GTexpair* tex,
                    std::int32_t depth);
void project_midpoint(GPoint* m, std::int32_t shift);
