// The Troop family: troopers and flying robots made from Troop (Troop2,
// Troop3, Ntroop, Repair, Repair2, Flyer, Delta, Delta1..6, SpaceDelta,
// SpaceDelta2, SpaceDelta3, Shark, DeepOne, Streaker, Dragon).
//
// Troop is a child of Robot; every other member is a copy of an earlier
// member (copy_class), so its parent is Robot too and it has Troop's methods
// unless it registers its own. Each fires its main gun; every member's death
// breaks it into debris.
//
// A Dragon read from a world file leaves the world at once but stays alive
// as the kept Dragon, until release_kept_dragon brings it back fading in;
// a kept Dragon read from a state file is kept again.
// Main thread only.
#pragma once

#include "Code/actors/robot.h"

extern sClass* troop_class;
// The Dragon held out of the world, 0 when none.
extern Object_id kept_dragon;

// Makes the family (after Reaper).
sClass* define_troop_class();
// Brings the kept Dragon into the world, awake and fading in; nothing when
// there is none.
void release_kept_dragon();
