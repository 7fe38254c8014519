// Stationary robots: Stillbot and its copies StillbotP, Stillstat,
// StillPstat and Stilldyn. A stillbot never moves, turns or fires; it takes
// damage, dies with the robots' death effects (explosion, debris for the P
// variants, pickups, score, event lists) and can be targeted. Its still
// handler keeps its role lists in step with its environment instead of
// Robot.update's activity test.
//
// A Stillbot or StillbotP whose shape's first level holds at most six
// polygons becomes a Stillstat or StillPstat when read from the world file:
// those draw each polygon as a view element of its own. A stillbot with a
// larger shape lets movers through (treat_as_solid answers 0). Stilldyn
// never changes class. Main thread only.
#pragma once

#include "Code/actors/robot.h"

extern sClass* stillbot_class;
extern sClass* stillbotp_class;
extern sClass* stillstat_class;
extern sClass* stillpstat_class;
extern sClass* stilldyn_class;

// Most polygons of a shape drawn polygon by polygon.
constexpr std::int32_t STILLBOT_SIMPLE_POLYGONS = 6;

// Makes the five classes, in the order above; answers Stillbot.
sClass* define_stillbot_class();

// The handler of modes 0 to 4; it answers 0 (the robot is not moved) unless
// it killed a dormant dying robot.
std::int32_t robot_state_still(Object_id robot);
std::int32_t robot_state_still_dying(Object_id robot);
