// What the command bindings' handlers (Code/shell/controls.h) reach in the
// modules that serve them: the dialogs, the craft's insides, the network
// game. Declared here, below every module that fills a slot; each fills its
// slots in its subsystem's binding step. An empty slot does nothing and
// answers 0. Main thread only.
#pragma once

#include <cstdint>

#include "World/class.h"
#include "World/object.h"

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
