// The game's base classes that every target reading game objects stands on.
#pragma once

#include "Code/app/gamectrl.h"
#include "Code/app/kbase.h"
#include "Code/app/kmobile.h"
#include "Code/app/realobj.h"
#include "Code/app/reporter.h"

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
