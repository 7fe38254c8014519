// The game's set-up: game_setup fills the framework's application record with
// the game's name and hooks; the hooks take the game's command-line options,
// make its folders and read its tables before the graphics exist, load its
// pictures, fonts, classes and settings once they do, run each frame, and
// undo all of it in reverse at shutdown.
//
// Folders. Everything the game writes goes to the user folder
// ($XDG_DATA_HOME/korvastel, else ~/.local/share/korvastel); reads look there
// first, then in the install's "data" folder under the current folder, which
// is never written. The data, working and film search paths run over both;
// the save folder is the user folder's "saves". While the game runs, the
// working path is the file layer's current folder, so engine modules that
// read or write "in the current folder" (fonts, replays, samples) do the same.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Code/objects/folders.h"
#include "Code/objects/playstate.h"
#include "Code/objects/utils.h"

struct spath;

// Option flags (module-level, 0 at start unless said; the ones the objects
// read are in Code/objects/playstate.h).
extern std::int32_t replay_frame_dump;    // -&
extern std::int32_t frame_dump;           // -^
extern std::int32_t hit_flash_fog;        // 1 at start; -S clears it
extern std::int32_t developer_quick_start;  // -kg

// The replays queued by -P/-p, in command-line order.
constexpr int REPLAY_QUEUE_MAX = 32;
constexpr int REPLAY_NAME_MAX = 59;  // of the name before its extension
struct Replay_queue_entry {
    std::string rpl, sav, dat;
    std::int32_t upper;  // 1 for -P, 0 for -p
};
extern Replay_queue_entry replay_queue[REPLAY_QUEUE_MAX];
extern std::int32_t replay_queue_count;

constexpr int FRONTEND_FILE_MAX = 31;
extern char frontend_world_file[FRONTEND_FILE_MAX + 1];  // "gui.dat" unless a plain word names one

// The command bindings' single-step mode and step count.
extern std::int32_t single_step_mode;
extern std::int32_t step_count;
extern std::int32_t step_clock;  // the running sum of frame steps
extern std::int32_t replay_frame_finished;  // set by the level frame, cleared by replay_frame_hook
extern std::int32_t replay_record_frame;    // number of the next recorded frame
extern float lighting_gamma;                // the brightness factor, "Options"/"gamma"
extern std::int32_t coloured_lighting;
extern const char* hud_font_name;

// The search paths made by the pre-graphics set-up are in Code/objects/folders.h
// and Code/objects/utils.h.

std::int32_t game_setup();
std::int32_t game_option(const char* text);
std::int32_t game_file_argument(const char* word);
void pre_graphics_init();
void pre_graphics_tidyup();
void post_graphics_init();
void post_graphics_tidyup();
void replay_frame_hook();
std::int32_t game_frame_step();  // game_frame's answer: the step count
void game_frame();
void game_pause_hook();
void game_resume_hook();

// The film folder that "video.inf" of `folder` names on its first line (at
// most 100 characters of it): a search path of that absolute folder when it
// exists, else null. *line is the line read, *found whether the file is there.
spath* film_folder_named(spath* folder, std::string* line, bool* found);
// The film folder of a file the player picked: its folder, with its '/'.
std::string film_folder_of(const std::string& chosen_path);

// The level start's sound: the mixer session opened and activated, the
// sample folder ("wavs", or "wavs" and the language letter when that folder
// holds "phot_sin.wav"), the volume, velocity scale and 3D mode from the
// settings, and the game sounds registered.
void open_game_sound();
// The sample folder with every root that holds it: the user folder, the
// install's data folder, then the data folder the build makes beside the
// program (the generated samples); null when none holds it.
spath* sample_spath(char language);

// Back to the state at program start (tests run the game more than once).
void game_reset_state();
