// Save games: the eight slots and the quick slot. A save is an objects data
// file of every object in the save folder, with a copy of player slot 0 kept
// in the slot's record of "game.inf" (the quick slot's record lives in memory
// only). Files are written whole to a temporary and renamed into place, so a
// crash or a full disk during a save keeps the save that was there.
//
// run_load_game and run_save_game are the dispatcher's LOAD and SAVE
// selections; bind_savegame_hooks fills their hook slots. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int SAVE_NAME_SIZE = 32;
constexpr std::uint32_t SAVE_MISSING_TEXT = 105;  // of the string library

// "save<n>.sav" for slots 1..8, "temp.sav" for the quick slot 100; 0 (and an
// empty name) for any other slot.
std::int32_t save_name(std::int32_t slot, char (&out)[SAVE_NAME_SIZE]);

// Writes every object into the save folder under the name; 1 when the file is
// in place.
std::int32_t save_state_file(const char* name);
// Replaces every object by those of the file: from the current folder when
// from_replay, else from the save folder. The reader's result (0 when the
// file cannot be opened or is damaged; the world is then to be made again).
std::int32_t load_state_file(const char* name, std::int32_t from_replay);

// A slot (its state file and "game.inf") is written as one: both whole as
// "<name>.new" first, then a marker "<state>.commit" naming them, then the
// renames. finish_slot_commits puts in place the pairs whose marker a killed
// save left, removes pairs without one, and answers how many it finished; the
// start and every load run it first, so a reader sees the old slot or the
// new one whole.
// The first file it could not put in place goes to failed (when given).
std::int32_t finish_slot_commits(std::string* failed = nullptr);

// The LOAD selection and the SAVE / SAVE_THEN_SIM selections; each answers
// the next selection.
std::int32_t run_load_game();
std::int32_t run_save_game(std::int32_t then_sim);

// Shows the stop box of a missing or empty save (the tests record it).
using Savegame_message_box = void (*)(const char* caption, const char* text);
extern Savegame_message_box savegame_message_box;

// ---- replays
// A replay is three files in the current folder (the starting state, the
// frame stream, the sound journal) with two companions beside the starting
// state: "gin" (episode and level) and "hwm" (the id high-water mark at the
// end of the recording), named by replacing its last three characters.
constexpr int REPLAY_FILE_NAME_MAX = 123;
constexpr std::int32_t REPLAY_HWM_ROOM = 1024;  // ids past the counter for a mark of 0

extern std::int32_t recording_on;  // set by the starts, cleared by do_stop
extern char last_record_sav[REPLAY_FILE_NAME_MAX + 1];

// The companion of a starting-state name of 5..123 characters; 0 otherwise.
std::int32_t replay_companion(const char* sav, const char* ext, char (&out)[REPLAY_FILE_NAME_MAX + 1]);
// Non-zero when the recording started.
std::int32_t start_video_record(const char* sav, const char* rpl, const char* dat, std::string* failed = nullptr);
// Ends a recording: writes its "hwm" companion (a companion that cannot be
// written only loses the mark: the game goes on).
void do_stop();
// Why a replay cannot be played, or "" when it can: every file (the sound
// journal only when named) and both companions are there, the frame stream
// is not empty, "gin" names a single-player level of the rules, "hwm" holds a
// number, the starting state reads whole and so does the sound journal.
std::string replay_fault(const char* sav, const char* rpl, const char* dat);
// 1 when the replay started; 0 (with a notice saying why) for a replay that
// replay_fault refuses or a failed load.
std::int32_t start_video_replay(const char* sav, const char* rpl, const char* dat);
// The next frame of the replay playing (video_replay_frame); a frame stream
// or a sound journal damaged partway ends it as its end does, with a notice
// saying why. A journal that ends early only leaves the rest silent.
std::int32_t play_replay_frame();
// The reserved-id mark a replay plays with: 0 becomes the counter + 1024; the
// mark is kept above the live ids and within the object table's limit.
std::int32_t replay_id_mark(std::int32_t mark);

// The REPLAY_LOAD selection: the queued replays of the command line in turn
// (or the one chosen), else the last recording when asked, else the default
// triple "Replay.rpl", "Replay.sav", "Replay.dat".
extern std::int32_t chosen_replay;        // 1-based entry of the queue; 0 none
extern std::int32_t replay_round_robin;   // the next queue entry without a choice
extern std::int32_t play_last_recording;  // set by the menu that plays it
extern std::int32_t replay_entry_flag;    // the played entry's flag
extern std::int32_t replayed_frames;      // frames played since the replay started
struct Replay_names {
    std::string rpl, sav, dat;
};
// The names the next REPLAY_LOAD plays (advancing the round robin).
Replay_names next_replay_names();
std::int32_t run_replay_load();
// Whether the queue has entries the round robin has not played since the
// first (the next one follows when a replay ends).
std::int32_t replay_queue_left();

// The loading bar of a load (the screens' loading screen; the tests record it).
struct Savegame_progress {
    void (*begin)(std::int32_t total);
    void (*end)();
};
extern Savegame_progress savegame_progress;

void bind_savegame_hooks();
