// Navigation beacons: Navaid objects, invisible markers placed in a level to
// guide the player. While a beacon is active the cockpit HUD sends it
// draw_overlay each frame, and it marks its position on the screen with a
// pair of square brackets that grow as the viewer approaches; within the
// beacon's approach radius and inside the 90-degree cone of its forward axis
// the brackets change colour. Level logic switches beacons with activate and
// deactivate (event lists). Every beacon read from a world file joins
// navaids_list. Main thread only.
#pragma once

#include "Code/objects/kbase.h"

#include <cstdint>

struct sNavaid : sK_world {
    std::int32_t active;
    std::int32_t approach_radius;  // file units from the view object
};

extern sClass* navaid_class;

sClass* define_navaid_class();

// The half size of the brackets at a distance of d file units (d > 0) on a
// view of the given width.
std::int32_t navaid_bracket_size(std::int32_t d, std::int32_t view_width);
