// The mouse cursor in screen coordinates: confinement to a rectangle and
// placement. While confined the pointer is grabbed by the focused window.
#pragma once

#include <cstdint>

struct Plat_cursor_rect {
    std::int32_t left, top, right, bottom;  // inclusive, screen pixels
};

// Confines the cursor to the rectangle, or frees it when `rect` is null.
void plat_cursor_clip(const Plat_cursor_rect* rect);

// Puts the cursor at a screen position.
void plat_cursor_set_pos(std::int32_t x, std::int32_t y);

// What the last calls asked for, for tests and for a window created later:
// whether the cursor is confined, the rectangle, and the last placement.
struct Plat_cursor_record {
    bool clipped;
    Plat_cursor_rect rect;
    std::int32_t x, y;
    std::int32_t placements;  // plat_cursor_set_pos calls so far
};
Plat_cursor_record plat_cursor_record();
