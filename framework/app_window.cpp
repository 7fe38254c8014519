/*
 * Runs the program's main window, either one created here or one adopted from a host, along with
 * its menu bar and the start-up picture. Messages enter app_window_proc, which answers some itself
 * and hands the rest to app_default_proc; that feeds input and the program's hook before the
 * adopted window's old procedure or the platform default. The file-level variables tie the parts
 * together: who owns the window, the cached client rectangle, the bar with its popups, and whether
 * a paint is in progress. app_create_window sets up the window state that the later calls use, and
 * app_destroy_window either destroys the window or gives it back.
 */
#include "framework/app_window.h"

#include <vector>

#include "core/list.h"
#include "framework/app.h"
#include "framework/app_loop.h"

namespace {

// Non-null while an adopted window runs through app_window_proc; app_default_proc then forwards to
// it instead of to the platform default.
Plat_wndproc adopted_old_proc = nullptr;
// Decides in app_destroy_window between destroying the window and restoring its old procedure.
bool window_made_here = false;
// Cached copy, refreshed at creation and on WM_MOVE and WM_SIZE, so app_client_rect makes no
// platform call.
Plat_rect client_rect{};
Plat_menu menu_bar = 0;
sList_node* popups = nullptr;  // popup menus made by app_append_popup
// Set only around this file's own painting; WM_ERASEBKGND is swallowed while it is false.
bool painting = false;
Plat_window* flash_window = nullptr;

bool full_screen() { return (app.gconfig.flags & 0x02) != 0; }

// In full screen the rectangle is the whole screen from 0, 0, whatever the window itself reports.
void update_client_rect(Plat_window* window)
{
    if (full_screen()) {
        std::int32_t w = 0, h = 0;
        plat_screen_size(&w, &h);
        client_rect = {0, 0, w, h};
    } else {
        client_rect = plat_window_client_rect(window);
    }
}

// Paints the start-up picture, or the hook's picture, over the whole window.
void paint_fallback(Plat_window* window, App_paint_hook hook)
{
    painting = true;
    // The hook takes precedence; without one, app.no_default_paint leaves the window untouched.
    if (hook)
        hook(window);
    else if (!app.no_default_paint)
        plat_window_present(startup_picture(), STARTUP_PICTURE_W, STARTUP_PICTURE_H, STARTUP_PICTURE_W * 4,
                            Plat_pixels::xrgb8888);
    painting = false;
}

// Pauses the steps while a menu is open. A repeated message with the same state is ignored, so
// each pause is matched by one resume.
void menu_tracking(std::int32_t on)
{
    if (app_in_menu_loop == on)
        return;
    app_in_menu_loop = on;
    // A full-screen window already covers the screen and its bar is drawn over
    // the frame, so no placement is needed around the menu.
    if (on)
        app_pause_steps();
    else
        app_resume_steps();
}

}  // namespace

// Last stop for messages that app_window_proc did not answer itself. Input comes first, then the
// program's hook, so both still see a WM_CLOSE that goes no further.
std::intptr_t app_default_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam)
{
    svc_input_message(message, wparam, lparam);
    if (app.window_message_hook)
        app.window_message_hook(message, wparam, lparam);
    if (message == WM_CLOSE)
        return 0;  // the program decides through its hook
    if (adopted_old_proc)
        return plat_call_proc(adopted_old_proc, window, message, wparam, lparam);
    return plat_default_proc(window, message, wparam, lparam);
}

std::intptr_t app_window_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The old procedure is put back on the window first, but adopted_old_proc is cleared only
        // after app_default_proc has used it to forward this message. Returning here keeps the
        // message from being forwarded a second time.
        if (adopted_old_proc) {
            plat_window_set_proc(window, adopted_old_proc);
            std::intptr_t r = app_default_proc(window, message, wparam, lparam);
            adopted_old_proc = nullptr;
            plat_post_quit(0);
            app_main_window = nullptr;
            return r;
        }
        plat_post_quit(0);
        app_main_window = nullptr;
        break;
    case WM_MOVE:
    case WM_SIZE:
        update_client_rect(window);
        break;
    case WM_ACTIVATE: {
        // The low word holds the activation state and the high word the minimised flag, so a
        // wparam of 0x10000 counts as inactive.
        app_set_active((wparam & 0xFFFF) != 0 ? 1 : 0);
        break;
    }
    case WM_PAINT:
        // Checked before the graphics test, because a paused program draws no frames that would
        // repaint the window. The hook is tried first, then the saved snapshot, and a plain redraw
        // is the last resort.
        if (app_paused) {
            painting = true;
            if (app.paint_paused_hook)
                app.paint_paused_hook(window);
            else if (!app_snapshot_paint())
                plat_window_redraw();
            painting = false;
            return 0;
        }
        if (app_graphics_up && !app_quit)
            break;  // the frame itself repaints
        paint_fallback(window, app_quit ? app.paint_quit_hook : app.paint_startup_hook);
        return 0;
    case WM_ERASEBKGND:
        // Returning 1 reports the background as erased, so nothing is wiped over the picture
        // between frames.
        if (!painting)
            return 1;
        [[fallthrough]];
    case WM_SETCURSOR:
        // Shown again while the flag is clear, since the dialogs drawn over the
        // frame need the pointer.
        plat_set_cursor_hidden(app_cursor_hide != 0);
        break;
    case WM_GETMINMAXINFO:
        return 0;  // the platform keeps its own 10 x 10 minimum
    case WM_SYSKEYUP:
        // 13 is the Enter key, which arrives as a system key while Alt is held. The message still
        // goes on to the default procedure.
        if (wparam == 13 && app_running && app.alt_enter_hook)
            app.alt_enter_hook();
        break;
    case WM_COMMAND:
        if (app.menu_command_hook)
            app.menu_command_hook(static_cast<std::uint32_t>(wparam));
        break;
    case WM_SYSCOMMAND: {
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing: 0xF142 becomes 0xF140, SC_SCREENSAVE. Answering 0 stops the task list, screen
        // saver and monitor power-off from starting.
        const std::uintptr_t command = wparam & 0xFFF0;
        if (command == SC_TASKLIST || command == SC_SCREENSAVE || command == SC_MONITORPOWER)
            return 0;
        break;
    }
    case WM_INITMENUPOPUP:
        // Runs before the popup appears, so the hook can still enable or check its items.
        if (app.menu_state_hook)
            app.menu_state_hook();
        break;
    case WM_ENTERMENULOOP: menu_tracking(1); break;
    case WM_EXITMENULOOP: menu_tracking(0); break;
    default: break;
    }
    return app_default_proc(window, message, wparam, lparam);
}

// Adopts app.adopt_window when it is set, otherwise creates a window of the configured size. Only
// a failed creation returns 0, and app_main_window is then left as it was.
std::int32_t app_create_window(void* instance, std::int32_t show_state)
{
    app_instance = instance;
    Plat_window* window = app.adopt_window;
    if (window) {
        adopted_old_proc = plat_window_set_proc(window, app_window_proc);
        window_made_here = false;
    } else {
        // The bar's height is added to the configured height: 640 x 480 with a bar of 20 rows asks
        // for 640 x 500.
        std::int32_t w = app.gconfig.width, h = app.gconfig.height;
        // A menu bar is counted only when there will be one: WinMain always sets a (possibly empty) name.
        if ((app.menu_name && *app.menu_name) || app.menu_build_hook)
            h += plat_menu_bar_height();
        window = plat_window_create(app.name, app.name, PLAT_CENTRED, PLAT_CENTRED, w, h, PLAT_WS_OVERLAPPED,
                                    app_window_proc);
        if (!window)
            return 0;
        window_made_here = true;
    }
    app_main_window = window;
    plat_window_focus(window);
    plat_window_show(window, show_state);
    plat_update_window(window);
    // Fetched directly, since an adopted window may already be in place and send no move or size
    // message.
    update_client_rect(window);
    app_active = 1;
    // A registered name gives the same message number to every program that registers it, so a
    // listener elsewhere can pick up the window from wparam.
    const std::uint32_t start_debug = plat_register_message("WM_ZOBEX_START_DEBUG");
    plat_broadcast_message(start_debug, reinterpret_cast<std::uintptr_t>(window), 0);
    return 1;
}

// Does nothing once app_main_window is null, which is also the state WM_DESTROY leaves behind.
void app_destroy_window()
{
    if (!app_main_window)
        return;
    if (window_made_here) {
        plat_window_destroy(app_main_window);
    } else {
        plat_window_set_proc(app_main_window, adopted_old_proc);
        adopted_old_proc = nullptr;
    }
    app_main_window = nullptr;
    window_made_here = false;
}

std::int32_t app_find_previous_instance() { return plat_instance_claim(app.name) ? 0 : 1; }

Plat_rect app_client_rect() { return client_rect; }

// A second call reuses the existing bar. Without a window the bar is still made, and a later call
// attaches it.
void app_create_menu_bar()
{
    if (!menu_bar)
        menu_bar = plat_menu_create();
    if (app_main_window)
        plat_window_set_menu(app_main_window, menu_bar);
}

void app_enable_menu_item(std::uint32_t command_id, std::int32_t enable)
{
    plat_menu_enable(menu_bar, command_id, enable != 0);
}

void app_check_menu_item(std::uint32_t command_id, std::int32_t check)
{
    plat_menu_check(menu_bar, command_id, check != 0);
}

// The popup is chosen by its position in the bar, not by a command id.
void app_append_menu_item(std::int32_t submenu_position, std::uint32_t command_id, const char* text)
{
    plat_menu_append_item(plat_menu_popup_at(menu_bar, submenu_position), command_id, text);
}

Plat_menu app_append_popup(const char* title)
{
    Plat_menu popup = plat_menu_create();
    plat_menu_append_popup(menu_bar, popup, title);
    // The list is made with the first popup, and its pools must be set up before list_new.
    if (!popups) {
        list_init_pools();
        popups = list_new();
    }
    list_push_tail(static_cast<std::uintptr_t>(popup), popups);
    return popup;
}

void app_draw_menu_bar()
{
    if (app_main_window)
        plat_draw_menu_bar(app_main_window);
}

void app_destroy_menus()
{
    if (popups) {
        // list_pop_head gives 0 once the list is empty, which ends the loop.
        while (std::uintptr_t p = list_pop_head(popups))
            plat_menu_destroy(static_cast<Plat_menu>(p));
        list_free(popups);
        popups = nullptr;
    }
    if (menu_bar) {
        // The bar is taken off the window before it is destroyed, so the window never refers to a
        // dead menu.
        if (app_main_window)
            plat_window_set_menu(app_main_window, 0);
        plat_menu_destroy(menu_bar);
        menu_bar = 0;
    }
}

const std::uint32_t* startup_picture()
{
    // Built on the first call and not resized afterwards, so the returned pointer stays valid for
    // later paints.
    static std::vector<std::uint32_t> picture;
    if (picture.empty()) {
        // A quiet blue field with a lighter band across the middle.
        picture.resize(static_cast<std::size_t>(STARTUP_PICTURE_W) * STARTUP_PICTURE_H);
        for (std::int32_t y = 0; y < STARTUP_PICTURE_H; ++y) {
            for (std::int32_t x = 0; x < STARTUP_PICTURE_W; ++x) {
                // Blue runs from 64 in the top row to 191 in the bottom one (239 * 128 / 240 =
                // 127, plus 64).
                std::uint32_t b = 64 + static_cast<std::uint32_t>(y) * 128 / STARTUP_PICTURE_H;
                std::uint32_t g = static_cast<std::uint32_t>(x) * 48 / STARTUP_PICTURE_W;
                // Rows 105 to 135 form the band. Green reaches at most 47 + 96 = 143, so it stays
                // within its byte and never spills into red.
                if (y > 104 && y < 136)
                    g += 96;
                picture[static_cast<std::size_t>(y) * STARTUP_PICTURE_W + x] = (g << 8) | b;
            }
        }
    }
    return picture.data();
}

// Returns 1 also when the picture is switched off or already showing; 0 means only that the window
// could not be made.
std::int32_t flash_window_create(void*)
{
    if (app.no_startup_picture || flash_window)
        return 1;
    flash_window = plat_window_create("Orvo Flash Bitmap", "Orvo Flash Bitmap", PLAT_CENTRED, PLAT_CENTRED,
                                      STARTUP_PICTURE_W, STARTUP_PICTURE_H,
                                      PLAT_WS_POPUP | PLAT_WS_TOPMOST | PLAT_WS_VISIBLE, nullptr);
    if (!flash_window)
        return 0;
    plat_window_show_picture(flash_window, startup_picture(), STARTUP_PICTURE_W, STARTUP_PICTURE_H,
                             STARTUP_PICTURE_W * 4, Plat_pixels::xrgb8888);
    return 1;
}

void flash_window_remove()
{
    if (flash_window)
        plat_window_destroy(flash_window);
    // Cleared so that flash_window_create can make a new window and a repeated removal does
    // nothing.
    flash_window = nullptr;
}

bool flash_window_exists() { return flash_window != nullptr; }

void app_clear_screens()
{
    svc_clear_and_present();
    svc_clear_and_present();
}
