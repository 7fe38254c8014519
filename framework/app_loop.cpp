#include "framework/app_loop.h"

#include <cstdlib>
#include <cstring>

#include "core/list.h"
#include "core/pool.h"
#include "framework/app.h"
#include "framework/app_window.h"

std::int32_t game_clock = 1;
std::int32_t frame_time = 1;
std::int32_t frame_ms = 10;
std::int32_t frame_count = 0;
std::int32_t frame_rate = 100;
std::int32_t app_cursor_hide = 0;

namespace {

std::uint32_t last_tick = 0;  // 0: none yet
std::int32_t clock_stop_depth = 0;
std::uint32_t stop_tick = 0;

std::int32_t pause_depth = 0;
// The inactive window: none (the window is active), paused (its share of
// the pause depth is held), or playing on in a network session.
enum class Inactive { none, paused, playing };
Inactive inactive = Inactive::none;
bool restore_picture = false;
// A quit the pump took in this program run: every later pump answers it too,
// so that a loop inside a film, a briefing or a frame which takes the quit
// leaves it for the loops around it. Outside a run (and at its end) a quit is
// taken once, as before.
bool remember_quits = false;
bool quit_taken = false;

sList_node* frame_functions = nullptr;

App_snapshot snapshot;
bool snapshot_held = false;

// The trace channel of this module does nothing in this build.
void trace(const char*) {}

// The clock of the real-window tests (KORV_TEST_CLOCK=ms, KORV_TEST_FRAMES=n
// in the environment): the tick count starts at 100000 and moves on by ms
// after each frame, and after n frames the loop draws no more, so that the
// window keeps showing frame n until the program is told to end.
std::uint32_t test_ticks = 0;
std::int32_t test_step_ms = 0;
std::int32_t test_frames_left = -1;  // -1: no limit

void read_test_clock()
{
    test_step_ms = 0;
    test_frames_left = -1;
    const char* clock = std::getenv("KORV_TEST_CLOCK");
    if (!clock || std::atoi(clock) <= 0)
        return;
    test_step_ms = std::atoi(clock);
    test_ticks = 100000;
    plat_set_tick_source([] { return test_ticks; });
    if (const char* frames = std::getenv("KORV_TEST_FRAMES"); frames && std::atoi(frames) > 0)
        test_frames_left = std::atoi(frames);
}

bool frames_held() { return test_frames_left == 0; }

bool in_network_session() { return app_network && svc_network_session_open(); }

// Frames are made while the window is active, or while a network session
// is open, and nothing else holds the application.
bool frames_run() { return (app_active || in_network_session()) && !app_paused && !app_in_menu_loop; }

void frame_done()
{
    if (test_step_ms <= 0)
        return;
    test_ticks += static_cast<std::uint32_t>(test_step_ms);
    if (test_frames_left > 0)
        --test_frames_left;
}

}  // namespace

void app_reset_clock()
{
    game_clock = 1;
    frame_time = 1;
    frame_ms = 10;
    frame_count = 0;
    frame_rate = 100;
    last_tick = 0;
    clock_stop_depth = 0;
}

void app_frame_timing()
{
    if (clock_stop_depth > 0)
        return;
    const std::uint32_t now = plat_tick_count();
    if (last_tick == 0)
        last_tick = now - 10;
    std::uint32_t ms = now - last_tick;  // unsigned, so a wrap of the tick count stays harmless
    if (ms < 10)
        ms = 10;
    if (ms > 1000)
        ms = 1000;
    frame_ms = static_cast<std::int32_t>(ms);
    ++frame_count;
    frame_time = frame_ms * 100 / 1000;
    game_clock += frame_time;
    last_tick = now;  // time beyond the clamp is dropped
    frame_rate = 1000 / frame_ms;
}

void app_pause_clock(std::int32_t on)
{
    if (on) {
        if (clock_stop_depth++ == 0)
            stop_tick = plat_tick_count();
    } else if (clock_stop_depth > 0) {
        if (--clock_stop_depth == 0)
            last_tick += plat_tick_count() - stop_tick;
    }
}

std::int32_t app_pause_steps()
{
    if (pause_depth++ != 0)
        return 0;
    if (app_graphics_up && app_running && !app_quit && !snapshot_held && svc_restore_surfaces()) {
        App_screen_lock lock;
        if (svc_lock_screen(&lock)) {
            app_snapshot_take(lock);
            svc_unlock_screen(&lock);
        }
    }
    app_pause_clock(1);
    if (app_running && app.pause_hook)
        app.pause_hook();
    app_paused = 1;
    if (app_graphics_up)
        svc_switch_gdi(1);
    app_cursor_hide = 0;
    return 1;
}

std::int32_t app_resume_steps()
{
    if (pause_depth == 0 || --pause_depth != 0)
        return 0;
    if (app_graphics_up)
        svc_switch_gdi(0);
    if ((app.gconfig.flags & 0x04) && app_main_window) {
        plat_invalidate(app_main_window);
        plat_update_window(app_main_window);
    }
    svc_keyboard_resync();
    app_pause_clock(0);
    if (app_running && app.resume_hook)
        app.resume_hook();
    app_paused = 0;
    app_cursor_hide = 1;
    restore_picture = true;
    return 1;
}

std::int32_t app_pause(std::int32_t on) { return on ? app_pause_steps() : app_resume_steps(); }

std::int32_t app_pause_depth() { return pause_depth; }

namespace {

// Holds the inactive window's pause while no network session is open, and
// lifts it while one is: a session opened while its dialogs had the focus,
// or closed while the window was inactive, moves the window between the two.
void follow_network_session()
{
    const bool session = in_network_session();
    if (inactive == Inactive::paused && session) {
        inactive = Inactive::playing;
        app_resume_steps();
    } else if (inactive == Inactive::playing && !session) {
        inactive = Inactive::paused;
        app_pause_steps();
    }
}

}  // namespace

void app_set_active(std::int32_t active)
{
    if (active == app_active)
        return;
    app_active = active;
    if (active) {
        if (inactive == Inactive::paused)
            app_resume_steps();
        inactive = Inactive::none;
    } else if (in_network_session()) {
        inactive = Inactive::playing;
    } else {
        inactive = Inactive::paused;
        app_pause_steps();
    }
}

std::int32_t app_pump_messages()
{
    Plat_msg msg;
    while (plat_peek_message(&msg, true)) {
        if (msg.message == WM_QUIT) {
            app_exit_code = static_cast<std::int32_t>(msg.wparam);
            quit_taken = remember_quits;
            return 1;
        }
        plat_dispatch_message(msg);
    }
    return quit_taken ? 1 : 0;
}

void app_main_loop()
{
    while (!app_quit) {
        app_frame_timing();
        follow_network_session();
        if (!frames_run() || frames_held()) {
            plat_wait_message();
            if (app_pump_messages())
                return;
            continue;
        }
        if (app.idle_hook)
            app.idle_hook();
        else if (!app.frame_hook)
            plat_wait_message();
        if (app_pump_messages())
            return;
        if (app_quit || !frames_run())
            continue;
        if (app_network)
            svc_network_receive();
        frame_functions_update();
        svc_input_poll();
        if (app.frame_hook && svc_restore_surfaces()) {
            if (restore_picture && app_snapshot_restore())
                restore_picture = false;
            app.frame_hook();
            frame_done();
        }
    }
}

std::int32_t frame_functions_setup()
{
    if (frame_functions) {
        trace("Setup frame functions called when already setup");
        return 1;
    }
    list_init_pools();
    frame_functions = list_new();
    return 1;
}

void frame_functions_update()
{
    if (!frame_functions) {
        trace("Update frame functions called when module not setup");
        return;
    }
    for (sList_node* n = frame_functions->next; n != frame_functions; n = n->next) {
        auto* f = reinterpret_cast<sFrame_function*>(n->data);
        const std::int32_t now = (f->flags & FRAME_FN_FRAMES) ? frame_count : game_clock;
        if (f->next_due > now)
            continue;
        f->function(f->value, game_clock - f->last_call);
        if (f->flags & FRAME_FN_ONE_SHOT) {
            n = list_unlink(n);
            block_free(f, sizeof(sFrame_function));
        } else {
            f->last_call = game_clock;
            f->next_due = now + f->period;
        }
    }
}

void frame_functions_tidyup()
{
    if (!frame_functions)
        return;
    while (std::uintptr_t d = list_pop_head(frame_functions))
        block_free(reinterpret_cast<void*>(d), sizeof(sFrame_function));
    list_free(frame_functions);
    frame_functions = nullptr;
}

sFrame_function* add_frame_function(Frame_function function, std::intptr_t value, std::int32_t period,
                                    std::int32_t flags)
{
    if (!frame_functions || !function)
        return nullptr;
    auto* f = static_cast<sFrame_function*>(block_alloc(sizeof(sFrame_function)));
    if (!f)
        return nullptr;
    const std::int32_t now = (flags & FRAME_FN_FRAMES) ? frame_count : game_clock;
    *f = {function, value, game_clock, now + period, period, flags};
    list_push_tail(reinterpret_cast<std::uintptr_t>(f), frame_functions);
    return f;
}

bool app_snapshot_held() { return snapshot_held; }

const App_snapshot& app_snapshot() { return snapshot; }

bool app_snapshot_take(const App_screen_lock& lock)
{
    app_snapshot_drop();
    if (!lock.bits || lock.width <= 0 || lock.height <= 0 || lock.bytes_per_pixel <= 0)
        return false;
    const std::int32_t row = lock.width * lock.bytes_per_pixel;
    if (lock.pitch < row)
        return false;
    snapshot.pixels.resize(static_cast<std::size_t>(row) * lock.height);
    const auto* src = static_cast<const std::uint8_t*>(lock.bits);
    for (std::int32_t y = 0; y < lock.height; ++y)
        std::memcpy(&snapshot.pixels[static_cast<std::size_t>(y) * row], src + static_cast<std::size_t>(y) * lock.pitch,
                    static_cast<std::size_t>(row));
    snapshot.width = lock.width;
    snapshot.height = lock.height;
    snapshot.row_bytes = row;
    std::memcpy(snapshot.format, lock.format, sizeof snapshot.format);
    snapshot.plat_format = lock.plat_format;
    snapshot_held = true;
    return true;
}

bool app_snapshot_write_back(const App_screen_lock& lock)
{
    if (!snapshot_held)
        return false;
    const bool same = lock.bits && lock.width == snapshot.width && lock.height == snapshot.height &&
                      lock.width * lock.bytes_per_pixel == snapshot.row_bytes && lock.pitch >= snapshot.row_bytes &&
                      std::memcmp(lock.format, snapshot.format, sizeof snapshot.format) == 0;
    if (same) {
        auto* dst = static_cast<std::uint8_t*>(lock.bits);
        for (std::int32_t y = 0; y < snapshot.height; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * lock.pitch,
                        &snapshot.pixels[static_cast<std::size_t>(y) * snapshot.row_bytes],
                        static_cast<std::size_t>(snapshot.row_bytes));
    }
    app_snapshot_drop();
    return true;
}

std::int32_t app_snapshot_restore()
{
    if (!app_graphics_up || !app_running || app_quit)
        return 0;
    if (!snapshot_held)
        return 1;
    App_screen_lock lock;
    if (!svc_lock_screen(&lock))
        return 0;  // keeps the picture for the next frame
    app_snapshot_write_back(lock);
    svc_unlock_screen(&lock);
    return 1;
}

void app_snapshot_drop()
{
    snapshot.pixels.clear();
    snapshot.pixels.shrink_to_fit();
    snapshot_held = false;
}

bool app_snapshot_paint()
{
    if (!snapshot_held || snapshot.plat_format == Plat_pixels::indexed8)
        return false;  // an 8-bit picture is painted from the last shown frame instead
    return plat_window_present(snapshot.pixels.data(), snapshot.width, snapshot.height, snapshot.row_bytes,
                               snapshot.plat_format);
}

void app_remember_quits(bool on)
{
    remember_quits = on;
    quit_taken = false;
}

void app_loop_reset()
{
    read_test_clock();
    app_reset_clock();
    pause_depth = 0;
    inactive = Inactive::none;
    restore_picture = false;
    app_cursor_hide = 0;
    app_snapshot_drop();
}
