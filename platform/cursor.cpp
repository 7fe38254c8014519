/*
 * Applies cursor confinement and placement through SDL, converting screen coordinates to window
 * pixels. Each request is stored in rec first, then applied to the window under the mouse or,
 * failing that, the one with the keyboard focus; with neither, only the record changes.
 */
#include "platform/cursor.h"

#include <SDL.h>

#include "platform/window.h"

namespace {

// Screen coordinates as window pixels of w; a full-screen window's screen
// coordinates are its frame's pixels.
void to_window(SDL_Window* w, std::int32_t& x, std::int32_t& y)
{
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    x -= wx;
    y -= wy;
    plat_window_frame_to_window(SDL_GetWindowID(w), &x, &y);
}

Plat_cursor_record rec{};

SDL_Window* focus_window()
{
    SDL_Window* w = SDL_GetMouseFocus();
    return w != nullptr ? w : SDL_GetKeyboardFocus();
}

}  // namespace

void plat_cursor_clip(const Plat_cursor_rect* rect)
{
    rec.clipped = rect != nullptr;
    if (rect != nullptr) {
        rec.rect = *rect;
    }
    SDL_Window* w = focus_window();
    if (w == nullptr) {
        return;
    }
    if (rect == nullptr) {
        SDL_SetWindowMouseRect(w, nullptr);
        SDL_SetWindowGrab(w, SDL_FALSE);
        return;
    }
    // The given edges are inclusive but SDL takes a size, hence the 1: left 0 and right 639 span
    // 640 pixels. Both corners are converted, so any scaling reaches the size too.
    std::int32_t x0 = rect->left, y0 = rect->top, x1 = rect->right + 1, y1 = rect->bottom + 1;
    to_window(w, x0, y0);
    to_window(w, x1, y1);
    const SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
    SDL_SetWindowMouseRect(w, &r);
    SDL_SetWindowGrab(w, SDL_TRUE);
}

void plat_cursor_set_pos(std::int32_t x, std::int32_t y)
{
    rec.x = x;
    rec.y = y;
    ++rec.placements;
    SDL_Window* w = focus_window();
    if (w == nullptr) {
        return;
    }
    to_window(w, x, y);
    SDL_WarpMouseInWindow(w, x, y);
}

Plat_cursor_record plat_cursor_record()
{
    return rec;
}
