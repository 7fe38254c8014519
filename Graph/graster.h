// Raster dispatch: the draw callbacks of shape and polygon elements and the
// polygon paths under them.
//
// For each polygon the cheapest path the element's clip flags allow is taken
// (no clipping, far, near, sides only, or subdivision); back faces are
// rejected, the texture and mip level chosen, the projected vertices built and
// shaded, and the polygon, line or point handed to the driver. All paths run
// inside render state 2 with the element's matrix current. Single thread only.
#pragma once

#include <cstdint>

#include "Graph/gview.h"

constexpr int RASTER_MAX_VERTICES = 24;

std::int32_t draw_shape_element(GElement* e, std::int32_t depth, std::int32_t radius);
std::int32_t draw_polygon_element(GElement* e, std::int32_t depth, std::int32_t radius);
std::int32_t draw_gpolygon_chain(GPolygon* first);
std::int32_t draw_gpolygon(GPolygon* p);
std::int32_t draw_gpolygon_far(GPolygon* p);
std::int32_t draw_gpolygon_clipped(GPolygon* p);
std::int32_t draw_gline(GPoint* a, GPoint* b, const GVector& normal, const sColour& colour);
// The list of the chain's polygons ordered for viewing from (pitch, heading).
sList_node* polygon_order(GShape* shape, GAngle pitch, GAngle heading);
// Links the polygons held by the list into a chain; answers the first.
GPolygon* list_to_chain(sList_node* list);
// drv_select_texture(none), and forgets the current texture.
void raster_select_no_texture();
// Sets the drawing state as the element callbacks do (tests and subdivision).
void raster_begin_element(const GElement* e);
