// Ray and sphere tests against the view elements: the game's collision
// geometry is the view itself. The distance buckets narrow each query to the
// elements near it; flagged (EF_NOT_HIT), callback and split-parent elements
// are never tested. Queries change nothing in the view. Shape elements are
// tested through their polygon chain in the order of the last draw.
#pragma once

#include <cstdint>

#include "Graph/gview.h"

// (element or polygon, distance in world units, normal) -> non-zero to accept.
using Sphere_callback = std::int32_t (*)(void* hit, std::int32_t distance, const GVector& normal);

enum : std::int32_t {
    SPHERE_POLYGON_CONTACT = 1,  // E_POLYGON elements by contact with their plane
    SPHERE_BOUNDS = 2,           // other elements by their bounding sphere
};

// The nearest hit within the range, or null; hit (and normal when given) are
// zero when nothing was hit.
GElement* ray_cast(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                   GVector* normal);
GElement* ray_cast_bounds(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                          GVector* normal);
GElement* ray_cast_polygons(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                            GVector* normal);
// The first element hit, in bucket order from the viewer outward.
GElement* ray_cast_any(const GVector& start, const GVector& direction, std::int32_t range, GVector& hit,
                       GVector* normal);
GElement* sphere_query(const GElement* skip, const GVector& centre, std::int32_t radius, std::int32_t mode,
                       Sphere_callback callback);
GPolygon* sphere_query_shape(const GElement* e, const GVector& centre, std::int32_t radius,
                             Sphere_callback callback);
// Whether a point (element units) lying in the polygon's plane is inside;
// points on an edge count as inside.
bool point_in_polygon(const GPolygon* p, const GVector& x);
bool point_in_polygon_coarse(const GPolygon* p, const GVector& x);
