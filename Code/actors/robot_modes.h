// The robot mode handlers that the classes' mode tables point to, and the
// navigation steps of pursuit and flight: what a robot does in each mode.
//
// A handler takes the robot's id, reads its fields and class data, sets the
// point to steer for, the wanted local velocity and perhaps the next mode,
// may fire, and answers 1 (0 only for an object that is no robot). The
// target is always the player's craft; without one the fighting handlers do
// nothing more. Main thread only.
#pragma once

#include "Code/actors/robot.h"

std::int32_t robot_state_sleep(Object_id robot);
std::int32_t robot_state_patrol_here(Object_id robot);
std::int32_t robot_state_wake(Object_id robot);
std::int32_t robot_state_wake_keep_speed(Object_id robot);
std::int32_t robot_state_combat(Object_id robot);
std::int32_t robot_state_approach(Object_id robot);
std::int32_t robot_state_patrol(Object_id robot);
std::int32_t robot_state_wander(Object_id robot);
std::int32_t robot_state_recoil(Object_id robot);
std::int32_t robot_state_recoil_roll(Object_id robot);
std::int32_t robot_state_recoil_turn(Object_id robot);
std::int32_t robot_state_recoil_resume(Object_id robot);
std::int32_t robot_state_dying(Object_id robot);
std::int32_t robot_state_dead(Object_id robot);
std::int32_t robot_state_pursue(Object_id robot);
std::int32_t robot_state_rest(Object_id robot);

// 1 when a pursuit node is set up, -1 when the robot caught up with the end
// of the craft's trail (it is then set to COMBAT), 0 when nothing was found
// or it must wait.
std::int32_t navprev(Object_id robot);
std::int32_t find_flee_target(Object_id robot);
std::int32_t offscreen_pursuit(Object_id robot);
void push_off_body(Object_id robot, Object_id body);
// The shared sight check (budgeted); `ahead` looks only ahead unless the
// robot looks all round.
void robot_sight_check(Object_id robot, bool ahead);
// A new patrol leg around the centre with the given half sizes.
void robot_new_leg(Object_id robot, const GVector& half);
// The main gun's shot along aim_gun; the reload, noise and burst follow.
void robot_fire_main(Object_id robot);
// Tests: back to the start of the approach corners.
void robot_modes_reset_state();
