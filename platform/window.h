// Windows, window messages and the message queue, on SDL2.
//
// A window has a window procedure that receives (message, word parameter, long
// parameter) records with the codes of platform/winmsg.h. SDL events become
// messages when the queue is read: activation, close, paint, move, size, keys
// with virtual-key codes, typed characters, mouse moves and buttons, and the
// menu messages of platform/menu. The main window (the first ordinary window
// made) owns the SDL renderer and the Dear ImGui context: a frame handed to
// plat_window_present() is scaled to the client area, the menu bar and the
// registered overlays are drawn over it with ImGui, and the result is shown.
//
// Other programs of the same user are reached over local datagram sockets in a
// per-user folder: registered messages broadcast by name, and the request of a
// second start to bring the first instance's window forward.
//
// Without a display (SDL's dummy video driver) everything works the same and
// nothing is shown. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winmsg.h"

struct Plat_window;  // owned by this module; made and destroyed below

using Plat_wndproc = std::intptr_t (*)(Plat_window* window, std::uint32_t message,
                                       std::uintptr_t wparam, std::intptr_t lparam);

struct Plat_msg {
    Plat_window* window;  // null for a message to the thread (WM_QUIT)
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

struct Plat_rect {
    std::int32_t left, top, right, bottom;  // right and bottom exclusive
};

// ---- windows

enum : unsigned {
    PLAT_WS_OVERLAPPED = 0x1,  // title bar and frame; the first one is the main window
    PLAT_WS_POPUP = 0x2,       // no frame (the start-up picture)
    PLAT_WS_TOPMOST = 0x4,
    PLAT_WS_VISIBLE = 0x8,
};
// Show states of plat_window_show().
enum : int {
    PLAT_SW_HIDE = 0,
    PLAT_SW_SHOWNORMAL = 1,
    PLAT_SW_SHOWMINIMIZED = 2,
    PLAT_SW_SHOWMAXIMIZED = 3,
};
inline constexpr std::int32_t PLAT_CENTRED = INT32_MIN;

// Sets up SDL's video and events once; false when SDL cannot start. The other
// calls do it themselves when needed.
bool plat_video_init();
// Closes every window and SDL; later calls start again.
void plat_video_quit();

// x, y: the outer position, or PLAT_CENTRED; w, h: the outer size, menu bar
// included (see plat_menu_bar_height). `class_name` is the name that
// plat_instance_claim() and the raise request look for. Null on failure.
Plat_window* plat_window_create(const char* class_name, const char* title, std::int32_t x,
                                std::int32_t y, std::int32_t w, std::int32_t h, unsigned style,
                                Plat_wndproc proc);
// Sends WM_DESTROY to the procedure, then closes the window. Null does nothing.
void plat_window_destroy(Plat_window* window);
Plat_window* plat_main_window();  // null when there is none
void plat_window_show(Plat_window* window, int show_state);
void plat_window_focus(Plat_window* window);
void plat_window_raise(Plat_window* window);  // restored when minimised, then brought forward
bool plat_window_minimized(Plat_window* window);
bool plat_window_maximized(Plat_window* window);
// The title bar's text (UTF-8); empty for a window that is gone.
void plat_window_set_title(Plat_window* window, const char* title);
std::string plat_window_title(Plat_window* window);
// Outer placement; w or h below 1 keeps the size.
void plat_window_place(Plat_window* window, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h);
// The client area (below the menu bar) in screen coordinates. In full screen
// it is the frame's size at the origin.
Plat_rect plat_window_client_rect(Plat_window* window);
// The client area in the window's own pixels, where its overlays and dialogs
// are drawn: below the menu bar, the whole window in full screen.
Plat_rect plat_window_draw_area(Plat_window* window);
// Desktop full screen: the window covers the screen without its menu bar and
// shows the frame as large as it fits with its shape kept, between black
// bars; mouse positions arrive in frame pixels and placements are ignored.
// Where no window manager runs to honour the request (a bare X server), the
// window itself is made borderless and placed over its display. Leaving puts
// the window back where and as large as it was. False when SDL refuses (the
// state is unchanged).
bool plat_window_set_full_screen(Plat_window* window, bool on);
bool plat_window_full_screen(Plat_window* window);
// A point in frame pixels of the SDL window `sdl_id` as window pixels; left
// alone unless that window is full screen (for cursor placement).
void plat_window_frame_to_window(std::uint32_t sdl_id, std::int32_t* x, std::int32_t* y);
void plat_screen_size(std::int32_t* w, std::int32_t* h);
// Replaces the procedure; answers the old one (an adopted window keeps it for
// default handling through plat_call_proc).
Plat_wndproc plat_window_set_proc(Plat_window* window, Plat_wndproc proc);
std::intptr_t plat_call_proc(Plat_wndproc proc, Plat_window* window, std::uint32_t message,
                             std::uintptr_t wparam, std::intptr_t lparam);
// The system's default handling: WM_CLOSE destroys the window, WM_PAINT
// redraws the last frame with the overlays; everything else answers 0.
std::intptr_t plat_default_proc(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam);
// Calls the window's procedure now.
std::intptr_t plat_send_message(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam);

// Painting: invalidation makes the queue deliver one WM_PAINT when it has
// nothing else; plat_update_window() delivers a pending one at once.
void plat_invalidate(Plat_window* window);
void plat_update_window(Plat_window* window);

// The mouse cursor over the main window (ImGui's own cursor changes are held
// off while it is hidden).
void plat_set_cursor_hidden(bool hidden);

// ---- the message queue

void plat_post_message(Plat_window* window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam);
// WM_QUIT with the code as word parameter, after the posted messages; a second
// request before it is taken only changes the code.
void plat_post_quit(std::int32_t exit_code);
// A request to end the program: SIGINT and SIGTERM (whose handlers this
// module installs with the video set-up) and the system's quit request make
// one, and the queue turns it into WM_QUIT with code 0, so the program ends
// through its normal shutdown. A second signal while a request is still
// untaken ends the process at once.
void plat_request_termination();
// Installs those handlers, once: the video set-up, a message box and every
// other start of an SDL subsystem call it first, so that SDL's own handlers
// never take the signals.
void plat_catch_termination_signals();
// Takes in waiting SDL events and local messages, then answers the first
// message (removing it when `remove`); false when there is none.
bool plat_peek_message(Plat_msg* msg, bool remove);
// Blocks until a message is there and takes it; 0 for WM_QUIT, else 1.
int plat_get_message(Plat_msg* msg);
// Blocks until a message is waiting. While a menu is open or an overlay asks
// for it, the main window keeps being redrawn meanwhile.
void plat_wait_message();
// As plat_wait_message(), at most `ms` milliseconds; true when one is waiting.
bool plat_wait_message_timeout(std::uint32_t ms);
// Hands the message to its window's procedure; 0 for thread messages.
std::intptr_t plat_dispatch_message(const Plat_msg& msg);

// ---- time

// Milliseconds since an arbitrary start, wrapping at 32 bits.
std::uint32_t plat_tick_count();
// Tests replace the clock; null restores SDL's.
using Plat_tick_source = std::uint32_t (*)();
void plat_set_tick_source(Plat_tick_source source);
// The time of day in seconds, which seeds the program's random draws at its
// start. Tests that start the game twice alike fix it; null restores the
// system clock.
std::uint32_t plat_time_seconds();
using Plat_time_source = std::uint32_t (*)();
void plat_set_time_source(Plat_time_source source);

// ---- frames and overlays

enum class Plat_pixels : std::uint32_t {
    rgb565,    // 16 bits: red 11-15, green 5-10, blue 0-4
    rgb555,    // 16 bits: red 10-14, green 5-9, blue 0-4
    indexed8,  // 8 bits into a palette of 256 0x00RRGGBB entries
    xrgb8888,  // 32 bits 0x00RRGGBB
};

// Shows a frame on the main window: scaled to the client area, then the menu
// bar and the overlays drawn over it. The frame is kept for redraws. On a
// real display this and plat_window_redraw() wait for the display's next
// refresh (the renderer's vsync, else a wait to the refresh rate). False
// when there is no main window or the arguments are bad (nothing is drawn).
bool plat_window_present(const void* pixels, std::int32_t w, std::int32_t h, std::int32_t pitch,
                         Plat_pixels format, const std::uint32_t* palette = nullptr);
// The same for any window, without menu and overlays (the start-up picture).
bool plat_window_show_picture(Plat_window* window, const void* pixels, std::int32_t w,
                              std::int32_t h, std::int32_t pitch, Plat_pixels format,
                              const std::uint32_t* palette = nullptr);
// Draws the last frame (black before the first) with the menu bar and overlays
// again. Modal loops call it on every pass.
void plat_window_redraw();
// SDL's id of the window, for tests that push SDL events at it.
std::uint32_t plat_window_sdl_id(Plat_window* window);
// Frames shown on the main window so far (tests).
std::uint32_t plat_window_presented();

// An overlay draws with Dear ImGui between the frame and the present; it is
// called once per present or redraw, after the menu bar. While `continuous`
// overlays are registered the message wait keeps redrawing (for dialogs).
using Plat_overlay = void (*)(void* user);
std::int32_t plat_add_overlay(Plat_overlay draw, void* user, bool continuous);
void plat_remove_overlay(std::int32_t id);
// True once the main window's ImGui context exists.
bool plat_imgui_ready();

// ---- registered messages and other instances

// The same name always gives the same id (from WM_REGISTERED_FIRST); 0 for a
// null or empty name.
std::uint32_t plat_register_message(const char* name);
// Posts the message to every window of this program and sends it by name to
// every other running program of this user; they deliver it to their windows
// when they have registered the same name.
void plat_broadcast_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// Takes one datagram as if it had come to this program's socket (the fuzz
// target's way in); a malformed one is dropped.
void plat_window_take_datagram(const unsigned char* data, std::size_t size);

// This user's private runtime folder ($XDG_RUNTIME_DIR/korvastel, else
// /tmp/korvastel-<uid>), made when missing; empty when it cannot be had or is
// open to other users. The sockets and instance locks live there.
const std::string& plat_runtime_dir();

// The single-instance test: true when this process now holds the per-user lock
// of `class_name` (held until exit); false when another process holds it, in
// which case that process is asked to bring its window of that class forward.
bool plat_instance_claim(const char* class_name);

// ---- message boxes

enum class Plat_box : std::uint32_t {
    information = 0,
    exclamation = 1,
    error = 2,
};

// A message box without owner. The text always goes to standard error too;
// without a display (no X11 or Wayland, or SDL's dummy video driver) nothing
// else is shown.
void plat_message_box(const char* caption, const char* text, Plat_box kind);
