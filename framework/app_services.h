// The engine services that the framework's start-up, loop and shutdown call:
// input, object table, image colour buffers, file access, graphics, shapes
// and the object system, the network session. One place, so that the order
// of start-up reads as one list in app.cpp.
#pragma once

#include <cstdint>

#include "Graph/gscreen.h"

#include "platform/window.h"

// A locked screen surface.
struct App_screen_lock {
    void* bits = nullptr;
    std::int32_t pitch = 0;  // bytes from one row to the next
    std::int32_t width = 0, height = 0;
    std::int32_t bytes_per_pixel = 0;
    std::uint8_t format[12] = {};  // the surface's pixel format, compared bytewise
    Plat_pixels plat_format = Plat_pixels::rgb565;
    void* handle = nullptr;  // the service's own lock record
};

void svc_input_setup();
void svc_virtual_input_setup();
void svc_input_poll();
void svc_input_message(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
void svc_keyboard_resync();
void svc_input_tidyup();  // input and graphics modules

void svc_object_table_setup();
void svc_colour_buffers_alloc();
void svc_colour_buffers_free();
void svc_fileio_setup();
void svc_fileio_tidyup();

void svc_enumerate_display_devices();
std::int32_t svc_setup_graphics(GConfig& config);  // 1 when it runs
void svc_tidyup_graphics();
void svc_clear_and_present();  // the whole screen surface cleared to black, then shown
void svc_set_clip_and_view_window(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
std::int32_t svc_restore_surfaces();  // nonzero when the surfaces are usable
void svc_switch_gdi(std::int32_t on);
bool svc_lock_screen(App_screen_lock* lock);  // false when there is no screen or the lock failed
void svc_unlock_screen(App_screen_lock* lock);
// Tests replace the screen lock; nulls restore the display driver's.
using Svc_lock_screen = bool (*)(App_screen_lock* lock);
using Svc_unlock_screen = void (*)(App_screen_lock* lock);
void svc_set_screen_lock(Svc_lock_screen lock, Svc_unlock_screen unlock);
void svc_select_card_quirks(const char* vendor);
void svc_set_ramp_size(std::int32_t size);
void svc_set_texture_detail(std::int32_t detail);

void svc_setup_shape(const char* folder);
void svc_object_system_init();

// The user's settings file (profile format) of the network option: key
// "addresses" in section "Network" lists further places to ask for sessions.
inline constexpr char NETWORK_SETTINGS_FILE[] = "network.cfg";
// 1 when the network layer started; else 0 with its error text.
std::int32_t svc_network_start(const char** error_text);
// 1 when the player chose a session.
std::int32_t svc_network_session_dialog(const void* guid, std::int32_t guid_size);
void svc_network_close();
void svc_network_receive();
// Whether a network session is open (from its start until the network closes).
bool svc_network_session_open();
