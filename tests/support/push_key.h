// A key going down or up through the window system's event queue, as a real
// key does (to the main window). Shared by the game tests and the game
// benchmark's key script.
#pragma once

#include <SDL.h>

#include "platform/window.h"

namespace korv_test {

// `mods`: SDL's modifier state the event carries (the modifier keys
// themselves are pushed as keys of their own).
inline void push_key(SDL_Scancode key, bool down, Uint16 mods = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = plat_window_sdl_id(plat_main_window());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    e.key.keysym.mod = mods;
    SDL_PushEvent(&e);
}

// A left click at (x, y) of the main window in window pixels: the pointer
// moves there (SDL's own mouse state too) and the press and release follow in
// the same batch of events, as a quick click does.
inline void push_click(int x, int y)
{
    SDL_Window* w = SDL_GetWindowFromID(plat_window_sdl_id(plat_main_window()));
    SDL_WarpMouseInWindow(w, x, y);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = plat_window_sdl_id(plat_main_window());
    move.motion.x = x;
    move.motion.y = y;
    SDL_PushEvent(&move);
    for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = plat_window_sdl_id(plat_main_window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

}  // namespace korv_test
