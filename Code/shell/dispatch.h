// The game state dispatcher: a small state machine that the frame hook runs
// once per frame. A selection says what the frame does (start the program,
// start a game, run the front end or the level, load, save, replay, the
// game-over and game-complete screens, end the program); every frame function
// answers the selection of the next frame. Other modules never switch state
// themselves: they post a request (pending_request), which the dispatcher
// takes at the start of its next run.
//
// The game keeps two worlds, the front end "GUI" and the level "SIM", each
// with its own Gamectrl controller; switch_sim_vars moves the globals of the
// world being left into its controller and those of the world being entered
// out of its own.
//
// What the dispatcher and the frames call of modules built elsewhere (the
// screens, the controls, the save games, the craft, the network game) goes
// through the table shell_hooks (Code/net/shellhooks.h). An empty slot does
// nothing and answers 0; the set-up's binding steps fill it (the network
// game's step its slots, bind_shell_links() the rest). The tests fill every
// slot with recorders. Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "Code/net/shellhooks.h"
#include "Code/objects/playstate.h"
#include "World/object.h"

constexpr std::int32_t KEY_ESC = 27;

// The shell's binding step, the last of the four: the slots that the engine
// and the shell serve, in every table.
void bind_shell_links();

// The dispatcher's state (its selection and worlds are in Code/objects/playstate.h).
extern std::int32_t last_save_slot;
extern std::int32_t dispatch_profiling;  // the profiling switch, 0 or 1 (the sim_profiled command)
extern std::uint32_t final_score;
extern Object_id gui_controller, sim_controller;
extern std::int32_t hud_mode_request, hud_mode_request_pending;
extern std::int32_t loading_flag;  // set while a level loads; the next frame of play clears it

void dispatch_selection();
std::int32_t switch_sim_vars(std::int32_t from, std::int32_t to);
void load_episode_level();
// The level reset, the level's load, the craft made again and the level
// world entered (a restart and the next level).
void enter_loaded_level();
// The high-score step of the game's end: the table with name entry at the
// score's place, unless a cheat was used; the cheat mark is cleared.
void offer_high_score(std::uint32_t score);
// After a load made the controllers again at the file's ids: takes the ids
// from the controllers list; 0 when either is missing.
std::int32_t dispatch_retake_controllers();
// Ends whatever a replay or load left half made: every object goes, the
// controllers are made again and the game starts over as at program start
// (the front end, or the quick start's level). Answers the next selection.
std::int32_t dispatch_start_afresh();

// Reads the credits file: the first token of each line (39 characters kept)
// into a row, at most max_rows rows; 0 rows when the file is missing.
struct spath;
std::int32_t read_credits_file(const spath* path, const char* name, char rows[][CREDITS_ROW_CHARS],
                               std::int32_t max_rows);

// The credits scroll position and rows (for the screens and the tests).
extern std::int32_t credits_scroll;
extern std::int32_t credits_row_count;

void dispatch_reset_state();  // the state at program start, the hooks emptied
