// Barriers that decide by speed, and fans.
//
// An F_door lets through whatever reaches it faster than its opening speed
// (a force field, a membrane, a pane), perhaps damaging it or sending it a
// message on the way, and bounces anything slower. Movers meet it through
// `treat_as_solid` (1 collide, 0 pass). A Fan is three objects made together
// by the Fan's reader: the visible spinning blades, an invisible F_doorFan
// over the disc the blades sweep (opening speed 0, deadly damage) and a Wind
// volume blowing through it. Shooting the fan door destroys all three. A
// message a door sends to what passes (":sym") is never one whose methods
// take pointers. Main thread only.
#pragma once

#include "Code/objects/reporter.h"

struct sF_door : sReporter {
    sSymbol* sym;  // sent to what passes with (door, val); null none
    std::int32_t val;
    std::int32_t b_hit;      // damage to what bounces
    std::int32_t open_hit;   // damage to what passes
    std::int32_t open_speed; // a mover passes when faster than this
    std::int32_t invisible;
    std::int32_t invincible;
};

struct sFan : sK_mobile {
    std::int32_t rot_speed;   // angle units per hundredth of a second about z
    std::int32_t kill_flags;  // 1: the blades break into debris when the fan dies
};

struct sF_doorFan : sF_door {
    Object_id fan;
    Object_id wind;
};

extern sClass* f_door_class;
extern sClass* fan_class;
extern sClass* f_doorfan_class;

sClass* define_f_door_class();
// Fan, then F_doorFan.
sClass* define_fan_classes();

sF_door* f_door_of(Object_id id);
sFan* fan_of(Object_id id);
sF_doorFan* f_doorfan_of(Object_id id);
