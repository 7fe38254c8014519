// The player's craft and its weapons: the Bodyship methods of the guns and
// rows, of the pickups that reach the craft and of its cheats, the weapon
// module's side of the craft's links, and what the craft carries from one
// level into the next (weapons, ammunition, strength, the cockpit mode).
// Main thread only.
#pragma once

#include "core/symbol.h"

#include <cstdint>

// The carry-over record, kept from the end of one level to the set-up of the
// next; kept_level and kept_episode 0 mean nothing is kept.
struct Kept_ship {
    std::int32_t kept_level, kept_episode;
    std::int32_t kept_hud_mode;
    std::int32_t kept_hud_parts;
    std::int32_t kept_strength;
    std::int32_t kept_row_slots[4];
    std::int32_t kept_consumables[4];
    std::int32_t kept_maxima[4];
    std::int32_t kept_row_enabled[4];
    std::int32_t kept_owned[21];  // slots 1..21
    std::int32_t kept_owns_last;
};
extern Kept_ship kept_ship;

// Adds the weapon methods to Bodyship and fills the craft's weapon links and
// the weapon family's hooks into the craft (a step right after Bodyship).
void add_bodyship_weapon_methods();
// Fills the module's slots of the link tables (the actors binding step calls it).
void bind_shipguns_links();

// 1 when stored (the next level exists), else 0 and nothing is kept.
std::int32_t store_ship_for_next_level(Object_id craft);
// 1 when restored.
std::int32_t restore_ship_from_last_level(Object_id craft);
// After a game over: nothing is carried into the next game.
void forget_kept_ship();
