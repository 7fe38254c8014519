// The player slot table (Code/objects/gameslots.h) read from and written to
// the text file "game.inf" of the save folder; this module also moves the
// game from level to level and starts new games.
//
// "game.inf" is outside input: every field is checked, a bad file answers 0
// and leaves the slots after the fault empty. Main thread only.
#pragma once

#include <cstdint>

#include "Code/objects/gameslots.h"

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

// Empties the slots whose episode and level the rules data do not know (a
// slot of episode 0 and level 0, a game that has ended, is kept).
void check_game_info_levels();

void gameinfo_reset_state();
