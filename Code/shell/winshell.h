// The window shell: the game's window-message hook, the menu bar built from
// the string library, its states and commands, the quit confirmation and the
// screen grab. Main thread only.
#pragma once

#include <cstdint>

struct Plat_strings;

constexpr std::uint32_t WM_SCREEN_GRAB = 0x500;  // private: a grab after the menu closed
constexpr std::uint32_t LEVEL_MENU_BASE = 60000;  // + 100 x episode + level
constexpr std::int32_t QUIT_DIALOG = 112;

void game_window_hook(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void build_menus();
void update_menus();
void menu_command(std::uint32_t id);
std::int32_t quit_confirm();
// What a confirmed quit does: ends any network game, sets the application's
// quit flag and writes the settings.
void quit_without_asking();
// Writes the next "grab%02d.pcx" into the working folder; the window title names it.
void screen_grab();
// The help file of the language letter ("korvhelp.hlp", "korvhlpd.hlp",
// "korvhlpf.hlp") in a window; nothing when the data folder lacks it.
void open_help();
// The window's client area made the screen's size, its place kept; a
// maximised window is restored (restore 1) or maximised again (0) instead.
void size_window_to_screen(std::int32_t restore);

extern std::int32_t quit_confirmed;
extern std::int32_t grab_counter;
extern std::int32_t border_repaint, border_repaint_count;
extern std::int32_t voices_on;

void winshell_reset_state();
