// The game's base classes that every target reading game objects stands on.
#pragma once

#include "Code/objects/gamectrl.h"
#include "Code/objects/kbase.h"
#include "Code/objects/kmobile.h"
#include "Code/objects/realobj.h"
#include "Code/objects/reporter.h"

namespace fuzz {

inline void define_base_game_classes()
{
    define_k_base_class();
    define_gamectrl_class();
    define_k_world_class();
    define_k_mobile_class();
    define_realobj_class();
    define_reporter_class();
}

}  // namespace fuzz
