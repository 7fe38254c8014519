// Sled: a moving robot with four gun arms, each fired at its own gun-node
// event of the robot's animation ("gun_node_1" .. "gun_node_4") with its own
// reload timing and burst count: two light guns and two heavy ones. Its
// modes are the Robot's. Main thread only.
#pragma once

#include "Code/actors/robot.h"

constexpr int SLED_ARMS = 4;

struct sSled_class : sRobot_class {
    Gun_arm arms[SLED_ARMS];
};

struct sSled : sRobot {
    Gun_arm_state arm_states[SLED_ARMS];
};

extern sClass* sled_class;

sClass* define_sled_class();
sSled* sled_of(Object_id id);
