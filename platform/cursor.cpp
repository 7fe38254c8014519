#include "platform/cursor.h"

#include <SDL.h>

namespace {

Plat_cursor_record rec{};

SDL_Window* focus_window()
{
    SDL_Window* w = SDL_GetMouseFocus();
    return w != nullptr ? w : SDL_GetKeyboardFocus();
}

}  // namespace

void plat_cursor_clip(const Plat_rect* rect)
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
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    const SDL_Rect r{rect->left - wx, rect->top - wy, rect->right - rect->left + 1,
                     rect->bottom - rect->top + 1};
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
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    SDL_WarpMouseInWindow(w, x - wx, y - wy);
}

Plat_cursor_record plat_cursor_record()
{
    return rec;
}
