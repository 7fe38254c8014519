// Control integration: once per frame of play the state the command handlers
// left (turn keys, strafe bits, held modifiers), the four analog axes, the hat
// and the mouse become three turn rates for the player's craft and thrust
// messages sent to it. Also the joystick's response curves, mouse steering
// with the cursor held in the window and put back on its centre, look-around,
// the zoom timer and the screen border. Main thread only.
#pragma once

#include <cstdint>

#include "core/input.h"
#include "platform/cursor.h"

// The turn rates handed to the craft this frame (it scales them by frame_step).
extern std::int32_t yaw_input, pitch_input, roll_input;
extern std::int32_t pitch_mouse_in;
extern std::int32_t rudder_axis_on;  // 1: the rudder axis thrusts sideways
// Look-around in angle units: pitch -5460..5460, yaw -16384..16384.
extern std::int32_t &view_pitch_offset, &view_yaw_offset;  // view_angles[0] and [1]
extern std::int32_t yaw_curve[256], pitch_curve[256];

// Mouse steering.
extern Plat_cursor_rect mouse_clip_rect;
extern std::int32_t mouse_offset_x, mouse_offset_y;  // -100..100
extern std::int32_t mouse_moved, skip_next_move, cursor_released;
extern std::int32_t key_config_open;  // the key configuration window is up

// The screen border and the projection it gives.
extern std::int32_t border_x, border_y;
extern float base_projection_scale;  // 2.0 at start

// The curves from the craft constants; the base controls' set-up calls it.
void build_response_curves();
// An axis value through a curve: index 255 from 32640 up, else |a| >> 7;
// negative for a <= 0.
std::int32_t curve_lookup(const std::int32_t* curve, std::int32_t a);

void update_control();

void setup_mouse_steering();
void reclip_mouse();
void toggle_mouse_steering();
std::int32_t release_mouse_clip(std::int32_t release);
std::int32_t mouse_steer_event(Mouse_event* event);
// Recomputes mouse_clip_rect from the main window's client area.
void compute_mouse_clip_rect();

// Border 0..7 in sixteenths of the screen: border widths, projection centre,
// zoom, the 2D clip window and the 3D view window.
void apply_border(std::int32_t value);
// shrink (+1) and enlarge (-1): both buffers cleared first, visuals applied again.
void change_border(std::int32_t by);

// Back to the start values (the tests use it between cases).
void steering_reset_state();
