// Waypoints: a small self-lit marker the player drops where the craft is, to
// find the place again. It turns slowly, hums, drifts with the volumes that
// push objects and can be shot to pieces. At most one marker is dropped per
// 12000 step units. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

struct sWaypoint : sK_mobile {
    std::int32_t damage_taken;
};

extern sClass* waypoint_class;
extern std::int32_t last_waypoint_drop;  // step_clock at the last drop

// The explosion of a marker shot to pieces (the effects module's); none: no
// explosion.
using Waypoint_explosion_hook = void (*)(const GVector& position, std::int32_t size, std::int32_t kind);
extern Waypoint_explosion_hook waypoint_explosion_hook;

sClass* define_waypoint_class();
// The craft's drop_waypoint: the marker's id, 0 when refused.
Msg drop_waypoint(Object_id craft);

void waypoint_reset_state();
