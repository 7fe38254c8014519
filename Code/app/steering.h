// The per-frame control integration: turns what the command handlers left
// (turn keys, strafe bits, roll keys), the four bound axes and the hat into
// the three turn rates of the player's craft and into its thrust messages,
// pans the look-around view and counts the zoom down. Mouse steering is not
// integrated here. Main thread only.
#pragma once

#include <cstdint>

// The turn rates the craft reads in its update (scaled there by frame_step).
extern std::int32_t yaw_input, pitch_input, roll_input;
extern std::int32_t rudder_axis_on;  // 1: the rudder axis drives sideways thrust

// The response of an axis value through the curve of the given rate (YAW or
// PITCH) with the craft's joystick dead zone and sensitivity.
std::int32_t axis_response(std::int32_t value, std::int32_t rate);

void update_control();

void steering_reset_state();
