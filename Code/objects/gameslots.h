// The player slot table: slot 0 is the game being played, slots 1..8 the
// copies that belong to the eight save games, slot 100 the quick save's copy
// (memory only); and the game's progress that the objects read and the shell
// moves on (Code/shell/gameinfo.h reads and writes the table). Main thread only.
#pragma once

#include <cstdint>

constexpr int GAMEINFO_NAME_MAX = 31;
constexpr int GAMEINFO_SLOTS = 9;        // 0..8 in the file
constexpr int GAMEINFO_QUICK_SAVE = 100;
constexpr int SHIP_TYPE_MAX = 16;

struct sGameinfo {
    std::int32_t used;
    char name[GAMEINFO_NAME_MAX + 1];
    std::uint32_t kills, score, secrets, level_start;
    std::uint32_t total_kills, total_score, total_secrets, game_start;
    std::int32_t ship_type;  // 0..16
    char second_name[GAMEINFO_NAME_MAX + 1];
    std::uint32_t episode, level;
    std::uint32_t extra;
};

// Slots 0..8 and 100; null for any other number.
sGameinfo* get_game_info(std::int32_t n);
// The table itself, for its file's reader and writer.
extern sGameinfo game_info_slots[GAMEINFO_SLOTS];
extern sGameinfo quick_save_slot;

// State shared with the dispatcher.
extern std::int32_t in_game;             // a game is under way
extern std::int32_t level_complete;      // the level-complete flag of the level frame
extern std::int32_t next_game_hud_mode;  // the HUD mode kept for the next game's craft (1 or 2)
extern std::int32_t furthest_episode, furthest_level;  // the menus' furthest level reached
// The request that the dispatcher turns into its next selection; 0 for none.
extern std::int32_t pending_request;
constexpr std::int32_t REQUEST_NEW_GAME = 2;  // the dispatcher's NEW_GAME

// The game's own craft choice: types above 16 are clamped, 0 becomes 2 for a
// new game.
std::int32_t checked_ship_type(std::int64_t type);

