/*
 * Runs one whole program life inside a single call. The set-up function fills `app`, the command
 * line then edits it, and the engine modules, window and graphics are built from the result before
 * the main loop runs and teardown follows. State passes between the steps through `app` and the
 * globals: app_graphics_up, pre_init_called and post_init_called record how far start-up got.
 * Steps 2 to 4 may simply return because no module is set up yet; later failures end through
 * stop(), which runs framework_stop_callback only once step 17 has registered it.
 */
#include "framework/app.h"

#include <cstdarg>

#include "core/list.h"
#include "core/pool.h"
#include "core/random.h"
#include "core/stop.h"
#include "core/symbol.h"
#include "framework/app_loop.h"
#include "framework/app_window.h"
#include "platform/dialog.h"
#include "platform/window.h"

sApplication app;

std::int32_t app_quit = 0;
std::int32_t app_running = 0;
std::int32_t app_active = 0;
std::int32_t app_paused = 0;
std::int32_t app_in_menu_loop = 0;
std::int32_t app_network = 0;
std::int32_t app_exit_code = 0;
Plat_window* app_main_window = nullptr;
void* app_instance = nullptr;
std::int32_t app_graphics_up = 0;
std::int32_t app_option_c = 0, app_option_gm = 0, app_option_gt = 0, app_option_m = 0;

namespace {

// Both are set when their step is passed, even if the hook itself is null, so a program may supply
// a tidy-up hook without the matching init hook.
bool pre_init_called = false;
bool post_init_called = false;

// Start-up step 1: the hook words from window_message_hook through
// no_default_paint are cleared; the menu name becomes an empty text.
void clear_hooks()
{
    // Fields outside this range, such as pre_init, frame_hook and gconfig, keep what an earlier
    // run left until the set-up function writes them.
    app.menu_name = "";
    app.window_message_hook = nullptr;
    app.menu_build_hook = nullptr;
    app.menu_state_hook = nullptr;
    app.menu_command_hook = nullptr;
    app.spare_word1 = 0;
    app.no_startup_picture = 0;
    app.spare_word2 = 0;
    app.pause_hook = nullptr;
    app.resume_hook = nullptr;
    app.paint_paused_hook = nullptr;
    app.alt_enter_hook = nullptr;
    app.paint_startup_hook = nullptr;
    app.paint_quit_hook = nullptr;
    app.no_default_paint = 0;
}

// A process runs WinMain once; tests run it again and again, so the globals
// go back to their values at program start.
void reset_framework_state()
{
    app_quit = app_running = app_active = app_paused = app_in_menu_loop = app_network = 0;
    app_exit_code = 0;
    app_main_window = nullptr;
    app_graphics_up = 0;
    app_option_c = app_option_gm = app_option_gt = app_option_m = 0;
    pre_init_called = post_init_called = false;
    app_loop_reset();
}

// Empties the queue but discards WM_QUIT, so unlike app_pump_messages it changes neither
// app_exit_code nor the remembered quit.
void pump_once()
{
    Plat_msg msg;
    while (plat_peek_message(&msg, true))
        if (msg.message != WM_QUIT)
            plat_dispatch_message(msg);
}

// Run once by stop() after start-up step 17; it calls no program hook.
void framework_stop_callback()
{
    // Cleared first: with it at 0, a pause or resume during the teardown skips the program's
    // pause_hook and resume_hook.
    app_running = 0;
    // Testing and clearing the flag keeps a stop() raised late in shutdown from tidying the
    // graphics a second time.
    if (app_graphics_up) {
        svc_tidyup_graphics();
        app_graphics_up = 0;
    }
    app_destroy_window();
    flash_window_remove();
    app_snapshot_drop();
    plat_post_quit(app_exit_code);
    pump_once();
}

// Every modal dialog of the program, the start-up session dialog included,
// runs paused, with the game clock stopped.
void dialog_pause(int on)
{
    // Pauses nest: a dialog opened while an inactive window holds depth 1 raises it to 2, and
    // closing it returns to 1, still paused.
    app_pause(on ? 1 : 0);
}

// The player chose not to play: a deliberate end, not a failure.
[[noreturn]] void stop_deliberately(const char* caption, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vstop_titled(0, caption, format, args);
}

}  // namespace

std::int32_t WinMain(App_setup setup, void* instance, const char* command_line, std::int32_t show_state)
{
    // Must come before the set-up function and the command line, whose changes to these globals it
    // would wipe out.
    reset_framework_state();
    // A quit taken anywhere in the run ends it; the next run starts without one.
    struct Run_quits {
        // Tied to scope, so the early returns below forget the quit as well as the normal end
        // does.
        Run_quits() { app_remember_quits(true); }
        ~Run_quits() { app_remember_quits(false); }
    } run_quits;
    clear_hooks();                                                      // 1
    if (!setup || !setup())                                             // 2
        return app_exit_code;
    if (app_find_previous_instance())                                   // 3
        return app_exit_code;
    // Needs the set-up function's work: -N looks at app.session_guid, and words unknown to the
    // framework go to the program's hooks.
    if (!app_parse_command_line(command_line))                          // 4
        return app_exit_code;
    app_running = 0;                                                    // 5
    app_instance = instance;
    plat_dialog_set_pause_hook(dialog_pause);
    if (!flash_window_create(instance))
        stop("Unable to create flash bitmap window");
    random_seed(plat_time_seconds());                                   // 6
    mem_init();                                                         // 7
    list_init_pools();
    sym_setup();
    app_reset_clock();
    svc_input_setup();
    svc_object_table_setup();
    // last_tick is 0 again, so unless a pause moves it first, the first frame counts as 10 ms and
    // game_clock goes from 1 to 2.
    app_reset_clock();
    svc_colour_buffers_alloc();
    sym_make_constants();
    frame_functions_setup();
    svc_virtual_input_setup();
    svc_fileio_setup();
    if (app.pre_init)                                                   // 8
        app.pre_init();
    pre_init_called = true;
    // The flash window is down while the session dialog shows and is created again afterwards, so
    // step 11 has one to remove on either path.
    if (app_network) {                                                  // 9
        flash_window_remove();
        const char* error = "";
        if (!svc_network_start(&error))
            stop("Unable to initialise network play\n%s", error);
        // The network is closed by hand here, because the stop callback is not yet registered and
        // does not close it in any case.
        if (!svc_network_session_dialog(app.session_guid, app.session_guid_size)) {
            svc_network_close();
            stop_deliberately("Exiting", "No network session selected");
        }
        if (!flash_window_create(instance))
            stop("Unable to create flash bitmap window");
    }
    if (!app_create_window(instance, show_state)) {                     // 10
        flash_window_remove();
        stop("Unable to initialise main game window");
    }
    flash_window_remove();                                              // 11
    plat_invalidate(app_main_window);
    plat_update_window(app_main_window);
    svc_enumerate_display_devices();                                    // 12
    // Runs after the command line, so the hook sees the options' values in gconfig and has the
    // last word on them.
    if (app.graphics_config)                                            // 13
        app.graphics_config(&app.gconfig);
    if (app.menu_build_hook) {                                          // 14
        app_create_menu_bar();
        app.menu_build_hook();
        plat_invalidate(app_main_window);
        plat_update_window(app_main_window);
    }
    // Each failure lets mode_failure alter gconfig for another try. The hook must answer 0 when it
    // has no more choices, or the loop goes on.
    while (!svc_setup_graphics(app.gconfig)) {                          // 15
        if (!app.mode_failure || !app.mode_failure(&app.gconfig))
            stop("Unable to initialise graphics system,\nplease check system configuration and ensure\n"
                 "that the latest version of Direct X and drivers\nhave been installed.\n");
    }
    app_clear_screens();                                                // 16
    // Read after the loop, since mode_failure may have changed the size. For 640 x 480 the limits
    // are 4 to 635 and 4 to 475.
    svc_set_clip_and_view_window(4, app.gconfig.width - 5, 4, app.gconfig.height - 5);
    app_graphics_up = 1;
    add_stop_callback(framework_stop_callback);                         // 17
    svc_setup_shape("");
    svc_object_system_init();
    // Graphics are up but app_running is still 0, so a dialog opened by this hook pauses without
    // calling pause_hook or taking a snapshot.
    if (app.post_init)                                                  // 18
        app.post_init();
    post_init_called = true;
    app_running = 1;                                                    // 19
    // A hook may have set app_quit already; the loop is then skipped and the full shutdown still
    // runs.
    if (!app_quit)
        app_main_loop();

    if (app_main_window) {                                              // shutdown 1
        plat_invalidate(app_main_window);
        plat_update_window(app_main_window);
    }
    pump_once();
    app_running = 0;                                                    // 2
    // Teardown mirrors start-up: post_tidyup still has graphics and window, while pre_tidyup runs
    // after both are gone.
    if (post_init_called && app.post_tidyup)                            // 3
        app.post_tidyup();
    if (app_graphics_up) {                                              // 4
        svc_tidyup_graphics();
        app_graphics_up = 0;
    }
    app_destroy_menus();                                                // 5
    app_destroy_window();                                               // 6
    app_snapshot_drop();                                                // 7
    if (pre_init_called && app.pre_tidyup)                              // 8
        app.pre_tidyup();
    if (app_network)                                                    // 9
        svc_network_close();
    svc_fileio_tidyup();                                                // 10
    svc_input_tidyup();
    freesym();
    svc_colour_buffers_free();
    frame_functions_tidyup();
    flash_window_remove();                                              // 11
    // The pump copies the wparam of the WM_QUIT it takes into app_exit_code, which is then
    // returned.
    plat_post_quit(app_exit_code);                                      // 12
    app_pump_messages();
    plat_dialog_set_pause_hook(nullptr);
    return app_exit_code;
}
