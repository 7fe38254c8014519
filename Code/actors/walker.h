// Walking robots: Walker, and the Ed family (Ed, EdJr, Ed2, Edjr2) of
// walkers with two gun arms.
//
// After each move a walker probes the ground straight below it (150 units
// at most): it stands on the ground at its class's ride_height, leans to
// follow the slope, stamps on the object it stands on (stomp_damage each
// probe) and falls when the ground is 1024 or more below its riding height,
// dying after ten seconds of falling. Without ground in reach it keeps its
// height. Its own view elements are never its ground.
//
// The Ed family fires only from its arms: the main arm at the animation's
// gun-node events, the mini gun sweeping and firing through the weapon
// operation at its mini-gun-node events; the "ac_" keys of "roco.dat" tune
// the main arm. Main thread only.
#pragma once

#include "Code/actors/robot.h"

struct sWalker_class : sRobot_class {
    std::int32_t stomp_damage;
    std::int32_t ride_height;
};

struct sEd_class : sWalker_class {
    Gun_arm arm;   // the main arm
    Gun_arm mini;  // the mini gun
};

struct sWalker : sRobot {
    std::int32_t fall_time;  // hundredths of a second falling; 0 on the ground
};

struct sEd : sWalker {
    Gun_arm_state arm_state, mini_state;
};

extern sClass* walker_class;
extern sClass* ed_class;

// Makes Walker (after the Turret family), then the Ed family.
sClass* define_walker_class();
sClass* define_ed_class();
sWalker* walker_of(Object_id id);
sEd* ed_of(Object_id id);
// The ground probe; answers 1 while the walker falls.
std::int32_t walker_keep_to_surface(Object_id id);
