// What the robots draw over the view: the target bracket of the player's HUD
// (red while in weapon range, with the homing lock marker) and the debug
// overlay's bracket, labels and information columns. Main thread only.
#pragma once

#include "Code/actors/robot.h"

// The robot the debug overlay last chose to describe (0 none).
extern Object_id robot_info_choice;

// draw_overlay: the bracket, and homing_target to the craft; 1 when drawn.
std::int32_t robot_draw_overlay(Object_id robot);
// draw_debug_overlay: the debug bracket and labels; chooses the robot.
std::int32_t robot_draw_debug_overlay(Object_id robot);
// The columns of the robot's state at the right of the screen.
void draw_robot_info(Object_id robot);
