// The weapon classes in the game's registration order, with the weapon files
// read between them (from the data folder as it is set).
#pragma once

#include "Code/actors/gun.h"
#include "Code/actors/homing.h"
#include "Code/actors/project.h"
#include "Code/actors/telebomb.h"
#include "Code/actors/weapon_state.h"
#include "Code/actors/weapons.h"

inline void define_weapon_classes()
{
    reset_weapon_module();
    reset_projectile_ray_budget();
    define_tportobj_class();
    bind_telebomb_links();
    define_project_class();
    bind_project_links();
    define_homing_class();
    define_guided_class();
    define_muzzle_class();
    read_weapon_files();
    bind_weapons_links();
    define_gun_class();
    define_telebomb_class();
}
