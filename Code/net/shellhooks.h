// The shell's two hook tables: shell_hooks, what the dispatcher and the
// frames call of the screens, the controls, the save games, the craft and the
// network game; frame_hooks, what one frame of play calls of the engine and
// the modules built elsewhere. An empty slot does nothing and answers 0. They
// are declared here, below the shell, because the network game's frame and
// start call them too; the shell's binding step fills them. Main thread only.
#pragma once

#include <cstdint>

#include "Code/objects/slots.h"
#include "Code/objects/visual.h"
#include "World/object.h"

// What a controller is asked to do.
enum Controller_op : std::int32_t { CTRL_GET_VARS, CTRL_SET_VARS, CTRL_INIT_LISTS, CTRL_RESET, CTRL_GET_RESET_BASE };

constexpr std::int32_t CREDITS_ROWS = 50;
constexpr std::int32_t CREDITS_ROW_CHARS = 48;
constexpr std::int32_t CREDITS_FRAME_MS = 100;

struct Screen_point {
    std::int32_t x, y;
};

struct Shell_hooks {
    // Worlds and objects.
    void (*world_reset)();
    void (*clear_screens)();
    void (*world_kill_all)();
    void (*destroy_dynamic_objects)();
    void (*mark_static_objects)();
    std::int32_t (*world_has_objects)();
    void (*switching_worlds)();  // `switching_worlds` to every object of the world list
    void (*flush_world_queues)();
    void (*kill_particles)();    // the Stardust objects and the liquid particles
    // Controllers: a new Gamectrl (0 when none could be made); a send.
    Object_id (*new_controller)();
    std::int32_t (*controller_send)(Object_id controller, Controller_op op);
    // After a load: the controllers of the file, GUI first (0 when missing).
    Object_id (*listed_controller)(std::int32_t index);
    // The frames.
    void (*sim_start)();
    std::int32_t (*sim_frame)();
    std::int32_t (*play_frame)();
    std::int32_t (*net_frame)();
    // Controls and menus.
    void (*setup_gui_controls)();
    void (*setup_sim_controls)();
    void (*setup_base_controls)();
    void (*end_play_controls)();  // the level's keys go when its play ends
    void (*load_save_slots)();
    void (*show_menu_bar)(std::int32_t on);
    // The player's craft.
    void (*recreate_player)(std::int32_t create, std::int32_t announce);
    void (*setup_cockpit)();
    void (*player_continued)();
    void (*player_setposn_zero)();
    std::int32_t (*player_exists)();
    std::int32_t (*player_hud_mode)();
    void (*set_player_hud_mode)(std::int32_t mode);
    // Replays, loads and saves: each of these answers the next selection.
    std::int32_t (*replay_active)();   // a replay is recorded or played
    std::int32_t (*replay_playing)();
    void (*end_recording)();           // journal stopped, recording finished, file closed
    std::int32_t (*replay_load)();
    std::int32_t (*load_game)();
    std::int32_t (*save_game)(std::int32_t then_sim);
    // Level loading (the level's world file from the data folder; 0 failed).
    std::int32_t (*load_level_file)(const char* name);
    void (*after_level_file)();  // anim cache, robnav, room exclusions, FORCE list, overlay reset
    void (*force_textures)();    // the level's FORCE list, after a load
    void (*build_room_neighbours)();
    void (*play_level_start_voice)();
    // Music.
    std::int32_t (*music_mode_set)();
    void (*music_reapply)();  // sets the CD music mode again
    void (*music_stop)();     // stops the CD track without its end-of-track callback
    void (*frontend_music)();
    // The network game.
    std::int32_t (*net_game_start)();
    void (*net_game_stop)();
    std::int32_t (*load_network_level)(const char* file, const char* net_file);
    // Screens (the screens module).
    void (*show_picture)(const char* name);       // both buffers
    void (*show_picture_once)(const char* name);
    void (*show_briefing)(std::int32_t episode, std::int32_t level);
    void (*progress_begin)(const char* world_file);
    void (*progress_end)();
    // Pictures, text and presenting for the closing screens. A picture that
    // cannot be loaded is null and is not drawn.
    void* (*load_picture)(const char* name);
    void (*free_picture)(void* picture);
    void (*draw_picture_fullscreen)(void* picture);
    void (*select_font)(const char* name);
    void (*draw_text)(std::int32_t x, std::int32_t y, const char* text);  // green
    void (*draw_text_centred)(std::int32_t y, const char* text);
    void (*draw_stars)(const Screen_point* points, std::int32_t count, std::int32_t white);
    void (*clear_screen)();
    void (*present)();
    void (*screen_size)(std::int32_t* width, std::int32_t* height);
    std::int32_t (*read_credits)(char rows[][CREDITS_ROW_CHARS], std::int32_t max_rows);
    // High scores and the cheat mark.
    std::int32_t (*hiscore_place)(std::uint32_t score);  // 0 no place
    void (*show_hiscore_table)(std::int32_t place);
    std::int32_t (*cheat_used)();
    void (*clear_cheat)();
    // Time and keys.
    std::uint32_t (*ticks)();
    void (*wait_ms)(std::uint32_t ms);
    std::int32_t (*typed_char)();  // 0 or -1 for none
    void (*flush_typed)();
    std::int32_t (*random)();
};
extern Shell_hooks shell_hooks;

#define SHELL_HOOK(name, ...) call_hook(shell_hooks.name __VA_OPT__(, ) __VA_ARGS__)

struct Frame_hooks {
    // Graphics changes and the window.
    std::int32_t (*apply_graphics_change)(std::int32_t* width, std::int32_t* height);  // 0 failed
    void (*apply_view_geometry)(const View_geometry& g, std::int32_t width, std::int32_t height);
    void (*texture_options)();     // texture detail and graphics options pending
    void (*poll_maximized)();      // sets window_maximized (0 in full screen)
    void (*show_maximized)();      // a window shown maximized again when window_maximized
    void (*open_options_sheet)();  // the sheet asked for at the start
    // The frame.
    void (*world_draw)();
    void (*cdaudio_update)();
    void (*animate_surfaces)();
    void (*apply_visuals)();       // the viewpoint's visuals, or the hit flash's
    void (*visuals_unapplied)();   // the next apply_visuals sets every setting again
    std::int32_t (*view_has_stars)();
    void (*render_view)(std::int32_t stars);
    void (*camera_indicator)();    // the fixed-camera or replay indicator, skipped when missing
    void (*update_control)();
    void (*world_update)();
    void (*setup_alerts)();
    void (*update_volumes)();
    void (*liquid_particles_step)();
    void (*room_exclusions)();
    void (*flush_queues)();
    void (*start_camera)();        // display_level 20 and the level-start camera
    void (*update_viewpoint)();    // update_viewpos, else the viewer moved to the viewpoint
    void (*frontend_viewpoint)();  // the viewer always moved to the viewpoint
    void (*update_listener)();
    void (*sound_update)();        // the sound frame, dead ids pruned, lights, object sounds
    // The debug overlays: mode 1 the robots, navigation and the craft's
    // data; mode 2 the frame rate, textures and every drawn object; mode 3
    // the volumes.
    void (*target_overlays)();     // draw_debug_overlay to the targets list
    void (*robot_info)();          // the robot under inspection
    void (*event_messages)(std::int32_t x, std::int32_t y);
    void (*robnav_overlays)();     // draw_debug_overlay to the robnav nodes
    void (*robnav_info)();         // the node under the edit cursor
    void (*player_data)(std::int32_t x, std::int32_t y);
    void (*frame_rate_overlay)();
    void (*texture_stats)(std::int32_t x, std::int32_t y);
    void (*object_overlays)();     // draw_debug_overlay to every drawn World
    void (*volume_overlay)();
    void (*draw_2d_hud)();
    void (*record_frame_end)();
    void (*screenshot)();
    void (*present)();
    void (*present_and_pace)();  // frame_present_and_pace of the level frame
    std::uint32_t (*ticks)();
    void (*wait_ms)(std::uint32_t ms);
    // Replay playback: the next frame's number (below 1 at the end), and
    // whether further queued replays follow.
    std::int32_t (*replay_frame)();
    std::int32_t (*replay_queue_left)();
    void (*replay_sound_frame)();
    std::int32_t (*craft_shows_body)();
    // The death and level end.
    void (*death_begin)();         // display_level 12, chase camera, death sound
    void (*break_up)();            // free_cockpit
    void (*break_up_voice)();      // the announcer at the break-up in live play
    void (*end_sounds)();          // all sound instances killed, object sounds emptied
    void (*game_over_screen)();    // next-level state cleared, "gameover.sur", high scores
    void (*level_end_screen)();    // store ship, display_level 14, render, HUD, present
    std::int32_t (*next_level)();
    void (*play_outro)();
    // sim_start's parts.
    void (*open_sound)();          // mixer, sample folder, volumes, game sounds
    void (*play_intro)();          // "korv.sur" and the logo films when "Intro" is on
    void (*load_frontend)();       // the front-end world, rooms, the player, lights
    void (*view_setup)();          // view range 350 units, no background or overlay function
};
extern Frame_hooks frame_hooks;
#define FRAME_HOOK(name, ...) call_hook(frame_hooks.name __VA_OPT__(, ) __VA_ARGS__)
