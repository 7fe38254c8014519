// Device input, top level: set-up, poll and tidy-up of the device modules
// (keyboard, mouse, joystick) and of the virtual layer (virtual buttons,
// analog and POV channels, map tables); the routing of main-window messages
// into the device modules; the typed-character queue and the program's
// mouse event callback.
#pragma once

#include <cstdint>

// bits of Mouse_event
inline constexpr std::int32_t MOUSE_SHIFT = 1;
inline constexpr std::int32_t MOUSE_CTRL = 2;
inline constexpr std::int32_t MOUSE_ALT = 4;
inline constexpr std::int32_t MOUSE_LEFT = 8;
inline constexpr std::int32_t MOUSE_RIGHT = 16;
inline constexpr std::int32_t MOUSE_MIDDLE = 32;

struct Mouse_event {
    std::int32_t message;  // the window message
    std::int32_t x, y;     // client pixels
    std::int32_t bits;     // MOUSE_... modifiers and buttons down
};

using Mouse_event_callback = std::int32_t (*)(Mouse_event* event);

std::int32_t app_input_setup(std::uint32_t word);
std::int32_t app_virtual_input_setup();
void app_input_poll();
void app_modules_tidyup();

// Every message of the main window, before the program's own hook: the
// mouse handler, then the keyboard handler.
void app_input_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);

// The typed-character queue: 16 characters; more are dropped.
void typed_char_put(std::int32_t c);
std::int32_t typed_char_get();  // 0..255, or -1 when empty
void typed_char_flush();

Mouse_event_callback set_mouse_event_callback(Mouse_event_callback callback);
std::int32_t post_mouse_event(std::int32_t message, std::int32_t x, std::int32_t y);

// *start = *end - *start.
void counter_diff64(std::int64_t* start, const std::int64_t* end);
