// The level frame: one frame of play (draw, control, update, sound, overlays,
// recording or playback, present, pacing) and the death and level-end checks
// that decide the dispatcher's next selection; sim_start, which sets play up
// at program start; the view border and projection of a screen size; the
// frame clamps and the pacing; the deferred shape release of world changes.
//
// What the frame calls of modules built elsewhere goes through frame_hooks
// (an empty slot does nothing and answers 0), as the dispatcher's calls go
// through shell_hooks. Main thread only.
#pragma once

#include <cstdint>

#include "Code/shell/dispatch.h"

extern std::int32_t controls_frozen, steering_frozen;  // the commands read them

// Flags of the level.
extern std::int32_t player_dead;       // set by the craft when it is destroyed
extern std::int32_t death_timer;       // hundredths since death, 0 not started
extern std::int32_t break_up_done;
extern std::int32_t game_over;
extern std::int32_t level_loaded;      // set by load_episode_level
extern std::int32_t level_start_counter;
extern std::int32_t replay_pause;
extern std::int32_t frame_clear;
extern std::int32_t briefing_request;
extern std::int32_t graphics_change_pending;
extern std::int32_t debug_overlay_mode;  // 0..4; 4 draws nothing
extern std::int32_t replay_resume_flag;  // a quick save was made before the replay
extern std::int32_t menu_replay_mark;    // the replay was the last recording played from the menu
extern std::int32_t window_maximized;    // the main window was maximized at the last poll
extern std::int32_t replay_view_mode;    // during playback, for the options sheet: 1 body shown, 2 cockpit

constexpr std::int32_t BREAK_UP_TIME = 150;
constexpr std::int32_t GAME_OVER_TIME = 800;
constexpr std::int32_t FRAME_MIN_MS = 16;
constexpr std::uint32_t LEVEL_END_WAIT_MS = 10000;

// The frame's clamps: frame_time 2..18, frame_step = elapsed ms × 8 / 10 in 8..144.
struct Frame_clamp {
    std::int32_t frame_time, frame_step;
};
Frame_clamp clamp_frame(std::int32_t frame_time, std::uint32_t elapsed_ms);
// frame_time and frame_step clamped from frame_ms; frame_step added to step_clock.
void apply_frame_clamps();
// How long to wait so that a frame lasts at least 16 ms since the previous one.
std::uint32_t pacing_wait_ms(std::uint32_t now, std::uint32_t previous);

// The view border and projection of a screen: border size 0..7 sixteenths.
struct View_geometry {
    std::int32_t border_x, border_y;  // pixels
    std::int32_t view_width, view_height;
    double scale;
};
View_geometry view_geometry(std::int32_t width, std::int32_t height, std::int32_t border);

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

void bind_frame_engine_hooks();
// Frees the fixed-camera and replay marks the frame loaded (before the
// graphics shut down; the next run loads them again).
void free_frame_indicators();

// Steps shared with the front end: a pending graphics change, the texture
// and graphics options, the window-maximized poll every 64 frames.
void frame_setup_steps();
// The clamps, then drawing: the world, the CD, the surfaces, the visuals, the view.
void frame_draw_steps();
// Presents the frame and paces it to at least 16 ms since the previous one.
void frame_present_and_pace();

void sim_start();
std::int32_t sim_frame();
void player_death_sequence();
void sim_reset_lists();

// Shape files to release at the next world change.
void defer_shape_release(const char* name);
void release_deferred_shapes();
std::int32_t deferred_shape_count();

void levelframe_reset_state();
