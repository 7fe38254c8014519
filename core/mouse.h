// Mouse: button messages of the main window become virtual button events
// (1 left, 2 right, 4 middle); moves and buttons reach the program's mouse
// event callback while the cursor is free. The module keeps the window's
// client rectangle in screen pixels so the cursor can be captured: confined
// to the window and put back at its centre on every poll.
#pragma once

#include <cstdint>

struct Mouse_state {
    bool setup;
    bool active;  // the main window is active
    bool free;    // false while the cursor is captured
    std::int32_t left, top, right, bottom;  // client rectangle, inclusive
};

std::int32_t mouse_setup();
void mouse_tidyup();
void mouse_message(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);
void mouse_poll();

const Mouse_state& mouse_state();

// Captures (1) or frees (0) the cursor; confines it to the client rectangle
// only when the state changes. Answers the state before the call (1 =
// captured).
std::int32_t mouse_set_captured(std::int32_t on);
