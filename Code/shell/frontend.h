// The front-end frame: one frame of the small world through which the player
// flies a craft to choose a new game, continue, save, load, replay, network
// game or exit. A lighter form of the level frame: no replay, no death, no
// debug overlays, no level-end checks. Main thread only.
#pragma once

#include <cstdint>

#include "Code/objects/playstate.h"

// 1 at program start; the next front-end frame first runs its entry steps.
extern std::int32_t frontend_reentry;

std::int32_t play_frame();

void frontend_reset_state();
