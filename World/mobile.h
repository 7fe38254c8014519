// The engine class Mobile: objects that move. It adds motion state to World and
// is the class whose objects are recorded and replayed frame by frame
// (position and orientation; the game's classes add their own items).
// Collision is left to the game: Mobile's own collision methods do nothing.
#pragma once

#include "World/base.h"

struct sMobile : sWorld {
    GVector prev;      // position before the last move
    GVector spin;      // three angle rates
    GVector velocity;  // position units per hundredth of a second
    std::int32_t speed;  // approximate
};

extern sClass* mobile_class;

sClass* define_mobile_class();

// Mobile's state items after World's; 1 on success, 0 on failure.
Msg mobile_save_state(Object_id id, Msg file);
Msg mobile_load_state(Object_id id, Msg file);
