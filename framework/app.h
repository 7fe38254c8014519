// The application framework: the program entry WinMain, the order in which
// the engine modules are set up and torn down, and the one application record
// `app` through which a program (the game or the shape viewer) plugs in.
//
// The program hands WinMain one set-up function, which fills `app` with its
// name and hooks. The framework calls each hook at a fixed point of start-up,
// of the main loop, of window-message handling and of shutdown, and only when
// the hook is set.
#pragma once

#include <cstdint>

#include "framework/app_services.h"
#include "platform/window.h"

using App_hook = void (*)();
using App_word_hook = std::int32_t (*)(const char* text);  // nonzero: go on
using App_config_hook = void (*)(GConfig* config);
using App_mode_failure_hook = std::int32_t (*)(GConfig* config);  // nonzero: changed, try again
using App_message_hook = void (*)(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
using App_command_hook = void (*)(std::uint32_t command_id);
using App_paint_hook = void (*)(Plat_window* window);

struct sApplication {
    const char* name = "Orvo Application Framework";  // window class and title
    std::int32_t icon_id = 101;
    std::int32_t small_icon_id = 103;
    std::int32_t spare_resource_id = 104;
    App_word_hook option_hook = nullptr;    // an option word without its '-' or '/'
    App_word_hook argument_hook = nullptr;  // a plain word
    App_hook pre_init = nullptr;
    App_hook pre_tidyup = nullptr;          // only when pre_init was called
    App_config_hook graphics_config = nullptr;
    App_mode_failure_hook mode_failure = nullptr;
    App_hook post_init = nullptr;
    App_hook post_tidyup = nullptr;         // only when post_init was called
    App_hook idle_hook = nullptr;
    App_hook frame_hook = nullptr;
    const void* session_guid = nullptr;     // 16 bytes; -N needs it
    std::int32_t session_guid_size = 0;
    // WinMain sets menu_name to "" and clears window_message_hook through
    // no_default_paint before calling the set-up function.
    const char* menu_name = nullptr;
    App_message_hook window_message_hook = nullptr;
    App_hook menu_build_hook = nullptr;
    App_hook menu_state_hook = nullptr;
    App_command_hook menu_command_hook = nullptr;
    std::int32_t spare_word1 = 0;
    std::int32_t no_startup_picture = 0;
    std::int32_t spare_word2 = 0;
    App_hook pause_hook = nullptr;          // outermost pause while the loop runs
    App_hook resume_hook = nullptr;         // outermost resume while the loop runs
    App_paint_hook paint_paused_hook = nullptr;
    App_hook alt_enter_hook = nullptr;
    App_paint_hook paint_startup_hook = nullptr;
    App_paint_hook paint_quit_hook = nullptr;
    std::int32_t no_default_paint = 0;
    std::int32_t spare_word3 = 0;
    std::int32_t spare_word4 = 0;
    Plat_window* adopt_window = nullptr;    // an existing window to become the main window
    GConfig gconfig;                        // the display configuration
};

extern sApplication app;

// Framework globals.
extern std::int32_t app_quit;  // the program sets it to end the loop
extern std::int32_t app_running;
extern std::int32_t app_active;
extern std::int32_t app_paused;
extern std::int32_t app_in_menu_loop;
extern std::int32_t app_network;
extern std::int32_t app_exit_code;
extern Plat_window* app_main_window;
extern void* app_instance;
extern std::int32_t app_graphics_up;  // graphics set up (start-up step 16 reached)

// Framework values set by command-line options that nothing reads.
extern std::int32_t app_option_c, app_option_gm, app_option_gt, app_option_m;

// The program's set-up function: fills `app`; 0 ends the program at once.
using App_setup = std::int32_t (*)();

// The whole life of the program; answers the exit code. The command line is
// one text of words (the program name not included).
std::int32_t WinMain(App_setup setup, void* instance, const char* command_line, std::int32_t show_state);
