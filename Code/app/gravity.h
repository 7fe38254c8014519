// Gravity volumes: Gravity adds a fixed acceleration to the objects inside,
// Robgravity (a copy of Gravity's class) also pushes their velocity by a
// twentieth of it each frame, and Pgravity pulls towards its own position
// with a force that falls with distance. Main thread only.
#pragma once

#include "Code/app/volume.h"

struct sGravity : sVolume {
    GVector g;  // added to the acceleration each frame
};

struct sPgravity : sVolume {
    std::int32_t g;  // strength of the pull
};

extern sClass* gravity_class;
extern sClass* robgravity_class;
extern sClass* pgravity_class;

// Gravity, then Robgravity as its copy.
sClass* define_gravity_class();
sClass* define_pgravity_class();
