// Motion with collision: moves one moving object by its velocity for the
// frame, in sub-steps, against the collision boxes and against everything the
// 3D view holds (static polygons, other objects' shapes), pushes it back out
// of what it touched, reflects and damps its velocity and reports how hard it
// hit.
//
// The collision geometry is the current frame's view: build the view (draw)
// before moving. Sends `do_hit` (sub-step vector) to the mover on contact
// (non-zero: the mover dealt with it), `treat_as_solid` (mover) to the owners
// of shapes the test sphere reaches, and `add_accel` (normal / 16) after a
// bounce off the view. Main thread only.
#pragma once

#include "core/symbol.h"
#include "Graph/gmath.h"

#include <cstdint>

// Filled by each world test and read afterwards (robots read the last object).
struct Collision_scratch {
    Object_id last_collision_object;  // owner of the last other shape offered
    std::int32_t contact_count;
    std::int32_t deepest_penetration;
    std::int32_t test_radius;
    Object_id mover;
    GVector normal_sum;
    GVector centre;
};
extern Collision_scratch collision_scratch;

// radius 0 means 2048; elasticity in 256ths (0 stops, 256 and above mirror).
// Answers the impact (0 when nothing was bounced off). A radius too small for
// a sub-step of at least one unit (below 4 for the player's craft, 2 for
// others) is refused: the object is not moved and the answer is 0.
std::int32_t move_with_collision(Object_id id, std::int32_t radius, std::int32_t elasticity);
// Mirrors v in the plane of the unit normal n when v points into it; answers
// the (negative) dot, 0 and v unchanged otherwise.
std::int32_t reflect_velocity(GVector& v, const GVector& n);
