// The Turret family: fixed gun emplacements made from Reaper (Turret,
// Turret1..3, NTurret, NTurret1..3, SpaceTurret, Gunner, QReaper).
//
// A turret never moves: its speeds and acceleration are 0, forces are
// dropped (add_accel only marks one pending) and add_velocity answers 0. It
// turns to its target and fires its gun arm at the gun-node events of its
// animation (Reaper's gun_node), and takes collisions without harm either way.
// Gunner and QReaper carry two collision boxes of their own; SpaceTurret
// works in space only and never sleeps. Main thread only.
#pragma once

#include "Code/actors/reaper.h"

extern sClass* turret_class;

// Makes the family (after Troop).
sClass* define_turret_class();
// A space turret's sleeping and patrol handler: straight into combat.
std::int32_t robot_state_alert(Object_id robot);
