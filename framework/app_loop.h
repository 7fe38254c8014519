// The main loop, the game clock and frame timing, the nesting pause with its
// picture of the last frame, and the list of periodic frame functions.
//
// Time passes only here: each pass measures the frame (10..1000 ms), advances
// game_clock in hundredths of a second and, when the application is active
// and not paused, runs the program's idle and frame hooks. Pauses nest: the
// program's modal dialogs, window deactivation and menu tracking share one
// depth, and the clock stands still while any of them holds.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/app_services.h"

extern std::int32_t game_clock;  // hundredths of a second
extern std::int32_t frame_time;  // hundredths added by the last frame
extern std::int32_t frame_ms;    // length of the last frame, 10..1000
extern std::int32_t frame_count;
extern std::int32_t frame_rate;  // 1000 / frame_ms
extern std::int32_t app_cursor_hide;  // the window procedure hides the cursor while set

void app_reset_clock();
void app_frame_timing();
void app_pause_clock(std::int32_t on);
// 1 when the state changed (outermost pause or outermost resume), else 0.
std::int32_t app_pause(std::int32_t on);
// The pause and resume steps themselves, shared with the window procedure's
// deactivation and menu tracking; each answers 1 at the outermost step.
std::int32_t app_pause_steps();
std::int32_t app_resume_steps();
std::int32_t app_pause_depth();
// The window became active (1) or inactive (0). An inactive window pauses
// the application, except while a network session is open: the other
// players play on, so the loop keeps reading the network and making frames.
void app_set_active(std::int32_t active);
// Dispatches every waiting message; 1 when WM_QUIT arrived (or the queue
// failed), with app_exit_code set, and while quits are remembered, from then
// on for the rest of the program run.
std::int32_t app_pump_messages();
// A program run remembers the quit its pumps take, from its start to its
// end; either way a quit taken before is forgotten.
void app_remember_quits(bool on);
// Passes until app_quit is set or WM_QUIT arrives.
void app_main_loop();

// Frame functions: called with (value, game_clock - last call) when due.
using Frame_function = void (*)(std::intptr_t value, std::int32_t elapsed);
enum : std::int32_t {
    FRAME_FN_FRAMES = 1,    // counted in frame_count, else in game_clock hundredths
    FRAME_FN_ONE_SHOT = 2,  // removed after its call
};
struct sFrame_function {
    Frame_function function;
    std::intptr_t value;
    std::int32_t last_call;  // game_clock at the last call
    std::int32_t next_due;
    std::int32_t period;
    std::int32_t flags;
};
std::int32_t frame_functions_setup();  // 1
void frame_functions_update();
void frame_functions_tidyup();
// Registers a function due `period` frames or hundredths from now; null when
// the list is not set up or memory ran out.
sFrame_function* add_frame_function(Frame_function function, std::intptr_t value, std::int32_t period,
                                    std::int32_t flags);

// The picture of the last frame taken at the outermost pause. Rows are copied
// width x bytes-per-pixel each, stepping by the lock's pitch.
struct App_snapshot {
    std::vector<std::uint8_t> pixels;  // width x height x bytes per pixel, rows packed
    std::int32_t width = 0, height = 0, row_bytes = 0;
    std::uint8_t format[12] = {};
    Plat_pixels plat_format = Plat_pixels::rgb565;
};
bool app_snapshot_held();
const App_snapshot& app_snapshot();
// Takes the picture from a locked screen; false (nothing held) on a bad lock.
bool app_snapshot_take(const App_screen_lock& lock);
// Writes the picture back into a locked screen when its size and format
// match; the picture is dropped either way. False when nothing was held.
bool app_snapshot_write_back(const App_screen_lock& lock);
void app_snapshot_drop();
// The first frame after the outermost resume: the picture back into the
// screen surface. 0 when it must be tried again (graphics not ready, or the
// lock failed).
std::int32_t app_snapshot_restore();
// Back to the state at program start (WinMain does it first). With
// KORV_TEST_CLOCK=ms in the environment (the real-window tests) the tick
// count becomes a clock that starts at 100000 and moves on by ms after each
// frame; with KORV_TEST_FRAMES=n as well the loop draws no frame after the
// n-th and waits for messages, so that the window holds frame n.
void app_loop_reset();
// Paints the picture over the main window; false when none is held.
bool app_snapshot_paint();
