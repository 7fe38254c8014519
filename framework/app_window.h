// The framework's window layer: the main window and its window procedure,
// the menu-bar helpers, the framework's command line and the start-up
// picture window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/menu.h"
#include "platform/window.h"

// 1 when done, 0 on failure.
std::int32_t app_create_window(void* instance, std::int32_t show_state);
void app_destroy_window();  // the framework's own window; an adopted one is handed back
std::intptr_t app_window_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam);
std::intptr_t app_default_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam);
// 1 when another instance of `app.name` runs (it has been asked to come forward).
std::int32_t app_find_previous_instance();
// 1 to go on, 0 to end the program. Unknown options stop.
std::int32_t app_parse_command_line(const char* text);
// A program's arguments as one command line for WinMain. A word that names an
// existing absolute path is quoted, since a leading '/' introduces an option.
std::string app_command_line(int argc, const char* const* argv);
// KORV_NET_PORT in the environment, when it holds a port (1 to 65535), is the
// port the program's sessions listen on and are looked for at, so that a run
// beside other programs (tests of other builds) can keep to a port of its
// own. A program's main calls it before WinMain.
void app_net_port_from_environment();
// The client rectangle of the main window in screen coordinates.
Plat_rect app_client_rect();

// Menu helpers, all on the main window's menu bar.
void app_enable_menu_item(std::uint32_t command_id, std::int32_t enable);
void app_check_menu_item(std::uint32_t command_id, std::int32_t check);
void app_append_menu_item(std::int32_t submenu_position, std::uint32_t command_id, const char* text);
Plat_menu app_append_popup(const char* title);
void app_draw_menu_bar();
// Makes the empty menu bar of start-up; destroys the popups and the bar at shutdown.
void app_create_menu_bar();
void app_destroy_menus();

// The start-up picture window.
std::int32_t flash_window_create(void* instance);
void flash_window_remove();
bool flash_window_exists();
// The 320 x 240 picture (0x00RRGGBB, top row first) painted where no hook paints.
const std::uint32_t* startup_picture();
constexpr std::int32_t STARTUP_PICTURE_W = 320, STARTUP_PICTURE_H = 240;

// Clears the whole screen surface and presents it, twice.
void app_clear_screens();

// Values of framework options that other modules own until they take them.
extern std::int32_t app_texture_detail;  // -T
extern std::int32_t app_ramp_size;       // -FT
extern char app_card_vendor[64];         // -FD, cut to 63 characters
