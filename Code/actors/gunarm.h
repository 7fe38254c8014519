// Robot movement and gun aiming: turning towards the steer point at the
// class's turn rates, flying to it, the reaction to a collision, the aim of a
// robot's main gun (leading a moving target) and the turning gun arms of the
// families with gun nodes.
//
// Matrix turns use 65536 per turn; the gun-arm angles stay in
// (-32760, 32760] and wrap by 65520. Products are taken in 64 bits. Main
// thread only.
#pragma once

#include "Code/actors/robot.h"

// Gun node frame of an animation: the arm's position in the robot's frame
// and its orientation, rebuilt by every aim_gun_arm.
struct Gun_node {
    GVector pos;
    GMatrix matrix;
};

// Gun-arm flags.
constexpr std::int32_t ARM_Y_SWEEP = 1;
constexpr std::int32_t ARM_X_SWEEP = 2;
constexpr std::int32_t ARM_WEAPON_OP = 4;

// Turns the robot towards steer_point; answers |heading| + |pitch| error.
std::int32_t robot_orientate(Object_id robot, std::int32_t* aligned, std::int32_t* distance);
// orientate, then ask for the speed (min_speed when far off the nose);
// answers the distance to steer_point.
std::int32_t robot_fly_to_pos(Object_id robot, std::int32_t speed, std::int32_t* aligned);
// Hits the player's craft for 100 when it is the struck object; answers 0.
std::int32_t robot_special_bounce(Object_id robot, Object_id struck);
// The aim of a shot from the muzzle at the target leading its velocity; the
// forward axis of *direction points along it. Stops with "bad target aim gun
// %d" for a target that is no K_mobile, "aim_gun A" for a speed of 0.
void aim_gun(const GVector& muzzle, Object_id target, std::int32_t speed, std::int32_t inaccuracy,
             GMatrix* direction);
std::int32_t step_angle_towards(std::int32_t a, std::int32_t b, std::int32_t limit, std::int32_t* on);
// Turns one arm towards the robot's target and fires it when ready.
void aim_gun_arm(Object_id robot, const Gun_arm* arm, Gun_arm_state* state, Gun_node* node, std::int32_t flags);
