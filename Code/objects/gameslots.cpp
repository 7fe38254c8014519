/*
 * Holds the player slot table with the game's progress flags, finds a slot by its number and
 * clamps craft types to the valid range.
 */
#include "Code/objects/gameslots.h"

sGameinfo game_info_slots[GAMEINFO_SLOTS];
sGameinfo quick_save_slot;

std::int32_t in_game = 0;
std::int32_t level_complete = 0;
std::int32_t next_game_hud_mode = 2;
std::int32_t furthest_episode = 1, furthest_level = 1;
std::int32_t pending_request = 0;

std::int32_t checked_ship_type(std::int64_t type)
{
    // Clamped while still 64 bits wide, so narrowing cannot wrap: 40 gives 16.
    return std::int32_t(type < 0 ? 0 : type > SHIP_TYPE_MAX ? SHIP_TYPE_MAX : type);
}

sGameinfo* get_game_info(std::int32_t n)
{
    if (n >= 0 && n < GAMEINFO_SLOTS)
        return &game_info_slots[n];
    return n == GAMEINFO_QUICK_SAVE ? &quick_save_slot : nullptr;
}
