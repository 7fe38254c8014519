// Switches: scenery that the player shoots or flies into to turn something
// on or off. A switch shows one of two shapes and flips at every hit, sending
// itself `activate` or `deactivate`; its Reporter event lists pass that on
// to what the level designer wired to it (a door's `open` or `toggle`, a
// moving wall's `do_step`). The activation count is the position: above 0
// active. Main thread only.
#pragma once

#include "Code/objects/reporter.h"

struct sShape;

// Longest shape name a switch may carry: the network record holds 19.
constexpr int SWITCH_SHAPE_NAME_MAX = 19;

struct sSwitch : sReporter {
    sShape* active_shape;    // the world file's shape
    sShape* inactive_shape;  // ":inactive_shape"
};

extern sClass* switch_class;

sClass* define_switch_class();
sSwitch* switch_of(Object_id id);
