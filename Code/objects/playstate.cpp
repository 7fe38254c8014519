/*
 * Holds the shared play state and its start values, with no logic of its own: the program begins
 * in no world, with START_GAME selected and the controls free.
 */
#include "Code/objects/playstate.h"

std::int32_t current_selection = START_GAME;
std::int32_t current_world = WORLD_NONE;
std::int32_t previous_world = WORLD_NONE;
std::int32_t saved_flag = 0;
std::int32_t chosen_save_slot = 0;
std::int32_t replay_episode = 0;

std::int32_t controls_frozen = 0;
std::int32_t steering_frozen = 0;
std::int32_t player_dead = 0;
std::int32_t death_timer = 0;
std::int32_t break_up_done = 0;
std::int32_t game_over = 0;
std::int32_t level_loaded = 0;
std::int32_t level_start_counter = 0;

std::int32_t frontend_result = ENTER_GUI;

std::int32_t strafe_bits = 0;
std::int32_t yaw_left_in = 0, yaw_right_in = 0, pitch_key_in = 0;
std::int32_t rclock_in = 0, raclock_in = 0;
std::int32_t joystrafe_held = 0, look_around_held = 0, roll_held = 0;
std::int32_t zoom_timer = 0;
std::uint32_t last_taunt_clock = 0;
bool taunt_played = false;
std::int32_t volume_room_check = 1;
std::int32_t hat_angle = -1;
std::int32_t control_z = 0, control_x = 0, control_r = 0, control_t = 0;
// Its defaults come from the member initialisers in the header, so the craft constants are usable
// before any file is read.
Player_constants player_constants;

std::int32_t alternative_cockpit = 0;
std::int32_t throttle_axis_on = 0;
std::int32_t use_hat = 1;
std::int32_t shapes_one_folder = 0;
