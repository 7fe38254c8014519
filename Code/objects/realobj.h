// Physical objects: Realobj, the base class of the game's destructible
// objects (reporters and through them robots, switches and generators,
// doors, pickups, craft). It keeps an activation count, a side and the damage
// taken, turns impulses into velocity by its mass, turns a hard shock into a
// hit on itself, and leaves a wreck when it is killed.
//
// The wreck is made through new_deadobj_hook, which the wreck class fills when
// it is registered; while it is empty no wreck is made. Main thread only.
#pragma once

#include "Code/objects/kmobile.h"

constexpr int DEAD_SHAPE_SIZE = 32;  // 31 characters and the terminator

struct sRealobj_class : sK_mobile_class {
    std::int32_t default_kill_type;
};

struct sRealobj : sK_mobile {
    std::int32_t active;  // activation count; may go below 0
    std::int32_t kill_type;
    std::int32_t side;
    std::int32_t damage;
    char dead_shape[DEAD_SHAPE_SIZE];  // wreck shape, empty for none
    std::int32_t dead_strength;
    std::int32_t dead_life;  // frame_step units, 0 none; not in state files
    std::int32_t mass;       // 0 counts as 128
    std::int32_t shock_threshold;
    std::int32_t shock_divisor;
    std::int32_t impulsed;
    Object_id linked_object[2];  // made and owned by the door classes
};

extern sClass* realobj_class;

sClass* define_realobj_class();

sRealobj* realobj_of(Object_id id);

// Makes the wreck of a killed object: its position is taken from `from`;
// answers the wreck, 0 for none.
using New_deadobj_hook = Object_id (*)(Object_id from, const GVector& velocity, const GMatrix& matrix,
                                       std::int32_t strength, std::int32_t life, const char* shape);
extern New_deadobj_hook new_deadobj_hook;
