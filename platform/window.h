// The main window, its messages and the message queue, on SDL2.
#pragma once

#include <cstdint>

enum class Plat_box : std::uint32_t {
    information = 0,
    exclamation = 1,
    error = 2,
};

// A message box without owner. The text always goes to standard error too;
// without a display (no X11 or Wayland, or SDL's dummy video driver) nothing
// else is shown.
void plat_message_box(const char* caption, const char* text, Plat_box kind);
