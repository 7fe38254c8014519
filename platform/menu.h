// Menus: a model of menu bars and popups (text items, separators, nested
// popups, check and enable state) drawn as the main window's menu bar with
// Dear ImGui over the frame.
//
// Menus are handles; a handle of a destroyed menu is simply ignored, so
// destroying a bar and then its popups is harmless. Opening the bar posts
// WM_ENTERMENULOOP, each popup as it opens posts WM_INITMENUPOPUP (word
// parameter the popup, long parameter its position), choosing an item posts
// WM_EXITMENULOOP then WM_COMMAND with the item's id, and closing without a
// choice posts WM_EXITMENULOOP.
#pragma once

#include <cstdint>

using Plat_menu = std::int32_t;  // 0 is no menu

struct Plat_window;

Plat_menu plat_menu_create();
// Destroys the menu and the popups attached to it.
void plat_menu_destroy(Plat_menu menu);
bool plat_menu_valid(Plat_menu menu);

// An item's text may hold '&' before a mnemonic letter (not shown) and a tab
// before its shortcut text (shown at the right). False for a dead menu.
bool plat_menu_append_item(Plat_menu menu, std::uint32_t command_id, const char* text);
bool plat_menu_append_separator(Plat_menu menu);
bool plat_menu_append_popup(Plat_menu menu, Plat_menu popup, const char* title);
// The popup at a position of the menu; 0 when there is none.
Plat_menu plat_menu_popup_at(Plat_menu menu, std::int32_t position);
std::int32_t plat_menu_count(Plat_menu menu);

// By command id, searching nested popups. Answer the previous state
// (1 enabled / checked, 0 not), or -1 when no item has the id.
std::int32_t plat_menu_enable(Plat_menu menu, std::uint32_t command_id, bool enable);
std::int32_t plat_menu_check(Plat_menu menu, std::uint32_t command_id, bool check);
// Item state for tests and the shells: -1 when no item has the id.
std::int32_t plat_menu_enabled(Plat_menu menu, std::uint32_t command_id);
std::int32_t plat_menu_checked(Plat_menu menu, std::uint32_t command_id);

// The window's menu bar (0 for none) and whether it is shown. A shown bar
// takes plat_menu_bar_height() pixels at the top of the window.
void plat_window_set_menu(Plat_window* window, Plat_menu bar);
Plat_menu plat_window_menu(Plat_window* window);
void plat_window_show_menu_bar(Plat_window* window, bool shown);
// A full-screen window draws its shown bar over the picture only when told to.
void plat_window_menu_over_full_screen(Plat_window* window, bool drawn);
bool plat_window_menu_drawn_over_full_screen(Plat_window* window);
bool plat_window_menu_bar_shown(Plat_window* window);
std::int32_t plat_menu_bar_height();
// Redraws the bar at the next present or redraw.
void plat_draw_menu_bar(Plat_window* window);

// Whether a popup of the bar is open now.
bool plat_menu_open();

// Tests: acts as a click on the item with the id (posting the messages above
// as if its popup had been opened and the item chosen); false when no
// enabled item has it.
bool plat_menu_choose(Plat_window* window, std::uint32_t command_id);

// Called by the window module inside an ImGui frame.
void plat_menu_draw_bar(Plat_window* window, Plat_menu bar);
