// The level frame: one frame of play (draw, control, update, sound, overlays,
// recording or playback, present, pacing) and the death and level-end checks
// that decide the dispatcher's next selection; sim_start, which sets play up
// at program start; the frame clamps and the pacing. (The view border's
// geometry is in Code/objects/visual.h, the deferred shape release of world
// changes in Code/objects/utils.h.)
//
// What the frame calls of modules built elsewhere goes through frame_hooks
// (Code/net/shellhooks.h; an empty slot does nothing and answers 0), as the
// dispatcher's calls go through shell_hooks. Main thread only.
#pragma once

#include <cstdint>

#include "Code/net/shellhooks.h"
#include "Code/objects/playstate.h"
#include "Code/shell/dispatch.h"

// Flags of the level (the others are in Code/objects/playstate.h).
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


void levelframe_reset_state();
