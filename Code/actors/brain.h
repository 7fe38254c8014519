// Brain: a robot that never moves, with a main gun and two turning gun arms
// fired at the gun-node events of its animation ("gun_node1", "gun_node2"),
// waking without losing speed and resuming after a recoil.
//
// Also the pieces the robots with several arms share (Brain and Sled): the
// aim of arm n at an animation's gun-node event and the arms' state lines.
// Main thread only.
#pragma once

#include "Code/actors/robot.h"

constexpr int BRAIN_ARMS = 2;

struct sBrain_class : sRobot_class {
    Gun_arm arms[BRAIN_ARMS];
};

struct sBrain : sRobot {
    Gun_arm_state arm_states[BRAIN_ARMS];
};

extern sClass* brain_class;

sClass* define_brain_class();
sBrain* brain_of(Object_id id);

// The gun-node event of an animation (an sAnim_callback) aiming and firing
// one arm at the robot's target; the arm's new direction goes back into the
// animation's node. Nothing without a target or a record; answers 0.
Msg aim_arm_at_node(Object_id robot, const Gun_arm* arm, Gun_arm_state* state, Msg record);
// Robot's state lines, then each arm state in arm order.
Msg save_arm_states(Object_id robot, Msg file, const Gun_arm_state* states, int n);
Msg load_arm_states(Object_id robot, Msg file, Gun_arm_state* states, int n);
// The class data the robot classes of several arms and the stillbots set
// at registration, one row per class; the rest keep the Robot defaults.
struct Robot_class_values {
    std::int32_t max_speed, attack_speed, retreat_speed;
    std::int32_t accel;
    GVector max_rot;
    std::int32_t proj_type;
    GVector gun_offset;
    std::int32_t inaccurate_fire;
    GVector max_strafe, accel_strafe;
    std::int32_t max_damage;
    std::int32_t polygon_shatter;
    std::int32_t pursuit_level;
};
void set_class_values(sRobot_class* c, const Robot_class_values& v);
// The class's sound set: about to fire, wake up, hit, kill, motion.
void set_robot_sounds(sRobot_class* c, const char* const (&names)[ROBOT_SOUNDS]);
// Every arm's common values, then the table's own.
void set_arm_data(Gun_arm* arm, std::int32_t reload_time, std::int32_t proj_type, std::int32_t launch_speed,
                  std::int32_t x_rate, std::int32_t y_rate, std::int32_t x_limit, std::int32_t y_limit);
