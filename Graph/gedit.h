// Element editing: scaling, point normals for per-vertex shading, refreshed
// polygon normals after points moved, and breaking shapes into debris (one
// new element per polygon). New records come from the view pools. The lists
// the break operations return belong to the caller (list_free); the elements
// in them are live and bucketed, moved and removed like any other.
#pragma once

#include <cstdint>

#include "Graph/gview.h"

// Each distinct point once; the radius, ordering radius, centre offset and
// bounding box follow. Null ignored; answers 1.
std::int32_t scale_element(GElement* e, double factor);
std::int32_t compute_point_normals(GElement* e);
// Stops with "Element type is not E_SHAPE in refresh element".
std::int32_t refresh_element(GElement* e);
sList_node* break_shape_element(GElement* e, std::int32_t double_sided);
sList_node* break_split_element(GElement* e, std::int32_t double_sided);
// One piece of the source (debris): its points are re-centred on the
// polygon's centre, which the current matrix turns into the piece's position.
GElement* copy_polygon_element(GElement* source, const GPolygon* p, std::int32_t double_sided);
