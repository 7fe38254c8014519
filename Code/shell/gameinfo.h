// The player slot table: slot 0 is the game being played, slots 1..8 the
// copies that belong to the eight save games, slot 100 the quick save's copy
// (memory only). The table lives in the text file "game.inf" of the save
// folder; this module also moves the game from level to level and starts new
// games.
//
// "game.inf" is outside input: every field is checked, a bad file answers 0
// and leaves the slots after the fault empty. Main thread only.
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
// 1 when the file was read whole; 0 when it is missing or malformed.
std::int32_t read_game_info(const char* name);
// 1 when the file is in place (written whole, then renamed over the old one).
std::int32_t write_game_info(const char* name);

// Advances slot 0 to the next level; the new level number, or 0 at the end of
// the game (after the last level of the last episode, or at a network episode).
std::int32_t next_level();
// What next_level does with a level that has a file: the level reset, its
// load, the craft made again and the level world entered (the dispatcher's);
// and the menus brought up to date after it. Unset, the level is only counted.
extern void (*next_level_loader)();
extern void (*next_level_menus)();
// Slot 0 for a new game at the episode and level; posts the new-game request.
std::int32_t start_new_game(std::int32_t episode, std::int32_t level);
std::int32_t start_first_game();

// State shared with the dispatcher until it exists.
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

// Empties the slots whose episode and level the rules data do not know (a
// slot of episode 0 and level 0, a game that has ended, is kept).
void check_game_info_levels();

void gameinfo_reset_state();
