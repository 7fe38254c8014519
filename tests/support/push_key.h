// A key going down or up through the window system's event queue, as a real
// key does (to the main window). Shared by the game tests and the game
// benchmark's key script.
#pragma once

#include <SDL.h>

#include "platform/window.h"

namespace korv_test {

inline void push_key(SDL_Scancode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = plat_window_sdl_id(plat_main_window());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    SDL_PushEvent(&e);
}

}  // namespace korv_test
