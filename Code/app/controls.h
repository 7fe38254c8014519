// The game's command bindings. The game never reads buttons itself: three map
// files name the physical buttons of each command ("base.iom" during play,
// "sim.iom" in a level or network game, "gui.iom" in the front end) and this
// module binds the command names to handlers. A handler sends a message to
// the player's craft, changes a flag here or in another module, or asks the
// dispatcher for another selection through request_state_change. The axes
// and the hat are bound here; the level frame turns them into motion.
//
// What the handlers reach in modules built elsewhere (the network game, the
// craft's insides, the dialogs, the robnav graph) goes through control_links:
// an empty slot does nothing and answers 0. Main thread only.
#pragma once

#include <cstdint>

#include "World/class.h"
#include "World/object.h"

// Module state.
extern std::int32_t strafe_bits;  // 1 up, 2 down, 4 left, 8 right; cleared by the frame
extern std::int32_t yaw_left_in, yaw_right_in, pitch_key_in;
extern std::int32_t rclock_in, raclock_in;
extern std::int32_t joystrafe_held, look_around_held, roll_held;
extern std::int32_t zoom_timer;
extern std::uint32_t last_taunt_clock;
extern std::int32_t volume_room_check;  // 1 at start
extern std::int32_t hat_angle;          // the hat's direction, -1 centred
extern std::int32_t control_z, control_x, control_r, control_t;  // the four bound axes

// The craft constants the handlers read ("player.dat"; these are the defaults).
struct Player_constants {
    std::int32_t thrust = 600, yaw = 80, pitch = 80, roll = 80;
    std::int32_t vulnerable = 1;
    // The analog response (the steering module).
    std::int32_t joy_sensitivity = 64, joy_deadzone = 1000;
    std::int32_t thrust_deadzone = 10000, rudder_deadzone = 10000;
    std::int32_t strafe_mul = 8, strafe_div = 8;
};
extern Player_constants player_constants;

struct Control_links {
    std::int32_t (*quit_confirmed)();
    void (*start_video_record)();
    void (*open_save_load_dialog)(std::int32_t load_mode);
    void (*play_film)(const char* name);
    void (*show_briefing)();
    void (*open_help)();
    void (*read_params)();  // "roco.dat", "player.dat", "inertial.dat", then the craft's weapons
    void (*reset_overlay)();  // the overlay counter and text, the robnav cursor
    void (*robnav_edit)(std::int32_t op);
    void (*change_border)(std::int32_t by);
    std::int32_t (*menu_bar_shown)();
    std::int32_t (*flip_full_screen_menu_bar)();  // 1 in full screen, where it did what F12 does
    // The craft's insides.
    Object_id (*guided_projectile)();
    Object_id (*detonatable_projectile)();
    void (*end_projectile)(Object_id projectile);
    std::int32_t (*cloak_full)();
    Object_id (*mounted)(std::int32_t index);  // 0..3
    Object_id (*hud_panel)(std::int32_t index);  // 1 or 2
    std::int32_t (*flip_autolevel)();            // the new value
    void (*craft_view)(std::int32_t fixed_cams); // the menu's trailing view (0) or fixed cameras (1)
    Object_id (*menu_object)();                  // what the craft points at
    void (*toggle_sound_channels)();
    void (*update_menus)();
    // Sounds: played here only, or here and on every other machine.
    void (*play_game_sound)(const char* name, std::int32_t everywhere);
    // The network game.
    std::int32_t (*fire_holdoff)();
    std::int32_t (*team_allowed)(std::int32_t team);
    std::int32_t (*team_locked)();
    void (*net_configure)();
    void (*net_score_step)();
    void (*chat_open)();
    void (*cheat_box)();
    Msg (*display_level_record)();  // player slot 0's record, for display_level
    void (*toggle_version)();
    void (*toggle_profiling)();
};
extern Control_links control_links;

void setup_base_controls();
void setup_sim_controls();
void setup_gui_controls();
void tidyup_base_controls();
bool sim_controls_loaded();  // the level commands are bound
void tidyup_sim_controls();
void tidyup_gui_controls();

// The handler of the state-request commands (flags: request bits 0xFF00, slot
// in the rest).
void request_state_change(std::int32_t flags, std::int32_t state = 1);
void reset_overlay_state();
void read_various_params(std::int32_t user = 0, std::int32_t state = 1);

// The instructions text of the `instructions` command.
const char* instructions_text();

void controls_reset_state();  // as at program start, links emptied
